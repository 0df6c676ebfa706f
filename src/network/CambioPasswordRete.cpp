/*
 * Lets the current user change his own password, either in the server's "Utenti" table when the
 * network is ReteV2 or in the shared users' database through UtentiCondivisi. Apri is the entry
 * point: it refuses on a read-only shared-network computer, builds a CambioPasswordRete for the
 * current user and passes it to a replaceable show function. Afterwards it reports whether the
 * change succeeded. The default show function runs a modal dialog. Each confirm copies the three
 * boxes into the object and calls Conferma_Click, which fills Messaggio and sets Cambiata on
 * success. The dialog closes only on success or cancel; a refusal shows Messaggio and empties the
 * boxes.
 */
#include "network/CambioPasswordRete.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "frame/MSS.h"
#include "network/LOGIN.h"
#include "network/PGLOGIN.h"
#include "network/Password.h"
#include "network/UtentiCondivisi.h"
#include "platform/Dao.h"
#include "platform/Odbc.h"
#include "platform/Sistema.h"
#include "serverdb/PGLibreria.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The boxes let be typed only what the login lets be typed, so a password
// chosen here can always be typed there.
class FinestraCambioPassword : public QDialog {
public:
    explicit FinestraCambioPassword(CambioPasswordRete& m) : QDialog(QApplication::activeWindow()), m_(m) {
        setWindowTitle(QStringLiteral("Cambio della password"));
        auto* g = new QGridLayout(this);
        g->addWidget(new QLabel(QStringLiteral("Utente: ") + m.Utente), 0, 0, 1, 2);
        const QString etichette[] = {QStringLiteral("Password attuale"), QStringLiteral("Nuova password"),
                                     QStringLiteral("Ripetere la nuova password")};
        for (int i = 0; i < 3; ++i) {
            caselle_[i] = new QLineEdit;
            caselle_[i]->setEchoMode(QLineEdit::Password);
            // Every key typed in a box passes through eventFilter below before the box sees it.
            caselle_[i]->installEventFilter(this);
            g->addWidget(new QLabel(etichette[i]), i + 1, 0);
            g->addWidget(caselle_[i], i + 1, 1);
        }
        g->addWidget(new QLabel(QStringLiteral("Almeno %1 caratteri, solo lettere e cifre.").arg(Password::kLunghezzaMinima)), 4, 0, 1, 2);
        messaggio_ = new QLabel;
        messaggio_->setWordWrap(true);
        messaggio_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        messaggio_->setStyleSheet(QStringLiteral("color: red"));
        // The answer to a refused try has its room from the start, four
        // lines of sixty characters (the longest answer takes three), so
        // the buttons below it never move under the mouse.
        const QFontMetrics fm(messaggio_->font());
        messaggio_->setFixedSize(fm.averageCharWidth() * 60, fm.lineSpacing() * 4 + 2);
        g->addWidget(messaggio_, 5, 0, 1, 2);
        auto* bottoni = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        bottoni->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Conferma"));
        bottoni->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbandona"));
        // Conferma does not close the dialog by itself: conferma accepts only when the change
        // succeeds.
        connect(bottoni, &QDialogButtonBox::accepted, this, [this] { conferma(); });
        connect(bottoni, &QDialogButtonBox::rejected, this, &QDialog::reject);
        g->addWidget(bottoni, 6, 0, 1, 2);
    }

protected:
    // Only key presses are filtered. Esc, Tab and Backtab go on, so cancel and focus moves still
    // work. Enter steps through the boxes 0→1→2 and confirms from the last one. Backspace is done
    // by hand, since every other key is consumed. A single-character text goes through
    // LOGIN::FiltraTasto, and the box receives the filtered character. Keys with no single
    // character, such as the arrows or Delete, beep and are dropped.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return QDialog::eventFilter(o, e);
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Escape || k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) return false;
        // The filter is installed only on the three boxes, so o is always one of them.
        auto* campo = static_cast<QLineEdit*>(o);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (campo == caselle_[0]) caselle_[1]->setFocus();
            else if (campo == caselle_[1]) caselle_[2]->setFocus();
            else conferma();
            return true;
        }
        if (k->key() == Qt::Key_Backspace) {
            campo->backspace();
            return true;
        }
        const QString t = k->text();
        const QChar c = t.size() == 1 ? LOGIN::FiltraTasto(t.at(0)) : QChar();
        if (c.isNull()) QApplication::beep();
        else campo->insert(QString(c));
        return true;
    }

