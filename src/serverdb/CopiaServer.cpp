#include "serverdb/CopiaServer.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "frame/MSS.h"
#include "frame/ZEF.h"
#include "maintenance/DiskService.h"
#include "maintenance/NewCopyForm.h"
#include "platform/Dao.h"
#include "platform/Odbc.h"
#include "platform/Sistema.h"
#include "platform/TabelleCollegate.h"
#include "serverdb/PGLibreria.h"
#include "serverdb/PGPelmatro.h"
#include "serverdb/PGUpdateDB.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <stdexcept>
#include <string>
#include <utility>

namespace CopiaServer {

namespace {

const QString kControllo = QStringLiteral("Varnelo");
const QString kTotale = QStringLiteral("TOTALE");

Guasto& guasto() {
    static Guasto g;
    return g;
}

void passo(const QString& nome) {
    if (guasto()) guasto()(nome);
}

QString cartellaManager() { return Ambiente::Corrente().RootPath + QStringLiteral("/CommonPostGre"); }

QString dumpRipristino() {
    const QString cartella = Ambiente::Corrente().RootPath + QStringLiteral("/hidden");
    QDir().mkpath(cartella);
    return QDir(cartella).filePath(QStringLiteral("restore.dmp"));
}

void copiaDanneggiata() {
    Sistema::MsgBox(QStringLiteral("La copia di sicurezza è danneggiata e non può essere ripristinata.\r\n"
                                   "Il database del server non è stato modificato."),
                    Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"));
}

// The name of a "COPY <schema>.<table> (...) FROM stdin;" line's table when
// its schema is public; "" otherwise.
QString tabellaDiCopy(const QString& riga) {
    QString resto = riga.mid(5);
    auto identificatore = [&resto]() {
        QString nome;
        if (resto.startsWith(QLatin1Char('"'))) {
            qsizetype i = 1;
            for (; i < resto.size(); ++i) {
                if (resto[i] == QLatin1Char('"')) {
                    if (i + 1 < resto.size() && resto[i + 1] == QLatin1Char('"')) {
                        nome += QLatin1Char('"');
                        ++i;
                        continue;
                    }
                    break;
                }
                nome += resto[i];
            }
            resto = resto.mid(i + 1);
        } else {
            qsizetype i = 0;
            while (i < resto.size() && resto[i] != QLatin1Char('.') && resto[i] != QLatin1Char(' ')) ++i;
            nome = resto.left(i);
            resto = resto.mid(i);
        }
        return nome;
    };
    const QString schema = identificatore();
    if (!resto.startsWith(QLatin1Char('.'))) return QString();
    resto = resto.mid(1);
    const QString tabella = identificatore();
    return schema == QLatin1String("public") ? tabella : QString();
}

// The rows of each public table of a server database.
std::map<QString, qint64> conteggiDatabase(Odbc::Connessione& c) {
    std::map<QString, qint64> n;
    const Odbc::Risultato tabelle = c.Interroga(QStringLiteral(
        "SELECT table_name FROM information_schema.tables WHERE table_type = 'BASE TABLE' AND table_schema = 'public'"));
    for (const auto& riga : tabelle.righe) {
        const QString t = riga[0].toString();
        n[t] = c.Scalare(QStringLiteral("SELECT count(*) FROM public.") + Dao::Database::Identificatore(t)).toLongLong();
    }
    return n;
}

// The program's own connections to the procedure database (the linked
// tables) go for the swap: a renamed database must have no session.
void chiudiCollegamenti() {
    Ambiente& a = Ambiente::Corrente();
    if (a.UserDB) {
        a.UserDB->Close();
        a.UserDB.reset();
    }
    TabelleCollegate::ImpostaConnessione(QString::fromLatin1(PGLibreria::kConnessioneProcedura), nullptr);
}

void riapriCollegamenti(const QString& server) {
    Ambiente& a = Ambiente::Corrente();
    const QString c = PGLibreria::StringaConnessionePostGre(server, Libreria::CodiceProcedura());
    TabelleCollegate::ImpostaConnessione(QString::fromLatin1(PGLibreria::kConnessioneProcedura),
                                         std::shared_ptr<Odbc::Connessione>(PGLibreria::ApriConnessione(c)));
    if (!a.UserDB) a.UserDB = Dao::Database::ApriSQLite(Libreria::RisolviPercorso(a.ArchivioUtente));
}

// A database is renamed only with no session on it. Sessions that have
// just closed (ours among them) take a moment to leave the server; one
// still there after that is someone else's, and the swap is not tried.
void attendiNessunaSessione(Odbc::Connessione& admin, const QStringList& database) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        const qint64 n = admin.Scalare(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname IN (?, ?) "
                                                      "AND pid <> pg_backend_pid()"),
                                       {database.value(0), database.value(1)})
                             .toLongLong();
        if (n == 0) return;
        if (t.elapsed() > 1500)
            throw std::runtime_error("il database è in uso da altre connessioni (" + std::to_string(n) + ")");
        QThread::msleep(50);
    }
}

}  // namespace

