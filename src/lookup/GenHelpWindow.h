// The list window on the desktop: the Qt view of GenHelp. A child window of
// the mask that asked for the list, with the heading line, the grid of the
// list's lines (one visible column, each line in its colour on its band's
// background, the current line light cyan) and the command bar Esc / Invio /
// F3 / F7. Keys reach the model first through the desktop's input port; the
// grid's own movement keys move the current line.
//
// GenHelpSel::MostraGenHelp opens it through the hook that Installa sets.
#pragma once

#include "lookup/GenHelp.h"
#include "platform/VRDesktop.h"

#include <QWidget>

#include <vector>

class QFrame;
class QLabel;
class QPushButton;
class QTableWidget;

class GenHelpWindow : public QWidget, public VRFinestra {
    Q_OBJECT
public:
    static constexpr int Twips = 15;

    explicit GenHelpWindow(std::function<MaskData*()> datiGenitore, QWidget* parent = nullptr);
    ~GenHelpWindow() override;

    // Opens a list window as the child of the current mask with the list's
    // parameters; the answer goes into that mask's Data. When the current
    // window is not a mask (the menu page, another list) the list opens on
    // its own, for reading. Nothing happens when there is no desktop.
    static void Apri(const MaskData& parametri);
    // Makes GenHelpSel::MostraGenHelp open this window.
    static void Installa();

    GenHelp& Model() { return model_; }

    // ---- Parts (tests) ------------------------------------------------------
    QTableWidget* Grid1() const;
    QLabel* LHead() const { return lHead_; }
    QPushButton* BOk() const { return bOk_; }
    QPushButton* BCancel() const { return bCancel_; }
    QPushButton* BSearch() const { return bSearch_; }
    QPushButton* BPrint() const { return bPrint_; }
    QLabel* LSearch() const { return lSearch_; }

    // ---- VRFinestra -----------------------------------------------------------
    QWidget* Widget() override { return this; }
    void VRDataExchange_PostLoad(int data, QString& sendBack) override;
    void VRDataExchange_ReceiveFromParent(const QString& message, const QVariant& value, MaskData* data) override;
    void Form_Activate(int state) override;
    void Form_Close() override;
    VRPorta VRInputPort_KeyDown(int keyCode, int shift) override;

    void Aggiorna();

private:
    class Griglia;
    friend class Griglia;

    void dopo();

    GenHelp model_;
    QLabel* lHead_ = nullptr;
    Griglia* griglia_ = nullptr;
    QFrame* panel_ = nullptr;
    QPushButton *bCancel_ = nullptr, *bOk_ = nullptr, *bSearch_ = nullptr, *bPrint_ = nullptr;
    QLabel *lCancel_ = nullptr, *lOk_ = nullptr, *lSearch_ = nullptr, *lPrint_ = nullptr;
    bool aggiornando_ = false;
    bool chiusa_ = false;
};
