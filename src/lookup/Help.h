// The lookup window of a mask field: lists the rows of a query of the user
// database one page at a time, finds a row while the operator types the
// start of its description, and hands the code of the chosen row back to
// the mask that opened it.
//
// The window knows nothing of masks. Once loaded it asks its parent for the
// query ("STDHelp_SetParams", answered with the request's eleven values),
// and when it closes it tells the parent the code chosen
// ("STDHelp_GetReturnCode": the value of the answer column, or the empty
// text when the operator gave up). Both messages go through the desktop's
// parent/child channel, which delivers them before the call returns.
//
// The grid never holds the whole result: 26 rows, of which the first
// PageRows are filled from the row set by row number whenever the page
// moves; the scroll bar stands for the whole result and its value is always
// the number of the current row.
//
// Typed search text never becomes part of a statement: a prefix search on a
// text or date column binds a LIKE pattern with its wildcards escaped, a
// search on another column binds the number typed (letters find nothing).
//
// This class is the window's logic without a display. The Qt view
// (HelpWindow) shows what the members below say and forwards the events
// named after the original controls.
#pragma once

#include "masks/MaskInterfaceComponents.h"
#include "platform/Dao.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class Help {
public:
    // Design sizes, twips.
    static constexpr int GrigliaSinistra = 60, GrigliaAlto = 120;
    static constexpr int LarghezzaGrigliaProgetto = 8175, AltezzaGrigliaProgetto = 5055;
    static constexpr int LarghezzaScorrimento = 255;
    static constexpr int RicercaSinistra = 60, AltezzaRicerca = 375;
    static constexpr int LarghezzaPulsante = 1275, AltezzaPulsante = 375;
    static constexpr int LarghezzaMassima = 11000, LarghezzaMinima = 4395;
    static constexpr int AltezzaMassimaElenco = 5000;
    static constexpr int RigheGriglia = 26, RighePagina = 25;
    static constexpr int AltezzaRigaPredefinita = 240;

    // Backgrounds by grid row (blue * 65536 + green * 256 + red).
    static constexpr qint32 SfondoRigaPari = 0xF0F0F0;   // row 0 and every other row after it
    static constexpr qint32 SfondoRigaDispari = 0xFFFFFF;

    // Keys (Windows codes).
    static constexpr int TastoInvio = 13, TastoEsc = 27, TastoPagSu = 33, TastoPagGiu = 34, TastoFine = 35,
                         TastoInizio = 36, TastoSinistra = 37, TastoSu = 38, TastoDestra = 39, TastoGiu = 40;

    enum class Porta { Nessuna, Consuma };
    enum class Fuoco { Nessuno, Griglia, Ricerca };

    // The parent channel: the desktop's SendToParent.
    using InviaAlGenitore = std::function<void(const QString& messaggio, const QVariant& valore, MaskData* dati)>;
    explicit Help(InviaAlGenitore invia);
    ~Help();

    // ---- Window events ------------------------------------------------------

    void Form_Load();
    // Asks the parent for the request, takes it and runs Start.
    void VRE_PostLoad(int altezzaRigaBase = AltezzaRigaPredefinita);
    // Lays the window out for the result and shows its first page; an empty
    // result keeps the designed size with "Accetta" off.
    void Start();
    // The move routine: a page move (delta), a row move (deltaRow), the
    // search box left alone (ssMode), or an absolute first row (absRow,
    // 1-based; 0 none).
    void RefreshDataGrid(int delta, int deltaRow, bool ssMode, int absRow);
    Porta VRI_KeyDown(int keyCode, int shift);
    // The paging and row keys alone.
    Porta MovementsHandler(int keyCode, int shift);
    // Grid rows under the pointer (0-based grid rows).
    void Grid1_Click(int riga);
    void Grid1_DblClick(int riga);
    void Grid1_MouseMove(int riga, bool pulsantePremuto);
    // The operator changed the search box; ricercaAttiva: the box is the
    // active control.
    void SSearch_Change(const QString& testo, bool ricercaAttiva);
    // A click on an arrow or the track of the scroll bar, with the bar's
    // new value; the thumb dragged to a value.
    void VScroll1_Change(int valore);
    void VScroll1_Scroll(int valore);
    void VScroll1_GotFocus();
    void BOk_Click();
    void BCancel_Click();
    // The close box or the system menu.
    void Form_QueryUnload();
    // The window unloads (after an answer, a cancel, or the close box):
    // Form_Unload, then the view's AllaChiusura. Once only.
    void Scarica();
    void Form_Unload();

    // ---- The request ----------------------------------------------------------

    Dao::Database* DBase = nullptr;
    QString QSelectDisplay, Perc, QSelect, QFrom, QWhere, QOrder, Title, Align;
    int ResultKey = 0, SearchKey = 1;
    // The value the field held when the lookup was asked for (optional key
    // "Current"): the window opens with the row that answers it current.
    QString Current;

    // ---- State ------------------------------------------------------------------

    QString DisplaySQL, FullSQL;
    std::unique_ptr<Dao::Recordset> DisplayRows, FullRows;
    int ColumnCount = 0;
    int RowCount = 0;
    int PageRows = RighePagina;
    int VisibleRows = 0;
    int TopRow = 0;
    int CurRow = 0;
    int BaseRowHeight = AltezzaRigaPredefinita;
    int MaxChars = 40;
    bool SearchIsText = false;
    bool ScrollBusy = false;
    bool Cancelled = false;
    bool NoRows = false;
    int ContentWidth = 0, ContentHeight = 0;

    // ---- What the view shows ------------------------------------------------------

    struct Griglia {
        int Righe = 0, Colonne = 0;
        std::vector<std::vector<QString>> Testi;   // [row][column]
        std::vector<int> AltezzeRighe;             // twips
        std::vector<int> LarghezzeColonne;         // twips
        std::vector<bool> AllineaDestra;
        int Sinistra = GrigliaSinistra, Alto = GrigliaAlto;
        int Larghezza = LarghezzaGrigliaProgetto, Altezza = AltezzaGrigliaProgetto;
        int RigaSelezionata = -1;   // the highlighted grid row, -1 none
        int PrimaColonna = 0;       // the first column shown
        qint32 Sfondo(int riga) const { return riga % 2 == 0 && riga < RighePagina ? SfondoRigaPari : SfondoRigaDispari; }
    };
    Griglia Grid;
    struct Barra {
        int Min = 0, Max = 0, Valore = 0;
        int Sinistra = GrigliaSinistra + LarghezzaGrigliaProgetto, Altezza = AltezzaGrigliaProgetto;
    };
    Barra Scorrimento;
    QString TestoRicerca;
    bool RicercaSelezionata = false;   // the whole text selected
    int RicercaLarghezza = 0, ControlliAlto = 0;
    int BOkSinistra = 0, BCancelSinistra = 0;
    bool BOkAbilitato = true;
    int LarghezzaFinestra = 0, AltezzaFinestra = 0;   // outer size, twips
    Fuoco FuocoSu = Fuoco::Nessuno;
    QString Caption;
    bool Chiusa = false;

    // ---- Hooks of the view ----------------------------------------------------------

    // Height in twips of the text wrapped into the width, in the window's
    // font. Unset: one line of 195 twips.
    std::function<int(const QString& testo, int larghezzaTwips)> MisuraTesto;
    // Width in twips of a one-line text in the window's font. Unset: 150
    // twips a character.
    std::function<int(const QString& testo)> LarghezzaTesto;
    // False while the window is disabled or hidden: the search box then
    // does not take the focus.
    std::function<bool()> FinestraAttiva;
    // Called once when the window closes; the view unloads its window.
    std::function<void()> AllaChiusura;

private:
    bool ApriQuery();
    void ImpostaGriglia();
    int MisuraAltezzaElenco();
    void PosizionaPulsanti();
    void RiempiPagina(int primaRiga);
    void SelezionaRigaGriglia(int riga);
    void AllineaRigaCorrente();
    void SpostaColonne(int verso);
    void ApriSulValore(const QString& valore);
    void dispostaProgetto();
    void disponiOrizzontale();
    int misura(const QString& testo, int larghezza) const;
    int larghezzaTesto(const QString& testo) const;
    bool cerca(const QString& testo);
    QString testoCella(const QVariant& v) const;
    void rispondi();

    InviaAlGenitore invia_;
    bool inviato_ = false;
};
