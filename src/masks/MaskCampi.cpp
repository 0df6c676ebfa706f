// The mask model: fields, their values and texts, validation, the field-text
// object, the edit form and key filters, and the field lookup.
#include "masks/ContestoMaschere.h"
#include "masks/Mask.h"
#include "masks/MaskInterno.h"

#include "masks/Customs.h"
#include "masks/MaskView.h"
#include "platform/Sistema.h"

#include <QDate>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>

#include <algorithm>
#include <cfenv>
#include <cmath>

using namespace MaskInterno;

// ===========================================================================
// Numbers, dates and texts of the fields
// ===========================================================================

namespace {

// The value with up to 15 significant digits, "." as decimal point, never
// in exponent form (5e-05 reads "0.00005", 1e+15 "1000000000000000"): an
// operator types and reads plain figures, and the parsers read them back.
QString cifreDecimali(double v) {
    // With 'g' and 15 significant digits, the text takes exponent form only for very large or very
    // small magnitudes; any other result goes back unchanged.
    QString s = QString::number(v, 'g', 15);
    // Infinity and NaN are returned as Qt writes them, because the logarithm below has no use for
    // them. A zero never reaches it either, since "0" has no exponent.
    if (!s.contains(QLatin1Char('e')) || !std::isfinite(v)) return s;
    // This is the decimal exponent of the leading digit. For 5e-05, log10(0.00005) is about -4.3,
    // which gives -5, so 14 - (-5) = 19 decimals keep 15 significant digits. For 1e+15 the
    // exponent is 15, and 14 - 15 is clamped to 0 decimals.
    const int esponente = static_cast<int>(std::floor(std::log10(std::fabs(v))));
    s = QString::number(v, 'f', std::clamp(14 - esponente, 0, 330));
    // Trailing zeros are trimmed only after a decimal point, so the zeros of a whole number such
    // as "1000000000000000" stay.
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0'))) s.chop(1);
        if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    }
    return s;
}

}  // namespace

// This is a QVariant holding std::nullptr_t, which isNullValue and ValueText treat as the database
// Null, distinct from an invalid (Empty) QVariant.
QVariant Mask::Null() { return QVariant::fromValue(nullptr); }

QString Mask::StrNumber(double v) {
    // A leading zero before the point is dropped, and a non-negative value gets a blank where the
    // sign would go. So 0.5 gives " .5", -0.5 gives "-.5" and 3 gives " 3". Callers that match on
    // the figures trim the result.
    QString s = cifreDecimali(v);
    if (s.startsWith(QLatin1String("0."))) s.remove(0, 1);
    else if (s.startsWith(QLatin1String("-0."))) s.remove(1, 1);
    return v >= 0 ? QLatin1Char(' ') + s : s;
}

QString Mask::ValueText(const QVariant& v) {
    // Both an invalid variant and the Null value read as empty text, so a cleared field and a
    // database Null show the same.
    if (!v.isValid() || isNullValue(v)) return QString();
    if (isText(v)) return v.toString();
    // Booleans show as the Italian words for true and false, not as 1/0 or "true"/"false".
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? QStringLiteral("Vero") : QStringLiteral("Falso");
    if (isNumeric(v)) {
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            // Floating values use the comma as the decimal mark, e.g. 12.5 gives "12,5". Integer
            // types go through toLongLong without any separator.
            return cifreDecimali(v.toDouble()).replace(QLatin1Char('.'), QLatin1Char(','));
        }
        return QString::number(v.toLongLong());
    }
    return v.toString();
}

// The result has '.' between thousands and ',' before decimals. Width limits only the digits, so
// the sign and separators may make the text longer; BufferToField checks the final size. Example:
// 1234.5 with thousands, 2 decimals and width 10 gives "1.234,50".
QString Mask::FormatNumberText(double value, bool thousands, int decimals, int width) {
    QString s = cifreDecimali(value);
    QString segno;
    if (s.startsWith(QLatin1Char('-'))) {
        segno = QStringLiteral("-");
        s.remove(0, 1);
    }
    const int dot = s.indexOf(QLatin1Char('.'));
    QString intera = dot >= 0 ? s.left(dot) : s;
    QString frazione = dot >= 0 ? s.mid(dot + 1) : QString();
    if (intera.isEmpty()) intera = QStringLiteral("0");
    // Decimals are cut, not rounded, so the integer and fractional digits together fit the width.
    // 1234.5678 at width 6 keeps "56". When the integer part alone fills the width, the fraction
    // becomes empty.
    if (!frazione.isEmpty() && intera.size() + frazione.size() > width) {
        frazione = frazione.left(std::max(0, width - static_cast<int>(intera.size())));
    }
    QString cifre;
    // The integer digits are walked from the right, and a '.' is put in front of every third one.
    // "1234567" becomes "1.234.567".
    for (int i = intera.size() - 1, n = 0; i >= 0; --i, ++n) {
        if (thousands && n > 0 && n % 3 == 0) cifre.prepend(QLatin1Char('.'));
        cifre.prepend(intera.at(i));
    }
    // Padding only adds zeros. A fraction already longer than decimals is kept whole, so 1,234
    // with decimals 2 still shows three decimals.
    if (decimals > 0 && frazione.size() < decimals) frazione = frazione.leftJustified(decimals, QLatin1Char('0'));
    QString r = segno + cifre;
    // A comma is written when decimals are requested or the value had a fraction, even if that
    // fraction was cut to nothing above.
    if (decimals > 0 || dot >= 0) r += QLatin1Char(',') + frazione;
    return r;
}

// The text is read in the form the boxes show. Dots are dropped as thousands separators, the comma
// becomes the decimal point, and a minus anywhere moves to the front. "1.234,5-" becomes
// "-1234.5". Blank text, or text with no digit such as "Automatico", gives 0.
double Mask::ParseNumberText(const QString& text) {
    if (text.trimmed().isEmpty()) return 0.0;
    QString raccolto;
    for (QChar c : text) {
        if (c == QLatin1Char('.')) continue;
        if (c == QLatin1Char(',')) raccolto += QLatin1Char('.');
        else if (c == QLatin1Char('-')) raccolto.prepend(QLatin1Char('-'));
        else raccolto += c;
    }
    // Read as far as a number goes: blanks skipped, an optional sign, digits
    // with one decimal point.
    QString n;
    bool punto = false, cifre = false;
    int i = 0;
    auto salta = [&] { while (i < raccolto.size() && raccolto.at(i).isSpace()) ++i; };
    salta();
    while (i < raccolto.size() && (raccolto.at(i) == QLatin1Char('-') || raccolto.at(i) == QLatin1Char('+'))) {
        // Each minus flips the sign and a plus leaves it, so "--5" reads 5 and "+-5" reads -5.
        if (raccolto.at(i) == QLatin1Char('-')) n = n == QLatin1String("-") ? QString() : QStringLiteral("-");
        ++i;
        salta();
    }
    for (; i < raccolto.size(); ++i) {
        const QChar c = raccolto.at(i);
        // Blanks between digits are skipped, so "1 234" reads 1234. The first character that is
        // not a digit, or a second point, ends the number.
        if (c.isSpace()) continue;
        if (c.isDigit()) {
            n += c;
            cifre = true;
        } else if (c == QLatin1Char('.') && !punto) {
            n += c;
            punto = true;
        } else {
            break;
        }
    }
    // A lone sign or point with no digit would not convert, so 0 is returned instead. ".5" still
    // reads 0.5.
    if (!cifre) return 0.0;
    return n.toDouble();
}

