// The menu page: the first child window of the main window, fixed in place.
// A column of numbered function buttons with their labels, the entry where
// a function's number is typed, the two side lists ("Menu.txt",
// "PrimoPiano.txt"), the settlement mode, and the service buttons. The
// page fills the desktop area and fits the height it gets: when the window
// bar takes more rows, the side lists give up lines so that the service
// buttons and the notices below them stay in sight.
//
// Every function goes through EseguiFunzione: the end of work, the backup,
// the table browser, the PDF note, the user functions and the service page
// are done here; every other function opens its mask through
// Library::OpenMaskWindow with the code function * 1000 + mask. A function
// whose window is already open brings that window to the front instead.
#pragma once

#include "platform/VRDesktop.h"

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <vector>

class Ambiente;
class QLabel;
class QListWidget;
class QPushButton;
class VRMenuButton;
class VRMenuFunction;

class MenuBase : public QWidget, public VRFinestra {
    Q_OBJECT
public:
    // The function a clerk types to open mask 14 (no button of the page
    // carries it).
    static constexpr int kFunzioneFabbisognoOP = 14;
    static constexpr int kMascheraFabbisognoOP = 14;

    explicit MenuBase(QWidget* parent = nullptr);
    ~MenuBase() override;

    // ---- The dispatch, without windows -----------------------------------

    enum class Azione {
        FineLavoro,       // end of work (the file-share rows released first)
        FineLavoroRete,   // end of work in the server mode (login and lock rows deleted first)
        Backup,
        Rifiuto,          // the refusal sound and the status line's why
        NonAutorizzato,   // "Operatore non autorizzato": a refusal that says why
        TableBrowser,
        NotaPDF,
        FunzioniUtenti,
        PaginaServizio,
        ApriMaschera,
    };
    struct Instradamento {
        Azione azione;
        int codiceMaschera = 0;   // for ApriMaschera: the mask code after the remap
    };
    // What a function asks for in the run's state, first match wins.
    static Instradamento Instrada(int functionId, int maskCode, const Ambiente& env);
    // 1 becomes 31; then, with the staff registry kept by this program
    // (AnagraficaCondivisa off), 31 becomes 32, 5 becomes 12 and 6 becomes 13.
    static int RimappaCodice(int maskCode, bool anagraficaCondivisa);
    // What the status line says of a function refused in the run's state.
    static QString MotivoRifiuto(int functionId, const Ambiente& env);
    // The settlement-mode label for a mode letter.
    static QString TestoModo(const QString& modo);
    // True when the open mask project holds the mask: a function whose mask
    // is not there answers that it is not available yet.
    static bool MascheraPresente(int maskCode);
    // True in the modes that have users with passwords (server mode, or a
    // login took place); elsewhere the password change has nothing to change.
    static bool ModoConUtenti(const Ambiente& env);

    // Runs the function; -1 (true) when a window was opened or the backup
    // ran, 0 (false) otherwise.
    int EseguiFunzione(int functionId, int maskCode);
    void FunzioniUtenti(int functionId);

    // ---- Services of other subsystems ----------------------------------------
    // Installed by the units that build them; a window not built yet
    // answers "not available", a row clean-up not built does nothing.
    struct ServiziMenu {
        std::function<void()> ElencoFAQ;          // DiskService.ElencoFAQ
        std::function<void()> ElencoVariazioni;   // DiskService.ElencoVariazioni
        std::function<void(VRFinestra*& genitore)> PaginaServizio;   // DiskService as a child of the window
        std::function<void()> Backup;             // DiskService.Compress
        std::function<void()> ElencoLIQ;          // GRID20, modal
        std::function<void()> EsciDaBlok;         // PGLibreria.EsciDaBlok
        std::function<void()> RilasciaBlocco;     // SQLserver.RilasciaBlocco
        std::function<void()> RimuoviUtenteCollegato;   // SQLserver.RimuoviUtenteCollegato
        std::function<void(VRFinestra*& genitore)> AbilitaUtenti;         // PGAbilitaUtenti
        std::function<void(VRFinestra*& genitore)> SituazioneLoginServer; // PGSituazioneLogin
        std::function<void(VRFinestra*& genitore)> SituazioneLogin;       // SituazioneLogin
        std::function<bool()> TableBrowser;       // DBEdit with xFid 96
        std::function<void(const QString& testo)> TitoloRete;   // fills LabelServer / Kopia1
    };
    static ServiziMenu ImpostaServizi(ServiziMenu s);
    // The services in force (the service page calls the user windows).
    static const ServiziMenu& Servizi();

    // ---- Window events ----------------------------------------------------
    QWidget* Widget() override { return this; }
    bool FinestraFissa() const override { return true; }
    void Form_Load();
    void Form_Activate(int state) override;
    void FAQ_Click();
    void Modifiche_Click();
    void Service_Click(int index);
    bool MenuButton_OpenMask(int index, int fid, int maskCode);
    bool VRMenuFunction_OpenMask(int fid, int maskCode);

    // ---- Parts (tests) --------------------------------------------------
    VRMenuFunction* FunzioneEntry() const { return vrMenuFunction_; }
    VRMenuButton* MenuButton(int functionId) const;
    QLabel* Label9() const { return label9_; }
    QListWidget* List1() const { return list1_; }
    QListWidget* List2() const { return list2_; }
    QLabel* LabelServer() const { return labelServer_; }
    QLabel* Kopia1() const { return kopia1_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    bool apri(int fid, int maskCode);
    void nonDisponibile();
    void aggiornaModo();
    void figlioDi(const std::function<void(VRFinestra*&)>& apri);
    // Lays the right column out in the height the page has (see the .cpp).
    void disponi();

    std::vector<VRMenuButton*> pulsanti_;
    VRMenuFunction* vrMenuFunction_ = nullptr;
    QLabel* label9_ = nullptr;
    QLabel* picLogo_ = nullptr;
    QListWidget* list1_ = nullptr;
    QListWidget* list2_ = nullptr;
    QLabel* labelServer_ = nullptr;
    QLabel* kopia1_ = nullptr;
    std::vector<QPushButton*> service_;
    // The controls below the side lists, with their tops as drawn.
    std::vector<QWidget*> sotto_;
    std::vector<int> cimeSotto_;
    int fondoSinistra_ = 0;
    QPixmap sfondo_;
    bool collegato_ = false;
};
