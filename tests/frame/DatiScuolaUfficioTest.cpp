// The school's data as the office's one copy: function 3 and the mode mask
// refuse a save over what another computer saved since they showed it, and
// a start on a share or server whose copy holds no school offers this
// computer's settings once.
#include "frame/DatiScuolaInSospeso.h"
#include "frame/DatiScuolaUfficio.h"
#include "frame/Libreria.h"
#include "frame/Servizio.h"
#include "masks/SupportoMaschere.h"
#include "network/SQLserver.h"
#include "platform/Dao.h"
#include "platform/ProfiloIni.h"
#include "platform/Suono.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

namespace {

constexpr int kF9 = 120;

// A suite root with the program's mask project, a user archive from the
// template, the two masks' actions and a recorder of message boxes.
class DatiScuolaUfficioTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString errore;
        auto p = MaskLibrary::MaskProject::FromFile(QStringLiteral(LIQ_BINARY_DIR "/PrgLIQ/LIQ.prj"), &errore);
        ASSERT_TRUE(p) << errore.toStdString();
        MaskLibrary::SetCurrentProject(std::move(p));
        for (int c : {420, 421, 432, 433}) prima_.emplace_back(c, Customs::ProceduraDi(c));
        Servizio::RegistraAzioni();
        Ambiente& a = env();
        QDir().mkpath(QFileInfo(a.ArchivioUtente).path());
        ASSERT_TRUE(QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), a.ArchivioUtente));
        QFile(a.ArchivioUtente).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        a.UserDB = Dao::Database::ApriSQLite(a.ArchivioUtente);
        vecchioComputer_ = qgetenv("VARNELO_COMPUTER");
    }
    void TearDown() override {
        SQLserver::Azzera();
        Ambiente::ImpostaCorrente(&radice_.env());
        for (auto it = prima_.rbegin(); it != prima_.rend(); ++it) Customs::RegistraProcedura(it->first, it->second);
        MaskLibrary::SetCurrentProject(nullptr);
        env().UserDB.reset();
        if (vecchioComputer_.isNull()) qunsetenv("VARNELO_COMPUTER");
        else qputenv("VARNELO_COMPUTER", vecchioComputer_);
    }

    std::unique_ptr<Mask> Apri(int codice) {
        auto m = std::make_unique<Mask>(&vista_);
        EXPECT_TRUE(m->VRDataExchange_PostLoad(codice));
        m->Form_Activate(1);
        Esegui(*m);
        return m;
    }
    // The school function 3 shows first: the name row "LICEO DINI" (and no
    // InpsCA2 row) in the archive, the INPDAP code 5012345 in this
    // computer's settings file.
    void ScuolaDiPartenza() {
        env().UserDB->Execute("DELETE FROM TGenerica WHERE StCode1 IN ('NomeScuola', 'InpsCA2')");
        env().UserDB->Execute(
            "INSERT INTO TGenerica (StCode1, StDesc, Alpha, Help) VALUES ('NomeScuola', '(a) NomeScuola', 'LICEO DINI', 'x')");
        ProfiloIni::Scrivi(Libreria::FileVarneloIni(), "Personalizza documenti", "CodiceINPDAP", "5012345");
    }
    // Another computer's write, on a connection of its own.
    void Altro(const QString& archivio, const QString& sql, const QVariantList& valori = {}) {
        auto db = Dao::Database::ApriSQLite(archivio);
        db->Execute(sql, valori);
    }
    QString Riga(Dao::Database& db, const QString& chiave) {
        auto rs = db.OpenRecordset(QStringLiteral("SELECT Alpha FROM TGenerica WHERE StCode1 = ?"), {chiave});
        return rs->Eof() ? QStringLiteral("<nessuna riga>") : rs->Testo(QStringLiteral("Alpha"));
    }
    Ambiente& env() { return radice_.env(); }

    RadiceTemporanea radice_;
    Registratore reg_;
    FakeView vista_;
    QByteArray vecchioComputer_;

private:
    std::vector<std::pair<int, Customs::Procedura>> prima_;
};

const QString kRileggi = QStringLiteral("\n\nI dati digitati restano nella maschera. Rileggere ora i dati dall'archivio? "
                                        "I dati digitati andranno persi.");

