#include "staff/GESAR.h"

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "masks/Mask.h"
#include "masks/MaskView.h"
#include "platform/Sistema.h"
#include "platform/VRDesktop.h"
#include "staff/DataTesto.h"
#include "staff/GESARInterno.h"

#include <array>
#include <cmath>
#include <utility>

namespace GESAR {

int OreSettimanaliQualifica(const QString& qualifica) {
    if (qualifica.trimmed().isEmpty()) return 0;
    auto& db = Ambiente::Corrente().UserDB;
    if (!db) throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("User DataBase not open"));
    return OreSettimanaliQualifica(*db, qualifica);
}

int OreSettimanaliQualifica(Dao::Database& userDB, const QString& qualifica) {
    if (qualifica.trimmed().isEmpty()) return 0;
    auto rs = userDB.OpenRecordset(QStringLiteral("SELECT * FROM XTabQual WHERE StCode1 = ?"), {qualifica});
    if (rs->Eof()) return 36;
    const QVariant area = rs->Campo(QStringLiteral("Area"));
    if (Dao::IsNull(area)) return 36;
    // Compared exactly: a small "i" is not the class "I".
    const QString a = Dao::TestoDi(area);
    if (a == QLatin1String("1")) return 25;
    if (a == QLatin1String("2")) return 24;
    if (a == QLatin1String("7")) return 18;
    if (a == QLatin1String("I")) return 30;
    return 36;
}

// The composite note is the note, "@" and the qualification, "$" and the
// level, each left out when empty: the stored form every reader of the
// rows knows. A part holding "@" or "$" itself could not be split back
// from that form, so then every "@" or "$" of a part is written twice and
// each separator stands between blanks ("costo 5$$ al mese @ D7"): a text
// that holds a doubled separator is read in that form, and only such a
// note is ever written in it.
namespace {

bool haSeparatori(const QString& t) { return t.contains(QLatin1Char('@')) || t.contains(QLatin1Char('$')); }

QString raddoppiaSeparatori(QString t) {
    t.replace(QLatin1Char('@'), QStringLiteral("@@"));
    t.replace(QLatin1Char('$'), QStringLiteral("$$"));
    return t;
}

bool formaRaddoppiata(const QString& t) { return t.contains(QStringLiteral("@@")) || t.contains(QStringLiteral("$$")); }

// The three parts of a text in the doubled form: a doubled character is
// that character; a single "@" starts the qualification, a single "$" the
// level; each part trimmed.
std::array<QString, 3> partiRaddoppiate(const QString& r) {
    std::array<QString, 3> parti;
    size_t parte = 0;
    for (qsizetype i = 0; i < r.size(); ++i) {
        const QChar c = r.at(i);
        if (c == QLatin1Char('@') || c == QLatin1Char('$')) {
            if (i + 1 < r.size() && r.at(i + 1) == c) {
                parti[parte] += c;
                ++i;
                continue;
            }
            if (c == QLatin1Char('@') && parte == 0) {
                parte = 1;
                continue;
            }
            if (c == QLatin1Char('$') && parte < 2) {
                parte = 2;
                continue;
            }
        }
        parti[parte] += c;
    }
    for (QString& p : parti) p = p.trimmed();
    return parti;
}

}  // namespace

QString ComponiNota(const QString& nota, const QString& qualifica, const QString& livello) {
    const QString n = nota.trimmed(), q = qualifica.trimmed(), l = livello.trimmed();
    if (!haSeparatori(n) && !haSeparatori(q) && !haSeparatori(l)) {
        QString r = n;
        if (!q.isEmpty()) r += QLatin1Char('@') + q;
        if (!l.isEmpty()) r += QLatin1Char('$') + l;
        return r;
    }
    QString r = raddoppiaSeparatori(n);
    if (!q.isEmpty()) r += QStringLiteral(" @ ") + raddoppiaSeparatori(q);
    if (!l.isEmpty()) r += QStringLiteral(" $ ") + raddoppiaSeparatori(l);
    return r.trimmed();
}

QString EstraiDaNota(const QString& composta, const QString& parte) {
    const QString r = composta.trimmed();
    if (r.isEmpty()) return {};
    size_t indice = 0;
    if (parte.compare(QLatin1String("NOTA"), Qt::CaseInsensitive) == 0) indice = 0;
    else if (parte.compare(QLatin1String("QUAL"), Qt::CaseInsensitive) == 0) indice = 1;
    else if (parte.compare(QLatin1String("LIV"), Qt::CaseInsensitive) == 0) indice = 2;
    else return {};
    if (formaRaddoppiata(r)) return partiRaddoppiate(r)[indice];

    // With an "@", the note is what stands before it, "$" and all (older
    // programs wrote a "$" typed in the note as it was: "costo $5@D7$7"),
    // and the level's "$" is the first one after the "@". Without one, the
    // first "$" starts the level.
    const qsizetype chiocciola = r.indexOf(QLatin1Char('@'));
    const qsizetype dollaro = r.indexOf(QLatin1Char('$'), chiocciola < 0 ? 0 : chiocciola + 1);
    const qsizetype fineNota = chiocciola >= 0 ? chiocciola : dollaro;
    switch (indice) {
        case 0: return fineNota < 0 ? r : r.left(fineNota);
        case 1:
            if (chiocciola < 0) return {};
            return dollaro < 0 ? r.mid(chiocciola + 1) : r.mid(chiocciola + 1, dollaro - chiocciola - 1);
        default: return dollaro < 0 ? QString() : r.mid(dollaro + 1);
    }
}

}  // namespace GESAR

// ===========================================================================
// The staff-record mask: what its sources share
// ===========================================================================

