// Option lists of the PDF layer: "name=value" pairs separated by blanks, as
// the list renderer writes them. A value may be a braced group holding
// blanks and further groups ("fillcolor={rgb 1 .5 0}",
// "fill={{area=rowodd fillcolor={gray 0.95}}}"), may stand after a blank
// ("textflow= 3", "position 0"), and a flag may stand alone ("underline").
// When a name is given twice the later value wins. The parser never fails:
// what it cannot read it leaves out, so a stray brace in a cell text cannot
// stop a document.
#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class PdfOpzioni {
public:
    PdfOpzioni() = default;
    explicit PdfOpzioni(const QString& lista);

    // Adds the options of another list; its values win over the ones held.
    void Unisci(const PdfOpzioni& altre);

    bool Ha(const QString& nome) const;
    // The value as written, outer braces removed; "" when missing.
    QString Valore(const QString& nome) const;
    // A number: the value read as a decimal number (full stop), blanks
    // allowed around it; `percento` tells whether it ended with "%".
    // Missing or unreadable values give `predefinito`.
    double Numero(const QString& nome, double predefinito, bool* percento = nullptr) const;
    // A flag: present without a value, or "true"; "false" gives false.
    bool Flag(const QString& nome) const;

    // The items of a value: braced groups (their inner text) and bare
    // words, in order ("{a b} c" -> "a b", "c").
    static QStringList Elementi(const QString& valore);
    // A number as the layer reads it ("12", " .5", "33%"); ok false when
    // the text is not a number.
    static double LeggiNumero(const QString& testo, bool* ok = nullptr, bool* percento = nullptr);

    const std::vector<std::pair<QString, QString>>& Voci() const { return voci_; }

private:
    int indice(const QString& nome) const;
    std::vector<std::pair<QString, QString>> voci_;   // name in lower case, value
};
