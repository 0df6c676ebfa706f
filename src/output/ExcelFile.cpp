#include "output/ExcelFile.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaType>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace {

using Errore = ExcelFile::ErroreExcel;

// Record identifiers.
constexpr std::uint16_t RecInteger = 0x0002;
constexpr std::uint16_t RecNumber = 0x0003;
constexpr std::uint16_t RecLabel = 0x0004;
constexpr std::uint16_t RecRow = 0x0008;
constexpr std::uint16_t RecBof = 0x0009;
constexpr std::uint16_t RecEof = 0x000A;
constexpr std::uint16_t RecProtect = 0x0012;
constexpr std::uint16_t RecHeader = 0x0014;
constexpr std::uint16_t RecFooter = 0x0015;
constexpr std::uint16_t RecHorizontalPageBreaks = 0x001B;
constexpr std::uint16_t RecFormat = 0x001E;
constexpr std::uint16_t RecFormatCount = 0x001F;
constexpr std::uint16_t RecColWidth = 0x0024;
constexpr std::uint16_t RecDefaultRowHeight = 0x0025;
constexpr std::uint16_t RecPrintGridLines = 0x002B;
constexpr std::uint16_t RecFont = 0x0031;
constexpr std::uint16_t RecCodepage = 0x0042;
constexpr std::uint16_t RecXf = 0x0043;
constexpr std::uint16_t RecIxfe = 0x0044;
constexpr std::uint16_t RecColInfo = 0x007D;

// The code page of every text the writer puts in the file.
constexpr std::uint16_t CodePageWindows1252 = 1252;

// A cell's first attribute byte holds the index of its XF record in its
// low six bits; 63 says the index follows in an IXFE record instead.
constexpr std::size_t XfDirettiMassimi = 63;
constexpr std::uint8_t XfInIxfe = 63;

// The page-break record's length (2 + 2 per break) must fit its 16 bits.
constexpr std::size_t SaltiMassimi = (0xFFFF - 2) / 2;

void Aggiungi8(QByteArray& b, std::uint8_t v) { b.append(static_cast<char>(v)); }

void Aggiungi16(QByteArray& b, std::uint16_t v) { b.append(ExcelFile::MKI(v)); }

void AggiungiDouble(QByteArray& b, double d) {
    const auto bit = std::bit_cast<std::uint64_t>(d);
    for (int i = 0; i < 8; ++i) Aggiungi8(b, static_cast<std::uint8_t>(bit >> (8 * i)));
}

std::uint8_t Byte(long long v) {
    if (v < 0 || v > 0xFF) throw Errore(ExcelFile::Overflow);
    return static_cast<std::uint8_t>(v);
}

std::uint16_t Parola(long long v) {
    if (v < 0 || v > 0xFFFF) throw Errore(ExcelFile::Overflow);
    return static_cast<std::uint16_t>(v);
}

// A 1-based row or column number as the 0-based index the file holds.
std::uint16_t Indice(long long numero) { return Parola(numero - 1); }

// A height in points as the twentieths the file holds, which Excel reads
// as a signed (or flag-carrying) 16-bit value.
std::uint16_t Ventesimi(long long punti) {
    const long long v = punti * 20;
    if (punti < 0 || v > 0x7FFF) throw Errore(ExcelFile::Overflow);
    return static_cast<std::uint16_t>(v);
}

// Windows-1252 bytes 0x80..0x9F; 0 where the code page leaves a hole.
constexpr char16_t Cp1252Alto[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

char Cp1252(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (int i = 0; i < 32; ++i) {
        // The holes keep the control character of the same number, as
        // Windows itself converts them.
        const char32_t u = Cp1252Alto[i] ? Cp1252Alto[i] : char32_t(0x80 + i);
        if (u == c) return static_cast<char>(0x80 + i);
    }
    return '?';  // what Windows writes for a character outside the code page
}

// A text as its single-byte form, at most 255 bytes (one per character).
QByteArray TestoAnsi(const QString& testo) {
    QByteArray b;
    for (const char32_t c : testo.toUcs4()) b.append(Cp1252(c));
    if (b.size() > 0xFF) throw Errore(ExcelFile::Overflow);
    return b;
}

// The length byte and the characters.
QByteArray TestoConLunghezza(const QString& testo) {
    const QByteArray t = TestoAnsi(testo);
    QByteArray b;
    Aggiungi8(b, static_cast<std::uint8_t>(t.size()));
    return b + t;
}

double NumeroDa(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QString: {
        QString t = v.toString().trimmed();
        if (!t.contains(QLatin1Char('.')) && t.count(QLatin1Char(',')) == 1) t.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double d = t.toDouble(&ok);
        if (!ok || !std::isfinite(d)) throw Errore(ExcelFile::TipoNonCorrispondente);
        return d;
    }
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (!std::isfinite(d)) throw Errore(ExcelFile::Overflow);
        return d;
    }
    default:
        throw Errore(ExcelFile::TipoNonCorrispondente);
    }
}

