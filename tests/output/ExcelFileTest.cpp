// The Excel 2.1 writer: the bytes of small files record by record, the
// calls it refuses (with their number, leaving the file as it was), and a
// whole sheet read back by an independent reader (xlrd, from Debian's
// python3-xlrd) and opened by a spreadsheet program (Gnumeric's ssconvert),
// which takes each cell's look from its XF record.
#include "output/ExcelFile.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

QByteArray Hex(const char* testo) { return QByteArray::fromHex(testo); }

QByteArray Leggi(const QString& percorso) {
    QFile f(percorso);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What every file starts with: BOF, CODEPAGE 1252, FORMATCOUNT and the 24
// formats.
QByteArray Preambolo() {
    static const char* const formati[] = {
        "General", "0", "0.00", "#,##0", "#,##0.00",
        R"(#,##0\ "$";\-#,##0\ "$")",
        R"(#,##0\ "$";[Red]\-#,##0\ "$")",
        R"(#,##0.00\ "$";\-#,##0.00\ "$")",
        R"(#,##0.00\ "$";[Red]\-#,##0.00\ "$")",
        "0%", "0.00%", "0.00E+00", "dd/mm/yy",
        R"(dd/\ mmm\ yy)", R"(dd/\ mmm)", R"(mmm\ yy)",
        R"(h:mm\ AM/PM)", R"(h:mm:ss\ AM/PM)", "hh:mm", "hh:mm:ss",
        R"(dd/mm/yy\ hh:mm)", "##0.0E+0", "mm:ss", "@",
    };
    QByteArray b = Hex("0900040002001000" "42000200E404" "1F0002001700");
    for (const char* f : formati) {
        const QByteArray t(f);
        b += Hex("1E00");
        b += char(t.size() + 1);
        b += char(0);
        b += char(t.size());
        b += t;
    }
    return b;
}

const QByteArray Eof = Hex("0A000000");

class ExcelFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("foglio.xls"));
    }
    qint64 Dimensione() const { return QFileInfo(file).size(); }

    QTemporaryDir dir;
    QString file;
    ExcelFile xl;
};

// CreateFile must truncate an existing file: 4000 bytes of 'x' are written first, so any leftover
// byte would make the whole-file comparison below fail.
TEST_F(ExcelFileTest, NewFileReplacesAnOldOneWithBofFormatsAndEof) {
    {
        QFile vecchio(file);
        ASSERT_TRUE(vecchio.open(QIODevice::WriteOnly));
        vecchio.write(QByteArray(4000, 'x'));
    }
    // CreateFile writes the preamble at once, so closing straight away leaves only the preamble
    // and the EOF record.
    ASSERT_EQ(xl.CreateFile(file), 0);
    ASSERT_EQ(xl.CloseFile(), 0);
    const QByteArray b = Leggi(file);
    // BOF, CODEPAGE Windows-1252, FORMATCOUNT 23, then FORMAT "General".
    EXPECT_EQ(b.left(32), Hex("0900040002001000" "42000200E404" "1F0002001700" "1E0008000747656E6572616C"));
    EXPECT_EQ(b, Preambolo() + Eof);
    // A second close has nothing left to do.
    EXPECT_EQ(xl.CloseFile(), 0);
    EXPECT_EQ(Leggi(file), Preambolo() + Eof);
}

