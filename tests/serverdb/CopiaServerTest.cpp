// Backup sets and restore of the server database: the dump's own row
// counts, a set made and restored through the service page's entries, sets
// that must be refused, and a failure at each step of the restore, always
// with the procedure database as it was.
#include "serverdb/CopiaServer.h"

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "maintenance/DiskService.h"
#include "maintenance/NewCopyForm.h"
#include "platform/ProfiloIni.h"
#include "platform/Sistema.h"
#include "serverdb/PGPelmatro.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"
#include "ComputerServerProva.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using ServerProva::Conteggi;
using ServerProva::EsisteDatabase;

QByteArray Leggi(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Scrivi(const QString& file, const QByteArray& dati) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(dati);
}

// ---- The dump's row counts (no server needed) ---------------------------------

TEST(CopiaServer, RowCountsOfAPlainDumpAndWhatIsNoWholeDump) {
    RadiceTemporanea r;
    const QByteArray testa = "--\n-- PostgreSQL database dump\n--\nSET client_encoding = 'UTF8';\n";
    const QByteArray corpo =
        "COPY public.\"TGenerica\" (\"ID\", stcode1) FROM stdin;\n1\tA\n2\tcon\\ttab\\ne a capo\n3\t\\N\n\\.\n\n"
        "COPY public.\"Strana\"\"nome\" (\"ID\") FROM stdin;\n\\.\n\n"
        "COPY public.semplice (id) FROM stdin;\n7\n\\.\n\n"
        "COPY altro.\"Fuori\" (id) FROM stdin;\n1\n\\.\n\n";
    const QByteArray coda = "--\n-- PostgreSQL database dump complete\n--\n\n\\unrestrict abc\n\n";
    const QString f = r.percorso("prova.dmp");

    Scrivi(f, testa + corpo + coda);
    const auto n = CopiaServer::ConteggiDump(f);
    ASSERT_TRUE(n.has_value());
    const std::map<QString, qint64> attesi{{"TGenerica", 3}, {"Strana\"nome", 0}, {"semplice", 1}};
    EXPECT_EQ(*n, attesi);

    struct Caso {
        const char* nome;
        QByteArray testo;
    } rifiutati[] = {
        {"no closing line", testa + corpo},
        {"cut inside a COPY block", testa + corpo.left(corpo.indexOf("2\tcon"))},
        {"something after the closing line", testa + corpo + coda + "DROP TABLE x;\n"},
        {"the tools' archive format", "PGDMP\x01\x0e\x00" + coda},
        {"empty", ""},
    };
    for (const Caso& c : rifiutati) {
        Scrivi(f, c.testo);
        EXPECT_FALSE(CopiaServer::ConteggiDump(f).has_value()) << c.nome;
    }
    EXPECT_FALSE(CopiaServer::ConteggiDump(r.percorso("non-esiste.dmp")).has_value());
}

// ---- Against the test cluster --------------------------------------------------

// Drives the backup-set window: "Continua" on the medium.
class Operatore {
public:
    explicit Operatore(QString radice) : radice_(std::move(radice)) {
        vecchia_ = NewCopyForm::ImpostaFinestra([this](NewCopyForm& f) { f.BtContinua_Click(radice_); });
    }
    ~Operatore() { NewCopyForm::ImpostaFinestra(vecchia_); }

private:
    QString radice_;
    NewCopyForm::Finestra vecchia_;
};

