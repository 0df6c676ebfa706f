/*
 * Exercises the maintenance service against a throwaway root: null repair, news and FAQ lists,
 * wrapping of change notes, the rights table, refusals, archive swaps, options, floppy and
 * pen-drive backup and restore, the operations page, and the shared-archive mode. Each fixture
 * test opens the user archive on demand with apri() and closes it in TearDown; Registratore
 * collects every message shown and can answer the restore question. Tests that need a medium or a
 * copy window install their own DiskService::Servizi or NewCopyForm window and put the previous
 * one back at the end, since both are process-wide. Operations that swap the archive throw
 * Sistema::ProgrammaTerminato and leave UserDB empty, so a test reopens with apri() before the
 * next step.
 */
#include "maintenance/DiskService.h"

#include "frame/Library.h"
#include "maintenance/ArchiviProva.h"
#include "maintenance/NewCopyForm.h"
#include "platform/BloccoPresenza.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"
#include "support/OrdineTab.h"
#include "support/TestiInteri.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ArchiviProva;
using DiskService::Verdetto;

namespace {

// U is the user archive path and base is U without its last three characters, so base + "OLD",
// "DUE" or "UNO" name the sibling files kept or left by a swap; for an archive X.mdb, base is "X."
// and the kept copy is "X.OLD".
class DiskServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        U = radice.env().ArchivioUtente;
        base = U.left(U.size() - 3);
    }
    // Closes whatever archive the test opened before the temporary root and the recorder are
    // destroyed.
    void TearDown() override { radice.env().UserDB.reset(); }
    // Opens U afresh; tests call it again after an operation has closed UserDB.
    void apri() { radice.env().UserDB = Dao::Database::ApriSQLite(U); }

    RadiceTemporanea radice;
    // Records the title and text of each message and, through Rispondi, the answer the next
    // question gets.
    Registratore reg;
    QString U, base;
};

TEST_F(DiskServiceTest, NullRepairWritesTypedZeros) {
    // 'Manca' is listed in DBAllinea with no table behind it, so the repair must pass over a
    // missing table without throwing; NonElencata exists but is not listed.
    Crea(U, QString(kSistema) + R"(
        INSERT INTO DBInfo VALUES (1, 1.0, '1.0', NULL);
        INSERT INTO DBAllinea VALUES ('Tutti', 1, NULL, 0), ('Manca', 1, NULL, 0);
        CREATE TABLE Tutti (Id COUNTER, Si BOOLEAN, B BYTE, S SHORT, L LONG, C CURRENCY, F SINGLE, D DOUBLE,
                            Dt DATETIME, T TEXT(10), M MEMO TEXT, Bin BINARY);
        INSERT INTO Tutti (Si) VALUES (NULL);
        INSERT INTO Tutti (Si, B, S, L, C, F, D, Dt, T, M, Bin) VALUES (1, 2, 3, 4, 5.5, 6.5, 7.5, '2020-01-02', 'x', 'y', X'01');
        CREATE TABLE NonElencata (T TEXT(10));
        INSERT INTO NonElencata VALUES (NULL);)");
    apri();
    // Expected per type: integer 0 for flags and whole numbers, 0.0 for DOUBLE, '1899-12-30' for
    // DATETIME, '' for text and memo, 0 for binary; the second row, which has no NULLs, must come
    // back unchanged.
    DiskService::ControlloCampiNulli();
    auto& db = *radice.env().UserDB;
    // quote() shows the stored value with its storage class.
    EXPECT_EQ(Righe(db, "SELECT quote(Si), quote(B), quote(S), quote(L), quote(C), quote(F), quote(D), quote(Dt), quote(T), "
                        "quote(M), quote(Bin) FROM Tutti ORDER BY Id"),
              (QStringList{"0|0|0|0|0|0|0.0|'1899-12-30'|''|''|0",
                           "1|2|3|4|5.5|6.5|7.5|'2020-01-02'|'x'|'y'|X'01'"}));
    // Only tables listed in DBAllinea are repaired; an unlisted table keeps its NULL.
    EXPECT_EQ(Righe(db, "SELECT T FROM NonElencata"), QStringList{"<NULL>"});
}

