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
#include <QFileInfo>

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

// Rows of every table of the public schema of a server database.
std::map<std::string, qint64> Conteggi(const QString& database) {
    auto c = ServerProva::Connetti(database);
    std::map<std::string, qint64> n;
    const auto tabelle = c->Interroga(
        "SELECT table_name FROM information_schema.tables WHERE table_schema = 'public' AND table_type = 'BASE TABLE'");
    for (const auto& riga : tabelle.righe) {
        const QString t = riga[0].toString();
        n[t.toStdString()] = c->Scalare(QStringLiteral("SELECT count(*) FROM public.\"%1\"").arg(t)).toLongLong();
    }
    return n;
}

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