// Each change another computer may save while function 3 shows the school:
// the save is refused with the conflict message, writes nothing, keeps what
// was typed and is refused again until the clerk has the data read again;
// then it goes through.
TEST_F(DatiScuolaUfficioTest, FunctionThreeRefusesToWriteOverAnotherComputersSave) {
    const QString ini = Libreria::FileVarneloIni();
    const struct {
        const char* nome;
        std::function<void()> cambia;
        std::function<void()> controlla;   // the other computer's value survived
    } casi[] = {
        {"a row shown", [&] { Altro(env().ArchivioUtente, "UPDATE TGenerica SET Alpha = 'LICEO ALTRO' WHERE StCode1 = 'NomeScuola'"); },
         [&] { EXPECT_EQ(Riga(*env().UserDB, "NomeScuola"), "LICEO ALTRO"); }},
        {"a row made meanwhile",
         [&] { Altro(env().ArchivioUtente, "INSERT INTO TGenerica (StCode1, StDesc, Alpha, Help) VALUES ('InpsCA2', '(a) InpsCA2', 'Z9', 'x')"); },
         [&] { EXPECT_EQ(Riga(*env().UserDB, "InpsCA2"), "Z9"); }},
        {"a school setting",
         [&] { ProfiloIni::Scrivi(ini, "Personalizza documenti", "CodiceINPDAP", "7777777"); },
         [&] { EXPECT_EQ(ProfiloIni::LeggiValore(ini, "Personalizza documenti", "CodiceINPDAP"), "7777777"); }},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        ScuolaDiPartenza();
        auto m = Apri(3003);
        ASSERT_EQ(Mask::ValueText(m->StrFast("NomeScuola")), "LICEO DINI");
        m->SetStrFast(QStringLiteral("NomeScuola"), QStringLiteral("LICEO NUOVO"));
        c.cambia();

        reg_.messaggi.clear();
        reg_.Rispondi(Sistema::Risposta::No);
        for (int volta = 0; volta < 2; ++volta) {
            Tasto(*m, kF9);
            EXPECT_FALSE(m->IsUnloaded()) << "the mask stays open";
            ASSERT_EQ(reg_.messaggi.size(), static_cast<size_t>(volta + 1));
            EXPECT_EQ(reg_.messaggi.back().testo, Dao::MessaggioConflitto() + kRileggi);
            EXPECT_EQ(reg_.messaggi.back().titolo, "ATTENZIONE");
            EXPECT_EQ(Mask::ValueText(m->StrFast("NomeScuola")), "LICEO NUOVO") << "what was typed stays";
            c.controlla();
        }
        EXPECT_NE(Riga(*env().UserDB, "NomeScuola"), "LICEO NUOVO") << "nothing of the refused save written";

        // Read again: the mask shows the data as they now are, and the
        // save goes through.
        reg_.Rispondi(Sistema::Risposta::Si);
        Tasto(*m, kF9);
        EXPECT_FALSE(m->IsUnloaded());
        c.controlla();
        m->SetStrFast(QStringLiteral("Email"), QStringLiteral("segreteria@liceo.it"));
        reg_.messaggi.clear();
        Tasto(*m, kF9);
        EXPECT_TRUE(m->IsUnloaded()) << (reg_.messaggi.empty() ? std::string() : reg_.messaggi[0].testo.toStdString());
        EXPECT_EQ(Riga(*env().UserDB, "Email"), "segreteria@liceo.it");
        c.controlla();
    }
}

// A save whose rows the archive refuses keeps none of it: this computer's
// settings file, which commits on its own, still holds what it held, and
// the clerk is told it is not saved. Once the archive takes rows again the
// same typing saves both.
TEST_F(DatiScuolaUfficioTest, ASaveWhoseRowsAreRefusedLeavesTheSettingsAsTheyWere) {
    const QString ini = Libreria::FileVarneloIni();
    ScuolaDiPartenza();
    auto m = Apri(3003);
    ASSERT_EQ(Mask::ValueText(m->StrFast("CodiceINPDAP")), "5012345");
    m->SetStrFast(QStringLiteral("NomeScuola"), QStringLiteral("LICEO NUOVO"));
    m->StrText(QStringLiteral("CodiceINPDAP"))->SetValue(QStringLiteral("7777777"));
    Altro(env().ArchivioUtente, "CREATE TRIGGER rifiuta BEFORE UPDATE ON TGenerica WHEN new.StCode1 = 'NomeScuola' "
                                "BEGIN SELECT RAISE(ABORT, 'riga rifiutata'); END");

    reg_.messaggi.clear();
    Tasto(*m, kF9);
    EXPECT_FALSE(m->IsUnloaded()) << "the mask stays open";
    ASSERT_EQ(reg_.messaggi.size(), 1u);
    EXPECT_TRUE(reg_.messaggi[0].testo.startsWith("I dati della scuola non sono stati registrati:")) << reg_.messaggi[0].testo.toStdString();
    // In the office's words: not the statement the archive refused.
    for (const char* sql : {"UPDATE", "TGenerica", "["})
        EXPECT_FALSE(reg_.messaggi[0].testo.contains(QLatin1String(sql))) << reg_.messaggi[0].testo.toStdString();
    EXPECT_EQ(ProfiloIni::LeggiValore(ini, "Personalizza documenti", "CodiceINPDAP"), "5012345") << "no setting of the refused save";
    EXPECT_EQ(Riga(*env().UserDB, "NomeScuola"), "LICEO DINI");

    Altro(env().ArchivioUtente, "DROP TRIGGER rifiuta");
    reg_.messaggi.clear();
    Tasto(*m, kF9);
    EXPECT_TRUE(m->IsUnloaded()) << (reg_.messaggi.empty() ? std::string() : reg_.messaggi[0].testo.toStdString());
    EXPECT_EQ(ProfiloIni::LeggiValore(ini, "Personalizza documenti", "CodiceINPDAP"), "7777777");
    EXPECT_EQ(Riga(*env().UserDB, "NomeScuola"), "LICEO NUOVO");
}

