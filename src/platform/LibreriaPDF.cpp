#include "platform/LibreriaPDF.h"

#include "platform/PdfOpzioni.h"
#include "platform/Sistema.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace {

constexpr double kEps = 0.01;

// The families the layer draws with, and the files that hold them when the
// system's font list does not know them yet.
const char* const kSans = "Liberation Sans";
const char* const kSerif = "Liberation Serif";
const char* const kMono = "Liberation Mono";

QString famigliaPer(const QString& nome) {
    QString n = nome.trimmed();
    while (n.startsWith(QLatin1Char('{')) && n.endsWith(QLatin1Char('}'))) n = n.mid(1, n.size() - 2).trimmed();
    n = n.section(QLatin1Char(','), 0, 0).trimmed();
    n.remove(QLatin1Char('"'));
    n.remove(QLatin1Char('\''));
    const QString l = n.toLower();
    if (l.contains(QLatin1String("courier")) || l.contains(QLatin1String("mono"))) return QString::fromLatin1(kMono);
    if (l.contains(QLatin1String("times")) || (l.contains(QLatin1String("serif")) && !l.contains(QLatin1String("sans"))))
        return QString::fromLatin1(kSerif);
    return QString::fromLatin1(kSans);
}

bool famigliaDisponibile(const QString& famiglia) {
    if (QFontDatabase::families().contains(famiglia)) return true;
    const QString base = QString(famiglia).remove(QLatin1Char(' '));
    const QStringList cartelle = {QStringLiteral("/usr/share/fonts/truetype/liberation2"),
                                  QStringLiteral("/usr/share/fonts/truetype/liberation")};
    for (const QString& c : cartelle)
        for (const char* stile : {"Regular", "Bold", "Italic", "BoldItalic"}) {
            const QString f = c + QLatin1Char('/') + base + QLatin1Char('-') + QLatin1String(stile) + QStringLiteral(".ttf");
            if (QFile::exists(f)) QFontDatabase::addApplicationFont(f);
        }
    return QFontDatabase::families().contains(famiglia);
}

QColor leggiColore(const QString& valore, const QColor& predefinito) {
    const QStringList e = PdfOpzioni::Elementi(valore);
    if (e.isEmpty()) return predefinito;
    const QString tipo = e[0].toLower();
    auto n = [&](int i) {
        if (i >= e.size()) return 0.0;
        return std::clamp(PdfOpzioni::LeggiNumero(e[i]), 0.0, 1.0);
    };
    if (tipo == QLatin1String("rgb")) return QColor::fromRgbF(float(n(1)), float(n(2)), float(n(3)));
    if (tipo == QLatin1String("gray")) return QColor::fromRgbF(float(n(1)), float(n(1)), float(n(1)));
    if (tipo == QLatin1String("cmyk")) return QColor::fromCmykF(float(n(1)), float(n(2)), float(n(3)), float(n(4)));
    return predefinito;
}

// 0..100 from a position word or number; `orizzontale` picks the words.
double leggiPosizione(const QString& parola, bool orizzontale) {
    const QString p = parola.trimmed().toLower();
    if (p == QLatin1String("center")) return 50;
    if (orizzontale) {
        if (p == QLatin1String("left")) return 0;
        if (p == QLatin1String("right")) return 100;
    } else {
        if (p == QLatin1String("bottom")) return 0;
        if (p == QLatin1String("top")) return 100;
    }
    bool ok = false;
    const double v = PdfOpzioni::LeggiNumero(p, &ok);
    return ok ? std::clamp(v, 0.0, 100.0) : 0.0;
}

void leggiPosizioni(const PdfOpzioni& o, double& ph, double& pv) {
    ph = pv = 0;
    if (!o.Ha(QStringLiteral("position"))) return;
    const QStringList e = PdfOpzioni::Elementi(o.Valore(QStringLiteral("position")));
    if (e.isEmpty()) return;
    if (e.size() == 1) {
        // One word stands for both directions; "left"/"bottom" name one
        // and leave the other at 0.
        ph = leggiPosizione(e[0], true);
        pv = leggiPosizione(e[0], false);
        return;
    }
    ph = leggiPosizione(e[0], true);
    pv = leggiPosizione(e[1], false);
}

struct MisureFontPDF;

struct Stile {
    QString famiglia = QString::fromLatin1(kSans);
    double dimensione = 12;
    bool grassetto = false;
    bool corsivo = false;
    bool sottolineato = false;
    QString allineamento = QStringLiteral("left");
    double interlinea = 100;
    bool interlineaPercento = true;
    QColor colore = Qt::black;
    // The measures of this style's font, found once (the owner keeps them
    // for its whole life); reset whenever the style changes.
    mutable MisureFontPDF* misure = nullptr;

    double Leading() const { return interlineaPercento ? dimensione * interlinea / 100.0 : interlinea; }

    void Applica(const PdfOpzioni& o) {
        misure = nullptr;
        if (o.Ha(QStringLiteral("fontname"))) famiglia = famigliaPer(o.Valore(QStringLiteral("fontname")));
        const double d = o.Numero(QStringLiteral("fontsize"), -1);
        if (d > 0) dimensione = std::min(d, 2000.0);
        if (o.Ha(QStringLiteral("fontstyle"))) {
            const QString s = o.Valore(QStringLiteral("fontstyle")).trimmed().toLower();
            grassetto = s == QLatin1String("bold") || s == QLatin1String("bolditalic");
            corsivo = s == QLatin1String("italic") || s == QLatin1String("bolditalic");
        }
        if (o.Ha(QStringLiteral("alignment"))) allineamento = o.Valore(QStringLiteral("alignment")).trimmed().toLower();
        if (o.Ha(QStringLiteral("leading"))) {
            bool pc = false;
            const double l = o.Numero(QStringLiteral("leading"), -1, &pc);
            if (l >= 0) {
                interlinea = l;
                interlineaPercento = pc;
            }
        }
        if (o.Ha(QStringLiteral("fillcolor"))) colore = leggiColore(o.Valore(QStringLiteral("fillcolor")), colore);
        if (o.Ha(QStringLiteral("underline"))) sottolineato = o.Flag(QStringLiteral("underline"));
    }

    QFont Font() const {
        QFont f(famiglia);
        f.setPointSizeF(std::max(dimensione, 0.1));
        f.setBold(grassetto);
        f.setItalic(corsivo);
        f.setUnderline(sottolineato);
        f.setKerning(false);
        f.setHintingPreference(QFont::PreferNoHinting);
        return f;
    }
};

