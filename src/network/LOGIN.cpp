/*
 * The login at program start: decides whether a login is needed, builds the model the dialog
 * shows, and checks what is typed against the users table XTabUX. Controllo creates a LOGIN, hands
 * it to the display hook (the Qt Finestra unless ImpostaMostra replaced it) and then reads
 * PassValida. On each try the Finestra copies its boxes into the model and calls LOGIN_Click. That
 * call creates the first administrator when none exists and looks the user up. It checks the
 * password against a shared error count and pause, enforces a change the administrator asked for,
 * and sets the rights in Ambiente. List1 to List6 carry the texts shown, and PausaMs tells the
 * view how long to disable the button.
 */
#include "network/LOGIN.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "network/Password.h"
#include "network/SQLserver.h"
#include "network/UtentiCondivisi.h"
#include "platform/Dao.h"
#include "platform/Sistema.h"

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <array>

namespace {

Ambiente& env() { return Ambiente::Corrente(); }

const QString kNonAbilitato = QStringLiteral(" Nome utente non abilitato!");
const QString kPasswordErrata = QStringLiteral(" La password di accesso non e' corretta.");
// Five "SI" pairs, one for each right LOGIN_Click reads at positions 1, 3, 5, 7 and 9; the first
// administrator gets every one.
const QString kTuttiIDiritti = QStringLiteral("SISISISISI");
const int kLunghezzaMinima = Password::kLunghezzaMinima;

// ---- The Qt dialog -----------------------------------------------------------

class Finestra : public QDialog {
public:
    // The widgets are built from the model once; after a try only List1 is shown again
    // (aggiornaLista1).
    explicit Finestra(LOGIN& l) : QDialog(QApplication::activeWindow()), l_(l) {
        setWindowTitle(l.Caption);
        setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
        auto* g = new QGridLayout(this);
        auto* titolo = new QLabel(l.Titolo);
        titolo->setStyleSheet(QStringLiteral("color: red; font-weight: bold; font-size: 14pt"));
        g->addWidget(titolo, 0, 0, 1, 2);
        g->addWidget(new QLabel(QStringLiteral("Nome utente abilitato")), 1, 0);
        nome_ = new QLineEdit(l.CampoNome);
        g->addWidget(nome_, 1, 1);
        // On the first start the password box sets the administrator's password and a second box
        // repeats it. conferma_ stays null otherwise, and the key filter and prova check for that.
        g->addWidget(new QLabel(l.NuovoAmministratore ? QStringLiteral("Nuova password dell'amministratore")
                                                      : QStringLiteral("Password per l'apertura del programma")),
                     2, 0);
        pass_ = new QLineEdit;
        pass_->setEchoMode(QLineEdit::Password);
        g->addWidget(pass_, 2, 1);
        int riga = 3;
        if (l.NuovoAmministratore) {
            g->addWidget(new QLabel(QStringLiteral("Ripetere la password")), riga, 0);
            conferma_ = new QLineEdit;
            conferma_->setEchoMode(QLineEdit::Password);
            g->addWidget(conferma_, riga++, 1);
        }
        // A user whose password the administrator set chooses his own
        // here; the boxes appear when the login asks for it, in a place kept
        // for them from the start, so the button and the lists below never
        // move under the mouse.
        etichettaNuova_ = new QLabel(QStringLiteral("Nuova password (primo accesso)"));
        nuova_ = new QLineEdit;
        etichettaConfermaNuova_ = new QLabel(QStringLiteral("Ripetere la nuova password"));
        confermaNuova_ = new QLineEdit;
        for (QLineEdit* e : {nuova_, confermaNuova_}) e->setEchoMode(QLineEdit::Password);
        for (QWidget* w : campiCambio()) {
            QSizePolicy p = w->sizePolicy();
            p.setRetainSizeWhenHidden(true);
            w->setSizePolicy(p);
        }
        g->addWidget(etichettaNuova_, riga, 0);
        g->addWidget(nuova_, riga++, 1);
        g->addWidget(etichettaConfermaNuova_, riga, 0);
        g->addWidget(confermaNuova_, riga++, 1);
        mostraCambio(false);
        g->addWidget(new QLabel(QStringLiteral("Computer")), riga, 0);
        g->addWidget(new QLabel(l.List5), riga++, 1);
        g->addWidget(new QLabel(QStringLiteral("Server")), riga, 0);
        g->addWidget(new QLabel(l.List6), riga++, 1);
        // The SQL server row appears only when the model's List4 was filled, that is, in the
        // server mode.
        if (!l.List4.isEmpty()) {
            g->addWidget(new QLabel(QStringLiteral("Server SQL")), riga, 0);
            g->addWidget(new QLabel(l.List4), riga++, 1);
        }
        bottone_ = new QPushButton(QStringLiteral("Avvia la procedura"));
        bottone_->setStyleSheet(QStringLiteral("background: yellow; font-weight: bold"));
        g->addWidget(bottone_, riga++, 0, 1, 2);
        g->addWidget(new QLabel(QStringLiteral("Elenco utenti abilitati:")), riga++, 0, 1, 2);
        lista1_ = lista(g, riga++);
        g->addWidget(new QLabel(QStringLiteral("Elenco utenti gia' collegati:")), riga++, 0, 1, 2);
        lista(g, riga++)->addItems(l.List2);
        auto* rosso = new QLabel(QStringLiteral("Utente collegato in registrazione:"));
        rosso->setStyleSheet(QStringLiteral("color: red"));
        g->addWidget(rosso, riga++, 0, 1, 2);
        lista(g, riga++)->addItems(l.List3);
        aggiornaLista1();
        // The filter sees every key of these boxes; conferma_ is skipped when it was never
        // created.
        for (QLineEdit* e : {nome_, pass_, conferma_, nuova_, confermaNuova_})
            if (e) e->installEventFilter(this);
        LOGIN::SelezionaNomeAlFuoco(nome_);
        connect(bottone_, &QPushButton::clicked, this, [this] { prova(); });
        (l.CampoNome.isEmpty() ? nome_ : pass_)->setFocus();
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        // Only key presses are filtered; every other event goes through unchanged.
        if (e->type() != QEvent::KeyPress) return QDialog::eventFilter(o, e);
        auto* k = static_cast<QKeyEvent*>(e);
        // Returning false leaves Escape to the dialog, which rejects it; PassValida then stays
        // false.
        if (k->key() == Qt::Key_Escape) return false;
        // Enter walks the boxes: name, then password, then the repeat box (first administrator) or
        // the new password (forced change), then its repeat. In the last box, Enter makes the try.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (o == nome_) pass_->setFocus();
            else if (o == pass_ && conferma_) conferma_->setFocus();
            else if (o == pass_ && l_.CambioObbligato) nuova_->setFocus();
            else if (o == nuova_) confermaNuova_->setFocus();
            else prova();
            return true;
        }
        // Tab and Backtab move the focus as usual.
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) return false;
        // The filter was installed only on the QLineEdits above, so o is one of them.
        auto* campo = static_cast<QLineEdit*>(o);
        // The name is edited like any field; a password is typed again.
        if (campo == nome_ && LOGIN::TastoDiModifica(k)) return false;
        if (k->key() == Qt::Key_Backspace) {
            // A wrong password is typed again from an empty box.
            if (campo != nome_) campo->clear();
            else campo->backspace();
            return true;
        }
        // Keys with no text, or with more than one character, are swallowed.
        const QString t = k->text();
        if (t.size() != 1) return true;
        // FiltraTasto turns lowercase letters into capitals and rejects what the password rules do
        // not allow; for example, 'a' is inserted as 'A'.
        const QChar c = LOGIN::FiltraTasto(t.at(0));
        if (c.isNull()) {
            QApplication::beep();
            return true;
        }
        // Characters reach the box only through this insert, after the filter has passed them.
        campo->insert(QString(c));
        return true;
    }