// Alone, the settings file and the archive's rows commit one after the
// other. An archive that refuses the rows' commit (another program reading
// it past the wait) takes the settings back: the file holds what it held,
// the clerk hears the archive is busy, nothing else, and the note for the
// next start is gone. Once the archive is free the same typing saves both,
// plays the "saved" sound and only then reaches the run's school data.
TEST_F(DatiScuolaUfficioTest, AloneARowsCommitRefusedPutsTheSettingsBack) {
    env().UserDB = Dao::Database::ApriSQLite(env().ArchivioUtente, {.attesaMs = 200});
    const QString ini = Libreria::FileVarneloIni();
    ScuolaDiPartenza();
    auto m = Apri(3003);
    m->SetStrFast(QStringLiteral("NomeScuola"), QStringLiteral("LICEO NUOVO"));
    m->StrText(QStringLiteral("CodiceINPDAP"))->SetValue(QStringLiteral("7777777"));
    EXPECT_EQ(env().DatiScuola.CodiceINPDAP, "5012345") << "typing stays in the mask";
    // A reader holds the archive: the rows are written, the commit waits
    // for it and gives up.
    auto lettore = Dao::Database::ApriSQLite(env().ArchivioUtente);
    lettore->Execute("BEGIN");
    lettore->Scalare("SELECT count(*) FROM TGenerica");

    QStringList suoni;
    const auto vecchio = Suono::ImpostaOsservatore([&](const QString& f) { suoni << QFileInfo(f).fileName(); });
    reg_.messaggi.clear();
    Tasto(*m, kF9);
    EXPECT_FALSE(m->IsUnloaded()) << "the mask stays open";
    ASSERT_EQ(reg_.messaggi.size(), 1u);
    EXPECT_EQ(reg_.messaggi[0].testo, Dao::MessaggioOccupato());
    EXPECT_EQ(ProfiloIni::LeggiValore(ini, "Personalizza documenti", "CodiceINPDAP"), "5012345") << "the settings put back";
    lettore->Execute("ROLLBACK");
    EXPECT_EQ(Riga(*env().UserDB, "NomeScuola"), "LICEO DINI");
    EXPECT_EQ(env().DatiScuola.CodiceINPDAP, "5012345");
    EXPECT_FALSE(QFile::exists(DatiScuolaInSospeso::File())) << "told: nothing left for the next start";
    EXPECT_FALSE(suoni.contains("Registra.wav"));

    reg_.messaggi.clear();
    Tasto(*m, kF9);
    Suono::ImpostaOsservatore(vecchio);
    EXPECT_TRUE(m->IsUnloaded()) << (reg_.messaggi.empty() ? std::string() : reg_.messaggi[0].testo.toStdString());
    EXPECT_EQ(ProfiloIni::LeggiValore(ini, "Personalizza documenti", "CodiceINPDAP"), "7777777");
    EXPECT_EQ(Riga(*env().UserDB, "NomeScuola"), "LICEO NUOVO");
    EXPECT_EQ(env().DatiScuola.CodiceINPDAP, "7777777");
    EXPECT_EQ(env().DatiScuola.NomeScuola, "LICEO NUOVO") << "the name from the mask's row, the settings holding none";
    EXPECT_TRUE(suoni.contains("Registra.wav"));
    EXPECT_FALSE(QFile::exists(DatiScuolaInSospeso::File()));
}

// The other computer of the test below: function 3 saved alone on the
// parent's root, whose archive a reader holds, so that the save waits at
// its rows' commit, the settings written, until the parent ends it.
TEST(DatiScuolaFiglio, FunctionThreeSavesAndWaitsAtTheRowsCommit) {
    if (qEnvironmentVariable("LIQ_FIGLIO_SCUOLA") != QLatin1String("1")) GTEST_SKIP() << "run only as a second process";
    Ambiente a(qEnvironmentVariable("VARNELO_ROOT"));
    Ambiente::ImpostaCorrente(&a);
    a.UserDB = Dao::Database::ApriSQLite(a.ArchivioUtente, {.attesaMs = 600000});
    Registratore reg;
    QString errore;
    auto p = MaskLibrary::MaskProject::FromFile(QStringLiteral(LIQ_BINARY_DIR "/PrgLIQ/LIQ.prj"), &errore);
    ASSERT_TRUE(p) << errore.toStdString();
    MaskLibrary::SetCurrentProject(std::move(p));
    Servizio::RegistraAzioni();
    Libreria::LeggiNomeScuola();
    Libreria::LeggiDatiScuola();
    FakeView vista;
    Mask m(&vista);
    ASSERT_TRUE(m.VRDataExchange_PostLoad(3003));
    m.Form_Activate(1);
    Esegui(m);
    m.SetStrFast(QStringLiteral("NomeScuola"), QStringLiteral("LICEO INTERROTTO"));
    m.StrText(QStringLiteral("NomePreside"))->SetValue(QStringLiteral("Carla Neri"));
    Tasto(m, kF9);
    ADD_FAILURE() << "the save was not ended at its commit";
}

