// Fixed-width number and amount texts, rounding, month names, fixed fields,
// word wrapping and the digit and letter filters: other subsystems compare
// and store these texts, so every layout is checked character by character.
#include "frame/Library.h"
#include "frame/Libreria.h"
#include "frame/MultiUso.h"

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

namespace {
// A text of n blanks, used to build the padded results.
QString b(int n) { return QString(n, QLatin1Char(' ')); }
}  // namespace

TEST(LibreriaNumeri, FormattaNumero) {
    // The width includes a final sign column, blank for positives and '-' for negatives, and the
    // number is padded on the left. For example 1234567 in 12 is "1.234.567" (9) plus the sign
    // (1), with 2 blanks in front. When the dots do not fit they are dropped ("1234 " in 5), and
    // when the digits do not fit the whole field is '*'. Zero gives only blanks.
    const struct { double v; int w; QString atteso; } casi[] = {
        {0, 6, b(6)},
        {7, 1, "*"},                        // the sign slot needs a column
        {7, 2, "7 "},
        {1234567, 12, b(2) + "1.234.567 "},
        {-1234, 8, b(2) + "1.234-"},
        {1234, 5, "1234 "},                 // no room for the dot
        {123456, 4, "****"},
        {999, 4, "999 "},
        {1000, 6, "1.000 "},
        {-5, 3, " 5-"},
    };
    for (const auto& c : casi) EXPECT_EQ(Libreria::FormattaNumero(c.v, c.w), c.atteso) << c.v << " " << c.w;
    // FormattaNumero20 gives the text with no padding, and an empty text for zero.
    EXPECT_EQ(Libreria::FormattaNumero20(-1234567), "1.234.567-");
    EXPECT_EQ(Libreria::FormattaNumero20(0), "");
}

TEST(LibreriaNumeri, FormattaDecimali) {
    // Always two decimals after a comma. With width 0 there is no padding and no blank sign column
    // for positives ("12,00" but "0,50-"). When the integer part overflows, only it turns to '*':
    // for 123456789 in 8, ",00 " takes 4 columns and leaves 4 stars. 2.675 is stored as a double a
    // little below 2.675, yet it must show as 2,68.
    const struct { double v; int w; QString atteso; } casi[] = {
        {-1234.5, 12, b(3) + "1.234,50-"},
        {1234.5, 9, "1.234,50 "},
        {1234.5, 8, "1234,50 "},            // no room for the dot
        {123456789, 8, "****,00 "},         // the integer part does not fit
        {-0.5, 0, "0,50-"},
        {1234567.891, 0, "1.234.567,89"},
        {0.004, 10, b(10)},                 // rounds to 0
        {0, 0, ""},
        {12, 0, "12,00"},
        {0.07, 8, b(3) + "0,07 "},
        {2.675, 0, "2,68"},
        {1234.5, 12, b(3) + "1.234,50 "},
    };
    for (const auto& c : casi) EXPECT_EQ(Libreria::FormattaDecimali(c.v, c.w), c.atteso) << c.v << " " << c.w;
    EXPECT_EQ(Libreria::FormattaDecimali(5, 3), "***");   // narrower than "0,00" and the sign
}

TEST(LibreriaNumeri, FormattaImporto) {
    // With no currency there is no prefix. "LIRE" in capitals gives "EURO", the other lire
    // markings listed give "Euro", and "EUR" gives no prefix.
    EXPECT_EQ(Libreria::FormattaImporto(1234.5), "1.234,50");
    EXPECT_EQ(Libreria::FormattaImporto(1234.5, QStringLiteral("LIRE")), "EURO 1.234,50");
    EXPECT_EQ(Libreria::FormattaImporto(1234.5, QStringLiteral("L")), "Euro 1.234,50");
    EXPECT_EQ(Libreria::FormattaImporto(1234.5, QStringLiteral("Lire")), "Euro 1.234,50");
    EXPECT_EQ(Libreria::FormattaImporto(1234.5, QString::fromUtf8("\xC2\xA3")), "Euro 1.234,50");
    EXPECT_EQ(Libreria::FormattaImporto(1234.5, QStringLiteral("EUR")), "1.234,50");
    // With a width the padded text is kept. Null and zero give "", and a negative keeps its
    // trailing sign and is rounded: -3.456 gives "3,46-".
    EXPECT_EQ(Libreria::FormattaImporto(1234.5, 12), b(3) + "1.234,50 ");   // not trimmed
    EXPECT_EQ(Libreria::FormattaImporto(QVariant()), "");
    EXPECT_EQ(Libreria::FormattaImporto(0), "");
    EXPECT_EQ(Libreria::FormattaImporto(-3.456), "3,46-");
}

