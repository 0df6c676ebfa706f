#include "serverdb/PGLibreria.h"

#include "frame/Ambiente.h"
#include "frame/Avvio.h"
#include "frame/Library.h"
#include "frame/Libreria.h"
#include "frame/MenuBase.h"
#include "platform/Dao.h"
#include "platform/Odbc.h"
#include "platform/Sistema.h"
#include "platform/TabelleCollegate.h"
#include "serverdb/PGPelmatro.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTextStream>
#include <QTime>

#include <functional>

namespace PGLibreria {

namespace {

const QString kChiaveRete = QStringLiteral("ReteVrnPostGre");
const QString kDriver = QStringLiteral("PostgreSQL ANSI");
const QString kControllo = QStringLiteral("Varnelo");
const QString kOccupato = QStringLiteral("In questo momento il server è occupato");
const QString kRiprovare = QStringLiteral("Riprovare più tardi");

Odbc::Connessione& controllo() {
    auto& c = Ambiente::Corrente().DatabaseControllo;
    if (!c || !c->Aperta())
        throw Dao::DaoError(91, QStringLiteral("Object variable or With block variable not set (DatabaseControllo)"));
    return *c;
}

QString computer() { return Libreria::NomeComputer(); }
QString procedura() { return Libreria::CodiceProcedura(); }

// A server failure the operator hears of: the log keeps the SQLSTATE.
void registraErrore(const QString& dove, const Odbc::Errore& e) {
    ScriviLog(QStringLiteral("%1: SQLSTATE %2 %3").arg(dove, e.SqlState(), e.Messaggio()));
}

// Renames database `vecchio` to `nuovo` over a connection to the control
// database, logging the statement. `insieme` runs in the same server
// transaction as the rename (a rename is transactional on this server), so
// the two stand or fall together. A failure shows the log and ends the
// program.
void rinominaDatabase(Odbc::Connessione& c, const QString& vecchio, const QString& nuovo,
                      const std::function<void()>& insieme = {}) {
    ScriviLog(QStringLiteral("Rename database ") + vecchio + QStringLiteral(" TO ") + nuovo);
    const QString sql = QStringLiteral("ALTER DATABASE %1 RENAME TO %2")
                            .arg(Dao::Database::Identificatore(vecchio), Dao::Database::Identificatore(nuovo));
    ScriviLog(QStringLiteral("query: ") + sql);
    try {
        Odbc::InTransazione(c, [&] {
            if (insieme) insieme();
            c.Esegui(sql);
        });
    } catch (const Odbc::Errore& e) {
        registraErrore(QStringLiteral("RenameDataBasePostGre"), e);
        ScriviLog(QString(), QStringLiteral("VIEW"));
    }
}

bool esisteRigaTotale(const QString& proceduraBlocco) {
    return !controllo()
                .Scalare(QStringLiteral("SELECT 1 FROM \"BLOK\" WHERE \"TREK\"='LOCK' AND \"Procedura\"=? AND \"BLK\"='TOTALE' LIMIT 1"),
                         {proceduraBlocco})
                .isNull();
}

// Tries the lock on one Connect row within one second: true when another
// live program holds it.
bool rigaBloccata(Odbc::Connessione& sonda, qint64 blokId) {
    sonda.Autocommit(false);
    try {
        sonda.Esegui(QStringLiteral("SET LOCAL lock_timeout = '1s'"));
        sonda.Esegui(QStringLiteral("SELECT * FROM \"Connect\" WHERE \"BlokID\" = CAST(? AS integer) FOR UPDATE"), {blokId});
        sonda.Rollback();
        sonda.Autocommit(true);
        return false;
    } catch (const Odbc::Errore& e) {
        try {
            sonda.Rollback();
            sonda.Autocommit(true);
        } catch (...) {
        }
        if (e.SqlState() == QLatin1String("55P03")) return true;
        throw;
    }
}

std::unique_ptr<Odbc::Connessione> apriSonda(const QString& server) {
    const QString s = server.isEmpty() ? LeggiServerPostGre() : server;
    auto sonda = ApriConnessione(StringaConnessionePostGre(s, kControllo), 3);
    // A safety net beyond the lock time-out: no probe hangs the start.
    sonda->TimeoutQuery(5);
    return sonda;
}

struct RigaAllinea {
    int tipoLavoro = 0;
    bool varnelo = false;
};

// The template's alignment rows by table name (first row of each name).
QHash<QString, RigaAllinea> righeAllinea() {
    Dao::ModoApertura sola;
    sola.soloLettura = true;
    auto modello = Dao::Database::ApriSQLite(Libreria::RisolviPercorso(Ambiente::Corrente().ArchivioVuoto), sola);
    QHash<QString, RigaAllinea> r;
    for (auto rs = modello->OpenRecordset(QStringLiteral("SELECT NomeTabella, TipoLavoro, Varnelo FROM DBAllinea")); !rs->Eof();
         rs->MoveNext()) {
        const QString nome = rs->Testo(QStringLiteral("NomeTabella"));
        if (r.contains(nome)) continue;
        r.insert(nome, {static_cast<int>(rs->Numero(QStringLiteral("TipoLavoro"))), rs->Numero(QStringLiteral("Varnelo")) != 0});
    }
    modello->Close();
    return r;
}

bool daAllineare(const QHash<QString, RigaAllinea>& righe, const QString& tabella) {
    auto it = righe.constFind(tabella);
    if (it == righe.constEnd()) return false;
    if (it->tipoLavoro == 0 || it->varnelo) return false;
    // The accounting procedure keeps two of its tables local.
    if (Ambiente::Corrente().CartellaProgramma.endsWith(QLatin1String("/PrgKel/")) &&
        (tabella == QLatin1String("Beneficiari") || tabella == QLatin1String("Debitori")))
        return false;
    return true;
}

// The template takes the user archive's place. An archive that holds rows
// of its own is set aside beside itself, never deleted; one that only holds
// links to the server is worthless without it and is simply replaced.
void sostituisciConModello() {
    Ambiente& a = Ambiente::Corrente();
    const QString archivio = Libreria::RisolviPercorso(a.ArchivioUtente);
    bool soloCollegamenti = false;
    if (QFile::exists(archivio)) {
        try {
            auto vecchio = Dao::Database::ApriSQLite(archivio);
            soloCollegamenti = TabelleCollegate::HaTabelleCollegate(*vecchio);
            vecchio->Close();
        } catch (const std::exception&) {
        }
    }
    if (!soloCollegamenti) {
        Avvio::MettiDaParteArchivioUtente();
        return;
    }
    QFile::remove(archivio);
    if (!QFile::copy(Libreria::RisolviPercorso(a.ArchivioVuoto), archivio))
        throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("Impossibile copiare l'archivio modello in ") + archivio);
    QFile(archivio).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

bool& logAperto() {
    static bool aperto = false;
    return aperto;
}

}  // namespace

// ---------------------------------------------------------------------------
// Names and connections
// ---------------------------------------------------------------------------

QString LeggiServerPostGre(const QString& codice) {
    QString c = codice.isEmpty() ? Libreria::CodiceProceduraDB() : codice;
    if (c == QLatin1String("PRGLIQ")) c = QStringLiteral("PRGPAX");
    return Library::ReadRegistryValue(kChiaveRete, c);
}

void ScriviServerRete(const QString& nome) { Library::WriteRegistryValue(kChiaveRete, procedura(), nome); }

bool ServerValido(const QString& server) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]{0,252})(:([0-9]{1,5}))?$"));
    const auto m = re.match(server);
    if (!m.hasMatch()) return false;
    if (m.capturedLength(2) > 0) {
        const int porta = m.captured(3).toInt();
        if (porta < 1 || porta > 65535) return false;
    }
    return true;
}