std::uint16_t InteroDa(const QVariant& v) {
    // nearbyint rounds a half to the even neighbour (the default rounding
    // mode), as the conversion to a whole number always has.
    const double r = std::nearbyint(NumeroDa(v));
    if (r < 0 || r > 0x7FFF) throw Errore(ExcelFile::Overflow);
    return static_cast<std::uint16_t>(r);
}

QString TestoDa(const QVariant& v) {
    if (!v.isValid() || !v.canConvert<QString>()) throw Errore(ExcelFile::TipoNonCorrispondente);
    return v.toString();
}

QByteArray Record(std::uint16_t identificativo, const QByteArray& dati) {
    QByteArray r;
    Aggiungi16(r, identificativo);
    Aggiungi16(r, Parola(dati.size()));
    return r + dati;
}

}  // namespace

const QStringList& ExcelFile::DefaultFormats() {
    static const QStringList formati = {
        QStringLiteral("General"),
        QStringLiteral("0"),
        QStringLiteral("0.00"),
        QStringLiteral("#,##0"),
        QStringLiteral("#,##0.00"),
        QStringLiteral(R"(#,##0\ "$";\-#,##0\ "$")"),
        QStringLiteral(R"(#,##0\ "$";[Red]\-#,##0\ "$")"),
        QStringLiteral(R"(#,##0.00\ "$";\-#,##0.00\ "$")"),
        QStringLiteral(R"(#,##0.00\ "$";[Red]\-#,##0.00\ "$")"),
        QStringLiteral("0%"),
        QStringLiteral("0.00%"),
        QStringLiteral("0.00E+00"),
        QStringLiteral("dd/mm/yy"),
        QStringLiteral(R"(dd/\ mmm\ yy)"),
        QStringLiteral(R"(dd/\ mmm)"),
        QStringLiteral(R"(mmm\ yy)"),
        QStringLiteral(R"(h:mm\ AM/PM)"),
        QStringLiteral(R"(h:mm:ss\ AM/PM)"),
        QStringLiteral("hh:mm"),
        QStringLiteral("hh:mm:ss"),
        QStringLiteral(R"(dd/mm/yy\ hh:mm)"),
        QStringLiteral("##0.0E+0"),
        QStringLiteral("mm:ss"),
        QStringLiteral("@"),
    };
    return formati;
}

ExcelFile::ExcelFile() {
    Aggiungi16(bof_, RecBof);
    Aggiungi16(bof_, 4);
    Aggiungi16(bof_, 2);       // version 2
    Aggiungi16(bof_, 0x0010);  // a worksheet
    Aggiungi16(eof_, RecEof);
    Aggiungi16(eof_, 0);
}

ExcelFile::~ExcelFile() = default;

QByteArray ExcelFile::MKI(std::uint16_t x) {
    QByteArray b;
    b.append(static_cast<char>(x & 0xFF));
    b.append(static_cast<char>(x >> 8));
    return b;
}

// Appends whole records to the file, or nothing: a write that fails
// part-way is cut back to where the file ended before.
void ExcelFile::ScriviGrezzo(const QByteArray& byte) {
    if (!file_) throw ErroreExcel(FileNonAperto);
    const qint64 prima = file_->pos();
    if (file_->write(byte) != byte.size()) {
        file_->resize(prima);
        file_->seek(prima);
        throw ErroreExcel(ErroreScrittura);
    }
}

void ExcelFile::Scrivi(std::uint16_t identificativo, const QByteArray& dati) {
    ScriviGrezzo(Record(identificativo, dati));
}

int ExcelFile::CreateFile(const QString& FileName) {
    try {
        if (file_) {
            file_->close();
            file_.reset();
        }
        const QFileInfo info(FileName);
        if ((info.exists() || info.isSymLink()) && !QFile::remove(FileName)) throw ErroreExcel(AccessoNegato);
        if (!info.absoluteDir().exists()) throw ErroreExcel(PercorsoNonTrovato);
        // NewOnly: the name was just freed, so whatever stands there now was
        // put there by someone else and is not written through.
        auto file = std::make_unique<QFile>(FileName);
        // A list of the office's staff: its owner's only.
        if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw ErroreExcel(AccessoNegato);
        file_ = std::move(file);
        saltiPagina_.clear();
        aspetti_.clear();
        larghezze_.clear();
        ScriviGrezzo(bof_);
        // A reader that is not told the code page guesses it, and some
        // refuse a file with an accented letter: the texts are Windows-1252.
        Scrivi(RecCodepage, MKI(CodePageWindows1252));
        WriteDefaultFormats();
        return 0;
    } catch (const ErroreExcel& e) {
        return e.Numero();
    }
}

