// Profile files with the semantics the settings always had: sections and
// keys in any case, whole values, the rest of the file untouched byte for
// byte when one value is written.
#include "platform/ProfiloIni.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened, missing ones included, reads as an empty byte array, so the checks
// below can compare whole contents without a separate existence test.
QByteArray leggi(const QString& p) {
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly truncates any existing file and writes the bytes exactly as given, CR LF and non-UTF-8
// bytes included, so each test controls every byte the profile code reads.
void scrivi(const QString& p, const QByteArray& b) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(b);
}

}  // namespace

TEST(ProfiloIni, LetturaComeIProfiliDiSempre) {
    QTemporaryDir dir;
    const QString p = dir.filePath("Varnelo.ini");
    // The file does not exist yet: LeggiValore falls back to the given default, and Leggi gives an
    // empty optional rather than an empty string.
    EXPECT_EQ(ProfiloIni::LeggiValore(p, "Rete", "SQL", "def"), "def") << "a missing file reads as empty";
    EXPECT_FALSE(ProfiloIni::Leggi(p, "Rete", "SQL").has_value());
    scrivi(p,
           "; commento\r\n"
           "[Rete]\r\n"
           "  SQL =  SERVER1  \r\n"
           "PROTOCOLLO=\"  tra virgolette  \"\r\n"
           "Vuota=\r\n"
           "[ Nomi & Qualifiche ]\r\n"
           "NomePreside=Rossi=Mario\r\n"
           "[Rete]\r\n"
           "SQL=seconda sezione uguale\r\n");
    // Section and key match in any case, and the spaces around both key and value are dropped, so
    // "  SQL =  SERVER1  " reads as "SERVER1"; the value comes from the first [Rete], not the
    // repeated one.
    EXPECT_EQ(ProfiloIni::LeggiValore(p, "rete", "sql"), "SERVER1");
    // The enclosing quotes are removed, but the spaces inside them stay.
    EXPECT_EQ(ProfiloIni::LeggiValore(p, "Rete", "PROTOCOLLO"), "  tra virgolette  ");
    // A key with nothing after '=' is present with an empty value, unlike a missing key.
    EXPECT_EQ(ProfiloIni::Leggi(p, "Rete", "Vuota"), std::optional<QString>(QString("")));
    // The header's inner spaces are trimmed, and the value is split at the first '=' only, so
    // "Rossi=Mario" stays whole.
    EXPECT_EQ(ProfiloIni::LeggiValore(p, "NOMI & QUALIFICHE", "nomepreside"), "Rossi=Mario");
    EXPECT_EQ(ProfiloIni::LeggiValore(p, "Rete", "NomePreside", "no"), "no") << "keys belong to their section";
    // Headers are listed in file order, trimmed, with the repeated [Rete] included.
    EXPECT_EQ(ProfiloIni::Sezioni(p), QStringList({"Rete", "Nomi & Qualifiche", "Rete"}));
    EXPECT_EQ(ProfiloIni::Chiavi(p, "Rete"), QStringList({"SQL", "PROTOCOLLO", "Vuota"}));
}

TEST(ProfiloIni, ScritturaLasciaIntattoIlResto) {
    QTemporaryDir dir;
    const QString p = dir.filePath("Varnelo.ini");
    const QByteArray prima =
        "; file scritto a mano\r\n"
        "[Personalizza documenti]\r\n"
        "Meccanografico = RMIS00100X   \r\n"
        "Telefono=06123\r\n"
        "\r\n"
        "[INPS]\r\n"
        "SedeInps=Roma\r\n"
        "Citt\xe0=vecchia codifica\r\n"   // a Windows-1252 line of an older program
        "\r\n"
        "[Rete]\r\n"
        "SQL=SRV";                        // no line end at the end of the file
    scrivi(p, prima);

    // Only the value after '=' changes. The key keeps the file's spelling "Telefono", and no
    // spaces are added around '='.
    ASSERT_TRUE(ProfiloIni::Scrivi(p, "personalizza DOCUMENTI", "telefono", "06/999"));
    QByteArray atteso = prima;
    atteso.replace("Telefono=06123\r\n", "Telefono=06/999\r\n");
    EXPECT_EQ(leggi(p), atteso) << "only the value's line changes";

    // The new key goes after the section's last key line, before the blank line that separates it
    // from [INPS]'s neighbour.
    ASSERT_TRUE(ProfiloIni::Scrivi(p, "INPS", "FilialeInps", "Ostia"));
    atteso.replace("Citt\xe0=vecchia codifica\r\n", "Citt\xe0=vecchia codifica\r\nFilialeInps=Ostia\r\n");
    EXPECT_EQ(leggi(p), atteso) << "a new key goes after the section's last line";
    // The 0xE0 byte of the older program's line is still found by the UTF-8 key "Città", and it
    // was left untouched by the write.
    EXPECT_EQ(ProfiloIni::LeggiValore(p, "INPS", QString::fromUtf8("Citt\xC3\xA0")), "vecchia codifica");

    // The file ended without a line end: one is added after "SQL=SRV" before the new line, which
    // also ends with CR LF.
    ASSERT_TRUE(ProfiloIni::Scrivi(p, "Rete", "PROTOCOLLO", "X"));
    atteso.replace("SQL=SRV", "SQL=SRV\r\nPROTOCOLLO=X\r\n");
    EXPECT_EQ(leggi(p), atteso);

    ASSERT_TRUE(ProfiloIni::Scrivi(p, "Bollettini c/c postale", "EseguitoDa", QString::fromUtf8("Economo \xC3\xA8 qui")));
    atteso += "[Bollettini c/c postale]\r\nEseguitoDa=Economo \xC3\xA8 qui\r\n";
    EXPECT_EQ(leggi(p), atteso) << "a new section at the end, UTF-8, the file's own line ends";
}

