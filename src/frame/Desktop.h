// The main window of the program: a multiple-document window whose child
// windows (the menu page, the masks, the service windows) are kept by its
// desktop control, shown as a bar along its top edge with one button per
// open window.
#pragma once

#include <QMainWindow>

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

    // The status bar along the bottom edge shows a finished step's
    // confirmation for a few seconds (MSS::Conferma).
    static constexpr int kDurataConfermaMs = 8000;
    void MostraConferma(const QString& testo);

protected:
    // The close box and Library::ExitDesktop: every child window closes.
    // The close is never refused.
    void closeEvent(QCloseEvent* e) override;

private:
    void VRDesktop_Create(VRFinestra* newForm);
    void VRDesktop_Change(VRFinestra* newActiveForm);
    void aggiornaBarra();

    QMdiArea* area_;
    VRDesktop* vrDesktop_;
    QToolBar* barra_;
};