// Every setter is called once, in the order a report would use, and the closing bytes show which
// records go out at the call and which wait for CloseFile.
TEST_F(ExcelFileTest, RecordsStandInCallOrderByteForByte) {
    ASSERT_EQ(xl.CreateFile(file), 0);
    EXPECT_EQ(xl.SetFont(QStringLiteral("Arial"), 10, 1), 0);
    EXPECT_EQ(xl.SetColumnWidth(1, 3, 12), 0);
    EXPECT_EQ(xl.SetDefaultRowHeight(12), 0);
    EXPECT_EQ(xl.SetRowHeight(2, 20), 0);
    EXPECT_EQ(xl.SetHeader(QStringLiteral("Elenco")), 0);
    EXPECT_EQ(xl.SetFooter(QString()), 0);
    // Both calls write a record, so the expected bytes hold PRINTGRIDLINES twice rather than only
    // the last setting.
    xl.PrintGridLines(true);
    xl.PrintGridLines(false);
    xl.ProtectSpreadsheet(true);
    EXPECT_EQ(xl.SetMargin(ExcelFile::MargineSinistro, 0.5), 0);
    // Page breaks are given as 10, 5 and 7 between cells but come out once, sorted, just before
    // EOF.
    EXPECT_EQ(xl.InsertHorizPageBreak(10), 0);
    // Arguments are type, font bits, alignment, hidden/locked bits, row, column, value and format;
    // 64 picks the second font, giving XF 0 as "font 1, format 1, locked, right".
    EXPECT_EQ(xl.WriteValue(ExcelFile::Intero, 64, 3, 0x40, 1, 1, 300, 1), 0);
    EXPECT_EQ(xl.InsertHorizPageBreak(5), 0);
    // A new combination of font, format and alignment gets the next XF index, written just before
    // the first cell that uses it.
    EXPECT_EQ(xl.WriteValue(ExcelFile::Numero, 0, 0, 0, 2, 3, 1.5, 2), 0);
    // Column 256 is the last one accepted (IV). The label holds one byte per character, so the 8
    // characters here give a length byte of 08 even for a character outside code page 1252.
    EXPECT_EQ(xl.WriteValue(ExcelFile::Testo, 0, 1, 0, 3, 256, QStringLiteral("Citt\u00E0 \u20AC\u4E2D"), 0), 0);
    // Type 3 is no known cell type: the call returns 0 and the expected bytes hold no record for
    // row 4.
    EXPECT_EQ(xl.WriteValue(3, 0, 0, 0, 4, 1, 99), 0);
    EXPECT_EQ(xl.InsertHorizPageBreak(7), 0);
    ASSERT_EQ(xl.CloseFile(), 0);

    // The widths appear twice: COLWIDTH at the SetColumnWidth call and COLINFO, naming XF 0, at
    // close before the page breaks.
    const QByteArray atteso = Preambolo() + Hex(
        "31000A00" "C800" "01" "00" "05" "417269616C"           // FONT Arial 10pt, bold
        "24000400" "00" "02" "000C"                             // COLWIDTH A..C, 12 characters
        "25000200" "F000"                                       // DEFAULTROWHEIGHT 12pt
        "08001000" "0100" "0000" "0001" "9001" "0000" "00" "0000" "000000"  // ROW 2, 20pt
        "14000700" "06" "456C656E636F"                          // HEADER "Elenco"
        "15000100" "00"                                         // FOOTER ""
        "2B000200" "0100" "2B000200" "0000"                     // PRINTGRIDLINES on, off
        "12000200" "0100"                                       // PROTECT on
        "26000800" "000000000000E03F"                           // left margin 0.5
        "43000400" "01" "00" "41" "03"                          // XF 0: font 1, format 1, locked, right
        "02000900" "0000" "0000" "40" "41" "03" "2C01"          // INTEGER A1 = 300, XF 0
        "43000400" "00" "00" "02" "00"                          // XF 1: font 0, format 2
        "03000F00" "0100" "0200" "01" "02" "00" "000000000000F83F"  // NUMBER C2 = 1.5, XF 1
        "43000400" "00" "00" "00" "01"                          // XF 2: left
        "04001000" "0200" "FF00" "02" "00" "01" "08" "43697474E020803F"  // LABEL IV3, XF 2
        "7D000B00" "0000" "0200" "000C" "0000" "0000" "00"      // COLINFO A..C, 12 characters, XF 0
        "1B000800" "0300" "0400" "0600" "0900"                  // page breaks above rows 5, 7, 10
        "0A000000");
    // Comparing the spaced hex text makes a failure print both byte sequences readably.
    EXPECT_EQ(Leggi(file).toHex(' '), atteso.toHex(' '));
}

