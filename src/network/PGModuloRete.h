// The server definition: names the computer that serves the procedure's
// PostgreSQL databases and, when the procedure's database is not on it
// yet, builds it from this office's archive. The build makes a database of
// a temporary name (code + code), gives it every server-side table of the
// template with its index and view, copies the user archive's rows into
// them, copies the school data into PERS and the file-share users into
// Utenti and Abilitazioni of the control database, and leaves in Konvert
// the marker by which the next start gives the database its final name.
//
// What it promises:
// - every value reaches the server as the archive holds it (a date-time
//   with its time of day): before anything is made, the values the server
//   could not keep so are named, table, column, row and value, and nothing
//   is copied;
// - the user archive is never changed: a safety copy ("ArkPaxo.cpy") is
//   kept beside it while the build runs, and an interrupted build's copy is
//   put back in the archive's place before anything else;
// - the tables, their rows, indexes, views and the version row are written
//   in one server transaction, and a failed build drops the database of
//   the temporary name: no half-filled database is left on the server (a
//   build cut short by a crash leaves at most that database, which the next
//   build drops and makes again);
// - run again once the procedure's database exists, it builds nothing and
//   changes nothing on the server (the set-up is refused, not repeated);
// - passwords of the file-share users reach Utenti only as salted hashes:
//   a hash is kept as it is, an older scrambled password is hashed;
// - the logic runs without a display: the window and the administrator's
//   command line ("liq --server-init host[:port]") are two faces of it.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace Dao {
class Database;
}
namespace Odbc {
class Connessione;
class Errore;
}

class PGModuloRete {
public:
    // The server's computer name, as typed ("host" or "host:port").
    QString NomeServer;
    // Progress and error lines, and the tables copied so far.
    QStringList List2, List3a;
    // Told after each line added, so a window can show it.
    std::function<void()> Aggiornato;
    // False when the last build found the procedure's database already on
    // the server and built nothing.
    bool DatabaseCostruito = false;
    // The error MostraErrore showed last, whole, and the line of List2
    // where its lines begin (-1: none shown).
    QString MotivoErrore;
    qsizetype InizioErrore = -1;

    // Loads the stored server name.
    void Form_Load();

    // The button's work: tries the server, builds, stores the name. The
    // result says what the window does next: end the program or stay open.
    enum class Esito { Costruito, GiaPresente, Errore, ServerAssente, Scollegato };
    Esito CollegaServer_Click();

    static bool EsisteDataBaseVarneloSuPostGre(const QString& server);
    bool SQLserverAttivo(QString& messaggio) const;
    bool ArchivioServerAttivo(QString& messaggio) const;

    // The build; the error text is empty on success.
    void CreaDataBaseServer(QString& errore);
    void CopiaDatiScuola();
    static void AggiungiChiavePers(Odbc::Connessione& c, const QString& chiave, const QString& valore);
    void ConvertiUtentiRete();
    // Every value of the archive's server-side tables that the server could
    // not keep as the archive holds it (a date text in another form or not
    // a real day, a text longer than its column, a number beyond the
    // server's integers), one line each naming table, column, row and
    // value. The set-up copies nothing while there is one.
    static QStringList ValoriNonCopiabili(Dao::Database& archivio);
    // Copies every row of the archive's table into the server table of the
    // same name on `c` (nothing for XBlok, nor for a table the archive
    // lacks). Raises the server's error, and a value ValoriNonCopiabili
    // would name.
    static void CopiaDatiTabella(Dao::Database& archivio, Odbc::Connessione& c, const QString& tabella);
    void SegnaConversioneEseguita();
    void MostraErrore(const QString& messaggio);

    static QString FormatoOra(const QString& testo);
    static QString TestoSQL(const QString& testo);

    // The control database "Varnelo" with its tables, made where missing
    // (an existing one and its rows are left as they are). Raises
    // Odbc::Errore.
    static void PreparaDatabaseControllo(const QString& server);

    // The procedure's tables built on `c` from the template, with the rows
    // of `archivio`'s server-side tables, the indexes, views and version
    // row, in one transaction of `c`. Raises on failure; the tables just
    // built are rolled back.
    void CostruisciTabelle(Odbc::Connessione& c, Dao::Database& archivio);

    // The administrator's command line: the control database, the build
    // from the user archive of this suite root (with the run's school data
    // as loaded, and its UserDB when open), the server name stored and
    // the database given its final name. Returns the exit code (0 built,
    // 2 already there, 1 failure); `uscita` receives the lines to show,
    // a refusal's reason whole on the first of them.
    static int InizializzaServer(const QString& server, QStringList& uscita);

    // What the set-up says when server `server` refuses it (`e`), in
    // Italian and as what to correct: the password of the program's
    // password file (28P01), a server out of reach (08001), the role
    // vruser missing or not let in (28000), a role that may not create
    // databases (42501); any other refusal by its SQLSTATE and the log.
    // Never the server's own English text, which goes to the log.
    static QString RifiutoDelServer(const Odbc::Errore& e, const QString& server);

private:
    void aggiungi(QStringList& lista, const QString& riga);
};

// The window "Server di rete della procedura (Varnelo in rete 2^ versione)".
class PGModuloReteFinestra : public QWidget {
public:
    explicit PGModuloReteFinestra(QWidget* parent = nullptr);

    PGModuloRete& Modulo() { return modulo_; }
    QLineEdit* CampoNomeServer() const { return nomeServer_; }
    QPushButton* PulsanteCollegaServer() const { return collegaServer_; }
    QListWidget* Lista2() const { return list2_; }
    QListWidget* Lista3a() const { return list3a_; }

    void CollegaServer_Click();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void mostra();

    PGModuloRete modulo_;
    QLineEdit* nomeServer_ = nullptr;
    QPushButton* collegaServer_ = nullptr;
    QListWidget* list2_ = nullptr;
    QListWidget* list3a_ = nullptr;
    bool driver_ = false;
};
