/*
 * Lets an administrator grant, change and revoke the rights of this procedure's users. Every read
 * and write goes through an Archivio chosen once per window: the server mode keeps users in the
 * Utenti and Abilitazioni tables of the control database, and the file-share mode keeps them in
 * the shared archive through UtentiCondivisi. Picking a name, by typing it and leaving the box or
 * by clicking a list line, runs MostraUtente, which fills the boxes and keeps in mostrato_ what
 * was read. F9 sends the boxes to Registra, which refuses the write if the stored user no longer
 * matches that snapshot. F4 revokes, Esc closes, and a successful action also closes the window.
 */
#include "network/PGAbilitaUtenti.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "frame/MSS.h"
#include "frame/MenuBase.h"
#include "network/PGLOGIN.h"
#include "network/Password.h"
#include "network/UtentiCondivisi.h"
#include "platform/Dao.h"
#include "platform/Odbc.h"
#include "platform/Sistema.h"
#include "serverdb/PGLibreria.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace {

const QString kNessuno = QStringLiteral(" Nessun utente e' ancora abilitato.");
const QString kSfondo = QStringLiteral("background: #C0FFFF;");

// Every server query starts here: a missing or closed control connection becomes an Odbc::Errore
// with SQL state 08003, so callers handle it like any other server error.
Odbc::Connessione& controllo() {
    auto& c = Ambiente::Corrente().DatabaseControllo;
    if (!c || !c->Aperta()) throw Odbc::Errore(QStringLiteral("08003"), QStringLiteral("database di controllo non aperto"));
    return *c;
}

// A database NULL reads as an empty string rather than as the variant's own text.
QString testo(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }
// A hidden box is never ticked: its right is written "NO".
QString siNo(const QCheckBox* c) { return !c->isHidden() && c->isChecked() ? QStringLiteral("SI") : QStringLiteral("NO"); }

