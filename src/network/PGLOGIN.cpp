#include "network/PGLOGIN.h"

#include "frame/Ambiente.h"
#include "maintenance/Avvio.h"
#include "frame/Libreria.h"
#include "frame/MSS.h"
#include "network/LOGIN.h"
#include "network/Password.h"
#include "platform/Odbc.h"
#include "platform/Sistema.h"
#include "serverdb/PGAvvioAnticipato.h"
#include "serverdb/PGLibreria.h"

#include <QApplication>
#include <QDate>
#include <QEventLoop>
#include <QGridLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QValidator>
#include <QTime>
#include <QTimer>

namespace {

const QString kAdmin = QStringLiteral("ADMIN");

Odbc::Connessione& controllo() {
    auto& c = Ambiente::Corrente().DatabaseControllo;
    if (!c || !c->Aperta()) throw Odbc::Errore(QStringLiteral("08003"), QStringLiteral("database di controllo non aperto"));
    return *c;
}

bool si(const QVariant& v) { return !v.isNull() && v.toString() == QLatin1String("SI"); }

// Only what the boxes accept: digits and capital letters.
QString soloDigitabile(const QString& s) {
    QString out;
    for (QChar c : s.toUpper())
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) out += c;
    return out;
}

QString chiediPasswordConDialogo() {
    bool ok = false;
    const QString p = QInputDialog::getText(nullptr, QStringLiteral("Primo avvio in rete"),
                                            QStringLiteral("Password dell'amministratore ADMIN (lettere e cifre, almeno %1):").arg(PGLOGIN::kLunghezzaMinimaPassword),
                                            QLineEdit::Password, QString(), &ok);
    if (!ok) return QString();
    const QString conferma = QInputDialog::getText(nullptr, QStringLiteral("Primo avvio in rete"),
                                                   QStringLiteral("Ripetere la password:"), QLineEdit::Password, QString(), &ok);
    if (!ok || soloDigitabile(conferma) != soloDigitabile(p)) return QString();
    return p;
}

QString chiediNuovaPasswordConDialogo() {
    bool ok = false;
    const QString p = QInputDialog::getText(nullptr, QStringLiteral("Primo accesso"),
                                            QStringLiteral("La password iniziale deve essere cambiata.\nNuova password (lettere e cifre, almeno %1):")
                                                .arg(PGLOGIN::kLunghezzaMinimaPassword),
                                            QLineEdit::Password, QString(), &ok);
    if (!ok) return QString();
    const QString conferma = QInputDialog::getText(nullptr, QStringLiteral("Primo accesso"),
                                                   QStringLiteral("Ripetere la nuova password:"), QLineEdit::Password, QString(), &ok);
    if (!ok || soloDigitabile(conferma) != soloDigitabile(p)) return QString();
    return p;
}

// True when Utenti carries the column that marks a password to change.
bool haColonnaCambio(Odbc::Connessione& c) {
    return !c.Scalare(QStringLiteral("SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() "
                                     "AND table_name = 'Utenti' AND column_name = 'CambioPW'"))
                .isNull();
}

// Letters and digits, the letters turned into capitals where they stand:
// the box keeps its cursor, as it does for any other key (a text set anew
// would put the cursor at the end).
class Maiuscole : public QValidator {
public:
    using QValidator::QValidator;
    // Letter by letter, ASCII only: a full case mapping would let through
    // letters that become other ones ("ß" to "SS", the dotless "ı" to "I").
    State validate(QString& testo, int&) const override {
        for (QChar& c : testo) {
            const char16_t u = c.unicode();
            if (u >= u'a' && u <= u'z') c = QChar(static_cast<char16_t>(u - u'a' + u'A'));
            if (!Password::Digitabile(c)) return Invalid;
        }
        return Acceptable;
    }
};

void pausaConEventi(int ms) {
    QEventLoop ciclo;
    QTimer::singleShot(ms, &ciclo, &QEventLoop::quit);
    ciclo.exec();
}

}  // namespace