// A font's metrics with the widths already asked of it: a list lays out
// thousands of cells in a handful of fonts, and measuring a text shapes it
// anew each time. The same text always measures the same, so a width is
// measured once.
struct MisureFontPDF {
    MisureFontPDF(const QFont& f, QPaintDevice* dispositivo)
        : fm(f, dispositivo), font(f), spazio(fm.horizontalAdvance(QLatin1Char(' '))), discesa(fm.descent()) {}
    QFontMetricsF fm;
    QFont font;   // not underlined
    double spazio;
    double discesa;
    QHash<QString, double> larghezze;
    QHash<char32_t, double> glifi;

    // The advance of the glyph at t[c] (`lung` code units), as measured on
    // the glyph's own text.
    double Glifo(const QString& t, int c, int lung) {
        const char32_t codice = lung == 2 ? QChar::surrogateToUcs4(t[c], t[c + 1]) : char32_t(t[c].unicode());
        const auto it = glifi.constFind(codice);
        if (it != glifi.cend()) return it.value();
        const double w = fm.horizontalAdvance(t.mid(c, lung));
        glifi.insert(codice, w);
        return w;
    }

    double Larghezza(const QString& testo) {
        const auto it = larghezze.constFind(testo);
        if (it != larghezze.cend()) return it.value();
        const double w = fm.horizontalAdvance(testo);
        larghezze.insert(testo, w);
        return w;
    }
};

// A style is shared by every text added under the same options: a list's
// table adds tens of thousands of texts under a handful of styles, and a
// copy in each would be most of the table's memory.
struct Segmento {
    QString testo;
    std::shared_ptr<const Stile> stile;
};

struct Pezzo {
    int seg = 0;
    QString testo;
    double x = 0;
    double larghezza = 0;
};

struct Riga {
    std::vector<Pezzo> pezzi;
    double larghezza = 0;
    double leading = 0;
    double discesa = 0;
    QString allineamento;
    bool morbida = false;            // ended by wrapping, not by a line end
    bool paginaSuccessiva = false;   // a form feed ended it
    size_t fineS = 0;
    int fineC = 0;
};

struct Flusso {
    std::vector<Segmento> seg;
    size_t s = 0;                // next character to place
    int c = 0;
    bool dopoACapoMorbido = false;
    bool diTabella = false;
    bool haTesto() const {
        for (const auto& x : seg)
            if (!x.testo.isEmpty()) return true;
        return false;
    }
};

struct Cella {
    int colonna = 1, riga = 1;
    int rowspan = 1, colspan = 1;
    // What the layout needs of the cell's options, read once when it is
    // added: a list of whole-table cells keeps no option text per cell.
    bool larghezzaData = false;   // a colwidth with a value
    double larghezza = 0;
    bool larghezzaPercento = false;
    double altezzaMinima = 0;     // rowheight as given (0 when not)
    int flusso = -1;
    int immagine = -1;
    double mSin = 0, mDes = 0, mSu = 0, mGiu = 0;
};

struct Tabella {
    std::map<std::pair<int, int>, Cella> celle;   // (row, column)
    double larghezzaImpaginata = -1;              // box width of the cached layout, -1: none
    int prossimaRiga = 0;                         // 0: not fitted yet
    bool iniziata = false;
    double altezzaUltima = 0;
    double larghezzaUltima = 0;
    std::vector<int> flussi;
};

struct FontCaricato {
    QString famiglia;
    bool grassetto = false, corsivo = false;
};

}  // namespace

struct LibreriaPDF::Impl {
    // The document's page buffers kept in the process while it is written.
    std::optional<Sistema::MemoriaStampa> memoria;
    std::unique_ptr<QPdfWriter> writer;
    QPainter painter;
    bool documento = false;
    bool paginaAperta = false;
    bool topdown = false;
    bool paginaVuota = true;
    int pagine = 0;
    double larghezzaPagina = 595, altezzaPagina = 842;
    double testoX = 0, testoY = LibreriaPDF::TextyPaginaNuova;   // top-down
    double inizioRigaX = 0;

    int fontCorrente = -1;
    double dimensioneCorrente = 12;

    int prossimo = 1;
    std::map<int, FontCaricato> font;
    std::map<int, QImage> immagini;
    QHash<QString, QImage> cacheImmagini;   // the same file keeps one copy in the PDF
    std::map<int, Flusso> flussi;
    std::map<int, Tabella> tabelle;
    // The styles of the texts added, by their option text: a table adds
    // thousands of texts under a handful of option lists.
    QHash<QString, std::shared_ptr<const Stile>> stiliLetti;
    // The geometry of table cells, by their option text without the flow.
    QHash<QString, Cella> celleLette;

    QImage misura{1, 1, QImage::Format_RGB32};   // a 72 dpi device for font metrics
    QHash<QString, std::shared_ptr<MisureFontPDF>> metriche;

    Impl() {
        const int dpm = qRound(72.0 / 0.0254);
        misura.setDotsPerMeterX(dpm);
        misura.setDotsPerMeterY(dpm);
    }

    bool disegnabile() const { return documento && paginaAperta && painter.isActive(); }

    double versoIlBasso(double y) const { return topdown ? y : altezzaPagina - y; }

    MisureFontPDF& misure(const Stile& s) {
        if (s.misure) return *s.misure;
        const QString chiave = s.famiglia + QLatin1Char('|') + QString::number(s.dimensione) + QLatin1Char('|') +
                               QLatin1Char(s.grassetto ? 'b' : '-') + QLatin1Char(s.corsivo ? 'i' : '-');
        auto it = metriche.find(chiave);
        if (it == metriche.end()) {
            Stile senzaSottolineatura = s;
            senzaSottolineatura.sottolineato = false;
            it = metriche.insert(chiave, std::make_shared<MisureFontPDF>(senzaSottolineatura.Font(), &misura));
        }
        s.misure = it.value().get();
        return *s.misure;
    }

    const QFontMetricsF& metrica(const Stile& s) { return misure(s).fm; }

    // The font to draw a style with.
    QFont fontDi(const Stile& s) { return s.sottolineato ? s.Font() : misure(s).font; }

    // ---- text flows -----------------------------------------------------

    static bool eSpazio(QChar ch) { return ch == QLatin1Char(' ') || ch == QLatin1Char('\t'); }

    void saltaSpaziIniziali(Flusso& f) { saltaSpaziIniziali(f, f.s, f.c); }