// A program that ends between the two commits (here killed while its rows'
// commit waits, the settings file written): the next start says that the
// settings were saved and the school's rows were not, once, in the
// office's words; the archive, played back, holds its rows as they were.
TEST_F(DatiScuolaUfficioTest, AloneAProgramEndedBetweenTheTwoCommitsIsToldAtTheNextStart) {
    const QString ini = Libreria::FileVarneloIni();
    ScuolaDiPartenza();
    env().UserDB.reset();
    auto lettore = Dao::Database::ApriSQLite(env().ArchivioUtente);
    lettore->Execute("BEGIN");
    lettore->Scalare("SELECT count(*) FROM TGenerica");

    QProcess figlio;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("LIQ_FIGLIO_SCUOLA", "1");
    figlio.setProcessEnvironment(e);
    figlio.setProcessChannelMode(QProcess::MergedChannels);
    figlio.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=DatiScuolaFiglio.FunctionThreeSavesAndWaitsAtTheRowsCommit"});
    ASSERT_TRUE(figlio.waitForStarted());
    // The settings written: the save is at its rows' commit, or just before.
    QElapsedTimer attesa;
    attesa.start();
    while (ProfiloIni::LeggiValore(ini, "Nomi & Qualifiche", "NomePreside") != "Carla Neri" && figlio.state() != QProcess::NotRunning &&
           attesa.elapsed() < 180000)
        QThread::msleep(20);
    ASSERT_EQ(ProfiloIni::LeggiValore(ini, "Nomi & Qualifiche", "NomePreside"), "Carla Neri")
        << QString::fromUtf8(figlio.readAll()).toStdString();
    ASSERT_TRUE(QFile::exists(DatiScuolaInSospeso::File()));
    figlio.kill();
    figlio.waitForFinished();
    lettore->Execute("ROLLBACK");
    lettore.reset();

    // The next start.
    env().UserDB = Dao::Database::ApriSQLite(env().ArchivioUtente);
    EXPECT_EQ(Riga(*env().UserDB, "NomeScuola"), "LICEO DINI") << "the rows as they were";
    reg_.messaggi.clear();
    Servizio::ControllaDatiScuolaInSospeso();
    ASSERT_EQ(reg_.messaggi.size(), 1u);
    const QString& detto = reg_.messaggi[0].testo;
    EXPECT_TRUE(detto.contains("non si sapeva ancora se la registrazione dei dati della scuola (funzione 3)")) << detto.toStdString();
    EXPECT_TRUE(detto.contains("registrati solo in parte:\n- registrati: i dati per i documenti")) << detto.toStdString();
    EXPECT_TRUE(detto.contains("- NON registrati: i dati per il flusso telematico")) << detto.toStdString();
    EXPECT_TRUE(detto.contains("Aprire la funzione 3")) << detto.toStdString();
    EXPECT_FALSE(QFile::exists(DatiScuolaInSospeso::File()));
    Servizio::ControllaDatiScuolaInSospeso();
    EXPECT_EQ(reg_.messaggi.size(), 1u) << "told once";
}

// Another program holds the archive's write lock past the wait: every
// writer, a mask's save with its own refusals or any other action, says
// the archive is busy in the one message the save of a record says, with
// no statement and no engine text; nothing is written and a mask keeps
// what was typed.
TEST_F(DatiScuolaUfficioTest, EveryWriterSaysABusyArchiveInOneMessage) {
    env().UserDB = Dao::Database::ApriSQLite(env().ArchivioUtente, {.attesaMs = 200});
    ScuolaDiPartenza();
    struct Caso {
        const char* chi;
        int maschera;   // 0: an action outside a mask
        const char* campo;
        const char* valore;
    } casi[] = {
        {"function 3's save", 3003, "NomeScuola", "LICEO OCCUPATO"},
        {"the mode mask's save", 8010, "RP1", "SI"},
        {"a setting written by an action", 0, nullptr, nullptr},
    };
    auto altro = Dao::Database::ApriSQLite(env().ArchivioUtente);
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.chi);
        std::unique_ptr<Mask> m;
        if (c.maschera) {
            m = Apri(c.maschera);
            m->SetStrFast(QString::fromLatin1(c.campo), QString::fromLatin1(c.valore));
        }
        reg_.messaggi.clear();
        altro->BeginTrans();
        if (m) Tasto(*m, kF9);
        else EXPECT_FALSE(Customs::EseguiProtetto([] { Servizio::ScriviTGenerica(QStringLiteral("ProvaOccupato"), QStringLiteral("x")); }, nullptr));
        altro->Rollback();
        ASSERT_EQ(reg_.messaggi.size(), 1u);
        EXPECT_EQ(reg_.messaggi[0].testo, Dao::MessaggioOccupato());
        EXPECT_EQ(reg_.messaggi[0].titolo, "ATTENZIONE");
        if (m) {
            EXPECT_FALSE(m->IsUnloaded());
            EXPECT_EQ(Mask::ValueText(m->StrFast(QString::fromLatin1(c.campo))), QString::fromLatin1(c.valore)) << "what was typed stays";
        }
    }
    EXPECT_EQ(Riga(*env().UserDB, "NomeScuola"), "LICEO DINI");
    EXPECT_EQ(Riga(*env().UserDB, "ModoPag"), "<nessuna riga>");
    EXPECT_EQ(Riga(*env().UserDB, "ProvaOccupato"), "<nessuna riga>");
}