double Mask::RoundEuroField(double v) {
    // The cent is cut after a thousandth is added; negative amounts are cut
    // the same way as their positive counterpart. A tiny allowance keeps a
    // value such as 12.349 + 0.001, which is 12.35 only approximately in
    // binary, from dropping to the cent below.
    const double a = std::fabs(v);
    // Worked example: 7.995 becomes (7.996 × 100) + 1e-7, about 799.6000001, which floors to 799,
    // giving 7.99. -12.349 is handled as 12.349 and gives -12.35.
    const double r = std::floor((a + 0.001) * 100.0 + 1e-7) / 100.0;
    return v < 0 ? -r : r;
}

QString Mask::CheckDateText(const QString& s) {
    // The form to type goes with the refusal: a date typed without its
    // slashes ("01092005") is refused like any other.
    const QString nonValida = QStringLiteral("Data non valida!!\nScrivere la data come gg/mm/aaaa (per esempio 01/09/2005).");
    // Only the first two slashes split the text. Anything after the second slash, including a
    // further slash, belongs to the year part and fails the digit check.
    const int p1 = s.indexOf(QLatin1Char('/'));
    const int p2 = p1 >= 0 ? s.indexOf(QLatin1Char('/'), p1 + 1) : -1;
    if (p1 < 0 || p2 < 0) return nonValida;
    const QStringList parti{s.left(p1).trimmed(), s.mid(p1 + 1, p2 - p1 - 1).trimmed(), s.mid(p2 + 1).trimmed()};
    int numeri[3];
    for (int i = 0; i < 3; ++i) {
        const QString& p = parti.at(i);
        // Each part must be 1 to 4 digits once trimmed, so "1/9/05" and " 01 / 09 / 2005 " are
        // both accepted in form.
        if (p.isEmpty() || p.size() > 4) return nonValida;
        for (QChar c : p) {
            if (!c.isDigit()) return nonValida;
        }
        numeri[i] = p.toInt();
    }
    const int giorno = numeri[0], mese = numeri[1], annoScritto = numeri[2];
    if (mese < 1 || mese > 12) return nonValida;
    // Years below 100 are read in the window the system used: 00-29 this
    // century, 30-99 the last one. Later years are taken as written.
    const int anno = annoScritto < 100 ? (annoScritto < 30 ? 2000 + annoScritto : 1900 + annoScritto) : annoScritto;
    // QDate::isValid checks the day against the month and the leap year, so "29/02/23" (read as
    // 2023) is refused while "29/02/24" passes.
    if (anno > 9999 || !QDate::isValid(anno, mese, giorno)) return nonValida;
    // The year check comes after the date check, so a bad day wins over a bad year. "01/01/00"
    // reads as 2000 and is a real date, yet the written 0 is refused. "05/05/1500" is refused the
    // same way.
    if (annoScritto == 0 || (annoScritto >= 100 && annoScritto <= 1899)) return QStringLiteral("Anno non valido!!");
    return QString();
}

// ===========================================================================
// Field text boxes, labels, small helpers
// ===========================================================================

void Mask::boxChanged(int field) {
    // Nothing is sent when no view is attached or the field number is out of range. The view is
    // told the control index from the field's tag, not the field number.
    if (view_ && validField(field)) view_->FieldBoxChanged(tag(field).ControlIndex);
}

void Mask::setBoxText(int field, const QString& text, int selStart) {
    FieldBox& b = boxOf(field);
    b.Text = text;
    // The caret is clamped to the text, so callers pass t.Length to mean "at the end":
    // setBoxText(f, "AB", 10) leaves SelStart at 2.
    b.SelStart = std::clamp(selStart, 0, static_cast<int>(text.size()));
    boxChanged(field);
}

void Mask::redrawLabel(int label) {
    // Every view hook in this block does nothing while no view is attached.
    if (view_) view_->LabelChanged(label);
}

void Mask::refreshMaskBox() {
    if (view_) view_->RefreshMaskBox();
}

// StrField_KeyPress shows this text on the status line when a key is refused because the box is
// full.
const QString Mask::TestoCampoPieno =
    QStringLiteral("Il campo e' pieno: per scrivere un altro valore cancellare prima quello presente (tasto Canc).");

void Mask::beep() {
    if (view_) view_->Beep();
}

void Mask::playCommonSound(const QString& file) {
    // The file name is appended to the common folder text as it stands.
    if (view_) view_->PlaySound(ContestoMaschere::Corrente().CartellaComune() + file);
}

void Mask::runCustom(int code) {
    // A hook code of 0 means no custom routine is set.
    if (code != 0) Customs::EseguiCustom(*this, code);
}

QString Mask::LabelCaption(int label) const {
    // Labels are numbered from 1, so slot 0 of labelCaptions_ is never used. Out-of-range numbers
    // read as empty.
    if (label < 1 || label >= static_cast<int>(labelCaptions_.size())) return QString();
    return labelCaptions_[static_cast<size_t>(label)];
}

Mask::FieldRef Mask::fieldRef(const QVariant& ref) const {
    // A name is looked up trimmed and in upper case. An unknown name gives number 0 with byName
    // set, which callers treat apart from a bad number. A number is not range-checked here.
    if (isText(ref)) return FieldRef{true, FieldIndex.value(ref.toString().trimmed().toUpper(), 0)};
    const auto n = toInt16(ref);
    // A reference that is neither text nor convertible to a 16-bit integer raises error 13.
    if (!n) throw MaskError(13, QStringLiteral("Mask Object"), QStringLiteral("Type mismatch"));
    return FieldRef{false, *n};
}

QVariant Mask::clearedValue(int field) const {
    switch (tag(field).FieldType) {
    // Field types 3 and 4 clear to 0, type 5 to Automatico, and every other type to empty text.
    case 5: return Automatico;
    case 3: return 0;
    case 4: return 0;
    default: return QString();
    }
}

int Mask::LinkedLabelIndex(int field) const {
    // The linked label may be written as a number ("3") or as a label name, which is looked up in
    // upper case. Empty text or an unknown name means no label (0).
    const QString l = tag(field).LinkedLabel.trimmed();
    if (l.isEmpty()) return 0;
    bool ok = false;
    const int n = l.toInt(&ok);
    if (ok) return n;
    return LabelIndex.value(l.toUpper(), 0);
}

// ===========================================================================
// Values: the set path, reading and showing the typed text
// ===========================================================================

