// The database manager (dump and restore over the PostgreSQL tools) and the
// dump with its rotation: parameters and exit codes without a server, then
// real dumps and restores against the test cluster.
#include "serverdb/PGPelmatro.h"
#include "serverdb/PGLibreria.h"

#include "frame/Ambiente.h"
#include "platform/Odbc.h"
#include "platform/Sistema.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"
#include "support/ServerProva.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

namespace {

QByteArray Leggi(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Scrivi(const QString& file, const QByteArray& dati) {
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(dati);
}

TEST(PGPelmatro, ParametersFromTheConnectionStringAndThePasswordSetting) {
    RadiceTemporanea r;
    using PGPelmatro::Parametri;
    struct Caso {
        const char* stringa;
        const char* server;
        const char* porta;
        const char* utente;
        const char* password;
    } casi[] = {
        {"driver={PostgreSQL ANSI};server=srv1;database=Varnelo;username=vruser;pwd=segreta;", "srv1", "", "vruser", "segreta"},
        {"DRIVER={PostgreSQL ANSI};SERVER=srv2;PORT=5433;Database=X;UserName=vruser;PWD=a=b;", "srv2", "5433", "vruser", "a=b"},
        // A value not closed by ";" is no value.
        {"server=srv3;username=vruser;pwd=senza", "srv3", "", "vruser", ""},
        {"", "", "", "", ""},
    };
    for (const Caso& c : casi) {
        PGPelmatro::ImpostaParametriManager(QString::fromUtf8(c.stringa), "cartella");
        EXPECT_EQ(Parametri().server, c.server) << c.stringa;
        EXPECT_EQ(Parametri().porta, c.porta) << c.stringa;
        EXPECT_EQ(Parametri().utente, c.utente) << c.stringa;
        EXPECT_EQ(Parametri().password, c.password) << c.stringa;
    }
    // The program's own strings carry no password: it comes from the
    // owner-only setting file, and not at all while that file is open to others.
    const QString pw = Odbc::FilePasswordServer();
    Scrivi(pw, "dal-file\n");
    QFile(pw).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QString nostra = PGLibreria::StringaConnessionePostGre("srv4:5434", "Varnelo");
    PGPelmatro::ImpostaParametriManager(nostra, "cartella");
    EXPECT_EQ(Parametri().server, "srv4");
    EXPECT_EQ(Parametri().porta, "5434");
    EXPECT_EQ(Parametri().password, "dal-file");
    QFile(pw).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    PGPelmatro::ImpostaParametriManager(nostra, "cartella");
    EXPECT_EQ(Parametri().password, "");
}

TEST(PGPelmatro, ExitCodesBeforeAnyToolRuns) {
    RadiceTemporanea r;
    const QString cartella = r.percorso("CommonPostGre");
    // Missing parameters: 5, and nothing is started (no log is written).
    PGPelmatro::ImpostaParametriManager("", cartella);
    EXPECT_EQ(PGPelmatro::DumpPostGre("PRGLIQ", "x.DMP", 0), 5);
    EXPECT_EQ(PGPelmatro::RestorePostGre("PRGLIQ", "x.DMP"), 5);
    EXPECT_FALSE(QFileInfo::exists(cartella + "/pgl_exec.log"));
    // No manager folder: 4.
    PGPelmatro::ImpostaParametriManager("server=h;username=u;pwd=p;", "");
    EXPECT_EQ(PGPelmatro::DumpPostGre("PRGLIQ", "x.DMP", 0), 4);
    // Names that could become options or connection strings of the tools,
    // unknown commands and missing files are refused before a tool runs.
    PGPelmatro::ImpostaParametriManager("server=h;username=u;pwd=p;", cartella);
    EXPECT_EQ(PGPelmatro::DumpPostGre("--help", "x.DMP", 0), 1);
    EXPECT_EQ(PGPelmatro::DumpPostGre("host=altro dbname=x", "x.DMP", 0), 1);
    EXPECT_EQ(PGPelmatro::EseguiManagerPostGre("drop", "PRGPAX", "x.DMP"), 1);
    EXPECT_EQ(PGPelmatro::RestorePostGre("PRGPAX", "non-esiste.DMP"), 1);
    EXPECT_FALSE(Leggi(cartella + "/pgl_exec.log").contains("pwd"));
    EXPECT_EQ(PGPelmatro::Parametri().log, "pgl_exec.log");
}

TEST(PGPelmatro, WaitReturnsTheExitCodeAndKeepsEventsRunning) {
    // "attende": the program ends only once the window's timer has fired
    // (it leaves a file), so the events are seen to run during the wait
    // however slow the machine; a wait that ran none ends after a minute
    // with the event missing.
    struct Caso {
        const char* script;
        int attesa;
        int atteso;
        bool attende;
    } casi[] = {
        {"exit 0", 0, 0, true},
        {"exit 7", 0, 7, true},
        {"exit 2", 1, 2, false},
        {"kill -9 $$", 0, 999, false},   // a crash is no exit code
        {"kill -9 $$", 1, 999, false},
    };
    QTemporaryDir cartella;
    ASSERT_TRUE(cartella.isValid());
    const QString segnale = cartella.filePath("scattato");
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.script);
        QFile::remove(segnale);
        QProcess p;
        bool evento = false;
        // Bound to the process, so a timer that has not fired by the end of
        // the case dies with it instead of firing in a later test.
        QTimer::singleShot(50, &p, [&] {
            evento = true;
            QFile f(segnale);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        });
        const QString script = QString::fromLatin1(c.attende ? "i=0; while [ ! -e \"$0\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done; " : "") +
                               QString::fromLatin1(c.script);
        p.start("/bin/sh", {"-c", script, segnale});
        ASSERT_TRUE(p.waitForStarted());
        EXPECT_EQ(PGPelmatro::AttendiProcesso(p, c.attesa), c.atteso);
        // With the wait flag 0 the window's events run during the wait.
        if (c.attende) {
            EXPECT_TRUE(evento);
        }
        QCoreApplication::processEvents();
    }
}