// A settings row the archive keeps as a number (its description without
// "(a)", as another program may have written it) refuses function 3's text
// for it: said in Italian, naming the setting and the value, never in the
// engine's English; nothing is written and the typing stays.
TEST_F(DatiScuolaUfficioTest, ASettingsRowOfTheWrongKindIsSaidInTheOfficesWords) {
    ScuolaDiPartenza();
    env().UserDB->Execute("DELETE FROM TGenerica WHERE StCode1 = 'InpsCA'");
    env().UserDB->Execute("INSERT INTO TGenerica (StCode1, StDesc, Numero, Help) VALUES ('InpsCA', 'InpsCA', 3, 'x')");
    auto m = Apri(3003);
    m->SetStrFast(QStringLiteral("CA"), QStringLiteral("3N"));
    reg_.messaggi.clear();
    Tasto(*m, kF9);
    ASSERT_EQ(reg_.messaggi.size(), 1u);
    const QString& t = reg_.messaggi[0].testo;
    EXPECT_EQ(t, QStringLiteral("I dati della scuola non sono stati registrati:\nl'archivio conserva l'impostazione \"InpsCA\" come "
                                "numero, e \"3N\" non e' un numero.\n\nI dati digitati restano nella maschera."));
    EXPECT_FALSE(m->IsUnloaded());
    EXPECT_EQ(Mask::ValueText(m->StrFast(QStringLiteral("CA"))), "3N");
    EXPECT_EQ(env().UserDB->Scalare("SELECT Numero FROM TGenerica WHERE StCode1 = 'InpsCA'").toDouble(), 3.0);
    // The engine's own English for the same kind of failure, wherever it
    // comes from, is said by its kind.
    const QString motivo = Dao::MotivoPerUfficio(Dao::DaoError(13, QStringLiteral("Type mismatch: 31/02/2020")));
    EXPECT_FALSE(motivo.contains(QLatin1String("Type mismatch"))) << motivo.toStdString();
    EXPECT_TRUE(motivo.startsWith(QLatin1String("un valore non e' del tipo"))) << motivo.toStdString();
}

// The mode mask likewise: a mode another computer saved since the mask
// showed it is never written over.
TEST_F(DatiScuolaUfficioTest, TheModeMaskRefusesToWriteOverAnotherComputersSave) {
    auto m = Apri(8010);
    ASSERT_EQ(Mask::ValueText(m->StrFast("Risposta")), "A");
    m->SetStrFast(QStringLiteral("RP1"), QStringLiteral("SI"));
    Altro(env().ArchivioUtente, "INSERT INTO TGenerica (StCode1, StDesc, Alpha, Numero, Help) VALUES ('ModoLIQ', '(a) Modo LIQ', 'B', 0, 'x')");
    reg_.Rispondi(Sistema::Risposta::No);
    Tasto(*m, kF9);
    EXPECT_FALSE(m->IsUnloaded());
    ASSERT_EQ(reg_.messaggi.size(), 1u);
    EXPECT_EQ(reg_.messaggi[0].testo, Dao::MessaggioConflitto() + kRileggi);
    EXPECT_EQ(Riga(*env().UserDB, "ModoLIQ"), "B");
    EXPECT_EQ(Riga(*env().UserDB, "ModoPag"), "<nessuna riga>") << "nothing of the refused save written";

    reg_.Rispondi(Sistema::Risposta::Si);
    Tasto(*m, kF9);
    EXPECT_EQ(Mask::ValueText(m->StrFast("Risposta")), "B") << "read again";
    m->SetStrFast(QStringLiteral("RP1"), QStringLiteral("SI"));
    Tasto(*m, kF9);
    EXPECT_TRUE(m->IsUnloaded());
    EXPECT_EQ(Riga(*env().UserDB, "ModoLIQ"), "B");
    EXPECT_EQ(Riga(*env().UserDB, "ModoPag"), "SI");
}

// ---------------------------------------------------------------------------
// The start on a share whose archive holds no school

// Two computers on one share, set up as an earlier version did: the
// archive holds no school rows. PC1's root is the shared folder.
class ScuolaSullaCondivisa : public DatiScuolaUfficioTest {
protected:
    void SetUp() override {
        DatiScuolaUfficioTest::SetUp();
        qputenv("VARNELO_COMPUTER", "PC1");
        condivisa_ = env().RootPath;
        env().UserDB.reset();
        QStringList uscita;
        ASSERT_EQ(SQLserver::InizializzaCondivisione(condivisa_, uscita), 0) << uscita.join('\n').toStdString();
        Altro(condivisa_ + "/Paxoria/ArkPaxo.mdb", "DELETE FROM TGenerica WHERE StCode1 LIKE 'Scuola.%'");
    }
    void TearDown() override {
        Ambiente::ImpostaCorrente(&radice_.env());
        if (pc2_) {
            pc2_->UserDB.reset();
            pc2_->DatabaseLIQ.reset();
        }
        pc2_.reset();
        DatiScuolaUfficioTest::TearDown();
    }

    // PC2 starts on the share: a root of its own whose settings name the
    // share and hold `impostazioni` besides; up to the school's data read.
    Ambiente& AvviaPC2(const QByteArray& impostazioni) {
        pc2_ = std::make_unique<Ambiente>(radice2_.path());
        Ambiente& a = *pc2_;
        QDir().mkpath(a.CartellaPEF);
        QDir().mkpath(QFileInfo(a.ArchivioUtente).path());
        QDir().mkpath(a.CartellaProgramma + "Archivio");
        for (const QString& f : {a.ArchivioVuoto, a.ArchivioUtente, a.CartellaProgramma + "Archivio/LIQ.mdb"}) {
            QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), f);
            QFile(f).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        }
        QFile ini(a.RootPath + "/Varnelo.ini");
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Rete]\r\nSQL=PC1\r\n[Mounts]\r\nPC1=%1\r\n").arg(condivisa_).toUtf8() + impostazioni);
        ini.close();
        a.UserDB = Dao::Database::ApriSQLite(a.ArchivioUtente);
        a.DatabaseLIQ = Dao::Database::ApriSQLite(a.CartellaProgramma + "Archivio/LIQ.mdb");
        SQLserver::Azzera();
        Ambiente::ImpostaCorrente(&a);
        qputenv("VARNELO_COMPUTER", "PC2");
        SQLserver::AvviaRete();
        EXPECT_TRUE(a.ModoReteCondivisa);
        Libreria::LeggiNomeScuola();
        Libreria::LeggiDatiScuola();
        return a;
    }
    QHash<QString, QString> Ufficio() {
        auto db = Dao::Database::ApriSQLite(condivisa_ + "/Paxoria/ArkPaxo.mdb");
        return Libreria::DatiScuolaDellArchivio(*db);
    }

    QString condivisa_;
    QTemporaryDir radice2_;
    std::unique_ptr<Ambiente> pc2_;
};

