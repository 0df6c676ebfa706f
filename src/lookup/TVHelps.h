// The tree lookup: a modal window that shows a tree of coded entries and
// gives back the code of the entry the operator picks.
//
//   Libreria::AzzeraLivelli();
//   auto& n = Libreria::AlberoHelp();
//   n.Livello = 1; n.StCode = ""; n.StDesc = "Assenze non retribuite"; Libreria::InserisciNodo(n);
//   n.Livello = 2; n.StCode = "01"; n.StDesc = "Aspettativa"; Libreria::InserisciNodo(n);
//   const QString codice = TVHelps::Istanza().ViewHelp("Tipi di assenza", "#01", true).toString();
//
// A node's key is the path of level numbers from the top, each followed by
// "@" (the second child of the first entry is 1@2@); its text is the code,
// " - " and the description; its tag the code, which a choice returns.
//
// This class is the window's logic without a display. The Qt dialog
// (TVHelpsView) shows what it says and forwards the events named after the
// original controls (tv_Click, tv_Expand, Form_KeyUp, ...). ViewHelp shows
// the dialog through a hook the window layer installs; without it nothing
// is shown and the answer is the empty text.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

class TVHelps {
public:
    struct Nodo {
        QString Key;
        QString Text;
        QString Tag;
        int Genitore = -1;
        std::vector<int> Figli;
        bool Expanded = false;
        bool Visibile = false;   // scrolled into view at least once
    };

    // Keys seen on key-up (Windows codes).
    static constexpr int TastoInvio = 13, TastoEsc = 27;

    // Window sizes as designed (twips).
    static constexpr int LarghezzaFinestra = 11295, AltezzaFinestra = 7485;
    static constexpr int LarghezzaAlbero = 11295, AltezzaAlbero = 7095;

    // The window of the run, as the feature code reaches it.
    static TVHelps& Istanza();

    // ---- What feature code calls ------------------------------------------

    // Adds the entry whose path is livelli[1], livelli[2], ... up to the
    // first 0 (livelli[0] is not read). Missing ancestors are made with the
    // entry's own text and tag; an existing node is left as it is.
    void InsertNodeA(const std::vector<int>& livelli, const QString& stDesc, const QString& stCode,
                     bool noCode = false);
    // Shows the window modally and gives back the tag of the node chosen,
    // or the empty text. expLevel: a number opens that many levels of the
    // first node's branch; otherwise items separated by "," each open one
    // node: "#code" the first node tagged so (any case), "12.3" the node
    // 1@2@3@. flagUltimoNodo: only nodes without children can be chosen.
    QVariant ViewHelp(const QString& title, const QString& expLevel, bool flagUltimoNodo);
    // Removes every node.
    void ClearList();
    // Collapses the node and every node below it.
    void msCollapse(int nodo);

    // ---- Window events --------------------------------------------------------

    void Form_Load();
    void Form_Activate();
    void Form_Resize(int larghezza, int altezza);
    void Form_KeyUp(int keyCode);
    void Form_Unload();
    void tv_Click();
    void tv_DblClick();
    // The tree opens or closes a node: the operator's plus or minus box
    // (the click that follows it is then ignored), or the window's own
    // toggle of tv_Click. Opening a node from code raises neither.
    void tv_Expand(int nodo);
    void tv_Collapse(int nodo);
    void bt_esc_Click();
    // The operator selected a node (-1: none).
    void Seleziona(int nodo);

    // ---- State ------------------------------------------------------------------

    QString TreeTitle;
    QString ExpandSpec;
    bool LeafOnly = false;
    QString TreeResult;
    bool IgnoreNextClick = false;
    bool OwnToggle = false;
    int WidthMargin = 0, HeightMargin = 0;
    int LarghezzaTv = LarghezzaAlbero, AltezzaTv = AltezzaAlbero;
    QString Caption;
    bool Caricata = false;
    bool Chiusa = false;

    const std::vector<Nodo>& Nodi() const { return nodi_; }
    const std::vector<int>& Radici() const { return radici_; }
    int Selezionato() const { return selezionato_; }
    // The node of the key, -1 when none.
    int NodoDiChiave(const QString& chiave) const;
    void Espandi(int nodo, bool aperto);
    // Opens every ancestor of the node.
    void RendiVisibile(int nodo);

    // The list of the items of a text cut at every separator: n separators
    // give n + 1 items, empty ones included.
    static QStringList DividiElenco(const QString& testo, const QString& separatore);

    // ---- Hooks of the view ------------------------------------------------------

    // Shows the dialog modally; returns when it has closed.
    using Mostra = std::function<void(TVHelps& finestra)>;
    static Mostra ImpostaMostra(Mostra m);
    // The dialog shows a node's new state, or closes.
    std::function<void(int nodo)> NodoCambiato;
    std::function<void()> AllaChiusura;

private:
    void ApplicaEspansione();
    void EspandiLivelli(int nodo, int livello, int n);
    void scegli();
    void chiudi();

    std::vector<Nodo> nodi_;
    std::vector<int> radici_;
    int selezionato_ = -1;
};