// A stand-in for the PostgreSQL tool that writes down how it was started:
// its arguments, the password file it was given (mode and content) and
// whether a password reached it through the environment.
class StrumentoFinto {
public:
    explicit StrumentoFinto(const RadiceTemporanea& r, int esito) : cartella_(r.percorso("bin")), traccia(r.percorso("traccia.txt")) {
        QDir().mkpath(cartella_);
        for (const char* nome : {"pg_dump", "psql", "pg_restore"}) {
            const QString f = cartella_ + "/" + nome;
            QFile s(f);
            s.open(QIODevice::WriteOnly);
            s.write(QStringLiteral("#!/bin/sh\n"
                                   "{ echo \"$0 $*\"; stat -L -c %a \"$PGPASSFILE\"; cat \"$PGPASSFILE\"; echo \"PGPASSWORD=$PGPASSWORD\"; "
                                   "echo \"PGPASSFILE=$PGPASSFILE\"; } > '%1'\n"
                                   "for a in \"$@\"; do case \"$a\" in --file=*) echo dati > \"${a#--file=}\";; esac; done\n"
                                   "echo messaggio dello strumento >&2\n"
                                   "exit %2\n")
                        .arg(traccia)
                        .arg(esito)
                        .toUtf8());
            s.close();
            s.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        vecchioPath_ = qgetenv("PATH");
        qputenv("PATH", cartella_.toUtf8() + ":" + vecchioPath_);
        qputenv("PGPASSWORD", "dall-ambiente");
    }
    ~StrumentoFinto() {
        qputenv("PATH", vecchioPath_);
        qunsetenv("PGPASSWORD");
    }
    QString cartella_;
    QString traccia;

private:
    QByteArray vecchioPath_;
};

TEST(PGPelmatro, ThePasswordReachesTheToolsOnlyThroughAPrivateFile) {
    RadiceTemporanea r;
    const QString cartella = r.percorso("CommonPostGre");
    for (int esito : {0, 3}) {
        SCOPED_TRACE(esito);
        StrumentoFinto finto(r, esito);
        PGPelmatro::ImpostaParametriManager("server=db.scuola;port=5433;username=vruser;pwd=se:gr\\eta;", cartella);
        const QString dump = r.percorso("Paxoria/ArkPaxo.DMP");
        QFile::remove(dump);
        EXPECT_EQ(PGPelmatro::DumpPostGre("PRGLIQ", dump, 0), esito == 0 ? 0 : 1);
        const QString t = QString::fromUtf8(Leggi(finto.traccia));
        const QStringList righe = t.split('\n');
        ASSERT_GE(righe.size(), 5) << t.toStdString();
        EXPECT_TRUE(righe[0].startsWith(finto.cartella_ + "/pg_dump ")) << t.toStdString();
        EXPECT_TRUE(righe[0].contains("--host=db.scuola --username=vruser --no-password --port=5433 --format=plain"));
        EXPECT_TRUE(righe[0].endsWith("--dbname=PRGPAX"));
        EXPECT_FALSE(righe[0].contains("se:gr")) << "no password on the command line";
        EXPECT_EQ(righe[1], "600");
        EXPECT_EQ(righe[2], "db.scuola:5433:*:vruser:se\\:gr\\\\eta");   // libpq's escapes
        EXPECT_EQ(righe[3], "PGPASSWORD=");
        // The password file is gone after the run.
        EXPECT_FALSE(QFileInfo::exists(righe[4].mid(QStringLiteral("PGPASSFILE=").size())));
        // The dump is in place only when the tool succeeded.
        EXPECT_EQ(QFileInfo::exists(dump), esito == 0);
        EXPECT_FALSE(QFileInfo::exists(dump + ".parziale"));
        const QByteArray log = Leggi(cartella + "/pgl_exec.log");
        EXPECT_TRUE(log.contains("messaggio dello strumento"));
        EXPECT_FALSE(log.contains("se:gr"));
    }
    // The restore: psql for a plain dump, pg_restore for the archive format.
    StrumentoFinto finto(r, 0);
    const QString piano = r.percorso("piano.dmp"), archivio = r.percorso("archivio.dmp");
    QFile f1(piano), f2(archivio);
    f1.open(QIODevice::WriteOnly), f1.write("--\n-- PostgreSQL database dump\n--\n"), f1.close();
    f2.open(QIODevice::WriteOnly), f2.write("PGDMP..."), f2.close();
    EXPECT_EQ(PGPelmatro::RestorePostGre("RSTPRGPAX", piano), 0);
    EXPECT_TRUE(Leggi(finto.traccia).contains("/psql "));
    EXPECT_TRUE(Leggi(finto.traccia).contains("--single-transaction"));
    EXPECT_EQ(PGPelmatro::RestorePostGre("RSTPRGPAX", archivio), 0);
    EXPECT_TRUE(Leggi(finto.traccia).contains("/pg_restore "));
}

TEST(PGPelmatro, OnlyADumpThatLoadsDataIsRestored) {
    const QByteArray testa = "--\n-- PostgreSQL database dump\n--\n\n\\restrict Ab12\n\nSET client_encoding = 'UTF8';\n"
                             "CREATE TABLE public.\"TGenerica\" (\n    id integer NOT NULL,\n    stcode1 character varying(10)\n);\n"
                             "CREATE TABLE public.semplice (\n    id integer\n);\n";
    const QByteArray righe = "COPY public.\"TGenerica\" (id, stcode1) FROM stdin;\n1\tcon \\\\ e \\t\n2\t\\! non e' un comando\n\\.\n";
    const QByteArray coda = "CREATE VIEW public.v AS\n SELECT 'a;b' AS x, $$it's$$ AS y;\n-- PostgreSQL database dump complete\n\n\\unrestrict Ab12\n";
    struct Caso {
        const char* nome;
        QByteArray dump;
        const char* motivo;   // the start of the reason, "" when loaded
    } casi[] = {
        {"pg_dump's own text, backslashes in rows", testa + righe + coda, ""},
        {"the tools' archive format", "PGDMP\x01\x0e", ""},
        {"no heading", "SET x = 1;\n", "il file non e' una copia"},
        {"a shell command", testa + "\\! touch /tmp/x\n" + righe + coda, "il file contiene un comando"},
        {"a command after a statement", testa + "SELECT 1; \\o |sh\n" + righe + coda, "il file contiene un comando"},
        {"a command after the rows", testa + righe + "\\copy public.semplice to program 'sh'\n" + coda,
         "il file contiene un comando"},
        {"rows into a table it does not make", testa + "COPY public.\"Utenti\" (id) FROM stdin;\n1\n\\.\n" + coda,
         "il file carica dati"},
        {"rows twice into one table", testa + righe + righe + coda, "il file carica dati"},
        {"a COPY from a program", testa + "COPY public.semplice (id) FROM PROGRAM 'sh';\n" + coda, "il file contiene una copia"},
        {"a COPY hidden in an open quote", testa + "SELECT '\n" + righe + "';\n" + coda, "il file contiene"},
        {"a quote never closed", testa + "SELECT 'aperta;\n", "il file e' incompleto"},
        // psql reads "$é$" as a dollar quote, and ends rows at a CR LF "\.".
        {"a COPY hidden in a dollar quote with a non-ASCII tag", testa + "SELECT $é$\n" + righe + "$é$;\n" + coda, "il file contiene"},
        {"rows ended by a CR LF marker, then a command",
         testa + "COPY public.semplice (id) FROM stdin;\n1\r\n\\.\r\n\\! touch /tmp/x\n\\.\n" + coda, "il file contiene un comando"},
    };
    for (const Caso& c : casi) {
        const QString motivo = PGPelmatro::MotivoDumpRifiutato(c.dump);
        if (*c.motivo == 0) {
            EXPECT_TRUE(motivo.isEmpty()) << c.nome << ": " << motivo.toStdString();
        } else {
            EXPECT_TRUE(motivo.startsWith(QString::fromUtf8(c.motivo))) << c.nome << ": " << motivo.toStdString();
        }
    }
}

TEST(PGLibreria, DumpFileNameAndRotationNamesNeverCollide) {
    RadiceTemporanea r;
    const QString dump = PGLibreria::NomeFileDumpPostGre();
    EXPECT_EQ(dump, r.env().RootPath + "/Paxoria/ArkPaxo.DMP");
    EXPECT_EQ(PGPelmatro::Parametri().cartella, r.env().RootPath + "/CommonPostGre");

    const QString base = r.env().RootPath + "/Paxoria/ArkPaxo";
    auto quando = [](int h, int m, int s) { return QDateTime(QDate(2024, 3, 5), QTime(h, m, s)); };
    EXPECT_EQ(PGLibreria::NomeRotazioneDump(dump, quando(9, 7, 3)), base + "_5_3_2024_973.DMP");
    EXPECT_EQ(PGLibreria::NomeRotazioneDump(dump, QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))),
              base + "_31_12_2026_235959.DMP");
    // The same second again, and two times that read alike (1:11:01 and
    // 11:01:01 both give "1111"): each gets a name of its own.
    Scrivi(base + "_5_3_2024_973.DMP", "primo");
    EXPECT_EQ(PGLibreria::NomeRotazioneDump(dump, quando(9, 7, 3)), base + "_5_3_2024_973_2.DMP");
    Scrivi(base + "_5_3_2024_973_2.DMP", "secondo");
    EXPECT_EQ(PGLibreria::NomeRotazioneDump(dump, quando(9, 7, 3)), base + "_5_3_2024_973_3.DMP");
    Scrivi(PGLibreria::NomeRotazioneDump(dump, quando(1, 11, 1)), "una");
    EXPECT_EQ(PGLibreria::NomeRotazioneDump(dump, quando(11, 1, 1)), base + "_5_3_2024_1111_2.DMP");
}