// Each refused call must return its number and leave the file size unchanged, checked against a
// single file that stays open for all cases.
TEST_F(ExcelFileTest, ValuesThatDoNotFitGiveTheirNumberAndWriteNothing) {
    struct Caso {
        const char* nome;
        std::function<int(ExcelFile&)> chiamata;
        int atteso;
    };
    // 255 characters is the largest length the one-byte length fields accept, and 256 the first
    // refused.
    const QString t255(255, QLatin1Char('a')), t256(256, QLatin1Char('a'));
    // The font argument is added to the format: 192 + 63 = 255 fits the byte and passes, 192 + 64
    // = 256 gives 6. Rows run 1..65536, integers 0..32767 after rounding, so 32767.5 rounds to
    // 32768 and is refused.
    const Caso casi[] = {
        {"label of 255", [&](ExcelFile& x) { return x.WriteValue(2, 0, 0, 0, 1, 1, t255); }, 0},
        {"label of 256", [&](ExcelFile& x) { return x.WriteValue(2, 0, 0, 0, 1, 1, t256); }, 6},
        {"header of 256", [&](ExcelFile& x) { return x.SetHeader(t256); }, 6},
        {"footer of 256", [&](ExcelFile& x) { return x.SetFooter(t256); }, 6},
        {"font name of 256", [&](ExcelFile& x) { return x.SetFont(t256, 10, 0); }, 6},
        {"row 0", [](ExcelFile& x) { return x.WriteValue(1, 0, 0, 0, 0, 1, 1); }, 6},
        {"column 0", [](ExcelFile& x) { return x.WriteValue(1, 0, 0, 0, 1, 0, 1); }, 6},
        {"row 65536", [](ExcelFile& x) { return x.WriteValue(1, 0, 0, 0, 65536, 1, 1); }, 0},
        {"row 65537", [](ExcelFile& x) { return x.WriteValue(1, 0, 0, 0, 65537, 1, 1); }, 6},
        {"font + format 255", [](ExcelFile& x) { return x.WriteValue(1, 192, 0, 0, 1, 1, 1, 63); }, 0},
        {"font + format 256", [](ExcelFile& x) { return x.WriteValue(1, 192, 0, 0, 1, 1, 1, 64); }, 6},
        {"alignment 256", [](ExcelFile& x) { return x.WriteValue(1, 0, 256, 0, 1, 1, 1); }, 6},
        {"hidden/locked 256", [](ExcelFile& x) { return x.WriteValue(1, 0, 0, 256, 1, 1, 1); }, 6},
        {"negative attribute", [](ExcelFile& x) { return x.WriteValue(1, 0, -1, 0, 1, 1, 1); }, 6},
        {"integer 32767", [](ExcelFile& x) { return x.WriteValue(0, 0, 0, 0, 1, 1, 32767); }, 0},
        {"integer 32768", [](ExcelFile& x) { return x.WriteValue(0, 0, 0, 0, 1, 1, 32768); }, 6},
        {"integer 32767.5 rounds up", [](ExcelFile& x) { return x.WriteValue(0, 0, 0, 0, 1, 1, 32767.5); }, 6},
        {"negative integer", [](ExcelFile& x) { return x.WriteValue(0, 0, 0, 0, 1, 1, -1); }, 6},
        {"integer from a word", [](ExcelFile& x) { return x.WriteValue(0, 0, 0, 0, 1, 1, QStringLiteral("dodici")); }, 13},
        {"number from a word", [](ExcelFile& x) { return x.WriteValue(1, 0, 0, 0, 1, 1, QStringLiteral("1.234,5")); }, 13},
        {"number from a date", [](ExcelFile& x) { return x.WriteValue(1, 0, 0, 0, 1, 1, QDate(2026, 1, 1)); }, 13},
        {"number from nothing", [](ExcelFile& x) { return x.WriteValue(1, 0, 0, 0, 1, 1, QVariant()); }, 13},
        {"text from nothing", [](ExcelFile& x) { return x.WriteValue(2, 0, 0, 0, 1, 1, QVariant()); }, 13},
        {"unknown type, bad value", [](ExcelFile& x) { return x.WriteValue(3, 0, 0, 0, 1, 1, QVariant()); }, 0},
        {"column width, first 0", [](ExcelFile& x) { return x.SetColumnWidth(0, 2, 10); }, 6},
        {"column width, last 0", [](ExcelFile& x) { return x.SetColumnWidth(1, 0, 10); }, 6},
        {"column width 127", [](ExcelFile& x) { return x.SetColumnWidth(1, 256, 127); }, 0},
        {"column width 128", [](ExcelFile& x) { return x.SetColumnWidth(1, 1, 128); }, 6},
        {"negative column width", [](ExcelFile& x) { return x.SetColumnWidth(1, 1, -1); }, 6},
        {"font of 1638 points", [](ExcelFile& x) { return x.SetFont(QStringLiteral("Arial"), 1638, 0); }, 0},
        {"font of 1639 points", [](ExcelFile& x) { return x.SetFont(QStringLiteral("Arial"), 1639, 0); }, 6},
        {"font format 256", [](ExcelFile& x) { return x.SetFont(QStringLiteral("Arial"), 10, 256); }, 6},
        {"default row of 1639 points", [](ExcelFile& x) { return x.SetDefaultRowHeight(1639); }, 6},
        {"row of 1639 points", [](ExcelFile& x) { return x.SetRowHeight(1, 1639); }, 6},
        {"row height of row 0", [](ExcelFile& x) { return x.SetRowHeight(0, 12); }, 6},
        {"margin identifier 65536", [](ExcelFile& x) { return x.SetMargin(65536, 1.0); }, 6},
        {"password", [](ExcelFile& x) { return x.SetFilePassword(QStringLiteral("segreto")); }, 445},
    };
    // Accepted cases write real records into this file, so the size is read again before each call
    // rather than once.
    ASSERT_EQ(xl.CreateFile(file), 0);
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        // Dimensione reads the size from disk, so it sees only what the writer has already pushed
        // to the file.
        const qint64 prima = Dimensione();
        EXPECT_EQ(c.chiamata(xl), c.atteso);
        // Only refused calls are held to an unchanged size; accepted ones legitimately grow the
        // file.
        if (c.atteso != 0) {
            EXPECT_EQ(Dimensione(), prima);
        }
    }
    // The file is still open and whole.
    EXPECT_EQ(xl.WriteValue(0, 0, 0, 0, 1, 1, 1), 0);
    ASSERT_EQ(xl.CloseFile(), 0);
    // The cell, then the width of the call that succeeded, again as COLINFO.
    EXPECT_TRUE(Leggi(file).endsWith(Hex("02000900" "0000" "0000" "000000" "0100" "7D000B00" "0000" "FF00" "007F" "0000" "0000" "00") +
                                     Eof));
    // SetFilePassword is refused and its text must not reach the file in any form of the plain
    // bytes.
    EXPECT_FALSE(Leggi(file).contains("segreto"));
}