private:
    QListWidget* lista(QGridLayout* g, int riga) {
        auto* w = new QListWidget;
        w->setStyleSheet(QStringLiteral("background: #C0FFFF"));
        w->setMaximumHeight(90);
        // Long lines (the instruction to the first administrator, the
        // server's error) wrap inside the list instead of scrolling aside.
        w->setWordWrap(true);
        w->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        w->setResizeMode(QListView::Adjust);
        g->addWidget(w, riga, 0, 1, 2);
        return w;
    }
    void aggiornaLista1() {
        lista1_->clear();
        lista1_->addItems(l_.List1);
        if (l_.List1Allarme) lista1_->setStyleSheet(QStringLiteral("background: #FFFFC0"));
    }
    std::array<QWidget*, 4> campiCambio() const { return {etichettaNuova_, nuova_, etichettaConfermaNuova_, confermaNuova_}; }
    void mostraCambio(bool si) {
        for (QWidget* w : campiCambio()) w->setVisible(si);
    }
    // Enter also calls prova, so the disabled button is checked here as well: a pause cannot be
    // skipped from the keyboard.
    void prova() {
        if (!bottone_->isEnabled()) return;
        l_.CampoNome = nome_->text();
        l_.PasswordDigitata = pass_->text();
        if (conferma_) l_.ConfermaPassword = conferma_->text();
        l_.NuovaPassword = nuova_->text();
        l_.ConfermaNuova = confermaNuova_->text();
        // On success the model has already set PassValida; accept ends exec.
        if (l_.LOGIN_Click()) {
            accept();
            return;
        }
        aggiornaLista1();
        nuova_->clear();
        confermaNuova_->clear();
        if (conferma_) conferma_->clear();
        // PausaMs is 0 only when this try set no pause. With a forced change pending and a
        // password still typed, the password was accepted, so it is kept and the new-password
        // boxes are shown.
        if (l_.CambioObbligato && l_.PausaMs == 0 && !pass_->text().isEmpty()) {
            // The password was right: only the new one is typed again.
            mostraCambio(true);
            nuova_->setFocus();
        } else {
            pass_->clear();
            pass_->setFocus();
        }
        // The dialog is the timer's context object, so the re-enabling is dropped if the dialog is
        // gone first.
        if (l_.PausaMs > 0) {
            bottone_->setEnabled(false);
            QTimer::singleShot(l_.PausaMs, this, [this] { bottone_->setEnabled(true); });
        }
    }

    // The model must outlive the dialog; mostra's default builds both on the stack of Controllo's
    // call.
    LOGIN& l_;
    QLineEdit* nome_ = nullptr;
    QLineEdit* pass_ = nullptr;
    QLineEdit* conferma_ = nullptr;
    QLabel* etichettaNuova_ = nullptr;
    QLineEdit* nuova_ = nullptr;
    QLabel* etichettaConfermaNuova_ = nullptr;
    QLineEdit* confermaNuova_ = nullptr;
    QPushButton* bottone_ = nullptr;
    QListWidget* lista1_ = nullptr;
};

