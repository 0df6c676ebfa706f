// The text flows: lines composed from styled runs of text and set into
// boxes, a flow continuing from box to box.
#include "platform/LibreriaPDF.h"

#include "platform/LibreriaPDFInterno.h"
#include "platform/PdfOpzioni.h"

#include <QPainter>
#include <QPointF>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <utility>

using namespace LibreriaPDFInterno;

// Moves (s, c) past spaces and tabs, stepping into the next segment whenever one runs out. It
// stops on the first other character, or with s equal to seg.size() when only blanks remain.
void LibreriaPDF::Impl::saltaSpaziIniziali(const Flusso& f, size_t& s, int& c) {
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

// True when no character is left from (s, c) on. Empty segments in between are skipped, so a flow
// whose remaining segments are all empty counts as finished.
bool LibreriaPDF::Impl::finito(const Flusso& f, size_t s, int c) {
    while (s < f.seg.size()) {
        if (c < f.seg[s].testo.size()) return false;
        ++s;
        c = 0;
    }
    return true;
}

Riga LibreriaPDF::Impl::componiRiga(const Flusso& f, size_t s, int c, double larghezza) {
    Riga r;
    // An empty flow gives an empty line with zero leading; callers test finito first and never
    // reach this case.
    if (f.seg.empty()) return r;
    // Steps past exhausted segments so that the line takes its style from the segment where its
    // first character lies. If every segment is exhausted, the min picks the last segment.
    while (s < f.seg.size() && c >= f.seg[s].testo.size()) {
        ++s;
        c = 0;
    }
    // Alignment comes only from the starting style. Leading and descent start from that style and
    // grow below with the style of every glyph placed.
    const Stile& inizio = *f.seg[std::min(s, f.seg.size() - 1)].stile;
    r.allineamento = inizio.allineamento;
    r.leading = inizio.Leading();
    r.discesa = misure(inizio).discesa;

    double w = 0;
    // seg.size() means no segment measured yet, so the first character fetches metrics; after
    // that, fm is fetched again only when the segment changes.
    size_t segMisurato = f.seg.size();
    MisureFontPDF* fm = nullptr;
    // contenuto turns true with the first non-blank glyph. A line never breaks before it, so a
    // glyph wider than the box still fills a line alone and every call advances.
    bool contenuto = false;
    bool haInterruzione = false;
    // The position just after the last blank placed, with the piece count and the last piece's
    // length at that moment, so an overflow can roll the line back to it.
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
        // "\r\n" counts as one line end. The terminator is consumed but not kept, and morbida
        // stays false, so the next line keeps its leading blanks.
        if (ch == QLatin1Char('\r')) {
            ++c;
            if (c < t.size() && t[c] == QLatin1Char('\n')) ++c;
            break;
        }
        if (ch == QLatin1Char('\n') || ch == QChar(0x2028) || ch == QChar(0x2029)) {
            ++c;
            break;
        }
        // FitTextflow turns paginaSuccessiva into "_nextpage".
        if (ch == QLatin1Char('\f')) {
            ++c;
            r.paginaSuccessiva = true;
            break;
        }
        // A high surrogate followed by its partner is one glyph of two code units; a lone one at a
        // segment's end is taken as one unit.
        const int lung = (ch.isHighSurrogate() && c + 1 < t.size()) ? 2 : 1;
        const bool spazio = eSpazio(ch);
        const Stile& st = *f.seg[s].stile;
        if (segMisurato != s) {
            fm = &misure(st);
            segMisurato = s;
        }
        // A tab advances like a space and is stored as ' '.
        const double avanzo = spazio ? fm->spazio : fm->Glifo(t, c, lung);
        // Only a non-blank can overflow; blanks hang past the width and are trimmed below. Width
        // 50, glyphs 10, space 5, text "aa bbbb": "aa b" reaches 35 and "aa bb" 45, the third b
        // would make 55, so the line rolls back to "aa " and the next line starts at the first b.
        // With no blank placed, the line ends just before the overflowing glyph.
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
        // A new piece starts whenever the segment changes, so each piece has a single style.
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
        // Each blank moves the break point, so runs of blanks break after the last one.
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
        // A piece made only of blanks is dropped, and trimming goes on into the piece before it.
        r.pezzi.pop_back();
    }
    double x = 0;
    // Widths are taken again from whole piece texts and can differ from the summed advances used
    // for breaking. r.larghezza is this sum, and alignment uses it.
    for (auto& p : r.pezzi) {
        p.x = x;
        p.larghezza = misure(*f.seg[static_cast<size_t>(p.seg)].stile).Larghezza(p.testo);
        x += p.larghezza;
    }
    r.larghezza = x;
    return r;
}

