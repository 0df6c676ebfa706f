// The structure update of the procedure's server database to a newer
// template, and its dump-based strategies (the second block of PGUpdateDB).
// The rebuild is one server transaction; see PGUpdateDB.h for what the
// update promises.
#include "serverdb/PGUpdateDB.h"

#include "frame/Ambiente.h"
#include "maintenance/Avvio.h"
#include "maintenance/ScambioArchivio.h"
#include "frame/Library.h"
#include "frame/Libreria.h"
#include "platform/Dao.h"
#include "platform/Odbc.h"
#include "platform/Sistema.h"
#include "platform/TabelleCollegate.h"
#include "serverdb/PGLibreria.h"
#include "serverdb/PGPelmatro.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <cstdio>

namespace PGUpdateDB {

namespace {

// Name of the scratch database that VerificaDump restores each dump into; AggiornaTabelleConDump
// later renames it into the procedure's place.
const QString kProvaDump = QStringLiteral("DBPROVADUMP");

// Shared by list1, list2, list3 and svuotaList3; ImpostaAvanzamento swaps it. Each helper calls
// its target only when it is set, so an empty Avanzamento silently drops that kind of line.
Avanzamento& avanzamento() {
    static Avanzamento a;
    return a;
}

// Reset at the start of each VerificaDump pass, set by ConfrontaConteggiRighe at a mismatch, and
// read through ErroreConteggio. Only the last pass's outcome is kept.
bool& erroreConteggio() {
    static bool e = false;
    return e;
}

void list1(const QString& t) {
    if (avanzamento().List1) avanzamento().List1(t);
}
void list2(const QString& t) {
    if (avanzamento().List2) avanzamento().List2(t);
}
void list3(const QString& t) {
    if (avanzamento().List3) avanzamento().List3(t);
}
void svuotaList3() {
    if (avanzamento().SvuotaList3) avanzamento().SvuotaList3();
}
void log(const QString& t) { PGLibreria::ScriviLog(t); }

// Every table and column name that goes into statements built here passes through this quoting, so
// mixed-case names keep their case on the server.
QString q(const QString& nome) { return Dao::Database::Identificatore(nome); }

// The server's name of a procedure's database ("PRGLIQ" works on the
// salary procedure's "PRGPAX").
QString nomeDataBase(const QString& codice) { return codice == QLatin1String("PRGLIQ") ? QStringLiteral("PRGPAX") : codice; }

// Each statement of the update runs on a connection opened for long work, on the database the
// connection string names for `database`.
std::unique_ptr<Odbc::Connessione> apri(const QString& server, const QString& database) {
    return PGLibreria::ApriConnessioneLavoroLungo(PGLibreria::StringaConnessionePostGre(server, database));
}

// The template takes the user archive's place. The server mode's archive
// holds only links (or is the copy this update made): it is replaced; one
// with rows of its own is set aside beside itself, never deleted.
void rinnovaArchivioUtente() {
    // The user archive is closed first, since the test below reopens it read-only and the
    // replacement overwrites it.
    Ambiente& a = Ambiente::Corrente();
    Library::CloseUserDB();
    const QString archivio = Libreria::RisolviPercorso(a.ArchivioUtente);
    // A missing archive holds nothing to keep, so it is simply replaced.
    bool sostituibile = !QFile::exists(archivio);
    if (!sostituibile) {
        try {
            // Only the catalogue is read: nothing here may play back a
            // journal before the set-aside has kept it.
            auto db = Dao::Database::ApriSQLite(archivio, {.soloLettura = true});
            // Linked tables or an ABC3 table (the list CreaTabellaABC3 builds during this update)
            // mark it as replaceable. An archive that cannot be opened leaves sostituibile false
            // and is set aside, not overwritten.
            sostituibile = TabelleCollegate::HaTabelleCollegate(*db) || !db->NomeCatalogo(QStringLiteral("ABC3")).isEmpty();
            db->Close();
        } catch (const std::exception&) {
        }
    }
    if (!sostituibile) {
        // Set aside and returned from here, without copying the template in its place.
        Avvio::MettiDaParteArchivioUtente();
        return;
    }
    // A false result from the template copy becomes a DaoError, which stops the update's caller.
    if (!ScambioArchivio::RinnovaDaModello(archivio, Libreria::RisolviPercorso(a.ArchivioVuoto)))
        throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("Impossibile copiare l'archivio modello in ") + archivio);
}

// Runs a statement whose failure the update expects (a rename of a table
// that is not there). Inside the transaction a failed statement would
// spoil everything after it, so it runs under a savepoint.
bool eseguiTollerante(Odbc::Connessione& c, const QString& sql) {
    try {
        // The single fixed savepoint name is reused: each call creates it, and releases it whether
        // the statement succeeds or fails.
        c.Esegui(QStringLiteral("SAVEPOINT liq_aggiorna"));
        c.Esegui(sql);
        c.Esegui(QStringLiteral("RELEASE SAVEPOINT liq_aggiorna"));
        return true;
    } catch (const Odbc::Errore& e) {
        // The server's SQLSTATE and message are logged, then the rollback to the savepoint undoes
        // only this statement. The enclosing transaction stays usable and the caller gets false.
        log(QStringLiteral("SQLSTATE %1 %2").arg(e.SqlState(), e.Messaggio()));
        c.Esegui(QStringLiteral("ROLLBACK TO SAVEPOINT liq_aggiorna"));
        c.Esegui(QStringLiteral("RELEASE SAVEPOINT liq_aggiorna"));
        return false;
    }
}

// One server column as information_schema reports it: name, lower-cased type text and declared
// character length.
struct ColonnaServer {
    QString nome;
    QString tipo;       // information_schema's data_type
    qint64 lunghezza;   // character_maximum_length, -1 when none
};

std::vector<ColonnaServer> colonneServer(Odbc::Connessione& c, const QString& tabella) {
    // Columns of `tabella` in the connection's current schema, in declared order. StrutturaDiversa
    // relies on that order, position by position.
    const Odbc::Risultato r = c.Interroga(
        QStringLiteral("SELECT column_name, data_type, character_maximum_length FROM information_schema.columns "
                       "WHERE table_schema = current_schema() AND table_name = ? ORDER BY ordinal_position"),
        {tabella});
    std::vector<ColonnaServer> v;
    for (const auto& riga : r.righe)
        v.push_back({riga[0].toString(), riga[1].toString().toLower(), riga[2].isNull() ? -1 : riga[2].toLongLong()});
    return v;
}

// The kind the data layer gives a server column: what the comparison of
// structures works on.
Dao::TipoCampo tipoServer(const ColonnaServer& c, bool* altro) {
    *altro = false;
    using T = Dao::TipoCampo;
    // Maps the server type text onto the template's field kinds. All three integer widths count as
    // Long, and the three numeric kinds as Double.
    if (c.tipo == QLatin1String("integer") || c.tipo == QLatin1String("smallint") || c.tipo == QLatin1String("bigint")) return T::Long;
    if (c.tipo == QLatin1String("double precision") || c.tipo == QLatin1String("real") || c.tipo == QLatin1String("numeric"))
        return T::Double;
    // Every timestamp variant (with or without time zone) starts with "timestamp" and counts as a
    // date.
    if (c.tipo == QLatin1String("date") || c.tipo.startsWith(QLatin1String("timestamp"))) return T::Date;
    if (c.tipo == QLatin1String("text")) return T::Memo;
    if (c.tipo == QLatin1String("character varying") || c.tipo == QLatin1String("character"))
        return c.lunghezza < 0 || c.lunghezza > 255 ? T::Memo : T::Text;
    *altro = true;
    // `altro` is set for boolean and for any other type, so StrutturaDiversa's default branch
    // never finds such a column equal to a template field.
    if (c.tipo == QLatin1String("boolean")) return T::Boolean;
    return T::LongBinary;
}

bool esisteTabella(Odbc::Connessione& c, const QString& tabella) {
    // Checks only the 'public' schema. Scalare gives null when no row comes back, which here means
    // the table is absent.
    return !c.Scalare(QStringLiteral("SELECT 1 FROM information_schema.tables WHERE table_schema = 'public' AND table_name = ?"),
                      {tabella})
                .isNull();
}

// The server's DbVersion as the window keeps it, read before the update.
QString& versioneServer() {
    // Filled by LeggiPostGreDbInfo. NomeArchivio puts it into the old tables' archive names, so it
    // is empty until the server's version has been read.
    static QString v;
    return v;
}

std::function<bool()>& finestra() {
    // Set by ImpostaFinestra. When empty, ControlloSeAllineareServerPerNuovaVersioneDB calls
    // EseguiAggiornamento directly.
    static std::function<bool()> f;
    return f;
}

}  // namespace