// The hook is a function-local static, so ImpostaMostra replaces it for the whole run. Without a
// QApplication the default shows nothing, and the untouched model leaves PassValida false.
LOGIN::Mostra& mostra() {
    static LOGIN::Mostra m = [](LOGIN& l) {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
        Finestra f(l);
        f.exec();
    };
    return m;
}

// Positions are 1-based and read two characters. With "SISINONOSI", position 1 gives "SI"
// (granted), 5 gives "NO" and 9 gives "SI"; a string too short yields fewer characters and so no
// right.
bool diritto(const QString& diritti, int posizione) { return diritti.mid(posizione - 1, 2) == QLatin1String("SI"); }

}  // namespace

// ---- Static services -----------------------------------------------------------

LOGIN::Mostra LOGIN::ImpostaMostra(Mostra m) {
    // Returns the previous hook so a test can put it back.
    Mostra vecchio = mostra();
    mostra() = std::move(m);
    return vecchio;
}

// When no login is needed, the run gets the A00 and A0 rights at once.
bool LOGIN::Controllo() {
    Ambiente& a = env();
    if (LoginRichiesto()) {
        LOGIN l;
        mostra()(l);
        return l.PassValida;
    }
    a.DirittoA00 = true;
    a.DirittoA0 = true;
    return true;
}