void LibreriaPDF::Impl::disegnaRiga(const Flusso& f, const Riga& r, double x0, double larghezza, double baseline) {
    // Nothing is drawn without an open page and an active painter, yet callers still advance.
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
        // With no extra spacing, each piece is drawn in one call at its measured width.
        if (extraPerSpazio <= 0) {
            painter.drawText(QPointF(x, baseline), p.testo);
            x += p.larghezza;
            continue;
        }
        // Each piece is split at spaces. Empty words from doubled or trailing spaces are not
        // drawn, but each split point still adds a space's width plus the extra.
        const QStringList parole = p.testo.split(QLatin1Char(' '));
        for (int i = 0; i < parole.size(); ++i) {
            if (!parole[i].isEmpty()) painter.drawText(QPointF(x, baseline), parole[i]);
            x += metrica(st).horizontalAdvance(parole[i]);
            if (i + 1 < parole.size()) x += metrica(st).horizontalAdvance(QLatin1Char(' ')) + extraPerSpazio;
        }
    }
}

// Walks the flow from its start with local positions. Leading blanks are skipped only after a soft
// break; after a hard line end they are kept.
void LibreriaPDF::Impl::righeFlusso(const Flusso& f, double larghezza, const std::function<void(const Riga&)>& riga) {
    size_t s = 0;
    int c = 0;
    bool dopoACapoMorbido = false;
    while (!finito(f, s, c)) {
        if (dopoACapoMorbido) {
            saltaSpaziIniziali(f, s, c);
            // Skipping blanks can reach the end; stopping here avoids an empty last line.
            if (finito(f, s, c)) break;
        }
        const Riga r = componiRiga(f, s, c, larghezza);
        riga(r);
        s = r.fineS;
        c = r.fineC;
        dopoACapoMorbido = r.morbida;
    }
}

// Returns the last baseline plus that line's descent, or 0 for an empty flow. Two lines of leading
// 12 with descent 3 give 24 + 3 = 27.
double LibreriaPDF::Impl::altezzaFlusso(const Flusso& f, double larghezza, double* piuLarga) {
    double y = 0, fondo = 0, massima = 0;
    righeFlusso(f, larghezza, [&](const Riga& r) {
        y += r.leading;
        fondo = y + r.discesa;
        massima = std::max(massima, r.larghezza);
    });
    if (piuLarga) *piuLarga = massima;
    return fondo;
}

// y starts at the top; each baseline is the top plus the leading summed so far.
void LibreriaPDF::Impl::disegnaFlussoIntero(const Flusso& f, double x, double y, double larghezza) {
    righeFlusso(f, larghezza, [&](const Riga& r) {
        y += r.leading;
        disegnaRiga(f, r, x, larghezza, y);
    });
}

// ---- text flows ----------------------------------------------------------------

int LibreriaPDF::AddTextflow(int flusso, const QString& testo, const QString& opzioni) {
    // An unknown flow number yields -1. With -1 a new flow takes the next number from the counter
    // that tables draw from as well, so a flow and a table never share a number.
    if (flusso != -1 && !d->flussi.count(flusso)) return -1;
    if (flusso == -1) {
        flusso = d->prossimo++;
        d->flussi[flusso] = Flusso();
    }
    Segmento s;
    s.testo = testo;
    // Segments added with the same option text share one Stile. At 256 entries the whole cache is
    // dropped, and existing segments keep their styles through shared_ptr.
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

// Continues from the flow's saved position and places lines until the next one would pass the
// box's bottom, a form feed ends a line, or the flow runs out ("_stop"). The last argument is
// ignored.
QString LibreriaPDF::FitTextflow(int flusso, double x1, double y1, double x2, double y2, const QString&) {
    auto it = d->flussi.find(flusso);
    if (it == d->flussi.end()) return QStringLiteral("_error");
    Flusso& f = it->second;
    if (!f.haTesto()) return QStringLiteral("_boxempty");
    // Without topdown, y is measured from the page bottom; it is turned into top-down values here
    // so that alto lies above basso.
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
        // The first line on an empty page is placed even when it does not fit, so a line taller
        // than any box cannot keep every box full forever.
        const bool forzata = messe == 0 && d->paginaVuota;
        if (baseline + r.discesa > basso + kEps && !forzata) {
            esito = QStringLiteral("_boxfull");
            break;
        }
        d->disegnaRiga(f, r, x1, larghezza, baseline);
        ++messe;
        y = baseline;
        // The position advances only for placed lines; a line that did not fit is composed again
        // on the next call.
        f.s = r.fineS;
        f.c = r.fineC;
        f.dopoACapoMorbido = r.morbida;
        // The last baseline and the line's right end are kept for the text that follows. testoX
        // leaves out the alignment shift.
        d->testoY = baseline;
        d->testoX = x1 + r.larghezza;
        d->inizioRigaX = x1;
        if (r.paginaSuccessiva) {
            esito = QStringLiteral("_nextpage");
            break;
        }
    }
    // The page stops counting as empty only once a line has been placed.
    if (messe > 0) d->paginaVuota = false;
    return esito;
}

// Cells still holding this number then find no flow, and measure and draw nothing for it.
void LibreriaPDF::DeleteTextflow(int flusso) { d->flussi.erase(flusso); }