TEST(LibreriaNumeri, Arrotonda2ELireInEuro) {
    // Halves go upward: 0.125 gives 0.13 but -0.125 gives -0.12. 1.005 gives 1.0.
    const struct { double x, atteso; } casi[] = {
        {0.125, 0.13}, {-0.125, -0.12}, {2.675, 2.68}, {1.005, 1.0}, {-2.5, -2.5}, {0, 0}, {1234.5649, 1234.56},
    };
    for (const auto& c : casi) EXPECT_DOUBLE_EQ(Libreria::Arrotonda2(c.x), c.atteso) << c.x;
    // 1000000 / 1936.27 = 516.456..., rounded to 516.46; 1936.27 lire is exactly 1 euro.
    EXPECT_DOUBLE_EQ(Libreria::LireInEuro(1000000), 516.46);
    EXPECT_DOUBLE_EQ(Libreria::LireInEuro(1936.27), 1.0);
    EXPECT_DOUBLE_EQ(Libreria::LireInEuro(0), 0.0);
}

TEST(LibreriaDate, NomiDeiMesi) {
    EXPECT_EQ(Libreria::MeseAnnoBreve(3, 2004), "Mar/2004");
    EXPECT_EQ(Libreria::MeseAnnoBreve(13, 2004), "???" "/2004");
    EXPECT_EQ(Libreria::MeseAnnoBreve(1, 0), "");
    EXPECT_EQ(Libreria::MeseAnnoEsteso(3, 2004), "Marzo 2004");
    EXPECT_EQ(Libreria::MeseAnnoEsteso(3, 0), "");
    // Years below 100 count from 1900: 5 gives 1905, 99 gives 1999. Year 0 gives an empty text.
    EXPECT_EQ(Libreria::MeseAnnoEsteso(12, 5), "Dicembre 1905");
    EXPECT_EQ(Libreria::MeseAnnoEsteso(3, 99), "Marzo 1999");
    EXPECT_EQ(Libreria::MeseAnnoEsteso(0, 2004), "??? 2004");
    // Day-first text, ISO text and QDate are all accepted, and the day loses its leading zero. An
    // impossible date or a text that is not a date throws DaoError.
    EXPECT_EQ(Libreria::DataEstesa(QStringLiteral("05/03/2004")), "5/Mar/2004");
    EXPECT_EQ(Libreria::DataEstesa(QStringLiteral("2001-03-16")), "16/Mar/2001");
    EXPECT_EQ(Libreria::DataEstesa(QDate(2001, 12, 31)), "31/Dic/2001");
    EXPECT_THROW(Libreria::DataEstesa(QStringLiteral("31/02/2004")), Dao::DaoError);
    EXPECT_THROW(Libreria::DataEstesa(QStringLiteral("ieri")), Dao::DaoError);
}

TEST(LibreriaDate, AnnoBisestileRegolaGregoriana) {
    // The year can come as a number, as a day-first or ISO date, as year text or as a QDate.
    const struct { QVariant v; bool atteso; } casi[] = {
        {1900, false},   // the century rule: not a leap year
        {2100, false},
        {2000, true},
        {2004, true},
        {2003, false},
        {QStringLiteral("01/03/2003"), false},
        {QStringLiteral("29/02/2004"), true},
        {QStringLiteral("2000-06-01"), true},
        {QStringLiteral("1996"), true},
        {QDate(1900, 1, 1), false},
    };
    for (const auto& c : casi) EXPECT_EQ(MultiUso::AnnoBisestile(c.v), c.atteso) << c.v.toString().toStdString();
    EXPECT_THROW(MultiUso::AnnoBisestile(QStringLiteral("mai")), Dao::DaoError);
}