bool LOGIN::LoginRichiesto() {
    Ambiente& a = env();
    const auto richiesto = [&a] {
        a.LoginAttivo = true;
        return true;
    };
    // The server mode, or a share that does not answer, always asks for a login.
    if (!a.ServerRete.isEmpty() || (a.ServerNonRisponde && !a.ProceduraStandAlone)) return richiesto();
    auto rs = a.DBUtente().OpenRecordset(QStringLiteral("SELECT * FROM XTabUX ORDER BY rowid"));
    // An empty users table asks for no login here, and LoginAttivo is left as it was.
    if (rs->Eof()) return false;
    rs->MoveLast();
    // RecordCount is read after MoveLast; more than one user always means a login.
    if (rs->RecordCount() > 1) return richiesto();
    // One user that still has the factory password of the suite needs no
    // login, as before; that password is a setting ("Rete", key
    // "PasswordIniziale"), none is built in: without it a login is asked.
    QString iniziale;
    Libreria::LeggiIni(QStringLiteral("Rete"), QStringLiteral("PasswordIniziale"), iniziale);
    iniziale = iniziale.trimmed();
    // No login is asked only when all of these hold: the setting is not empty, the single user is
    // ADMIN, the stored password matches the setting, and Stato is empty.
    const bool predefinito = !iniziale.isEmpty() &&
                             SQLserver::Decodifica(rs->Testo(QStringLiteral("StCode1"))).toUpper() == QLatin1String("ADMIN") &&
                             VerificaPassword(rs->Testo(QStringLiteral("Indirizzo")), iniziale) &&
                             rs->Testo(QStringLiteral("Stato")).isEmpty();
    return predefinito ? false : richiesto();
}

bool LOGIN::PrimaAttivazioneProgramma() {
    // A share that does not answer leaves the run on this computer's own
    // archive, whose empty users table is no first start of the office:
    // nobody becomes an administrator there.
    const Ambiente& a = env();
    if (a.ServerNonRisponde && !a.ProceduraStandAlone) return false;
    return Dao::InteroDi(env().DBUtente().Scalare(QStringLiteral("SELECT COUNT(*) FROM XTabUX"))) == 0;
}

QString LOGIN::HashPassword(const QString& password) { return Password::Hash(password); }

bool LOGIN::VerificaPassword(const QString& memorizzata, const QString& digitata) {
    // Rows with a hash go to Password::Verifica. Older rows compare the scrambled text, and an
    // empty typed password never matches them.
    if (Password::EHash(memorizzata)) return Password::Verifica(memorizzata, digitata);
    // A row written by an older program of the suite: the scrambled text.
    return !digitata.isEmpty() && SQLserver::Codifica(digitata) == memorizzata;
}

QChar LOGIN::FiltraTasto(QChar c) {
    // Letters a to z move down by 32 to capitals ('q' 0x71 becomes 'Q' 0x51). Any other character
    // the rules refuse comes back null, and the view beeps.
    if (Password::Digitabile(c)) return c;
    const char16_t u = c.unicode();
    if (u >= u'a' && u <= u'z') return QChar(static_cast<char16_t>(u - 32));
    return QChar();
}

bool LOGIN::TastoDiModifica(const QKeyEvent* k) {
    switch (k->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    default:
        break;
    }
    // Select all and the other selection keys (a paste would bring
    // characters the filter never saw: not among them).
    return k->matches(QKeySequence::SelectAll) || k->matches(QKeySequence::Deselect) ||
           k->matches(QKeySequence::SelectStartOfLine) || k->matches(QKeySequence::SelectEndOfLine) ||
           k->matches(QKeySequence::SelectPreviousChar) || k->matches(QKeySequence::SelectNextChar) ||
           k->matches(QKeySequence::SelectPreviousWord) || k->matches(QKeySequence::SelectNextWord) ||
           k->matches(QKeySequence::MoveToPreviousWord) || k->matches(QKeySequence::MoveToNextWord) ||
           k->matches(QKeySequence::DeleteStartOfWord) || k->matches(QKeySequence::DeleteEndOfWord);
}

namespace {

// Selects the whole name once the box has the focus. After the event: a
// click places the cursor while it gives the focus, which would undo a
// selection made at once.
class SelezioneAlFuoco : public QObject {
public:
    // The field is the parent, so the filter is destroyed with it.
    explicit SelezioneAlFuoco(QLineEdit* campo) : QObject(campo), campo_(campo) {}

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == campo_ && e->type() == QEvent::FocusIn)
            QTimer::singleShot(0, campo_, [c = campo_] {
                if (c->hasFocus()) c->selectAll();
            });
        // Never consumes the event: the field still gets its focus.
        return false;
    }