QString Mask::lookupDescription(const QString& table, const QString& code, bool caseBlind, bool* found) {
    // found is reset first, so a caller sees false on every early return, including when no user
    // archive is open.
    if (found) *found = false;
    Dao::Database* db = ContestoMaschere::Corrente().ArchivioUtente();
    if (!db) return QString();
    // The table comes from the mask project: it must be a table of the
    // archive, and the code is a bound value, whatever the operator typed.
    const QString t = db->NomeCatalogo(table);
    // An empty name from NomeCatalogo raises DaoError instead of returning nothing. A wrong table
    // in the mask project therefore surfaces as an error, not as a missing description.
    if (t.isEmpty()) {
        throw Dao::DaoError(Dao::ErrTabellaNonTrovata,
                            QStringLiteral("La tabella di ricerca \"%1\" non esiste nell'archivio.").arg(table));
    }
    // The table name goes through Identificatore, and the code is passed as a parameter. In the
    // case-blind form both sides are put in upper case by SQL UPPER.
    const QString sql = QStringLiteral("SELECT STCode1, STDesc FROM ") + Dao::Database::Identificatore(t) +
                        (caseBlind ? QStringLiteral(" WHERE UPPER(STCode1) = UPPER(?)") : QStringLiteral(" WHERE STCode1 = ?"));
    auto rs = db->OpenRecordset(sql, {code});
    // When several rows match, only the first row's STDesc is used.
    if (rs->Eof()) return QString();
    if (found) *found = true;
    return rs->Testo(QStringLiteral("STDesc"));
}

void Mask::setPath(int field, QVariant v, bool viaStrFast) {
    const MaskLibrary::StrTag& t = tag(field);
    // Euro rounding applies only to number fields (4 and 5) whose format flags 4 and 5 are both
    // '1', while EuroFlag is on. Null is stored as is, and an Automatico value of a type 5 field
    // is not rounded.
    if ((t.FieldType == 4 || t.FieldType == 5) && flag(t.FormatFlags, 4) == QLatin1Char('1') &&
        flag(t.FormatFlags, 5) == QLatin1Char('1') && EuroFlag && !isNullValue(v)) {
        const double n = numberOf(v);
        if (!(t.FieldType == 5 && n == Automatico)) v = RoundEuroField(n);
    }
    // The value is stored before any lookup or redraw, so a custom routine reached from here
    // already reads the new value.
    value(field) = v;

    QString descrizione;
    // The lookup code is the value's own text. A number goes through StrNumber and is trimmed, so
    // 5 looks up "5" and 0.5 looks up ".5".
    const QString testo = isText(v) ? v.toString().trimmed() : (isNumeric(v) ? StrNumber(numberOf(v)).trimmed() : QString());
    const int etichetta = LinkedLabelIndex(field);
    // The description only shows on the field's label: a field without one
    // (a grid's code column) reads nothing.
    if (etichetta > 0 && !testo.isEmpty() && !t.LookupTable.trimmed().isEmpty() && (viaStrFast || t.HelpKind == 1)) {
        descrizione = lookupDescription(t.LookupTable.trimmed(), testo, false, nullptr);
    }
    // The caption is written even when descrizione is empty, so a value with no match clears the
    // description left by the previous value. labTags_ is indexed from 0, hence etichetta - 1.
    if (etichetta > 0 && etichetta < static_cast<int>(labelCaptions_.size())) {
        labelCaptions_[static_cast<size_t>(etichetta)] = descrizione.left(196);
        if (labTags_[static_cast<size_t>(etichetta - 1)].Page == CurPage) {
            redrawLabel(etichetta);
            if (RedrawNow) refreshMaskBox();
        }
    }
    // Only fields with Binding 0 mirror a custom variable. A value set through StrFast does not
    // write it back.
    if (t.Binding == 0 && !viaStrFast) ScriviVariabileCustom(valInt(t.DataVal), v);

    // A field on another page keeps only its value; its box is filled when that page is shown.
    if (t.Page == CurPage) {
        if (t.FieldType == 5 && numberOf(v) == Automatico) {
            setBoxText(field, QStringLiteral("Automatico"), 0);
        } else if (t.FieldType >= 3 && t.FieldType <= 5) {
            // Number and year fields are reformatted from the stored value. Other types show
            // ValueText, with the caret at the end.
            BufferToField(field);
        } else {
            const QString s = ValueText(v);
            setBoxText(field, s, t.Length);
        }
    }
}

void Mask::BufferToField(int field) {
    const MaskLibrary::StrTag& t = tag(field);
    if (t.Page != CurPage) return;
    const QVariant& v = value(field);
    const double n = numberOf(v);
    QString s;
    // A year shows only when positive, as stored. A two-digit 85 shows "85" here, while 0 or a
    // negative year leaves the box empty.
    if (t.FieldType == 3) {
        s = n > 0 ? QString::number(static_cast<qint64>(n)) : QString();
    } else if (t.FieldType == 5 && n == Automatico) {
        s = QStringLiteral("Automatico");
    } else if (t.FieldType == 4 || t.FieldType == 5) {
        // A zero shows only when format flag 1 is '1'; otherwise the box is emptied.
        if (flag(t.FormatFlags, 1) == QLatin1Char('1') || n != 0) {
            const bool migliaia = flag(t.FormatFlags, 4) == QLatin1Char('1');
            // Two decimals are forced only for a euro field with thousands grouping while EuroFlag
            // is on. Any other number field shows its own decimals.
            const int decimali = (flag(t.FormatFlags, 5) == QLatin1Char('1') && EuroFlag && migliaia) ? 2 : 0;
            s = FormatNumberText(n, migliaia, decimali, t.Length);
            // The text is right-aligned to the field length, and text too long for it shows as all
            // asterisks. Example: 1234.5 in a euro field of length 10 gives "  1.234,50".
            s = s.size() > t.Length ? QString(t.Length, QLatin1Char('*')) : s.rightJustified(t.Length, QLatin1Char(' '));
        }
    } else {
        // Other field types keep whatever text the box already has.
        return;
    }
    setBoxText(field, s, t.Length);
}

void Mask::FieldToBuffer(const ObjRef& obj) {
    // Only objects of type 1 (fields) with a valid index are read. Anything else is ignored.
    if (obj.ObjType != 1 || !validField(obj.ObjIdx)) return;
    const int f = obj.ObjIdx;
    const MaskLibrary::StrTag& t = tag(f);
    const QString testo = boxOf(f).Text;
    QVariant v;
    switch (t.FieldType) {
    case 3: {
        const double d = ParseNumberText(testo);
        // The year is rounded to the nearest integer under the current rounding mode and clamped
        // to the 16-bit range. Years 1901 to 1999 are stored as two digits: "1985" becomes 85,
        // while "1900" and "2005" stay as typed.
        int anno = static_cast<int>(std::clamp(std::nearbyint(d), -32768.0, 32767.0));
        if (anno >= 1901 && anno <= 1999) anno -= 1900;
        v = anno;
        break;
    }
    case 4:
        v = ParseNumberText(testo);
        break;
    case 5:
        // A type 5 box whose text starts with 'A', or is blank, stores Automatico. Any other text
        // is parsed as a number.
        v = (testo.startsWith(QLatin1Char('A')) || testo.trimmed().isEmpty()) ? Automatico : ParseNumberText(testo);
        break;
    default:
        v = testo;
    }
    value(f) = v;
    // Here, unlike the StrFast path, the typed value always reaches the custom variable of a
    // Binding 0 field.
    if (t.Binding == 0) ScriviVariabileCustom(valInt(t.DataVal), v);
}

