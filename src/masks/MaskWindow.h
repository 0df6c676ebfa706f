// The mask window: the Qt view of a mask model (Mask) inside the desktop.
//
// It shows what the model says (field text boxes, labels and frames of the
// page, buttons, the error balloon, the function-key bar, the tab strip
// with its rows of tabs), hands the model every key and click first through
// the desktop's input port, and forwards the text boxes' own key events to
// the model's key filters. Geometry comes from the project in twips and is
// shown at 15 twips per pixel.
//
// Opening a mask (what the menu and custom code do, see Library):
//   auto* w = new MaskWindow;
//   desktop.OpenWindow(w, "PostLoad", "VRInputPort", "VRDataExchange", fid * 1000 + mask);
// The desktop raises PostLoad, which loads the mask, then the first
// activation, which shows its first page. The window closes itself when the
// mask unloads (Esc at level 1, F9 at level 1, the close box, custom code).
#pragma once

#include "masks/Mask.h"
#include "masks/MaskView.h"
#include "platform/VRDesktop.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class MaskWindow : public QWidget, public VRFinestra, public MaskView {
    Q_OBJECT
public:
    static constexpr int Twips = 15;   // twips per pixel, both ways

    explicit MaskWindow(QWidget* parent = nullptr);
    ~MaskWindow() override;

    Mask& Model() { return *mask_; }
    const Mask& Model() const { return *mask_; }

    // ---- Windows of the lookup, FAQ and video help ------------------------
    // Installed by the units that build those windows; without them F1 on a
    // field with a lookup table, F2 and the videos do nothing.
    using ApriHelp = std::function<bool(MaskWindow& finestra)>;
    using MostraFAQ = std::function<void(Mask& maschera, bool daTasto)>;
    using MostraVideo = std::function<void(const QString& cartella, const QString& file)>;
    static ApriHelp ImpostaApriHelp(ApriHelp f);
    static MostraFAQ ImpostaMostraFAQ(MostraFAQ f);
    static MostraVideo ImpostaMostraVideo(MostraVideo f);

    // ---- Parts of the window (tests and feature code that draws) ----------
    QLineEdit* StrField(int control) const;
    QPushButton* Button(int button) const;
    QPushButton* FKButton(int position) const;
    QLabel* FKLabel(int position) const;
    QWidget* MaskBox() const;
    QWidget* TabPages() const;
    QLabel* ErrDisplay() const;
    QWidget* EventsHandler() const;
    // The text box of the named field; null for a name no field has.
    QLineEdit* CampoDi(const QString& nome) const;

    // ---- VRFinestra -------------------------------------------------------
    QWidget* Widget() override { return this; }
    void VRDataExchange_PostLoad(int data, QString& sendBack) override;
    void VRDataExchange_ReceiveFromChild(const QString& message, const QVariant& value, MaskData* data) override;
    void Form_Activate(int state) override;
    void Form_Deactivate() override;
    void Form_Close() override;
    VRPorta VRInputPort_KeyDown(int keyCode, int shift) override;
    VRPorta VRInputPort_KeyUp(int keyCode, int shift) override;
    VRPorta VRInputPort_MouseDown(QWidget* target, int button, int shift, int x, int y) override;
    VRPorta VRInputPort_MouseUp(QWidget* target, int button, int shift, int x, int y) override;
    VRPorta VRInputPort_DoubleClick(QWidget* target, int button, int shift, int x, int y) override;
    VRPorta VRInputPort_NCMouseDown(int button, int shift) override;
    VRPorta VRInputPort_NCDoubleClick(int button, int shift) override;

    // ---- MaskView ---------------------------------------------------------
    void FieldBoxChanged(int control) override;
    void LabelChanged(int label) override;
    void PageShown(int page) override;
    void CaptionChanged(const QString& caption) override;
    void ButtonsChanged() override;
    void FunctionKeyBarChanged() override;
    void TabRowsChanged() override;
    void BalloonChanged() override;
    void RefreshMaskBox() override;
    void FocusChanged() override;
    void Unloaded() override;
    QSize TextSize(const QString& text) const override;
    MaskWindowMetrics Metrics(const Mask& mask) const override;
    bool WindowEnabled() const override;
    bool IsActiveWindow() const override;
    void PlaySound(const QString& path) override;
    void Beep() override;
    void FieldFull(int control) override;
    // How long a full field stays lit.
    static constexpr int kLampoCampoPienoMs = 400;
    void FunctionEnded(int functionId) override;
    bool ClosingProject() const override;
    bool OpenHelpWindow(Mask& mask) override;
    void ShowFAQ(Mask& mask, bool fromKey) override;
    void PlayVideo(const QString& folder, const QString& file) override;
    Mask* ParentMask() const override;
    Mask* ChildMask() const override;

    // The colour of a &HBBGGRR value.
    static QColor Colore(qint32 bgr);
    // The font of the masks' fields and labels; lists that sit beside the
    // masks (the settlement list) use it too.
    static QFont CarattereMaschere();

private:
    class CampoTesto;
    class AreaMaschera;
    class StrisciaSchede;
    friend class CampoTesto;
    friend class AreaMaschera;
    friend class StrisciaSchede;

    void costruisci();
    void creaControlli();
    std::optional<ObjRef> oggettoDi(QWidget* w) const;
    static VRPorta porta(Mask::PortAnswer a);
    void registra(QWidget* w, int tipo, int indice);

    Mask* mask_;   // child object: lives as long as the window
    QFont font_, fontBalloon_;
    AreaMaschera* maskBox_ = nullptr;
    StrisciaSchede* tabPages_ = nullptr;
    QFrame* fkPanel_ = nullptr;
    QFrame* faqInset_ = nullptr;
    QPushButton* btFAQ_ = nullptr;
    QLabel* balloon_ = nullptr;
    QWidget* eventsHandler_ = nullptr;
    std::vector<CampoTesto*> campi_;        // [0] unused
    std::vector<QPushButton*> pulsanti_;    // [0] unused
    std::vector<QPushButton*> fkButtons_;   // [0] unused
    std::vector<QLabel*> fkLabels_;         // [0] unused
    bool chiusa_ = false;
};
