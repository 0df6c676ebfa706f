// Pages made of positioned drawing operations, shared by the report engine
// and the form engine: fonts from template descriptions, drawing a page on a
// painter, and delivering a finished document to the print preview or as a
// PDF file in the temporary folder.
#pragma once

#include <QFont>
#include <QJsonValue>
#include <QPageLayout>
#include <QRectF>
#include <QString>

#include <concepts>
#include <cstddef>
#include <functional>
#include <type_traits>
#include <vector>

class QPainter;
class QPagedPaintDevice;
class QPrinter;

namespace Impaginazione {

struct Carattere {
    QString famiglia = QStringLiteral("Liberation Sans");
    double punti = 9;
    bool grassetto = false;
    bool corsivo = false;
    bool sottolineato = false;
};

// Reads {"famiglia", "punti", "grassetto", "corsivo", "sottolineato"} over a base.
Carattere LeggiCarattere(const QJsonValue& v, const Carattere& base);
QFont ComeFont(const Carattere& c);
// "sinistra" (default), "destra", "centro".
int LeggiAllineamento(const QString& testo);

enum class Tipo { Testo, Linea, Riquadro };

// Positions in mm from the page's top-left corner. For a line, area's
// top-left is its start and bottom-right its end (width and height may be
// negative).
struct Operazione {
    Tipo tipo = Tipo::Testo;
    QRectF area;
    QString testo;
    Carattere carattere;
    int allinea = Qt::AlignLeft;
    bool aCapo = false;
    double spessore = 0.2;
    int caselle = 0;   // text in a row of comb boxes, one character each
};

struct Pagina {
    double larghezza = 210, altezza = 297;
    std::vector<Operazione> operazioni;
};

void DisegnaPagina(const Pagina& p, QPainter& painter);

enum class Uscita { Stampante, PDF };

// The pages of a document as the printer's hand-over gets them: how many,
// the paper each one wants, and the painting of one page on a printer.
class Documento {
public:
    explicit Documento(const std::vector<Pagina>& pagine) : pagine_(&pagine) {}
    int Pagine() const { return static_cast<int>(pagine_->size()); }
    // Page n's own paper (size and orientation), without margins: a form's
    // landscape page wants landscape paper.
    QPageLayout Formato(int n) const;
    // Paints page n on the device's current paper. A page whose orientation
    // differs from that paper's is turned a quarter; a page larger than the
    // paper is scaled down to it. Either way it is drawn whole.
    void operator()(QPagedPaintDevice& dispositivo, QPainter& painter, int n) const;

private:
    const std::vector<Pagina>* pagine_;
};

// Paints the whole document on a printer whose painting has not begun: the
// printer takes the first page's paper and every later page gets its own
// paper where the printer takes a new paper per page (a real printer, a
// PDF file). The print preview keeps one paper for the whole document: there
// a page of the other orientation is drawn turned, whole. False when the
// printer cannot be painted on.
bool StampaDocumento(QPrinter& stampante, const Documento& documento);

// The printer's hand-over: shows a print preview of the document and
// answers true when the user printed from it, false when the preview was
// closed without printing. A handler that answers nothing (returns void)
// stands for a preview that was printed.
class Anteprima {
public:
    using Disegno = Documento;

    Anteprima() = default;
    Anteprima(std::nullptr_t) {}   // no handler, as for std::function
    template <typename F>
        requires std::invocable<F&, int, const Disegno&>
    Anteprima(F f) {   // implicit, as std::function converts any handler
        if constexpr (std::is_void_v<std::invoke_result_t<F&, int, const Disegno&>>)
            f_ = [f = std::move(f)](int pagine, const Disegno& d) mutable {
                f(pagine, d);
                return true;
            };
        else
            f_ = [f = std::move(f)](int pagine, const Disegno& d) mutable { return static_cast<bool>(f(pagine, d)); };
    }
    explicit operator bool() const { return static_cast<bool>(f_); }
    bool operator()(int pagine, const Disegno& disegna) const { return f_(pagine, disegna); }

private:
    std::function<bool(int, const Disegno&)> f_;
};

// How a finished document reaches the user. The window layer or tests may
// replace the handlers.
struct Consegna {
    // The printer: the print preview.
    Anteprima anteprima;
    // The PDF file written in the temporary folder, opened with the viewer.
    std::function<void(const QString& percorsoPdf)> apriPdf;
};
Consegna ImpostaConsegna(Consegna c);   // empty members keep the current ones; returns the previous
// The program's own handlers: Qt's print preview (nothing is shown without
// a widget application) and the desktop's viewer.
Consegna ConsegnaPredefinita();

// Delivers the pages. For the PDF output the file is written in
// cartellaTemp (created when missing) under a new name starting with
// prefisso, and its path returned; "" for the printer, or when the file
// could not be written. `consegnato`, when given, tells whether the
// document reached the user: printed from the preview, or the PDF written.
QString Consegnare(const std::vector<Pagina>& pagine, Uscita uscita, const QString& cartellaTemp, const QString& prefisso,
                   bool* consegnato = nullptr);

// Writes the pages to one PDF file; false when it cannot be written.
bool ScriviPdf(const std::vector<Pagina>& pagine, const QString& percorso);

}  // namespace Impaginazione