private:
    void conferma() {
        m_.Attuale = caselle_[0]->text();
        m_.Nuova = caselle_[1]->text();
        m_.Ripetuta = caselle_[2]->text();
        if (m_.Conferma_Click()) {
            accept();
            return;
        }
        messaggio_->setText(m_.Messaggio);
        // After a refusal all three passwords must be typed again, starting from the first box.
        for (QLineEdit* c : caselle_) c->clear();
        caselle_[0]->setFocus();
    }

    CambioPasswordRete& m_;
    QLineEdit* caselle_[3] = {};
    QLabel* messaggio_ = nullptr;
};

CambioPasswordRete::Mostra& mostraCambioPassword() {
    // The default is built once, on first use. When the application is not a QApplication it shows
    // nothing, so Cambiata stays false.
    static CambioPasswordRete::Mostra m = [](CambioPasswordRete& c) {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
        FinestraCambioPassword f(c);
        f.exec();
    };
    return m;
}

}  // namespace

// Returns the previous function so the caller can put it back.
CambioPasswordRete::Mostra CambioPasswordRete::ImpostaMostra(Mostra m) {
    Mostra vecchio = mostraCambioPassword();
    mostraCambioPassword() = std::move(m);
    return vecchio;
}

bool CambioPasswordRete::Apri() {
    const Ambiente& a = Ambiente::Corrente();
    // A read-only computer on the shared network is refused before any dialog opens.
    if (a.ModoReteCondivisa && a.SoloLettura != 0) {
        // The users' table of the share is the writer's to change.
        Libreria::SuonoBuz();
        Sistema::MsgBox(QStringLiteral("La password non si puo' cambiare da questo computer: ") + Libreria::MotivoSoloLettura() +
                            QStringLiteral(".\nSi cambia dal computer che registra nell'archivio dell'ufficio."),
                        Sistema::Pulsanti::OK, QStringLiteral("Cambio della password"), Sistema::Icona::Informazione);
        return false;
    }
    CambioPasswordRete c;
    mostraCambioPassword()(c);
    // Cambiata is set only by a Conferma_Click that succeeds.
    if (c.Cambiata) {
        Libreria::SuonoRegistra();
        MSS::Conferma(QStringLiteral("Password dell'utente %1 cambiata.").arg(c.Utente));
    } else {
        MSS::Rifiuto(QStringLiteral("Password non cambiata."));
    }
    return c.Cambiata;
}

CambioPasswordRete::CambioPasswordRete() : Utente(Ambiente::Corrente().UtenteCorrente) {}

// Counts wrong current passwords on the server path for the whole process, across dialogs; a
// correct password resets it to 0.
int& CambioPasswordRete::ErroriServer() {
    static int errori = 0;
    return errori;
}