// Returns the previous targets so the caller can restore them afterwards, as
// AggiornaDaRigaDiComando does at its end.
Avanzamento ImpostaAvanzamento(Avanzamento a) { return std::exchange(avanzamento(), std::move(a)); }

std::function<bool()> ImpostaFinestra(std::function<bool()> f) { return std::exchange(finestra(), std::move(f)); }

// ---------------------------------------------------------------------------
// Versions and the decision
// ---------------------------------------------------------------------------

void LeggiPostGreDbInfo(int& versione) {
    try {
        // Opens the procedure's own database on the configured server. Any Odbc::Errore in here,
        // including the one raised below, leads to the "Server occupato" message and the end of
        // the program.
        auto c = apri(PGLibreria::LeggiServerPostGre(), Libreria::CodiceProcedura());
        const Odbc::Risultato r = c->Interroga(QStringLiteral("SELECT * FROM \"DBInfo\""));
        // DbVersion is looked up by name, ignoring case, among the result's columns. If several
        // match, the last one wins.
        int indice = -1;
        for (int i = 0; i < r.colonne.size(); ++i)
            if (r.colonne[i].compare(QLatin1String("DbVersion"), Qt::CaseInsensitive) == 0) indice = i;
        // A missing column or an empty DBInfo is raised as an Odbc::Errore (SQLSTATE 42703), so it
        // takes the same path as a failed connection.
        if (indice < 0 || r.righe.empty()) throw Odbc::Errore(QStringLiteral("42703"), QStringLiteral("DBInfo senza DbVersion"));
        // Only the first row is read.
        versione = r.righe.front()[static_cast<size_t>(indice)].toInt();
        c->Chiudi();
        versioneServer() = QString::number(versione);
    } catch (const Odbc::Errore& e) {
        log(QStringLiteral("LeggiPostGreDbInfo: SQLSTATE %1 %2").arg(e.SqlState(), e.Messaggio()));
        Sistema::MsgBox(QStringLiteral("Riprovare più tardi."), Sistema::Pulsanti::OK, QStringLiteral("Server occupato"),
                        Sistema::Icona::Attenzione);
        Library::ExitDesktop();
        // In the command line, TerminaProgramma throws ProgrammaTerminato (see the handler set
        // there), so the run ends with exit code 1.
        Sistema::TerminaProgramma(1);
    }
}

void LeggiVersioniModello(int& dbVersion, int& prVersion, QString& versione) {
    auto m = Libreria::ApriModello();
    // Takes the template's DBInfo row with the highest PrVersion. With no row, the outputs are
    // left as the caller set them; ControlloSeAllineareServerPerNuovaVersioneDB starts them at 0.
    auto rs = m->OpenRecordset(QStringLiteral("SELECT DbVersion, PrVersion, Versione FROM DBInfo ORDER BY PrVersion DESC LIMIT 1"));
    if (!rs->Eof()) {
        dbVersion = static_cast<int>(rs->Numero(QStringLiteral("DbVersion")));
        prVersion = static_cast<int>(rs->Numero(QStringLiteral("PrVersion")));
        versione = rs->Testo(QStringLiteral("Versione"));
    }
    // The recordset is released before the template is closed.
    rs.reset();
    m->Close();
}

