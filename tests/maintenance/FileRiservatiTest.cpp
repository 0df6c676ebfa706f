// Files the program makes that hold the office's personal data (fiscal
// codes, bank accounts, staff names) are their owner's only, whatever the
// umask leaves open and whatever the file at that name allowed before:
// the archives a first start makes (through the real start), a new
// archive, the documents in PDF, the spreadsheet lists, the log. Nothing
// is written through a link at a document's name.
#include "frame/SupportoAvvio.h"
#include "maintenance/ArchiviProva.h"
#include "maintenance/VRUpdateDB.h"
#include "output/ExcelFile.h"
#include "platform/Impaginazione.h"
#include "platform/LibreriaPDF.h"

#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace SupportoAvvio;

namespace {

mode_t modo(const QString& f) {
    struct stat st {};
    return ::lstat(QFile::encodeName(f).constData(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// While one lives, the process runs with that umask.
class ConUmask {
public:
    explicit ConUmask(mode_t m) : vecchia_(::umask(m)) {}
    ~ConUmask() { ::umask(vecchia_); }
    ConUmask(const ConUmask&) = delete;
    ConUmask& operator=(const ConUmask&) = delete;

private:
    mode_t vecchia_;
};

class FileRiservati : public RadiceProgramma {};

// A first start with the installed template readable by all (as an
// install leaves it): the user archive and the work archive it makes are
// the owner's only, under an office's usual umasks.
TEST_F(FileRiservati, AFirstStartMakesArchivesOnlyTheirOwnerReads) {
    Ambiente& a = radice.env();
    for (const mode_t maschera : {mode_t(022), mode_t(002)}) {
        SCOPED_TRACE(maschera);
        Chiudi();
        a.DirittoA00 = a.DirittoA0 = false;
        QDir(a.RootPath + "/Paxoria").removeRecursively();
        QFile::remove(a.RootPath + "/PrgLIQ/Archivio/LIQ.mdb");
        ASSERT_TRUE(QFile(a.ArchivioVuoto).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        const ConUmask umask(maschera);
        Avvia();
        EXPECT_EQ(modo(a.RootPath + "/Paxoria/ArkPaxo.mdb"), 0600u);
        EXPECT_EQ(modo(a.RootPath + "/PrgLIQ/Archivio/LIQ.mdb"), 0600u);
    }
}

TEST_F(FileRiservati, DocumentsListsArchivesAndTheLogAreTheOwnersOnly) {
    const ConUmask umask(022);
    QTemporaryDir d;
    const std::vector<std::pair<const char*, std::function<bool(const QString&)>>> scrittori = {
        {"PDF document",
         [](const QString& f) {
             LibreriaPDF pdf;
             if (pdf.BeginDocument(f, QString()) != 1) return false;
             pdf.BeginPage(595, 842, QStringLiteral("topdown"));
             pdf.EndPage(QString());
             pdf.EndDocument(QString());
             return true;
         }},
        {"printed form as PDF", [](const QString& f) { return Impaginazione::ScriviPdf({Impaginazione::Pagina{}}, f); }},
        {"spreadsheet list",
         [](const QString& f) {
             ExcelFile xl;
             return xl.CreateFile(f) == 0 && xl.CloseFile() == 0;
         }},
        {"new archive",
         [](const QString& f) {
             auto db = Dao::Database::ApriSQLite(f, {.crea = true});
             db->Execute("CREATE TABLE T (X LONG)");
             return true;
         }},
        {"log", [](const QString& f) { return VRUpdateDB::WriteLog("PRINT", f, "riga"); }},
    };
    for (const auto& [cosa, scrivi] : scrittori) {
        for (const bool cePrima : {false, true}) {
            SCOPED_TRACE(std::string(cosa) + (cePrima ? ", over an earlier file readable by all" : ""));
            const QString f = d.filePath(QString::fromUtf8(cosa).replace(' ', '_'));
            QFile::remove(f);
            if (cePrima && std::string(cosa) != "new archive") {
                QFile vecchio(f);
                ASSERT_TRUE(vecchio.open(QIODevice::WriteOnly));
                vecchio.close();
                ASSERT_TRUE(vecchio.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
            }
            ASSERT_TRUE(scrivi(f));
            EXPECT_GT(QFileInfo(f).size(), 0);
            // The log appends to what is there: an earlier file keeps its
            // mode (never widened); every new file is the owner's only.
            if (!(cePrima && std::string(cosa) == "log")) {
                EXPECT_EQ(modo(f), 0600u);
            }
        }
    }
}

// A link at a document's name is never written through: the file it
// leads to is left as it was.
TEST_F(FileRiservati, NoDocumentIsWrittenThroughALink) {
    QTemporaryDir d;
    const QString altrui = d.filePath("altrui.txt");
    ArchiviProva::ScriviFile(altrui, "di un altro");
    const QString documento = d.filePath("documento.pdf");
    ASSERT_TRUE(QFile::link(altrui, documento));
    LibreriaPDF pdf;
    EXPECT_EQ(pdf.BeginDocument(documento, QString()), -1);
    EXPECT_FALSE(Impaginazione::ScriviPdf({Impaginazione::Pagina{}}, documento));
    EXPECT_EQ(ArchiviProva::LeggiTesto(altrui), "di un altro");
}

// A link that takes a document's name after the document was made (while
// its pages are written) is not followed either: the pages go to the file
// made, the file the link leads to is left as it was.
TEST_F(FileRiservati, ALinkPutAtADocumentsNameWhileItIsWrittenIsNotFollowed) {
    QTemporaryDir d;
    const QString altrui = d.filePath("altrui.txt");
    ArchiviProva::ScriviFile(altrui, "di un altro");
    const QString documento = d.filePath("documento.pdf");
    const QString fatto = d.filePath("fatto.pdf");
    LibreriaPDF pdf;
    ASSERT_EQ(pdf.BeginDocument(documento, QString()), 1);
    // The file made keeps a second name; a link takes the first.
    ASSERT_EQ(::link(QFile::encodeName(documento).constData(), QFile::encodeName(fatto).constData()), 0);
    ASSERT_TRUE(QFile::remove(documento));
    ASSERT_TRUE(QFile::link(altrui, documento));
    pdf.BeginPage(595, 842, QStringLiteral("topdown"));
    pdf.FitTextline(QStringLiteral("riservato"), 50, 100, QString());
    pdf.EndPage(QString());
    pdf.EndDocument(QString());
    EXPECT_EQ(pdf.PageCount(), 1);
    EXPECT_EQ(ArchiviProva::LeggiTesto(altrui).toStdString(), "di un altro");
    QFile f(fatto);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5) == "%PDF-");
    EXPECT_EQ(modo(fatto), 0600u);
}

}  // namespace