// The steps run in a fixed order: connection, user row, current password, matching new passwords,
// password rules, update. A wrong current password is therefore counted whatever was typed in the
// other two boxes.
bool CambioPasswordRete::confermaServer() {
    const auto& controllo = Ambiente::Corrente().DatabaseControllo;
    try {
        // A missing or closed control database is raised as SQLSTATE 08003 so that it reaches the
        // same catch as server errors.
        if (!controllo || !controllo->Aperta())
            throw Odbc::Errore(QStringLiteral("08003"), QStringLiteral("database di controllo non aperto"));
        Odbc::Connessione& c = *controllo;
        const Odbc::Risultato r =
            c.Interroga(QStringLiteral("SELECT \"PW\" FROM \"Utenti\" WHERE \"NomeUtente\" = ? LIMIT 1"), {Utente});
        if (Utente.isEmpty() || r.righe.empty()) {
            Messaggio = QStringLiteral("L'utente ") + Utente + QStringLiteral(" non e' abilitato: nessuna password da cambiare.");
            return false;
        }
        const QVariant memorizzata = r.righe.front()[0];
        // A NULL stored password counts as a wrong one.
        if (memorizzata.isNull() || !PGLOGIN::VerificaPassword(memorizzata.toString(), Attuale)) {
            // As at the server's login: each wrong try waits longer.
            ++ErroriServer();
            Libreria::SuonoSbagliato();
            // The pause grows with the count through UtentiCondivisi::PausaDopoErrori.
            PGLOGIN::Pausa()(UtentiCondivisi::PausaDopoErrori(ErroriServer()));
            Messaggio = QStringLiteral("La password attuale non e' corretta.");
            return false;
        }
        ErroriServer() = 0;
        if (Nuova != Ripetuta) {
            Messaggio = QStringLiteral("Le due nuove password non coincidono: digitarle di nuovo.");
            return false;
        }
        // Controlla returns an empty text for an acceptable password. Because the comparison with
        // the current password ignores case, changing "abc123" to "ABC123" is refused.
        Messaggio = Password::Controlla(Nuova, Utente.toUpper());
        if (Messaggio.isEmpty() && Nuova.toUpper() == Attuale.toUpper())
            Messaggio = QStringLiteral("La nuova password deve essere diversa da quella attuale.");
        if (!Messaggio.isEmpty()) return false;
        const QString hash = PGLOGIN::HashPassword(Nuova);
        PGLibreria::InTransazioneDiretta(c, QStringLiteral("la password dell'utente %1").arg(Utente), [&] {
            // A password chosen now is the user's own: no change is asked
            // of him at the next login.
            PGLOGIN::PreparaCambioPassword(c);
            // If no row is updated, the error is raised inside the transaction body and ends in
            // the catch below with SQLSTATE 02000.
            if (c.Esegui(QStringLiteral("UPDATE \"Utenti\" SET \"PW\" = ?, \"CambioPW\" = NULL WHERE \"NomeUtente\" = ?"),
                         {hash, Utente}) <= 0)
                throw Odbc::Errore(QStringLiteral("02000"), QStringLiteral("l'utente non e' piu' abilitato"));
        });
    } catch (const Odbc::Errore& e) {
        // A lost connection is the program's to tell (the change's commit
        // may have reached the server) and to mend, now.
        if (Odbc::GestisciPerdita()) {
            // Back here once the server answers again: the handler's
            // message said what became of the change (its commit may have
            // reached the server), and the dialog adds nothing to it.
            Messaggio.clear();
            return false;
        }
        // Any other server error is reported with its SQLSTATE.
        Messaggio = QStringLiteral("Errore del server (%1): la password non e' stata cambiata.").arg(e.SqlState());
        return false;
    }
    return true;
}

bool CambioPasswordRete::Conferma_Click() {
    // Clearing Messaggio first keeps an earlier refusal from surviving into this try.
    Messaggio.clear();
    // The two paths set the same success message and flag, but only the server path uses
    // confermaServer.
    if (Ambiente::Corrente().ReteV2) {
        if (!confermaServer()) return false;
        Messaggio = QStringLiteral("La password e' stata cambiata.");
        Cambiata = true;
        return true;
    }
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    try {
        if (Utente.isEmpty() || !UtentiCondivisi::Leggi(db, Utente)) {
            Messaggio = QStringLiteral("L'utente ") + Utente + QStringLiteral(" non e' abilitato: nessuna password da cambiare.");
            return false;
        }
        // The same pause as at the login: this box must not be a quicker
        // way to guess a password left on an open computer.
        if (const qint64 resta = UtentiCondivisi::AttesaUtente(db, Utente); resta > 0) {
            Messaggio = UtentiCondivisi::MessaggioAttesa(resta);
            return false;
        }
        if (!UtentiCondivisi::VerificaERinnova(db, Utente, Attuale)) {
            // Unlike the server path's in-memory counter, errors here are recorded in the users'
            // database for that user.
            UtentiCondivisi::RegistraErrore(db, Utente);
            Libreria::SuonoSbagliato();
            Messaggio = QStringLiteral("La password attuale non e' corretta.");
            return false;
        }
        if (Nuova != Ripetuta) {
            Messaggio = QStringLiteral("Le due nuove password non coincidono: digitarle di nuovo.");
            return false;
        }
        // CambiaPassword returns an empty text on success and otherwise the reason for the
        // refusal.
        Messaggio = UtentiCondivisi::CambiaPassword(db, Utente, Attuale, Nuova);
        if (!Messaggio.isEmpty()) return false;
        // Only a completed change clears the user's recorded errors.
        UtentiCondivisi::AzzeraErrori(db, Utente);
    } catch (const std::exception& e) {
        // Any std::exception from the database calls becomes a refusal, with a reason taken from
        // Dao::MotivoPerUfficio.
        Messaggio = QStringLiteral("La password non e' stata cambiata: ") + Dao::MotivoPerUfficio(e);
        return false;
    }
    Messaggio = QStringLiteral("La password e' stata cambiata.");
    Cambiata = true;
    return true;
}
