// The PDF library the list renderer drives: documents, pages, fonts,
// images, text flows that continue from box to box, and tables whose rest
// continues at the next fit. Operations take handles (-1 = failure or
// "begin a new one") and option lists (PdfOpzioni), and fits report a
// keyword:
//   text flows: "_stop" (all text placed), "_boxfull" (text is left for the
//               next box), "_nextpage" (a form feed in the text ended the
//               box), "_boxempty" (the flow holds no text at all);
//   tables:     "_stop" (all rows placed), "_boxfull" (rows are left for
//               the next fit), "_error" (the table cannot be placed).
// A fit into a page on which nothing has been placed yet always places at
// least one line or one row, so loops that start a new page on "_boxfull"
// always end.
//
// Drawn with Qt's PDF writer in points; the font names the templates use map
// onto the Liberation fonts (Arial/Helvetica -> Liberation Sans,
// Times -> Liberation Serif, Courier -> Liberation Mono), embedded in the
// file. Pages begun with "topdown" measure y downwards from the top edge.
#pragma once

#include <QString>

#include <memory>

class LibreriaPDF {
public:
    LibreriaPDF();
    ~LibreriaPDF();
    LibreriaPDF(const LibreriaPDF&) = delete;
    LibreriaPDF& operator=(const LibreriaPDF&) = delete;

    // Where the text position stands on a page on which nothing has been
    // placed: just above the top of the area the documents write in.
    static constexpr double TextyPaginaNuova = 90.0;

    // Documents and pages. BeginDocument gives 1, or -1 when the file cannot
    // be written. Pages: width and height in points; option "topdown".
    int BeginDocument(const QString& percorso, const QString& opzioni);
    void EndDocument(const QString& opzioni);
    void BeginPage(double larghezza, double altezza, const QString& opzioni);
    void EndPage(const QString& opzioni);
    int PageCount() const;

    // Fonts: a handle for a font name ("Arial", "Times", "Courier", ...);
    // -1 when no font of that family can be found.
    int LoadFont(const QString& nome, const QString& codifica, const QString& opzioni);
    void SetFont(int font, double dimensione);

    // Images (PNG, BMP, JPEG ...; one pixel is one point): -1 when the file
    // cannot be read. Fit options: boxsize={w h}, position (0..100 or
    // left/center/right, bottom/center/top), fitmethod
    // (auto, nofit, meet, entire, clip, slice), scale. The reference point is
    // the lower left corner of the box.
    int LoadImage(const QString& tipo, const QString& percorso, const QString& opzioni);
    void FitImage(int immagine, double x, double y, const QString& opzioni);
    void CloseImage(int immagine);

    // Text lines: the text with its baseline at y, placed by "position";
    // afterwards the text position follows the placed text.
    void FitTextline(const QString& testo, double x, double y, const QString& opzioni);
    // One line down in the current font (its size is the line advance), then
    // the text at the start of that line.
    void ContinueText(const QString& testo);
    // "textx", "texty": the current text position (in the page's own
    // coordinates); other keys give 0.
    double GetValue(const QString& chiave, double modificatore) const;

    // Text flows. Options: fontname, fontsize, fontstyle (normal, bold,
    // italic, bolditalic), encoding, alignment (left, center, right,
    // justify), leading (points or "120%"), fillcolor ({rgb r g b},
    // {gray g}, {cmyk c m y k}), underline. Each text added is styled by its
    // own option list alone (what it leaves out takes the defaults: Liberation
    // Sans 12, left, black), so a line without a style option never inherits
    // the previous line's bold or underline. Line ends in the text break
    // lines; a form feed ends the box.
    int AddTextflow(int flusso, const QString& testo, const QString& opzioni);
    QString FitTextflow(int flusso, double x1, double y1, double x2, double y2, const QString& opzioni);
    void DeleteTextflow(int flusso);

    // Tables. Cell options: colwidth (points or "%" of the box), rowheight
    // (the least height of the row), margin, marginleft, marginright,
    // margintop, marginbottom, rowspan, colspan, textflow=<flow>,
    // image=<image>, and font options for a cell text. A flow given to a
    // cell belongs to the table from then on. Fit options: header=<rows>
    // (repeated at the top of every part), fill={{area=rowodd|roweven|
    // header|table fillcolor=...} ...}, stroke={{line=other|frame
    // linewidth=...} ...}. Columns without a width share what the box leaves
    // (their content's width when it leaves nothing). A fit moves the text
    // position to the foot of the part it placed.
    int AddTableCell(int tabella, int colonna, int riga, const QString& testo, const QString& opzioni);
    QString FitTable(int tabella, double x1, double y1, double x2, double y2, const QString& opzioni);
    // "height": the height of the part placed by the last fit; "width":
    // its width; other keys give 0. -1 for an unknown table.
    double InfoTable(int tabella, const QString& chiave) const;
    void DeleteTable(int tabella, const QString& opzioni);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