QVariant Mask::LeggiVariabileCustom(int codice) const {
    const auto it = variabiliCustom_.constFind(codice);
    // The mask's own copy wins. Customs is asked only for codes never written or reread here.
    return it != variabiliCustom_.cend() ? QVariant(*it) : Customs::LeggiVariabileCustom(codice);
}

void Mask::ScriviVariabileCustom(int codice, const QVariant& valore) {
    // A code that stands for no text ignores writes, as it reads Empty.
    if (Customs::VariabileNota(codice)) variabiliCustom_.insert(codice, ValueText(valore));
}

void Mask::RileggiVariabiliCustom() {
    // The cache is rebuilt from Customs for every Binding 0 field, so writes made only to the
    // cache are dropped. Fields sharing a code insert the same entry again.
    variabiliCustom_.clear();
    for (int f = 1; f <= FieldCount(); ++f) {
        const MaskLibrary::StrTag& t = tag(f);
        const int n = valInt(t.DataVal);
        if (t.Binding == 0 && Customs::VariabileNota(n)) variabiliCustom_.insert(n, Customs::LeggiVariabileCustom(n).toString());
    }
}

void Mask::SyncCustomVar(int field) {
    const MaskLibrary::StrTag& t = tag(field);
    const int n = valInt(t.DataVal);
    // Fields with no custom variable, or with a code of 0 or below, are left alone.
    if (t.Binding != 0 || n <= 0) return;
    const QVariant prima = value(field);
    const QVariant v = LeggiVariabileCustom(n);
    // The value is replaced even when unchanged, and a cached entry comes back as text. The box is
    // redrawn only when the shown text or the text-ness changed, and only on the current page.
    value(field) = v;
    if (ValueText(v) == ValueText(prima) && isText(v) == isText(prima)) return;
    if (t.Page != CurPage) return;
    if (t.FieldType >= 3 && t.FieldType <= 5) BufferToField(field);
    else setBoxText(field, ValueText(v), t.Length);
}

void Mask::SyncAllCustomVars() {
    for (int i = 1; i <= FieldCount(); ++i) SyncCustomVar(i);
}

// ===========================================================================
// Validation
// ===========================================================================

bool Mask::CheckField(int field, QString& message) {
    // The result is true when the field fails, with the reason in message. Returning false can
    // also mean that a custom routine moved focus or unloaded the mask.
    message.clear();
    const MaskLibrary::StrTag& t = tag(field);
    const QVariant v = value(field);
    // As in setPath, a number is checked through its StrNumber text, so any numeric value, even 0,
    // reads as non-empty text "0".
    const QString s = (isText(v) ? v.toString() : (isNumeric(v) ? StrNumber(numberOf(v)) : QString())).trimmed();

    // Required 1 is enforced on every check. Higher values are enforced only while FindMaskError
    // runs. Type 5 fields are never refused as empty.
    if (t.Required == 1 || (t.Required > 1 && MaskCheckRunning)) {
        if ((t.FieldType >= 0 && t.FieldType <= 3 && s.isEmpty()) || (t.FieldType == 4 && numberOf(v) == 0)) {
            message = QStringLiteral("Campo Obbligatorio!!");
            return true;
        }
    }
    if (!s.isEmpty()) {
        if (t.FieldType == 1) {
            const QString u = s.toUpper();
            if (u != QLatin1String("SI") && u != QLatin1String("NO")) {
                message = QStringLiteral("Rispondere SI o NO!!");
                return true;
            }
        } else if (t.FieldType == 2) {
            message = CheckDateText(s);
            if (!message.isEmpty()) return true;
        } else if (t.FieldType == 3) {
            const double n = ParseNumberText(s);
            // Years 100 to 1899 are refused. Two-digit years and 1900 onward pass, matching the
            // window used by CheckDateText.
            if (n > 99 && n < 1900) {
                message = QStringLiteral("Anno non valido!!");
                return true;
            }
        }
    }
    const bool conTabella = !t.LookupTable.trimmed().isEmpty() && t.HelpKind == 1;
    QString descrizione;
    if (!s.isEmpty() && conTabella) {
        bool trovato = false;
        // Validation matches the code case-blind, while the description shown by setPath matches
        // it exactly.
        descrizione = lookupDescription(t.LookupTable.trimmed(), s, true, &trovato);
        if (!trovato && t.MustExist != 0) {
            message = QStringLiteral("Codice inesistente!!");
            return true;
        }
    }
    // ExitError is cleared so that only the custom routine's own choice marks a failure. message
    // stays empty in that case.
    ExitError = false;
    runCustom(t.OnValidate);
    if (ExitError) return true;
    // After each hook, a requested move or an unloaded mask ends validation at once without an
    // error. The later steps would otherwise act on a mask that has moved on.
    if (MovePending || MaskUnloaded) return false;
    // The description found above replaces the label caption only when the field asks for it with
    // LabelDescription, after OnValidate has accepted the value.
    if (conTabella && t.LabelDescription != 0) {
        const int etichetta = LinkedLabelIndex(field);
        if (etichetta > 0 && etichetta < static_cast<int>(labelCaptions_.size())) {
            labelCaptions_[static_cast<size_t>(etichetta)] = descrizione.left(196);
            redrawLabel(etichetta);
            if (RedrawNow) refreshMaskBox();
        }
    }
    runCustom(t.AfterValidate1);
    if (ExitError) return true;
    if (MovePending || MaskUnloaded) return false;
    // AfterValidate2 runs only for a single-field check. The bulk checks below set
    // BulkCheckRunning to skip it.
    if (!BulkCheckRunning) {
        runCustom(t.AfterValidate2);
        if (ExitError) return true;
    }
    return false;
}

const Mask::MovementGroup* Mask::group(int page, int level) const {
    // Pages are numbered from 1, while MovementIndex is indexed from 0. The first group of that
    // level with at least one movement is used.
    if (page < 1 || page > static_cast<int>(MovementIndex.size())) return nullptr;
    for (const MovementGroup& g : MovementIndex[static_cast<size_t>(page - 1)]) {
        if (g.Level == level && g.Count > 0) return &g;
    }
    return nullptr;
}