const QByteArray kScuolaDiPC2 = "[Personalizza documenti]\r\nCodiceINPDAP=5012345\r\nProvincia=Pisa\r\nNomeScuola=LICEO DINI\r\n"
                                "[Nomi & Qualifiche]\r\nNomePreside=Anna Bianchi\r\n";

// A document's fresh read of the office's copy: what another computer
// saved since this run read the school comes in, name line and settings
// alike; what this run's clerk has typed in function 3 and not saved stays
// in the mask and never reaches a document; once saved it is the office's
// like the others.
TEST_F(ScuolaSullaCondivisa, ADocumentReadsTheOfficesSchoolAgainAndNeverTheTypingNotSaved) {
    Ambiente& pc2 = AvviaPC2(kScuolaDiPC2);
    reg_.RispondiPredefinita();
    DatiScuolaUfficio::ProponiCopiaAllAvvio();
    ASSERT_EQ(Ufficio().value("CODICEINPDAP"), "5012345");
    const QString archivio = condivisa_ + "/Paxoria/ArkPaxo.mdb";
    const auto cambia = [&](const char* chiave, const char* valore) {
        Altro(archivio, "UPDATE TGenerica SET Alpha = ? WHERE StCode1 = ?",
              {QString::fromLatin1(valore), "Scuola." + QString::fromLatin1(chiave)});
    };
    auto m = Apri(3003);
    ASSERT_EQ(Mask::ValueText(m->StrFast("Provincia")), "Pisa");
    m->StrText(QStringLiteral("Provincia"))->SetValue(QStringLiteral("Lucca"));   // typed in function 3
    cambia("CodiceINPDAP", "6000000");
    cambia("NomeScuola", "LICEO NUOVO");
    cambia("NomePreside", "Carla Neri");
    cambia("Provincia", "Livorno");
    Libreria::AggiornaDatiScuola();
    EXPECT_EQ(pc2.DatiScuola.CodiceINPDAP, "6000000");
    EXPECT_EQ(pc2.DatiScuola.NomeScuola, "LICEO NUOVO");
    EXPECT_EQ(pc2.DatiScuola.NomePreside, "Carla Neri");
    EXPECT_EQ(pc2.DatiScuola.Provincia, "Livorno") << "the typing stays in the mask";
    EXPECT_EQ(Mask::ValueText(m->StrFast("Provincia")), "Lucca");

    // Saved over the other computer's change: refused, read again, typed
    // again and saved, it is the office's and the run's.
    reg_.RispondiPredefinita(false);
    reg_.Rispondi(Sistema::Risposta::Si);
    Tasto(*m, kF9);
    ASSERT_FALSE(m->IsUnloaded());
    EXPECT_EQ(Mask::ValueText(m->StrFast("Provincia")), "Livorno") << "read again";
    m->StrText(QStringLiteral("Provincia"))->SetValue(QStringLiteral("Lucca"));
    Tasto(*m, kF9);
    ASSERT_TRUE(m->IsUnloaded());
    EXPECT_EQ(Ufficio().value("PROVINCIA"), "Lucca");
    EXPECT_EQ(Ufficio().value("NOMEPRESIDE"), "Carla Neri") << "the other computer's change kept";
    EXPECT_EQ(pc2.DatiScuola.Provincia, "Lucca");
    cambia("Provincia", "Livorno");
    Libreria::AggiornaDatiScuola();
    EXPECT_EQ(pc2.DatiScuola.Provincia, "Livorno");
}