int ExcelFile::WriteDefaultFormats() {
    Scrivi(RecFormatCount, MKI(static_cast<std::uint16_t>(DefaultFormats().size() - 1)));
    for (const QString& formato : DefaultFormats()) Scrivi(RecFormat, TestoConLunghezza(formato));
    return 0;
}

int ExcelFile::CloseFile() {
    if (!file_) return 0;
    try {
        // The breaks and the end go out in one write, so a failure leaves
        // neither and a second CloseFile does not repeat the breaks.
        QByteArray coda = LarghezzeColInfo();
        if (!saltiPagina_.empty()) {
            std::sort(saltiPagina_.begin(), saltiPagina_.end());
            QByteArray dati = MKI(static_cast<std::uint16_t>(saltiPagina_.size()));
            for (const std::uint16_t riga : saltiPagina_) dati += MKI(riga);
            coda += Record(RecHorizontalPageBreaks, dati);
        }
        coda += eof_;
        ScriviGrezzo(coda);
        file_->close();
        file_.reset();
        return 0;
    } catch (const ErroreExcel& e) {
        return e.Numero();
    }
}

QByteArray ExcelFile::LarghezzeColInfo() {
    // Gnumeric reads no COLWIDTH record: it keeps the widths of COLINFO
    // records only (xlrd reads both). A COLINFO names an XF record that must
    // already stand in the file (after the fonts it points to), or Gnumeric
    // calls the file corrupt; and any XF but the first would become the look
    // of every cell of the columns, over their own. So they go at the end,
    // naming the first XF, with the sheet's plain look (first font, general
    // format) as that first XF when no cell was written.
    if (larghezze_.empty()) return {};
    QByteArray uscita;
    if (aspetti_.empty()) uscita += Record(RecXf, QByteArray(4, '\0'));
    for (const QByteArray& colwidth : larghezze_) {
        QByteArray dati;
        Aggiungi16(dati, static_cast<std::uint8_t>(colwidth[0]));
        Aggiungi16(dati, static_cast<std::uint8_t>(colwidth[1]));
        dati += colwidth.mid(2, 2);
        Aggiungi16(dati, 0);   // the first XF: the columns take no look of their own
        Aggiungi16(dati, 0);   // visible, no outline
        Aggiungi8(dati, 0);
        uscita += Record(RecColInfo, dati);
    }
    return uscita;
}

int ExcelFile::InsertHorizPageBreak(std::int32_t lrow) {
    try {
        const std::uint16_t riga = Indice(lrow);
        if (saltiPagina_.size() >= SaltiMassimi) throw ErroreExcel(Overflow);
        saltiPagina_.push_back(riga);
        return 0;
    } catch (const ErroreExcel& e) {
        return e.Numero();
    }
}

int ExcelFile::WriteValue(int ValueType, int CellFontUsed, int Alignment, int HiddenLocked,
                          std::int32_t lrow, std::int32_t lcol, const QVariant& value, int CellFormat) {
    try {
        if (ValueType != Intero && ValueType != Numero && ValueType != Testo) return 0;
        const std::uint16_t riga = Indice(lrow);
        const std::uint16_t colonna = Indice(lcol);
        const std::uint8_t protezione = Byte(HiddenLocked);
        const std::uint8_t fontFormato = Byte(static_cast<long long>(CellFontUsed) + CellFormat);
        const std::uint8_t allineamento = Byte(Alignment);
        QByteArray valore;
        std::uint16_t record = RecLabel;
        if (ValueType == Intero) {
            record = RecInteger;
            Aggiungi16(valore, InteroDa(value));
        } else if (ValueType == Numero) {
            record = RecNumber;
            AggiungiDouble(valore, NumeroDa(value));
        } else {
            valore = TestoConLunghezza(TestoDa(value));
        }

        // Spreadsheet programs take a cell's look from the XF record its
        // first attribute byte points to, not from the other two bytes: the
        // first cell of each look writes that look's XF record (font, format
        // with the lock and hidden bits, alignment byte) just before it.
        const std::array<std::uint8_t, 3> aspetto{fontFormato, static_cast<std::uint8_t>(protezione & 0xC0), allineamento};
        QByteArray uscita;
        auto trovato = std::find(aspetti_.begin(), aspetti_.end(), aspetto);
        const std::size_t indiceXf = static_cast<std::size_t>(trovato - aspetti_.begin());
        if (trovato == aspetti_.end()) {
            if (aspetti_.size() >= 0xFFFF) throw ErroreExcel(Overflow);
            QByteArray xf;
            Aggiungi8(xf, static_cast<std::uint8_t>(fontFormato >> 6));   // font index
            Aggiungi8(xf, 0);
            Aggiungi8(xf, static_cast<std::uint8_t>((fontFormato & 0x3F) | (protezione & 0xC0)));
            Aggiungi8(xf, allineamento);
            uscita += Record(RecXf, xf);
        }
        std::uint8_t primoByte = protezione & 0xC0;
        if (indiceXf < XfDirettiMassimi) {
            primoByte |= static_cast<std::uint8_t>(indiceXf);
        } else {
            primoByte |= XfInIxfe;
            uscita += Record(RecIxfe, MKI(static_cast<std::uint16_t>(indiceXf)));
        }
        QByteArray dati;
        Aggiungi16(dati, riga);
        Aggiungi16(dati, colonna);
        Aggiungi8(dati, primoByte);
        Aggiungi8(dati, fontFormato);
        Aggiungi8(dati, allineamento);
        uscita += Record(record, dati + valore);
        // The XF record, the index and the cell go out together, or none.
        ScriviGrezzo(uscita);
        if (trovato == aspetti_.end()) aspetti_.push_back(aspetto);
        return 0;
    } catch (const ErroreExcel& e) {
        return e.Numero();
    }
}