bool Mask::CheckLevelBlock(ObjRef& obj, QString& message) {
    BulkCheckRunning = true;
    bool errore = false;
    if (const MovementGroup* g = group(CurPage, CurLevel)) {
        // The movements of the current page and level are walked in their order, and the walk
        // stops at the first failing field. movements_ is 1-based in First, hence k - 1.
        for (int k = g->First; k < g->First + g->Count && !errore; ++k) {
            const auto& m = movements_[static_cast<size_t>(k - 1)];
            // Only text-field movements whose control index is in range are checked. The control's
            // Tag in boxes_ gives the field.
            if (m.Kind != QLatin1String("StrField") || m.ControlIndex < 1 || m.ControlIndex > BoxCount()) continue;
            const int f = boxes_[static_cast<size_t>(m.ControlIndex)].Tag;
            if (!validField(f)) continue;
            errore = CheckField(f, message);
            if (MaskUnloaded) break;
            // After each check the field is refreshed from its custom variable, which a validation
            // hook may have changed.
            SyncCustomVar(f);
            if (errore) obj = ObjRef{1, f};
        }
    }
    BulkCheckRunning = false;
    return errore;
}

bool Mask::FindLevelError(int level, ObjRef& obj, QString& message) {
    BulkCheckRunning = true;
    bool errore = false;
    // Every field of the given level is checked in field order, whatever page it is on.
    for (int f = 1; f <= FieldCount() && !errore; ++f) {
        if (tag(f).Level != level) continue;
        errore = CheckField(f, message);
        if (MaskUnloaded) break;
        SyncCustomVar(f);
        if (errore) obj = ObjRef{1, f};
    }
    BulkCheckRunning = false;
    return errore;
}

bool Mask::FindMaskError(ObjRef& obj, QString& message) {
    MaskCheckRunning = true;
    BulkCheckRunning = true;
    bool errore = false;
    // Fields of the current page get the full CheckField, where MaskCheckRunning makes Required 2
    // count. Fields of other pages are only tested when Required is 2.
    for (int f = 1; f <= FieldCount() && !errore; ++f) {
        const MaskLibrary::StrTag& t = tag(f);
        if (t.Page == CurPage) {
            errore = CheckField(f, message);
            if (MaskUnloaded) break;
            SyncCustomVar(f);
        } else if (t.Required == 2) {
            // A field of another page is only tested for being filled. A
            // date counts as missing when its text is empty, as the other
            // text types do, so an empty required date cannot slip through a
            // save from another page.
            const QVariant& v = value(f);
            bool vuoto = false;
            switch (t.FieldType) {
            case 0: case 1: case 2: case 3:
                // An integer 0 reads as "0" here, not as empty text.
                vuoto = ValueText(v).trimmed().isEmpty();
                break;
            case 4:
                vuoto = numberOf(v) == 0;
                break;
            default:
                break;
            }
            if (vuoto) {
                message = QStringLiteral("Campo Obbligatorio!!");
                errore = true;
            }
        }
        if (errore) obj = ObjRef{1, f};
    }
    MaskCheckRunning = false;
    BulkCheckRunning = false;
    return errore;
}

bool Mask::CheckLevel(const QVariant& levelnum) {
    const auto livello = toInt16(levelnum);
    // A level that is not convertible to an integer makes the check fail without showing anything.
    if (!livello) return false;
    ObjRef bad;
    QString msg;
    if (!FindLevelError(*livello, bad, msg)) return true;
    // The failing field's page is shown and the field made active before the message, so the error
    // appears beside the field.
    SetPage(tag(bad.ObjIdx).Page);
    SetActiveObj(QStringLiteral("StrField"), bad.ObjIdx);
    ErrorNearField = true;
    IDisplayError(msg);
    return false;
}

bool Mask::CheckMask() {
    ObjRef bad;
    QString msg;
    if (!FindMaskError(bad, msg)) {
        // ExitError tells the caller of a save whether the mask check passed.
        ExitError = false;
        return true;
    }
    SetPage(tag(bad.ObjIdx).Page);
    SetActiveObj(QStringLiteral("StrField"), bad.ObjIdx);
    ErrorNearField = true;
    IDisplayError(msg);
    ExitError = true;
    return false;
}

// ===========================================================================
// The field-text object and the other members that address fields
// ===========================================================================

void Mask::ExchangeValue(int field, QVariant& v, bool set) {
    if (!validField(field)) throw MaskError(40100, QStringLiteral("Mask Object"), QStringLiteral("Campo Testo inesistente!"));
    // Setting goes through the same path as a typed value, so the custom variable is written and
    // the description is looked up only for HelpKind 1.
    if (set) setPath(field, v, false);
    else v = value(field);
}

void Mask::ExchangeEditable(int field, bool& editable, bool set) {
    if (!validField(field)) throw MaskError(40100, QStringLiteral("Mask Object"), QStringLiteral("Campo Testo inesistente!"));
    // The editable flag is stored in the field's tag as 1 or 0. It changes which keys
    // StrField_KeyPress and StrField_KeyDown let through.
    if (set) tag(field).Editable = editable ? 1 : 0;
    else editable = tag(field).Editable != 0;
}

void Mask::ExchangeVisible(int field, bool& visible, bool set) {
    if (!validField(field)) throw MaskError(40100, QStringLiteral("Mask Object"), QStringLiteral("Campo Testo inesistente!"));
    if (!set) {
        // FieldVisible is indexed from 0 and holds -1 for visible and 0 for hidden. Reading treats
        // any non-zero value as visible.
        visible = FieldVisible[static_cast<size_t>(field - 1)] != 0;
        return;
    }
    FieldVisible[static_cast<size_t>(field - 1)] = visible ? -1 : 0;
    if (tag(field).Page == CurPage) {
        FieldBox& b = boxOf(field);
        // A box on the current page is shown and enabled, or hidden and disabled, together. Boxes
        // of other pages change only in FieldVisible.
        b.Visible = b.Enabled = visible;
        boxChanged(field);
    }
}

QString Mask::GetName(int field) const { return validField(field) ? tag(field).Name.trimmed() : QString(); }

int Mask::GetPage(int field) const { return validField(field) ? tag(field).Page : 0; }

MaskStrText* Mask::StrText(const QVariant& ref) {
    const FieldRef r = fieldRef(ref);
    // An unknown name returns no object, while a bad field number raises error 40100.
    if (r.byName && r.number == 0) return nullptr;
    if (!validField(r.number)) throw MaskError(40100, QStringLiteral("Mask Object"), QStringLiteral("Campo Testo inesistente!"));
    // The same MaskStrText object is retargeted on each call, so a pointer kept from an earlier
    // call now addresses the new field.
    strTx_->SetStrTextID(r.number);
    return strTx_.get();
}

QVariant Mask::StrFast(const QVariant& ref) const {
    const FieldRef r = fieldRef(ref);
    // An unknown name reads Empty (an invalid QVariant), while an out-of-range number reads Null.
    if (r.byName && r.number == 0) return QVariant();
    if (!validField(r.number)) return Null();
    return value(r.number);
}

void Mask::SetStrFast(const QVariant& ref, const QVariant& v) {
    const FieldRef r = fieldRef(ref);
    // References that validField refuses are ignored silently here, unlike in StrText.
    if (!validField(r.number)) return;
    // A database Null stands for itself.
    setPath(r.number, (!v.isValid() || v.isNull()) && !isText(v) ? Null() : v, true);
}

