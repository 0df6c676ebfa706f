// The main window of the program: a multiple-document window whose child
// windows (the menu page, the masks, the service windows) are kept by its
// desktop control, shown as a bar along its top edge with one button per
// open window.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QStringList>

#include <utility>

class QLabel;
class QMdiArea;
class QToolBar;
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
    // last action (a step done, MSS::Conferma; a key refused, MSS::Rifiuto)
    // stay there until the next action begins (Enter, Esc, a function key,
    // a click anywhere but on the line), in a size meant to be read. The
    // line's tooltip lists the last answers of the run, with their time.
    void MostraRisposta(const QString& testo, bool rifiuto = false);
    // What the line shows now, and the answers the tooltip lists.
    QString TestoRisposte() const;
    QStringList StoriaRisposte() const { return storia_; }
    static constexpr int kRisposteRicordate = 10;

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

    QMdiArea* area_;
    VRDesktop* vrDesktop_;
    QToolBar* barra_;
    QLabel* risposte_;
    // The answers of the action in hand, the refused ones marked; the
    // run's last answers with their time.
    QList<std::pair<QString, bool>> risposteAzione_;
    QStringList storia_;
};
