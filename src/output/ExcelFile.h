// A writer of one worksheet file in the Excel 2.1 (BIFF2) format, the
// oldest spreadsheet format that every spreadsheet program still opens.
// The file is a plain sequence of records (a 16-bit identifier, a 16-bit
// length, then the data; every integer little-endian, every number an IEEE
// double, every text one byte per character in Windows-1252, no padding).
//
// Each call appends its record to the file at once, so the records stand
// in the file in the order of the calls: CreateFile writes the BOF record,
// the CODEPAGE record (Windows-1252) and the 24 default number formats, the
// caller adds fonts, widths, cells and print settings in the order it wants
// them (fonts before the cells that use them), and CloseFile adds the
// column widths again as COLINFO records (the form Gnumeric keeps), the
// page breaks (sorted) and the EOF record. Nothing is buffered in memory
// except the page breaks and the widths, so a file stopped half-way holds
// every record written so far.
//
// Every method with a result gives 0 or the number of the error that
// stopped it, and a failed call leaves nothing of its record in the file:
// all the fields are checked and converted before a byte is written, and a
// write that fails part-way is cut back off. After an error the file stays
// open and the object usable. The numbers are the classic runtime ones
// (6 overflow, 13 type mismatch, 52 no open file, ...), listed below.
//
// What the attribute numbers mean is the caller's business; the writer
// stores the numbers it is given, and for every new combination of them it
// also writes an XF record (cell look) just before the cell that first
// uses it: spreadsheet programs take a cell's font, number format and
// alignment from that record, and without one Gnumeric calls the file
// corrupt and LibreOffice shows every cell plain. The index of the cell's
// XF record goes into the low six bits of its first attribute byte (an
// IXFE record carries it past the 63rd look). For reference, in Excel 2.1:
// the HiddenLocked byte has 0x40 for a locked and 0x80 for a hidden cell
// (its low six bits are the writer's); CellFontUsed is the font index times 64 (0,
// 64, 128 or 192, the fonts in the order SetFont wrote them) and
// CellFormat the format index 0..63 (the table of DefaultFormats); the
// Alignment byte has the horizontal alignment in its low three bits (0
// general, 1 left, 2 centre, 3 right, 4 fill), then 0x08, 0x10, 0x20,
// 0x40 for a left, right, top, bottom border and 0x80 for shading. The
// FontFormat byte has 1 bold, 2 italic, 4 underline, 8 struck out.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class ExcelFile {
public:
    // Error numbers a method may give.
    enum Errore : int {
        Overflow = 6,                // a number or text does not fit its field
        TipoNonCorrispondente = 13,  // a cell value that cannot be read as a number
        FileNonAperto = 52,          // no file open (CreateFile not called or failed)
        ErroreScrittura = 57,        // the file could not be written
        AccessoNegato = 75,          // the old file could not be deleted, or the new one opened
        PercorsoNonTrovato = 76,     // the folder of the file does not exist
        NonSupportato = 445,         // see SetFilePassword
    };

    // Record identifiers of the four page margins, for SetMargin.
    enum Margine : int {
        MargineSinistro = 0x0026,
        MargineDestro = 0x0027,
        MargineSuperiore = 0x0028,
        MargineInferiore = 0x0029,
    };

    // The cell types of WriteValue.
    enum TipoValore : int {
        Intero = 0,  // INTEGER record: a whole number 0..32767
        Numero = 1,  // NUMBER record: a double
        Testo = 2,   // LABEL record: up to 255 characters
    };

    // The 24 number formats CreateFile writes, index 0 to 23, in order.
    static const QStringList& DefaultFormats();

    // Class_Initialize: no file yet; the BOF and EOF records are fixed.
    ExcelFile();
    ~ExcelFile();
    ExcelFile(const ExcelFile&) = delete;
    ExcelFile& operator=(const ExcelFile&) = delete;

    // Replaces any file of that name with a new worksheet holding the BOF
    // record and the default formats, and empties the page-break list. A
    // file still open from an earlier CreateFile is closed as it stands.
    // Gives 75 when the old file cannot be deleted or the new one cannot
    // be opened, 76 when its folder is missing (no file is open then), 57
    // when the first records cannot be written (the file stays open).
    int CreateFile(const QString& FileName);

    // Writes the COLINFO records of the widths and the page breaks (when
    // any) and the EOF record and closes the
    // file. With no file open it does nothing and gives 0. A write that
    // fails gives its number and leaves the file open.
    int CloseFile();

    // Remembers a horizontal page break above row `lrow` (1-based; 1 to
    // 65536, else 6). The breaks are written, in ascending order, when the
    // file is closed; no more than the record can hold (32766) are taken.
    int InsertHorizPageBreak(std::int32_t lrow);

    // Writes one cell at row `lrow`, column `lcol` (1-based, 1 to 65536).
    // The three attribute bytes are HiddenLocked, CellFontUsed + CellFormat
    // and Alignment; each must lie in 0..255. ValueType Intero writes
    // `value` rounded to the nearest whole number (a half to the even
    // one), which must lie in 0..32767: Excel reads the INTEGER record's
    // value as unsigned, so a negative number would come back as a large
    // one (write it as a Numero). Numero writes `value` as a double; Testo
    // writes it as text, at most 255 characters. A text read as a number
    // may use a decimal point or comma ("12.5", "12,5"); a value that is
    // neither a number (true counts as 1) nor such a text (nor any value,
    // for Testo) gives 13.
    // Any other ValueType writes nothing and gives 0.
    int WriteValue(int ValueType, int CellFontUsed, int Alignment, int HiddenLocked,
                   std::int32_t lrow, std::int32_t lcol, const QVariant& value, int CellFormat = 0);

    // Writes a margin record: `Margin` is its identifier (see Margine; any
    // 16-bit value is written as given), the value in inches.
    int SetMargin(std::int32_t Margin, double MarginValue);

    // The width of columns FirstColumn..LastColumn (1-based, 1 to 256) in
    // characters, 0 to 127: a COLWIDTH record now, a COLINFO record with
    // the same width when the file is closed.
    int SetColumnWidth(int FirstColumn, int LastColumn, int WidthValue);

    // Adds a font: its name (at most 255 characters), its height in points
    // (0 to 1638) and the FontFormat byte (0..255). Cells choose among the
    // fonts in the order they were written.
    int SetFont(const QString& FontName, int FontHeight, std::int32_t FontFormat);

    // The page header and footer texts, at most 255 characters each.
    int SetHeader(const QString& HeaderText);
    int SetFooter(const QString& FooterText);

    // Refused: gives 445 and writes nothing. An Excel 2.1 password record
    // would mark the file as encrypted while the cells stay in clear, with
    // the password itself written out in the file: every reader then
    // refuses the file, and the password is there for anyone to read.
    int SetFilePassword(const QString& PasswordText);

    // Print the grid lines / protect the sheet. Write-only; a failure is
    // ignored.
    void PrintGridLines(bool acceso);
    void ProtectSpreadsheet(bool acceso);

    // Writes the FORMATCOUNT record and one FORMAT record per default
    // format. It gives 0; a file that is not open or cannot be written
    // raises ErroreExcel with the number, which CreateFile reports as its
    // own result.
    int WriteDefaultFormats();

    // The two bytes of a 16-bit value, low byte first.
    static QByteArray MKI(std::uint16_t x);

    // The default row height and the height of row `lrow` (1-based, 1 to
    // 65536), in points, 0 to 1638.
    int SetDefaultRowHeight(int HeightValue);
    int SetRowHeight(std::int32_t lrow, int HeightValue);

    // The error WriteDefaultFormats raises.
    class ErroreExcel {
    public:
        explicit ErroreExcel(int numero) : numero_(numero) {}
        int Numero() const { return numero_; }

    private:
        int numero_;
    };

private:
    void ScriviGrezzo(const QByteArray& byte);
    void Scrivi(std::uint16_t identificativo, const QByteArray& dati);

    std::unique_ptr<QFile> file_;
    QByteArray bof_;
    QByteArray eof_;
    std::vector<std::uint16_t> saltiPagina_;
    // The cell looks (font and format byte, lock and hidden bits, alignment
    // byte) whose XF records are in the file, by XF index.
    std::vector<std::array<std::uint8_t, 3>> aspetti_;
    // The data of each COLWIDTH record written, repeated as COLINFO records
    // when the file is closed.
    std::vector<QByteArray> larghezze_;
    QByteArray LarghezzeColInfo();
};