// Enter carries PC2's values over: the office's archive then holds them,
// every computer reads them, and the question is not asked again.
TEST_F(ScuolaSullaCondivisa, TheStartOffersThisComputersSchoolOnceAndEnterCarriesItOver) {
    Ambiente& pc2 = AvviaPC2(kScuolaDiPC2);
    EXPECT_EQ(pc2.DatiScuola.CodiceINPDAP, "") << "the office's copy holds none yet";
    reg_.RispondiPredefinita();
    DatiScuolaUfficio::ProponiCopiaAllAvvio();
    ASSERT_EQ(reg_.messaggi.size(), 1u);
    const Sistema::Messaggio& domanda = reg_.messaggi[0];
    EXPECT_EQ(domanda.titolo, "DATI DELLA SCUOLA");
    EXPECT_EQ(domanda.predefinita, Sistema::Risposta::Si);
    EXPECT_TRUE(domanda.testo.contains("mancano nell'archivio dell'ufficio " + condivisa_ + "/Paxoria/ArkPaxo.mdb"))
        << domanda.testo.toStdString();
    EXPECT_TRUE(domanda.testo.contains(radice2_.path() + "/Varnelo.ini")) << domanda.testo.toStdString();
    EXPECT_TRUE(domanda.testo.contains("Copiarli ora")) << domanda.testo.toStdString();

    const auto ufficio = Ufficio();
    EXPECT_EQ(ufficio.value("CODICEINPDAP"), "5012345");
    EXPECT_EQ(ufficio.value("PROVINCIA"), "Pisa");
    EXPECT_EQ(ufficio.value("NOMESCUOLA"), "LICEO DINI");
    EXPECT_EQ(ufficio.value("NOMEPRESIDE"), "Anna Bianchi");
    EXPECT_EQ(pc2.DatiScuola.CodiceINPDAP, "5012345") << "this run prints them from now on";
    EXPECT_EQ(pc2.DatiScuola.NomeScuola, "LICEO DINI");
    EXPECT_TRUE(pc2.UltimaConferma.startsWith("Dati della scuola copiati nell'archivio dell'ufficio"))
        << pc2.UltimaConferma.toStdString();

    // Function 3 on PC2 shows the office's copy, and refuses to save over
    // a value another computer saved into it since.
    {
        auto m = Apri(3003);
        ASSERT_EQ(Mask::ValueText(m->StrFast("CodiceINPDAP")), "5012345");
        m->SetStrFast(QStringLiteral("NomePreside"), QStringLiteral("Carla Neri"));
        Altro(condivisa_ + "/Paxoria/ArkPaxo.mdb", "UPDATE TGenerica SET Alpha = '6000000' WHERE StCode1 = 'Scuola.CodiceINPDAP'");
        reg_.messaggi.clear();
        reg_.RispondiPredefinita(false);
        reg_.Rispondi(Sistema::Risposta::No);
        Tasto(*m, kF9);
        EXPECT_FALSE(m->IsUnloaded());
        ASSERT_EQ(reg_.messaggi.size(), 1u);
        EXPECT_EQ(reg_.messaggi[0].testo, Dao::MessaggioConflitto() + kRileggi);
        EXPECT_EQ(Ufficio().value("CODICEINPDAP"), "6000000");
        EXPECT_EQ(Ufficio().value("NOMEPRESIDE"), "Anna Bianchi") << "nothing of the refused save written";
        Altro(condivisa_ + "/Paxoria/ArkPaxo.mdb", "UPDATE TGenerica SET Alpha = '5012345' WHERE StCode1 = 'Scuola.CodiceINPDAP'");
    }

    // The next start asks nothing; PC1 reads the same school.
    reg_.messaggi.clear();
    DatiScuolaUfficio::ProponiCopiaAllAvvio();
    EXPECT_TRUE(reg_.messaggi.empty());
    SQLserver::Azzera();
    Ambiente::ImpostaCorrente(&radice_.env());
    qputenv("VARNELO_COMPUTER", "PC1");
    env().UserDB = Dao::Database::ApriSQLite(env().ArchivioUtente);
    SQLserver::AvviaRete();
    ASSERT_TRUE(env().ModoReteCondivisa);
    Libreria::LeggiNomeScuola();
    Libreria::LeggiDatiScuola();
    EXPECT_EQ(env().DatiScuola.CodiceINPDAP, "5012345");
    EXPECT_EQ(env().DatiScuola.NomePreside, "Anna Bianchi");
}

// "No" is kept on that computer, which is not asked again; a read-only
// run is told who can carry them over and writes nothing; a computer whose
// settings hold no school, and an office whose copy has one, are asked
// nothing.
TEST_F(ScuolaSullaCondivisa, NoIsRememberedAReadOnlyRunIsToldAndAFilledCopyIsLeftAlone) {
    Ambiente& pc2 = AvviaPC2(kScuolaDiPC2);
    reg_.Rispondi(Sistema::Risposta::No);
    DatiScuolaUfficio::ProponiCopiaAllAvvio();
    ASSERT_EQ(reg_.messaggi.size(), 1u);
    EXPECT_TRUE(Ufficio().value("CODICEINPDAP").isEmpty());
    EXPECT_EQ(ProfiloIni::LeggiValore(radice2_.path() + "/Varnelo.ini", "Rete", DatiScuolaUfficio::kChiaveRifiuto),
              Libreria::DoveDatiScuola());
    reg_.messaggi.clear();
    DatiScuolaUfficio::ProponiCopiaAllAvvio();
    EXPECT_TRUE(reg_.messaggi.empty()) << "asked once";

    // Read-only: told, nothing written.
    ProfiloIni::Scrivi(radice2_.path() + "/Varnelo.ini", "Rete", DatiScuolaUfficio::kChiaveRifiuto, "");
    pc2.SoloLettura = -1;
    reg_.Rispondi(Sistema::Risposta::Si);
    DatiScuolaUfficio::ProponiCopiaAllAvvio();
    ASSERT_EQ(reg_.messaggi.size(), 1u);
    EXPECT_EQ(reg_.messaggi[0].icona, Sistema::Icona::Informazione);
    EXPECT_TRUE(reg_.messaggi[0].testo.contains("sola lettura")) << reg_.messaggi[0].testo.toStdString();
    EXPECT_TRUE(Ufficio().value("CODICEINPDAP").isEmpty());
    pc2.SoloLettura = 0;

    // The office's copy has a school of its own: nothing asked, nothing
    // of PC2's written over it.
    Altro(condivisa_ + "/Paxoria/ArkPaxo.mdb",
          "INSERT INTO TGenerica (StCode1, StDesc, Alpha, Numero, Help) VALUES ('Scuola.CodiceINPDAP', '(a) Scuola.CodiceINPDAP', '6000000', 0, 'x')");
    Libreria::LeggiDatiScuola();
    reg_.messaggi.clear();
    DatiScuolaUfficio::ProponiCopiaAllAvvio();
    EXPECT_TRUE(reg_.messaggi.empty());
    EXPECT_EQ(Ufficio().value("CODICEINPDAP"), "6000000");
    EXPECT_FALSE(Ufficio().contains("PROVINCIA"));
}