// ---- Against the test cluster ------------------------------------------------

using ServerProva::Conteggi;

class ServerDump : public ::testing::Test {
protected:
    void SetUp() override {
        RICHIEDE_SERVER();
        pronto_ = true;
        ServerProva::PreparaServer();
        // Rows of every kind of value, so the round trip is not only the
        // template's reference rows.
        auto c = ServerProva::Connetti("PRGPAX");
        c->Esegui("CREATE TABLE \"Prova\" (\"ID\" serial PRIMARY KEY, testo text, numero double precision, giorno timestamp, "
                  "dati bytea)");
        c->Esegui("INSERT INTO \"Prova\" (testo, numero, giorno, dati) SELECT 'riga ' || g || E'\\nsu due righe; con \\\\ e '''"
                  ", g / 3.0, timestamp '2024-01-01' + g * interval '1 day', decode('00ff', 'hex') FROM generate_series(1, 500) g");
        c->Esegui("INSERT INTO \"Prova\" (testo) VALUES (NULL)");
    }
    void TearDown() override {
        if (pronto_) ServerProva::Elimina({"Varnelo", "PRGPAX", "PROVADUMP"});
    }
    void NuovoDatabase(const QString& nome) { ServerProva::DatabaseNuovi({nome}); }
    RadiceTemporanea radice;
    bool pronto_ = false;
};