// Widths set before any cell: the plain look is written as the first XF
// for the COLINFO records to name.
TEST_F(ExcelFileTest, WidthsWithoutCellsNameAPlainFirstLook) {
    // With no cell written, no XF exists yet when the COLINFO records need one to name.
    ASSERT_EQ(xl.CreateFile(file), 0);
    ASSERT_EQ(xl.SetColumnWidth(2, 2, 20), 0);
    ASSERT_EQ(xl.CloseFile(), 0);
    // So at close an all-zero XF is written first, and the COLINFO for column 2 (stored as 1)
    // names it as index 0.
    EXPECT_EQ(Leggi(file).toHex(' '), (Preambolo() + Hex("24000400" "01" "01" "0014" "43000400" "00000000"
                                                         "7D000B00" "0100" "0100" "0014" "0000" "0000" "00") + Eof).toHex(' '));
}

// Halves go to the even neighbour (2.5 to 2, 3.5 to 4). Text accepts a comma or a dot as decimal
// mark and surrounding spaces, true counts as 1, and -0.4 rounds to 0, so it is not refused as
// negative.
TEST_F(ExcelFileTest, IntegerCellsRoundHalfToEven) {
    const struct {
        QVariant valore;
        int atteso;
    } casi[] = {
        {2.5, 2}, {3.5, 4}, {-0.4, 0}, {7.49, 7}, {QStringLiteral("7,5"), 8},
        {QStringLiteral(" 12 "), 12}, {QStringLiteral("1.5"), 2}, {true, 1},
    };
    ASSERT_EQ(xl.CreateFile(file), 0);
    for (const auto& c : casi) {
        SCOPED_TRACE(c.valore.toString().toStdString());
        // Every case writes to the same cell position; the file is never closed in this test, so
        // each check reads what is on disk at that moment.
        ASSERT_EQ(xl.WriteValue(ExcelFile::Intero, 0, 0, 0, 1, 1, c.valore), 0);
        // Every record is in the file as soon as the call returns.
        EXPECT_EQ(Leggi(file).right(2), ExcelFile::MKI(static_cast<std::uint16_t>(c.atteso)));
    }
}

// 32766 breaks fill the record: the length word must hold 2 bytes of count plus 2 bytes per break,
// 2 + 2 × 32766 = 65534, which still fits.
TEST_F(ExcelFileTest, PageBreaksAreSortedAndLimitedToWhatTheRecordHolds) {
    ASSERT_EQ(xl.CreateFile(file), 0);
    // Inserted in descending order to show the writer sorts them, not just keeps call order.
    for (int r = 32766; r >= 1; --r) ASSERT_EQ(xl.InsertHorizPageBreak(r), 0);
    // A duplicate is refused with 6 once the record is full, and row 0 is refused too.
    EXPECT_EQ(xl.InsertHorizPageBreak(1), 6);
    EXPECT_EQ(xl.InsertHorizPageBreak(0), 6);
    ASSERT_EQ(xl.CloseFile(), 0);
    const QByteArray b = Leggi(file);
    const QByteArray salti = b.mid(Preambolo().size());
    // Record header 4, count 2, 32766 entries of 2 bytes, then 4 for EOF: 65542 bytes in all.
    ASSERT_EQ(salti.size(), 4 + 2 + 2 * 32766 + 4);
    EXPECT_EQ(salti.left(6), Hex("1B00FEFF" "FE7F"));
    for (int i = 0; i < 32766; ++i) {
        // Entry i holds i because rows are stored one lower: the break above row 1 is stored as 0.
        if (salti.mid(6 + 2 * i, 2) != ExcelFile::MKI(static_cast<std::uint16_t>(i))) {
            ADD_FAILURE() << "break " << i << " out of order";
            break;
        }
    }
    // A new file starts with no breaks.
    ASSERT_EQ(xl.CreateFile(file), 0);
    ASSERT_EQ(xl.CloseFile(), 0);
    EXPECT_EQ(Leggi(file), Preambolo() + Eof);
}

