// The report engine: fills ".pef" report templates section by section and
// delivers the document to the printer (through a print preview) or as a
// PDF file in the temporary folder.
//
// A ".pef" template is a JSON file:
//   {
//     "pagina":  { "larghezza": 210, "altezza": 297,            // mm
//                  "margini": { "sinistro": 15, "destro": 15, "alto": 12, "basso": 12 } },
//     "carattere": { "famiglia": "Liberation Sans", "punti": 9 },  // default font
//     "testata": "Testata",        // section printed at the top of every page (optional)
//     "coda": "Coda",              // the template's own page footer (optional)
//     "sezioni": {
//       "Corpo": { "altezza": 5, "elementi": [
//           { "testo": "{XS(13)}", "x": 0, "y": 0, "larghezza": 180, "altezza": 5,
//             "allinea": "sinistra|destra|centro", "carattere": { "punti": 9, "grassetto": true },
//             "a_capo": false },
//           { "linea": [0, 5, 180, 5], "spessore": 0.2 },
//           { "riquadro": [0, 0, 180, 5], "spessore": 0.2 } ] } } }
// Positions are in mm from the section's top-left corner inside the margins.
// In a text, "{XS(n)}" stands for slot n of the print values and "{Nome}"
// for the named value Nome; "{XS(22)|importo}" draws a number as money
// ("1.234,50", "0,00", "12,34-"): the print values keep the numbers, so
// what a document adds up from its slots stays exact, and only the drawn
// text is formatted. "{{" and "}}" are literal braces. Values are
// read when the section is printed, so a section shows what stands in the
// print values at that moment. Section names match without regard to case.
#pragma once

#include "platform/Impaginazione.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// What the engine reads values from: the print-values object.
class SorgenteValori {
public:
    virtual ~SorgenteValori();
    // "XS(13)" or a member name; an unknown name gives an empty value.
    virtual QVariant ValorePerNome(const QString& nome) const = 0;
};

class ErroreMotorePEF : public std::runtime_error {
public:
    explicit ErroreMotorePEF(const QString& messaggio) : std::runtime_error(messaggio.toStdString()), testo(messaggio) {}
    QString testo;
};

class MotorePEF {
public:
    enum class Classe { Stampante, PDF };

    MotorePEF(Classe classe, QString cartellaTemporanea);
    ~MotorePEF();
    MotorePEF(const MotorePEF&) = delete;
    MotorePEF& operator=(const MotorePEF&) = delete;

    Classe ClasseMotore() const { return classe_; }

    // The eleven members the program uses.
    bool OpenPEF(const QString& percorso);
    void SetVar(std::shared_ptr<SorgenteValori> valori);
    bool EuroFlag() const { return euro_; }
    void SetEuroFlag(bool v) { euro_ = v; }
    void Start();
    void SetFillMod(const QString& sezione) { riempimento_ = sezione; }
    bool FillFlag() const { return riempi_; }
    void SetFillFlag(bool v) { riempi_ = v; }
    void PrintMod(const QString& sezione);
    int CPage() const;
    void SetFootMod(const QString& sezione) { codaForzata_ = sezione; }
    bool ReOpenPef(const QString& percorso);
    void EndPef();

    // Keeps a block whole: when the named sections, printed one after the
    // other, do not fit in what is left of the current page, a new page is
    // begun (unless the page holds nothing yet but its heading).
    void TieniInsieme(const QStringList& sezioni);

    struct Modello;

private:
    bool caricaModello(const QString& percorso, std::shared_ptr<Modello>& out);
    void nuovaPagina();
    void chiudiPagina();
    void stampaSezione(const QString& nome, bool verificaSpazio);
    double altezzaSezione(const QString& nome) const;
    double spazioCoda() const;
    QString nomeCoda() const;

    Classe classe_;
    QString cartellaTemp_;
    std::shared_ptr<Modello> modello_;
    std::shared_ptr<SorgenteValori> valori_;
    std::vector<Impaginazione::Pagina> pagine_;
    bool avviato_ = false;
    bool euro_ = true;
    bool riempi_ = false;
    QString riempimento_;
    QString codaForzata_;
    double y_ = 0;   // mm from the top margin of the current page
};