// "Le novita'" and "F.A.Q." with nothing to show say so, besides the buzz.
TEST_F(DiskServiceTest, EmptyNewsAndQuestionListsSaySo) {
    // Points the news source at a file that does not exist, so both lists have nothing to show.
    radice.env().ArchivioVuoto = radice.percorso(QStringLiteral("manca.mdb"));
    const struct {
        std::function<void()> elenco;
        const char* titolo;
        const char* testo;
    } casi[] = {
        {DiskService::ElencoVariazioni, "Le novita'", "Non ci sono novita' da mostrare"},
        {DiskService::ElencoFAQ, "F.A.Q.", "Non ci sono ancora domande e risposte"},
    };
    for (const auto& c : casi) {
        reg.messaggi.clear();
        c.elenco();
        // ASSERT rather than EXPECT, so reg.messaggi[0] below is never read on an empty list.
        ASSERT_EQ(reg.messaggi.size(), 1u) << c.titolo;
        EXPECT_EQ(reg.messaggi[0].titolo, QString::fromUtf8(c.titolo));
        EXPECT_TRUE(reg.messaggi[0].testo.contains(QString::fromUtf8(c.testo))) << c.titolo;
    }
    // A questions file with blank lines only is as good as none.
    QDir().mkpath(radice.env().CartellaPEF);
    // A FAQ file holding only blank and space-only lines must give the same single message as no
    // file at all.
    QFile f(radice.env().CartellaPEF + QStringLiteral("/FAQ.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\n  \n");
    f.close();
    reg.messaggi.clear();
    DiskService::ElencoFAQ();
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_EQ(reg.messaggi[0].titolo, "F.A.Q.");
}

TEST(DiskServiceRighe, ChangeNotesWrapAtSemicolonsAndNinetyCharacters) {
    // 17 × 7 + 6 = 125 characters; the expected first line is 12 words (83 characters after
    // trimming), the second 5 words plus "ultima" (41 characters).
    const QString lungo = QString("parola ").repeated(17) + "ultima";   // 125 characters, no ";"
    // With no space to break at, the cut falls at exactly 90: 120 x's give 90 and 30.
    const QString senzaSpazi = QString(120, 'x');
    const struct {
        QString nota;
        QStringList righe;
    } casi[] = {
        {"Nuova stampa;Corretto il calcolo", {"Nuova stampa;", "Corretto il calcolo"}},
        {lungo, {QString("parola ").repeated(12).trimmed(), QString("parola ").repeated(5) + "ultima"}},
        {senzaSpazi, {QString(90, 'x'), QString(30, 'x')}},
        {"  una;  due ;", {"una;", "due ;"}},
        {"", {}},
    };
    for (const auto& c : casi) {
        QString testo = c.nota, riga;
        QStringList out;
        // Each call removes one line from the front of testo and writes it, indented by ten
        // spaces, into riga; the cap of ten calls ends the loop even if a call consumed nothing.
        for (int i = 0; i < 10 && !testo.isEmpty(); ++i) {
            DiskService::ElencoVariazioniRigo(testo, riga);
            ASSERT_TRUE(riga.startsWith(QString(10, ' ')));
            out << riga.mid(10);
        }
        EXPECT_EQ(out, c.righe) << c.nota.toStdString();
    }
    // Backslash and slash paths both work; a leading "Ark" and the extension, in either case, are
    // dropped, and a name with no extension gives "".
    EXPECT_EQ(DiskService::NomeBreveArchivio("C:\\Varnelo\\Paxoria\\ArkPaxo.mdb"), "Paxo");
    EXPECT_EQ(DiskService::NomeBreveArchivio("/r/Paxoria/Altro.MDB"), "Altro");
    EXPECT_EQ(DiskService::NomeBreveArchivio("/r/Paxoria/Altro"), "");
}

TEST(DiskServiceDiritti, RightsTableOfTheOperations) {
    RadiceTemporanea radice;
    Ambiente& env = radice.env();
    // One row per combination of read-only flag, A00 right, ReteV2 server and active login; attesi
    // lists the verdict expected for each operation in the order of the loop below.
    const struct {
        int soloLettura;
        bool a00, server, login;
        QList<Verdetto> attesi;   // ops 1, 5, 6, 10, 12, 14, 2
    } casi[] = {
        {0, true, false, false, {Verdetto::Esegui, Verdetto::Esegui, Verdetto::Esegui, Verdetto::Esegui, Verdetto::Buz, Verdetto::Esegui, Verdetto::Esegui}},
        {-1, true, false, true, {Verdetto::NonAutorizzato, Verdetto::NonAutorizzato, Verdetto::NonAutorizzato, Verdetto::Esegui, Verdetto::Esegui, Verdetto::NonAutorizzato, Verdetto::Esegui}},
        {0, false, false, true, {Verdetto::NonAutorizzato, Verdetto::Esegui, Verdetto::NonAutorizzato, Verdetto::Esegui, Verdetto::Esegui, Verdetto::NonAutorizzato, Verdetto::Esegui}},
        {0, true, true, false, {Verdetto::Esegui, Verdetto::Esegui, Verdetto::NonInRete, Verdetto::Esegui, Verdetto::Esegui, Verdetto::NonInRete, Verdetto::Esegui}},
        {0, false, true, false, {Verdetto::NonAutorizzato, Verdetto::Esegui, Verdetto::NonAutorizzato, Verdetto::Buz, Verdetto::Esegui, Verdetto::NonAutorizzato, Verdetto::Esegui}},
    };
    for (const auto& c : casi) {
        env.SoloLettura = c.soloLettura;
        env.DirittoA00 = c.a00;
        env.ReteV2 = c.server;
        env.LoginAttivo = c.login;
        QList<Verdetto> visti;
        // E.g. the second row, read-only (-1) with A00 and login, refuses 1, 5, 6 and 14 while 10,
        // 12 and 2 still run.
        for (int op : {1, 5, 6, 10, 12, 14, 2}) visti << DiskService::Consenti(op, env);
        EXPECT_EQ(visti, c.attesi) << c.soloLettura << c.a00 << c.server << c.login;
    }
    // On a shared folder, too, only an administrator opens the users window.
    env.SoloLettura = 0;
    // ReteV2 off, so the verdict on operation 10 comes from the shared-folder mode and the A00
    // right alone.
    env.ReteV2 = false;
    env.ModoReteCondivisa = true;
    env.DirittoA00 = false;
    EXPECT_EQ(DiskService::Consenti(10, env), Verdetto::Buz);
    env.DirittoA00 = true;
    EXPECT_EQ(DiskService::Consenti(10, env), Verdetto::Esegui);
    env.ModoReteCondivisa = false;
}

TEST_F(DiskServiceTest, RefusedOperationsSayWhyAndTouchNothing) {
    Crea(U, QString(kSistema) + "INSERT INTO DBInfo VALUES (3, 3.0, '3', NULL);");
    apri();
    // A00 is granted, so the refusal comes from read-only alone, as in the second row of the
    // rights table.
    radice.env().SoloLettura = -1;
    radice.env().DirittoA00 = true;
    // A hash of the archive file, compared after each refusal to prove nothing was written.
    const QByteArray prima = Impronta(U);
    for (int op : {1, 5, 6, 14}) {
        reg.messaggi.clear();
        EXPECT_FALSE(DiskService::EseguiOperazione(op));
        ASSERT_EQ(reg.messaggi.size(), 1u);
        EXPECT_EQ(reg.messaggi[0].testo, "Operatore non autorizzato");
        EXPECT_EQ(reg.messaggi[0].titolo, "ATTENZIONE");
    }
    EXPECT_EQ(Impronta(U), prima);
    // A read-only run makes no backup, and says why.
    reg.messaggi.clear();
    // Compress is the backup path; in read-only it must show exactly one message and leave the
    // archive as it was.
    DiskService::Compress();
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_EQ(reg.messaggi[0].testo, "Copia di sicurezza non eseguita: la procedura e' in sola lettura.");
    EXPECT_EQ(Impronta(U), prima);
}

TEST_F(DiskServiceTest, CompactionAndReorganisationSwapTheArchiveAndKeepTheOldOne) {
    Crea(U, QString(kSistema) + R"(
        INSERT INTO DBInfo VALUES (2, 2.0, '2', NULL), (3, 3.0, '3', NULL);
        CREATE TABLE Anagrafe (Kodip LONG, Nome TEXT(50));
        INSERT INTO Anagrafe VALUES (1, 'Rossi'), (2, 'Bianchi');)");
    {
        // A leftover copy from an earlier repair; after the compaction neither it nor a "UNO" file
        // may remain.
        QFile due(base + "DUE");
        ASSERT_TRUE(due.open(QIODevice::WriteOnly));
        due.write("copia di una riparazione");
    }
    apri();
    QByteArray prima = Impronta(U);
    // The compaction closes UserDB, keeps the previous archive byte for byte as base + "OLD" and
    // ends the program by throwing.
    EXPECT_THROW(DiskService::CompattaDatabase(), Sistema::ProgrammaTerminato);
    EXPECT_FALSE(radice.env().UserDB);
    EXPECT_EQ(Impronta(base + "OLD"), prima);
    EXPECT_FALSE(QFile::exists(base + "DUE"));
    EXPECT_FALSE(QFile::exists(base + "UNO"));
    ASSERT_EQ(reg.messaggi.size(), 1u);
    // The message keeps its leading spaces and a bare "\r" before the second line.
    EXPECT_EQ(reg.messaggi[0].testo, "      Database compattato!\r (Riavviare il programma)");
    {
        // The scope closes this connection before apri() opens U again below.
        auto db = Apri(U);
        EXPECT_EQ(Righe(*db, "SELECT Kodip, Nome FROM Anagrafe ORDER BY Kodip"), (QStringList{"1|Rossi", "2|Bianchi"}));
    }

    apri();
    prima = Impronta(U);
    // The reorganisation overwrites base + "OLD" with the archive as it is now, so prima is taken
    // again just before.
    EXPECT_THROW(DiskService::CompressioneDataBase(), Sistema::ProgrammaTerminato);
    EXPECT_EQ(Impronta(base + "OLD"), prima);
    auto db = Apri(U);
    // After the reorganisation DBInfo still has two rows, each with DBVersion 1, and Anagrafe
    // keeps both of its rows.
    EXPECT_EQ(Righe(*db, "SELECT DBVersion FROM DBInfo"), (QStringList{"1", "1"}));
    EXPECT_EQ(Righe(*db, "SELECT COUNT(*) FROM Anagrafe"), QStringList{"2"});
}

TEST_F(DiskServiceTest, OptionsAreShownAndWrittenBack) {
    // With nothing stored yet: floppy medium, version check on, no PDF printing.
    DiskService::Impostazioni i = DiskService::MostraImpostazioni();
    EXPECT_FALSE(i.penDrive);
    EXPECT_TRUE(i.controlloVersione);
    EXPECT_FALSE(i.stampaPDF);
    // Opening the page stores the medium it shows.
    EXPECT_EQ(Library::ReadRegistryValue("LocalPC", "Backup"), "FLOPPY");
    // true selects the pen drive; Check1_Click(false) turns the version check off, which is stored
    // as "NO".
    DiskService::Option_Click(true);
    DiskService::Check1_Click(false);
    i = DiskService::MostraImpostazioni();
    EXPECT_TRUE(i.penDrive);
    EXPECT_FALSE(i.controlloVersione);
    EXPECT_EQ(Library::ReadRegistryValue("LocalPC", "ControlloVersione"), "NO");
}

// The floppy road's single-file copy goes to the folder the operator picks;
// cancelling there is a failed copy.
TEST_F(DiskServiceTest, SingleFileOnTheFloppyRoad) {
    QTemporaryDir supporto;
    const QString file = radice.percorso("LQ.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("dati");
    }
    QString scelta = supporto.path();
    int annullaA = -1;
    // ImpostaServizi returns the services it replaces, restored at the end. ScegliSupporto answers
    // with the chosen folder; Avanzamento returns false, cancelling, once progress reaches
    // annullaA, and never while annullaA is -1.
    DiskService::Servizi vecchi = DiskService::ImpostaServizi(
        {.ScegliSupporto = [&](const QString&) { return scelta; },
         .Avanzamento = [&](int p, const QString&) { return annullaA < 0 || p < annullaA; }});
    // Starts true so the test sees CopiaFile clear it on success.
    bool errore = true;
    // The "A:/" destination is written into the folder ScegliSupporto returns, under the same file
    // name.
    DiskService::CopiaFile(file, "A:/LQ.txt", errore, QString(), false);
    EXPECT_FALSE(errore);
    EXPECT_EQ(LeggiTesto(supporto.path() + "/LQ.txt"), "dati");
    // With the last argument true the copy goes the other way, from the medium to a local path.
    DiskService::CopiaFile(supporto.path() + "/LQ.txt", radice.percorso("preso.txt"), errore, QString(), true);
    EXPECT_FALSE(errore);
    EXPECT_EQ(LeggiTesto(radice.percorso("preso.txt")), "dati");
    // Cancelled half-way: an error, and nothing half-written on the medium.
    annullaA = 50;
    // Removes the earlier copy so an empty folder, hidden files included, proves the cancelled
    // copy left nothing behind.
    QFile::remove(supporto.path() + "/LQ.txt");
    DiskService::CopiaFile(file, "A:/LQ.txt", errore, QString(), false);
    EXPECT_TRUE(errore);
    EXPECT_TRUE(QDir(supporto.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    ASSERT_FALSE(reg.messaggi.empty());
    EXPECT_EQ(reg.messaggi.back().testo, "L'operazione di copia file non è riuscita!!");
    DiskService::ImpostaServizi(vecchi);
}

}  // namespace

namespace {

// The page as the operator sees it: the stored options, the old-archive
// button only beside an old archive, and an operation run by any mouse button.
TEST_F(DiskServiceTest, PageShowsOptionsAndRunsOperationsOnAnyButton) {
    Crea(U, QString(kSistema) + "INSERT INTO DBInfo VALUES (3, 3.0, '3', NULL);");
    apri();
    // Read-only, so the click below is answered by a refusal message, which proves the right
    // button reached the operation.
    radice.env().SoloLettura = -1;
    {
        DiskService::Finestra pagina;
        EXPECT_EQ(Library::ReadRegistryValue("LocalPC", "Backup"), "FLOPPY");
        // Button 14 (old archive) stays hidden while no old archive lies beside U.
        EXPECT_TRUE(pagina.B1(14)->isHidden());
        pagina.show();
        QTest::mouseClick(pagina.B1(0), Qt::RightButton);
        ASSERT_EQ(reg.messaggi.size(), 1u);
        EXPECT_EQ(reg.messaggi[0].testo, "Operatore non autorizzato");
    }
    // A "Vecchio" archive in the same folder makes button 14 visible on a page built afterwards.
    Crea(QFileInfo(U).absolutePath() + "/VecchioArkPaxo.mdb", QString(kSistema));
    DiskService::Finestra pagina;
    EXPECT_FALSE(pagina.B1(14)->isHidden());

    // What this system does not have says so on its button, whole, and
    // says it again when pressed.
    pagina.show();
    for (int i : {1, 2, 6, 7, 8, 12}) {
        QPushButton* b = pagina.B1(i);
        EXPECT_TRUE(b->text().endsWith("(non disponibile)")) << i;
        // The text must fit the button with at least 12 pixels to spare.
        EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 12, b->width()) << b->text().toStdString();
    }
    // Helpers that check every text is shown whole and the tab order follows the rows of the page.
    EXPECT_TRUE(TestiInteri::Interi(&pagina));
    EXPECT_TRUE(OrdineTab::SegueLeRighe(&pagina));
    // A desktop whose font is larger than the one the page was drawn with:
    // the texts are drawn smaller, never cut.
    {
        // Puts the application font back when the scope ends, so later pages are drawn with the
        // usual font.
        struct CarattereDellApplicazione {
            QFont prima = QApplication::font();
            ~CarattereDellApplicazione() { QApplication::setFont(prima); }
        } ripristino;
        QFont grande = ripristino.prima;
        grande.setPointSize(13);
        QApplication::setFont(grande);
        DiskService::Finestra ingrandita;
        ingrandita.show();
        EXPECT_TRUE(TestiInteri::Interi(&ingrandita));
    }
    // Pressing an unavailable operation repeats, in a message, that it is not available.
    for (int i : {1, 6, 7}) {
        reg.messaggi.clear();
        QTest::mouseClick(pagina.B1(i), Qt::LeftButton);
        ASSERT_EQ(reg.messaggi.size(), 1u) << i;
        EXPECT_EQ(reg.messaggi[0].testo, "La funzione richiesta non e' disponibile in questa versione.");
    }
}

}  // namespace

namespace {

// The menu's backup and the page's restore on the pen-drive road, end to end.
TEST_F(DiskServiceTest, BackupFromTheMenuAndRestoreFromThePage) {
    QTemporaryDir supporto;
    Crea(U, QString(kSistema) + R"(
        INSERT INTO DBInfo VALUES (3, 3.0, '3', NULL);
        CREATE TABLE Anagrafe (Kodip LONG, Nome TEXT(50));
        INSERT INTO Anagrafe VALUES (1, 'Rossi');)");
    apri();
    radice.env().DirittoA00 = true;
    // A stored PENDRIVE setting sends the backup down the pen-drive road instead of the floppy
    // one.
    Library::WriteRegistryValue("LocalPC", "Backup", "PENDRIVE");
    // Replaces the copy window with one that presses Continue on the temporary folder; the
    // previous window comes back at the end.
    NewCopyForm::Finestra vecchia =
        NewCopyForm::ImpostaFinestra([&](NewCopyForm& f) { f.BtContinua_Click(supporto.path()); });
    DiskService::Compress();
    EXPECT_TRUE(radice.env().UserDB);   // the backup leaves the program running
    // Exactly one backup must sit in the program's backup folder on the medium.
    EXPECT_EQ(NewCopyForm::CheckBackupDir(supporto.path() + "/varnelo/bck/PRGLIQ").size(), 1);
    // Emptying the table makes the restore visible: Rossi can only come back from the backup.
    radice.env().UserDB->Execute("DELETE FROM Anagrafe");
    // An archive kept from others stays so after the restore.
    ASSERT_TRUE(QFile(U).setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    // Operation 1 is the restore; true means it ran and the program must close, with UserDB
    // already released.
    EXPECT_TRUE(DiskService::EseguiOperazione(1));
    EXPECT_EQ(QFileInfo(U).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_FALSE(radice.env().UserDB);
    NewCopyForm::ImpostaFinestra(vecchia);
    auto db = Apri(U);
    EXPECT_EQ(Righe(*db, "SELECT Nome FROM Anagrafe"), QStringList{"Rossi"});
    EXPECT_EQ(reg.messaggi.back().testo, "Ripristino eseguito.\r\nRiavviare il programma.");
}

}  // namespace

namespace {

// An archive with the system tables and two Anagrafe rows, shared by the last two tests.
const QString kArchivioServizio = QString(kSistema) + R"(
    INSERT INTO DBInfo VALUES (3, 3.0, '3', NULL);
    CREATE TABLE Anagrafe (Kodip LONG, Nome TEXT(50));
    INSERT INTO Anagrafe VALUES (1, 'Rossi'), (2, 'Bianchi');)";

// Opens its own connection and returns the names ordered by Kodip; the connection closes when the
// function returns.
QStringList nomiAnagrafe(const QString& archivio) {
    auto db = Apri(archivio);
    return Righe(*db, "SELECT Nome FROM Anagrafe ORDER BY Kodip");
}

// The floppy road (no Backup setting): each step says what happened, the
// settings file goes to the medium with the archive and comes back with
// it, and the restore asks before it overwrites; Cancel leaves the page
// and the program as they were.
TEST_F(DiskServiceTest, FloppyRoadSaysWhatHappenedAndCarriesTheSettingsBothWays) {
    QTemporaryDir supporto;
    Crea(U, kArchivioServizio);
    apri();
    // Both rights are granted, so any refusal in this test cannot come from missing rights.
    radice.env().DirittoA00 = radice.env().DirittoA0 = true;
    const QString ini = radice.env().RootPath + "/Varnelo.ini";
    // Settings file whose content must travel to the medium and come back with the restore.
    ScriviFile(ini, "[Scuola]\r\nNome=Liceo di prova\r\n");
    // Empty at first: the first backup runs with no medium chosen.
    QString scelta;
    DiskService::Servizi vecchi = DiskService::ImpostaServizi(
        {.ScegliSupporto = [&](const QString&) { return scelta; }, .Avanzamento = [](int, const QString&) { return true; }});

    // No medium chosen: said, nothing written.
    DiskService::Compress();
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_EQ(reg.messaggi[0].testo, "Copia non eseguita: nessuna unità scelta.");
    // A backup, failed or not, leaves the archive open and the program running.
    EXPECT_TRUE(radice.env().UserDB);

    scelta = supporto.path();
    reg.messaggi.clear();
    DiskService::Compress();
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_EQ(reg.messaggi[0].testo, "Copia eseguita.");
    EXPECT_TRUE(radice.env().UserDB);
    // On the medium the archive is stored under the name Paxo.
    EXPECT_EQ(nomiAnagrafe(supporto.filePath("Paxo")), (QStringList{"Rossi", "Bianchi"}));
    EXPECT_EQ(LeggiTesto(supporto.filePath("Varnelo.ini")), LeggiTesto(ini));
    // What the backup wrote on the medium is its owner's only.
    for (const char* f : {"Paxo", "Varnelo.ini"}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(supporto.filePath(f)).constData(), &st), 0) << f;
        // The mask keeps the permission and special bits; anything but 0600 fails.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << f;
    }

    radice.env().UserDB->Execute("DELETE FROM Anagrafe");
    ScriviFile(ini, "[Scuola]\r\nNome=cambiato\r\n");
    // The changed archive's hash; a cancelled restore must leave it, and a completed one must keep
    // it as base + "OLD".
    const QByteArray cambiato = Impronta(U);
    // Cancel first, so the OK run afterwards starts from the same changed archive.
    for (const auto risposta : {Sistema::Risposta::Annulla, Sistema::Risposta::OK}) {
        reg.messaggi.clear();
        reg.Rispondi(risposta);
        const bool chiude = DiskService::EseguiOperazione(1);
        // EseguiOperazione returns true only when the restore ran and the program must close.
        EXPECT_EQ(chiude, risposta == Sistema::Risposta::OK);
        ASSERT_FALSE(reg.messaggi.empty());
        EXPECT_TRUE(reg.messaggi[0].testo.startsWith("Ripristinare l'archivio dalla copia ")) << reg.messaggi[0].testo.toStdString();
        if (risposta == Sistema::Risposta::Annulla) {
            EXPECT_EQ(reg.messaggi.size(), 1u);
            EXPECT_EQ(Impronta(U), cambiato);
            EXPECT_TRUE(radice.env().UserDB);   // the program goes on
            // A cancelled restore leaves its note in UltimaConferma, not in a further message.
            EXPECT_EQ(radice.env().UltimaConferma, "Ripristino annullato: l'archivio in uso non è stato modificato.");
        }
    }
    // On this road the two lines are joined by "\n", not the "\r\n" of the pen-drive restore.
    EXPECT_EQ(reg.messaggi.back().testo, "Ripristino eseguito.\nRiavviare il programma.");
    EXPECT_EQ(nomiAnagrafe(U), (QStringList{"Rossi", "Bianchi"}));
    EXPECT_EQ(Impronta(base + "OLD"), cambiato);
    // The settings file comes back from the medium, undoing the change written above.
    EXPECT_EQ(LeggiTesto(ini), "[Scuola]\r\nNome=Liceo di prova\r\n");
    DiskService::ImpostaServizi(vecchi);
}

// Runs a second process that keeps the shared archive open (its presence
// lock held shared) until it is killed.
class LettoreCollegato {
public:
    // The child takes the presence lock shared and reports through the pipe with one byte, 1 if it
    // got the lock, then waits for the kill; the parent sets pronto only on reading that 1.
    explicit LettoreCollegato(const QString& archivio) {
        int tubo[2];
        // A failed pipe leaves pid_ at -1 and pronto false, so the test's ASSERT on pronto stops
        // it.
        if (::pipe(tubo) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            BloccoPresenza b(archivio);
            char c = b.Condiviso() ? 1 : 0;
            (void)!::write(tubo[1], &c, 1);
            // The child never returns into the test code; it stays paused, holding the lock, until
            // Chiudi kills it.
            for (;;) ::pause();
        }
        char c = 0;
        pronto = ::read(tubo[0], &c, 1) == 1 && c == 1;
        ::close(tubo[0]);
        ::close(tubo[1]);
    }
    ~LettoreCollegato() { Chiudi(); }
    // SIGKILL, then waitpid reaps the child so its lock is gone before Chiudi returns; pid_ = -1
    // makes the destructor's second call do nothing.
    void Chiudi() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool pronto = false;

private:
    pid_t pid_ = -1;
};

// The file-share mode: nobody swaps the shared archive under another
// computer. With a reader connected, restore, reorganisation and
// compaction are refused naming who is connected, and the archive is
// untouched; with nobody else, the swap runs and its owner cleans the
// session rows the new archive carries. A client computer never restores.
TEST_F(DiskServiceTest, SharedArchiveIsSwappedOnlyWithNobodyElseConnected) {
    // The XBlok row is a session row for another computer, which the cleaning after a swap must
    // remove.
    Crea(U, kArchivioServizio + "CREATE TABLE XBlok (TREK TEXT(10), computer TEXT(50)); INSERT INTO XBlok VALUES ('BLOK', 'ALTRO-PC');");
    Ambiente& env = radice.env();
    env.DirittoA00 = env.DirittoA0 = true;
    env.ModoReteCondivisa = true;
    // This computer is the archive's own, so it is not treated as a client until the last part of
    // the test.
    env.ComputerArchivio = env.NomeComputer();
    // This process also holds the presence lock shared, as a program with the archive open would.
    BloccoPresenza presenza(U);
    ASSERT_TRUE(presenza.Condiviso());
    int pulizie = 0;
    // BloccoEsclusivo tries to take the lock exclusively and, failing, names a fixed connected
    // user; RilasciaEsclusivo returns to shared; PulisciSessioni counts its calls and empties
    // XBlok in the archive it is given.
    DiskService::Servizi vecchi = DiskService::ImpostaServizi(
        {.BloccoEsclusivo =
             [&](QStringList& collegati) {
                 if (presenza.Esclusivo()) return true;
                 collegati << "ALTRO-PC (Rossi) dalle 08:00";
                 return false;
             },
         .RilasciaEsclusivo = [&] { presenza.Condiviso(); },
         .PulisciSessioni = [&](Dao::Database& db) {
             ++pulizie;
             db.Execute("DELETE FROM XBlok");
         }});
    {
        LettoreCollegato lettore(U);
        ASSERT_TRUE(lettore.pronto);
        apri();
        const QByteArray prima = Impronta(U);
        // Restore, reorganisation and compaction must each be refused while the reader holds its
        // lock.
        for (int op : {1, 6, 14}) {
            SCOPED_TRACE(op);
            reg.messaggi.clear();
            EXPECT_FALSE(DiskService::EseguiOperazione(op));
            ASSERT_EQ(reg.messaggi.size(), 1u);
            EXPECT_TRUE(reg.messaggi[0].testo.contains("ALTRO-PC (Rossi) dalle 08:00")) << reg.messaggi[0].testo.toStdString();
            EXPECT_EQ(Impronta(U), prima);
            EXPECT_TRUE(env.UserDB);
        }
        // No "OLD" file: the refused operations never began a swap.
        EXPECT_FALSE(QFile::exists(base + "OLD"));
    }
    // The reader has gone: the compaction runs, and the rows it carried go.
    EXPECT_THROW(DiskService::EseguiOperazione(14), Sistema::ProgrammaTerminato);
    // The cleaning runs exactly once, on the new archive.
    EXPECT_EQ(pulizie, 1);
    {
        auto db = Apri(U);
        EXPECT_EQ(Righe(*db, "SELECT COUNT(*) FROM XBlok"), QStringList{"0"});
    }
    EXPECT_TRUE(QFile::exists(base + "OLD"));

    // A client computer: refused, and the page shows why.
    env.ComputerArchivio = "SERVER-SEGRETERIA";
    apri();
    reg.messaggi.clear();
    EXPECT_FALSE(DiskService::EseguiOperazione(1));
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_EQ(reg.messaggi[0].testo, "Operatore non autorizzato");
    {
        DiskService::Finestra pagina;
        // The restore button names the computer it may be run from, and is drawn struck out.
        EXPECT_EQ(pagina.B1(0)->text(), "Ripristino (non attivo) solo da SERVER-SEGRETERIA");
        EXPECT_TRUE(pagina.B1(0)->font().strikeOut());
        EXPECT_TRUE(TestiInteri::Interi(&pagina));
    }
    DiskService::ImpostaServizi(vecchi);
}

}  // namespace
