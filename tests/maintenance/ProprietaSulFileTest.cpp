// Owner, group and mode of the files the program writes are set on the
// file it wrote, never through its name: in a folder the office's group
// shares another clerk may rename that file and put a symbolic link to any
// file of this user at its name, at any moment. Here the link is put there
// at the very step the program is at (the swap's observer names it), in
// every road that gives a file its owner, group and mode or its name; the
// file the link leads to keeps its mode and bytes, the link is set aside as
// "<name>.<date>.estraneo" and said, and the archive is never a link the
// program published.
#include "maintenance/ArchiviProva.h"
#include "maintenance/ScambioArchivio.h"
#include "platform/Sistema.h"
#include "support/AvvisiRaccolti.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace ArchiviProva;
using Sistema::EsitoProprieta;

namespace {

mode_t modoSenzaSeguire(const QString& f) {
    struct stat st {};
    return ::lstat(QFile::encodeName(f).constData(), &st) == 0 ? st.st_mode : 0;
}

void poniModo(const QString& f, mode_t m) { ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), m), 0) << f.toStdString(); }

class ProprietaSulFile : public ::testing::Test {
protected:
    void SetUp() override {
        U = radice.env().ArchivioUtente;
        QDir().mkpath(QFileInfo(U).absolutePath());
        // This user's private file, elsewhere on the disk.
        privato = altrove.filePath("privato");
        ScriviFile(privato, "la chiave privata\n");
        poniModo(privato, 0600);
    }

    // Another clerk's move: the file at `nome` renamed away, a link to the
    // private file put at its name.
    void scambia(const QString& nome) {
        ASSERT_EQ(::rename(QFile::encodeName(nome).constData(), QFile::encodeName(nome + ".preso").constData()), 0) << nome.toStdString();
        ASSERT_EQ(::symlink(QFile::encodeName(privato).constData(), QFile::encodeName(nome).constData()), 0);
    }

    // The private file as it was; each swapped name set aside (a link
    // still) and said; no other link left in the folder.
    void verifica(const QStringList& scambiati, const QString& cartella) {
        EXPECT_EQ(modoSenzaSeguire(privato) & 07777, 0600u) << "the private file keeps its mode";
        EXPECT_EQ(LeggiTesto(privato), "la chiave privata\n") << "and its bytes";
        for (const QString& n : scambiati) {
            const QFileInfo fi(n);
            const QStringList messi = fi.dir().entryList({fi.fileName() + ".*.estraneo"}, QDir::AllEntries | QDir::System);
            ASSERT_EQ(messi.size(), 1) << n.toStdString() << ": " << fi.dir().entryList(QDir::AllEntries | QDir::System).join(", ").toStdString();
            EXPECT_TRUE(S_ISLNK(modoSenzaSeguire(fi.dir().filePath(messi[0]))));
            EXPECT_TRUE(avvisi.righe.join('\n').contains("al posto del file " + n + " c'era un collegamento simbolico"))
                << avvisi.righe.join('\n').toStdString();
        }
        for (const QFileInfo& f : QDir(cartella).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            EXPECT_TRUE(!f.isSymLink() || f.fileName().endsWith(".estraneo")) << f.filePath().toStdString() << " is a link left by the program";
        }
    }

    RadiceTemporanea radice;
    Registratore reg;
    AvvisiRaccolti avvisi;
    QTemporaryDir altrove;
    QString U, privato;
};

// The road itself: a file written with its mode on its descriptor, then
// published, changed or checked by its name after another user swapped it.
TEST_F(ProprietaSulFile, ANameSwappedForALinkIsSetAsideAndNothingChangesThroughIt) {
    const QString cartella = QFileInfo(U).absolutePath();
    const QString sorgente = cartella + "/sorgente";
    ScriviFile(sorgente, "dati\n");
    {
        SCOPED_TRACE("a copy's mode is given on its descriptor, past the umask");
        const mode_t vecchia = ::umask(077);
        Sistema::Identita scritta;
        EXPECT_TRUE(Sistema::CopiaInFileNuovo(sorgente, cartella + "/copia", {.modo = 0640}, &scritta));
        ::umask(vecchia);
        EXPECT_EQ(modoSenzaSeguire(cartella + "/copia") & 07777, 0640u);
        EXPECT_TRUE(scritta == Sistema::IdentitaA(cartella + "/copia"));
        EXPECT_EQ(Sistema::ImpostaProprietaA(cartella + "/copia", {.modo = 0600}, scritta), EsitoProprieta::Fatto);
        EXPECT_EQ(Sistema::ImpostaProprietaA(cartella + "/copia", {.modo = 0600}, scritta), EsitoProprieta::GiaCosi);
        EXPECT_EQ(modoSenzaSeguire(cartella + "/copia") & 07777, 0600u);
    }
    {
        SCOPED_TRACE("the provisional name swapped before it is published");
        Sistema::Identita scritta;
        ASSERT_TRUE(Sistema::CopiaInFileNuovo(sorgente, cartella + "/nuovo~", {.modo = 0640}, &scritta));
        scambia(cartella + "/nuovo~");
        EXPECT_FALSE(Sistema::Pubblica(cartella + "/nuovo~", cartella + "/finale", scritta));
        EXPECT_EQ(modoSenzaSeguire(cartella + "/finale"), 0u) << "the link never takes the name";
        verifica({cartella + "/nuovo~"}, cartella);
    }
    {
        SCOPED_TRACE("a file the program made, swapped before its mode is given");
        Sistema::Identita scritta;
        ASSERT_TRUE(Sistema::CopiaInFileNuovo(sorgente, cartella + "/fatto", {}, &scritta));
        scambia(cartella + "/fatto");
        EXPECT_EQ(Sistema::ImpostaProprietaA(cartella + "/fatto", {.modo = 0660}, scritta), EsitoProprieta::Sostituito);
        verifica({cartella + "/nuovo~", cartella + "/fatto"}, cartella);
    }
    {
        SCOPED_TRACE("a file the office had: a link or a second name at its name is left alone");
        ASSERT_EQ(::symlink(QFile::encodeName(privato).constData(), QFile::encodeName(cartella + "/ufficio").constData()), 0);
        EXPECT_EQ(Sistema::ImpostaProprietaA(cartella + "/ufficio", {.modo = 0660}), EsitoProprieta::Sostituito);
        EXPECT_TRUE(S_ISLNK(modoSenzaSeguire(cartella + "/ufficio"))) << "not the program's file: not moved";
        ASSERT_EQ(::link(QFile::encodeName(privato).constData(), QFile::encodeName(cartella + "/secondo").constData()), 0);
        EXPECT_EQ(Sistema::ImpostaProprietaA(cartella + "/secondo", {.modo = 0660}), EsitoProprieta::Sostituito);
        EXPECT_EQ(modoSenzaSeguire(privato) & 07777, 0600u);
        QFile::remove(cartella + "/ufficio");
        QFile::remove(cartella + "/secondo");
    }
}