TEST(LibreriaTesti, PulisciDataECampoFisso) {
    // Null, midnight, the text "0.00.00" and 1899-12-30 all become an empty string; any other
    // value passes through unchanged.
    EXPECT_EQ(Libreria::PulisciData(QVariant()), QVariant(QString()));
    EXPECT_EQ(Libreria::PulisciData(QTime(0, 0)), QVariant(QString()));
    EXPECT_EQ(Libreria::PulisciData(QStringLiteral("0.00.00")), QVariant(QString()));
    EXPECT_EQ(Libreria::PulisciData(QStringLiteral("1899-12-30")), QVariant(QString()));
    EXPECT_EQ(Libreria::PulisciData(42), QVariant(42));
    EXPECT_EQ(Libreria::PulisciData(QStringLiteral("Rossi")), QVariant(QStringLiteral("Rossi")));

    // The value is cut or padded with blanks to the width. An ISO date text becomes day-first,
    // doubles use a decimal comma, and a midnight time counts as blank.
    const struct { QVariant v; int w; QString atteso; } casi[] = {
        {QVariant(), 4, b(4)},
        {QStringLiteral("ABCDEF"), 3, "ABC"},
        {QStringLiteral("AB"), 4, "AB  "},
        {QStringLiteral("2004-03-05"), 12, "05/03/2004  "},   // a stored date shows day first
        {QDate(2004, 3, 5), 10, "05/03/2004"},
        {1234.5, 8, "1234,5  "},
        {qint64(77), 3, "77 "},
        {QStringLiteral("00:00:00"), 2, "  "},
    };
    for (const auto& c : casi) EXPECT_EQ(Libreria::CampoFisso(c.v, c.w), c.atteso) << c.v.toString().toStdString();
}

TEST(LibreriaTesti, DividiInRighe) {
    // Size constructor: index 0 is never written, and entries 1 to 3 receive the lines, each
    // padded to the width. The return value is the number of lines used.
    QStringList righe(4);   // index 0 and three lines
    righe[0] = "intatta";
    const QString lungo(250, QLatin1Char('x'));
    EXPECT_EQ(Libreria::DividiInRighe(righe, lungo, 100), 3);
    EXPECT_EQ(righe[0], "intatta");
    EXPECT_EQ(righe[1], QString(100, 'x'));
    EXPECT_EQ(righe[2], QString(100, 'x'));
    EXPECT_EQ(righe[3], QString(50, 'x') + b(50));

    // A text of blanks only uses one line, and every entry ends up empty.
    EXPECT_EQ(Libreria::DividiInRighe(righe, "   ", 10), 1);
    EXPECT_EQ(righe[1], "");
    EXPECT_EQ(righe[3], "");

    // Cut at the last blank within the width; the rest is trimmed.
    EXPECT_EQ(Libreria::DividiInRighe(righe, "  uno due tre quattro  ", 8), 3);
    // The cut after "due" keeps its blank, and every line is padded to 8 columns.
    EXPECT_EQ(righe[1], "uno due ");
    EXPECT_EQ(righe[2], "tre     ");
    EXPECT_EQ(righe[3], "quattro ");
    // A blank right after the width still lets the whole line fit.
    EXPECT_EQ(Libreria::DividiInRighe(righe, "abcd efgh", 4), 2);
    EXPECT_EQ(righe[1], "abcd");
    EXPECT_EQ(righe[2], "efgh");
    // Text beyond the last entry is dropped.
    EXPECT_EQ(Libreria::DividiInRighe(righe, "a b c d e f", 1), 3);
    EXPECT_EQ(righe[3], "c");
}

TEST(LibreriaTesti, SoloCifreESoloLettere) {
    // Blanks, dots, commas, slashes and hyphens are skipped. A letter or a colon ends the scan, so
    // "12:30" gives "12". No digits gives "0".
    const struct { const char* in; const char* out; } cifre[] = {
        {" 12.345,6", "123456"}, {"12A34", "12"}, {"abc", "0"}, {"", "0"}, {"01/02-03", "010203"}, {"12:30", "12"},
    };
    for (const auto& c : cifre) EXPECT_EQ(Libreria::SoloCifre(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
    QString r = "vecchio";
    // The second argument is overwritten. Letters are upper-cased, and apostrophes, blanks and
    // digits are dropped; the 'a' of "3a" stays.
    Libreria::SoloLettere(QString::fromUtf8(" D'Amico Nicol\xC3\xB2 3a "), r);
    EXPECT_EQ(r, "DAMICONICOLA");
}

TEST(LibraryTesti, StrSplice) {
    QString t = "SELECT [A] FROM X";
    // Positions count from 1: position 8 is '[', and the 3 characters "[A]" become "12". The
    // result is 10, the position just after the insert.
    EXPECT_EQ(Library::StrSplice(8, 3, t, "12"), 10);
    EXPECT_EQ(t, "SELECT 12 FROM X");
    QString fine = "abc[X]";
    EXPECT_EQ(Library::StrSplice(4, 3, fine, "zz"), 0);   // nothing follows the insert
    EXPECT_EQ(fine, "abczz");
}