namespace GESAR {

void ControllaTesti(const TabellaLIQ& tabella, const std::vector<RigaLIQ>& righe, const std::vector<size_t>& scritte,
                    const std::vector<int>& linee, const QString& elenco) {
    for (const size_t i : scritte) {
        const std::optional<TabellaLIQ::TestoOltre> t = tabella.TestoCheNonEntra(righe[i]);
        if (!t) continue;
        const int linea = i < linee.size() ? linee[i] : 0;
        const QString dove = linea > 0 ? QStringLiteral("Riga %1 dei %2").arg(linea).arg(elenco) : elenco.left(1).toUpper() + elenco.mid(1);
        // A manual period's note is made of three cells: the operator must
        // know that the three together are too long.
        const bool composta = t->colonna == QLatin1String("Nota") && righe[i].TREK == QLatin1String("M");
        const QString testo =
            composta ? QStringLiteral("la nota, la qualifica e il livello insieme fanno un testo di %1 caratteri").arg(t->lunghezza)
                     : QStringLiteral("il testo per la colonna %1 e' di %2 caratteri").arg(t->colonna).arg(t->lunghezza);
        QString cosa = QStringLiteral("il testo");
        if (composta) cosa = linea > 0 ? QStringLiteral("la nota della riga %1").arg(linea) : QStringLiteral("la nota");
        throw TestoNonEntra(QStringLiteral("%1: %2, ma l'archivio ne conserva al massimo %3.\n\n"
                                           "Accorciare %4 e registrare di nuovo: nulla e' stato registrato, i dati digitati "
                                           "restano nella maschera.")
                                .arg(dove, testo, QString::number(t->ammessi), cosa));
    }
}

void RifiutaTestoNonEntra(Mask& m, const TestoNonEntra& e) {
    m.ExitError = true;
    Sistema::MsgBox(e.messaggio, Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
}

namespace {

// The desktop's child mask: a new mask window over the mask's own window.
bool apriConDesktop(Mask& genitore, int codice) {
    VRFinestra* finestra = dynamic_cast<VRFinestra*>(genitore.View());
    return finestra && Library::OpenChildMask(finestra, codice);
}

}  // namespace

namespace interno {

const QString kNuovaScheda = QStringLiteral("Inserimento di una nuova scheda");

Servizi& servizi() {
    static Servizi s{apriConDesktop, {}, {}, {}};
    return s;
}

void nonDisponibile() {
    Sistema::MsgBox(QStringLiteral("La funzione richiesta non e' ancora disponibile in questa versione."),
                    Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Informazione);
}

// ---- Field values --------------------------------------------------------

// The value of a field as the text it stands for ("" for an empty or
// missing field; numbers in the mask's own form).
QString testo(const Mask& m, const QString& campo) { return Mask::ValueText(m.StrFast(campo)); }

// The numeric value of a field: numbers as they are, a text read the way
// the mask reads typed numbers, anything else 0.
double numero(const Mask& m, const QString& campo) {
    const QVariant v = m.StrFast(campo);
    if (!v.isValid() || v.isNull()) return 0;
    if (v.typeId() == QMetaType::QString) return Mask::ParseNumberText(v.toString());
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : 0;
}

int intero(const Mask& m, const QString& campo) { return static_cast<int>(std::lround(numero(m, campo))); }

// A date column's value shown the way the mask's date fields hold it.
QString dataPerCampo(const QVariant& v) { return DataTesto::Italiana(DataTesto::Leggi(v)); }

// A date field's text as a date column's value (NULL when empty or not a
// date).
QVariant dataPerColonna(const QString& t) { return DataTesto::PerColonna(DataTesto::Leggi(t)); }

// ---- Data exchange and the active field ------------------------------------

void scriviDato(MaskData& d, const QString& chiave, const QVariant& valore) {
    if (d.Exists(chiave)) d.SetMember(chiave, valore);
    else d.Add(chiave, valore);
}

QString campoAttivo(const Mask& m) {
    QString tipo;
    int indice = 0;
    return m.GetActiveObj(tipo, indice);
}

// Every page gets the title of page 1 as the project defines it, ": " and
// the text (with flag 1 only the part of that title up to a ")" within
// its first five characters, and a blank).
void prefissoTitoliPagine(Mask& m, const QString& testoTitolo, int flag) {
    QString prefisso = m.PageTitle(1);
    if (flag == 1) {
        const int chiusa = static_cast<int>(prefisso.left(5).indexOf(QLatin1Char(')')));
        prefisso = chiusa >= 0 ? prefisso.left(chiusa + 1) + QLatin1Char(' ') : QString();
    }
    for (int p = 1; p <= m.NumPages(); ++p) m.SetPageTitle(p, prefisso + QStringLiteral(": ") + testoTitolo);
}

// A frame on the mask's drawing area. The page's frames are asked for each
// time the page is entered; one already drawn is not drawn again.
void disegna(Mask& m, int sinistra, int alto, int destra, int basso, int bordo) {
    for (const Mask::DrawnBox& b : m.MaskBoxDrawing()) {
        if (b.Left == sinistra && b.Top == alto && b.Right == destra && b.Bottom == basso && b.Edge == bordo) return;
    }
    m.DrawOnMaskBox({sinistra, alto, destra, basso, bordo});
}

int paginaDi(Mask& m, const QString& campo) {
    MaskStrText* t = m.StrText(campo);
    return t ? t->Page() : 0;
}

}  // namespace interno

StatoCorrente& Corrente() {
    static StatoCorrente s;
    return s;
}

Servizi ImpostaServizi(Servizi s) { return std::exchange(interno::servizi(), std::move(s)); }

QString Cella(QChar griglia, int riga, int colonna) {
    return QStringLiteral("%1%2/%3").arg(griglia).arg(riga, 2, 10, QLatin1Char('0')).arg(colonna % 10);
}

}  // namespace GESAR