TEST_F(ExcelFileTest, FileErrorsAndCallsWithoutAFile) {
    // Before any file: records have nowhere to go, closing has nothing to do.
    EXPECT_EQ(xl.WriteValue(0, 0, 0, 0, 1, 1, 1), 52);
    EXPECT_EQ(xl.SetHeader(QStringLiteral("x")), 52);
    // These return nothing; the test only requires that they run without a file.
    xl.PrintGridLines(true);
    xl.ProtectSpreadsheet(true);
    // WriteDefaultFormats reports the missing file by throwing ErroreExcel rather than by a return
    // value.
    EXPECT_THROW(xl.WriteDefaultFormats(), ExcelFile::ErroreExcel);
    EXPECT_EQ(xl.CloseFile(), 0);

    // A path in a folder that does not exist gives 76, and leaves no file open, as the 52 that
    // follows shows.
    EXPECT_EQ(xl.CreateFile(dir.filePath(QStringLiteral("manca/foglio.xls"))), 76);
    EXPECT_EQ(xl.WriteValue(0, 0, 0, 0, 1, 1, 1), 52);

    // A folder in the way cannot be deleted.
    const QString cartella = dir.filePath(QStringLiteral("cartella.xls"));
    // A non-empty folder under the target name cannot be removed to make room for the new file.
    ASSERT_TRUE(QDir().mkpath(cartella + QStringLiteral("/dentro")));
    // The failure gives 75, and the folder's contents survive it.
    EXPECT_EQ(xl.CreateFile(cartella), 75);
    EXPECT_TRUE(QFileInfo(cartella + QStringLiteral("/dentro")).isDir());

    // A new CreateFile leaves the earlier file as it stood.
    ASSERT_EQ(xl.CreateFile(file), 0);
    ASSERT_EQ(xl.WriteValue(0, 0, 0, 0, 1, 1, 1), 0);
    const QString secondo = dir.filePath(QStringLiteral("secondo.xls"));
    ASSERT_EQ(xl.CreateFile(secondo), 0);
    ASSERT_EQ(xl.CloseFile(), 0);
    // The first file ends with its one XF and cell and nothing after, while the second is
    // complete.
    EXPECT_EQ(Leggi(file), Preambolo() + Hex("43000400" "00000000" "02000900" "0000" "0000" "000000" "0100"));
    EXPECT_EQ(Leggi(secondo), Preambolo() + Eof);
}

// An XF is written only for a look not seen before in this file; from index 63 on each XF is
// followed by an IXFE record giving the index.
TEST_F(ExcelFileTest, EachNewCellLookWritesItsXfOnceAndPastTheSixtyThirdAnIndexRecord) {
    ASSERT_EQ(xl.CreateFile(file), 0);
    // 64 looks: formats 0..63 of font 0; then the first look again.
    for (int f = 0; f < 64; ++f) ASSERT_EQ(xl.WriteValue(ExcelFile::Numero, 0, 0, 0, f + 1, 1, f, f), 0);
    const qint64 prima = Dimensione();
    ASSERT_EQ(xl.WriteValue(ExcelFile::Intero, 0, 0, 0, 1, 2, 7, 0), 0);
    // 13 bytes is the INTEGER record alone: 4 of header plus 9 of body, no new XF, since this look
    // is the first one again.
    EXPECT_EQ(Dimensione() - prima, 13) << "a known look writes the cell alone";
    // The lock and hidden bits belong to the look; the low bits the caller
    // gives are the writer's.
    ASSERT_EQ(xl.WriteValue(ExcelFile::Intero, 0, 0, 0xBF, 2, 2, 7, 0), 0);
    ASSERT_EQ(xl.CloseFile(), 0);
    const QByteArray b = Leggi(file);
    // 64 format looks plus the hidden one give 65 XF records; repeating look 0 adds none.
    EXPECT_EQ(b.count(Hex("43000400")), 65);
    // Look 63 (format 63): its XF, then IXFE 63, then the cell marked 63.
    EXPECT_TRUE(b.contains(Hex("43000400" "00" "00" "3F" "00" "44000200" "3F00" "03000F00" "3F00" "0000" "3F" "3F" "00")));
    // Look 64: hidden, index 0 of its own XF record: IXFE 64.
    EXPECT_TRUE(b.contains(Hex("43000400" "00" "00" "80" "00" "44000200" "4000" "02000900" "0100" "0100" "BF" "00" "00" "0700")));
    // A failed cell leaves its new look unwritten too.
    ASSERT_EQ(xl.CreateFile(file), 0);
    const qint64 vuoto = Dimensione();
    // 40000 is over 32767, so the call fails and the look it would have created is not written
    // either.
    EXPECT_EQ(xl.WriteValue(ExcelFile::Intero, 64, 1, 0, 1, 1, 40000, 2), 6);
    EXPECT_EQ(Dimensione(), vuoto);
    ASSERT_EQ(xl.WriteValue(ExcelFile::Intero, 64, 1, 0, 1, 1, 4, 2), 0);
    // 8 bytes for the XF (4 of header, 4 of body) plus 13 for the cell.
    EXPECT_EQ(Dimensione() - vuoto, 8 + 13) << "its XF record is written with the first cell that succeeds";
}