private:
    QLineEdit* campo_;
};

}  // namespace

void LOGIN::SelezionaNomeAlFuoco(QLineEdit* campo) {
    if (!campo) return;
    // selectAll now covers a field that already holds the focus when the filter arrives.
    campo->installEventFilter(new SelezioneAlFuoco(campo));
    campo->selectAll();
}

// Delegates, so the login and the shared users follow one pause schedule.
int LOGIN::PausaDopoErrori(int errori) { return UtentiCondivisi::PausaDopoErrori(errori); }

// ---- The dialog's model ----------------------------------------------------------

LOGIN::LOGIN() {
    const Ambiente& a = env();
    Caption = QStringLiteral("Password di accesso: ") +
              (a.ProceduraStandAlone ? QStringLiteral("procedura stand alone")
                                     : QStringLiteral("procedura in rete tramite Varnelo in rete V1.0"));
    Titolo = a.TitoloProcedura;
    // Must come before elencaUtentiAbilitati and the CampoNome choice below, which both read
    // NuovoAmministratore.
    NuovoAmministratore = PrimaAttivazioneProgramma();
    elencaUtentiAbilitati();
    elencaUtentiCollegati();
    List5 = Libreria::NomeComputer();
    if (a.ProceduraStandAlone) List6 = QStringLiteral("Procedura locale");
    else if (a.ServerNonRisponde) List6 = a.ComputerNonRisponde;
    else List6 = a.ComputerArchivio;
    if (!a.ServerRete.isEmpty()) List4 = QStringLiteral("SQLserver su ") + a.ServerRete;
    // ADMIN is proposed on the first start; otherwise the name is the last login recorded for this
    // computer, or empty.
    CampoNome = NuovoAmministratore ? QStringLiteral("ADMIN") : ultimoUtenteComputer();
}

void LOGIN::elencaUtentiAbilitati() {
    const Ambiente& a = env();
    List1.clear();
    // A share that does not answer shows the warning and the network's messages in the alarm
    // colour, instead of the users.
    if (a.ServerNonRisponde && !a.ProceduraStandAlone) {
        List1 << QStringLiteral("ATTENZIONE: Il server non risponde") << a.MessaggioRete << a.ErroreRete;
        List1Allarme = true;
        return;
    }
    if (NuovoAmministratore) {
        List1 << QStringLiteral(" Nessun utente e' ancora abilitato.")
              << QStringLiteral(" Scegliere la password dell'amministratore (almeno %1 caratteri) e ripeterla.")
                     .arg(kLunghezzaMinima);
        return;
    }
    auto rs = a.DBUtente().OpenRecordset(QStringLiteral("SELECT StCode1, StDesc FROM XTabUX ORDER BY rowid"));
    // Names and descriptions are stored encoded and are decoded only for display.
    for (; !rs->Eof(); rs->MoveNext())
        List1 << QStringLiteral(" nome: ") + SQLserver::Decodifica(rs->Testo(QStringLiteral("StCode1"))) +
                     QStringLiteral(" --> ") + SQLserver::Decodifica(rs->Testo(QStringLiteral("StDesc")));
}

void LOGIN::elencaUtentiCollegati() {
    const Ambiente& a = env();
    if (a.ProceduraStandAlone) {
        List2 = {QStringLiteral("Nessun motore di database e' installato")};
        List3 = {QStringLiteral("Nessun server VarneloSQL e' configurato")};
        return;
    }
    if (a.ServerNonRisponde) {
        List2 = List3 = {QStringLiteral("Il server non risponde")};
        return;
    }
    QString scrittore;
    Dao::Database& db = a.DBUtente();
    // The computer of the first BLOK row is the one that writes. Users connected from it go to
    // List3 (the red list) and everyone else to List2.
    auto blok = db.OpenRecordset(QStringLiteral("SELECT computer FROM XBlok WHERE TREK = 'BLOK' ORDER BY rowid"));
    if (!blok->Eof()) scrittore = blok->Testo(QStringLiteral("computer"));
    auto rs = db.OpenRecordset(QStringLiteral("SELECT Utente, computer FROM XBlok WHERE TREK = 'UTE' ORDER BY Prog"));
    for (; !rs->Eof(); rs->MoveNext()) {
        const QString computer = rs->Testo(QStringLiteral("computer"));
        const QString riga = rs->Testo(QStringLiteral("Utente")) + QStringLiteral(" (su ") + computer + QLatin1Char(')');
        (computer == scrittore ? List3 : List2) << riga;
    }
}