Guasto ImpostaGuasto(Guasto g) { return std::exchange(guasto(), std::move(g)); }

// ---- The dump's row counts ---------------------------------------------------------

std::optional<std::map<QString, qint64>> ConteggiDump(const QString& dump) {
    QFile f(dump);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // A plain dump opens with the tools' own heading.
    if (f.readLine() != "--\n" || !f.readLine().startsWith("-- PostgreSQL database dump")) return std::nullopt;
    std::map<QString, qint64> n;
    bool inCopia = false;
    bool completo = false;
    QString tabella;
    qint64 righe = 0;
    while (!f.atEnd()) {
        const QByteArray riga = f.readLine();
        if (inCopia) {
            if (riga == "\\.\n") {
                if (!tabella.isEmpty()) n[tabella] += righe;
                inCopia = false;
            } else {
                ++righe;
            }
            continue;
        }
        // Nothing may follow the closing line but comments, blank lines and
        // the tools' closing "\unrestrict" command.
        if (completo && !riga.trimmed().isEmpty() && !riga.startsWith("--") && !riga.startsWith("\\unrestrict "))
            return std::nullopt;
        if (riga.startsWith("COPY ") && riga.endsWith(" FROM stdin;\n")) {
            tabella = tabellaDiCopy(QString::fromUtf8(riga));
            righe = 0;
            inCopia = true;
        } else if (riga.startsWith("-- PostgreSQL database dump complete")) {
            completo = true;
        }
    }
    if (inCopia || !completo) return std::nullopt;
    return n;
}

// ---- Restore -----------------------------------------------------------------------------