class ServerCopia : public ComputerServerProva {
protected:
    void SetUp() override {
        ComputerServerProva::SetUp();
        if (!pronto_ || HasFatalFailure()) return;
        vecchiForm_ = NewCopyForm::ImpostaServiziServer({});
        vecchiDisco_ = DiskService::ImpostaServizi({});
        CopiaServer::Registra();
        Library::WriteRegistryValue("LocalPC", "Backup", "PENDRIVE");
        proc = QDir(supporto.path()).filePath("varnelo/bck/PRGLIQ");
    }
    void TearDown() override {
        if (pronto_) {
            NewCopyForm::ImpostaServiziServer(vecchiForm_);
            DiskService::ImpostaServizi(vecchiDisco_);
            CopiaServer::ImpostaGuasto({});
        }
        ComputerServerProva::TearDown();
    }
    // A backup set of the server through the service page's backup.
    QString Backup() {
        Operatore op(supporto.path());
        DiskService::Compress();
        const QStringList set = NewCopyForm::CheckBackupDir(proc);
        return set.isEmpty() ? QString() : QDir(proc).filePath(set.last());
    }
    // The server's rows changed after the backup: the restore must undo it.
    static void CambiaDati() {
        auto c = ServerProva::Connetti("PRGPAX");
        c->Esegui("DELETE FROM \"TGenerica\" WHERE stcode1 LIKE 'K1%'");
        c->Esegui("INSERT INTO \"Anagrafe\" (codice, cognome) VALUES (99, 'NUOVO')");
    }
    bool Ripristina() {
        Operatore op(supporto.path());
        reg.messaggi.clear();
        DiskService::RipristinoDataBasePostGre();
        return !reg.messaggi.empty() && reg.messaggi.back().testo.startsWith("Ripristino eseguito");
    }
    // The set's compressed dump replaced by `dump`, HEADER vouching for it.
    void SostituisciDump(const QString& set, const QByteArray& dump) {
        const QString vrz = QDir(set).filePath("ArkPaxo.DMP.vrz");
        const QString chiaro = radice.percorso("chiaro.dmp");
        Scrivi(chiaro, dump);
        ASSERT_TRUE(NewCopyForm::Comprimi(chiaro, vrz));
        Rivendica(set);
    }
    static void Rivendica(const QString& set) {
        const QString vrz = QDir(set).filePath("ArkPaxo.DMP.vrz");
        const QString header = QDir(set).filePath("HEADER");
        NewCopyForm::AddToINI("BCK", "SIZE", QString::number(QFileInfo(vrz).size()), header);
        NewCopyForm::AddToINI("BCK", "SHA256", QCryptographicHash::hash(Leggi(vrz), QCryptographicHash::Sha256).toHex(), header);
    }
    QByteArray DumpDelSet(const QString& set) {
        const QString chiaro = radice.percorso("letto.dmp");
        EXPECT_TRUE(NewCopyForm::Decomprimi(QDir(set).filePath("ArkPaxo.DMP.vrz"), chiaro));
        return Leggi(chiaro);
    }
    // What the operator was told and the operations log, for a failure's message.
    std::string Diagnosi() {
        QString d;
        for (const auto& m : reg.messaggi) d += "[" + m.testo + "] ";
        QFile f(PGLibreria::FileLog());
        if (f.open(QIODevice::ReadOnly)) d += "\n" + QString::fromUtf8(f.readAll());
        return d.toStdString();
    }
    // Linked tables answer again after the restore left things as they were.
    qint64 RigheCollegate() {
        return radice.env().UserDB->Scalare("SELECT count(*) FROM TGenerica").toLongLong();
    }
    // After a restore refused or failed: the procedure database with the
    // rows it had, no scratch database or old copy left, no lock, and the
    // linked tables answering again.
    void ComeEra(const std::map<std::string, qint64>& righe) {
        EXPECT_EQ(Conteggi("PRGPAX"), righe);
        EXPECT_FALSE(EsisteDatabase("RSTPRGPAX"));
        EXPECT_FALSE(EsisteDatabase("PRGPAX_OLD"));
        EXPECT_EQ(RigheTotale(), 0);
        ASSERT_TRUE(radice.env().UserDB);
        EXPECT_EQ(RigheCollegate(), righe.at("TGenerica"));
    }

    Registratore reg;   // answers OK, so a restore is confirmed
    QTemporaryDir supporto;
    QString proc;
    NewCopyForm::ServiziServer vecchiForm_;
    DiskService::Servizi vecchiDisco_;
};