QString LeggiVersioneArchivio() {
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    try {
        // If the query ordered by DbVersion raises a DaoError, the fallback reads any one row's
        // Versione.
        return db.Scalare(QStringLiteral("SELECT Versione FROM DBInfo ORDER BY DbVersion DESC LIMIT 1")).toString();
    } catch (const Dao::DaoError&) {
        return db.Scalare(QStringLiteral("SELECT Versione FROM DBInfo LIMIT 1")).toString();
    }
}

bool UtentiCollegatiAltrove() {
    auto& c = Ambiente::Corrente().DatabaseControllo;
    // There is no control connection to read the login rows from, so the function raises instead
    // of answering.
    if (!c) throw Dao::DaoError(91, QStringLiteral("Object variable or With block variable not set (DatabaseControllo)"));
    const Odbc::Risultato r = c->Interroga(QStringLiteral(
        "SELECT \"Utente\", \"Computer\", \"Procedura\" FROM \"BLOK\" WHERE \"TREK\" = 'LOGIN' ORDER BY \"XDate\", \"XTime\""));
    const QString codice = Libreria::CodiceProcedura().toUpper();
    const QString questo = Libreria::NomeComputer();
    bool altrove = false;
    for (const auto& riga : r.righe) {
        // Procedure codes are compared ignoring case. Logins of other procedures are skipped and
        // never listed.
        if (riga[2].toString().toUpper() != codice) continue;
        list1(riga[0].toString() + QStringLiteral(" (su ") + riga[1].toString() + QLatin1Char(')'));
        // The computer name is compared exactly. This computer's own login is listed in List1 but
        // does not make `altrove` true.
        if (riga[1].toString() != questo) altrove = true;
    }
    return altrove;
}

bool ControlloSeAllineareServerPerNuovaVersioneDB() {
    int dbModello = 0, prModello = 0, dbServer = 0;
    QString versione;
    LeggiVersioniModello(dbModello, prModello, versione);
    LeggiPostGreDbInfo(dbServer);
    // Worked case: template 12 and server 12 return false without touching the server or the user
    // archive. Template 11 with server 12 stops at the message below. Template 12 with server 11
    // goes on to the update.
    if (dbModello == dbServer) return false;
    if (dbModello < dbServer) {
        // The title names the template's Versione text, which the operator needs to install.
        Sistema::MsgBox(QStringLiteral("Versione errata."), Sistema::Pulsanti::OK, QStringLiteral("Installare versione ") + versione,
                        Sistema::Icona::Informazione);
        Library::ExitDesktop();
        Sistema::TerminaProgramma(1);
    }
    log(QStringLiteral("Aggiornamento del server dalla versione %1 alla %2").arg(dbServer).arg(dbModello));
    // Done here, before the update, and again at the end of AggiornaServer.
    rinnovaArchivioUtente();
    // An installed window decides and returns whether the update ran; otherwise it runs without a
    // window.
    const bool fatto = finestra() ? finestra()() : EseguiAggiornamento();
    // Closes the operations log after the update, whichever way it went.
    PGLibreria::ScriviLog(QString(), QStringLiteral("CLOSE"));
    return fatto;
}

bool EseguiAggiornamento() {
    // The lock first: from now on no program of the procedure starts, so
    // the test of the others cannot be overtaken. The lock row lives as
    // long as this run (BloccaProcedura ties it to its sign of life): a
    // program starting meanwhile is refused by it, and one starting after
    // this run was killed clears it.
    PGLibreria::BloccaProcedura(QStringLiteral("TOTALE"));
    // Any exception below, including ProgrammaTerminato in the command line, releases the lock and
    // is raised again. A failing release is swallowed so that the original exception goes on.
    try {
        if (UtentiCollegatiAltrove()) {
            list2(QStringLiteral("L'operazione non puo' essere eseguita: nessun utente deve essere collegato alla procedura!!!"));
            // Released before the message, because in the desktop program TerminaProgramma may not
            // return through this function.
            PGLibreria::SbloccaProcedura(QStringLiteral("TOTALE"));
            Sistema::MsgBox(QStringLiteral("Non e' possibile eseguire l'aggiornamento del server."), Sistema::Pulsanti::OK,
                            QStringLiteral("Server occupato"), Sistema::Icona::Attenzione);
            Library::ExitDesktop();
            Sistema::TerminaProgramma(1);
        }
        AggiornaServer();
    } catch (...) {
        try {
            PGLibreria::SbloccaProcedura(QStringLiteral("TOTALE"));
        } catch (...) {
        }
        throw;
    }
    // Released on the normal path only after AggiornaServer has finished, re-index and archive
    // renewal included.
    PGLibreria::SbloccaProcedura(QStringLiteral("TOTALE"));
    return true;
}

// ---------------------------------------------------------------------------
// The driver and the structure check
// ---------------------------------------------------------------------------

