// A backup set read as data: rows decoded as PostgreSQL's COPY text gives
// them, everything else passed over where psql would not read rows, and the
// sets the program cannot place refused with the reason and the line.
#include "serverdb/LetturaDump.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using LetturaDump::Valore;

// Builds the schema every read is checked against: two tables whose columns carry a name, a kind,
// a length in characters (0 leaves a text unbounded, so "stdesc" only meets the line bound) and a
// flag for the key, which a COPY must name and every row must fill without repeating.
LetturaDump::Struttura Struttura() {
    LetturaDump::Struttura s;
    // Column order here is the order kCopia names and the order left-out columns are reported in;
    // "stcode1" is the only bounded text, so every length case aims at it.
    s["TGenerica"] = {"TGenerica",
                      {{"id", Valore::Intero, 0, true},
                       {"lastupdate", Valore::Data},
                       {"stcode1", Valore::Testo, 10},
                       {"stdesc", Valore::Testo, 0},
                       {"numero", Valore::Reale}}};
    // A second table lets a set carry two blocks, so per-table counts and missing-column reports
    // can be told apart.
    s["DBInfo"] = {"DBInfo", {{"id", Valore::Intero, 0, true}, {"dbversion", Valore::Intero}}};
    return s;
}

const QByteArray kTesta =
    "--\n-- PostgreSQL database dump\n--\n\n\\restrict Ab12\n\nSET standard_conforming_strings = on;\n"
    "CREATE TABLE public.\"TGenerica\" (\n    id integer NOT NULL,\n    stcode1 character varying(10)\n);\n";
const QByteArray kCoda = "\n--\n-- PostgreSQL database dump complete\n--\n\n\\unrestrict Ab12\n\n";
// Names all five columns in schema order, so rows after it take five values and no column is
// reported missing.
const QByteArray kCopia = "COPY public.\"TGenerica\" (id, lastupdate, stcode1, stdesc, numero) FROM stdin;\n";

// The rows handed on: table, then the values ("NULL" for \N).
struct Letti {
    // Each row as strings, the table name first, in the order the receiver got them.
    std::vector<QStringList> righe;
    // The report Leggi returns: per-table counts, passed-over statements with their lines, and
    // columns a block left out.
    LetturaDump::Resoconto resoconto;
};

class LetturaDumpTest : public ::testing::Test {
protected:
    // Writes the dump, reads it with both receivers set and returns what the value receiver built;
    // a refusal leaves through the exception before the comparison, so the cases that expect one
    // catch it themselves.
    Letti Leggi(const QByteArray& dump) {
        Scrivi(dump);
        Letti l;
        LetturaDump::Ricevente r;
        r.riga = [&](const LetturaDump::Blocco& b, const std::vector<QVariant>& v) {
            QStringList riga{b.tabella->nome};
            // A null QVariant stands for \N; an empty field stays an empty string, as row 2 of the
            // first test shows.
            for (const QVariant& x : v) riga << (x.isNull() ? QStringLiteral("NULL") : x.toString());
            l.righe.push_back(riga);
        };
        // The same rows as bytes: every value of the row still whole when
        // the row comes (decoded ones included), the same text, \N apart.
        std::vector<QStringList> comeTesto;
        r.rigaTesto = [&](const LetturaDump::Blocco& b, const std::vector<LetturaDump::Testo>& v) {
            QStringList riga{b.tabella->nome};
            for (const LetturaDump::Testo& x : v) riga << (x.nullo ? QStringLiteral("NULL") : QString::fromUtf8(x.testo));
            comeTesto.push_back(riga);
        };
        // Tables whose name starts with "zTGenerica_" count as archived: their rows reach neither
        // receiver and are reported with their count instead, as the second test lists.
        l.resoconto = LetturaDump::Leggi(file(), struttura_, r, [](const QString& t) { return t.startsWith("zTGenerica_"); });
        // Both receivers must see the same rows in the same order, so every read also checks the
        // raw-text path against the decoded one.
        EXPECT_EQ(comeTesto, l.righe);
        return l;
    }
    // ASSERT_TRUE in a void helper ends only this helper; the QFile closes as it goes out of
    // scope, so the bytes are on disk before Leggi opens the file.
    void Scrivi(const QByteArray& dump) {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(dump);
    }
    // One fixed name in a directory each test gets fresh; Truncate lets a test rewrite it between
    // cases.
    QString file() const { return dir_.filePath("set.dmp"); }
    QTemporaryDir dir_;
    LetturaDump::Struttura struttura_ = Struttura();
};