TEST_F(ServerDump, DumpAndRestoreIntoAScratchDatabaseGiveTheSameRows) {
    const auto prima = Conteggi("PRGPAX");
    ASSERT_GT(prima.size(), 5u);
    for (int modo : {0, 1}) {
        SCOPED_TRACE(modo);
        const QString dump = PGLibreria::NomeFileDumpPostGre();
        QFile::remove(dump);
        // "PRGLIQ" names the salary procedure's database, as in the strings.
        ASSERT_EQ(PGPelmatro::DumpPostGre("PRGLIQ", dump, modo), 0)
            << Leggi(radice.env().RootPath + "/CommonPostGre/pgl_exec.log").toStdString();
        EXPECT_EQ(Leggi(dump).startsWith("PGDMP"), modo == 1);
        EXPECT_EQ(QFileInfo(dump).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                  QFile::Permissions())
            << "a dump is its owner's only";
        NuovoDatabase("PROVADUMP");
        ASSERT_EQ(PGPelmatro::RestorePostGre("PROVADUMP", dump), 0);
        EXPECT_EQ(Conteggi("PROVADUMP"), prima);
        auto c = ServerProva::Connetti("PROVADUMP");
        EXPECT_EQ(c->Scalare("SELECT testo FROM \"Prova\" WHERE \"ID\" = 7").toString(),
                  "riga 7\nsu due righe; con \\ e '");
        EXPECT_EQ(c->Scalare("SELECT encode(dati, 'hex') FROM \"Prova\" WHERE \"ID\" = 7").toString(), "00ff");
    }
    // No password in the manager's log, and no password file left behind.
    const QString log = radice.env().RootPath + "/CommonPostGre/pgl_exec.log";
    EXPECT_TRUE(Leggi(log).contains("dump PRGPAX"));
    EXPECT_FALSE(Leggi(log).contains(ServerProva::Password().toUtf8()));
    EXPECT_FALSE(QFileInfo::exists(PGLibreria::NomeFileDumpPostGre() + ".parziale"));
}