void AggiornaServer() {
    // The administrator's update runs alone: refused, it ends here.
    if (!PGLibreria::VerificaServerOccupato(QStringLiteral("l'aggiornamento del server"))) {
        // Terminated with TerminaProgramma's default code. The lock is released first, since the
        // catch in EseguiAggiornamento runs only when termination throws.
        PGLibreria::SbloccaProcedura(QStringLiteral("TOTALE"));
        Library::ExitDesktop();
        Sistema::TerminaProgramma();
    }
    // The update only under the lock this run still holds: one lost while
    // away from the server may be another computer's restore now.
    if (const QString perso = PGLibreria::BloccoPerso(QStringLiteral("TOTALE")); !perso.isEmpty()) {
        list2(QStringLiteral("L'operazione non puo' essere eseguita: ") + perso);
        Sistema::MsgBox(QStringLiteral("Non e' possibile eseguire l'aggiornamento del server: %1.\r\nIl database del server non e' stato "
                                       "modificato: riprovare quando l'altro computer ha finito.")
                            .arg(perso),
                        Sistema::Pulsanti::OK, QStringLiteral("Server occupato"), Sistema::Icona::Attenzione);
        PGLibreria::SbloccaProcedura(QStringLiteral("TOTALE"));
        Library::ExitDesktop();
        Sistema::TerminaProgramma(1);
    }
    const QString codice = Libreria::CodiceProcedura();
    const QString server = PGLibreria::LeggiServerPostGre();
    // Name of the backup database: "BCK" plus the procedure code, for example "BCKPRGLIQ".
    const QString backup = QStringLiteral("BCK") + codice;
    int versione = 0;
    // Also stores the version text that NomeArchivio puts into the archived tables' names.
    LeggiPostGreDbInfo(versione);
    // True means every aligned table already has the template's structure: only DbInfo is written.
    // False means ABC3 lists the tables to rebuild.
    if (ControlloSeAggiornare(server, codice)) {
        PGLibreria::ScriviPostGreDbInfo(server, codice);
    } else {
        // The rebuild and the new DbVersion are one transaction.
        AggiornaTabelle(server, codice, backup);
        // The server's own name of the database: REINDEX DATABASE names
        // the database it is connected to.
        PGLibreria::ReindexDataBasePostGre(server, nomeDataBase(codice));
        list2(QStringLiteral("Delete database ") + backup + QStringLiteral("_old"));
        PGLibreria::CancellaDataBasePostGre(server, backup + QStringLiteral("_old"));
        list2(QStringLiteral("Rename database ") + backup + QStringLiteral(" TO ") + backup + QStringLiteral("_old"));
        PGLibreria::CancellaDataBasePostGre(server, backup);
    }
    // A server built before the program searched through its own indexes
    // gets them here, and one built before its date columns kept a time of
    // day has them widened; one that has both is left as it is.
    PGLibreria::CreaIndiciMancanti(server, codice);
    PGLibreria::AllargaColonneData(server, codice);
    // The user archive is replaced again so that it matches the template after the rebuild.
    rinnovaArchivioUtente();
}

void CreaTabellaABC3(Dao::Database& db) {
    try {
        // Dropped if present, with the error of a missing table ignored, so each check starts from
        // an empty list.
        db.Execute(QStringLiteral("DROP TABLE ABC3"));
    } catch (const Dao::DaoError&) {
    }
    // KONT is only a row key. TabelleDaRicostruire reads back Tabella alone.
    db.Execute(QStringLiteral("CREATE TABLE ABC3 (KONT INTEGER PRIMARY KEY AUTOINCREMENT, Tabella TEXT)"));
}

bool ControlloSeAggiornare(const QString& server, const QString& codice) {
    const QString titolo = QStringLiteral("Controllo se aggiornare il DB su postgre: ") + codice;
    log(titolo);
    list2(titolo);
    // The user archive is opened directly, after rinnovaArchivioUtente has closed it. The ABC3
    // made here also lets the next rinnovaArchivioUtente replace it.
    auto utente = Dao::Database::ApriSQLite(Libreria::RisolviPercorso(Ambiente::Corrente().ArchivioUtente));
    CreaTabellaABC3(*utente);
    log(QStringLiteral("Apertura ") + codice + QStringLiteral(" su ") + server);
    auto c = apri(server, codice);
    log(QStringLiteral("Apertura ArkVuoto locale ") + Ambiente::Corrente().ArchivioVuoto);
    auto modello = Libreria::ApriModello();
    log(QStringLiteral("Ciclo di controllo"));
    bool uguale = true;
    // All ABC3 inserts go in one local transaction.
    Dao::InTransazione(*utente, [&] {
        for (const QString& t : modello->NomiTabelle()) {
            // Only the tables PGLibreria::TabellaDaAllineare accepts are compared; all other
            // template tables are skipped.
            if (!PGLibreria::TabellaDaAllineare(t)) continue;
            log(t);
            list3(t);
            if (StrutturaDiversa(*modello, *c, t)) {
                log(QStringLiteral("Tabella da aggiornare"));
                utente->Execute(QStringLiteral("INSERT INTO ABC3 (Tabella) VALUES (?)"), {t});
                uguale = false;
            }
        }
    });
    modello->Close();
    c->Chiudi();
    utente->Close();
    // True only when no table was added to ABC3.
    return uguale;
}

bool StrutturaDiversa(Dao::Database& modello, Odbc::Connessione& server, const QString& tabella) {
    using T = Dao::TipoCampo;
    try {
        // A table missing from the template throws, and the catch below then reports it as
        // different.
        const auto campi = modello.Colonne(tabella);
        const auto colonne = colonneServer(server, tabella);
        // The server keeps ID and LastUpdate in front of the template's fields.
        if (colonne.size() != campi.size() + 2) return true;
        for (size_t i = 0; i < campi.size(); ++i) {
            const Dao::InfoColonna& f = campi[i];
            const ColonnaServer& s = colonne[i + 2];
            // Names are compared ignoring case but by position, so a reordered column marks the
            // table as changed.
            if (f.nome.toUpper() != s.nome.toUpper()) return true;
            bool altro = false;
            const T ts = tipoServer(s, &altro);
            bool stessa = false;
            switch (ts) {
            // Any of the template's three integer kinds matches a server integer column.
            case T::Long: stessa = f.tipo == T::Byte || f.tipo == T::Integer || f.tipo == T::Long; break;
            // The builder keeps currency as a double, as the program does.
            case T::Double: stessa = f.tipo == T::Single || f.tipo == T::Double || f.tipo == T::Currency; break;
            case T::Date: stessa = f.tipo == T::Date; break;
            // A template Text field matches an unlimited or longer-than-255 varchar, and the text
            // type too.
            case T::Memo: stessa = f.tipo == T::Memo || f.tipo == T::Text; break;
            default:
                // The builder keeps a time column "XTime" as five characters.
                if (ts == T::Text && f.tipo == T::Date && f.nome.toUpper() == QLatin1String("XTIME")) {
                    stessa = s.lunghezza == 5;
                    break;
                }
                // Reached by server Text, boolean and other types. For Text, the kinds must match
                // and the server's declared length must equal the template field's size.
                stessa = !altro && ts == f.tipo && DimensioneCampoPostGre(server, tabella, s.nome) == f.dimensione;
                break;
            }
            if (!stessa) return true;
        }
        return false;
    } catch (const std::exception&) {
        // Any failure while reading either side counts as "different", so the table is rebuilt.
        return true;
    }
}