TEST_F(LetturaDumpTest, RowsComeAsCopyTextGivesThemAndTheRestIsListed) {
    // Row 1 escapes a tab and a line end inside text; row 2 has a \N date, an empty code and an
    // escaped backslash before N; row 3 has octal and hex escapes, two-byte letters and a trailing
    // escaped backslash; row 4 is NULL past its key.
    const QByteArray dump = kTesta + kCopia +
                            "1\t2020-01-31\tA\tcon\\ttab\\ne a capo\t0.25\n"
                            "2\t\\N\t\t\\\\N non e' NULL\t-1e+20\n"
                            "3\t2021-02-28 10:30:00\t\\101\\x42\\x4a\tà è \\\\ fine\\\\\tNaN\n"
                            "4\t\\N\t\\N\t\\N\t\\N\n"
                            "\\.\n"
                            "COPY public.\"DBInfo\" (id, dbversion) FROM stdin;\n1\t3\n\\.\n" +
                            kCoda;
    const Letti l = Leggi(dump);
    // Row 3 comes back with its escapes decoded to plain letters, and row 2's \\N as a backslash
    // then N rather than NULL, while the empty code stays empty.
    const std::vector<QStringList> attese{
        {"TGenerica", "1", "2020-01-31", "A", "con\ttab\ne a capo", "0.25"},
        {"TGenerica", "2", "NULL", "", "\\N non e' NULL", "-1e+20"},
        {"TGenerica", "3", "2021-02-28 10:30:00", "ABJ", "à è \\ fine\\", "NaN"},
        {"TGenerica", "4", "NULL", "NULL", "NULL", "NULL"},
        {"DBInfo", "1", "3"},
    };
    EXPECT_EQ(l.righe, attese);
    // Counts are keyed by table name, so the one DBInfo row is kept apart from TGenerica's four.
    const std::map<QString, qint64> righe{{"DBInfo", 1}, {"TGenerica", 4}};
    EXPECT_EQ(l.resoconto.righe, righe);
    // Everything else, with its first line: pg_dump's own commands and
    // statements too.
    std::vector<std::pair<qint64, QString>> ignorate;
    for (const auto& i : l.resoconto.ignorate) ignorate.emplace_back(i.riga, i.testo);
    const std::vector<std::pair<qint64, QString>> attese2{
        {5, "\\restrict Ab12"},
        {7, "SET standard_conforming_strings = on"},
        {8, "CREATE TABLE public.\"TGenerica\" ( id integer NOT NULL, stcode1 character varying(10) )"},
        {26, "\\unrestrict Ab12"},
    };
    EXPECT_EQ(ignorate, attese2);
}