    static void saltaSpaziIniziali(const Flusso& f, size_t& s, int& c) {
        while (s < f.seg.size()) {
            const QString& t = f.seg[s].testo;
            if (c >= t.size()) {
                ++s;
                c = 0;
                continue;
            }
            if (!eSpazio(t[c])) return;
            ++c;
        }
    }

    static bool finito(const Flusso& f, size_t s, int c) {
        while (s < f.seg.size()) {
            if (c < f.seg[s].testo.size()) return false;
            ++s;
            c = 0;
        }
        return true;
    }

    // One line from (s, c) no wider than `larghezza`; at least one glyph or
    // one line end is always taken, so every call makes progress.
    Riga componiRiga(const Flusso& f, size_t s, int c, double larghezza) {
        Riga r;
        if (f.seg.empty()) return r;
        while (s < f.seg.size() && c >= f.seg[s].testo.size()) {
            ++s;
            c = 0;
        }
        const Stile& inizio = *f.seg[std::min(s, f.seg.size() - 1)].stile;
        r.allineamento = inizio.allineamento;
        r.leading = inizio.Leading();
        r.discesa = misure(inizio).discesa;

        double w = 0;
        size_t segMisurato = f.seg.size();
        MisureFontPDF* fm = nullptr;
        bool contenuto = false;
        bool haInterruzione = false;
        size_t brS = 0;
        int brC = 0;
        size_t brPezzi = 0;
        int brLunghezza = 0;

        while (s < f.seg.size()) {
            const QString& t = f.seg[s].testo;
            if (c >= t.size()) {
                ++s;
                c = 0;
                continue;
            }
            const QChar ch = t[c];
            if (ch == QLatin1Char('\r')) {
                ++c;
                if (c < t.size() && t[c] == QLatin1Char('\n')) ++c;
                break;
            }
            if (ch == QLatin1Char('\n') || ch == QChar(0x2028) || ch == QChar(0x2029)) {
                ++c;
                break;
            }
            if (ch == QLatin1Char('\f')) {
                ++c;
                r.paginaSuccessiva = true;
                break;
            }
            const int lung = (ch.isHighSurrogate() && c + 1 < t.size()) ? 2 : 1;
            const bool spazio = eSpazio(ch);
            const Stile& st = *f.seg[s].stile;
            if (segMisurato != s) {
                fm = &misure(st);
                segMisurato = s;
            }
            const double avanzo = spazio ? fm->spazio : fm->Glifo(t, c, lung);
            if (!spazio && contenuto && w + avanzo > larghezza + kEps) {
                r.morbida = true;
                if (haInterruzione) {
                    r.pezzi.resize(brPezzi);
                    if (!r.pezzi.empty()) r.pezzi.back().testo.truncate(brLunghezza);
                    s = brS;
                    c = brC;
                }
                break;
            }
            if (r.pezzi.empty() || r.pezzi.back().seg != static_cast<int>(s)) {
                Pezzo p;
                p.seg = static_cast<int>(s);
                r.pezzi.push_back(p);
            }
            if (spazio) r.pezzi.back().testo += QLatin1Char(' ');
            else r.pezzi.back().testo.append(t.constData() + c, lung);
            w += avanzo;
            r.leading = std::max(r.leading, st.Leading());
            r.discesa = std::max(r.discesa, fm->discesa);
            c += lung;
            if (spazio) {
                haInterruzione = true;
                brS = s;
                brC = c;
                brPezzi = r.pezzi.size();
                brLunghezza = static_cast<int>(r.pezzi.back().testo.size());
            } else {
                contenuto = true;
            }
        }
        r.fineS = s;
        r.fineC = c;

        // Trailing blanks take no room; widths are measured on whole runs,
        // the way they are drawn.
        while (!r.pezzi.empty()) {
            QString& tt = r.pezzi.back().testo;
            while (!tt.isEmpty() && tt.back() == QLatin1Char(' ')) tt.chop(1);
            if (!tt.isEmpty()) break;
            r.pezzi.pop_back();
        }
        double x = 0;
        for (auto& p : r.pezzi) {
            p.x = x;
            p.larghezza = misure(*f.seg[static_cast<size_t>(p.seg)].stile).Larghezza(p.testo);
            x += p.larghezza;
        }
        r.larghezza = x;
        return r;
    }

    void disegnaRiga(const Flusso& f, const Riga& r, double x0, double larghezza, double baseline) {
        if (!disegnabile()) return;
        const QString& a = r.allineamento;
        double scarto = 0;
        if (a == QLatin1String("center")) scarto = (larghezza - r.larghezza) / 2;
        else if (a == QLatin1String("right")) scarto = larghezza - r.larghezza;
        double extraPerSpazio = 0;
        if (a == QLatin1String("justify") && r.morbida) {
            int spazi = 0;
            for (const auto& p : r.pezzi) spazi += static_cast<int>(p.testo.count(QLatin1Char(' ')));
            if (spazi > 0) extraPerSpazio = std::max(0.0, larghezza - r.larghezza) / spazi;
        }
        double x = x0 + scarto;
        for (const auto& p : r.pezzi) {
            const Stile& st = *f.seg[static_cast<size_t>(p.seg)].stile;
            painter.setFont(fontDi(st));
            painter.setPen(st.colore);
            if (extraPerSpazio <= 0) {
                painter.drawText(QPointF(x, baseline), p.testo);
                x += p.larghezza;
                continue;
            }
            const QStringList parole = p.testo.split(QLatin1Char(' '));
            for (int i = 0; i < parole.size(); ++i) {
                if (!parole[i].isEmpty()) painter.drawText(QPointF(x, baseline), parole[i]);
                x += metrica(st).horizontalAdvance(parole[i]);
                if (i + 1 < parole.size()) x += metrica(st).horizontalAdvance(QLatin1Char(' ')) + extraPerSpazio;
            }
        }
    }

    // Height of a whole flow set in `larghezza` (a cell's content).
    // Both walk the whole flow from its start without moving the flow's
    // own position.
    double altezzaFlusso(const Flusso& f, double larghezza, double* piuLarga = nullptr) {
        size_t s = 0;
        int c = 0;
        bool dopoACapoMorbido = false;
        double y = 0, fondo = 0, massima = 0;
        while (!finito(f, s, c)) {
            if (dopoACapoMorbido) {
                saltaSpaziIniziali(f, s, c);
                if (finito(f, s, c)) break;
            }
            const Riga r = componiRiga(f, s, c, larghezza);
            y += r.leading;
            fondo = y + r.discesa;
            massima = std::max(massima, r.larghezza);
            s = r.fineS;
            c = r.fineC;
            dopoACapoMorbido = r.morbida;
        }
        if (piuLarga) *piuLarga = massima;
        return fondo;
    }