int Mask::NumeroKampo(const QString& nomeKampo) const {
    // The searched name is put in upper case but not trimmed, while field names are trimmed. The
    // first match wins, and 0 means none.
    const QString cercato = nomeKampo.toUpper();
    for (int i = 1; i <= FieldCount(); ++i) {
        if (tag(i).Name.trimmed().toUpper() == cercato) return i;
    }
    return 0;
}

QString Mask::Label(const QVariant& ref) const {
    int n = 0;
    if (isText(ref)) {
        n = LabelIndex.value(ref.toString().trimmed().toUpper(), 0);
    } else {
        const auto k = toInt16(ref);
        // A non-numeric reference raises error 13 here, while SetLabel ignores it.
        if (!k) throw MaskError(13, QStringLiteral("Mask Object"), QStringLiteral("Type mismatch"));
        n = *k;
    }
    if (n < 1 || n >= static_cast<int>(labelCaptions_.size())) return QString();
    // The caption comes back always exactly 196 characters, padded with blanks or cut.
    return labelCaptions_[static_cast<size_t>(n)].leftJustified(196, QLatin1Char(' '), true);
}

void Mask::SetLabel(const QVariant& ref, const QString& caption) {
    int n = 0;
    if (isText(ref)) {
        n = LabelIndex.value(ref.toString().trimmed().toUpper(), 0);
    } else {
        const auto k = toInt16(ref);
        if (!k) return;
        n = *k;
    }
    if (n < 1 || n >= static_cast<int>(labelCaptions_.size())) return;
    // Captions are cut to 196 characters, the same length Label pads to.
    labelCaptions_[static_cast<size_t>(n)] = caption.left(196);
    redrawLabel(n);
    // The label is redrawn on every page. The whole mask box is refreshed only for a label on the
    // current page, and only while redraws are on.
    if (labTags_[static_cast<size_t>(n - 1)].Page == CurPage && RedrawNow) refreshMaskBox();
}

QString Mask::ButtonToolTip(int button) const {
    const ButtonLook* l = ButtonAppearance(button);
    return l ? l->ToolTip : QString();
}

Mask::ButtonLook* Mask::ButtonAppearance(int button) {
    // Buttons are numbered from 1. A number outside the list gives a null pointer.
    if (button < 1 || button > static_cast<int>(buttonLooks_.size())) return nullptr;
    return &buttonLooks_[static_cast<size_t>(button - 1)];
}

const Mask::ButtonLook* Mask::ButtonAppearance(int button) const {
    if (button < 1 || button > static_cast<int>(buttonLooks_.size())) return nullptr;
    return &buttonLooks_[static_cast<size_t>(button - 1)];
}

void Mask::SetButtonHidden(int button, bool hidden) {
    ButtonLook* l = ButtonAppearance(button);
    // Nothing happens for an unknown button or an unchanged state. Otherwise enableLevelButtons
    // reconsiders the level buttons.
    if (!l || l->Hidden == hidden) return;
    l->Hidden = hidden;
    enableLevelButtons();
}

void Mask::ButtonAppearanceChanged() {
    if (view_) view_->ButtonsChanged();
}

void Mask::DrawOnMaskBox(const DrawnBox& box) {
    // Drawn boxes accumulate in drawing_. While redraws are off they are only stored, and appear
    // at the next refresh.
    drawing_.push_back(box);
    if (RedrawNow) refreshMaskBox();
}

QString Mask::PageTitle(int i) const {
    if (i < 1 || i > static_cast<int>(pageTags_.size())) return QString();
    // This is the title from the mask project. SetPageTitle changes only the shown title, which
    // this does not read back.
    return pageTags_[static_cast<size_t>(i - 1)].Title.trimmed();
}

void Mask::SetPageTitle(int i, const QString& title) {
    // ShownPageTitles is indexed from 0. The window caption follows only when the retitled page is
    // current.
    if (i < 1 || i > ShownPageTitles.size()) return;
    ShownPageTitles[i - 1] = title;
    if (i == CurPage) {
        caption_ = title;
        if (view_) view_->CaptionChanged(caption_);
    }
}

void Mask::RefreshDC(const std::optional<QVariant>& param) {
    // A call without a parameter turns redraws back on and refreshes at once. A parameter of 1
    // suspends them, and any other value does nothing.
    if (!param) {
        RedrawNow = true;
        refreshMaskBox();
    } else if (toInt16(*param) == 1) {
        RedrawNow = false;
    }
}

void Mask::ExecActivateF() { runCustom(hdr_.OnActivate); }

Mask* Mask::ParentMask() const { return view_ ? view_->ParentMask() : nullptr; }

Mask* Mask::ChildMask() const { return view_ ? view_->ChildMask() : nullptr; }

// ===========================================================================
// Field text boxes: edit form, key filters
// ===========================================================================

void Mask::StrField_Change(int control, const QString& text, int selStart) {
    if (control < 1 || control > BoxCount()) return;
    // The view's text and caret are recorded without calling boxChanged, so the edit is not echoed
    // back to the view.
    FieldBox& b = boxes_[static_cast<size_t>(control)];
    b.Text = text;
    b.SelStart = std::clamp(selStart, 0, static_cast<int>(text.size()));
}

void Mask::StrField_GotFocus(int control) {
    // CtrlDown is cleared on each focus change, so a Ctrl released in another control cannot leave
    // it set.
    CtrlDown = false;
    if (control < 1 || control > BoxCount()) return;
    const int f = boxes_[static_cast<size_t>(control)].Tag;
    if (!validField(f)) return;
    const MaskLibrary::StrTag& t = tag(f);
    if (t.Editable == 0) {
        // A read-only field keeps its shown form, and the caret goes to the end.
        boxOf(f).SelStart = std::min(t.Length, static_cast<int>(boxOf(f).Text.size()));
        boxChanged(f);
        return;
    }
    const QVariant& v = value(f);
    const double n = numberOf(v);
    QString testo = boxOf(f).Text;
    switch (t.FieldType) {
    case 3:
        // The year is shown in four digits for editing: a stored 85 shows "1985", 2005 stays
        // "2005", and 0 shows an empty box.
        testo = n == 0 ? QString() : (n >= 1 && n <= 99 ? QString::number(static_cast<int>(n) + 1900) : ValueText(v).trimmed());
        break;
    case 5:
        if (n == Automatico) break;
        [[fallthrough]];
    case 4:
        // Numbers are shown for editing without thousands grouping or padded decimals, so 1234.5
        // shows "1234,5". A zero shows empty unless format flag 1 is '1'. An Automatico value
        // keeps its text.
        testo = (n != 0 || flag(t.FormatFlags, 1) == QLatin1Char('1')) ? FormatNumberText(n, false, 0, t.Length) : QString();
        break;
    default:
        break;
    }
    setBoxText(f, testo, 0);
}

