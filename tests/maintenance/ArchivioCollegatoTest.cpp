// An office that moved its archive to another disk and left a symbolic
// link at its usual name, through the program's real start and real
// boxes (Enter and Esc): the file the link leads to is the office's
// archive. It opens where it lies, with its logs beside it, and new work
// goes into it; nothing takes the link's place, neither an empty archive
// nor an older copy lying beside the link. A link that leads to no
// archive (a disk not mounted) stops the start and says where it points.
// A swap (a restore) through the link replaces the file it leads to and
// keeps the link.
#include "frame/SupportoAvvio.h"
#include "maintenance/ArchiviProva.h"
#include "maintenance/ArchivioUfficio.h"
#include "support/Tastiera.h"

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace SupportoAvvio;
using ArchiviProva::Impronta;

namespace {

mode_t tipoDelNome(const QString& f) {
    struct stat st {};
    return ::lstat(QFile::encodeName(f).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// What a link holds, as written.
QString testoDelCollegamento(const QString& collegamento) {
    char b[4096];
    const ssize_t n = ::readlink(QFile::encodeName(collegamento).constData(), b, sizeof b);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(b, static_cast<int>(n)));
}

class ArchivioCollegato : public RadiceProgramma {
protected:
    QString cartella() const { return radice.env().RootPath + "/Paxoria"; }
    QString nome() const { return cartella() + "/ArkPaxo.mdb"; }
    QString reale() const { return QDir(disco.path()).filePath("Dati/ArkPaxo.mdb"); }
    void NuovoProcesso() {
        RadiceProgramma::NuovoProcesso();
        radice.env().ArchivioUtente = nome();
        for (const QString& d : {cartella(), QDir(disco.path()).filePath("Dati")}) {
            QDir(d).removeRecursively();
            QDir().mkpath(d);
        }
    }
    // The office's archive on the other disk, the link at its usual name
    // holding what `bersaglio` gives, and a copy of a month ago beside the
    // link when asked. What the link holds.
    QString prepara(const std::function<QString()>& bersaglio, bool copiaVecchia) {
        NuovoProcesso();
        ArchiviProva::ScriviFile(reale(), ArchivioUfficio::Dati());
        const QString b = bersaglio();
        EXPECT_EQ(::symlink(QFile::encodeName(b).constData(), QFile::encodeName(nome()).constData()), 0);
        if (copiaVecchia) {
            ArchiviProva::ScriviFile(cartella() + "/ArkPaxo.OLD", ArchivioUfficio::Dati());
            auto db = Dao::Database::ApriSQLite(cartella() + "/ArkPaxo.OLD");
            db->Execute("DELETE FROM Anagrafe WHERE Codice > 250");
        }
        return b;
    }

    QTemporaryDir disco;   // the other disk
};

TEST_F(ArchivioCollegato, TheFileALinkLeadsToOpensAsTheOfficesArchive) {
    struct Caso {
        const char* nome;
        std::function<QString()> bersaglio;
        bool copiaVecchia;
    };
    const std::vector<Caso> casi = {
        {"absolute link", [&] { return reale(); }, false},
        {"absolute link, a month-old copy beside it", [&] { return reale(); }, true},
        {"relative link", [&] { return QDir(cartella()).relativeFilePath(reale()); }, true},
        {"a link to a link",
         [&] {
             const QString intermedio = QDir(disco.path()).filePath("Dati/Archivio.mdb");
             QFile::remove(intermedio);
             ::symlink("ArkPaxo.mdb", QFile::encodeName(intermedio).constData());
             return intermedio;
         },
         true},
    };
    for (const Caso& c : casi) {
        for (const Tastiera::Tasto tasto : {Tastiera::Tasto::Invio, Tastiera::Tasto::Esc}) {
            SCOPED_TRACE(std::string(c.nome) + (tasto == Tastiera::Tasto::Invio ? ", Enter" : ", Esc"));
            const QString bersaglio = prepara(c.bersaglio, c.copiaVecchia);
            const QByteArray vecchia = Impronta(cartella() + "/ArkPaxo.OLD");
            Tastiera t(tasto);
            ASSERT_FALSE(AvviaOTermina());
            EXPECT_TRUE(t.messaggi.empty()) << t.messaggi[0].testo.toStdString();
            EXPECT_EQ(radice.env().ArchivioUtente, reale());
            Dao::Database& db = *radice.env().UserDB;
            EXPECT_EQ(Dao::InteroDi(db.Scalare("SELECT COUNT(*) FROM Anagrafe")), 300);
            // New work goes into the office's archive, its journal beside it.
            db.BeginTrans();
            db.Execute("INSERT INTO Anagrafe (Codice, StCode1, Cognome) VALUES (9001, '9001', 'Nuovo')");
            EXPECT_TRUE(QFile::exists(reale() + "-journal"));
            EXPECT_FALSE(QFile::exists(nome() + "-journal"));
            db.CommitTrans();
            Chiudi();
            {
                auto letto = ArchiviProva::Apri(reale());
                EXPECT_EQ(Dao::InteroDi(letto->Scalare("SELECT COUNT(*) FROM Anagrafe WHERE Cognome = 'Nuovo'")), 1);
            }
            // The link is as the office left it, nothing set aside, and the
            // old copy untouched.
            EXPECT_EQ(tipoDelNome(nome()), S_IFLNK);
            EXPECT_EQ(testoDelCollegamento(nome()), bersaglio);
            EXPECT_EQ(QDir(cartella()).entryList({"*.estraneo*"}, QDir::AllEntries | QDir::System), QStringList());
            EXPECT_EQ(Impronta(cartella() + "/ArkPaxo.OLD"), vecchia);
        }
    }
}

TEST_F(ArchivioCollegato, ALinkThatLeadsToNoArchiveStopsTheStart) {
    struct Caso {
        const char* nome;
        std::function<QString()> bersaglio;
        const char* detto;
    };
    const std::vector<Caso> casi = {
        {"the other disk not mounted", [&] { return QDir(disco.path()).filePath("NonMontato/ArkPaxo.mdb"); }, "che non c'è"},
        {"a folder", [&] { return QDir(disco.path()).filePath("Dati"); }, "che è una cartella"},
    };
    for (const Caso& c : casi) {
        for (const bool copiaVecchia : {false, true}) {
            for (const Tastiera::Tasto tasto : {Tastiera::Tasto::Invio, Tastiera::Tasto::Esc}) {
                SCOPED_TRACE(std::string(c.nome) + (copiaVecchia ? ", a month-old copy beside it" : "") +
                             (tasto == Tastiera::Tasto::Invio ? ", Enter" : ", Esc"));
                const QString bersaglio = prepara(c.bersaglio, copiaVecchia);
                QFile::remove(reale());
                const QStringList prima = ArchiviProva::Elenco(cartella());
                Tastiera t(tasto);
                EXPECT_TRUE(AvviaOTermina());
                ASSERT_EQ(t.messaggi.size(), 1u);
                const QString testo = t.messaggi[0].testo;
                EXPECT_EQ(t.messaggi[0].pulsanti, Sistema::Pulsanti::OK) << "nothing to choose";
                EXPECT_TRUE(testo.contains(nome() + " è un collegamento simbolico a " + bersaglio)) << testo.toStdString();
                EXPECT_TRUE(testo.contains(QString::fromUtf8(c.detto))) << testo.toStdString();
                EXPECT_TRUE(testo.contains("non crea un archivio vuoto")) << testo.toStdString();
                // Nothing made, moved or restored in its place.
                EXPECT_EQ(ArchiviProva::Elenco(cartella()), prima);
                EXPECT_EQ(testoDelCollegamento(nome()), bersaglio);
                EXPECT_FALSE(radice.env().UserDB);
            }
        }
    }
}

// A restore through the service page after a start through the link: the
// file the link leads to is replaced and kept beside itself as ".old"; the
// link stays a link.
TEST_F(ArchivioCollegato, ARestoreReplacesTheFileTheLinkLeadsTo) {
    prepara([&] { return reale(); }, false);
    QTemporaryDir supporto;
    {
        auto db = Dao::Database::ApriSQLite(reale());
        db->Execute("DELETE FROM Anagrafe WHERE Codice > 100");
    }
    ASSERT_TRUE(QFile::copy(reale(), supporto.filePath("Paxo")));
    {
        auto db = Dao::Database::ApriSQLite(reale());
        db->Execute("INSERT INTO Anagrafe (Codice, StCode1, Cognome) VALUES (9001, '9001', 'Dopo')");
    }
    const QByteArray inUso = Impronta(reale());
    Tastiera t;
    ASSERT_FALSE(AvviaOTermina());
    radice.env().DirittoA00 = radice.env().DirittoA0 = true;
    t.cartella = supporto.path();
    t.clic = {{"Ripristinare l'archivio dalla copia", QMessageBox::Ok}};
    EXPECT_TRUE(DiskService::EseguiOperazione(1));
    Chiudi();
    EXPECT_EQ(tipoDelNome(nome()), S_IFLNK);
    EXPECT_EQ(testoDelCollegamento(nome()), reale());
    EXPECT_EQ(Impronta(QDir(disco.path()).filePath("Dati/ArkPaxo.OLD")), inUso);
    auto db = ArchiviProva::Apri(reale());
    EXPECT_EQ(Dao::InteroDi(db->Scalare("SELECT COUNT(*) FROM Anagrafe")), 100);
}

}  // namespace