// What psql would not read as rows is never read as rows: COPY lines inside
// quoted texts, dollar quotes (any tag), comments; COPY from a program or a
// file; psql commands; the rows of an archived table.
TEST_F(LetturaDumpTest, NothingButTheRowsIsTakenWhereverItHides) {
    // A full COPY block whose row says NASCOSTA; if any hiding place let it through it would show
    // in righe, which must hold only the VERA row.
    const QByteArray nascosta = kCopia + "9\t\\N\tNASCOSTA\t\\N\t\\N\n\\.\n";
    // In turn: a dollar quote with a non-ASCII tag and one with none, a single-quoted text with a
    // doubled quote, an E'' text whose \' keeps it open, a COPY inside an open parenthesis, a
    // nested block comment and a line comment; then statements and psql commands that must be
    // listed, and an archived block whose lone quote in a row must not open a text that swallows
    // the VERA block.
    const QByteArray dump = kTesta + "SELECT $é$\n" + nascosta + "$é$;\n" +
                            "SELECT $$\n" + nascosta + "$$, 'it''s; " + nascosta + "';\n" +
                            "SELECT E'\\'; " + nascosta + "';\n" +
                            "SELECT (1; " + kCopia + ");\n" +
                            "/* /* nested */ " + nascosta + " */\n" +
                            "-- " + kCopia +
                            "CREATE FUNCTION public.lower(character varying) RETURNS text LANGUAGE sql AS $f$ SELECT 'x'; $f$;\n"
                            "CREATE TRIGGER t BEFORE INSERT ON public.\"TGenerica\" FOR EACH ROW EXECUTE FUNCTION public.f();\n"
                            "DO $$ BEGIN EXECUTE 'COPY x TO PROGRAM ''touch /tmp/y'''; END $$;\n"
                            "COPY public.\"TGenerica\" (stcode1) FROM PROGRAM 'touch /tmp/x';\n"
                            "ALTER ROLE vruser PASSWORD 'x'; ALTER DATABASE \"Varnelo\" SET default_transaction_read_only = on;\n"
                            "\\! touch /tmp/x\n"
                            "COPY public.\"zTGenerica_3_010124H101010\" (id, stcode1) FROM stdin;\n1\tVECCHIA\n2\t'\n\\.\n" +
                            kCopia + "1\t\\N\tVERA\t\\N\t\\N\n\\.\n" + kCoda;
    const Letti l = Leggi(dump);
    const std::vector<QStringList> attese{{"TGenerica", "1", "NULL", "VERA", "NULL", "NULL"}};
    EXPECT_EQ(l.righe, attese);
    QString elenco;
    for (const auto& i : l.resoconto.ignorate) elenco += i.testo + "\n";
    // Each entry is looked for as a substring of all listed texts joined, so order does not
    // matter; the archived block is reported by its row count, not its rows.
    for (const char* voce : {"CREATE FUNCTION public.lower", "CREATE TRIGGER t", "DO $$ BEGIN", "FROM PROGRAM 'touch /tmp/x'",
                             "ALTER ROLE vruser", "ALTER DATABASE \"Varnelo\"", "\\! touch /tmp/x",
                             "\"zTGenerica_3_010124H101010\": 2 righe di una tabella archiviata"})
        EXPECT_TRUE(elenco.contains(voce)) << voce << "\n" << elenco.toStdString();
}

// A block that leaves columns out is read, and says which; the longest
// line follows the widest row.
TEST_F(LetturaDumpTest, ColumnsABlockLeavesOutAreToldAndLinesAreBoundByTheWidestRow) {
    // Only id and stcode1 are named, so the other three TGenerica columns are reported in schema
    // order; DBInfo names all its columns and gets no entry.
    const QByteArray dump = kTesta + "COPY public.\"TGenerica\" (id, stcode1) FROM stdin;\n1\tA\n\\.\n" +
                            "COPY public.\"DBInfo\" (id, dbversion) FROM stdin;\n1\t3\n\\.\n" + kCoda;
    const Letti l = Leggi(dump);
    const std::map<QString, std::vector<QString>> mancanti{{"TGenerica", {"lastupdate", "stdesc", "numero"}}};
    EXPECT_EQ(l.resoconto.colonneMancanti, mancanti);

    // A schema of its own, used only for the line bound: a key, a 100000-character text and a
    // date.
    LetturaDump::Struttura s;
    s["A"] = {"A", {{"id", Valore::Intero, 0, true}, {"t", Valore::Testo, 100000}, {"d", Valore::Data}}};
    // The bound is summed column by column, so a 100000-character text column puts it far past 64
    // KiB.
    EXPECT_EQ(LetturaDump::LineaMassima(s), 12 + 1 + 400000 + 1 + 27 + 1);
    s["A"].colonne[1].lunghezza = 10;
    // Once the columns sum to less, the bound is 64 * 1024, a floor that still lets statement
    // lines through.
    EXPECT_EQ(LetturaDump::LineaMassima(s), 64 * 1024) << "pg_dump's statements still fit";
    // A line as long as the bound is read; a byte more is refused.
    const QByteArray testa = "--\n-- PostgreSQL database dump\n--\n";
    const QByteArray fine = "-- PostgreSQL database dump complete\n";
    // Each line is "-- " plus n - 3 bytes, n bytes before its newline: at n = 65536 it equals the
    // bound and is read, at 65537 it is refused; the heading and completion lines alone make a
    // complete set.
    for (const qint64 n : {qint64(64 * 1024), qint64(64 * 1024 + 1)}) {
        Scrivi(testa + "-- " + QByteArray(n - 3, 'x') + "\n" + fine);
        // Called without a receiver: only whether it throws is checked.
        if (n == 64 * 1024) EXPECT_NO_THROW(LetturaDump::Leggi(file(), s));
        else EXPECT_THROW(LetturaDump::Leggi(file(), s), LetturaDump::Rifiuto);
    }
}