// The archive's roads, each with the link put at the name of the file it
// just wrote at the step the observer names.
TEST_F(ProprietaSulFile, TheArchivesRoadsNeverChangeOrPublishAFileThroughASwappedName) {
    const QString modello = radice.env().ArchivioVuoto;
    struct Caso {
        const char* strada;
        const char* passo;                       // the step at which the names are swapped
        std::function<QStringList()> nomi;       // the names swapped then
        std::function<bool()> esegui;
    };
    const QString nuovo = U + ".nuovo";
    auto accanto = [&](const QStringList& filtri) {
        QStringList out;
        const QDir d = QFileInfo(U).absoluteDir();
        for (const QString& n : d.entryList(filtri, QDir::Files | QDir::NoSymLinks)) out << d.filePath(n);
        return out;
    };
    const std::vector<Caso> casi = {
        // A start copies a journal beside the archive aside with it: the
        // copies of the journal and of the archive swapped before the
        // archive's copy takes its name.
        {"journal set aside", "rinomina copia archivio", [&] { return accanto({"ArkPaxo.mdb.*.bak.tmp", "ArkPaxo.mdb.*.bak-journal"}); },
         [&] {
             ScriviFile(U + "-journal", QByteArray(4096, 'x'));
             return ScambioArchivio::SistemaGiornale(U);
         }},
        // A swap: the new archive swapped before it takes the old one's
        // owner, group and mode, and before it takes the archive's name.
        {"swap, mode", "sincronizza nuovo", [&] { return QStringList{nuovo}; },
         [&] { return ScambioArchivio::Sostituisci(U, nuovo, U + ".old"); }},
        {"swap, name", "sostituisci archivio", [&] { return QStringList{nuovo}; },
         [&] { return ScambioArchivio::Sostituisci(U, nuovo, U + ".old"); }},
        // An archive made again from the template.
        {"from the template", "rinomina modello", [&] { return QStringList{ScambioArchivio::CopiaModelloInCorso(U)}; },
         [&] { return ScambioArchivio::RinnovaDaModello(U, modello); }},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.strada);
        const QDir cartella = QFileInfo(U).absoluteDir();
        for (const QString& n : cartella.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
            QFile::remove(cartella.filePath(n));
        avvisi.righe.clear();
        ASSERT_TRUE(QFile::copy(modello, U));
        // An archive the office keeps from others, a mode the private file
        // does not have: a change made through a link would show.
        poniModo(U, 0640);
        ASSERT_TRUE(QFile::copy(modello, nuovo));
        const QByteArray archivioPrima = Impronta(U);
        QStringList scambiati;
        const auto vecchio = ScambioArchivio::ImpostaOsservatore([&](const QString& operazione) {
            if (operazione != QLatin1String(c.passo) || !scambiati.isEmpty()) return;
            scambiati = c.nomi();
            for (const QString& n : scambiati) scambia(n);
        });
        EXPECT_FALSE(c.esegui()) << "what the program wrote is no longer at its name: not done";
        ScambioArchivio::ImpostaOsservatore(vecchio);
        ASSERT_FALSE(scambiati.isEmpty()) << "the step " << c.passo << " was reached";
        verifica(scambiati, cartella.path());
        EXPECT_TRUE(S_ISREG(modoSenzaSeguire(U))) << "the archive is a file";
        EXPECT_EQ(Impronta(U), archivioPrima) << "the archive as it was";
        EXPECT_EQ(modoSenzaSeguire(U) & 07777, 0640u);
    }
}

}  // namespace