int DimensioneCampoPostGre(Odbc::Connessione& server, const QString& tabella, const QString& colonna) {
    try {
        // For varchar, atttypmod holds the declared length plus 4, so varchar(50) gives 54 - 4 =
        // 50. Types without a modifier have atttypmod -1 and give -5.
        const QVariant v = server.Scalare(QStringLiteral("SELECT (atttypmod-4) AS size FROM pg_attribute, pg_class c "
                                                         "WHERE c.oid = attrelid AND attnum > 0 AND c.relname = ? AND attname = ?"),
                                          {tabella, colonna});
        // No row, and any error below, give size 0.
        return v.isNull() ? 0 : v.toInt();
    } catch (const std::exception&) {
        return 0;
    }
}

// ---------------------------------------------------------------------------
// The table-by-table rebuild
// ---------------------------------------------------------------------------

namespace {
// The tables the structure check listed in ABC3 of the user archive, by
// name.
// One table rebuilt in the new structure with its rows; the old one is
// archived on the server, or dropped when a dump already keeps it. A table
// new in this version is only created.
void RicostruisciTabella(Odbc::Connessione& c, const QString& t, bool archiviaVecchia) {
    // The rename fails only when the table is not on the server. The failure is tolerated inside
    // the transaction, and the new table is created with its unique index but nothing is copied
    // into it.
    if (!RinominaTabellaVecchia(c, t)) {
        PGLibreria::CreaTabellaVuotaPostgre(c, t);
        PGLibreria::CreaIndiceUnivoco(c, t);
        return;
    }
    // The renamed table keeps the name "xxx"+t, so the template structure can take the name t.
    PGLibreria::CreaTabellaVuotaPostgre(c, t);
    PGLibreria::CancellaIndiceUnivoco(c, t);
    PGLibreria::CreaIndiceUnivoco(c, t);
    // Rows are copied only after the new table and its index exist.
    CopiaTabellaPostGre(c, t);
    // With archiving, the old table is renamed to its archive name. Without it (dump strategy),
    // "xxx"+t is dropped.
    if (archiviaVecchia) ArchiviaTabellaVecchia(c, t);
    else PGLibreria::CancellaTabellaPostGre(c, QStringLiteral("xxx") + t);
}

QStringList TabelleDaRicostruire() {
    log(QStringLiteral("Apertura ArkVuoto locale ") + Ambiente::Corrente().ArchivioVuoto);
    log(QStringLiteral("Apertura ABC3 locale "));
    QStringList tabelle;
    auto utente = Dao::Database::ApriSQLite(Libreria::RisolviPercorso(Ambiente::Corrente().ArchivioUtente));
    // Tables come back sorted by name, so the rebuild runs in alphabetical order.
    for (auto rs = utente->OpenRecordset(QStringLiteral("SELECT Tabella FROM ABC3 ORDER BY Tabella")); !rs->Eof(); rs->MoveNext())
        tabelle << rs->Testo(QStringLiteral("Tabella"));
    utente->Close();
    return tabelle;
}
}  // namespace

void AggiornaTabelle(const QString& server, const QString& codice, const QString&) {
    log(QStringLiteral("Avvio aggiornamento DB su postgre: ") + codice);
    svuotaList3();
    list2(QStringLiteral("Creazione file access"));
    log(QStringLiteral("Creazione file access"));
    // The safety copy of the rows, before anything on the server changes.
    Export_PostGre_TO_Access(server, codice);
    log(QStringLiteral("Apertura ") + codice + QStringLiteral(" su ") + server);
    auto c = apri(server, codice);
    const QStringList tabelle = TabelleDaRicostruire();
    log(QStringLiteral("Copia tabelle"));
    list2(QStringLiteral("Copia e aggiornamento delle tabelle"));
    list2(QString());
    try {
        // Writing DbInfo inside the same transaction means the new version appears only together
        // with the rebuilt tables.
        Odbc::InTransazione(*c, [&] {
            for (const QString& t : tabelle) {
                list3(t);
                RicostruisciTabella(*c, t, true);
            }
            PGLibreria::ScriviPostGreDbInfo(*c);
        });
    } catch (const Sistema::ProgrammaTerminato&) {
        throw;
    } catch (const Odbc::Errore& e) {
        log(QStringLiteral("AggiornaTabelle: SQLSTATE %1 %2").arg(e.SqlState(), e.Messaggio()));
        log(QStringLiteral("Aggiornamento annullato: il server e' rimasto com'era."));
        // The "VIEW" call shows the log to the operator; in the command line the handler prints
        // its path.
        PGLibreria::ScriviLog(QString(), QStringLiteral("VIEW"));
    } catch (const std::exception& e) {
        log(QStringLiteral("AggiornaTabelle: ") + QString::fromLocal8Bit(e.what()));
        log(QStringLiteral("Aggiornamento annullato: il server e' rimasto com'era."));
        PGLibreria::ScriviLog(QString(), QStringLiteral("VIEW"));
    }
    c->Chiudi();
}

bool RinominaTabellaVecchia(Odbc::Connessione& server, const QString& tabella) {
    log(QStringLiteral("Rinomina tabella ") + tabella);
    // Example: table Voci becomes "xxxVoci". It runs under the savepoint, so a missing table just
    // returns false.
    return eseguiTollerante(server, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(q(tabella), q(QStringLiteral("xxx") + tabella)));
}