int ExcelFile::SetMargin(std::int32_t Margin, double MarginValue) {
    try {
        const std::uint16_t identificativo = Parola(Margin);
        QByteArray dati;
        AggiungiDouble(dati, MarginValue);
        Scrivi(identificativo, dati);
        return 0;
    } catch (const ErroreExcel& e) {
        return e.Numero();
    }
}

int ExcelFile::SetColumnWidth(int FirstColumn, int LastColumn, int WidthValue) {
    try {
        QByteArray dati;
        Aggiungi8(dati, Byte(static_cast<long long>(FirstColumn) - 1));
        Aggiungi8(dati, Byte(static_cast<long long>(LastColumn) - 1));
        if (WidthValue < 0 || WidthValue > 127) throw ErroreExcel(Overflow);
        Aggiungi16(dati, static_cast<std::uint16_t>(WidthValue * 256));
        Scrivi(RecColWidth, dati);
        larghezze_.push_back(dati);
        return 0;
    } catch (const ErroreExcel& e) {
        return e.Numero();
    }
}

int ExcelFile::SetFont(const QString& FontName, int FontHeight, std::int32_t FontFormat) {
    try {
        QByteArray dati;
        Aggiungi16(dati, Ventesimi(FontHeight));
        Aggiungi8(dati, Byte(FontFormat));
        Aggiungi8(dati, 0);
        dati += TestoConLunghezza(FontName);
        Scrivi(RecFont, dati);
        return 0;
    } catch (const ErroreExcel& e) {
        return e.Numero();
    }
}

int ExcelFile::SetHeader(const QString& HeaderText) {
    try {
        Scrivi(RecHeader, TestoConLunghezza(HeaderText));
        return 0;
    } catch (const ErroreExcel& e) {
        return e.Numero();
    }
}

int ExcelFile::SetFooter(const QString& FooterText) {
    try {
        Scrivi(RecFooter, TestoConLunghezza(FooterText));
        return 0;
    } catch (const ErroreExcel& e) {
        return e.Numero();
    }
}

int ExcelFile::SetFilePassword(const QString&) {
    return NonSupportato;
}

void ExcelFile::PrintGridLines(bool acceso) {
    try {
        Scrivi(RecPrintGridLines, MKI(acceso ? 1 : 0));
    } catch (const ErroreExcel&) {
    }
}

void ExcelFile::ProtectSpreadsheet(bool acceso) {
    try {
        Scrivi(RecProtect, MKI(acceso ? 1 : 0));
    } catch (const ErroreExcel&) {
    }
}

int ExcelFile::SetDefaultRowHeight(int HeightValue) {
    try {
        Scrivi(RecDefaultRowHeight, MKI(Ventesimi(HeightValue)));
        return 0;
    } catch (const ErroreExcel& e) {
        return e.Numero();
    }
}

int ExcelFile::SetRowHeight(std::int32_t lrow, int HeightValue) {
    try {
        QByteArray dati;
        Aggiungi16(dati, Indice(lrow));
        Aggiungi16(dati, 0);    // first column
        Aggiungi16(dati, 256);  // last column + 1
        Aggiungi16(dati, Ventesimi(HeightValue));
        Aggiungi16(dati, 0);    // reserved
        Aggiungi8(dati, 0);     // no default attributes
        Aggiungi16(dati, 0);    // offset to the row's cells
        Aggiungi8(dati, 0);     // the three attribute bytes
        Aggiungi8(dati, 0);
        Aggiungi8(dati, 0);
        Scrivi(RecRow, dati);
        return 0;
    } catch (const ErroreExcel& e) {
        return e.Numero();
    }
}