TEST_F(ServerCopia, BackupSetFromTheServiceMenuThenRestoreGivesTheRowsBack) {
    const auto prima = Conteggi("PRGPAX");
    const QString set = Backup();
    ASSERT_FALSE(set.isEmpty());
    // The set holds the compressed dump under its own name; nothing is left
    // beside the archive; the backup's end removed the "CopyData" row.
    const QString header = QDir(set).filePath("HEADER");
    EXPECT_EQ(ProfiloIni::LeggiValore(header, "BCK", "DBT"), "P");
    EXPECT_EQ(ProfiloIni::LeggiValore(header, "BCK", "ONAME"), "PRGLIQ");
    EXPECT_TRUE(ProfiloIni::LeggiValore(header, "BCK", "SNAME").endsWith("/Paxoria/ArkPaxo.DMP.vrz"));
    EXPECT_TRUE(NewCopyForm::LeggiSetValido(set).has_value());
    EXPECT_TRUE(DumpDelSet(set).contains("PostgreSQL database dump complete"));
    // The set holds every secret of the database: its owner's only.
    const QFile::Permissions altri = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_EQ(QFileInfo(QDir(set).filePath("ArkPaxo.DMP.vrz")).permissions() & altri, QFile::Permissions());
    EXPECT_EQ(QDir(radice.env().RootPath + "/Paxoria").entryList({"ArkPaxo.DMP*"}), QStringList());
    auto attesi = prima;
    attesi["TGenerica"] -= 1;
    EXPECT_EQ(Conteggi("PRGPAX"), attesi);

    CambiaDati();
    const auto cambiati = Conteggi("PRGPAX");
    ASSERT_NE(cambiati, attesi);
    // The dump was taken before the backup's end removed that row.
    ASSERT_TRUE(Ripristina()) << Diagnosi();
    EXPECT_EQ(Conteggi("PRGPAX"), prima);
    // The database it replaced stays beside it; no scratch database, no lock.
    EXPECT_EQ(Conteggi("PRGPAX_OLD"), cambiati);
    EXPECT_FALSE(EsisteDatabase("RSTPRGPAX"));
    EXPECT_EQ(RigheTotale(), 0);
    {
        auto c = ServerProva::Connetti("PRGPAX");
        EXPECT_EQ(c->Scalare("SELECT stdesc FROM \"TGenerica\" WHERE stcode1 = 'K17'").toString(), "riga 17 l'una\\l'altra\nà");
        EXPECT_EQ(c->Scalare("SELECT datanascita FROM \"Anagrafe\" WHERE codice = 2").toString(), "1971-12-31 00:00:00");
    }

    // A restore ends the program; the next start links the tables again.
    // A second restore replaces the earlier kept copy.
    EXPECT_FALSE(radice.env().UserDB);
    PGLibreria::CollegaTabellePostGre();
    ASSERT_TRUE(Ripristina()) << Diagnosi();
    EXPECT_EQ(Conteggi("PRGPAX_OLD"), prima);
}

TEST_F(ServerCopia, DamagedSetsAreRefusedWithTheServerUntouched) {
    const QString set = Backup();
    ASSERT_FALSE(set.isEmpty());
    const QByteArray dump = DumpDelSet(set);
    const QByteArray vrz = Leggi(QDir(set).filePath("ArkPaxo.DMP.vrz"));
    CambiaDati();
    const auto cambiati = Conteggi("PRGPAX");
    const qsizetype copia = dump.indexOf("COPY public.\"TGenerica\"");
    ASSERT_GT(copia, 0);
    const qsizetype fine = dump.indexOf("-- PostgreSQL database dump complete");

    struct Caso {
        const char* nome;
        std::function<void()> guasta;
    } casi[] = {
        {"compressed file cut short, HEADER as it was",
         [&] { Scrivi(QDir(set).filePath("ArkPaxo.DMP.vrz"), vrz.left(vrz.size() / 2)); }},
        {"compressed file cut short, HEADER vouching for it",
         [&] {
             Scrivi(QDir(set).filePath("ArkPaxo.DMP.vrz"), vrz.left(vrz.size() / 2));
             Rivendica(set);
         }},
        {"not a compressed stream", [&] {
             Scrivi(QDir(set).filePath("ArkPaxo.DMP.vrz"), dump.left(4000));
             Rivendica(set);
         }},
        {"dump cut inside the rows", [&] { SostituisciDump(set, dump.left(copia + 3000)); }},
        {"dump without its closing line", [&] { SostituisciDump(set, dump.left(fine)); }},
        {"dump whose statements fail", [&] {
             QByteArray d = dump;
             d.insert(fine, "SELECT * FROM tabella_che_non_esiste;\n");
             SostituisciDump(set, d);
         }},
        {"dump whose rows do not fit their table", [&] {
             QByteArray d = dump;
             d.insert(d.indexOf("\n", copia) + 1, "non\tsono\tcolonne\n");
             SostituisciDump(set, d);
         }},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        c.guasta();
        EXPECT_FALSE(Ripristina());
        ComeEra(cambiati);
    }

    // Dumps the program did not write: refused before anything runs, and
    // the operator is told why.
    const QString segno = radice.percorso("comando-eseguito");
    const QByteArray comando = "\\! touch " + segno.toUtf8() + "\n";
    struct Estranea {
        const char* nome;
        QByteArray dump;
    } estranee[] = {
        {"a psql shell command", QByteArray(dump).insert(fine, comando)},
        {"a shell command hidden after an open quote",
         QByteArray(dump).insert(fine, "SELECT '\nCOPY public.\"TGenerica\" (stcode1) FROM stdin;\n';\n" + comando + "\\.\n")},
        {"rows into a table the dump does not make", QByteArray(dump).insert(fine, "COPY public.\"Intrusa\" (x) FROM stdin;\n1\n\\.\n")},
        {"a second COPY into one of its tables",
         QByteArray(dump).insert(fine, dump.mid(copia, dump.indexOf("\\.\n", copia) + 3 - copia))},
    };
    for (const Estranea& e : estranee) {
        SCOPED_TRACE(e.nome);
        SostituisciDump(set, e.dump);
        EXPECT_FALSE(Ripristina());
        ASSERT_FALSE(reg.messaggi.empty());
        EXPECT_TRUE(reg.messaggi.back().testo.startsWith("La copia di sicurezza non può essere ripristinata: il file "))
            << reg.messaggi.back().testo.toStdString();
        EXPECT_FALSE(QFile::exists(segno)) << "nothing run";
        ComeEra(cambiati);
    }
}