// Used for refusals the clerk must read; plain refusals elsewhere only sound.
void segnala(const QString& messaggio) {
    Libreria::SuonoSbagliato();
    Sistema::MsgBox(messaggio, Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"));
}

// A right is held only for the exact text "SI"; NULL, "NO" or anything else counts as not held.
bool siServerUtenti(const QVariant& v) { return testo(v) == QLatin1String("SI"); }

// The users of the server mode: Utenti and Abilitazioni of the control
// database, under this procedure's code.
// A grant over a user another administrator changed since the window
// showed him.
std::string cambiato(const QString& nome) {
    return QStringLiteral("L'utente %1 e' stato modificato da un altro computer dopo che questa finestra lo aveva mostrato: "
                          "mostrarlo di nuovo e ripetere le modifiche.")
        .arg(nome.trimmed().toUpper())
        .toStdString();
}

// What a grant or a revocation writes, in the clerk's words, should its
// commit be lost.
QString abilitazione(const QString& nome) { return QStringLiteral("l'abilitazione dell'utente %1").arg(nome.trimmed().toUpper()); }

// Each call fetches the connection again through controllo(), so a connection closed after the
// window opened shows up as an error of that call.
class ArchivioUtentiServer : public PGAbilitaUtenti::Archivio {
public:
    std::vector<Riga> Elenchi() override {
        // One pass: for each user, whether he holds a row of this procedure
        // and whether he holds any row at all.
        const Odbc::Risultato r = controllo().Interroga(
            QStringLiteral("SELECT u.\"NomeUtente\", u.\"NomeCompleto\", "
                           "COALESCE(bool_or(a.\"Procedura\" = ?), false), count(a.\"NomeUtente\") "
                           "FROM \"Utenti\" u LEFT JOIN \"Abilitazioni\" a ON a.\"NomeUtente\" = u.\"NomeUtente\" "
                           "GROUP BY u.\"NomeUtente\", u.\"NomeCompleto\" ORDER BY u.\"NomeUtente\""),
            {Libreria::CodiceProcedura()});
        std::vector<Riga> righe;
        for (const auto& riga : r.righe) {
            // The driver may hand back the bool_or result as 1, t or true, so all three count as
            // held.
            const QString propria = testo(riga[2]).toLower();
            const bool questa = propria == QLatin1String("1") || propria == QLatin1String("t") || propria == QLatin1String("true");
            // The list number is 1 for a row of this procedure, 2 for rows of other procedures
            // only, and 3 for no row at all. A user with one row under another code gives false
            // and count 1, so 2. A user with no row gets a NULL bool_or, which COALESCE turns to
            // false, and count 0, so 3.
            righe.push_back({testo(riga[0]), testo(riga[1]), questa ? 1 : (riga[3].toLongLong() > 0 ? 2 : 3)});
        }
        return righe;
    }
    std::optional<Utente> Leggi(const QString& nome) override {
        Odbc::Connessione& c = controllo();
        const Odbc::Risultato u = c.Interroga(
            QStringLiteral("SELECT \"NomeCompleto\", \"Mansione\" FROM \"Utenti\" WHERE \"NomeUtente\" = ? LIMIT 1"), {nome});
        // No Utenti row means the name is new, and MostraUtente then offers the new-user form.
        if (u.righe.empty()) return std::nullopt;
        Utente r{testo(u.righe.front()[0]), testo(u.righe.front()[1]), std::nullopt};
        const Odbc::Risultato d = c.Interroga(
            QStringLiteral("SELECT \"A00\", \"A0\", \"B0\", \"B1\", \"B2\" FROM \"Abilitazioni\" "
                           "WHERE \"NomeUtente\" = ? AND \"Procedura\" = ? LIMIT 1"),
            {nome, Libreria::CodiceProcedura()});
        // A user without this procedure's row keeps diritti empty. When Registra compares
        // snapshots, that differs from a row of all NO.
        if (!d.righe.empty()) {
            std::array<bool, 5> diritti{};
            // The column order fixes the array: A00, A0, B0, B1 and B2 become indexes 0 to 4, the
            // same order AttivaAbilitazione builds and MostraUtente reads.
            for (size_t i = 0; i < 5; ++i) diritti[i] = siServerUtenti(d.righe.front()[static_cast<int>(i)]);
            r.diritti = diritti;
        }
        return r;
    }
    void Registra(const QString& nome, const QString& nomeCompleto, const QString& mansione, const std::array<bool, 5>& diritti,
                  const QString& password, const std::optional<Utente>* mostrato) override {
        Odbc::Connessione& c = controllo();
        const QString codice = Libreria::CodiceProcedura();
        QVariantList si;
        for (bool d : diritti) si << (d ? QStringLiteral("SI") : QStringLiteral("NO"));
        // An empty password marks an existing user, whose full name and role are the only things
        // updated. A new user's password is hashed before the transaction starts.
        const QString hash = password.isEmpty() ? QString() : PGLOGIN::HashPassword(password);
        PGLibreria::InTransazioneDiretta(c, abilitazione(nome), [&] {
            // One administrator's grant at a time: the user read here is
            // the one written over.
            c.Esegui(QStringLiteral("SELECT pg_advisory_xact_lock(CAST(CAST('\"Utenti\"' AS regclass) AS oid)::integer, 0)"));
            // The snapshot is compared under the lock. For example, a user shown as new (nullopt)
            // but created meanwhile by another computer now reads as a value, and the grant stops
            // with the cambiato message.
            if (mostrato && Leggi(nome) != *mostrato) throw std::runtime_error(cambiato(nome));
            if (hash.isEmpty()) {
                c.Esegui(QStringLiteral("UPDATE \"Utenti\" SET \"NomeCompleto\" = ?, \"Mansione\" = ? WHERE \"NomeUtente\" = ?"),
                         {nomeCompleto, mansione, nome});
            } else {
                PGLOGIN::PreparaCambioPassword(c);
                // A new user is written with CambioPW 'SI', as the window's label promises that
                // the password changes at first access.
                c.Esegui(QStringLiteral("INSERT INTO \"Utenti\" (\"NomeUtente\", \"NomeCompleto\", \"Mansione\", \"PW\", \"CambioPW\") "
                                        "VALUES (?, ?, ?, ?, 'SI')"),
                         {nome, nomeCompleto, mansione, hash});
            }
            // The update returns the number of rows it touched. None means the user has no row for
            // this procedure yet, so one is inserted. The five SI/NO values come first, then the
            // name and the code, matching the placeholder order of both statements.
            if (c.Esegui(QStringLiteral("UPDATE \"Abilitazioni\" SET \"A00\" = ?, \"A0\" = ?, \"B0\" = ?, \"B1\" = ?, \"B2\" = ? "
                                        "WHERE \"NomeUtente\" = ? AND \"Procedura\" = ?"),
                         si + QVariantList{nome, codice}) <= 0)
                c.Esegui(QStringLiteral("INSERT INTO \"Abilitazioni\" (\"A00\", \"A0\", \"B0\", \"B1\", \"B2\", \"NomeUtente\", \"Procedura\") "
                                        "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                         si + QVariantList{nome, codice});
        });
    }
    EsitoRevoca Revoca(const QString& nome) override {
        Odbc::Connessione& c = controllo();
        // Checked before the transaction, so an unknown name is reported without anything being
        // written.
        if (c.Scalare(QStringLiteral("SELECT 1 FROM \"Utenti\" WHERE \"NomeUtente\" = ? LIMIT 1"), {nome}).isNull())
            return EsitoRevoca::NessunUtente;
        // Every row of the user for this procedure goes: a doubled row must
        // not leave him enabled. In a transaction of its own, so a lost
        // connection tells whether the delete may have reached the server.
        int tolte = 0;
        PGLibreria::InTransazioneDiretta(c, abilitazione(nome), [&] {
            tolte = c.Esegui(QStringLiteral("DELETE FROM \"Abilitazioni\" WHERE \"NomeUtente\" = ? AND \"Procedura\" = ?"),
                             {nome, Libreria::CodiceProcedura()});
        });
        // Zero rows deleted means the user exists but held no right here, which the window reports
        // differently from an unknown name.
        return tolte > 0 ? EsitoRevoca::Fatto : EsitoRevoca::NessunDiritto;
    }
};

// The users of the file-share mode: XTabUX of the shared archive.
class ArchivioUtentiCondiviso : public PGAbilitaUtenti::Archivio {
public:
    std::vector<Riga> Elenchi() override {
        std::vector<Riga> righe;
        // This mode fills only the first list; the other two stay empty.
        for (const auto& [nome, completo] : UtentiCondivisi::Elenco(db())) righe.push_back({nome, completo, 1});
        return righe;
    }
    std::optional<Utente> Leggi(const QString& nome) override {
        const auto u = UtentiCondivisi::Leggi(db(), nome);
        if (!u) return std::nullopt;
        return Utente{u->NomeCompleto, u->Mansione, u->Diritti};
    }
    void Registra(const QString& nome, const QString& nomeCompleto, const QString& mansione, const std::array<bool, 5>& diritti,
                  const QString& password, const std::optional<Utente>* mostrato) override {
        // The archive's write transaction keeps every other computer out
        // from the look to the write.
        Dao::InTransazione(db(), [&] {
            if (mostrato && Leggi(nome) != *mostrato) throw std::runtime_error(cambiato(nome));
            UtentiCondivisi::Registra(db(), nome, {nomeCompleto, mansione, diritti}, password);
        });
    }
    EsitoRevoca Revoca(const QString& nome) override {
        // A failed revocation is reported as an unknown name, so the window only sounds its
        // refusal.
        return UtentiCondivisi::Revoca(db(), nome) ? EsitoRevoca::Fatto : EsitoRevoca::NessunUtente;
    }

private:
    // The working archive is looked up on each call and never kept by the class.
    static Dao::Database& db() { return Ambiente::Corrente().DBUtente(); }
};

}  // namespace

PGAbilitaUtenti::PGAbilitaUtenti() {
    setWindowTitle(QStringLiteral("Rilascio abilitazioni all'uso di questa procedura"));
    auto* g = new QGridLayout(this);
    nomeUtente_ = new QLineEdit(this);
    nomeUtente_->setStyleSheet(QStringLiteral("font: bold 12pt 'MS Sans Serif';"));
    nomeCompleto_ = new QLineEdit(this);
    mansione_ = new QLineEdit(this);
    password_ = new QLineEdit(this);
    // Typed as the login will take it, in capitals, the cursor where the
    // key left it.
    password_->setValidator(PGLOGIN::ValidatoreMaiuscole(password_));
    password_->setEchoMode(QLineEdit::Password);
    label4_ = new QLabel(this);
    label4_->setStyleSheet(QStringLiteral("color: #800000; font: bold 18pt 'Arial';"));
    label4_->setAlignment(Qt::AlignCenter);
    // Its row is as high as its large text, descenders included.
    label4_->ensurePolished();
    label4_->setMinimumHeight(label4_->fontMetrics().height() + 2);
    g->addWidget(new QLabel(QStringLiteral("Nome utente"), this), 0, 0);
    g->addWidget(nomeUtente_, 0, 1);
    g->addWidget(label4_, 0, 2);
    g->addWidget(new QLabel(QStringLiteral("Nome completo"), this), 1, 0);
    g->addWidget(nomeCompleto_, 1, 1, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Mansione"), this), 2, 0);
    g->addWidget(mansione_, 2, 1, 1, 2);
    etichettaPassword_ = new QLabel(QStringLiteral("Password iniziale (da cambiare al primo accesso)"), this);
    // On two lines in the labels' column, not widening it for every user.
    etichettaPassword_->setWordWrap(true);
    g->addWidget(etichettaPassword_, 3, 0);
    g->addWidget(password_, 3, 1);
    // A new user's row shows once his name is typed: its place is kept while
    // it is hidden, so the boxes below never move under the mouse. The
    // window is that much taller, so the lists keep their room.
    for (QWidget* w : {static_cast<QWidget*>(etichettaPassword_), static_cast<QWidget*>(password_)}) {
        QSizePolicy p = w->sizePolicy();
        p.setRetainSizeWhenHidden(true);
        w->setSizePolicy(p);
    }
    // The hidden row still needs room: the larger of the box's height and two text lines, since
    // its label wraps onto two lines.
    const int rigaPassword = std::max(password_->sizeHint().height(), 2 * etichettaPassword_->fontMetrics().lineSpacing());
    // Integer division gives 667 by 448 pixels, plus the password row and one grid spacing, so the
    // lists keep their height while the row is reserved.
    setFixedSize(10005 / 15, 6720 / 15 + rigaPassword + g->verticalSpacing());
    g->addWidget(new QLabel(QStringLiteral("Abilitazioni concesse"), this), 4, 0);
    // Builds one right's check box with its note beside it. The note label is handed back through
    // etichetta when Form_Load must retitle or hide it.
    const auto casella = [&](int riga, const QString& titolo, const QString& nota, QLabel** etichetta) {
        auto* c = new QCheckBox(titolo, this);
        c->setStyleSheet(kSfondo);
        auto* n = new QLabel(nota, this);
        n->setWordWrap(true);
        g->addWidget(c, riga, 0);
        g->addWidget(n, riga, 1, 1, 2);
        if (etichetta) *etichetta = n;
        return c;
    };
    // The administration note is never changed or hidden, so no pointer to it is kept.
    checkAdmin_ = casella(5, QStringLiteral("AMMINISTRAZIONE"),
                          QStringLiteral("(può fare tutto, compreso il rilascio di altre abilitazioni)"), nullptr);
    checkUpdate_ = casella(6, QStringLiteral("REGISTRAZIONE"),
                           QStringLiteral("(può eseguire operazioni di registrazione; in alternativa l'abilitazione è rilasciata "
                                          "solo per la consultazione dei dati)"),
                           &nota7_);
    checkModifica_ = casella(7, QStringLiteral("Modifica registrazioni"),
                             QStringLiteral("(Consente la modifica dei documenti già protocollati)"), &nota11_);
    checkEme_ = casella(8, QStringLiteral("Registro di emergenza"),
                        QStringLiteral("(Consente l'inserimento dei documenti dal protocollo manuale d'emergenza al protocollo "
                                       "elettronico)"),
                        &nota12_);
    checkRISE_ = casella(9, QStringLiteral("Protocollo RISERVATO"),
                         QStringLiteral("(Consente l'uso del protocollo riservato sia in fase di registrazione che in fase di "
                                        "consultazione)"),
                         &nota13_);
    // Index 0 is unused so that list numbers 1 to 3 match both the elenco values the archives
    // return and the indexes of elenco_.
    const QString titoli[] = {QString(), QStringLiteral("Elenco utenti abilitati all'uso di questa procedura:"),
                              QStringLiteral("Elenco utenti abilitati all'uso di altre procedure:"),
                              QStringLiteral("Elenco utenti revocati:")};
    for (int i = 1; i <= 3; ++i) {
        auto* t = new QLabel(titoli[i], this);
        // A title longer than its list's column goes on a second line
        // instead of being cut.
        t->setWordWrap(true);
        t->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        if (i == 1) t->setStyleSheet(QStringLiteral("color: red;"));
        auto* l = new QListWidget(this);
        l->setStyleSheet(kSfondo);
        g->addWidget(t, 10, i - 1);
        g->addWidget(l, 11, i - 1);
        elenco_[static_cast<size_t>(i)] = l;
        // The click passes the list number and the row, which Elenco_Click checks again.
        connect(l, &QListWidget::itemClicked, this, [this, i, l](QListWidgetItem* it) { Elenco_Click(i, l->row(it)); });
    }
    // The button order 0, 1, 2 matches the codes 27, 115 and 120 in FKButton_Click.
    const QString tasti[][2] = {{QStringLiteral("Esc"), QStringLiteral("- Abbandona -")},
                                {QStringLiteral("F4"), QStringLiteral("- Revoca abilitazione -")},
                                {QStringLiteral("F9"), QStringLiteral("- Attiva abilitazione -")}};
    auto* barra = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(tasti[i][0], this);
        // A click leaves the focus where it was, so the name box does not lose it and reload the
        // user before the key's action runs.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, [this, i] { FKButton_Click(i); });
        barra->addWidget(b);
        barra->addWidget(new QLabel(tasti[i][1], this));
    }
    g->addLayout(barra, 12, 0, 1, 3);
    avvisoSolaLettura_ = new QLabel(this);
    avvisoSolaLettura_->setWordWrap(true);
    avvisoSolaLettura_->setStyleSheet(QStringLiteral("color: #A00000; font-weight: bold;"));
    avvisoSolaLettura_->hide();
    g->addWidget(avvisoSolaLettura_, 13, 0, 1, 3);
    // Tab follows the rows, the new user's password among them: a row that
    // is hidden is passed over.
    QWidget* const ordine[] = {nomeUtente_,    nomeCompleto_, mansione_,  password_,  checkAdmin_, checkUpdate_,
                               checkModifica_, checkEme_,     checkRISE_, elenco_[1], elenco_[2],  elenco_[3]};
    for (size_t i = 1; i < std::size(ordine); ++i) setTabOrder(ordine[i - 1], ordine[i]);
    // Key preview: Esc, F4 and F9 reach the window from every control.
    for (QWidget* w : {static_cast<QWidget*>(nomeUtente_), static_cast<QWidget*>(nomeCompleto_), static_cast<QWidget*>(mansione_),
                       static_cast<QWidget*>(password_), static_cast<QWidget*>(checkAdmin_), static_cast<QWidget*>(checkUpdate_),
                       static_cast<QWidget*>(checkModifica_), static_cast<QWidget*>(checkEme_), static_cast<QWidget*>(checkRISE_),
                       static_cast<QWidget*>(elenco_[1]), static_cast<QWidget*>(elenco_[2]), static_cast<QWidget*>(elenco_[3])})
        w->installEventFilter(this);
    // Enter in the full-name box moves to the role box; the name box handles its own Enter in
    // NomeUtente_KeyPress.
    connect(nomeCompleto_, &QLineEdit::returnPressed, mansione_, [this] { mansione_->setFocus(); });
    // Enter goes round the boxes; a new user's password box is on the way.
    connect(mansione_, &QLineEdit::returnPressed, nomeUtente_, [this] {
        if (!password_->isHidden()) password_->setFocus();
        else nomeUtente_->setFocus();
    });
    connect(password_, &QLineEdit::returnPressed, nomeUtente_, [this] { nomeUtente_->setFocus(); });
    // The window opens with the new-user password row hidden, and MostraUtente shows it only for
    // an unknown name.
    mostraPassword(false);
}

PGAbilitaUtenti::~PGAbilitaUtenti() = default;

// Chosen at the first use by the mode the program runs in, then kept for the window's life.
PGAbilitaUtenti::Archivio& PGAbilitaUtenti::archivio() {
    if (!archivio_) {
        if (Ambiente::Corrente().ModoReteCondivisa) archivio_ = std::make_unique<ArchivioUtentiCondiviso>();
        else archivio_ = std::make_unique<ArchivioUtentiServer>();
    }
    return *archivio_;
}

// Form_Load runs before the window is handed to the desktop. A window the desktop refuses is
// deleted here, since nothing else owns it.
void PGAbilitaUtenti::Apri(VRFinestra*& genitore) {
    VRDesktop* desktop = Ambiente::Corrente().DesktopControl;
    if (!desktop) return;
    auto* f = new PGAbilitaUtenti;
    f->Form_Load();
    if (!desktop->OpenChildWindow(genitore, f, QString(), QString(), 0)) {
        delete f;
        return;
    }
    f->nomeUtente_->setFocus();
}

void PGAbilitaUtenti::Registra() {
    // The services are read through an empty call, given this window's opener in AbilitaUtenti,
    // and then set again.
    MenuBase::ServiziMenu s = MenuBase::ImpostaServizi({});
    s.AbilitaUtenti = Apri;
    MenuBase::ImpostaServizi(std::move(s));
}

void PGAbilitaUtenti::Form_Load() {
    const QString codice = Libreria::CodiceProcedura();
    // Which rights this procedure offers; a hidden box hides its note too.
    bool modifica = false, altri = false;
    // Only PRGVEK shows all five rights. PRGKEL shows the modification box relabelled "Minute
    // spese", and any other code keeps only administration and registration.
    if (codice == QLatin1String("PRGVEK")) {
        modifica = altri = true;
        nota7_->setText(QStringLiteral("Consente l'inserimento delle registrazioni di protocollo sia in entrata che in uscita"));
    } else if (codice == QLatin1String("PRGKEL")) {
        modifica = true;
        checkModifica_->setText(QStringLiteral("Minute spese"));
        nota7_->setText(QStringLiteral("Consente la gestione del Programma annuale in tutte le operativita' del software "
                                       "(bilancio, mandati, reversali, ecc)"));
        nota11_->setText(QStringLiteral("Consente la gestione del registro delle minute spese"));
    }
    checkModifica_->setHidden(!modifica);
    nota11_->setHidden(!modifica);
    for (QWidget* w : {static_cast<QWidget*>(checkEme_), static_cast<QWidget*>(nota12_), static_cast<QWidget*>(checkRISE_),
                       static_cast<QWidget*>(nota13_)})
        w->setHidden(!altri);
    const Ambiente& a = Ambiente::Corrente();
    // On a share only the computer that writes manages the users: the
    // others see them and are told where the changes are made.
    if (a.ModoReteCondivisa && a.SoloLettura != 0) {
        avvisoSolaLettura_->setText(QStringLiteral("Su questo computer ") + Libreria::MotivoSoloLettura() +
                                    QStringLiteral(": utenti e abilitazioni si possono solo consultare. Si gestiscono dal "
                                                   "computer che registra."));
        avvisoSolaLettura_->show();
    }
    // Outside these two modes the lists stay empty.
    if (a.ReteV2 || a.ModoReteCondivisa) CaricaElenchiUtenti();
}

QString PGAbilitaUtenti::AvvisoSolaLettura() const { return avvisoSolaLettura_->isHidden() ? QString() : avvisoSolaLettura_->text(); }

void PGAbilitaUtenti::CaricaElenchiUtenti() {
    for (int i = 1; i <= 3; ++i) elenco_[static_cast<size_t>(i)]->clear();
    for (const Archivio::Riga& r : archivio().Elenchi())
        elenco_[static_cast<size_t>(r.elenco)]->addItem(r.nome + QStringLiteral(" (") + r.nomeCompleto + QLatin1Char(')'));
    // The placeholder has no parenthesis after a name, so clicking it selects nobody.
    if (elenco_[1]->count() == 0) elenco_[1]->addItem(kNessuno);
}

void PGAbilitaUtenti::mostraPassword(bool nuovo) {
    // The box is emptied whenever the row is shown or hidden, so a password typed for one user
    // never carries over to another.
    password_->clear();
    password_->setHidden(!nuovo);
    etichettaPassword_->setHidden(!nuovo);
}

void PGAbilitaUtenti::MostraUtente() {
    checkAdmin_->setChecked(false);
    checkUpdate_->setChecked(false);
    label4_->clear();
    const std::optional<Archivio::Utente> u = archivio().Leggi(nomeUtente_->text());
    // The name and what was read form the snapshot that AttivaAbilitazione passes to Registra, but
    // only for the same name.
    mostrato_ = std::make_pair(nomeUtente_->text(), u);
    if (u) {
        nomeCompleto_->setText(u->nomeCompleto);
        mansione_->setText(u->mansione);
        mostraPassword(false);
        if (u->diritti) {
            const auto& d = *u->diritti;
            checkAdmin_->setChecked(d[0]);
            checkUpdate_->setChecked(d[1]);
            // A hidden box stays unticked even when the stored right says SI, and siNo writes NO
            // for it anyway.
            checkModifica_->setChecked(!checkModifica_->isHidden() && d[2]);
            checkRISE_->setChecked(!checkRISE_->isHidden() && d[3]);
            checkEme_->setChecked(!checkEme_->isHidden() && d[4]);
        }
    } else {
        Libreria::SuonoFischio();
        nomeCompleto_->clear();
        mansione_->clear();
        label4_->setText(QStringLiteral("Nuovo Utente"));
        // A new user's first password is the administrator's choice.
        mostraPassword(true);
    }
    nomeCompleto_->setFocus();
}

bool PGAbilitaUtenti::AttivaAbilitazione() {
    const QString nome = nomeUtente_->text();
    if (nome.isEmpty() || nomeCompleto_->text().isEmpty()) {
        Libreria::SuonoSbagliato();
        return false;
    }
    // The user is read again rather than taken from the form. An existing user gets an empty
    // password, so Registra leaves his stored one alone.
    const bool esiste = archivio().Leggi(nome).has_value();
    const QString password = esiste ? QString() : password_->text();
    if (!esiste) {
        // Never the user name, never empty, never what the login cannot
        // type: the first password must not be a guess away.
        const QString errore = Password::Controlla(password, nome);
        if (!errore.isEmpty()) {
            segnala(QStringLiteral("Password iniziale del nuovo utente: ") + errore +
                    QStringLiteral(" L'utente la cambierà al primo accesso."));
            if (!password_->isHidden()) password_->setFocus();
            return false;
        }
    }
    // The order is administration, registration, modification, reserved, emergency; a hidden box
    // counts as NO.
    const std::array<bool, 5> diritti{siNo(checkAdmin_) == QLatin1String("SI"), siNo(checkUpdate_) == QLatin1String("SI"),
                                      siNo(checkModifica_) == QLatin1String("SI"), siNo(checkRISE_) == QLatin1String("SI"),
                                      siNo(checkEme_) == QLatin1String("SI")};
    archivio().Registra(nome, nomeCompleto_->text(), mansione_->text(), diritti, password,
                        mostrato_ && mostrato_->first == nome ? &mostrato_->second : nullptr);
    // Cleared after the write so the typed password does not stay in the box.
    password_->clear();
    return true;
}

bool PGAbilitaUtenti::RevocaAbilitazione() {
    const QString nome = nomeUtente_->text();
    // An empty name counts as an unknown user, which gets only the refusal sound and no message.
    const Archivio::EsitoRevoca esito = nome.isEmpty() ? Archivio::EsitoRevoca::NessunUtente : archivio().Revoca(nome);
    if (esito == Archivio::EsitoRevoca::NessunUtente) {
        Libreria::SuonoSbagliato();
        return false;
    }
    if (esito == Archivio::EsitoRevoca::NessunDiritto) {
        segnala(QStringLiteral("L'utente ") + nome +
                QStringLiteral(" non ha abilitazioni per questa procedura: non c'e' nessuna abilitazione da revocare."));
        return false;
    }
    return true;
}

void PGAbilitaUtenti::Elenco_Click(int elenco, int riga) {
    // Bounds are checked because the method is public and can be called with any list and row.
    if (elenco < 1 || elenco > 3) return;
    QListWidget* l = elenco_[static_cast<size_t>(elenco)];
    if (riga < 0 || riga >= l->count()) return;
    const QString linea = l->item(riga)->text();
    // The selection is dropped so the clicked line does not stay highlighted while the form shows
    // that user.
    l->setCurrentRow(-1);
    l->clearSelection();
    // The name is what stands before " ("; the line saying that nobody is
    // enabled yet names nobody.
    const int aperta = linea.indexOf(QLatin1Char('('));
    if (aperta < 1) return;
    // For example, "ROSSI (Mario Rossi)" has its parenthesis at index 6, so the five characters
    // before the space give ROSSI.
    nomeUtente_->setText(linea.left(aperta - 1));
    MostraUtente();
}

void PGAbilitaUtenti::chiudi() {
    // Set before closing so that the name box's focus-out, which closing may cause, does not
    // reload a user.
    finita_ = true;
    Chiudi();
}

bool PGAbilitaUtenti::Form_KeyDown(int keyCode) {
    switch (keyCode) {
    // The numbers are the codes that keyPressEvent and eventFilter give to Esc (27), F9 (120) and
    // F4 (115).
    case 27: chiudi(); return true;
    case 120:
    case 115:
        // In read-only mode both F4 and F9 are refused before any archive is touched.
        if (!AvvisoSolaLettura().isEmpty()) {
            segnala(AvvisoSolaLettura() + QStringLiteral("\nNessuna modifica registrata."));
            return true;
        }
        try {
            // Taken before the action, for the confirmation text.
            const QString nome = nomeUtente_->text().trimmed();
            if (keyCode == 120 ? AttivaAbilitazione() : RevocaAbilitazione()) {
                Libreria::SuonoRegistra();
                MSS::Conferma(keyCode == 120 ? QStringLiteral("Abilitazione dell'utente %1 registrata.").arg(nome)
                                             : QStringLiteral("Abilitazione dell'utente %1 revocata.").arg(nome));
                // A successful grant or revocation closes the window, as Esc does.
                chiudi();
            }
        } catch (const Odbc::Errore& e) {
            // A lost connection is the program's to tell, with what is
            // known of the grant (its commit may have reached the server),
            // and to mend: never "nothing saved" here, nor left for the
            // next action to find.
            if (Odbc::GestisciPerdita()) return true;
            Libreria::SuonoSbagliato();
            // A busy table is a wait, said as every writer says it.
            if (e.SqlState() == QLatin1String("55P03"))
                Sistema::MsgBox(Dao::MessaggioOccupato(), Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
            else
                Sistema::MsgBox(QStringLiteral("Errore del server: %1\nNessuna modifica registrata.").arg(Dao::MotivoPerUfficio(e)),
                                Sistema::Pulsanti::OK, QStringLiteral("ERRORE!"));
        } catch (const Sistema::ProgrammaTerminato&) {
            // Passed on untouched so that the end of the program is never shown as a failed grant.
            throw;
        } catch (const std::exception& e) {
            // The shared archive's refusals carry their Italian reason.
            segnala(Dao::MotivoPerUfficio(e) + QStringLiteral("\nNessuna modifica registrata."));
        }
        // Errors count as handled too, so the key goes no further.
        return true;
    default: return false;
    }
}

void PGAbilitaUtenti::FKButton_Click(int indice) {
    static const int codici[] = {27, 115, 120};
    // Indexes outside 0 to 2 are ignored.
    if (indice >= 0 && indice < 3) Form_KeyDown(codici[indice]);
}

int PGAbilitaUtenti::NomeUtente_KeyPress(int keyAscii) {
    // Small letters become capitals: 'a' (97) returns 'A' (65). Capitals and digits pass
    // unchanged.
    if (keyAscii >= 'a' && keyAscii <= 'z') return keyAscii - 'a' + 'A';
    if ((keyAscii >= 'A' && keyAscii <= 'Z') || (keyAscii >= '0' && keyAscii <= '9')) return keyAscii;
    // Enter moves the focus to the full-name box. It returns 0 like every other refused key, and
    // eventFilter drops the key.
    if (keyAscii == 13) nomeCompleto_->setFocus();
    QApplication::beep();
    return 0;
}

// Leaving the box with a name shows that user; leaving it empty sounds and takes the focus back.
void PGAbilitaUtenti::NomeUtente_LostFocus() {
    if (!nomeUtente_->text().isEmpty()) {
        MostraUtente();
        return;
    }
    Libreria::SuonoBuz();
    label4_->clear();
    nomeUtente_->setFocus();
}

void PGAbilitaUtenti::keyPressEvent(QKeyEvent* e) {
    // Handles keys that reach the window itself. Any other key maps to 0, which Form_KeyDown does
    // not handle.
    if (Form_KeyDown(e->key() == Qt::Key_Escape ? 27 : e->key() == Qt::Key_F9 ? 120 : e->key() == Qt::Key_F4 ? 115 : 0)) return;
    QWidget::keyPressEvent(e);
}

bool PGAbilitaUtenti::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const int codice = k->key() == Qt::Key_Escape ? 27 : k->key() == Qt::Key_F9 ? 120 : k->key() == Qt::Key_F4 ? 115 : 0;
        // The shortcuts are tried first, in whichever control has the focus.
        if (codice && Form_KeyDown(codice)) return true;
        if (o == nomeUtente_) {
            int ascii = 0;
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) ascii = 13;
            else if (k->key() == Qt::Key_Backspace) ascii = 8;
            else if (!k->text().isEmpty() && k->text().at(0).isPrint()) ascii = k->text().at(0).unicode();
            if (ascii == 0) return false;   // movement keys and Delete
            const int r = NomeUtente_KeyPress(ascii);
            // A result of 0 means refused, so the key is swallowed.
            if (r == 0) return true;
            if (r != ascii) {
                // A converted character is inserted by hand and the original event dropped, so the
                // box gets the capital.
                nomeUtente_->insert(QString(QChar(r)));
                return true;
            }
            // An unchanged key goes on to the box's own handling.
            return false;
        }
    }
    // The box in hand stands out: red with light text while it has the focus.
    if (o == nomeUtente_ || o == nomeCompleto_ || o == mansione_) {
        auto* box = static_cast<QLineEdit*>(o);
        const QString font = o == nomeUtente_ ? QStringLiteral(" font: bold 12pt 'MS Sans Serif';") : QString();
        if (e->type() == QEvent::FocusIn) {
            box->setStyleSheet(QStringLiteral("background: #FF0000; color: palette(window);") + font);
            // The cursor goes to the start each time the box is entered.
            box->setCursorPosition(0);
        } else if (e->type() == QEvent::FocusOut) {
            box->setStyleSheet(QStringLiteral("background: white; color: black;") + font);
        }
    }
    if (e->type() == QEvent::FocusOut && o == nomeUtente_) {
        const auto motivo = static_cast<QFocusEvent*>(e)->reason();
        // Only a move inside the window counts as leaving the box.
        if (!finita_ && motivo != Qt::ActiveWindowFocusReason && motivo != Qt::PopupFocusReason) {
            // Qt's event dispatch does not carry exceptions, so server errors from the reload are
            // shown here instead.
            try {
                NomeUtente_LostFocus();
            } catch (const Odbc::Errore& err) {
                Sistema::MsgBox(QStringLiteral("Errore del server: %1").arg(Dao::MotivoPerUfficio(err)), Sistema::Pulsanti::OK,
                                QStringLiteral("ERRORE!"));
            } catch (const Dao::DaoError& err) {
                Sistema::MsgBox(Dao::MotivoPerUfficio(err), Sistema::Pulsanti::OK, QStringLiteral("ERRORE!"));
            }
        }
    }
    // Every event, whether handled above or not, still goes through the base filter, which lets it
    // pass.
    return QWidget::eventFilter(o, e);
}
