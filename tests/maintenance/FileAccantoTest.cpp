// What lies at an archive's names and is not what SQLite leaves there,
// through the program's real start in the stand-alone mode: a symbolic
// link, a folder or a FIFO at a log's name or at the archive's own is never
// opened, read nor followed, only set aside by its own name and named to
// the office; a log beside the template never reaches the office's archive
// unasked, and the template is read as its file lies; a transaction of the
// work archive a crash interrupted is rolled back, never taken for damage.
#include "frame/SupportoAvvio.h"
#include "maintenance/ArchiviProva.h"
#include "maintenance/ScambioArchivio.h"
#include "maintenance/VRUpdateDB.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace SupportoAvvio;
using ArchiviProva::Impronta;

namespace {

// A start that hangs (a FIFO opened for reading) ends the test process
// with a signal that says so, instead of holding the suite to its timeout.
class Sveglia {
public:
    explicit Sveglia(unsigned secondi) { ::alarm(secondi); }
    ~Sveglia() { ::alarm(0); }
    Sveglia(const Sveglia&) = delete;
    Sveglia& operator=(const Sveglia&) = delete;
};

mode_t tipoSenzaSeguire(const QString& f) {
    struct stat st {};
    return ::lstat(QFile::encodeName(f).constData(), &st) == 0 ? st.st_mode : 0;
}

// Every plain file below `cartella` (links not followed) holding `dati`.
QStringList fileCon(const QString& cartella, const QByteArray& dati) {
    QStringList out;
    QDirIterator it(cartella, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        QFile file(f);
        if (S_ISREG(tipoSenzaSeguire(f)) && file.open(QIODevice::ReadOnly) && file.readAll().contains(dati)) out << f;
    }
    return out;
}

class FileAccanto : public RadiceProgramma {
protected:
    QString cartella() const { return radice.env().RootPath + "/Paxoria"; }
    QString utente() const { return cartella() + "/ArkPaxo.mdb"; }
    QString lavoro() const { return radice.env().RootPath + "/PrgLIQ/Archivio/LIQ.mdb"; }
    void NuovoProcesso() {
        RadiceProgramma::NuovoProcesso();
        reg.messaggi.clear();
    }
    // The office archive of 400 staff, alone in its folder, the office's
    // group able to write it.
    void preparaArchivio() {
        NuovoProcesso();
        QDir(cartella()).removeRecursively();
        QDir().mkpath(cartella());
        ASSERT_TRUE(QFile::copy(radice.env().ArchivioVuoto, utente()));
        QFile(utente()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
        auto db = Dao::Database::ApriSQLite(utente());
        Dao::InTransazione(*db, [&] {
            for (int i = 1; i <= 400; ++i)
                db->Execute("INSERT INTO Anagrafe (Codice, StCode1, Cognome, Nome) VALUES (?, ?, ?, ?)",
                            {i, QString::number(i), QStringLiteral("Cognome%1").arg(i), QStringLiteral("Nome%1").arg(i)});
        });
        db->Close();
    }
    qint64 conta(const QString& sql) { return Dao::InteroDi(radice.env().UserDB->Scalare(sql)); }

    QTemporaryDir altrove;
};

// At each log's name (the journal's, the log's, its index's) a link to a
// clerk's private file or to /dev/zero, a FIFO, a link to a FIFO, a
// folder, and a FIFO at the archive's own name: the start goes on, nothing
// is read through them (no copy of the private file appears in the
// office's folder, at any mode), each is renamed by its own name beside
// the archive and the message names it. (A link at the archive's own name
// is the office's archive: below.)
TEST_F(FileAccanto, NothingButAPlainFileIsReadAtAnArchivesNames) {
    const QByteArray segreto = QByteArray("DATI PRIVATI DELL'IMPIEGATO ").repeated(300);
    const QString privato = altrove.filePath("privato.txt");
    ArchiviProva::ScriviFile(privato, segreto);
    ASSERT_TRUE(QFile(privato).setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    const QString tubo = altrove.filePath("tubo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(tubo).constData(), 0600), 0);

    enum class Cosa { LinkPrivato, LinkZero, Fifo, LinkFifo, Cartella };
    struct Caso {
        const char* suffisso;
        Cosa cosa;
    };
    std::vector<Caso> casi;
    for (const char* s : {"-journal", "-wal"})
        for (const Cosa c : {Cosa::LinkPrivato, Cosa::LinkZero, Cosa::Fifo, Cosa::LinkFifo, Cosa::Cartella}) casi.push_back({s, c});
    casi.push_back({"-shm", Cosa::LinkPrivato});
    casi.push_back({"", Cosa::Fifo});
    for (const Caso& c : casi) {
        SCOPED_TRACE(std::string(c.suffisso) + " " + std::to_string(static_cast<int>(c.cosa)));
        preparaArchivio();
        const QString nome = utente() + c.suffisso;
        if (*c.suffisso == 0) QFile::remove(utente());
        QString bersaglio;
        switch (c.cosa) {
        case Cosa::LinkPrivato: bersaglio = privato; break;
        case Cosa::LinkZero: bersaglio = "/dev/zero"; break;
        case Cosa::LinkFifo: bersaglio = tubo; break;
        case Cosa::Fifo: ASSERT_EQ(::mkfifo(QFile::encodeName(nome).constData(), 0660), 0); break;
        case Cosa::Cartella: ASSERT_TRUE(QDir().mkpath(nome + "/dentro")); break;
        }
        if (!bersaglio.isEmpty()) {
            ASSERT_TRUE(QFile::link(bersaglio, nome));
        }
        const mode_t tipo = tipoSenzaSeguire(nome) & S_IFMT;
        {
            Sveglia sveglia(60);
            Avvia();
        }
        ASSERT_EQ(reg.messaggi.size(), 1u);
        const QString testo = reg.messaggi[0].testo;
        const QStringList messi = QDir(cartella()).entryList({QFileInfo(nome).fileName() + ".*.estraneo"}, QDir::AllEntries | QDir::System);
        ASSERT_EQ(messi.size(), 1) << testo.toStdString();
        const QString messo = cartella() + "/" + messi[0];
        EXPECT_TRUE(testo.contains(nome)) << testo.toStdString();
        EXPECT_TRUE(testo.contains(messo)) << testo.toStdString();
        EXPECT_EQ(tipoSenzaSeguire(messo) & S_IFMT, tipo);
        if (!bersaglio.isEmpty()) {
            EXPECT_EQ(QFile::symLinkTarget(messo), bersaglio);
        }
        // The archive itself set aside: none is left to open, so the start
        // made one from the template; otherwise the office's is open.
        EXPECT_EQ(conta("SELECT COUNT(*) FROM Anagrafe"), *c.suffisso == 0 ? 0 : 400);
        EXPECT_TRUE(S_ISREG(tipoSenzaSeguire(utente())));
        EXPECT_TRUE(fileCon(cartella(), segreto.left(280)).isEmpty()) << fileCon(cartella(), segreto.left(280)).join(", ").toStdString();
        QFile p(privato);
        ASSERT_TRUE(p.open(QIODevice::ReadOnly));
        EXPECT_EQ(p.readAll(), segreto);
        EXPECT_EQ(tipoSenzaSeguire(privato) & 07777, 0600u);
    }
}

// Another copy of the template with a write-ahead log that raises its
// version and drops a table: put beside the program's template, read as
// the template's file lies it changes nothing read from it, and at a start
// it is set aside unasked (the template is read as it lies: no log is
// ever played into it) and said, and the office's archive is neither
// aligned nor touched.
TEST_F(FileAccanto, ALogBesideTheTemplateNeverReachesTheArchive) {
    const QString T = radice.env().ArchivioVuoto;
    QTemporaryDir d;
    const QString altro = d.filePath("ArkVuoto.mdb");
    ASSERT_TRUE(QFile::copy(T, altro));
    QFile(altro).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto db = Dao::Database::ApriSQLite(altro, {.registroWal = true});
        db->Execute("UPDATE DBInfo SET DBVersion = DBVersion + 1");
        db->Execute("DROP TABLE TabProv");
        ::kill(::getpid(), SIGKILL);
    }
    ::waitpid(pid, nullptr, 0);
    ASSERT_GT(QFileInfo(altro + "-wal").size(), 0);
    const QByteArray modelloPrima = Impronta(T);
    const int versione = ScambioArchivio::VersioneArchivio(T);
    ASSERT_TRUE(QFile::copy(altro + "-wal", T + "-wal"));
    EXPECT_EQ(ScambioArchivio::VersioneArchivio(T), versione + 1) << "the log must be one SQLite reads";
    {
        auto db = Dao::Database::ApriSQLite(T, {.immutabile = true});
        EXPECT_EQ(Dao::InteroDi(db->Scalare("SELECT MAX(DBVersion) FROM DBInfo")), versione);
        EXPECT_TRUE(db->EsisteTabella("TabProv"));
    }
    // As someone left it: the log alone.
    QFile::remove(T + "-shm");
    QFile::remove(T + "-wal");
    ASSERT_TRUE(QFile::copy(altro + "-wal", T + "-wal"));

    preparaArchivio();
    reg.Rispondi(Sistema::Risposta::Si);
    reg.RispondiPredefinita();
    Avvia();
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_EQ(reg.messaggi[0].pulsanti, Sistema::Pulsanti::OK);
    EXPECT_TRUE(reg.messaggi[0].testo.contains(T + "-wal non è stato applicato")) << reg.messaggi[0].testo.toStdString();
    EXPECT_EQ(conta("SELECT COUNT(*) FROM Anagrafe WHERE Cognome LIKE 'Cognome%'"), 400);
    EXPECT_EQ(ScambioArchivio::VersioneArchivio(T), versione);
    EXPECT_FALSE(QFile::exists(VRUpdateDB::NomeBackup(utente()))) << "no alignment ran";
    EXPECT_FALSE(QFile::exists(T + "-wal"));
    EXPECT_EQ(QDir(QFileInfo(T).absolutePath()).entryList({"ArkVuoto.mdb-wal.*.estraneo"}).size(), 1);
    EXPECT_EQ(Impronta(T), modelloPrima);
}

// The work archive's writer killed inside a transaction, with the
// write-ahead log the program runs it on and with the rollback journal:
// the next start rolls the transaction back and keeps what was committed
// before it, with no word of damage and nothing set aside; the office is
// told once that it was brought back, and which copies hold the files as
// they were.
TEST_F(FileAccanto, AnInterruptedTransactionOfTheWorkArchiveIsRolledBack) {
    preparaArchivio();
    Avvia();
    for (const bool wal : {true, false}) {
        SCOPED_TRACE(wal ? "write-ahead log" : "rollback journal");
        NuovoProcesso();
        {
            auto db = Dao::Database::ApriSQLite(lavoro());
            db->Execute("DROP TABLE IF EXISTS ProvaInterrotta");
            db->Execute("CREATE TABLE ProvaInterrotta (X TEXT(250))");
            db->Close();
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            auto db = Dao::Database::ApriSQLite(lavoro(), {.registroWal = wal});
            db->Execute("INSERT INTO ProvaInterrotta VALUES ('fatta')");
            db->Execute("PRAGMA cache_size = 1");
            db->BeginTrans();
            for (int i = 0; i < 3000; ++i) db->Execute("INSERT INTO ProvaInterrotta VALUES (?)", {QString(200, 'x')});
            ::kill(::getpid(), SIGKILL);
        }
        ::waitpid(pid, nullptr, 0);
        ASSERT_GT(QFileInfo(lavoro() + (wal ? "-wal" : "-journal")).size(), 0);
        Avvia();
        ASSERT_EQ(reg.messaggi.size(), 1u);
        const QString avviso = reg.messaggi[0].testo;
        EXPECT_TRUE(avviso.contains("è stato applicato all'archivio, come fa SQLite")) << avviso.toStdString();
        EXPECT_FALSE(avviso.contains("ultimo stato salvato")) << avviso.toStdString();
        EXPECT_FALSE(avviso.contains("danneggiat")) << avviso.toStdString();
        const QStringList copie = QDir(QFileInfo(lavoro()).absolutePath()).entryList({"LIQ.mdb.*.bak"});
        ASSERT_EQ(copie.size(), 1);
        EXPECT_TRUE(avviso.contains(QFileInfo(lavoro()).absolutePath() + "/" + copie[0] + (wal ? "-wal" : "-journal"))) << avviso.toStdString();
        EXPECT_TRUE(QDir(QFileInfo(lavoro()).absolutePath()).entryList({"*.estraneo"}).isEmpty());
        QFile::remove(QFileInfo(lavoro()).absolutePath() + "/" + copie[0]);
        QFile::remove(QFileInfo(lavoro()).absolutePath() + "/" + copie[0] + (wal ? "-wal" : "-journal"));
        EXPECT_EQ(ArchiviProva::Righe(*radice.env().DatabaseLIQ, "SELECT X FROM ProvaInterrotta"), QStringList{"fatta"});
        EXPECT_FALSE(QFile::exists(lavoro() + "-journal"));
    }
}

}  // namespace
