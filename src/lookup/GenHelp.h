// The list window: one list of table GenHelp (see GenHelpSel) with a heading
// line, one grid line per row in the row's colour on alternating bands of
// background, and a command bar Esc / Invio / F3 / F7. The operator picks a
// line (Enter, F1, double click, Invio), asks for "@cerca" (F3) or
// "@stampa" (F7), or leaves (Esc, close box). The answer goes into the Data
// of the mask that opened the window: "Tipo" = "GenHelp" and "Risultato";
// when the current line's value is "EXCEPT" nothing is answered and the
// list is printed instead. Then the window closes. Not modal: the opener's
// code has ended long before, and the mask reads the answer when it is
// active again.
//
// This class is the window's logic without a display. The Qt view (made by
// the desktop layer) shows what the members below say, forwards the events
// named after the original controls (VRI_KeyDown, BOk_Click, Grid1_Click,
// ...), centres the window in the main window's client area with the sizes
// of Geometria(), measures wrapped texts for the row heights (MisuraTesto)
// and closes its window when AllaChiusura is called.
#pragma once

#include "masks/MaskInterfaceComponents.h"
#include "platform/Dao.h"

#include <QString>

#include <functional>
#include <vector>

class GenHelp {
public:
    // Backgrounds (blue * 65536 + green * 256 + red).
    static constexpr qint32 SfondoPrimoGruppo = 15790320;   // light grey: the first group and every second after it
    static constexpr qint32 SfondoAltroGruppo = 16777215;   // white: the other groups
    static constexpr qint32 SfondoEvidenziato = 16579770;   // light cyan: the current line

    // Keys the window answers (Windows key codes).
    static constexpr int TastoInvio = 13, TastoEsc = 27, TastoSinistra = 37, TastoDestra = 39;
    static constexpr int TastoF1 = 112, TastoF3 = 114, TastoF7 = 118;

    // Row height of the grid when the view gives none (twips).
    static constexpr int AltezzaRigaPredefinita = 240;
    // Every grid column is made this wide; only the first one shows.
    static constexpr int LarghezzaColonna = 11000;

    // One line as the grid holds it.
    struct Riga {
        QString Testo;     // column 0: Desc without trailing blanks; "" for NULL
        QString Valore;    // column 1: Ret_val without trailing blanks; "" for NULL
        QString Terzo;     // column 2 (callback mode only)
        qint32 Colore = 0; // text colour of column 0 (DescColor), shown bold
        QString Font;      // Font; "Courier" when empty
        int Gruppo = 0;    // Id_Gruppo
        qint32 Sfondo = SfondoPrimoGruppo;   // the band's background
        int Altezza = AltezzaRigaPredefinita;   // twips
    };

    // Places and sizes in twips. The defaults are the design sizes; Start
    // sets the sizes for a list with lines and spreads the command bar.
    struct Disposizione {
        int LarghezzaFinestra = 8505, AltezzaFinestra = 5625;
        int LarghezzaContenuto = 0, AltezzaContenuto = 0;
        int GrigliaSinistra = 60, GrigliaAlto = 300, LarghezzaGriglia = 8175, AltezzaGriglia = 4755;
        int LarghezzaIntestazione = 8115;
        int LarghezzaScorrimento = 255;
        int PannelloAlto = 5160, LarghezzaPannello = 8415, AltezzaPannello = 435;
        // Buttons (615 wide) and their labels in the panel.
        int LarghezzaPulsante = 615;
        int BCancel = 60, LCancel = 720, LarghezzaLCancel = 1155;
        int BOk = 2160, LOk = 2820, LarghezzaLOk = 1155;
        int BSearch = 4260, LSearch = 4920, LarghezzaLSearch = 975;
        int BPrint = 6000, LPrint = 6660, LarghezzaLPrint = 975;
    };

    // datiGenitore answers the Data of the mask that opened the window, or
    // null when that mask is gone (nothing is then written).
    explicit GenHelp(std::function<MaskData*()> datiGenitore);
    explicit GenHelp(MaskData* datiGenitore);