    void disegnaFlussoIntero(const Flusso& f, double x, double y, double larghezza) {
        size_t s = 0;
        int c = 0;
        bool dopoACapoMorbido = false;
        while (!finito(f, s, c)) {
            if (dopoACapoMorbido) {
                saltaSpaziIniziali(f, s, c);
                if (finito(f, s, c)) break;
            }
            const Riga r = componiRiga(f, s, c, larghezza);
            y += r.leading;
            disegnaRiga(f, r, x, larghezza, y);
            s = r.fineS;
            c = r.fineC;
            dopoACapoMorbido = r.morbida;
        }
    }

    // ---- tables ---------------------------------------------------------

    struct Impaginazione {
        int colonne = 0, righe = 0;
        std::vector<double> larghezze;   // index 1..colonne
        std::vector<double> altezze;     // index 1..righe
        std::vector<int> fineGruppo;     // last row that must stay with row r
        // The cells that start on each row (index 1..righe), in column
        // order, and for every (row, column) slot the key of the cell that
        // covers it ({0, 0}: none), both learned once per layout so that
        // drawing a part of the table costs only the rows it places.
        std::vector<std::vector<const Cella*>> celleDiRiga;
        std::vector<std::pair<int, int>> proprietario;   // (righe + 1) x (colonne + 1)
        const std::pair<int, int>& Proprietario(int r, int q) const {
            return proprietario[static_cast<size_t>(r) * static_cast<size_t>(colonne + 1) + static_cast<size_t>(q)];
        }
    };

    double contenutoNaturale(const Cella& c) {
        double w = 0;
        if (c.flusso >= 0) {
            auto it = flussi.find(c.flusso);
            if (it != flussi.end()) altezzaFlusso(it->second, 1e9, &w);
        } else if (c.immagine >= 0) {
            auto it = immagini.find(c.immagine);
            if (it != immagini.end()) w = it->second.width();
        }
        return w + c.mSin + c.mDes;
    }

    double altezzaContenuto(const Cella& c, double larghezza) {
        const double interna = std::max(0.0, larghezza - c.mSin - c.mDes);
        if (c.flusso >= 0) {
            auto it = flussi.find(c.flusso);
            if (it != flussi.end()) return altezzaFlusso(it->second, interna);
        } else if (c.immagine >= 0) {
            auto it = immagini.find(c.immagine);
            if (it != immagini.end() && it->second.width() > 0) {
                const double k = std::min(1.0, interna / it->second.width());
                return it->second.height() * k;
            }
        }
        return 0;
    }

    // The layout of a table for a box width; the same for every part of a
    // table fitted into boxes of one width, so it is kept until cells change.
    const Impaginazione& impaginaConCache(Tabella& t, int h, double larghezzaBox) {
        if (t.larghezzaImpaginata != larghezzaBox || !impaginazioni.count(h)) {
            impaginazioni[h] = impagina(t, larghezzaBox);
            t.larghezzaImpaginata = larghezzaBox;
        }
        return impaginazioni[h];
    }

    Impaginazione impagina(const Tabella& t, double larghezzaBox) {
        Impaginazione im;
        for (const auto& [k, c] : t.celle) {
            im.colonne = std::max(im.colonne, c.colonna + c.colspan - 1);
            im.righe = std::max(im.righe, c.riga + c.rowspan - 1);
        }
        im.larghezze.assign(static_cast<size_t>(im.colonne) + 1, -1);
        for (const auto& [k, c] : t.celle) {
            // A colwidth with no value counts as not given.
            if (c.colspan != 1 || !c.larghezzaData) continue;
            im.larghezze[static_cast<size_t>(c.colonna)] =
                std::max(0.0, c.larghezzaPercento ? larghezzaBox * c.larghezza / 100.0 : c.larghezza);
        }
        double fissa = 0;
        int libere = 0;
        for (int i = 1; i <= im.colonne; ++i) {
            if (im.larghezze[static_cast<size_t>(i)] >= 0) fissa += im.larghezze[static_cast<size_t>(i)];
            else ++libere;
        }
        if (libere > 0) {
            const double resto = larghezzaBox - fissa;
            for (int i = 1; i <= im.colonne; ++i) {
                double& w = im.larghezze[static_cast<size_t>(i)];
                if (w >= 0) continue;
                if (resto > kEps) {
                    w = resto / libere;
                } else {
                    // No room left in the box: the column takes its content's
                    // own width and the table grows past the box.
                    w = 1;
                    for (const auto& [k, c] : t.celle)
                        if (c.colonna == i && c.colspan == 1) w = std::max(w, contenutoNaturale(c));
                }
            }
        }
        auto larghezzaSpan = [&](const Cella& c) {
            double w = 0;
            for (int i = c.colonna; i < c.colonna + c.colspan; ++i) w += im.larghezze[static_cast<size_t>(i)];
            return w;
        };
        auto minimaRiga = [](const Cella& c) {
            return std::max(0.0, c.altezzaMinima);
        };

        im.altezze.assign(static_cast<size_t>(im.righe) + 1, 0);
        for (const auto& [k, c] : t.celle) {
            double& h = im.altezze[static_cast<size_t>(c.riga)];
            h = std::max(h, minimaRiga(c));
            if (c.rowspan == 1) h = std::max(h, altezzaContenuto(c, larghezzaSpan(c)) + c.mSu + c.mGiu);
        }
        for (const auto& [k, c] : t.celle) {
            if (c.rowspan == 1) continue;
            const double serve = std::max(minimaRiga(c), altezzaContenuto(c, larghezzaSpan(c)) + c.mSu + c.mGiu);
            double ha = 0;
            for (int r = c.riga; r < c.riga + c.rowspan; ++r) ha += im.altezze[static_cast<size_t>(r)];
            if (serve > ha) im.altezze[static_cast<size_t>(c.riga + c.rowspan - 1)] += serve - ha;
        }

        im.fineGruppo.assign(static_cast<size_t>(im.righe) + 2, 0);
        for (int r = 1; r <= im.righe; ++r) im.fineGruppo[static_cast<size_t>(r)] = r;
        for (const auto& [k, c] : t.celle) {
            int& fg = im.fineGruppo[static_cast<size_t>(c.riga)];
            fg = std::max(fg, c.riga + c.rowspan - 1);
        }
        for (int r = 1; r <= im.righe; ++r) {
            int fg = im.fineGruppo[static_cast<size_t>(r)];
            for (int q = r + 1; q <= fg; ++q) fg = std::max(fg, im.fineGruppo[static_cast<size_t>(q)]);
            im.fineGruppo[static_cast<size_t>(r)] = fg;
        }

        im.celleDiRiga.assign(static_cast<size_t>(im.righe) + 1, {});
        im.proprietario.assign((static_cast<size_t>(im.righe) + 1) * (static_cast<size_t>(im.colonne) + 1), {0, 0});
        for (const auto& [k, c] : t.celle) {
            im.celleDiRiga[static_cast<size_t>(c.riga)].push_back(&c);
            // A later cell that overlaps an earlier span takes the slot, in
            // the order the cells are kept (row, then column).
            for (int r = c.riga; r < c.riga + c.rowspan; ++r)
                for (int q = c.colonna; q < c.colonna + c.colspan; ++q)
                    im.proprietario[static_cast<size_t>(r) * static_cast<size_t>(im.colonne + 1) + static_cast<size_t>(q)] = k;
        }
        return im;
    }