// A copy the office's archive refuses halfway is told, leaves nothing
// written, and is offered again at the next start.
TEST_F(ScuolaSullaCondivisa, ACopyThatFailsIsToldAndOfferedAgain) {
    AvviaPC2(kScuolaDiPC2);
    Altro(condivisa_ + "/Paxoria/ArkPaxo.mdb",
          "CREATE TRIGGER pieno BEFORE INSERT ON TGenerica WHEN NEW.StCode1 = 'Scuola.CodiceINPDAP' "
          "BEGIN SELECT RAISE(ABORT, 'disco pieno'); END");
    reg_.Rispondi(Sistema::Risposta::Si);
    QStringList registro;
    const Dao::RegistroGuasti vecchio = Dao::ImpostaRegistroGuasti([&](const QString& t) { registro << t; });
    DatiScuolaUfficio::ProponiCopiaAllAvvio();
    Dao::ImpostaRegistroGuasti(vecchio);
    ASSERT_EQ(reg_.messaggi.size(), 2u);
    EXPECT_EQ(reg_.messaggi[1].titolo, "ERRORE");
    const QString& testo = reg_.messaggi[1].testo;
    EXPECT_TRUE(testo.startsWith("I dati della scuola non sono stati copiati nell'archivio dell'ufficio")) << testo.toStdString();
    // The refusal in the office's words; the archive's own text, with its
    // statement, in the log only.
    EXPECT_TRUE(testo.contains("i dati sono in contrasto con quelli gia' presenti")) << testo.toStdString();
    for (const char* grezzo : {"disco pieno", "INSERT", "["}) EXPECT_FALSE(testo.contains(QLatin1String(grezzo))) << testo.toStdString();
    EXPECT_TRUE(registro.join("\n").contains("disco pieno")) << registro.join("\n").toStdString();
    EXPECT_TRUE(Ufficio().isEmpty()) << "nothing half copied";
    reg_.messaggi.clear();
    DatiScuolaUfficio::ProponiCopiaAllAvvio();
    EXPECT_EQ(reg_.messaggi.size(), 2u) << "asked again";
}

TEST_F(ScuolaSullaCondivisa, AComputerWithoutSchoolSettingsIsAskedNothing) {
    AvviaPC2("");
    DatiScuolaUfficio::ProponiCopiaAllAvvio();
    EXPECT_TRUE(reg_.messaggi.empty());
}

// On a share the settings and the rows are rows of the office's archive:
// one transaction. A commit the archive refuses keeps neither.
TEST_F(ScuolaSullaCondivisa, OnAShareTheSettingsAndTheRowsAreSavedTogetherOrNot) {
    Ambiente& pc2 = AvviaPC2(kScuolaDiPC2);
    reg_.RispondiPredefinita();
    DatiScuolaUfficio::ProponiCopiaAllAvvio();
    ASSERT_EQ(Ufficio().value("NOMEPRESIDE"), "Anna Bianchi");
    pc2.UserDB = Dao::Database::ApriSQLite(pc2.ArchivioUtente, {.attesaMs = 200});
    auto m = Apri(3003);
    m->StrText(QStringLiteral("NomePreside"))->SetValue(QStringLiteral("Carla Neri"));
    m->SetStrFast(QStringLiteral("Email"), QStringLiteral("segreteria@liceo.example"));
    const QString archivio = condivisa_ + "/Paxoria/ArkPaxo.mdb";
    auto lettore = Dao::Database::ApriSQLite(archivio);
    lettore->Execute("BEGIN");
    lettore->Scalare("SELECT count(*) FROM TGenerica");
    reg_.messaggi.clear();
    Tasto(*m, kF9);
    lettore->Execute("ROLLBACK");
    EXPECT_FALSE(m->IsUnloaded());
    ASSERT_EQ(reg_.messaggi.size(), 1u);
    EXPECT_EQ(reg_.messaggi[0].testo, Dao::MessaggioOccupato());
    EXPECT_EQ(Ufficio().value("NOMEPRESIDE"), "Anna Bianchi");
    EXPECT_EQ(Riga(*pc2.UserDB, "Email"), "<nessuna riga>");
    EXPECT_FALSE(QFile::exists(DatiScuolaInSospeso::File())) << "one store: no note for the next start";

    Tasto(*m, kF9);
    EXPECT_TRUE(m->IsUnloaded());
    EXPECT_EQ(Ufficio().value("NOMEPRESIDE"), "Carla Neri");
    EXPECT_EQ(Riga(*pc2.UserDB, "Email"), "segreteria@liceo.example");
}

}  // namespace