TEST_F(ServerCopia, AFailureAtEachStepOfTheRestoreLeavesTheServerAsItWas) {
    const QString set = Backup();
    ASSERT_FALSE(set.isEmpty());
    CambiaDati();
    const auto cambiati = Conteggi("PRGPAX");

    struct Caso {
        const char* passo;
        std::function<void()> azione;
    } casi[] = {
        {"ripristino", [] { throw std::runtime_error("guasto"); }},
        // A row lost in the scratch database: the count check must see it.
        {"verifica", [] { ServerProva::Connetti("RSTPRGPAX")->Esegui("DELETE FROM \"Anagrafe\" WHERE codice = 3"); }},
        // Between the two renames of the swap.
        {"scambio", [] { throw std::runtime_error("guasto"); }},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.passo);
        const QString atteso = QString::fromUtf8(c.passo);
        CopiaServer::ImpostaGuasto([&](const QString& p) {
            if (p == atteso) c.azione();
        });
        EXPECT_FALSE(Ripristina());
        CopiaServer::ImpostaGuasto({});
        ComeEra(cambiati);
    }

    // Somebody else's session on the database: the swap cannot rename it
    // and nothing changes.
    {
        auto altro = ServerProva::Connetti("PRGPAX");
        EXPECT_FALSE(Ripristina());
        EXPECT_EQ(Conteggi("PRGPAX"), cambiati);
        EXPECT_FALSE(EsisteDatabase("PRGPAX_OLD"));
    }
    // Another computer logged in: refused before anything is touched, the
    // lock released, the program ended.
    ServerProva::Connetti("Varnelo")->Esegui(
        "INSERT INTO \"BLOK\" (\"TREK\", \"Computer\", \"Utente\", \"Procedura\") VALUES "
        "('LOGIN', 'PC1', 'MARIO', 'PRGLIQ'), ('LOGIN', 'PC2', 'ANNA', 'PRGLIQ')");
    EXPECT_THROW(Ripristina(), Sistema::ProgrammaTerminato) << Diagnosi();
    EXPECT_EQ(Conteggi("PRGPAX"), cambiati);
    EXPECT_EQ(RigheTotale(), 0);
}

TEST_F(ServerCopia, FloppyRoadSavesTheDumpUnderTheProcedureCodeAndRestoresIt) {
    Library::WriteRegistryValue("LocalPC", "Backup", "FLOPPY");
    DiskService::Servizi s = DiskService::ImpostaServizi({});
    const QString cartella = supporto.path();
    s.ScegliSupporto = [cartella](const QString&) { return cartella; };
    DiskService::ImpostaServizi(s);
    const auto prima = Conteggi("PRGPAX");
    DiskService::Compress();
    ASSERT_TRUE(QFileInfo(QDir(cartella).filePath("PRGLIQ")).isFile());
    EXPECT_TRUE(Leggi(PGLibreria::FileLog()).contains("Eseguito"));
    EXPECT_EQ(radice.env().UltimaConferma, "Copia di salvataggio eseguita.") << "said, not only logged";
    EXPECT_FALSE(QFileInfo::exists(radice.env().RootPath + "/Paxoria/ArkPaxo.DMP"));
    CambiaDati();
    reg.messaggi.clear();
    DiskService::RipristinoDataBasePostGre();
    ASSERT_FALSE(reg.messaggi.empty());
    EXPECT_TRUE(reg.messaggi.back().testo.startsWith("Ripristino eseguito")) << Diagnosi();
    EXPECT_EQ(Conteggi("PRGPAX"), prima);
    EXPECT_EQ(RigheTotale(), 0);
}

}  // namespace