    void disegnaCella(const Cella& c, const QRectF& rett) {
        const QRectF interno = rett.adjusted(c.mSin, c.mSu, -c.mDes, -c.mGiu);
        if (c.flusso >= 0) {
            auto it = flussi.find(c.flusso);
            if (it != flussi.end()) disegnaFlussoIntero(it->second, interno.left(), interno.top(), interno.width());
        } else if (c.immagine >= 0) {
            auto it = immagini.find(c.immagine);
            if (it != immagini.end() && it->second.width() > 0) {
                const double k = std::min(1.0, std::max(0.0, interno.width()) / it->second.width());
                const double w = it->second.width() * k, h = it->second.height() * k;
                const QRectF dove(interno.left() + (interno.width() - w) / 2, interno.top() + (interno.height() - h) / 2, w, h);
                painter.drawImage(dove, it->second);
            }
        }
    }

    void disegnaTabella(const Tabella& t, const Impaginazione& im, const std::vector<int>& righe, double x1, double y1,
                        int intestazione, const PdfOpzioni& opz) {
        if (!disegnabile() || righe.empty()) return;
        std::map<int, double> yRiga;
        double y = y1;
        for (int r : righe) {
            yRiga[r] = y;
            y += im.altezze[static_cast<size_t>(r)];
        }
        double larghezzaTab = 0;
        for (int i = 1; i <= im.colonne; ++i) larghezzaTab += im.larghezze[static_cast<size_t>(i)];
        auto xColonna = [&](int col) {
            double x = x1;
            for (int i = 1; i < col; ++i) x += im.larghezze[static_cast<size_t>(i)];
            return x;
        };
        auto altezzaSpan = [&](int r, int n) {
            double h = 0;
            for (int q = r; q < r + n && q <= im.righe; ++q) h += im.altezze[static_cast<size_t>(q)];
            return h;
        };
        auto larghezzaSpan = [&](int c, int n) {
            double w = 0;
            for (int q = c; q < c + n && q <= im.colonne; ++q) w += im.larghezze[static_cast<size_t>(q)];
            return w;
        };

        // Fills first, so contents and rules stay on top.
        for (const QString& voce : PdfOpzioni::Elementi(opz.Valore(QStringLiteral("fill")))) {
            const PdfOpzioni f(voce);
            const QString area = f.Valore(QStringLiteral("area")).trimmed().toLower();
            const QColor colore = leggiColore(f.Valore(QStringLiteral("fillcolor")), QColor(Qt::lightGray));
            for (int r : righe) {
                bool si = false;
                if (area == QLatin1String("rowodd")) si = r % 2 == 1;
                else if (area == QLatin1String("roweven")) si = r % 2 == 0;
                else if (area == QLatin1String("header")) si = r <= intestazione;
                else if (area == QLatin1String("table")) si = true;
                else if (area.startsWith(QLatin1String("row"))) si = area.mid(3).toInt() == r;
                if (si) painter.fillRect(QRectF(x1, yRiga[r], larghezzaTab, im.altezze[static_cast<size_t>(r)]), colore);
            }
        }

        // Rows are placed in ascending order, so the cells are drawn in the
        // order they are kept.
        for (int r : righe)
            for (const Cella* c : im.celleDiRiga[static_cast<size_t>(r)])
                disegnaCella(*c, QRectF(xColonna(c->colonna), yRiga[c->riga], larghezzaSpan(c->colonna, c->colspan),
                                        altezzaSpan(c->riga, c->rowspan)));

        for (const QString& voce : PdfOpzioni::Elementi(opz.Valore(QStringLiteral("stroke")))) {
            const PdfOpzioni s(voce);
            const QString linea = s.Valore(QStringLiteral("line")).trimmed().toLower();
            QPen penna(leggiColore(s.Valore(QStringLiteral("strokecolor")), QColor(Qt::black)));
            penna.setWidthF(std::max(0.0, s.Numero(QStringLiteral("linewidth"), 0.5)));
            painter.setPen(penna);
            painter.setBrush(Qt::NoBrush);
            if (linea == QLatin1String("frame")) {
                painter.drawRect(QRectF(x1, y1, larghezzaTab, y - y1));
                continue;
            }
            if (linea != QLatin1String("other")) continue;
            // Every cell's border, spanned cells as one.
            for (int r : righe)
                for (int q = 1; q <= im.colonne; ++q) {
                    const std::pair<int, int>& chi = im.Proprietario(r, q);
                    if (chi.first == 0) {
                        painter.drawRect(QRectF(xColonna(q), yRiga[r], im.larghezze[static_cast<size_t>(q)],
                                                im.altezze[static_cast<size_t>(r)]));
                        continue;
                    }
                    if (chi != std::make_pair(r, q)) continue;
                    const Cella& c = t.celle.at(chi);
                    painter.drawRect(QRectF(xColonna(q), yRiga[r], larghezzaSpan(q, c.colspan), altezzaSpan(r, c.rowspan)));
                }
        }
    }

    std::map<int, Impaginazione> impaginazioni;

    void liberaTabella(int h) {
        impaginazioni.erase(h);
        auto it = tabelle.find(h);
        if (it == tabelle.end()) return;
        for (int f : it->second.flussi) flussi.erase(f);
        tabelle.erase(it);
    }
};