// The unquoted texts of a session without standard strings take backslash
// escapes, as psql reads them then.
TEST_F(LetturaDumpTest, QuotesFollowTheSessionsStringSetting) {
    // With standard strings off, the backslash in '\'' escapes the quote, so the text stays open
    // across the COPY block and closes at the quote after its end; once they are on again, the
    // next block is read as rows.
    const QByteArray dump = kTesta + "SET standard_conforming_strings = off;\nSELECT '\\'; " + kCopia +
                            "9\t\\N\tNASCOSTA\t\\N\t\\N\n\\.\n';\nSET standard_conforming_strings = on;\n" + kCopia +
                            "1\t\\N\tVERA\t\\N\t\\N\n\\.\n" + kCoda;
    const std::vector<QStringList> attese{{"TGenerica", "1", "NULL", "VERA", "NULL", "NULL"}};
    EXPECT_EQ(Leggi(dump).righe, attese);
}

TEST_F(LetturaDumpTest, ASetThatCannotBePlacedIsRefusedWithTheReasonAndTheLine) {
    const QByteArray riga = "1\t\\N\tA\t\\N\t\\N\n";
    auto blocco = [&](const QByteArray& righe) { return kTesta + kCopia + righe + "\\.\n" + kCoda; };
    // A valid row with key n, for the key-order cases.
    auto id = [](int n) { return QByteArray::number(n) + "\t\\N\tA\t\\N\t\\N\n"; };
    struct Caso {
        const char* nome;
        QByteArray dump;
        const char* motivo;
        // The line the refusal must name; cases where the set ends early leave it 0 and skip that
        // check.
        qint64 riga;   // 0: not looked at
    } casi[] = {
        {"not pg_dump's heading", "SET x = 1;\n" + kCopia, "il file non è una copia", 1},
        {"no closing line", kTesta + kCopia + riga + "\\.\n", "la copia è incompleta", 0},
        {"cut inside the rows", kTesta + kCopia + riga + "2\t\\N", "la copia finisce dentro le righe della tabella \"TGenerica\"", 14},
        {"a quote open at the end", kTesta + "SELECT 'aperta;\n" + kCoda, "la copia è incompleta", 0},
        {"a table of no procedure", kTesta + "COPY public.\"Utenti\" (id) FROM stdin;\n1\n\\.\n" + kCoda,
         "la tabella \"Utenti\" non è del database della procedura", 12},
        {"a lower-case spelling of a table", kTesta + "COPY public.tgenerica (id) FROM stdin;\n1\n\\.\n" + kCoda,
         "la tabella \"tgenerica\" non è del database", 12},
        {"another schema", kTesta + "COPY altro.\"TGenerica\" (id) FROM stdin;\n1\n\\.\n" + kCoda, "non è nello schema public", 12},
        {"a column of no table", kTesta + "COPY public.\"TGenerica\" (id, iban) FROM stdin;\n1\tX\n\\.\n" + kCoda,
         "la colonna \"iban\" non è della tabella \"TGenerica\"", 12},
        {"a column twice", kTesta + "COPY public.\"TGenerica\" (id, stcode1, stcode1) FROM stdin;\n\\.\n" + kCoda,
         "la colonna \"stcode1\" è ripetuta", 12},
        {"no key column", kTesta + "COPY public.\"TGenerica\" (stcode1) FROM stdin;\n\\.\n" + kCoda, "la chiave \"id\" manca", 12},
        {"the rows of a table twice", kTesta + kCopia + riga + "\\.\n" + kCopia + "2\t\\N\tB\t\\N\t\\N\n\\.\n" + kCoda,
         "le righe della tabella \"TGenerica\" compaiono due volte", 15},
        {"a row short of a value", blocco("1\t\\N\tA\t\\N\n"), "ha 4 valori invece di 5", 13},
        {"a row with a value too many", blocco("1\t\\N\tA\t\\N\t\\N\tx\n"), "ha 6 valori invece di 5", 13},
        {"a text too long", blocco("1\t\\N\tABCDEFGHIJK\t\\N\t\\N\n"), "la colonna \"stcode1\" della tabella \"TGenerica\" ha un testo più lungo di 10 caratteri", 13},
        // Characters, not bytes, as the server counts them.
        {"a text too long in accented letters", blocco("1\t\\N\t" + QString(11, QChar(0xE8)).toUtf8() + "\t\\N\t\\N\n"),
         "ha un testo più lungo di 10 caratteri", 13},
        {"a number that is none", blocco("1\t\\N\tA\t\\N\tuno\n"), "la colonna \"numero\" della tabella \"TGenerica\" ha il valore «uno», che non può prendere", 13},
        {"an ID that is no integer", blocco("1.5\t\\N\tA\t\\N\t\\N\n"), "il valore «1.5»", 13},
        {"an ID past 32 bits", blocco("2147483648\t\\N\tA\t\\N\t\\N\n"), "il valore «2147483648»", 13},
        {"a date that is none", blocco("1\t2021-02-30\tA\t\\N\t\\N\n"), "il valore «2021-02-30»", 13},
        {"an ID missing", blocco("\\N\t\\N\tA\t\\N\t\\N\n"), "la colonna \"id\" della tabella \"TGenerica\" ha una chiave mancante", 13},
        {"an ID twice", blocco(riga + riga), "la chiave 1 ripetuta", 14},
        // pg_dump writes keys mostly rising; one that comes back after they
        // stopped rising, or as they stop, is caught all the same.
        {"an ID again after the IDs stopped rising", blocco(id(3) + id(5) + id(4) + id(6) + id(3)), "la chiave 3 ripetuta", 17},
        {"an ID again where they stop rising", blocco(id(3) + id(5) + id(5)), "la chiave 5 ripetuta", 15},
        {"a NUL byte", blocco("1\t\\N\ta\\000b\t\\N\t\\N\n"), "un carattere NUL", 13},
        {"bytes that are no UTF-8", blocco("1\t\\N\t\\xff\t\\N\t\\N\n"), "un testo che non è UTF-8", 13},
        {"rows with CR LF line ends", kTesta + kCopia + "1\t\\N\tA\t\\N\t\\N\r\n\\.\r\n\\! touch /tmp/x\n\\.\n" + kCoda,
         "contengono un ritorno a capo (CR)", 13},
        {"the end of the rows in mid-row", blocco("1\t\\N\ta\\.\t\\N\t\\N\n"), "la fine dei dati", 13},
        {"a COPY from stdin in a form of its own",
         kTesta + "COPY public.\"TGenerica\" (id) FROM stdin WITH (FORMAT csv);\n1\n\\.\n" + kCoda, "un COPY da stdin in una forma", 12},
        {"a COPY from stdin without columns", kTesta + "copy \"TGenerica\" from STDIN;\n\\.\n" + kCoda, "un COPY da stdin in una forma", 12},
        {"text after a COPY on its line", kTesta + kCopia.left(kCopia.size() - 1) + " SELECT 1;\n" + riga + "\\.\n" + kCoda,
         "altro testo dopo un COPY", 12},
        {"psql's own copy", kTesta + "\\copy public.\"TGenerica\" (id) from stdin\n1\n\\.\n" + kCoda, "un comando \\copy di psql", 12},
        {"a COPY sent by a psql command", kTesta + "COPY public.\"TGenerica\" (id) FROM stdin \\g\n1\n\\.\n" + kCoda,
         "un COPY chiuso da un comando di psql", 12},
        // Lines past the largest row a table holds (here a text without a
        // limit): refused before they are read whole.
        {"a row longer than any row", blocco("1\t\\N\tA\t" + QByteArray(LetturaDump::kTestoSenzaLimite + 200, 'x') + "\t\\N\n"),
         "più della riga più grande che una tabella può contenere", 13},
        {"a statement's line longer than any row", kTesta + "-- " + QByteArray(LetturaDump::kTestoSenzaLimite + 200, 'x') + "\n" + kCoda,
         "una riga del file è più lunga di", 12},
    };
    // Each case must throw Rifiuto, with a reason containing the expected text, matched as a
    // substring so a case may quote only part, and with the expected line when one is set.
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        try {
            Leggi(c.dump);
            ADD_FAILURE() << "not refused";
        } catch (const LetturaDump::Rifiuto& e) {
            EXPECT_TRUE(e.Motivo().contains(QString::fromUtf8(c.motivo))) << e.Testo().toStdString();
            if (c.riga) {
                EXPECT_EQ(e.Riga(), c.riga);
            }
        }
    }
    // A file that does not exist is refused through the same exception as a malformed one.
    EXPECT_THROW(LetturaDump::Leggi(dir_.filePath("assente.dmp"), struttura_), LetturaDump::Rifiuto);
    // Ten accented letters fill the column, twenty bytes and all.
    EXPECT_EQ(Leggi(blocco("1\t\\N\t" + QString(10, QChar(0xE8)).toUtf8() + "\t\\N\t\\N\n")).righe.at(0).at(3), QString(10, QChar(0xE8)));
}


