// Small conversions shared by the files of the mask model (Mask*.cpp):
// key codes, the lire rate, and the readings of values as texts, numbers and
// 16-bit references that every group of members makes the same way.
#pragma once

#include "masks/Mask.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <cmath>
#include <optional>


namespace MaskInterno {

constexpr int kUp = 38, kDown = 40, kEnter = 13, kTab = 9, kDelete = 46, kEsc = 27, kPgUp = 33, kPgDn = 34;
constexpr int kF1 = 112, kF2 = 113, kF5 = 116, kF6 = 117;
constexpr double kLire = 1936.27;

inline bool isText(const QVariant& v) {
    const int t = v.typeId();
    return t == QMetaType::QString || t == QMetaType::QChar || t == QMetaType::QByteArray;
}

inline bool isNullValue(const QVariant& v) { return v.isValid() && v.typeId() == QMetaType::Nullptr; }

inline bool isNumeric(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// VB's Val: leading blanks skipped, an optional sign, then digits; the first
// other character ends the number.
inline int valInt(const QString& s) {
    int i = 0;
    while (i < s.size() && s.at(i) == QLatin1Char(' ')) ++i;
    bool neg = false;
    if (i < s.size() && (s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('+'))) neg = s.at(i++) == QLatin1Char('-');
    qint64 n = 0;
    while (i < s.size() && s.at(i).isDigit() && n < 1000000) n = n * 10 + s.at(i++).digitValue();
    return static_cast<int>(neg ? -n : n);
}

// A value read as a number the way the mask's conversions read it: numbers
// as they are, text in the Italian form, anything else 0.
inline double numberOf(const QVariant& v) {
    if (isNumeric(v)) return v.typeId() == QMetaType::Bool ? (v.toBool() ? -1.0 : 0.0) : v.toDouble();
    if (isText(v)) return Mask::ParseNumberText(v.toString());
    return 0.0;
}

// A 16-bit conversion of a reference or a page/level number: whole numbers
// rounded half to even, text only when it holds a number.
inline std::optional<int> toInt16(const QVariant& v) {
    double d = 0;
    if (isNumeric(v)) {
        d = numberOf(v);
    } else if (isText(v)) {
        bool ok = false;
        d = v.toString().trimmed().toDouble(&ok);
        if (!ok) d = QString(v.toString().trimmed()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok) return std::nullopt;
    } else {
        return std::nullopt;
    }
    const double r = std::nearbyint(d);
    if (!std::isfinite(r) || r < -32768 || r > 32767) return std::nullopt;
    return static_cast<int>(r);
}

inline QChar flag(const QString& flags, int n) { return n >= 1 && n <= flags.size() ? flags.at(n - 1) : QLatin1Char('0'); }

inline int roundHalfEven(double d) { return static_cast<int>(std::nearbyint(d)); }

}  // namespace MaskInterno