LibreriaPDF::LibreriaPDF() : d(std::make_unique<Impl>()) {}

LibreriaPDF::~LibreriaPDF() {
    if (d->painter.isActive()) d->painter.end();
}

// ---- documents and pages ----------------------------------------------------

int LibreriaPDF::BeginDocument(const QString& percorso, const QString&) {
    if (d->painter.isActive()) d->painter.end();
    d->writer.reset();
    d->memoria.reset();
    d->documento = false;
    // A document of the office's staff: its owner's only, made so before
    // the writer opens it.
    if (!Sistema::PreparaFilePrivato(percorso)) return -1;
    d->memoria.emplace();
    d->writer = std::make_unique<QPdfWriter>(percorso);
    d->writer->setResolution(72);
    d->writer->setCreator(QStringLiteral("LIQ"));
    d->writer->setPageMargins(QMarginsF(0, 0, 0, 0));
    d->documento = true;
    d->pagine = 0;
    d->paginaAperta = false;
    return 1;
}

void LibreriaPDF::EndDocument(const QString&) {
    if (!d->documento) return;
    if (d->painter.isActive()) d->painter.end();
    d->writer.reset();
    d->memoria.reset();
    d->documento = false;
    d->paginaAperta = false;
}

void LibreriaPDF::BeginPage(double larghezza, double altezza, const QString& opzioni) {
    if (!d->documento) return;
    const PdfOpzioni o(opzioni);
    d->larghezzaPagina = larghezza > 0 ? larghezza : 595;
    d->altezzaPagina = altezza > 0 ? altezza : 842;
    d->topdown = o.Flag(QStringLiteral("topdown"));
    const QPageSize formato(QSizeF(d->larghezzaPagina, d->altezzaPagina), QPageSize::Point, QString(),
                            QPageSize::ExactMatch);
    if (d->pagine == 0) {
        d->writer->setPageSize(formato);
        d->writer->setPageMargins(QMarginsF(0, 0, 0, 0));
        if (!d->painter.begin(d->writer.get())) return;
    } else {
        d->writer->setPageSize(formato);
        d->writer->newPage();
    }
    ++d->pagine;
    d->paginaAperta = true;
    d->paginaVuota = true;
    d->testoX = 0;
    d->testoY = TextyPaginaNuova;
    d->inizioRigaX = 0;
}

void LibreriaPDF::EndPage(const QString&) { d->paginaAperta = false; }

int LibreriaPDF::PageCount() const { return d->pagine; }

// ---- fonts and text lines ----------------------------------------------------

int LibreriaPDF::LoadFont(const QString& nome, const QString&, const QString&) {
    const QString famiglia = famigliaPer(nome);
    if (!famigliaDisponibile(famiglia)) return -1;
    FontCaricato f;
    f.famiglia = famiglia;
    const QString l = nome.toLower();
    f.grassetto = l.contains(QLatin1String("bold"));
    f.corsivo = l.contains(QLatin1String("italic")) || l.contains(QLatin1String("oblique"));
    const int h = d->prossimo++;
    d->font[h] = f;
    return h;
}

void LibreriaPDF::SetFont(int font, double dimensione) {
    if (!d->font.count(font)) return;
    d->fontCorrente = font;
    d->dimensioneCorrente = dimensione > 0 ? dimensione : d->dimensioneCorrente;
}

namespace {
Stile stileCorrente(const std::map<int, FontCaricato>& font, int corrente, double dimensione) {
    Stile s;
    auto it = font.find(corrente);
    if (it != font.end()) {
        s.famiglia = it->second.famiglia;
        s.grassetto = it->second.grassetto;
        s.corsivo = it->second.corsivo;
    }
    s.dimensione = dimensione;
    return s;
}
}  // namespace

void LibreriaPDF::FitTextline(const QString& testo, double x, double y, const QString& opzioni) {
    const PdfOpzioni o(opzioni);
    Stile s = stileCorrente(d->font, d->fontCorrente, d->dimensioneCorrente);
    s.Applica(o);
    double ph = 0, pv = 0;
    leggiPosizioni(o, ph, pv);
    const QFontMetricsF& m = d->metrica(s);
    const double w = m.horizontalAdvance(testo);
    const double sinistra = x - w * ph / 100.0;
    const double baseline = d->versoIlBasso(y) + m.ascent() * pv / 100.0;
    if (d->disegnabile()) {
        d->painter.setFont(s.Font());
        d->painter.setPen(s.colore);
        d->painter.drawText(QPointF(sinistra, baseline), testo);
        d->paginaVuota = false;
    }
    d->inizioRigaX = sinistra;
    d->testoX = sinistra + w;
    d->testoY = baseline;
}

void LibreriaPDF::ContinueText(const QString& testo) {
    Stile s = stileCorrente(d->font, d->fontCorrente, d->dimensioneCorrente);
    d->testoY += s.dimensione;
    d->testoX = d->inizioRigaX;
    if (!testo.isEmpty() && d->disegnabile()) {
        d->painter.setFont(s.Font());
        d->painter.setPen(s.colore);
        d->painter.drawText(QPointF(d->testoX, d->testoY), testo);
        d->testoX += d->metrica(s).horizontalAdvance(testo);
        d->paginaVuota = false;
    }
}

double LibreriaPDF::GetValue(const QString& chiave, double) const {
    const QString k = chiave.trimmed().toLower();
    if (k == QLatin1String("texty")) return d->topdown ? d->testoY : d->altezzaPagina - d->testoY;
    if (k == QLatin1String("textx")) return d->testoX;
    return 0;
}

// ---- images ------------------------------------------------------------------

int LibreriaPDF::LoadImage(const QString&, const QString& percorso, const QString&) {
    const QFileInfo fi(percorso);
    if (!fi.isFile()) return -1;
    const QString chiave = fi.canonicalFilePath();
    QImage img;
    auto it = d->cacheImmagini.find(chiave);
    if (it != d->cacheImmagini.end()) {
        img = it.value();
    } else {
        QImageReader lettore(percorso);
        lettore.setDecideFormatFromContent(true);
        img = lettore.read();
        if (img.isNull()) return -1;
        d->cacheImmagini.insert(chiave, img);
    }
    const int h = d->prossimo++;
    d->immagini[h] = img;
    return h;
}