QString StringaConnessionePostGre(const QString& server, const QString& database) {
    if (server.isEmpty() || !ServerValido(server)) return QString();
    const QString host = server.section(QLatin1Char(':'), 0, 0);
    const QString porta = server.section(QLatin1Char(':'), 1, 1);
    const QString db = database == QLatin1String("PRGLIQ") ? QStringLiteral("PRGPAX") : database;
    // Database names are the program's own; one that could change the
    // string's meaning names nothing.
    static const QRegularExpression nome(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (!nome.match(db).hasMatch()) return QString();
    QString s = QStringLiteral("driver={%1};server=%2;").arg(kDriver, host);
    if (!porta.isEmpty()) s += QStringLiteral("port=%1;").arg(porta);
    s += QStringLiteral("database=%1;Username=vruser;").arg(db);
    return s;
}

std::unique_ptr<Odbc::Connessione> ApriConnessione(const QString& stringa, int timeoutLogin) {
    if (stringa.isEmpty()) throw Odbc::Errore(QStringLiteral("08001"), QStringLiteral("nessun server indicato"));
    QString password = Odbc::LeggiPasswordServer();
    QString completa = stringa + QStringLiteral("PWD={%1};").arg(password.replace(QLatin1Char('}'), QStringLiteral("}}")));
    auto c = Odbc::Connessione::Apri(completa, timeoutLogin);
    completa.fill(QLatin1Char(' '));
    password.fill(QLatin1Char(' '));
    return c;
}

bool EsisteDataBasePostGre(const QString& server, const QString& database) {
    const QString c = StringaConnessionePostGre(server, database);
    if (c.isEmpty()) return false;
    try {
        ApriConnessione(c, 3)->Chiudi();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

void ScegliModalitaRete() {
    // Archives with linked tables can be opened from now on.
    TabelleCollegate::Registra();
    Ambiente& a = Ambiente::Corrente();
    a.ReteV2 = false;
    a.ServerNonRisponde = false;
    if (QFile::exists(Libreria::RisolviPercorso(a.RootPath + QStringLiteral("/ScollegaServerDatabaseSQL")))) ScriviServerRete(QString());
    const bool risponde = ControlloServerPostGre();
    if (risponde) {
        const QString server = LeggiServerPostGre(Libreria::CodiceProceduraDB());
        if (!server.isEmpty()) {
            RipristinaBackupPostGre();
            ControlloSeRinominareDatabasePostgre();
            if (EsisteDataBasePostGre(server, Libreria::CodiceProceduraDB())) a.ReteV2 = true;
        }
    }
    if (!a.ReteV2 && !a.ServerNonRisponde) RipristinaArchivioLocale();
    if (risponde && !a.ReteV2) a.DatabaseControllo.reset();
    if (a.ServerNonRisponde) {
        // A local archive with data is kept beside itself, never deleted.
        sostituisciConModello();
        a.DirittoA00 = true;
    }
}

bool ControlloServerPostGre() {
    Ambiente& a = Ambiente::Corrente();
    if (!PGPelmatro::EsisteChiaveRegistro(PGPelmatro::Radice::LocalMachine,
                                          QStringLiteral("SOFTWARE\\ODBC\\ODBCINST.INI\\") + kDriver))
        return false;
    QString server;
    try {
        server = LeggiServerPostGre();
        const QString c = StringaConnessionePostGre(server, kControllo);
        if (c.isEmpty()) {
            if (!server.isEmpty()) ScriviLog(QStringLiteral("Nome del server non valido: ") + server);
            return false;
        }
        a.DatabaseControllo = ApriConnessione(c);
        PulisciConnessioniScadute();
        if (esisteRigaTotale(QStringLiteral("ALL")) || esisteRigaTotale(procedura())) {
            Sistema::MsgBox(kOccupato, Sistema::Pulsanti::OK, kRiprovare);
            Library::ExitDesktop();
            Sistema::TerminaProgramma();
        }
        return true;
    } catch (const Odbc::Errore& e) {
        registraErrore(QStringLiteral("ControlloServerPostGre"), e);
    } catch (const Dao::DaoError& e) {
        ScriviLog(QStringLiteral("ControlloServerPostGre: ") + e.Description());
    }
    a.DatabaseControllo.reset();
    a.ServerNonRisponde = true;
    a.AvvisoServer = QStringLiteral("Il server '") + server + QStringLiteral("'\nnon risponde.\n\nControllare lo stato del server e riavviare la procedura.");
    Libreria::SuonoSbagliato();
    a.TitoloRete = QStringLiteral("Menu' base: procedura in rete tramite SQLserver");
    return false;
}

bool TabellaDaAllineare(const QString& tabella) { return daAllineare(righeAllinea(), tabella); }

void CancellaCollegamento(const QString& tabella) {
    try {
        Dao::Database& db = Ambiente::Corrente().DBUtente();
        const QString nome = db.NomeCatalogo(tabella);
        if (!nome.isEmpty()) db.Execute(QStringLiteral("DROP TABLE ") + Dao::Database::Identificatore(nome));
    } catch (const std::exception&) {
    }
}

void CollegaTabellePostGre() {
    Ambiente& a = Ambiente::Corrente();
    Library::CloseUserDB();
    sostituisciConModello();
    QString c = StringaConnessionePostGre(LeggiServerPostGre(), procedura());
    if (!c.isEmpty()) c += QLatin1String(Odbc::kSenzaSavepointPerIstruzione);
    TabelleCollegate::ImpostaConnessione(QString::fromLatin1(kConnessioneProcedura),
                                         std::shared_ptr<Odbc::Connessione>(ApriConnessione(c)));
    a.UserDB = Dao::Database::ApriSQLite(Libreria::RisolviPercorso(a.ArchivioUtente));
    Dao::ModoApertura sola;
    sola.soloLettura = true;
    auto modello = Dao::Database::ApriSQLite(Libreria::RisolviPercorso(a.ArchivioVuoto), sola);
    const QHash<QString, RigaAllinea> righe = righeAllinea();
    Dao::Database& db = *a.UserDB;
    Dao::InTransazione(db, [&] {
        for (const QString& tabella : modello->NomiTabelle()) {
            if (!daAllineare(righe, tabella)) continue;
            CancellaCollegamento(tabella);
            db.Execute(TabelleCollegate::Dichiarazione(tabella, QString::fromLatin1(kConnessioneProcedura), modello->Colonne(tabella),
                                                       modello->Indici(tabella)));
        }
    });
    modello->Close();
}

void RipristinaArchivioLocale() {
    Ambiente& a = Ambiente::Corrente();
    const QString archivio = Libreria::RisolviPercorso(a.ArchivioUtente);
    const QString copia = archivio.left(archivio.size() - 3) + QStringLiteral("cpy");
    if (QFile::exists(copia)) {
        // The safety copy takes the archive's place; the archive it replaces
        // only held what the server mode put there.
        const QString vecchio = archivio + QStringLiteral(".old");
        QFile::remove(vecchio);
        QFile::rename(archivio, vecchio);
        if (QFile::rename(copia, archivio)) QFile::remove(vecchio);
        else QFile::rename(vecchio, archivio);
    }
    if (!QFile::exists(archivio)) return;
    bool collegato = false;
    {
        auto db = Dao::Database::ApriSQLite(archivio);
        collegato = TabelleCollegate::HaTabelleCollegate(*db);
        db->Close();
    }
    // An archive of links holds no data of its own: without the server
    // mode it is worthless, and the start makes a fresh one.
    if (collegato) QFile::remove(archivio);
}

void ControlloSeRinominareDatabasePostgre() {
    const QString k = procedura();
    const QString d2 = k + k;
    try {
        auto c = ApriConnessione(StringaConnessionePostGre(LeggiServerPostGre(), kControllo));
        const QVariant stato =
            c->Scalare(QStringLiteral("SELECT \"Stato\" FROM \"Konvert\" WHERE \"Proc\" = ? ORDER BY ctid LIMIT 1"), {k});
        if (!stato.isNull() && stato.toString() == d2 + QStringLiteral("_CV295LE")) {
            // The database takes the name the program opens: the salary
            // procedure's one for this program, the code itself elsewhere.
            // The marker goes in the same server transaction as the rename,
            // so a rename that fails leaves it for the next start to finish.
            rinominaDatabase(*c, d2, Libreria::CodiceProceduraDB(), [&] {
                c->Esegui(QStringLiteral("DELETE FROM \"Konvert\" WHERE \"Proc\" = ?"), {k});
            });
        }
        c->Chiudi();
    } catch (const Sistema::ProgrammaTerminato&) {
        throw;
    } catch (const Odbc::Errore& e) {
        registraErrore(QStringLiteral("ControlloSeRinominareDatabasePostgre"), e);
        Libreria::ErroreFatale(QStringLiteral("ControlloSeRinominareDatabasePostgre"));
    } catch (const std::exception&) {
        Libreria::ErroreFatale(QStringLiteral("ControlloSeRinominareDatabasePostgre"));
    }
}

void RipristinaBackupPostGre() {
    // The backup of an interrupted update goes back under the name the
    // program opens, as the pending rename does; a backup under the bare
    // procedure code would never be opened again.
    const QString b = QStringLiteral("BCK") + procedura();
    const QString k = Libreria::CodiceProceduraDB();
    const QString s = LeggiServerPostGre();
    if (!EsisteDataBasePostGre(s, b)) return;
    CancellaDataBasePostGre(s, k);
    RenameDataBasePostGre(b, k);
    ScriviLog(QString(), QStringLiteral("CLOSE"));
}

void CancellaDataBasePostGre(const QString& server, const QString& database) {
    try {
        auto c = ApriConnessione(StringaConnessionePostGre(server, kControllo));
        c->Esegui(QStringLiteral("DROP DATABASE ") + Dao::Database::Identificatore(database));
    } catch (const std::exception&) {
    }
}

void RenameDataBasePostGre(const QString& vecchio, const QString& nuovo) {
    std::unique_ptr<Odbc::Connessione> c;
    try {
        c = ApriConnessione(StringaConnessionePostGre(LeggiServerPostGre(), kControllo));
    } catch (const Odbc::Errore& e) {
        ScriviLog(QStringLiteral("Rename database ") + vecchio + QStringLiteral(" TO ") + nuovo);
        registraErrore(QStringLiteral("RenameDataBasePostGre"), e);
        ScriviLog(QString(), QStringLiteral("VIEW"));
        return;
    }
    rinominaDatabase(*c, vecchio, nuovo);
}

void TitoloMenuRete() {
    Ambiente& a = Ambiente::Corrente();
    if (a.ReteV2)
        a.TitoloRete = QStringLiteral("procedura in rete tramite SQLserver V2 su ") + LeggiServerPostGre(procedura());
}

// ---------------------------------------------------------------------------
// Operations log
// ---------------------------------------------------------------------------

QString FileLog() { return Ambiente::Corrente().CartellaProgramma + QStringLiteral("LogFile.txt"); }

void ScriviLog(const QString& testo, const QString& modo) {
    const QString m = modo.toUpper();
    auto apri = [](QIODevice::OpenMode come) {
        QFile f(FileLog());
        return f.open(come) ? true : false;
    };
    if (m == QLatin1String("OPEN")) {
        logAperto() = apri(QIODevice::WriteOnly | QIODevice::Truncate);
        return;
    }
    if (m == QLatin1String("CLOSE")) {
        logAperto() = false;
        return;
    }
    auto scrivi = [](const QString& riga) {
        QFile f(FileLog());
        const auto come = logAperto() ? (QIODevice::WriteOnly | QIODevice::Append) : (QIODevice::WriteOnly | QIODevice::Truncate);
        if (!f.open(come)) throw std::runtime_error("LogFile.txt non scrivibile");
        logAperto() = true;
        f.write((riga + QStringLiteral("\r\n")).toUtf8());
    };
    if (m == QLatin1String("VIEW")) {
        scrivi(QStringLiteral("ERRORE!"));
        logAperto() = false;
        Libreria::ApriDocumento(0, FileLog(), QStringLiteral("open"), QString(), QString());
        Sistema::TerminaProgramma();
    }
    scrivi(testo);
}

// ---------------------------------------------------------------------------
// Login and lock rows
// ---------------------------------------------------------------------------

bool ControlloConnessioniAttive(const QString& server) {
    try {
        auto sonda = apriSonda(server);
        const Odbc::Risultato righe = controllo().Interroga(QStringLiteral("SELECT \"BlokID\" FROM \"Connect\" ORDER BY \"BlokID\""));
        for (const auto& r : righe.righe) {
            if (r[0].isNull()) continue;
            if (rigaBloccata(*sonda, r[0].toLongLong())) return true;
        }
        return false;
    } catch (const std::exception&) {
        // A probe that cannot answer counts as somebody alive: nothing is cleaned.
        return true;
    }
}

bool LoginVivo(qint64 blokId, const QString& server) {
    try {
        if (controllo().Scalare(QStringLiteral("SELECT 1 FROM \"Connect\" WHERE \"BlokID\" = CAST(? AS integer) LIMIT 1"), {blokId}).isNull())
            return false;
        auto sonda = apriSonda(server);
        return rigaBloccata(*sonda, blokId);
    } catch (const std::exception&) {
        return true;
    }
}

void PulisciConnessioniScadute() {
    if (ControlloConnessioniAttive()) return;
    Odbc::Connessione& c = controllo();
    Odbc::InTransazione(c, [&] {
        c.Esegui(QStringLiteral("DELETE FROM \"BLOK\""));
        c.Esegui(QStringLiteral("DELETE FROM \"Connect\""));
    });
}

bool AltriUtentiCollegati() {
    return controllo()
               .Scalare(QStringLiteral("SELECT count(*) FROM \"BLOK\" WHERE \"TREK\"='LOGIN' AND \"Procedura\"=?"), {procedura()})
               .toLongLong() > 1;
}

void VerificaServerOccupato() {
    if (!AltriUtentiCollegati()) return;
    Sistema::MsgBox(QStringLiteral("Impossibile continuare, il server è OCCUPATO!!!"), Sistema::Pulsanti::OK,
                    QStringLiteral("Server Occupato"));
    SbloccaProcedura(QStringLiteral("TOTALE"));
    Library::ExitDesktop();
    Sistema::TerminaProgramma();
}

void BloccaProcedura(const QString& risorsa) {
    const QString r = risorsa.toUpper();
    const QString utente = Ambiente::Corrente().UtenteCorrente;
    controllo().Esegui(
        QStringLiteral("INSERT INTO \"BLOK\" (\"TREK\", \"Computer\", \"Utente\", \"Procedura\", \"BLK\") "
                       "SELECT 'LOCK', ?, ?, ?, ? WHERE NOT EXISTS (SELECT 1 FROM \"BLOK\" WHERE \"TREK\"='LOCK' "
                       "AND \"Computer\"=? AND \"Utente\"=? AND \"Procedura\"=? AND \"BLK\"=?)"),
        {computer(), utente, procedura(), r, computer(), utente, procedura(), r});
}

void SbloccaProcedura(const QString& risorsa, bool oltre) {
    if (!Ambiente::Corrente().ReteV2) return;
    const QString op = oltre ? QStringLiteral(">=") : QStringLiteral("=");
    controllo().Esegui(QStringLiteral("DELETE FROM \"BLOK\" WHERE \"ID\" = (SELECT \"ID\" FROM \"BLOK\" WHERE \"TREK\"='LOCK' "
                                      "AND \"Computer\"=? AND \"Utente\"=? AND \"Procedura\"=? AND \"BLK\" %1 ? "
                                      "ORDER BY \"ID\" LIMIT 1)")
                           .arg(op),
                       {computer(), Ambiente::Corrente().UtenteCorrente, procedura(), risorsa.toUpper()});
}

void EsciDaBlok() {
    if (!Ambiente::Corrente().ReteV2) return;
    Odbc::Connessione& c = controllo();
    const QVariantList chi{computer(), Ambiente::Corrente().UtenteCorrente, procedura()};
    Odbc::InTransazione(c, [&] {
        c.Esegui(QStringLiteral("DELETE FROM \"BLOK\" WHERE \"ID\" = (SELECT \"ID\" FROM \"BLOK\" WHERE \"TREK\"='LOGIN' "
                                "AND \"Computer\"=? AND \"Utente\"=? AND \"Procedura\"=? ORDER BY \"ID\" LIMIT 1)"),
                 chi);
        c.Esegui(QStringLiteral("DELETE FROM \"BLOK\" WHERE \"TREK\"='LOCK' AND \"Computer\"=? AND \"Utente\"=? AND \"Procedura\"=?"),
                 chi);
    });
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

QString LeggiPers(const QString& chiave) {
    const QVariant v = controllo().Scalare(
        QStringLiteral("SELECT \"Kampo\" FROM \"PERS\" WHERE lower(\"Kod\") = lower(?) ORDER BY ctid LIMIT 1"), {chiave});
    return v.isNull() ? QString() : v.toString();
}

void ScriviPers(const QString& chiave, const QString& valore) {
    Odbc::Connessione& c = controllo();
    Odbc::InTransazione(c, [&] {
        if (c.Esegui(QStringLiteral("UPDATE \"PERS\" SET \"Kampo\" = ? WHERE lower(\"Kod\") = lower(?)"), {valore, chiave}) <= 0)
            c.Esegui(QStringLiteral("INSERT INTO \"PERS\" (\"Kod\", \"Kampo\") VALUES (?, ?)"), {chiave, valore});
    });
}

// ---------------------------------------------------------------------------
// Wiring
// ---------------------------------------------------------------------------

void Registra() {
    Avvio::ServiziRete avvio;
    avvio.ScegliModalitaRete = ScegliModalitaRete;
    avvio.CollegaTabellePostGre = CollegaTabellePostGre;
    avvio.TitoloMenuRete = TitoloMenuRete;
    // The road keeps the other layers' services it already has.
    Avvio::ServiziRete prima = Avvio::ImpostaServiziRete({});
    avvio.ConfermaServerCondiviso = prima.ConfermaServerCondiviso;
    avvio.LoginServer = prima.LoginServer;
    avvio.LoginArchivio = prima.LoginArchivio;
    avvio.AvviaRete = prima.AvviaRete;
    avvio.RegistraSessione = prima.RegistraSessione;
    Avvio::ImpostaServiziRete(avvio);

    Libreria::ServiziRete libreria = Libreria::ImpostaServiziRete({});
    libreria.LeggiServerPostGre = [] { return LeggiServerPostGre(procedura()); };
    libreria.LeggiPers = LeggiPers;
    libreria.ScriviPers = ScriviPers;
    Libreria::ImpostaServiziRete(libreria);

    MenuBase::ServiziMenu menu = MenuBase::ImpostaServizi({});
    menu.EsciDaBlok = EsciDaBlok;
    MenuBase::ImpostaServizi(menu);
}

}  // namespace PGLibreria