void CopiaTabellaPostGre(Odbc::Connessione& server, const QString& tabella) {
    log(QStringLiteral("Formazione query per copia tabella: ") + tabella);
    // Only the new table's existence in the public schema is checked here.
    if (!esisteTabella(server, tabella)) {
        log(QStringLiteral("Tabella nuova"));
        return;
    }
    const QString vecchia = QStringLiteral("xxx") + tabella;
    QHash<QString, bool> nomiVecchi;
    // The old table's column names are kept upper-cased, so matching ignores case.
    for (const ColonnaServer& c : colonneServer(server, vecchia)) nomiVecchi.insert(c.nome.toUpper(), true);
    QStringList lista;
    for (const ColonnaServer& c : colonneServer(server, tabella)) {
        // ID is the new table's own; columns the old table lacks take their
        // defaults, and those the new one lacks are left behind.
        if (c.nome.toUpper() == QLatin1String("ID") || !nomiVecchi.contains(c.nome.toUpper())) continue;
        lista << q(c.nome);
    }
    const QString colonne = lista.join(QLatin1Char(','));
    // The multi-argument arg fills both %2 places with the same quoted list, once for the target
    // and once for the select.
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3").arg(q(tabella), colonne, q(vecchia));
    log(QStringLiteral("query: ") + sql);
    // No tolerance here: a failing copy raises and rolls back the whole rebuild transaction.
    server.Esegui(sql);
}

QString NomeArchivio(const QString& tabella, const QString& versione) {
    // The suffix is ddMMyy, a literal H, then HHmmss on the 24-hour clock: 13 characters. So
    // server version 12 gives "zVoci_12_" followed by those 13 characters.
    return QStringLiteral("z") + tabella + QLatin1Char('_') + versione + QLatin1Char('_') +
           QDateTime::currentDateTime().toString(QStringLiteral("ddMMyy'H'HHmmss"));
}

void ArchiviaTabellaVecchia(Odbc::Connessione& server, const QString& tabella) {
    // Uses the version read before the update, not the template's new one.
    const QString nome = NomeArchivio(tabella, versioneServer());
    log(QStringLiteral("Rinomina tabella ") + tabella);
    // A failing rename is only logged, and the old table then keeps the name "xxx"+t.
    eseguiTollerante(server, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(q(QStringLiteral("xxx") + tabella), q(nome)));
}

// ---------------------------------------------------------------------------
// Dump-based strategies
// ---------------------------------------------------------------------------

void AggiornaTabelleConDump(const QString& server, const QString& codice, const QString& backup) {
    log(QStringLiteral("Avvio aggiornamento DB su postgre: ") + codice);
    svuotaList3();
    list2(QStringLiteral("Creazione file access"));
    log(QStringLiteral("Creazione file access"));
    Export_PostGre_TO_Access(server, codice);
    // The dump is checked before either rename, so the live database is moved aside only after a
    // restore has been compared.
    VerificaDump(server, codice, backup);
    list2(QStringLiteral("Rename database ") + codice + QStringLiteral(" TO ") + backup);
    // The pre-update database becomes `backup`, and the verified copy takes the procedure's
    // database name.
    PGLibreria::RenameDataBasePostGre(nomeDataBase(codice), backup);
    list2(QStringLiteral("Rename database ") + kProvaDump + QStringLiteral(" TO ") + codice);
    PGLibreria::RenameDataBasePostGre(kProvaDump, nomeDataBase(codice));
    log(QStringLiteral("Apertura ") + codice + QStringLiteral(" su ") + server);
    // From here the rebuild works on the restored copy. The old tables are dropped, since `backup`
    // keeps them.
    auto c = apri(server, codice);
    const QStringList tabelle = TabelleDaRicostruire();
    log(QStringLiteral("Copia tabelle"));
    list2(QStringLiteral("Copia e aggiornamento delle tabelle"));
    list2(QString());
    try {
        Odbc::InTransazione(*c, [&] {
            for (const QString& t : tabelle) {
                list3(t);
                RicostruisciTabella(*c, t, false);
            }
        });
    } catch (const Sistema::ProgrammaTerminato&) {
        throw;
    } catch (const std::exception& e) {
        log(QStringLiteral("AggiornaTabelleConDump: ") + QString::fromLocal8Bit(e.what()));
        PGLibreria::ScriviLog(QString(), QStringLiteral("VIEW"));
    }
    c->Chiudi();
    PGLibreria::ReindexDataBasePostGre(server, nomeDataBase(codice));
}

void RicreaDataBaseDaDump(const QString&, const QString&, const QString&) {
    // A strategy that was never finished: calling it only ends the program.
    Sistema::TerminaProgramma(1);
}

void VerificaDump(const QString& server, const QString& codice, const QString& sorgente) {
    log(QStringLiteral("Controllo esecuzione DUMP: ") + codice);
    svuotaList3();
    // At most two passes, each a fresh dump and restore. Only the accounting procedure's folder,
    // with differing counts, reaches a second pass.
    for (int passo = 1; passo <= 2; ++passo) {
        // Only the last pass's count result is kept.
        erroreConteggio() = false;
        list2(QStringLiteral("Operazione di dump di ") + codice);
        PGLibreria::DumpDataBase(codice);
        log(QStringLiteral("DROP database ") + kProvaDump);
        // The scratch database from any earlier run is dropped and made anew before each restore.
        PGLibreria::CancellaDataBasePostGre(server, kProvaDump);
        log(QStringLiteral("CREATE database ") + kProvaDump);
        list2(QStringLiteral("Creazione database ") + kProvaDump + QStringLiteral(" su server ") + server);
        PGLibreria::CreaDataBasePostgre(server, kProvaDump);
        list2(QStringLiteral("Ripristino di ") + kProvaDump + QStringLiteral(" da ") + sorgente);
        RipristinoDataBase(kProvaDump);
        const bool uguali = ConfrontaConteggiRighe(server, codice, kProvaDump);
        // Only the accounting procedure cleans its texts and tries again.
        if (Ambiente::Corrente().CartellaProgramma != Ambiente::Corrente().RootPath + QStringLiteral("/PrgKel/") || uguali) break;
        // The short cleaning runs only between the passes, never after the second.
        if (passo == 1) PuliziaCaratteriUTF8Breve(server, codice);
    }
    // The log is shown only when the final pass still found a mismatch.
    if (erroreConteggio()) PGLibreria::ScriviLog(QString(), QStringLiteral("VIEW"));
}