// ---- Read back by xlrd ----------------------------------------------------

QJsonObject LettoDaXlrd(const QString& percorso) {
    // Debian's interpreter, where python3-xlrd installs; a python3 earlier
    // in PATH (a virtual environment) may lack it.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                           : QStringLiteral("python3");
    // The script runs from the source tree, located by the LIQ_SOURCE_DIR the build defines.
    QProcess p;
    p.start(python, {QStringLiteral(LIQ_SOURCE_DIR "/tests/output/leggi_xls.py"), percorso});
    // On a timeout or a failing script the helper records a failure and returns an empty object,
    // which the caller's isEmpty check then stops on.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "xlrd could not read the file (is python3-xlrd installed?): "
                      << p.readAllStandardError().toStdString();
        return {};
    }
    // Output that is not a JSON object also gives an empty object.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// A small sheet of every kind of cell: two fonts, widths and heights, print
// settings, texts with accents and the euro sign, an integer, an amount, a
// date serial, a percentage, several alignments, a locked and a hidden cell.
void ScriviFoglioDiProva(ExcelFile& xl, const QString& file) {
    // ASSERT inside this void helper returns from the helper only, so the calling test continues
    // and fails on what it reads back.
    ASSERT_EQ(xl.CreateFile(file), 0);
    ASSERT_EQ(xl.SetFont(QStringLiteral("Arial"), 10, 0), 0);
    // Style 1 | 2 is read back as bold and italic on the second font.
    ASSERT_EQ(xl.SetFont(QStringLiteral("Times New Roman"), 12, 1 | 2), 0);
    ASSERT_EQ(xl.SetColumnWidth(1, 1, 30), 0);
    ASSERT_EQ(xl.SetColumnWidth(2, 3, 14), 0);
    ASSERT_EQ(xl.SetDefaultRowHeight(12), 0);
    ASSERT_EQ(xl.SetRowHeight(1, 20), 0);
    ASSERT_EQ(xl.SetHeader(QStringLiteral("Liquidazioni")), 0);
    ASSERT_EQ(xl.SetFooter(QStringLiteral("Pagina &P")), 0);
    ASSERT_EQ(xl.SetMargin(ExcelFile::MargineSuperiore, 1.0), 0);
    xl.PrintGridLines(true);
    // Row 1 a title in the second font, right-aligned and locked; then the
    // data rows: a name, a count, an amount as "#,##0.00", a date serial as
    // "dd/mm/yy".
    ASSERT_EQ(xl.WriteValue(ExcelFile::Testo, 64, 3, 0x40, 1, 1, QStringLiteral("Perch\u00E9 \u20AC l'\u00E0")), 0);
    ASSERT_EQ(xl.WriteValue(ExcelFile::Testo, 0, 1, 0, 2, 1, QStringLiteral("ROSSI MARIO")), 0);
    // The format argument indexes Preambolo's table: 1 is "0", 4 "#,##0.00", 10 "0.00%" and 12
    // "dd/mm/yy".
    ASSERT_EQ(xl.WriteValue(ExcelFile::Intero, 0, 0, 0, 2, 2, 365, 1), 0);
    ASSERT_EQ(xl.WriteValue(ExcelFile::Numero, 0, 3, 0, 2, 3, 12345.67, 4), 0);
    // 0x80 marks the cell hidden; serial 46023 under "dd/mm/yy" is shown by Gnumeric as 01/01/26.
    ASSERT_EQ(xl.WriteValue(ExcelFile::Numero, 0, 0, 0x80, 2, 4, 46023, 12), 0);
    // Text with a decimal comma is accepted for a number cell and read back as -0.5.
    ASSERT_EQ(xl.WriteValue(ExcelFile::Numero, 0, 0, 0, 3, 3, QStringLiteral("-0,5"), 10), 0);
    // Given as 10 then 5, read back sorted and zero-based as 4 and 9.
    ASSERT_EQ(xl.InsertHorizPageBreak(10), 0);
    ASSERT_EQ(xl.InsertHorizPageBreak(5), 0);
    ASSERT_EQ(xl.CloseFile(), 0);
}