// Values are checked by hand as the server's own input would take them:
// UTF-8 well formed, characters counted as the server counts them, numbers
// by their form and range, keys however far apart they lie.
TEST_F(LetturaDumpTest, ValuesAreTakenOrRefusedAsTheServerWould) {
    // Builds a five-value row in schema order from key, code and number; date and description are
    // \N.
    auto riga = [](const QByteArray& id, const QByteArray& codice, const QByteArray& numero) {
        return id + "\t\\N\t" + codice + "\t\\N\t" + numero + "\n";
    };
    const QByteArray faccina = "\xf0\x9f\x98\x80";   // one character, four bytes
    struct Caso {
        const char* nome;
        QByteArray righe;
        const char* motivo;   // "": taken
    } casi[] = {
        {"ten four-byte characters fill a ten-character column", riga("1", faccina.repeated(10), "0"), ""},
        {"eleven do not", riga("1", faccina.repeated(11), "0"), "un testo più lungo di 10 caratteri"},
        {"escaped bytes that make UTF-8", riga("1", "\\xc3\\xa8\\303\\250", "0"), ""},
        {"an overlong two-byte form", riga("1", "\xc1\xbf", "0"), "un testo che non è UTF-8"},
        {"an overlong three-byte form", riga("1", "\xe0\x80\xaf", "0"), "un testo che non è UTF-8"},
        {"a surrogate", riga("1", "\xed\xa0\x80", "0"), "un testo che non è UTF-8"},
        {"past U+10FFFF", riga("1", "\xf4\x90\x80\x80", "0"), "un testo che non è UTF-8"},
        {"a character cut short", riga("1", "a\xe2\x82", "0"), "un testo che non è UTF-8"},
        {"a continuation byte alone", riga("1", "\x80", "0"), "un testo che non è UTF-8"},
        {"numbers in every form the server reads",
         riga("1", "A", "1.") + riga("2", "A", ".5") + riga("3", "A", "+1") + riga("4", "A", "-1.5e-5") + riga("5", "A", "1E+20") +
             riga("6", "A", "-Infinity") + riga("7", "A", "12345678901234567890.5"),
         ""},
        {"a number out of range", riga("1", "A", "1e999"), "il valore «1e999»"},
        {"a number too small to tell from zero", riga("1", "A", "1e-999"), "il valore «1e-999»"},
        {"an exponent without digits", riga("1", "A", "1e"), "il valore «1e»"},
        {"two points", riga("1", "A", "1.2.3"), "il valore «1.2.3»"},
        {"a point alone", riga("1", "A", "."), "il valore «.»"},
        {"the lowest and highest integers", riga("-2147483648", "A", "0") + riga("2147483647", "A", "0"), ""},
        {"an integer with a plus", riga("+1", "A", "0"), "il valore «+1»"},
        {"a key repeated far from the others", riga("100000000", "A", "0") + riga("5", "A", "0") + riga("100000000", "A", "0"),
         "la chiave 100000000 ripetuta"},
        {"a key below zero repeated", riga("-3", "A", "0") + riga("0", "A", "0") + riga("-3", "A", "0"), "la chiave -3 ripetuta"},
        {"keys of every range once each", riga("-3", "A", "0") + riga("0", "A", "0") + riga("100000000", "A", "0") + riga("64", "A", "0"),
         ""},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        const QByteArray dump = kTesta + kCopia + c.righe + "\\.\n" + kCoda;
        // An empty reason means the rows must be taken: TGenerica's count must equal the rows
        // given, one per newline, and map::at throws if the table got no count at all.
        if (!*c.motivo) {
            EXPECT_EQ(Leggi(dump).resoconto.righe.at("TGenerica"), c.righe.count('\n'));
            continue;
        }
        try {
            Leggi(dump);
            ADD_FAILURE() << "not refused";
        } catch (const LetturaDump::Rifiuto& e) {
            EXPECT_TRUE(e.Motivo().contains(QString::fromUtf8(c.motivo))) << e.Testo().toStdString();
        }
    }
}

}  // namespace