QValidator* PGLOGIN::ValidatoreMaiuscole(QObject* genitore) { return new Maiuscole(genitore); }

std::function<QString()>& PGLOGIN::ChiediPasswordAmministratore() {
    static std::function<QString()> f = chiediPasswordConDialogo;
    return f;
}

std::function<QString()>& PGLOGIN::ChiediNuovaPassword() {
    static std::function<QString()> f = chiediNuovaPasswordConDialogo;
    return f;
}

void PGLOGIN::PreparaCambioPassword(Odbc::Connessione& c) {
    if (!haColonnaCambio(c)) c.Esegui(QStringLiteral("ALTER TABLE \"Utenti\" ADD COLUMN IF NOT EXISTS \"CambioPW\" varchar(2)"));
}

std::function<void(int)>& PGLOGIN::Pausa() {
    static std::function<void(int)> f = pausaConEventi;
    return f;
}

namespace {
// The box with the focus is red with its text in the window's background
// colour; the other one white with black text.
const QString kCampoFermo = QStringLiteral("QLineEdit { background: white; color: black; }");
const QString kCampoAttivo = QStringLiteral("QLineEdit { background: #FF0000; color: palette(window); }");
}  // namespace

PGLOGIN::PGLOGIN(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Password di accesso:  procedura in rete tramite SQLserver V2.0"));
    setFixedSize(7410 / 15, 5520 / 15);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* g = new QGridLayout(this);
    label5_ = new QLabel(this);
    label5_->setStyleSheet(QStringLiteral("color: red; font: bold 14pt 'Arial';"));
    label5_->setAlignment(Qt::AlignCenter);
    g->addWidget(label5_, 0, 0, 1, 2);
    campoNome_ = new QLineEdit(this);
    campoNome_->setValidator(ValidatoreMaiuscole(campoNome_));
    campoPass_ = new QLineEdit(this);
    campoPass_->setValidator(ValidatoreMaiuscole(campoPass_));
    campoPass_->setEchoMode(QLineEdit::Password);
    g->addWidget(new QLabel(QStringLiteral("Nome utente abilitato"), this), 1, 0);
    g->addWidget(campoNome_, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Password per l'apertura del programma"), this), 2, 0);
    g->addWidget(campoPass_, 2, 1);
    list5_ = new QLabel(this);
    list6_ = new QLabel(this);
    g->addWidget(new QLabel(QStringLiteral("Computer"), this), 3, 0);
    g->addWidget(list5_, 3, 1);
    g->addWidget(new QLabel(QStringLiteral("Server"), this), 4, 0);
    g->addWidget(list6_, 4, 1);
    login_ = new QPushButton(QStringLiteral("Avvia la procedura"), this);
    login_->setStyleSheet(QStringLiteral("background: yellow;"));
    g->addWidget(login_, 5, 0, 1, 2);
    list1_ = new QListWidget(this);
    list2_ = new QListWidget(this);
    list3_ = new QListWidget(this);
    g->addWidget(new QLabel(QStringLiteral("Elenco utenti abilitati:"), this), 6, 0);
    g->addWidget(list1_, 7, 0);
    g->addWidget(new QLabel(QStringLiteral("Elenco utenti gia' collegati:"), this), 6, 1);
    g->addWidget(list2_, 7, 1);
    auto* altri = new QLabel(QStringLiteral("Altri utenti collegati al sistema"), this);
    altri->setStyleSheet(QStringLiteral("color: red;"));
    g->addWidget(altri, 8, 0, 1, 2);
    g->addWidget(list3_, 9, 0, 1, 2);
    for (QListWidget* l : {list1_, list2_, list3_}) l->setStyleSheet(QStringLiteral("background: #C0FFFF;"));
    connect(login_, &QPushButton::clicked, this, [this] { LOGIN_Click(); });
    for (QLineEdit* e : {campoNome_, campoPass_}) {
        e->installEventFilter(this);
        e->setStyleSheet(kCampoFermo);
    }
    LOGIN::SelezionaNomeAlFuoco(campoNome_);
    connect(list1_, &QListWidget::currentRowChanged, this, [this](int i) { List1_Click(i); });
}

bool PGLOGIN::Controllo() {
    PGLOGIN finestra;
    try {
        finestra.Form_Load();
    } catch (const Odbc::Errore& e) {
        PGLibreria::ScriviLog(QStringLiteral("PGLOGIN: SQLSTATE %1 %2").arg(e.SqlState(), e.Messaggio()));
        MSS::MsgError(QStringLiteral("Errore del server durante l'accesso (%1).").arg(e.SqlState()));
        return false;
    }
    finestra.exec();
    return finestra.PassValida;
}

void PGLOGIN::Form_Load() {
    Ambiente& a = Ambiente::Corrente();
    label5_->setText(a.TitoloProcedura);
    CaricaUtentiAbilitati();
    CaricaUtentiCollegati();
    list5_->setText(Libreria::NomeComputer());
    list6_->setText(PGLibreria::LeggiServerPostGre());
    campoNome_->setText(LeggiUltimoAccesso());
    // The last user's name is offered selected: typing another name
    // replaces it instead of running on after it.
    campoNome_->selectAll();
    a.UtenteCorrente = campoNome_->text();
}

void PGLOGIN::CaricaUtentiAbilitati() {
    Odbc::Connessione& c = controllo();
    const QString codice = Libreria::CodiceProcedura();
    // Both counts in one read: the administrator's first password does not
    // change the second.
    const Odbc::Risultato conti = c.Interroga(
        QStringLiteral("SELECT (SELECT count(*) FROM \"Utenti\"), (SELECT count(*) FROM \"Abilitazioni\" WHERE \"Procedura\" = ?)"),
        {codice});
    if (conti.righe.front()[0].toLongLong() == 0) {
        // No built-in password: the first administrator gives his own, one
        // worth the name. A few tries; none valid leaves no administrator
        // and the next start asks again.
        for (int tentativo = 0; tentativo < 3; ++tentativo) {
            const QString password = soloDigitabile(ChiediPasswordAmministratore()());
            if (password.isEmpty()) break;
            if (password.size() < kLunghezzaMinimaPassword) {
                Sistema::MsgBox(QStringLiteral("La password dell'amministratore deve avere almeno %1 caratteri.").arg(kLunghezzaMinimaPassword),
                                Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"));
                continue;
            }
            c.Esegui(QStringLiteral("INSERT INTO \"Utenti\" (\"NomeUtente\", \"NomeCompleto\", \"PW\", \"Mansione\") VALUES (?, ?, ?, ?)"),
                     {kAdmin, QStringLiteral("Amministratore"), HashPassword(password), QStringLiteral("Amministratore della rete")});
            break;
        }
    }
    if (conti.righe.front()[1].toLongLong() == 0) {
        c.Esegui(QStringLiteral("INSERT INTO \"Abilitazioni\" (\"NomeUtente\", \"Procedura\", \"A00\", \"A0\") VALUES (?, ?, 'SI', 'SI')"),
                 {kAdmin, codice});
    }
    list1_->clear();
    listBIS_.clear();
    // The rights are granted and read under the own code: the list of the
    // users who may log in reads the same rows.
    const Odbc::Risultato r = c.Interroga(
        QStringLiteral("SELECT u.\"NomeUtente\", u.\"NomeCompleto\" FROM \"Utenti\" u JOIN \"Abilitazioni\" a "
                       "ON a.\"NomeUtente\" = u.\"NomeUtente\" WHERE a.\"Procedura\" = ? ORDER BY u.\"NomeUtente\""),
        {codice});
    if (r.righe.empty()) {
        list1_->addItem(QStringLiteral(" Nessun utente e' ancora abilitato."));
        return;
    }
    QSignalBlocker blocco(list1_);
    for (const auto& riga : r.righe) {
        list1_->addItem(QStringLiteral(" nome: ") + riga[0].toString() + QStringLiteral(" --> ") + riga[1].toString());
        listBIS_ << riga[0].toString();
    }
}

void PGLOGIN::CaricaUtentiCollegati() {
    list2_->clear();
    list3_->clear();
    const Odbc::Risultato r = controllo().Interroga(QStringLiteral(
        "SELECT \"Utente\", \"Computer\", \"Procedura\" FROM \"BLOK\" WHERE \"TREK\" = 'LOGIN' ORDER BY \"XDate\", \"XTime\""));
    const QString codice = Libreria::CodiceProcedura().toUpper();
    for (const auto& riga : r.righe) {
        const QString testo = riga[0].toString() + QStringLiteral(" (su ") + riga[1].toString() + QLatin1Char(')');
        (riga[2].toString().toUpper() == codice ? list2_ : list3_)->addItem(testo);
    }
}

QString PGLOGIN::LeggiUltimoAccesso() {
    const QVariant v = controllo().Scalare(
        QStringLiteral("SELECT \"Utente\" FROM \"UltimoAccesso\" WHERE \"Computer\" = ? AND \"Procedura\" = ? LIMIT 1"),
        {Libreria::NomeComputer(), Libreria::CodiceProcedura()});
    return v.isNull() ? QString() : v.toString();
}

bool PGLOGIN::UtenteGiaCollegato(const QString& utente) {
    // Only a live login elsewhere refuses: a crashed computer's row goes
    // now, without locking the user out; this computer's own are an earlier
    // run's and go too.
    return PGLibreria::UtenteCollegatoAltrove(utente);
}

void PGLOGIN::RegistraLogin(std::future<std::unique_ptr<Odbc::Connessione>>& attesa) {
    Ambiente& a = Ambiente::Corrente();
    Odbc::Connessione& c = controllo();
    const QString questo = Libreria::NomeComputer();
    const QString codice = Libreria::CodiceProcedura();
    // The login row and its Connect row in one statement (one server
    // transaction of its own); the new row's ID comes straight back.
    const qint64 id =
        c.Scalare(QStringLiteral("WITH b AS (INSERT INTO \"BLOK\" (\"TREK\", \"Computer\", \"Utente\", \"XDate\", \"XTime\", \"Procedura\") "
                                 "VALUES ('LOGIN', ?, ?, CAST(? AS date), CAST(? AS time), ?) RETURNING \"ID\"), "
                                 "n AS (INSERT INTO \"Connect\" (\"BlokID\") SELECT b.\"ID\" FROM b "
                                 "WHERE NOT EXISTS (SELECT 1 FROM \"Connect\" x WHERE x.\"BlokID\" = b.\"ID\")) "
                                 "SELECT \"ID\" FROM b"),
                  {questo, a.UtenteCorrente, QDate::currentDate().toString(Qt::ISODate),
                   QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), codice})
            .toLongLong();
    // The session connection holds the login's sign of life, outside any
    // transaction, as long as this program; its watch takes it again on a
    // new session whenever the server loses this one.
    a.ConnessioneSessione = PGLibreria::TieniAccesso(attesa.get(), id);
    // The computer's last user changed, or added when it has none, in one
    // statement.
    c.Esegui(QStringLiteral("WITH u AS (UPDATE \"UltimoAccesso\" SET \"Utente\" = ? WHERE \"Computer\" = ? AND \"Procedura\" = ? RETURNING 1) "
                            "INSERT INTO \"UltimoAccesso\" (\"Computer\", \"Procedura\", \"Utente\") "
                            "SELECT CAST(? AS varchar), CAST(? AS varchar), CAST(? AS varchar) WHERE NOT EXISTS (SELECT 1 FROM u)"),
             {a.UtenteCorrente, questo, codice, questo, codice, a.UtenteCorrente});
}

void PGLOGIN::rifiuta(const QString& messaggio) {
    Libreria::SuonoSbagliato();
    MSS::MsgError(messaggio);
    ++falliti_;
    // Each refusal doubles the wait before the next try.
    const int ms = 1000 * (1 << std::min(falliti_ - 1, 3));
    login_->setEnabled(false);
    Pausa()(ms);
    login_->setEnabled(true);
}

void PGLOGIN::LOGIN_Click() {
    if (!login_->isEnabled()) return;
    Ambiente& a = Ambiente::Corrente();
    a.UtenteCorrente = campoNome_->text().toUpper();
    const QString utente = a.UtenteCorrente;
    // The session connection RegistraLogin keeps starts now, on a thread of
    // its own: the server's new process and its authentication take as long
    // as a good part of the password's hash, and the two overlap. Nothing
    // is done on it before every check below has passed; a refused login
    // drops it unused.
    std::future<std::unique_ptr<Odbc::Connessione>> sessione;
    try {
        sessione = PGLibreria::ApriConnessioneInAnticipo(PGLibreria::StringaConnessioneSessione(PGLibreria::LeggiServerPostGre()));
        Odbc::Connessione& c = controllo();
        // The user's row, the mark of a password to change (NULL where
        // Utenti has no such column yet) and the rights, in one read; the
        // rights count only once the checks below have passed.
        const Odbc::Risultato letto = c.Interroga(
            QStringLiteral("SELECT u.\"PW\", to_jsonb(u) ->> 'CambioPW', d.\"A00\", d.\"A0\", d.\"B0\", d.\"B1\", d.\"B2\" "
                           "FROM \"Utenti\" u LEFT JOIN LATERAL (SELECT * FROM \"Abilitazioni\" a WHERE a.\"NomeUtente\" = u.\"NomeUtente\" "
                           "AND a.\"Procedura\" = ? LIMIT 1) d ON true WHERE u.\"NomeUtente\" = ? LIMIT 1"),
            {Libreria::CodiceProcedura(), utente});
        const bool esiste = !letto.righe.empty();
        if (!esiste) {
            rifiuta(QStringLiteral("ATTENZIONE: l'utente ") + utente + QStringLiteral(" non è abilitato!!!"));
            return;
        }
        const std::vector<QVariant>& riga = letto.righe.front();
        const QVariant& pw = riga[0];
        const QString digitata = campoPass_->text();
        // The hash is worked out on a thread of its own while the start's
        // work that needs neither the verdict nor the user goes on here;
        // nothing of it is shown or reaches the server, and everything the
        // verdict allows comes after it. That work failing is not the
        // login's concern: the start does it again after the login and
        // says why there.
        std::future<bool> verifica;
        if (!pw.isNull())
            verifica = std::async(std::launch::async, [memorizzata = pw.toString(), digitata] { return VerificaPassword(memorizzata, digitata); });
        try {
            Avvio::PreparaSenzaUtente();
        } catch (const Sistema::ProgrammaTerminato&) {
            throw;
        } catch (const std::exception& e) {
            PGLibreria::ScriviLog(QStringLiteral("PGLOGIN: preparazione dell'avvio rimandata: ") + QString::fromLocal8Bit(e.what()));
        }
        if (pw.isNull() || !verifica.get()) {
            rifiuta(QStringLiteral("ATTENZIONE: La password di accesso non e' corretta!!!"));
            return;
        }
        if (UtenteGiaCollegato(utente)) {
            rifiuta(QStringLiteral("ATTENZIONE: l'utente ") + utente + QStringLiteral(" è già collegato!!!"));
            return;
        }
        // A password the administrator set is the user's to replace before
        // he gets in.
        const bool daCambiare = si(riga[1]);
        if (daCambiare) {
            const QString nuova = soloDigitabile(ChiediNuovaPassword()());
            if (nuova.size() < kLunghezzaMinimaPassword || nuova == digitata.toUpper() || nuova == utente) {
                rifiuta(QStringLiteral("ATTENZIONE: al primo accesso la password deve essere cambiata con una nuova, diversa "
                                       "dalla precedente e dal nome utente, di almeno %1 caratteri!!!")
                            .arg(kLunghezzaMinimaPassword));
                return;
            }
            c.Esegui(QStringLiteral("UPDATE \"Utenti\" SET \"PW\" = ?, \"CambioPW\" = NULL WHERE \"NomeUtente\" = ?"),
                     {HashPassword(nuova), utente});
        } else if (!pw.toString().startsWith(QLatin1String("$argon2"))) {
            // A password still kept in plain text is stored as a hash from now on.
            c.Esegui(QStringLiteral("UPDATE \"Utenti\" SET \"PW\" = ? WHERE \"NomeUtente\" = ?"), {HashPassword(digitata), utente});
        }
        if (si(riga[2])) a.DirittoA00 = a.DirittoA0 = a.DirittoB0 = a.DirittoB1 = a.DirittoB2 = true;
        if (si(riga[3])) a.DirittoA0 = true;
        if (si(riga[4])) a.DirittoB0 = true;
        if (si(riga[5])) a.DirittoB1 = true;
        if (si(riga[6])) a.DirittoB2 = true;
        if (!a.DirittoA0) {
            a.DirittoSoloLettura = true;
            a.SoloLettura = -1;
        }
        RegistraLogin(sessione);
    } catch (const Odbc::Errore& e) {
        PGLibreria::ScriviLog(QStringLiteral("PGLOGIN: SQLSTATE %1 %2").arg(e.SqlState(), e.Messaggio()));
        rifiuta(QStringLiteral("Errore del server durante l'accesso (%1): riprovare.").arg(e.SqlState()));
        return;
    }
    PassValida = true;
    a.LoginAttivo = true;
    accept();
}

void PGLOGIN::List1_Click(int indice) {
    if (indice < 0 || indice >= listBIS_.size()) return;
    campoNome_->setText(listBIS_[indice]);
    Ambiente::Corrente().UtenteCorrente = listBIS_[indice];
    campoPass_->setFocus();
}

bool PGLOGIN::eventFilter(QObject* o, QEvent* e) {
    auto* campo = qobject_cast<QLineEdit*>(o);
    if (!campo || (campo != campoNome_ && campo != campoPass_)) return QDialog::eventFilter(o, e);
    if (e->type() == QEvent::FocusIn) campo->setStyleSheet(kCampoAttivo);
    if (e->type() == QEvent::FocusOut) campo->setStyleSheet(kCampoFermo);
    if (e->type() != QEvent::KeyPress) return QDialog::eventFilter(o, e);
    auto* k = static_cast<QKeyEvent*>(e);
    // The name is edited like any field; a password is typed again.
    if (campo == campoNome_ && LOGIN::TastoDiModifica(k)) return false;
    switch (k->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter moves on from the name and tries the password; the beep
        // that follows is the keyboard's usual answer here.
        if (campo == campoNome_) campoPass_->setFocus();
        else LOGIN_Click();
        QApplication::beep();
        return true;
    case Qt::Key_Backspace:
        // A password is typed again from an empty box; the name loses its
        // last character. Refusing the key would leave a typo uncorrectable.
        if (campo == campoPass_) campo->clear();
        else campo->backspace();
        return true;
    default:
        break;
    }
    const QString t = k->text();
    const QChar c = t.size() == 1 ? LOGIN::FiltraTasto(t.at(0)) : QChar();
    if (c.isNull()) {
        QApplication::beep();
        return true;
    }
    campo->insert(QString(c));
    return true;
}

void PGLOGIN::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        PassValida = false;
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Server passwords are typed in capitals: the hash is of the capitals.
QString PGLOGIN::HashPassword(const QString& password) { return Password::Hash(password.toUpper()); }

bool PGLOGIN::VerificaPassword(const QString& memorizzata, const QString& digitata) {
    if (Password::EHash(memorizzata)) return Password::Verifica(memorizzata, digitata.toUpper());
    // An old row in plain text: compared without regard to case, never empty.
    return !memorizzata.isEmpty() && memorizzata.toUpper() == digitata.toUpper();
}

namespace PGLOGINServizi {

void Registra() {
    Avvio::ServiziRete s = Avvio::ImpostaServiziRete({});
    s.LoginServer = PGLOGIN::Controllo;
    Avvio::ImpostaServiziRete(s);
}

}  // namespace PGLOGINServizi