void Mask::StrField_KeyDown(int control, int& keyCode, int) {
    if (control < 1 || control > BoxCount()) return;
    const int f = boxes_[static_cast<size_t>(control)].Tag;
    // In a read-only field these key codes are swallowed, so its text can be neither deleted nor
    // moved through. Key code 17 sets CtrlDown, which KeyUp clears.
    if (validField(f) && tag(f).Editable == 0 && (keyCode == kDelete || keyCode == 39 || keyCode == 37)) keyCode = 0;
    if (keyCode == 17) CtrlDown = true;
}

void Mask::StrField_KeyUp(int, int keyCode, int) {
    if (keyCode == 17) CtrlDown = false;
}

// The help runs through EseguiProtetto with this mask.
void Mask::StrField_DblClick(int) { Customs::EseguiProtetto([&] { FieldHelp(); }, this); }

void Mask::StrField_KeyPress(int control, int& keyAscii) {
    if (control < 1 || control > BoxCount()) return;
    const int f = boxes_[static_cast<size_t>(control)].Tag;
    if (!validField(f)) return;
    const MaskLibrary::StrTag& t = tag(f);
    FieldBox& box = boxes_[static_cast<size_t>(control)];
    // The shown error is hidden only when a key survives the filters below, so a refused key
    // leaves the message in place.
    auto fine = [&] {
        if (keyAscii > 0 && ErrorShown) {
            HideError();
            ErrorShown = false;
        }
    };
    // Enter is swallowed and never reaches the box, and the error is not hidden.
    if (keyAscii == 13) {
        keyAscii = 0;
        return;
    }
    if (t.Editable == 0) {
        // A read-only field lets through only the Ctrl+C control code (copy).
        if (!(keyAscii == 3 && CtrlDown)) keyAscii = 0;
        fine();
        return;
    }
    // Backspace and the Ctrl+V, Ctrl+X and Ctrl+C control codes pass before the length check, so a
    // full box can still be shortened, cut or copied.
    if (((keyAscii == 22 || keyAscii == 24 || keyAscii == 3) && CtrlDown) || keyAscii == 8) {
        fine();
        return;
    }
    const QString T = box.Text;
    // Every other key is refused once the text has reached the field length.
    if (T.size() >= t.Length) {
        // The key is refused, as ever; the beep alone goes unheard on most
        // office computers, so the box flashes and the status line says
        // why and what to do.
        beep();
        if (view_) view_->FieldFull(control);
        ContestoMaschere::Corrente().Rispondi(TestoCampoPieno, true);
        fine();
        return;
    }
    const QChar c(keyAscii);
    switch (t.FieldType) {
    case 0:
        if (keyAscii >= 32 && keyAscii <= 126) {
            // Text fields take printable ASCII only, put in upper case when text flag 1 is '1'.
            if (flag(t.TextFlags, 1) == QLatin1Char('1')) keyAscii = c.toUpper().unicode();
        } else {
            keyAscii = 0;
        }
        break;
    case 1:
        // Yes/no fields take only the letters of SI and NO, in either case, and store them in
        // upper case.
        keyAscii = QStringLiteral("sinoSINO").contains(c) && keyAscii > 0 ? c.toUpper().unicode() : 0;
        break;
    case 2:
        // Date fields take digits and '/', the character just below '0'.
        if (keyAscii < 47 || keyAscii > 57) keyAscii = 0;
        break;
    case 3:
        if (keyAscii < 48 || keyAscii > 57) keyAscii = 0;
        break;
    case 4: case 5: {
        const bool segno = flag(t.FormatFlags, 3) == QLatin1Char('1');
        const bool lireEuro = flag(t.FormatFlags, 4) == QLatin1Char('1') && flag(t.FormatFlags, 5) == QLatin1Char('1');
        const bool decimali = flag(t.FormatFlags, 5) == QLatin1Char('1');
        const int S = box.SelStart;
        // S is the caret, P the 1-based position just after the comma (0 when there is none), and
        // D the number of characters after it. For "12,34" P is 3 and D is 2.
        const int P = static_cast<int>(T.indexOf(QLatin1Char(','))) + 1;
        const int D = P > 0 ? static_cast<int>(T.size()) - P : 0;
        const bool meno = T.contains(QLatin1Char('-'));
        const bool cifra = keyAscii >= 48 && keyAscii <= 57;
        const bool virgola = c == QLatin1Char(',') || c == QLatin1Char('.');
        const bool segnoTasto = c == QLatin1Char('-') || c == QLatin1Char('+');
        // A type 5 box still showing "Automatico" is emptied by the first key that can start a
        // number. The checks below still use the text held before the key.
        if (t.FieldType == 5 && T.startsWith(QLatin1Char('A')) && (cifra || (virgola && decimali) || (segnoTasto && segno))) {
            setBoxText(f, QString(), 0);
        }
        if (cifra) {
            // A digit is refused in front of a minus sign. In euro mode it is also refused after
            // the comma once two decimals are typed: with "12,34" a digit at S 5 is refused, at S
            // 1 it is accepted.
            if ((meno && S == 0) || (EuroFlag && S >= P && D >= 2)) keyAscii = 0;
        } else if (virgola) {
            // Both ',' and '.' type the decimal comma. They are refused in a lire/euro field while
            // EuroFlag is off, in a field without decimals, when a comma is already there, or in
            // front of the minus. In euro mode they are also refused when more than two characters
            // would follow.
            if ((lireEuro && !EuroFlag) || !decimali || T.contains(QLatin1Char(',')) || (meno && S == 0)) keyAscii = 0;
            else if (EuroFlag && static_cast<int>(T.size()) - S > 2) keyAscii = 0;
            else keyAscii = ',';
        } else if (c == QLatin1Char('-')) {
            // The sign goes on the text as the box holds it now (an emptied
            // "Automatico" gives a lone minus).
            const QString ora = box.Text;
            if (segno) {
                // The minus key toggles a leading sign and moves the caret with it; the key itself
                // never reaches the box. '+' only removes the sign.
                if (!ora.contains(QLatin1Char('-'))) setBoxText(f, QLatin1Char('-') + ora, box.SelStart + 1);
                else setBoxText(f, ora.mid(1), std::max(0, box.SelStart - 1));
            }
            keyAscii = 0;
        } else if (c == QLatin1Char('+')) {
            const QString ora = box.Text;
            if (segno && ora.contains(QLatin1Char('-'))) setBoxText(f, ora.mid(1), std::max(0, box.SelStart - 1));
            keyAscii = 0;
        } else {
            keyAscii = 0;
        }
        break;
    }
    default:
        keyAscii = 0;
    }
    fine();
}