bool ErroreConteggio() { return erroreConteggio(); }

bool ConfrontaConteggiRighe(const QString& server, const QString& a, const QString& b) {
    list2(QStringLiteral("Apertura ") + a);
    log(QStringLiteral("Apertura ") + a + QStringLiteral(" su ") + server);
    auto ca = apri(server, a);
    list2(QStringLiteral("Apertura ") + b);
    log(QStringLiteral("Apertura ") + b + QStringLiteral(" su ") + server);
    auto cb = apri(server, b);
    log(QStringLiteral("Ciclo di controllo"));
    // Only the base tables of the first database's public schema are walked, so tables present
    // only in `b` are never counted.
    const Odbc::Risultato tabelle = ca->Interroga(
        QStringLiteral("SELECT table_name from information_schema.tables WHERE table_type = 'BASE TABLE' AND table_schema = 'public' "
                       "ORDER BY table_type, table_name"));
    const auto riga = [&](const QString& db, const QString& t, qint64 n) {
        log(QStringLiteral("Tabella ") + db + QLatin1Char('.') + t + QStringLiteral(": REK ") +
            (n == -1 ? QStringLiteral("ASSENTE") : QString::number(n)));
    };
    bool uguali = true;
    for (const auto& r : tabelle.righe) {
        const QString t = r[0].toString();
        list3(QStringLiteral("Tabella ") + t);
        // Names in quotes: unquoted, a mixed-case table would be read as
        // its lower-case view.
        const qint64 na = ca->Scalare(QStringLiteral("SELECT count(1) as KontOriginale FROM ") + q(t)).toLongLong();
        riga(a, t, na);
        qint64 nb = -1;
        try {
            nb = cb->Scalare(QStringLiteral("SELECT count(*) FROM ") + q(t)).toLongLong();
            // An empty table in the copy is treated like an absent one (-1), and a failing count
            // (missing table) gives -2.
            if (nb == 0) nb = -1;
        } catch (const Odbc::Errore&) {
            nb = -2;   // the table is missing in the copy
        }
        riga(b, t, nb < 0 ? -1 : nb);
        // Worked cases: 5 and 5 pass; 0 and an empty copy (-1) pass; 0 and a missing table (-2)
        // fail; 5 and 4 fail.
        if (na == nb || (na == 0 && nb == -1)) continue;
        log(QStringLiteral("ERRORE NEL CONTEGGIO RIGHE"));
        erroreConteggio() = true;
        uguali = false;
        // The comparison stops at the first table that differs.
        break;
    }
    ca->Chiudi();
    cb->Chiudi();
    return uguali;
}

void RipristinoDataBase(const QString& database) {
    try {
        const QString file = PGLibreria::NomeFileDumpPostGre();
        log(QStringLiteral("Ripristino di ") + database + QStringLiteral(" da ") + file);
        const int esito = PGPelmatro::RestorePostGre(database, file);
        // Exit codes 0 and 2 of the restore count as success. Any other code, or an exception
        // other than termination, is logged and the log is shown.
        if (esito == 0 || esito == 2) return;
        log(QStringLiteral("Ripristino non riuscito: codice %1").arg(esito));
    } catch (const Sistema::ProgrammaTerminato&) {
        throw;
    } catch (const std::exception& e) {
        log(QStringLiteral("RipristinoDataBase: ") + QString::fromLocal8Bit(e.what()));
    }
    PGLibreria::ScriviLog(QString(), QStringLiteral("VIEW"));
}

QStringList IstruzioniPulizia(bool breve) {
    // Each row names a table and column of the accounting procedure. `breve` marks the 12 of the
    // 17 rows that the short cleaning also uses.
    static const struct {
        const char* tabella;
        const char* colonna;
        bool breve;
    } righe[] = {
        {"FattureTagXML", "campo", true},   {"FattureWEB", "fornitore", true}, {"FattureWEB", "oggetto", true},
        {"FattureWEB", "numerofattura", true}, {"OILXML", "testo", true},    {"Movimenti", "beneficiario", true},
        {"Movimenti", "desc1", true},       {"Movimenti", "desc2", true},      {"Movimenti", "desc3", true},
        {"Movimenti", "desc4", true},       {"Movimenti", "quietanza1", false}, {"Movimenti", "quietanza2", false},
        {"Movimenti", "codicecig", false},  {"Movimenti", "codicecup", false}, {"Movimenti", "codfis", false},
        {"MovBonifico", "ragsoc", true},    {"ArkAna", "ragsoc", true},
    };
    QStringList v;
    for (const auto& r : righe) {
        if (breve && !r.breve) continue;
        // The bracket class matches a character outside chr(1)..chr(255), and the match becomes a
        // space. With no flags argument, PostgreSQL replaces the first match in each value.
        v << QStringLiteral("UPDATE \"%1\" SET \"%2\"=regexp_replace( \"%2\", '[^'||chr(1)||'-'||chr(255)||']', ' ')")
                 .arg(QLatin1String(r.tabella), QLatin1String(r.colonna));
    }
    return v;
}

void PuliziaCaratteriUTF8(const QString& server, const QString& codice) {
    auto c = apri(server, codice);
    for (const QString& sql : IstruzioniPulizia(false)) {
        // Lets the application handle pending events between the long statements.
        QCoreApplication::processEvents();
        c->Esegui(sql);
    }
    c->Chiudi();
    // The full cleaning always ends the program with code 0 after its last statement.
    Sistema::TerminaProgramma(0);
}

void PuliziaCaratteriUTF8Breve(const QString& server, const QString& codice) {
    auto c = apri(server, codice);
    // The short set runs without pausing for events and returns to VerificaDump.
    for (const QString& sql : IstruzioniPulizia(true)) c->Esegui(sql);
    c->Chiudi();
}

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

