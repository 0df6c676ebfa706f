// The form-filling engine of the official forms: loads ".bmd" templates,
// sets and reads fields by name and prints the filled document.
//
// A ".bmd" template is a JSON file with the form's pages:
//   { "pagine": [ { "larghezza": 210, "altezza": 297,                 // mm
//       "disegno": [ { "testo": "QUADRO A", "x": 10, "y": 10, "larghezza": 50, "altezza": 5,
//                      "carattere": {"punti": 8, "grassetto": true}, "allinea": "sinistra", "a_capo": false },
//                    { "linea": [x1, y1, x2, y2], "spessore": 0.3 },
//                    { "riquadro": [x1, y1, x2, y2] } ],
//       "campi": [ { "nome": "Cognome", "x": 20, "y": 30, "larghezza": 80, "altezza": 5,
//                    "carattere": {...}, "allinea": "sinistra", "caselle": 0, "a_capo": false } ] } ] }
// Positions in mm from the page's top-left corner. "caselle" > 0 prints the
// text one character per comb box. Field names are unique in the whole
// document (all templates loaded into it), so a name reaches its field
// whichever page is current. Names are told apart by letter case, because
// the official forms use names that differ only so ("q1", a line of the
// pay tables, and "Q1", a line of the service certificate); a name given
// in another case still reaches its field when only one field folds to it.
#pragma once

#include "platform/Impaginazione.h"

#include <QHash>
#include <QString>

#include <vector>

class ModuloBMD {
public:
    ModuloBMD();

    // Each returns false on failure; the caller stops its road then.
    bool CaricaModello(const QString& percorso);     // a new document, page 1 current
    bool AggiungiModello(const QString& percorso);   // appends its pages
    bool SelezionaPagina(int pagina);                // 1-based
    QString LeggiCampo(const QString& nome) const;   // "" when never written
    bool ScriviCampo(const QString& nome, const QString& valore);
    // True when the document reached the user: printed from the preview,
    // or its PDF written. A preview closed without printing answers false
    // and sets StampaAnnullata; any other false is a failure.
    bool StampaModulo();
    bool StampaAnnullata() const { return annullata_; }

    // Where StampaModulo sends the document (the same per-computer setting
    // as the report engine), and the temporary folder of PDF files.
    void ImpostaUscita(Impaginazione::Uscita uscita, const QString& cartellaTemp);
    // Strict: writing a name the templates lack, or spell in another letter
    // case, fails (tests use it to catch misspelt names); otherwise such a
    // write reaches no field.
    void ImpostaRigoroso(bool rigoroso) { rigoroso_ = rigoroso; }

    int PagineCaricate() const { return static_cast<int>(pagine_.size()); }
    int PaginaCorrente() const { return corrente_; }
    QString UltimoPdf() const { return ultimoPdf_; }
    // The filled pages, as they would print.
    std::vector<Impaginazione::Pagina> Impagina() const;

private:
    struct Campo {
        int pagina = 0;   // 0-based
        Impaginazione::Operazione forma;
    };
    bool carica(const QString& percorso, bool nuovo);
    // The template's spelling of a field name; "" when no field has it.
    QString risolvi(const QString& nome) const;

    std::vector<Impaginazione::Pagina> pagine_;   // static drawing of each page
    QHash<QString, Campo> campi_;                 // by name as the template spells it
    QHash<QString, QString> minuscole_;           // lower-case name -> that spelling, "" when two fold together
    QHash<QString, QString> valori_;              // by the template's spelling
    QHash<QString, QString> valoriSenzaCampo_;    // names the templates lack, by lower case
    int corrente_ = 0;
    bool rigoroso_ = false;
    Impaginazione::Uscita uscita_ = Impaginazione::Uscita::Stampante;
    QString cartellaTemp_;
    QString ultimoPdf_;
    bool annullata_ = false;
};
