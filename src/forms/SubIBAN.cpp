#include "forms/SubIBAN.h"

namespace SubIBAN {

namespace {

bool Maiuscola(QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); }
bool Cifra(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Upper case for a-z only: other characters keep their place and length and
// fail the character tests afterwards.
QString MaiuscoleAscii(const QString& t) {
    QString r = t;
    for (QChar& c : r)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 'a' + 'A');
    return r;
}

// Remainder modulo 97 of a long digit string, eight digits at a time, so
// every intermediate value stays small.
int Modulo97(QString cifre) {
    while (cifre.size() > 8) {
        const int resto = static_cast<int>(cifre.left(8).toLongLong() % 97);
        cifre = QString::number(resto) + cifre.mid(8);
    }
    return static_cast<int>(cifre.toLongLong() % 97);
}

}  // namespace

bool SoloAlfanumerici(const QString& testo) {
    if (testo.trimmed().isEmpty()) return false;
    for (QChar c : testo)
        if (!Cifra(c) && !Maiuscola(c)) return false;
    return true;
}

bool ControllaIBAN(const QString& conto) {
    QString unito = conto;
    unito.remove(QLatin1Char('.'));
    if (unito.size() != 27) return false;
    // Country and check digits go to the end: CIN, ABI, CAB, account,
    // country, check digits.
    const QString riordinato = unito.mid(4) + unito.left(4);
    if (!SoloAlfanumerici(riordinato)) return false;
    QString cifre;
    for (QChar c : riordinato) {
        if (Cifra(c)) cifre += c;
        else cifre += QString::number(c.unicode() - 'A' + 10);
    }
    return Modulo97(cifre) == 1;
}

bool ControllaCIN(const QString& conto) {
    QChar cin;
    QString corpo;
    if (conto.size() == 23) {
        cin = MaiuscoleAscii(conto.left(1)).at(0);
        corpo = MaiuscoleAscii(conto.mid(1, 22));
    } else if (conto.size() == 26) {
        // Characters 2, 8 and 14 are separators and are not looked at.
        cin = MaiuscoleAscii(conto.left(1)).at(0);
        corpo = conto.mid(2, 5) + conto.mid(8, 5) + MaiuscoleAscii(conto.mid(14, 12));
    } else {
        return false;
    }
    // The odd-position values of the Italian CIN rule, by the character's
    // value (digit 0-9, letter A = 0 ... Z = 25).
    static const int dispari[26] = {1,  0,  5,  7,  9,  13, 15, 17, 19, 21, 2,  4,  18,
                                    20, 11, 3,  6,  8,  12, 14, 16, 10, 22, 25, 24, 23};
    int somma = 0;
    for (int i = 0; i < 22; ++i) {
        const QChar c = corpo.at(i);
        int valore;
        if (Cifra(c)) valore = c.unicode() - '0';
        else if (i >= 10 && Maiuscola(c)) valore = c.unicode() - 'A';
        else return false;   // ABI and CAB are digits only
        somma += (i % 2 == 0) ? dispari[valore] : valore;
    }
    return Maiuscola(cin) && cin.unicode() - 'A' == somma % 26;
}

bool ControllaCoordinateBancarie(const QString& conto) {
    if (conto.size() >= 2 && Maiuscola(conto.at(0)) && Maiuscola(conto.at(1))) return ControllaIBAN(conto);
    return ControllaCIN(conto);
}

}  // namespace SubIBAN