TEST(ProfiloIni, ValoriLunghiEAccentatiTornanoInteri) {
    QTemporaryDir dir;
    const QString p = dir.filePath("nuovo.ini");
    const QString valore = QString::fromUtf8("\xC3\x80" "ccenti \xC3\xA0\xC3\xA8\xC3\xAC\xC3\xB2\xC3\xB9 \xE2\x82\xAC ") + QString(500, 'z');
    ASSERT_TRUE(ProfiloIni::Scrivi(p, "S", "K", valore));
    EXPECT_EQ(ProfiloIni::LeggiValore(p, "S", "K"), valore);
    // A file created from nothing has no line end to copy, so '\n' is used.
    EXPECT_EQ(leggi(p), "[S]\nK=" + valore.toUtf8() + "\n");
    ASSERT_TRUE(ProfiloIni::Scrivi(p, "S", "K", "corto"));
    // The shorter value replaces the whole line and leaves nothing of the long one behind.
    EXPECT_EQ(leggi(p), "[S]\nK=corto\n");
}

TEST(ProfiloIni, ChiaviEValoriCheNonStannoInUnaRiga) {
    QTemporaryDir dir;
    const QString p = dir.filePath("x.ini");
    EXPECT_FALSE(ProfiloIni::Scrivi(p, "S", "a=b", "x"));
    EXPECT_FALSE(ProfiloIni::Scrivi(p, "S", "", "x"));
    EXPECT_FALSE(ProfiloIni::Scrivi(p, "S", "[K]", "x"));
    EXPECT_FALSE(ProfiloIni::Scrivi(p, "S", "K", "due\nrighe"));
    EXPECT_FALSE(ProfiloIni::Scrivi(p, "S]", "K", "x"));
    // Every call above was refused, so none of them created the file.
    EXPECT_FALSE(QFile::exists(p));
    EXPECT_FALSE(ProfiloIni::Scrivi(dir.filePath("manca/x.ini"), "S", "K", "x")) << "the folder must exist";
}

TEST(ProfiloIni, SezioneVuota) {
    QTemporaryDir dir;
    const QString p = dir.filePath("r.ini");
    // The second call differs only in case and adds nothing; the backslash stays part of the
    // section name.
    ASSERT_TRUE(ProfiloIni::CreaSezione(p, "Software"));
    ASSERT_TRUE(ProfiloIni::CreaSezione(p, "Software\\LocalPC"));
    ASSERT_TRUE(ProfiloIni::CreaSezione(p, "software\\localpc"));
    EXPECT_EQ(leggi(p), "[Software]\n[Software\\LocalPC]\n");
    EXPECT_TRUE(ProfiloIni::EsisteSezione(p, "SOFTWARE\\LOCALPC"));
    ASSERT_TRUE(ProfiloIni::Scrivi(p, "Software", "V", "1"));
    EXPECT_EQ(leggi(p), "[Software]\nV=1\n[Software\\LocalPC]\n");
}

// Several keys in one rewrite: a new section and a new key land as single
// writes would put them, the other lines stay as they were; one key that a
// line cannot keep, or a file that is there but cannot be read, leaves the
// file as it was, none of the keys written.
TEST(ProfiloIni, PiuChiaviTutteONessuna) {
    QTemporaryDir dir;
    const QString p = dir.filePath("v.ini");
    scrivi(p, "[A]\r\nX=1\r\n; nota\r\n");
    // The triples are section, key and value. "a"/"x" finds [A] X; Y goes after "; nota", the
    // section's last line; [B] is appended.
    ASSERT_TRUE(ProfiloIni::ScriviTutte(p, {{"a", "x", "2"}, {"A", "Y", "3"}, {"B", "Z", "4"}}));
    EXPECT_EQ(leggi(p), "[A]\r\nX=2\r\n; nota\r\nY=3\r\n[B]\r\nZ=4\r\n");

    const QByteArray prima = leggi(p);
    // One value holds a line break, so the whole call fails and X keeps 2.
    EXPECT_FALSE(ProfiloIni::ScriviTutte(p, {{"A", "X", "9"}, {"B", "Z", "due\nrighe"}}));
    EXPECT_EQ(leggi(p), prima);

    const QString cartella = dir.filePath("cartella.ini");
    ASSERT_TRUE(QDir().mkpath(cartella));
    // A directory exists at the path but cannot be read as a file, so the write is refused.
    EXPECT_FALSE(ProfiloIni::ScriviTutte(cartella, {{"A", "X", "9"}}));
}
