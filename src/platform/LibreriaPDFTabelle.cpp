// The tables: cells of text flows or pictures laid out in rows and
// columns, drawn part after part into boxes with their fills and rules.
#include "platform/LibreriaPDF.h"

#include "platform/LibreriaPDFInterno.h"
#include "platform/PdfOpzioni.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRectF>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

using namespace LibreriaPDFInterno;

// A flow's natural width is its widest line when set at an unbounded 1e9; a picture's is its pixel
// width. Left and right margins are added. A missing flow or picture counts as 0.
double LibreriaPDF::Impl::contenutoNaturale(const Cella& c) {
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

// Content height at the width left after the side margins. Pictures only shrink: 200×100 in an
// interior of 100 gives k 0.5 and a height of 50. A zero-width picture, or a missing flow or
// picture, gives 0.
double LibreriaPDF::Impl::altezzaContenuto(const Cella& c, double larghezza) {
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

// Any width other than the cached one forces a new layout. AddTableCell sets larghezzaImpaginata
// to -1, so any cell added also does. A new layout overwrites the stored one, which is what the
// returned reference points to.
const LibreriaPDF::Impl::Impaginazione& LibreriaPDF::Impl::impaginaConCache(Tabella& t, int h, double larghezzaBox) {
    if (t.larghezzaImpaginata != larghezzaBox || !impaginazioni.count(h)) {
        impaginazioni[h] = impagina(t, larghezzaBox);
        t.larghezzaImpaginata = larghezzaBox;
    }
    return impaginazioni[h];
}

// Rows and columns count to the farthest slot any span reaches. Index 0 is never used, so arrays
// have one slot more than the count.
LibreriaPDF::Impl::Impaginazione LibreriaPDF::Impl::impagina(const Tabella& t, double larghezzaBox) {
    Impaginazione im;
    for (const auto& [k, c] : t.celle) {
        im.colonne = std::max(im.colonne, c.colonna + c.colspan - 1);
        im.righe = std::max(im.righe, c.riga + c.rowspan - 1);
    }
    im.larghezze.assign(static_cast<size_t>(im.colonne) + 1, -1);
    // Only single-column cells give widths; of several in one column, the last in key order (row,
    // then column) wins. Percentages are of the box width, and negative results become 0.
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
    // Free columns share what the given widths leave: box 300, one column fixed at 100 and two
    // free gives 100 each. When no column is free, the given widths stand even if their total is
    // not the box width.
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
                // Only single-column cells count, and no column is narrower than 1.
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
    // A negative row height counts as 0.
    auto minimaRiga = [](const Cella& c) {
        return std::max(0.0, c.altezzaMinima);
    };

    // Every cell's minimum height applies to its first row, even when the cell spans rows. Content
    // plus top and bottom margins counts here only for single-row cells.
    im.altezze.assign(static_cast<size_t>(im.righe) + 1, 0);
    for (const auto& [k, c] : t.celle) {
        double& h = im.altezze[static_cast<size_t>(c.riga)];
        h = std::max(h, minimaRiga(c));
        if (c.rowspan == 1) h = std::max(h, altezzaContenuto(c, larghezzaSpan(c)) + c.mSu + c.mGiu);
    }
    // A spanning cell short of room adds the shortfall to its last row. Rows 2 and 3 at 10 each
    // under a span needing 30 make row 3 grow to 20. Cells go in key order, each seeing what
    // earlier ones added.
    for (const auto& [k, c] : t.celle) {
        if (c.rowspan == 1) continue;
        const double serve = std::max(minimaRiga(c), altezzaContenuto(c, larghezzaSpan(c)) + c.mSu + c.mGiu);
        double ha = 0;
        for (int r = c.riga; r < c.riga + c.rowspan; ++r) ha += im.altezze[static_cast<size_t>(r)];
        if (serve > ha) im.altezze[static_cast<size_t>(c.riga + c.rowspan - 1)] += serve - ha;
    }

    // For each row, the last row that must share its box, so that no spanning cell is split. The
    // inner loop's bound grows as it runs, so chains join: row 1 spanning into 2 and row 2
    // spanning into 4 give 4 for row 1.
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

    // proprietario is a flat (righe + 1) × (colonne + 1) grid indexed r * (colonne + 1) + q. {0,
    // 0} can mark an empty slot because real keys start at 1.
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

// A flow is set from the interior's top-left at the interior's width; its lines are not limited to
// the cell's height. A picture is scaled by width alone and centred both ways in the interior.
void LibreriaPDF::Impl::disegnaCella(const Cella& c, const QRectF& rett) {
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

// Draws only the listed rows, stacked from y1 in list order (from FitTable, header rows then body
// rows), in three passes: fills, cells, rules. yRiga holds each row's top in this box.
void LibreriaPDF::Impl::disegnaTabella(const Tabella& t, const Impaginazione& im, const std::vector<int>& righe, double x1,
                                       double y1, int intestazione, const PdfOpzioni& opz) {
    // Nothing is drawn without a drawable page or with no rows.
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
    // Both span helpers stop at the table's last row or column.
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

    // linewidth defaults to 0.5 and negatives become 0. "frame" draws one rectangle around the
    // rows placed; "other" draws every slot; any other line value draws nothing.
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
                // An empty slot gets a rectangle of its own. A covered slot draws only at its
                // owner's (row, column), there with the full span, so each spanned cell is
                // outlined once.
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

// Drops the cached layout even when the table is unknown. Every flow listed for the table's cells
// is erased with it, including flows the caller made and handed over by number.
void LibreriaPDF::Impl::liberaTabella(int h) {
    impaginazioni.erase(h);
    auto it = tabelle.find(h);
    if (it == tabelle.end()) return;
    for (int f : it->second.flussi) flussi.erase(f);
    tabelle.erase(it);
}

// ---- tables --------------------------------------------------------------------

namespace {

// The geometry a cell's options give (spans, width, row height, margins).
Cella geometriaCella(const PdfOpzioni& opz) {
    // Spans are at least 1 and truncated to whole numbers. margin is the default for all four
    // sides, and negative margins become 0.
    Cella c;
    c.rowspan = std::max(1, static_cast<int>(opz.Numero(QStringLiteral("rowspan"), 1)));
    c.colspan = std::max(1, static_cast<int>(opz.Numero(QStringLiteral("colspan"), 1)));
    // With no colwidth, or one without a value, larghezzaData stays false and the column counts as
    // free.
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
    // Matches only a lower-case " textflow=" preceded by a space and followed by ASCII digits to
    // the end. "margin=2 textflow=17" gives resto "margin=2" and flusso 17. A number too large for
    // int fails toInt, and that option text goes the general way.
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

// Rows and columns start at 1, and an unknown table number yields -1. A cell at an existing (row,
// column) replaces the old one, whose flow stays in the table's list.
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
        // The flow is checked after the geometry is cached, but before any table is made, so a
        // failing call with -1 creates no table.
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
        // The whole option text becomes the new flow's style; Stile::Applica reads only its own
        // keys, so margins and spans do not affect it.
        if (c.flusso < 0 && c.immagine < 0 && !testo.isEmpty()) c.flusso = AddTextflow(-1, testo, opzioni);
    }
    c.colonna = colonna;
    c.riga = riga;

    if (tabella == -1) {
        tabella = d->prossimo++;
        d->tabelle[tabella] = Tabella();
    }
    Tabella& t = d->tabelle[tabella];
    // Any added cell invalidates the cached layout.
    t.larghezzaImpaginata = -1;
    if (c.flusso >= 0) {
        d->flussi[c.flusso].diTabella = true;
        t.flussi.push_back(c.flusso);
    }
    t.celle[{riga, colonna}] = c;
    return tabella;
}

// Places the header rows, then whole row groups from where the last call stopped, while they fit.
// Header 1, rows of 20, box 70: rows 1 to 3 use 60, row 4 would make 80, so the call draws 1 to 3,
// keeps 4 as next and returns "_boxfull".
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
    // A width below 0, within kEps, is taken as 0.
    const Impl::Impaginazione& im = d->impaginaConCache(t, tabella, std::max(0.0, x2 - x1));
    // Header rows are clamped to the table's rows and repeated in every box.
    const int intestazione = std::clamp(static_cast<int>(o.Numero(QStringLiteral("header"), 0)), 0, im.righe);

    t.altezzaUltima = 0;
    t.larghezzaUltima = 0;
    // prossimaRiga is set from the header only on the first call; later header counts do not move
    // it.
    if (t.prossimaRiga == 0) t.prossimaRiga = intestazione + 1;
    // A table of only header rows is drawn once: iniziata is still false on the first call, which
    // draws the header and returns "_stop".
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
        // The first group on an empty page is placed even when it does not fit.
        const bool forzata = gruppi == 0 && d->paginaVuota;
        if (usata + h > disponibile + kEps && !forzata) break;
        for (int q = r; q <= fine; ++q) righe.push_back(q);
        usata += h;
        ++gruppi;
        r = fine + 1;
    }
    // When nothing fits, not even the header is drawn, and the sizes reported stay 0.
    if (gruppi == 0 && t.prossimaRiga <= im.righe) return QStringLiteral("_boxfull");

    d->disegnaTabella(t, im, righe, x1, alto, intestazione, o);
    t.iniziata = true;
    t.prossimaRiga = r;
    t.altezzaUltima = usata;
    for (int i = 1; i <= im.colonne; ++i) t.larghezzaUltima += im.larghezze[static_cast<size_t>(i)];
    d->paginaVuota = false;
    // Following text continues below the placed part.
    d->testoY = alto + usata;
    d->testoX = x1;
    d->inizioRigaX = x1;
    return r > im.righe ? QStringLiteral("_stop") : QStringLiteral("_boxfull");
}

// The height and width of the part the last FitTable placed, 0 when that call drew nothing. Keys
// are trimmed and case-insensitive, unknown keys give 0 and an unknown table -1.
double LibreriaPDF::InfoTable(int tabella, const QString& chiave) const {
    auto it = d->tabelle.find(tabella);
    if (it == d->tabelle.end()) return -1;
    const QString k = chiave.trimmed().toLower();
    if (k == QLatin1String("height")) return it->second.altezzaUltima;
    if (k == QLatin1String("width")) return it->second.larghezzaUltima;
    return 0;
}

// The option text is ignored.
void LibreriaPDF::DeleteTable(int tabella, const QString&) { d->liberaTabella(tabella); }