TEST_F(ServerDump, AFailedRestoreLoadsNothingAndAFailedDumpKeepsTheOlderOne) {
    const QString dump = PGLibreria::NomeFileDumpPostGre();
    ASSERT_EQ(PGPelmatro::DumpPostGre("PRGPAX", dump, 0), 0);
    // A dump cut in the middle: psql stops at the error and the one
    // transaction leaves the target database empty.
    QByteArray testo = Leggi(dump);
    const QString tronco = radice.percorso("tronco.DMP");
    Scrivi(tronco, testo.left(testo.indexOf("COPY public.\"Prova\"") + 200) + "\nnon sql;\n");
    NuovoDatabase("PROVADUMP");
    EXPECT_EQ(PGPelmatro::RestorePostGre("PROVADUMP", tronco), 1);
    EXPECT_TRUE(Conteggi("PROVADUMP").empty());
    // A dump of a database that is not there fails and the earlier dump
    // stays as it was.
    EXPECT_EQ(PGPelmatro::DumpPostGre("NONCE", dump, 0), 1);
    EXPECT_EQ(Leggi(dump), testo);
}

TEST_F(ServerDump, DumpDataBaseRotatesTheOlderDumpAndEndsTheProgramOnFailure) {
    Registratore reg;
    const QString dump = PGLibreria::NomeFileDumpPostGre();
    const QDir cartella = QFileInfo(dump).dir();
    PGLibreria::DumpDataBase("PRGLIQ");
    EXPECT_EQ(cartella.entryList({"ArkPaxo_*.DMP"}).size(), 0);   // nothing there to rotate
    const QByteArray primo = Leggi(dump);
    ASSERT_TRUE(primo.contains("PostgreSQL database dump complete"));
    PGLibreria::DumpDataBase("PRGLIQ");
    PGLibreria::DumpDataBase("PRGLIQ");
    // Two rotations, very likely within one second: two names, no loss.
    const QStringList ruotati = cartella.entryList({"ArkPaxo_*.DMP"});
    ASSERT_EQ(ruotati.size(), 2);
    EXPECT_EQ(Leggi(cartella.filePath(ruotati[0])).size(), primo.size());
    EXPECT_TRUE(Leggi(PGLibreria::FileLog()).contains("Operazione di dump di PRGLIQ su " + dump.toUtf8()));
    // A failed dump: "ERRORE!" in the log and the program ends.
    EXPECT_THROW(PGLibreria::DumpDataBase("NONCE"), Sistema::ProgrammaTerminato);
    EXPECT_TRUE(Leggi(PGLibreria::FileLog()).contains("ERRORE!"));
    // The dump it rotated first stays under its rotated name.
    EXPECT_EQ(cartella.entryList({"ArkPaxo_*.DMP"}).size(), 3);
    EXPECT_FALSE(QFileInfo::exists(dump));
    PGLibreria::ScriviLog("x", "CLOSE");
}

}  // namespace