TEST_F(ExcelFileTest, IndependentReaderReadsValuesFormatsFontsAndSizes) {
    ScriviFoglioDiProva(xl, file);
    const QJsonObject letto = LettoDaXlrd(file);
    ASSERT_FALSE(letto.isEmpty());
    // Integer division by 10 accepts any minor BIFF 2 version the reader reports.
    EXPECT_EQ(letto[QStringLiteral("biff")].toInt() / 10, 2);
    // Not told the code page, the reader takes the file's own.
    EXPECT_EQ(letto[QStringLiteral("codifica")].toString(), QStringLiteral("cp1252"));

    struct Atteso {
        int riga, colonna;
        const char* tipo;
        QJsonValue valore;
        const char* formato;
        int font, allineamento, bloccata, nascosta;
    };
    // The readers count rows and columns from 0, so row 1, column 1 of the writer is (0, 0).
    const Atteso attese[] = {
        {0, 0, "testo", QStringLiteral("Perch\u00E9 \u20AC l'\u00E0"), "General", 1, 3, 1, 0},
        {1, 0, "testo", QStringLiteral("ROSSI MARIO"), "General", 0, 1, 0, 0},
        {1, 1, "numero", 365, "0", 0, 0, 0, 0},
        {1, 2, "numero", 12345.67, "#,##0.00", 0, 3, 0, 0},
        {1, 3, "data", 46023, "dd/mm/yy", 0, 0, 0, 1},
        {2, 2, "numero", -0.5, "0.00%", 0, 0, 0, 0},
    };
    const QJsonArray celle = letto[QStringLiteral("celle")].toArray();
    ASSERT_EQ(celle.size(), std::size(attese));
    for (qsizetype i = 0; i < celle.size(); ++i) {
        const QJsonObject c = celle[i].toObject();
        const Atteso& a = attese[i];
        SCOPED_TRACE(QJsonDocument(c).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(c[QStringLiteral("riga")].toInt(), a.riga);
        EXPECT_EQ(c[QStringLiteral("colonna")].toInt(), a.colonna);
        EXPECT_EQ(c[QStringLiteral("tipo")].toString(), QLatin1String(a.tipo));
        EXPECT_EQ(c[QStringLiteral("valore")], a.valore);
        EXPECT_EQ(c[QStringLiteral("formato")].toString(), QLatin1String(a.formato));
        EXPECT_EQ(c[QStringLiteral("font")].toInt(), a.font);
        EXPECT_EQ(c[QStringLiteral("allineamento")].toInt(), a.allineamento);
        EXPECT_EQ(c[QStringLiteral("bloccata")].toInt(), a.bloccata);
        EXPECT_EQ(c[QStringLiteral("nascosta")].toInt(), a.nascosta);
    }

    const QJsonArray font = letto[QStringLiteral("font")].toArray();
    ASSERT_EQ(font.size(), 2);
    EXPECT_EQ(font[0].toObject()[QStringLiteral("nome")].toString(), QStringLiteral("Arial"));
    // Heights are in twentieths of a point: 10 points give 200 and 12 give 240.
    EXPECT_EQ(font[0].toObject()[QStringLiteral("altezza")].toInt(), 200);
    EXPECT_EQ(font[0].toObject()[QStringLiteral("grassetto")].toInt(), 0);
    EXPECT_EQ(font[1].toObject()[QStringLiteral("nome")].toString(), QStringLiteral("Times New Roman"));
    EXPECT_EQ(font[1].toObject()[QStringLiteral("altezza")].toInt(), 240);
    EXPECT_EQ(font[1].toObject()[QStringLiteral("grassetto")].toInt(), 1);
    EXPECT_EQ(font[1].toObject()[QStringLiteral("corsivo")].toInt(), 1);

    const QJsonObject larghezze = letto[QStringLiteral("larghezze")].toObject();
    // Widths are in 1/256 of a character: 30 characters give 7680. Column D (index 3) was never
    // set, so it is absent.
    EXPECT_EQ(larghezze[QStringLiteral("0")].toInt(), 30 * 256);
    EXPECT_EQ(larghezze[QStringLiteral("1")].toInt(), 14 * 256);
    EXPECT_EQ(larghezze[QStringLiteral("2")].toInt(), 14 * 256);
    EXPECT_FALSE(larghezze.contains(QStringLiteral("3")));
    // The 20-point height of row 1 reads as 20 × 20 = 400.
    EXPECT_EQ(letto[QStringLiteral("altezze")].toObject()[QStringLiteral("0")].toInt(), 400);
    EXPECT_EQ(letto[QStringLiteral("salti")].toArray(), (QJsonArray{4, 9}));
}

// ---- Opened by a spreadsheet program ---------------------------------------

TEST_F(ExcelFileTest, GnumericOpensTheSheetWithEveryCellAndLookAsWritten) {
    ScriviFoglioDiProva(xl, file);
    QProcess p;
    // Unlike the xlrd helper, this always uses /usr/bin/python3, and it waits up to 120 s because
    // it starts ssconvert.
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(LIQ_SOURCE_DIR "/tests/output/leggi_gnumeric.py"), file});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << "ssconvert (Debian's gnumeric) could not read the file: " << p.readAllStandardError().toStdString();
    const QJsonObject letto = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    // Any warning the program gives while opening the file fails the test, and the warnings are
    // printed.
    EXPECT_TRUE(letto[QStringLiteral("avvisi")].toArray().isEmpty())
        << QJsonDocument(letto[QStringLiteral("avvisi")].toArray()).toJson().toStdString();

    struct Atteso {
        int riga, colonna;
        const char* testo;    // as the program shows it, its format applied
        const char* formato;
        const char* font;
        double punti;
        int grassetto, corsivo, allineamento;
    };
    // The texts are the program's rendering with the format applied: 12345.67 shows as "12,345.67"
    // and -0.5 as "−50.00%" with a minus sign U+2212.
    const Atteso attese[] = {
        {0, 0, "Perch\u00E9 \u20AC l'\u00E0", "General", "Times New Roman", 12, 1, 1, 3},
        {1, 0, "ROSSI MARIO", "General", "Arial", 10, 0, 0, 1},
        {1, 1, "365", "0", "Arial", 10, 0, 0, 0},
        {1, 2, "12,345.67", "#,##0.00", "Arial", 10, 0, 0, 3},
        {1, 3, "01/01/26", "dd/mm/yy", "Arial", 10, 0, 0, 0},
        {2, 2, "\u221250.00%", "0.00%", "Arial", 10, 0, 0, 0},
    };
    const QJsonArray celle = letto[QStringLiteral("celle")].toArray();
    ASSERT_EQ(celle.size(), std::size(attese)) << QJsonDocument(celle).toJson().toStdString();
    for (qsizetype i = 0; i < celle.size(); ++i) {
        const QJsonObject c = celle[i].toObject();
        const Atteso& a = attese[i];
        SCOPED_TRACE(QJsonDocument(c).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(c[QStringLiteral("riga")].toInt(), a.riga);
        EXPECT_EQ(c[QStringLiteral("colonna")].toInt(), a.colonna);
        EXPECT_EQ(c[QStringLiteral("testo")].toString(), QString::fromUtf8(a.testo));
        EXPECT_EQ(c[QStringLiteral("formato")].toString(), QLatin1String(a.formato));
        EXPECT_EQ(c[QStringLiteral("font")].toString(), QLatin1String(a.font));
        EXPECT_EQ(c[QStringLiteral("punti")].toDouble(), a.punti);
        EXPECT_EQ(c[QStringLiteral("grassetto")].toInt(), a.grassetto);
        EXPECT_EQ(c[QStringLiteral("corsivo")].toInt(), a.corsivo);
        EXPECT_EQ(c[QStringLiteral("allineamento")].toInt(), a.allineamento);
    }
    // The widths are kept: column A 30 characters, B and C 14; D has the
    // sheet's own.
    const QJsonObject larghezze = letto[QStringLiteral("larghezze")].toObject();
    // Exactly three widths: columns A to C were set, and D keeps the sheet's default.
    ASSERT_EQ(larghezze.size(), 3) << QJsonDocument(larghezze).toJson().toStdString();
    // The width of one character in the program's unit is taken from column A; the 4 to 8 bounds
    // only reject an unreasonable scale.
    const double carattere = larghezze[QStringLiteral("0")].toDouble() / 30;
    EXPECT_GT(carattere, 4.0);
    EXPECT_LT(carattere, 8.0);
    // Columns B and C must measure 14 of those characters, within half a unit.
    EXPECT_NEAR(larghezze[QStringLiteral("1")].toDouble(), 14 * carattere, 0.5);
    EXPECT_NEAR(larghezze[QStringLiteral("2")].toDouble(), 14 * carattere, 0.5);
}

}  // namespace