QString LOGIN::ultimoUtenteComputer() {
    if (env().ServerNonRisponde) return QString();
    auto rs = env().DBUtente().OpenRecordset(
        QStringLiteral("SELECT Utente FROM XBlok WHERE TREK = 'LOGIN' AND computer = ? ORDER BY rowid"),
        {Libreria::NomeComputer()});
    // Empty when this computer has no LOGIN row; the first one in rowid order is used.
    return rs->Eof() ? QString() : rs->Testo(QStringLiteral("Utente"));
}

// Each refusal raises this run's count, and the pause follows from the count.
void LOGIN::rifiuta(const QString& messaggio) {
    List1 = {messaggio};
    ++Errori;
    PausaMs = PausaDopoErrori(Errori);
}

bool LOGIN::creaAmministratore() {
    // A blank name becomes ADMIN.
    const QString nome = CampoNome.trimmed().isEmpty() ? QStringLiteral("ADMIN") : CampoNome.trimmed();
    const QString errore = Password::Controlla(PasswordDigitata, nome);
    if (!errore.isEmpty()) {
        List1 = {QLatin1Char(' ') + errore};
        return false;
    }
    if (PasswordDigitata != ConfermaPassword) {
        List1 = {QStringLiteral(" Le due password non coincidono: digitarle di nuovo.")};
        return false;
    }
    Dao::Database& db = env().DBUtente();
    const QString hash = HashPassword(PasswordDigitata);
    // The count is read again inside the transaction. The throw leaves InTransazione, and
    // LOGIN_Click then shows the reason and re-reads PrimaAttivazioneProgramma.
    Dao::InTransazione(db, [&] {
        // Another computer may have made the first user meanwhile.
        if (Dao::InteroDi(db.Scalare(QStringLiteral("SELECT COUNT(*) FROM XTabUX"))) != 0)
            throw Dao::DaoError(3022, QStringLiteral("Un altro computer ha gia' abilitato il primo utente."));
        // Stored as the rest of this file reads them: coded name in StCode1, hash in Indirizzo,
        // coded rights in CAP, empty Stato.
        db.Execute(QStringLiteral("INSERT INTO XTabUX (StCode1, StDesc, Comune, Indirizzo, CAP, Stato) "
                                  "VALUES (?, ?, ?, ?, ?, '')"),
                   {SQLserver::Codifica(nome), SQLserver::Codifica(QStringLiteral("Amministratore")),
                    SQLserver::Codifica(QStringLiteral("Amministratore")), hash, SQLserver::Codifica(kTuttiIDiritti)});
    });
    // With NuovoAmministratore false, LOGIN_Click goes on to log in with the new row and the same
    // typed password.
    CampoNome = nome;
    NuovoAmministratore = false;
    return true;
}

bool LOGIN::verificaConPausa(Dao::Database& db) {
    // The pause asked by the wrong tries since the user's last good login,
    // on this computer or another, in this run or an earlier one: a restart
    // does not make guessing any quicker.
    UtentiCondivisi::Errori prima;
    qint64 resta = 0;
    try {
        // Returns the milliseconds still to wait and fills prima with the user's recorded errors.
        resta = UtentiCondivisi::AttesaUtente(db, CampoNome, &prima);
    } catch (const Dao::DaoError&) {
        // An archive without the rows: only this run's count holds.
    }
    // While a wait is due, the password is not checked at all, and the button stays disabled for
    // the time left.
    if (resta > 0) {
        PausaMs = static_cast<int>(resta);
        List1 = {QLatin1Char(' ') + UtentiCondivisi::MessaggioAttesa(resta)};
        return false;
    }
    if (UtentiCondivisi::VerificaERinnova(db, CampoNome, PasswordDigitata)) {
        // The shared count is cleared only when there were errors, so a normal login writes
        // nothing. A failure to clear does not undo the login.
        if (prima.numero > 0) {
            try {
                UtentiCondivisi::AzzeraErrori(db, CampoNome);
            } catch (const Dao::DaoError&) {
            }
        }
        return true;
    }
    rifiuta(kPasswordErrata);
    try {
        // The larger count wins. With 1 error in this run and 3 recorded in the archive, Errori
        // becomes 3; if the archive cannot be written, the recorded number plus one is used.
        Errori = std::max(Errori, UtentiCondivisi::RegistraErrore(db, CampoNome));
    } catch (const Dao::DaoError&) {
        Errori = std::max(Errori, prima.numero + 1);
    }
    PausaMs = PausaDopoErrori(Errori);
    return false;
}