void LibreriaPDF::FitImage(int immagine, double x, double y, const QString& opzioni) {
    auto it = d->immagini.find(immagine);
    if (it == d->immagini.end() || !d->disegnabile()) return;
    const QImage& img = it->second;
    const PdfOpzioni o(opzioni);
    const QStringList scala = PdfOpzioni::Elementi(o.Valore(QStringLiteral("scale")));
    double sx = 1, sy = 1;
    if (!scala.isEmpty()) {
        bool ok = false;
        const double v = PdfOpzioni::LeggiNumero(scala[0], &ok);
        if (ok && v > 0) sx = sy = v;
        if (scala.size() > 1) {
            const double v2 = PdfOpzioni::LeggiNumero(scala[1], &ok);
            if (ok && v2 > 0) sy = v2;
        }
    }
    double iw = img.width() * sx, ih = img.height() * sy;
    double ph = 0, pv = 0;
    leggiPosizioni(o, ph, pv);
    const double yRif = d->versoIlBasso(y);
    const QStringList box = PdfOpzioni::Elementi(o.Valore(QStringLiteral("boxsize")));
    double bw = 0, bh = 0;
    if (box.size() >= 2) {
        bw = PdfOpzioni::LeggiNumero(box[0]);
        bh = PdfOpzioni::LeggiNumero(box[1]);
    }
    QRectF dove;
    bool ritaglia = false;
    if (bw > 0 && bh > 0 && iw > 0 && ih > 0) {
        const QString metodo = o.Valore(QStringLiteral("fitmethod")).trimmed().toLower();
        const double meet = std::min(bw / iw, bh / ih), slice = std::max(bw / iw, bh / ih);
        if (metodo == QLatin1String("meet") || (metodo == QLatin1String("auto") && (iw > bw || ih > bh))) {
            iw *= meet;
            ih *= meet;
        } else if (metodo == QLatin1String("entire")) {
            iw = bw;
            ih = bh;
        } else if (metodo == QLatin1String("slice")) {
            iw *= slice;
            ih *= slice;
            ritaglia = true;
        } else if (metodo == QLatin1String("clip")) {
            ritaglia = true;
        }
        const double sinistra = x + (bw - iw) * ph / 100.0;
        const double fondo = yRif - (bh - ih) * pv / 100.0;
        dove = QRectF(sinistra, fondo - ih, iw, ih);
        if (ritaglia) {
            d->painter.save();
            d->painter.setClipRect(QRectF(x, yRif - bh, bw, bh));
        }
    } else {
        const double sinistra = x - iw * ph / 100.0;
        const double fondo = yRif + ih * pv / 100.0;
        dove = QRectF(sinistra, fondo - ih, iw, ih);
    }
    d->painter.drawImage(dove, img);
    if (ritaglia) d->painter.restore();
}

void LibreriaPDF::CloseImage(int immagine) { d->immagini.erase(immagine); }

// ---- text flows ----------------------------------------------------------------

int LibreriaPDF::AddTextflow(int flusso, const QString& testo, const QString& opzioni) {
    if (flusso != -1 && !d->flussi.count(flusso)) return -1;
    if (flusso == -1) {
        flusso = d->prossimo++;
        d->flussi[flusso] = Flusso();
    }
    Segmento s;
    s.testo = testo;
    const auto letto = d->stiliLetti.constFind(opzioni);
    if (letto != d->stiliLetti.cend()) {
        s.stile = letto.value();
    } else {
        auto nuovo = std::make_shared<Stile>();
        nuovo->Applica(PdfOpzioni(opzioni));
        s.stile = nuovo;
        if (d->stiliLetti.size() >= 256) d->stiliLetti.clear();
        d->stiliLetti.insert(opzioni, s.stile);
    }
    d->flussi[flusso].seg.push_back(std::move(s));
    return flusso;
}

QString LibreriaPDF::FitTextflow(int flusso, double x1, double y1, double x2, double y2, const QString&) {
    auto it = d->flussi.find(flusso);
    if (it == d->flussi.end()) return QStringLiteral("_error");
    Flusso& f = it->second;
    if (!f.haTesto()) return QStringLiteral("_boxempty");
    const double alto = d->topdown ? y1 : d->altezzaPagina - y2;
    const double basso = d->topdown ? y2 : d->altezzaPagina - y1;
    const double larghezza = x2 - x1;

    double y = alto;
    int messe = 0;
    QString esito = QStringLiteral("_stop");
    for (;;) {
        if (f.dopoACapoMorbido) d->saltaSpaziIniziali(f);
        if (Impl::finito(f, f.s, f.c)) break;
        const Riga r = d->componiRiga(f, f.s, f.c, larghezza);
        const double baseline = y + r.leading;
        const bool forzata = messe == 0 && d->paginaVuota;
        if (baseline + r.discesa > basso + kEps && !forzata) {
            esito = QStringLiteral("_boxfull");
            break;
        }
        d->disegnaRiga(f, r, x1, larghezza, baseline);
        ++messe;
        y = baseline;
        f.s = r.fineS;
        f.c = r.fineC;
        f.dopoACapoMorbido = r.morbida;
        d->testoY = baseline;
        d->testoX = x1 + r.larghezza;
        d->inizioRigaX = x1;
        if (r.paginaSuccessiva) {
            esito = QStringLiteral("_nextpage");
            break;
        }
    }
    if (messe > 0) d->paginaVuota = false;
    return esito;
}

void LibreriaPDF::DeleteTextflow(int flusso) { d->flussi.erase(flusso); }

// ---- tables --------------------------------------------------------------------

