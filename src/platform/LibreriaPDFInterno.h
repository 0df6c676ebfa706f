// What the sources of the PDF layer (LibreriaPDF*.cpp) share among
// themselves and nobody else uses: the text styles and their font measures,
// the text flows and tables a document holds, and the document's own state.
// Not for other units.
#pragma once

#include "platform/LibreriaPDF.h"
#include "platform/PdfOpzioni.h"
#include "platform/Sistema.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace LibreriaPDFInterno {


constexpr double kEps = 0.01;

// The families the layer draws with, and the files that hold them when the
// system's font list does not know them yet.
const char* const kSans = "Liberation Sans";
const char* const kSerif = "Liberation Serif";
const char* const kMono = "Liberation Mono";

// The family a template's font name stands for: one of the three above.
QString famigliaPer(const QString& nome);

// A colour option ("rgb r g b", "gray g", "cmyk c m y k"); `predefinito`
// for anything else.
QColor leggiColore(const QString& valore, const QColor& predefinito);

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

}  // namespace LibreriaPDFInterno

struct LibreriaPDF::Impl {
    // The layer's own types, by their short names in the members below.
    using Cella = LibreriaPDFInterno::Cella;
    using FontCaricato = LibreriaPDFInterno::FontCaricato;
    using Flusso = LibreriaPDFInterno::Flusso;
    using MisureFontPDF = LibreriaPDFInterno::MisureFontPDF;
    using Riga = LibreriaPDFInterno::Riga;
    using Stile = LibreriaPDFInterno::Stile;
    using Tabella = LibreriaPDFInterno::Tabella;

    // The document's page buffers kept in the process while it is written.
    std::optional<Sistema::MemoriaStampa> memoria;
    // The document's file, open from its making; the writer writes to it
    // and goes before it.
    std::unique_ptr<QFile> file;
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

    static void saltaSpaziIniziali(const Flusso& f, size_t& s, int& c);
    static bool finito(const Flusso& f, size_t s, int c);

    // One line from (s, c) no wider than `larghezza`; at least one glyph or
    // one line end is always taken, so every call makes progress.
    Riga componiRiga(const Flusso& f, size_t s, int c, double larghezza);
    void disegnaRiga(const Flusso& f, const Riga& r, double x0, double larghezza, double baseline);

    // The lines a whole flow makes at `larghezza`, from its start, each
    // handed to `riga` in turn (what measuring and drawing share).
    void righeFlusso(const Flusso& f, double larghezza, const std::function<void(const Riga&)>& riga);
    // Height of a whole flow set in `larghezza` (a cell's content).
    // Both walk the whole flow from its start without moving the flow's
    // own position.
    double altezzaFlusso(const Flusso& f, double larghezza, double* piuLarga = nullptr);
    void disegnaFlussoIntero(const Flusso& f, double x, double y, double larghezza);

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

    double contenutoNaturale(const Cella& c);
    double altezzaContenuto(const Cella& c, double larghezza);

    // The layout of a table for a box width; the same for every part of a
    // table fitted into boxes of one width, so it is kept until cells change.
    const Impaginazione& impaginaConCache(Tabella& t, int h, double larghezzaBox);
    Impaginazione impagina(const Tabella& t, double larghezzaBox);
    void disegnaCella(const Cella& c, const QRectF& rett);
    void disegnaTabella(const Tabella& t, const Impaginazione& im, const std::vector<int>& righe, double x1, double y1,
                        int intestazione, const PdfOpzioni& opz);

    std::map<int, Impaginazione> impaginazioni;

    void liberaTabella(int h);
};