bool RipristinaDumpPostGre(const QString& dump) {
    // A copy the program did not write is refused before the server is
    // touched: a restore loads data and runs nothing.
    {
        QFile f(dump);
        const QString motivo = PGPelmatro::MotivoDumpRifiutato(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
        if (!motivo.isEmpty()) {
            PGLibreria::ScriviLog(QStringLiteral("Ripristino rifiutato: ") + dump + QStringLiteral(": ") + motivo);
            Sistema::MsgBox(QStringLiteral("La copia di sicurezza non può essere ripristinata: ") + motivo +
                                QStringLiteral(".\r\nIl database del server non è stato modificato."),
                            Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"));
            return false;
        }
    }
    const auto attesi = ConteggiDump(dump);
    if (!attesi) {
        PGLibreria::ScriviLog(QStringLiteral("Ripristino rifiutato: ") + dump + QStringLiteral(" non è un dump completo"));
        copiaDanneggiata();
        return false;
    }
    const QString server = PGLibreria::LeggiServerPostGre();
    const QString nome = PGPelmatro::NomeDataBaseServer(Libreria::CodiceProcedura());
    const QString prova = QStringLiteral("RST") + nome;
    const QString vecchio = nome + QStringLiteral("_OLD");
    const QString id = Dao::Database::Identificatore(nome);
    const QString idProva = Dao::Database::Identificatore(prova);
    const QString idVecchio = Dao::Database::Identificatore(vecchio);

    PGLibreria::ScriviLog(QStringLiteral("Ripristino di ") + nome + QStringLiteral(" da ") + dump);
    std::unique_ptr<Odbc::Connessione> admin;
    bool scollegato = false;
    try {
        PGLibreria::BloccaProcedura(kTotale);
        PGLibreria::VerificaServerOccupato();   // with others logged in: unlocks and ends the program
        ZEF::AvvisoAutomatico avviso(QStringLiteral("Ripristino del database"), QString());
        admin = PGLibreria::ApriConnessione(PGLibreria::StringaConnessionePostGre(server, kControllo));
        admin->Esegui(QStringLiteral("DROP DATABASE IF EXISTS ") + idProva);
        admin->Esegui(QStringLiteral("CREATE DATABASE ") + idProva + QStringLiteral(" TEMPLATE template0"));

        passo(QStringLiteral("ripristino"));
        PGPelmatro::ImpostaParametriManager(PGLibreria::StringaConnessionePostGre(server, kControllo), cartellaManager());
        const int r = PGPelmatro::RestorePostGre(prova, dump);
        if (r != 0 && r != 2) throw std::runtime_error("il ripristino nel database di prova non è riuscito (codice " + std::to_string(r) + ")");

        passo(QStringLiteral("verifica"));
        {
            auto c = PGLibreria::ApriConnessione(PGLibreria::StringaConnessionePostGre(server, prova));
            const auto trovati = conteggiDatabase(*c);
            c->Chiudi();
            for (const auto& [t, n] : *attesi) {
                const auto it = trovati.find(t);
                const qint64 m = it == trovati.end() ? -1 : it->second;
                PGLibreria::ScriviLog(QStringLiteral("Tabella %1: REK %2, ripristinate %3").arg(t).arg(n).arg(m));
            }
            if (trovati != *attesi) {
                PGLibreria::ScriviLog(QStringLiteral("ERRORE NEL CONTEGGIO RIGHE"));
                throw std::runtime_error("le righe ripristinate non corrispondono a quelle della copia");
            }
        }

        chiudiCollegamenti();
        scollegato = true;
        attendiNessunaSessione(*admin, {nome, prova});
        admin->Esegui(QStringLiteral("DROP DATABASE IF EXISTS ") + idVecchio);
        Odbc::InTransazione(*admin, [&] {
            admin->Esegui(QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(id, idVecchio));
            passo(QStringLiteral("scambio"));
            admin->Esegui(QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(idProva, id));
        });
    } catch (const Sistema::ProgrammaTerminato&) {
        throw;
    } catch (const std::exception& e) {
        const Odbc::Errore* odbc = dynamic_cast<const Odbc::Errore*>(&e);
        PGLibreria::ScriviLog(QStringLiteral("Ripristino non riuscito: ") +
                              (odbc ? QStringLiteral("SQLSTATE %1 %2").arg(odbc->SqlState(), odbc->Messaggio()) : QString::fromUtf8(e.what())));
        try {
            if (admin) admin->Esegui(QStringLiteral("DROP DATABASE IF EXISTS ") + idProva);
        } catch (const std::exception&) {
        }
        try {
            if (scollegato) riapriCollegamenti(server);
        } catch (const std::exception&) {
        }
        try {
            PGLibreria::SbloccaProcedura(kTotale);
        } catch (const std::exception&) {
        }
        Sistema::MsgBox(QStringLiteral("Il ripristino del database non è riuscito.\r\n"
                                       "Il database del server non è stato modificato."),
                        Sistema::Pulsanti::OK, QStringLiteral("RIPRISTINO DBASE"));
        return false;
    }
    PGLibreria::ScriviLog(QStringLiteral("Ripristino di ") + nome + QStringLiteral(": OK (il database precedente resta come ") +
                          vecchio + QLatin1Char(')'));
    try {
        PGLibreria::SbloccaProcedura(kTotale);
    } catch (const std::exception&) {
    }
    Sistema::MsgBox(QStringLiteral("Ripristino eseguito.\r\nRiavviare il programma."), Sistema::Pulsanti::OK,
                    QStringLiteral("RIPRISTINO DBASE"));
    return true;
}

void RipristinaArchivioPostGre(const QString&, const QString& fileSet) {
    const QString dump = dumpRipristino();
    QFile::remove(dump);
    if (!NewCopyForm::Decomprimi(fileSet, dump)) {
        copiaDanneggiata();
        return;
    }
    RipristinaDumpPostGre(dump);
    QFile::remove(dump);
}

// ---- Backup --------------------------------------------------------------------------------

QString PreparaCopiaPostGre(const QString& NomeDB) {
    const QString dump = PGLibreria::NomeFileDumpPostGre();
    const int r = PGPelmatro::DumpPostGre(NomeDB, dump, 0);
    if (r != 0 && r != 2) return QString();
    if (!QFileInfo(dump).isFile()) {
        Sistema::MsgBox(QStringLiteral("ATTENZIONE: Archivio assente."));
        return QString();
    }
    const QString compresso = dump + QStringLiteral(".vrz");
    // The set holds every secret of the database, as the dump does.
    const bool fatto = PGPelmatro::CreaFilePrivato(compresso) && NewCopyForm::Comprimi(dump, compresso);
    QFile::remove(dump);
    return fatto ? compresso : QString();
}

void CopiaDatabasePostGre() {
    const QString codice = Libreria::CodiceProcedura();
    PGLibreria::ScriviLog(QStringLiteral("Avvio operazione copia di salvataggio"));
    ZEF::Avviso(QStringLiteral("ATTENDERE"), QStringLiteral("è in corso una fase di lettura dei dati archiviati"));
    const QString dump = PGLibreria::NomeFileDumpPostGre();
    PGLibreria::DumpDataBase(codice);   // a failure ends the program
    ZEF::TogliAvviso();
    PGLibreria::ScriviLog(QStringLiteral("Pronto per copiare su floppy"));
    if (!DiskService::CopiaComponente(dump, codice, 1, QStringLiteral("Copia di salvataggio"), QString())) {
        PGLibreria::ScriviLog(QStringLiteral("Annullato"));
    } else {
        Libreria::CancellaFile(dump);
        DiskService::FineCopiaSalvataggio();
        PGLibreria::ScriviLog(QStringLiteral("Eseguito"));
        MSS::Conferma(QStringLiteral("Copia di salvataggio eseguita."));
    }
    PGLibreria::ScriviLog(QString(), QStringLiteral("CLOSE"));
}

void RipristinoDataBasePostGre() {
    PGLibreria::BloccaProcedura(kTotale);
    const QString codice = Libreria::CodiceProcedura();
    if (Libreria::BackupSuPenDrive()) {
        QString versioneDB;
        try {
            versioneDB = DiskService::UltimaVersioneDB();
        } catch (const std::exception&) {
        }
        NewCopyForm form;
        form.StartRestore(QStringLiteral("P"), QStringLiteral("X"), codice, codice, versioneDB, Libreria::LeggiVersioneProgramma());
    } else {
        // The dump comes back under the name the backup gave it on the medium.
        const QString supporto = DiskService::ScegliSupporto(QStringLiteral("Ripristino archivi"));
        const QString dump = dumpRipristino();
        QFile::remove(dump);
        if (!supporto.isEmpty() &&
            DiskService::CopiaComponente(QDir(supporto).filePath(codice), dump, 3, QStringLiteral("Ripristino archivi"), QString()))
            RipristinaDumpPostGre(dump);
        QFile::remove(dump);
    }
    try {
        PGLibreria::SbloccaProcedura(kTotale);
    } catch (const std::exception&) {
    }
}

// ---- Wiring ------------------------------------------------------------------------------

void Registra() {
    NewCopyForm::ServiziServer s;
    s.PreparaCopiaPostGre = PreparaCopiaPostGre;
    s.RipristinaArchivioPostGre = RipristinaArchivioPostGre;
    NewCopyForm::ImpostaServiziServer(s);

    DiskService::Servizi d = DiskService::ImpostaServizi({});
    d.EsportazionePostGreAccess = PGUpdateDB::EsportazionePostGreAccess;
    d.CopiaDatabasePostGre = CopiaDatabasePostGre;
    d.RipristinoDataBasePostGre = RipristinoDataBasePostGre;
    d.AltriUtentiCollegati = PGLibreria::AltriUtentiCollegati;
    DiskService::ImpostaServizi(d);
}

}  // namespace CopiaServer
