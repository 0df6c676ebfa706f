// The lookup window on the desktop: the Qt view of Help. A child window of
// the mask that opens it (ApriDaMaschera), with its grid of 26 rows, the
// vertical scroll bar standing for the whole result, the search box and the
// buttons "Accetta" and "Annulla". Every key reaches the model first through
// the desktop's input port; the grid, the bar and the box report the
// operator's own clicks, drags and typing. Geometry comes from the model in
// twips and is shown at 15 twips per pixel.
#pragma once

#include "lookup/Help.h"
#include "platform/VRDesktop.h"

#include <QWidget>

class MaskWindow;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTableWidget;

class HelpWindow : public QWidget, public VRFinestra {
    Q_OBJECT
public:
    static constexpr int Twips = 15;

    explicit HelpWindow(QWidget* parent = nullptr);
    ~HelpWindow() override;

    // A new lookup window as the child of the mask window; true when the
    // desktop opened it. The mask's request is read through the desktop.
    static bool ApriDaMaschera(MaskWindow& maschera);

    Help& Model() { return model_; }

    // ---- Parts (tests) ------------------------------------------------------
    QTableWidget* Grid1() const;
    QScrollBar* VScroll1() const { return scroll_; }
    QLineEdit* SSearch() const { return ricerca_; }
    QPushButton* BOk() const { return ok_; }
    QPushButton* BCancel() const { return annulla_; }

    // ---- VRFinestra -----------------------------------------------------------
    QWidget* Widget() override { return this; }
    void VRDataExchange_PostLoad(int data, QString& sendBack) override;
    void Form_Activate(int state) override;
    void Form_Close() override;
    VRPorta VRInputPort_KeyDown(int keyCode, int shift) override;

    // Shows what the model holds now.
    void Aggiorna();

private:
    class Griglia;
    friend class Griglia;

    void creaControlli();
    void dopo();   // after every event: the model's state on screen, or the close

    Help model_;
    Griglia* griglia_ = nullptr;
    QScrollBar* scroll_ = nullptr;
    QLineEdit* ricerca_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* annulla_ = nullptr;
    bool aggiornando_ = false;
    bool chiusa_ = false;
};