    // ---- Desktop events -------------------------------------------------

    // The window has been made: its Data, the grid's base row height, the
    // work archive that holds GenHelp; the caption empty.
    void VRE_PostLoad(int codice = 0, int altezzaRigaBase = AltezzaRigaPredefinita);
    // The parameters of GenHelpSel::ParametriFinestra; then Start. A missing
    // key is an error of the opener (MaskData::Error).
    void VRE_ReceiveFromParent(const MaskData& parametri);

    // Reads the list once (KONT order) and shows it: line 0 current and
    // highlighted. An empty list keeps the design size, with Invio off.
    void Start();
    MaskData& Data() { return data_; }
    // Moves the highlight to the current line.
    void HiglightBlock();

    int P_gh_id = 0;
    QString GH_Code;
    int GH_Reactive_Code = 0;

    // ---- Input -----------------------------------------------------------

    enum class Porta { Nessuna, Consuma };   // Consuma: the key was used here
    Porta VRI_KeyDown(int keyCode, int shift);
    void BCancel_Click();
    void BOk_Click();
    void BSearch_Click();
    void BPrint_Click();
    // Rows under the pointer; out-of-range rows are brought to the nearest line.
    void Grid1_Click(int riga);
    void Grid1_MouseMove(int riga, bool pulsantePremuto);
    void Grid1_DblClick(int riga);
    // The grid's own movement keys (arrows, page keys, Home, End) made this
    // line current.
    void Grid1_RigaCambiata(int riga);
    // The window became active again (after working in another window).
    void Form_Activate();
    // The close box.
    void Form_Close();

    // ---- What the view shows ---------------------------------------------

    QString Caption;
    QString TestoLHead;
    QString FontLHead = QStringLiteral("Courier New");
    QString TestoLSearch = QStringLiteral("- Cerca");
    bool BSearchAbilitato = true;
    bool BOkAbilitato = true;
    bool NoRows = false;
    bool Visibile = false;
    bool Chiusa = false;
    int Modo = 2;   // 1: callback mode; anything else: choice mode
    int Func = 0;

    const std::vector<Riga>& Righe() const { return righe_; }
    int RowCount() const { return static_cast<int>(righe_.size()); }
    int ColumnCount() const { return colonne_; }
    int RigaCorrente() const { return rigaCorrente_; }
    int RigaEvidenziata() const { return rigaEvidenziata_; }
    int RigaMouse() const { return rigaMouse_; }
    int PrimaColonnaVisibile() const { return primaColonna_; }
    int BaseRowHeight() const { return altezzaBase_; }
    // The background of a line as shown: light cyan for the highlighted one.
    qint32 SfondoMostrato(int riga) const;
    const Disposizione& Geometria() const { return geo_; }

    // ---- Hooks of the view -------------------------------------------------

    // Called once when the window closes; the view unloads its window.
    std::function<void()> AllaChiusura;
    // The desktop's state test (true when the desktop is in its normal
    // state); always true when unset.
    std::function<bool()> StatoDesktop;
    // Height in twips of the text word-wrapped into a width of twips, drawn
    // with the window's font. Unset: every row keeps the base height.
    std::function<int(const QString& testo, int larghezzaTwips)> MisuraTesto;

private:
    void apriElenco();
    void riempiGriglia();
    void disponiPulsanti();
    void impostaF3(const QString& nome);
    void selezionaRiga(int riga);
    void spostaColonne(int verso);
    void scegliRiga();
    void ritornaSpeciale(const QString& risposta);
    void consegna(const QString& valoreRiga, const QString& risultato);
    void chiudi();
    int rigaValida(int riga) const;

    std::function<MaskData*()> datiGenitore_;
    MaskData data_;
    Dao::Database* db_ = nullptr;
    std::vector<Riga> righe_;
    int colonne_ = 0;
    int rigaCorrente_ = 0;
    int rigaEvidenziata_ = 0;
    int rigaMouse_ = 0;
    int primaColonna_ = 0;
    int altezzaBase_ = AltezzaRigaPredefinita;
    Disposizione geo_;
};