bool LOGIN::cambiaAlPrimoAccesso(Dao::Database& db) {
    // New passwords typed for another name are not this user's.
    if (!CambioObbligato || NuovaPassword.isEmpty() || utenteCambio_ != CampoNome) {
        CambioObbligato = true;
        utenteCambio_ = CampoNome;
        List1 = {QStringLiteral(" Primo accesso: la password data dall'amministratore deve essere cambiata."),
                 QStringLiteral(" Digitare la nuova password (almeno %1 caratteri, lettere e cifre) e ripeterla.")
                     .arg(kLunghezzaMinima)};
        return false;
    }
    if (NuovaPassword != ConfermaNuova) {
        List1 = {QStringLiteral(" Le due password non coincidono: digitarle di nuovo.")};
        return false;
    }
    // A non-empty text is the refusal, and it is shown as it stands.
    const QString errore = UtentiCondivisi::CambiaPassword(db, CampoNome, PasswordDigitata, NuovaPassword);
    if (!errore.isEmpty()) {
        List1 = {QLatin1Char(' ') + errore};
        return false;
    }
    CambioObbligato = false;
    return true;
}

bool LOGIN::LOGIN_Click() {
    Ambiente& a = env();
    // Reset on each try so the pause of an earlier refusal does not carry over.
    PausaMs = 0;
    // Names are compared in capitals, stored encoded.
    CampoNome = CampoNome.trimmed().toUpper();
    if (NuovoAmministratore) {
        try {
            if (!creaAmministratore()) return false;
        } catch (const Dao::DaoError& e) {
            List1 = {QLatin1Char(' ') + Dao::MotivoPerUfficio(e)};
            // If another computer created the first user meanwhile, this re-read turns the dialog
            // into a normal login.
            NuovoAmministratore = PrimaAttivazioneProgramma();
            return false;
        }
    }
    a.UtenteCorrente = CampoNome;
    Dao::Database& db = a.DBUtente();
    auto rs = db.OpenRecordset(QStringLiteral("SELECT * FROM XTabUX WHERE StCode1 = ? ORDER BY rowid"),
                               {SQLserver::Codifica(CampoNome)});
    // An unknown name is refused like a wrong password and counts toward the pause.
    if (rs->Eof()) {
        rifiuta(kNonAbilitato);
        return false;
    }
    try {
        if (!verificaConPausa(db)) return false;
        if (UtentiCondivisi::CambioRichiesto(db, CampoNome) && !cambiaAlPrimoAccesso(db)) return false;
    } catch (const std::exception& e) {
        List1 = {QLatin1Char(' ') + Dao::MotivoPerUfficio(e)};
        return false;
    }
    const QString diritti = SQLserver::Decodifica(rs->Testo(QStringLiteral("CAP")));
    if (diritto(diritti, 1)) a.DirittoA0 = true;
    if (diritto(diritti, 3)) a.DirittoB1 = true;
    if (diritto(diritti, 5)) a.DirittoB2 = true;
    if (diritto(diritti, 7)) a.DirittoB0 = true;
    if (diritto(diritti, 9)) a.DirittoA00 = true;
    // A00 implies every other right.
    if (a.DirittoA00) a.DirittoA0 = a.DirittoB1 = a.DirittoB2 = a.DirittoB0 = true;
    // Without A0, B1 or B2 the run is read-only, even when B0 was granted.
    if (!a.DirittoA0 && !a.DirittoB1 && !a.DirittoB2) {
        a.DirittoSoloLettura = true;
        a.SoloLettura = -1;
    }
    // The typed passwords are not kept in the model after success.
    PasswordDigitata.clear();
    ConfermaPassword.clear();
    NuovaPassword.clear();
    ConfermaNuova.clear();
    PassValida = true;
    return true;
}