// F6: a whole value is taken as lire and turned into euro, a value with
// decimals as euro and turned into lire.
void Mask::convertLireEuro() {
    // The typed text is taken into the value first, so the conversion works on what the operator
    // sees.
    FieldToBuffer(ActiveObj);
    const int f = ActiveObj.ObjIdx;
    const MaskLibrary::StrTag& t = tag(f);
    const QVariant v = value(f);
    double x = 0;
    if (t.FieldType == 4 || t.FieldType == 5) {
        x = numberOf(v);
        if (t.FieldType == 5 && x == Automatico) return;
    } else if (t.FieldType == 0 && isText(v)) {
        // A text field is converted only when its whole text looks like a number: an optional
        // minus, digits and dots, an optional comma, and at least one digit.
        static const QRegularExpression numero(QStringLiteral("^\\s*-?[0-9.]*,?[0-9]+\\s*$"));
        if (!numero.match(v.toString()).hasMatch()) return;
        x = ParseNumberText(v.toString());
    } else {
        return;
    }
    if (x == 0) return;
    // A value with a fractional part is multiplied by kLire and floored to whole lire. A whole
    // value is divided by kLire and rounded by Arrotonda2. The result is written through the
    // shared field-text object.
    const double risultato = x != std::trunc(x) ? std::floor(x * kLire) : ContestoMaschere::Corrente().Arrotonda2(x / kLire);
    strTx_->SetStrTextID(f);
    strTx_->SetValue(risultato);
}

// ===========================================================================
// Field help and the lookup window
// ===========================================================================

void Mask::FieldHelp() {
    // Help applies only while a field is the active object. The branch is chosen by HelpKind and
    // by whether a lookup table is set; other combinations do nothing.
    if (ActiveObj.ObjType != 1 || !validField(ActiveObj.ObjIdx)) return;
    const MaskLibrary::StrTag& t = tag(ActiveObj.ObjIdx);
    const QString tabella = t.LookupTable.trimmed();
    if (t.HelpKind == 3) {
        // Move requests are cleared and redraws turned on before the custom help runs, so any move
        // or redraw setting afterwards comes from that routine alone.
        MovePending = MoveToObj = false;
        MoveToLevel = 0;
        RedrawNow = true;
        runCustom(t.OnHelp);
        if (MaskUnloaded) return;
        // When the routine left redraws off, they are turned back on and the mask box is
        // refreshed.
        if (!RedrawNow) {
            RedrawNow = true;
            refreshMaskBox();
        }
        // A move asked for by the routine is carried out here, and focus is applied only if the
        // mask is still loaded.
        if (MovePending) {
            focusChosen_ = false;
            ActivatePendingObj();
            if (!MaskUnloaded) applyFocus();
        }
    } else if (tabella.isEmpty() && t.HelpKind == 0) {
        if (view_) view_->ShowFAQ(*this, false);
    } else if (!tabella.isEmpty() && t.HelpKind == 1) {
        helpRequest_ = MaskHelpRequest{};
        helpRequest_.DBase = ContestoMaschere::Corrente().ArchivioUtente();
        helpRequest_.QSelect = QStringLiteral("STCode1,STDesc");
        helpRequest_.QFrom = tabella;
        const QChar iniziale = tabella.at(0).toUpper();
        // The table's first letter picks the list order: 'X' sorts by code, 'Y' keeps the table's
        // own order, and any other letter sorts by description.
        helpRequest_.QOrder = iniziale == QLatin1Char('X') ? QStringLiteral("STCode1")
                              : iniziale == QLatin1Char('Y') ? QString()
                                                             : QStringLiteral("STDesc");
        helpRequest_.ResultKey = 0;
        helpRequest_.SearchKey = 1;
        helpRequest_.Title = QStringLiteral("Maschera di Help");
        helpRequest_.Current = boxOf(ActiveObj.ObjIdx).Text.trimmed();
        // HelpPending is 1 for a field's table help and 2 for OpenHelp, so the window's result can
        // be routed back. It is 0 when no window opened.
        HelpPending = view_ && view_->OpenHelpWindow(*this) ? 1 : 0;
    }
}

bool Mask::OpenHelp(const QString& qSelectDisplay, const QString& qSelect, const QString& qFrom, const QString& qWhere,
                    const QString& qOrder, int resultKey, int searchKey, const QString& title, const QVariant& percentage,
                    const QVariant& alignCell) {
    helpRequest_ = MaskHelpRequest{};
    helpRequest_.DBase = ContestoMaschere::Corrente().ArchivioUtente();
    helpRequest_.QSelectDisplay = qSelectDisplay;
    helpRequest_.QSelect = qSelect;
    helpRequest_.QFrom = qFrom;
    helpRequest_.QWhere = qWhere;
    helpRequest_.QOrder = qOrder;
    helpRequest_.ResultKey = resultKey;
    helpRequest_.SearchKey = searchKey;
    helpRequest_.Title = title;
    // The percentage and alignment arrive as any value and are passed on as their ValueText.
    helpRequest_.Perc = ValueText(percentage);
    helpRequest_.Align = ValueText(alignCell);
    const bool aperta = view_ && view_->OpenHelpWindow(*this);
    HelpPending = aperta ? 2 : 0;
    return aperta;
}

void Mask::VRDataExchange_ReceiveFromChild(const QString& message, const QVariant& value, MaskData* object) {
    if (message == QLatin1String("STDHelp_SetParams")) {
        if (!object) return;
        // The archive is handed over as a bare pointer wrapped in a QVariant. The help window
        // reads all its parameters from helpRequest_ on this message.
        object->Add(QStringLiteral("DBase"), QVariant::fromValue(static_cast<void*>(helpRequest_.DBase)));
        object->Add(QStringLiteral("QSelectDisplay"), helpRequest_.QSelectDisplay);
        object->Add(QStringLiteral("Perc"), helpRequest_.Perc);
        object->Add(QStringLiteral("QSelect"), helpRequest_.QSelect);
        object->Add(QStringLiteral("QFrom"), helpRequest_.QFrom);
        object->Add(QStringLiteral("QWhere"), helpRequest_.QWhere);
        object->Add(QStringLiteral("QOrder"), helpRequest_.QOrder);
        object->Add(QStringLiteral("ResultKey"), helpRequest_.ResultKey);
        object->Add(QStringLiteral("SearchKey"), helpRequest_.SearchKey);
        object->Add(QStringLiteral("Title"), helpRequest_.Title);
        object->Add(QStringLiteral("Align"), helpRequest_.Align);
        object->Add(QStringLiteral("Current"), helpRequest_.Current);
    } else if (message == QLatin1String("STDHelp_GetReturnCode")) {
        // The chosen code is kept as text until ApplyHelpResult puts it in the box.
        HelpResult = ValueText(value);
    }
}

bool Mask::ApplyHelpResult() {
    HelpResult = HelpResult.trimmed();
    // Nothing is applied when the result is blank or the active object is not a valid field. A
    // read-only field refuses it too.
    if (HelpResult.isEmpty() || ActiveObj.ObjType != 1 || !validField(ActiveObj.ObjIdx)) return false;
    if (tag(ActiveObj.ObjIdx).Editable == 0) return false;
    // Only the box text changes, with the caret at its start. The value follows when FieldToBuffer
    // reads the box.
    setBoxText(ActiveObj.ObjIdx, HelpResult, 0);
    return true;
}