namespace {

// The geometry a cell's options give (spans, width, row height, margins).
Cella geometriaCella(const PdfOpzioni& opz) {
    Cella c;
    c.rowspan = std::max(1, static_cast<int>(opz.Numero(QStringLiteral("rowspan"), 1)));
    c.colspan = std::max(1, static_cast<int>(opz.Numero(QStringLiteral("colspan"), 1)));
    if (opz.Ha(QStringLiteral("colwidth")))
        c.larghezza = PdfOpzioni::LeggiNumero(opz.Valore(QStringLiteral("colwidth")), &c.larghezzaData, &c.larghezzaPercento);
    c.altezzaMinima = opz.Numero(QStringLiteral("rowheight"), 0);
    const double m = std::max(0.0, opz.Numero(QStringLiteral("margin"), 0));
    c.mSin = std::max(0.0, opz.Numero(QStringLiteral("marginleft"), m));
    c.mDes = std::max(0.0, opz.Numero(QStringLiteral("marginright"), m));
    c.mSu = std::max(0.0, opz.Numero(QStringLiteral("margintop"), m));
    c.mGiu = std::max(0.0, opz.Numero(QStringLiteral("marginbottom"), m));
    return c;
}

// Options that end in " textflow=<number>" after a plain list (no braces,
// no other flow or picture): `resto` the list before it, `flusso` the
// number. Read so, they mean what the whole list means, and the cells of a
// table, which differ only in their flow, share one reading of the rest.
bool flussoInCoda(const QString& opzioni, QString& resto, int& flusso) {
    static const QString chiave = QStringLiteral(" textflow=");
    const qsizetype k = opzioni.lastIndexOf(chiave);
    if (k < 0) return false;
    const QStringView numero = QStringView(opzioni).mid(k + chiave.size());
    bool ok = !numero.isEmpty();
    for (const QChar ch : numero) ok = ok && ch.isDigit() && ch.unicode() < 128;
    if (!ok) return false;
    resto = opzioni.left(k);
    if (resto.contains(QLatin1Char('{')) || resto.contains(QLatin1Char('}')) || resto.contains(QLatin1String("textflow"), Qt::CaseInsensitive) ||
        resto.contains(QLatin1String("image"), Qt::CaseInsensitive))
        return false;
    flusso = numero.toInt(&ok);
    return ok;
}

}  // namespace

int LibreriaPDF::AddTableCell(int tabella, int colonna, int riga, const QString& testo, const QString& opzioni) {
    if (colonna < 1 || riga < 1) return -1;
    if (tabella != -1 && !d->tabelle.count(tabella)) return -1;
    Cella c;
    QString resto;
    int flussoDato = -1;
    if (flussoInCoda(opzioni, resto, flussoDato)) {
        const auto letta = d->celleLette.constFind(resto);
        if (letta != d->celleLette.cend()) {
            c = letta.value();
        } else {
            c = geometriaCella(PdfOpzioni(resto));
            if (d->celleLette.size() >= 256) d->celleLette.clear();
            d->celleLette.insert(resto, c);
        }
        if (!d->flussi.count(flussoDato)) return -1;
        c.flusso = flussoDato;
    } else {
        const PdfOpzioni opz(opzioni);
        c = geometriaCella(opz);
        if (opz.Ha(QStringLiteral("textflow"))) {
            const int f = static_cast<int>(opz.Numero(QStringLiteral("textflow"), -1));
            if (!d->flussi.count(f)) return -1;
            c.flusso = f;
        }
        if (opz.Ha(QStringLiteral("image"))) {
            const int i = static_cast<int>(opz.Numero(QStringLiteral("image"), -1));
            if (!d->immagini.count(i)) return -1;
            c.immagine = i;
        }
        if (c.flusso < 0 && c.immagine < 0 && !testo.isEmpty()) c.flusso = AddTextflow(-1, testo, opzioni);
    }
    c.colonna = colonna;
    c.riga = riga;

    if (tabella == -1) {
        tabella = d->prossimo++;
        d->tabelle[tabella] = Tabella();
    }
    Tabella& t = d->tabelle[tabella];
    t.larghezzaImpaginata = -1;
    if (c.flusso >= 0) {
        d->flussi[c.flusso].diTabella = true;
        t.flussi.push_back(c.flusso);
    }
    t.celle[{riga, colonna}] = c;
    return tabella;
}

QString LibreriaPDF::FitTable(int tabella, double x1, double y1, double x2, double y2, const QString& opzioni) {
    auto it = d->tabelle.find(tabella);
    // A box of no width is allowed: columns without a width then take their
    // content's; only a box whose right edge lies left of its left one is not.
    if (it == d->tabelle.end() || it->second.celle.empty() || x2 - x1 < -kEps) return QStringLiteral("_error");
    Tabella& t = it->second;
    const PdfOpzioni o(opzioni);
    const double alto = d->topdown ? y1 : d->altezzaPagina - y2;
    const double basso = d->topdown ? y2 : d->altezzaPagina - y1;
    const double disponibile = basso - alto;
    const Impl::Impaginazione& im = d->impaginaConCache(t, tabella, std::max(0.0, x2 - x1));
    const int intestazione = std::clamp(static_cast<int>(o.Numero(QStringLiteral("header"), 0)), 0, im.righe);

    t.altezzaUltima = 0;
    t.larghezzaUltima = 0;
    if (t.prossimaRiga == 0) t.prossimaRiga = intestazione + 1;
    if (t.iniziata && t.prossimaRiga > im.righe) return QStringLiteral("_stop");

    std::vector<int> righe;
    double usata = 0;
    for (int r = 1; r <= intestazione; ++r) {
        righe.push_back(r);
        usata += im.altezze[static_cast<size_t>(r)];
    }
    int r = t.prossimaRiga;
    int gruppi = 0;
    while (r <= im.righe) {
        const int fine = im.fineGruppo[static_cast<size_t>(r)];
        double h = 0;
        for (int q = r; q <= fine; ++q) h += im.altezze[static_cast<size_t>(q)];
        const bool forzata = gruppi == 0 && d->paginaVuota;
        if (usata + h > disponibile + kEps && !forzata) break;
        for (int q = r; q <= fine; ++q) righe.push_back(q);
        usata += h;
        ++gruppi;
        r = fine + 1;
    }
    if (gruppi == 0 && t.prossimaRiga <= im.righe) return QStringLiteral("_boxfull");

    d->disegnaTabella(t, im, righe, x1, alto, intestazione, o);
    t.iniziata = true;
    t.prossimaRiga = r;
    t.altezzaUltima = usata;
    for (int i = 1; i <= im.colonne; ++i) t.larghezzaUltima += im.larghezze[static_cast<size_t>(i)];
    d->paginaVuota = false;
    d->testoY = alto + usata;
    d->testoX = x1;
    d->inizioRigaX = x1;
    return r > im.righe ? QStringLiteral("_stop") : QStringLiteral("_boxfull");
}

double LibreriaPDF::InfoTable(int tabella, const QString& chiave) const {
    auto it = d->tabelle.find(tabella);
    if (it == d->tabelle.end()) return -1;
    const QString k = chiave.trimmed().toLower();
    if (k == QLatin1String("height")) return it->second.altezzaUltima;
    if (k == QLatin1String("width")) return it->second.larghezzaUltima;
    return 0;
}

void LibreriaPDF::DeleteTable(int tabella, const QString&) { d->liberaTabella(tabella); }