int AggiornaDaRigaDiComando(const QStringList& argomenti) {
    Ambiente& ambiente = Ambiente::Corrente();
    QString utente = QStringLiteral("ADMIN");
    // The only option accepted is "--utente" followed by a name. Any other argument, or "--utente"
    // with nothing after it, prints the usage and returns 64.
    for (int i = 0; i < argomenti.size(); ++i) {
        if (argomenti[i] == QLatin1String("--utente") && i + 1 < argomenti.size()) {
            utente = argomenti[++i];
        } else {
            std::fprintf(stderr,
                         "uso: liq --server-update [--utente NOME]\n"
                         "Porta il database della procedura sul server alla struttura dell'archivio modello installato.\n");
            return 64;
        }
    }
    // The name goes into the lock rows other computers read: a user name as
    // the login takes it, checked whole (a line break is no part of a name).
    static const QRegularExpression nomeUtenteValido(QStringLiteral("\\A[A-Za-z0-9]{1,50}\\z"));
    if (!nomeUtenteValido.match(utente).hasMatch()) {
        std::fprintf(stderr, "Nome utente non valido: sono ammessi lettere e cifre (al massimo 50).\n");
        return 64;
    }
    // Stored upper-cased; the lock rows carry that form.
    ambiente.UtenteCorrente = utente.toUpper();
    // Every message goes to stderr and is answered OK, so nothing waits for a button.
    const auto vecchiMessaggi = Sistema::ImpostaGestoreMessaggi([](const Sistema::Messaggio& m) {
        std::fprintf(stderr, "%s%s%s\n", m.titolo.toLocal8Bit().constData(), m.titolo.isEmpty() ? "" : ": ",
                     m.testo.toLocal8Bit().constData());
        return Sistema::Risposta::OK;
    });
    // Termination becomes an exception, so the handlers below are restored and an exit code is
    // returned instead of the process ending.
    const auto vecchioTermine = Sistema::ImpostaGestoreTermine([](int c) { throw Sistema::ProgrammaTerminato(c); });
    // The error view names the log on the terminal instead of opening it.
    const auto vecchiaApertura = Sistema::ImpostaGestoreApertura(
        [](const QString& percorso) { std::fprintf(stderr, "Registro: %s\n", percorso.toLocal8Bit().constData()); });
    Avanzamento scritto;
    // Only progress lines are printed. The empty separator line AggiornaTabelle sends is skipped.
    scritto.List2 = [](const QString& t) {
        if (!t.isEmpty()) std::fprintf(stdout, "%s\n", t.toLocal8Bit().constData());
    };
    const Avanzamento vecchio = ImpostaAvanzamento(scritto);
    // No window: ControlloSeAllineareServerPerNuovaVersioneDB runs EseguiAggiornamento directly.
    const auto vecchiaFinestra = ImpostaFinestra({});
    int esito = 0;
    try {
        const QString server = PGLibreria::LeggiServerPostGre();
        // No configured server and a server that does not answer both give exit code 2.
        if (server.isEmpty()) {
            std::fprintf(stderr, "Nessun server di rete indicato per la procedura.\n");
            esito = 2;
        } else if (!PGLibreria::ControlloServerPostGre()) {
            std::fprintf(stderr, "Il server '%s' non risponde.\n", server.toLocal8Bit().constData());
            esito = 2;
        } else {
            // Set only for this run and cleared at the end.
            ambiente.ReteV2 = true;
            bool fatto = ControlloSeAllineareServerPerNuovaVersioneDB();
            // The version may be current while the indexes the program
            // searches by are missing, or date columns still drop the time
            // of day (a server built by an older version).
            if (!fatto) {
                PGLibreria::CreaIndiciMancanti(server, Libreria::CodiceProcedura());
                const int allargate = PGLibreria::AllargaColonneData(server, Libreria::CodiceProcedura());
                if (allargate > 0) std::fprintf(stdout, "Colonne di date allargate per conservare l'ora: %d\n", allargate);
                // With equal versions, the run counts as an update only when some date columns
                // were widened.
                fatto = allargate > 0;
            }
            std::fprintf(stdout, "%s\n", fatto ? "Aggiornamento del server eseguito." : "Il server e' gia' aggiornato.");
        }
    } catch (const Sistema::ProgrammaTerminato& e) {
        std::fprintf(stderr, "Operazione interrotta; registro: %s\n", PGLibreria::FileLog().toLocal8Bit().constData());
        // A termination with code 0 still reports 1, since the run was interrupted.
        esito = e.codice != 0 ? e.codice : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Errore: %s\n", e.what());
        esito = 1;
    }
    std::fflush(stdout);
    // The previous window, progress and Sistema handlers are put back, whatever the outcome.
    ImpostaFinestra(vecchiaFinestra);
    ImpostaAvanzamento(vecchio);
    Sistema::ImpostaGestoreApertura(vecchiaApertura);
    Sistema::ImpostaGestoreTermine(vecchioTermine);
    Sistema::ImpostaGestoreMessaggi(vecchiMessaggi);
    // The watched session of the update's lock rows ends with it.
    ambiente.ConnessioneSessione.reset();
    ambiente.DatabaseControllo.reset();
    ambiente.ReteV2 = false;
    return esito;
}

int RigaDiComando(int argc, char** argv) {
    // Builds the Qt application and its own Ambiente, made current only for this call.
    QCoreApplication app(argc, argv);
    Ambiente ambiente;
    Ambiente::ImpostaCorrente(&ambiente);
    QStringList argomenti = app.arguments().mid(1);
    // mid(1) drops the program's name. Then the option itself is dropped, so the caller must pass
    // "--server-update" as the first argument.
    argomenti.removeFirst();   // "--server-update"
    const int esito = AggiornaDaRigaDiComando(argomenti);
    // Cleared before the local Ambiente goes out of scope.
    Ambiente::ImpostaCorrente(nullptr);
    return esito;
}

}  // namespace PGUpdateDB
