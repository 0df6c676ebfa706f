// The main window of the program: a multiple-document window whose child
// windows (the menu page, the masks, the service windows) are kept by its
// desktop control, shown as a bar along its top edge with one button per
// open window (BarraFinestre), with the status line along its bottom edge.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QStringList>

#include <utility>

class BarraFinestre;
class QLabel;
class QMdiArea;
class VRDesktop;
class VRFinestra;

class Desktop : public QMainWindow {
    Q_OBJECT
public:
    explicit Desktop(QWidget* parent = nullptr);
    ~Desktop() override;

    VRDesktop& Controllo() const { return *vrDesktop_; }
    QMdiArea* Area() const { return area_; }

    // True once the main window has been asked to close: the windows that
    // close then tell the menu nothing.
    bool ClosingProject = false;

    // The size rule of the load: a screen wider than 1024 pixels and at
    // least 720 high gets a 1024 x 720 window at the top left; any other is
    // filled by the window.
    static bool FinestraNormale(const QSize& schermoPixel);

    void MDIForm_Load();

    // The status line along the bottom edge: the answers of the operator's
    // last action (a step done, MSS::Conferma; a wait or an interruption the
    // program is going through, MSS::Avviso; a key refused, MSS::Rifiuto)
    // stay there until the next action begins (Enter, Tab, the arrows and
    // page keys, Esc, a function key, a click anywhere but on the line), in
    // a size meant to be read. The line keeps a room of its own, the same
    // from the start: at most kRigheRisposta lines, so an answer never
    // makes the desktop area smaller and never hides a mask's rows or keys.
    // An answer already on the line is not written again (a key refused
    // thirty times says so once); answers that do not fit the room leave
    // the oldest out, marked with "...", and the line's tooltip lists the
    // last answers of the run, with their time and how often they came.
    // The line's colour says what kind of answer it holds: green a step
    // done, amber a wait or an interruption, red a refusal. A refusal shown
    // keeps the line red; otherwise the newest answer gives the colour, so
    // a wait that ends in "done" turns green.
    enum class Tono { Fatto, Attesa, Rifiuto };
    void MostraRisposta(const QString& testo, Tono tono = Tono::Fatto);
    void MostraRisposta(const QString& testo, bool rifiuto) { MostraRisposta(testo, rifiuto ? Tono::Rifiuto : Tono::Fatto); }
    // The colour of the line now (a style sheet's "color: #rrggbb;").
    QString ColoreRisposte() const;
    // What the line shows now, and the answers the tooltip lists.
    QString TestoRisposte() const;
    QStringList StoriaRisposte() const;
    static constexpr int kRisposteRicordate = 10;
    static constexpr int kRigheRisposta = 2;

    // The bar of the open windows (tests).
    BarraFinestre* Barra() const { return barra_; }

protected:
    // The close box and Library::ExitDesktop: every child window closes.
    // The close is never refused.
    void closeEvent(QCloseEvent* e) override;
    // Watches the whole program's input for the start of a new action.
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void VRDesktop_Create(VRFinestra* newForm);
    void VRDesktop_Change(VRFinestra* newActiveForm);
    void aggiornaBarra();

    void nuovaAzione();
    void scriviRisposte();

    QMdiArea* area_;
    VRDesktop* vrDesktop_;
    BarraFinestre* barra_;
    QLabel* risposte_;
    // The answers of the action in hand, each with its kind.
    QList<std::pair<QString, Tono>> risposteAzione_;
    // The run's last answers, newest first: when each came last, and how
    // often it came in a row.
    struct Ricordata {
        QString ora, testo;
        int volte = 1;
    };
    QList<Ricordata> storia_;
};
