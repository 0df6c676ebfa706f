// The desktop control of the main window: it keeps the child windows of the
// program inside a QMdiArea, opens a window with a code, links a child
// window to the window that opened it, carries messages and value
// collections between them, passes key and mouse input to the window first
// (its input port), and tells each window explicitly when it is activated.
//
// A child window is any widget that also derives from VRFinestra. The
// desktop wraps it in a QMdiSubWindow and raises on it, in this order:
//   VRDataExchange_PostLoad(code)    once, right after the window is placed;
//   Form_Activate(1)                 its first activation (State() == 1);
//   Form_Activate(2)                 when it comes back to the front because
//                                    a child window it opened has closed;
//   Form_Activate(0)                 when the operator brings it to the front;
//   Form_Deactivate()                when another window comes to the front.
// Activation is never left to the order in which the platform activates
// windows: the desktop decides which window comes to the front and says so.
//
// While a window has a child window open, the window itself is disabled and
// the child is the one the operator works in; closing the child enables the
// parent again and activates it with State 2. No key or click on a disabled
// control or window reaches an input port: that check is made here, once,
// for every window. A click on a window that waits for its child never lays
// it over the child: the child comes forward instead, and the click goes no
// further. A window brought forward (Activate, the window bar's buttons) is
// always put on top. A fixed window (the menu page) fills the area; when
// the area gets smaller, any other window that would reach past its bottom
// or right edge moves up or left, never past the top or left edge.
//
// A window closes by calling Chiudi() (after its own unload work). The close
// box and CloseAllWindows ask it through Form_Close(), whose default simply
// closes it. The window's widget is deleted later, never inside the call,
// so code still running on it when it closed can finish.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <vector>

class MaskData;
class QEvent;
class QKeyEvent;
class QMdiArea;
class QMdiSubWindow;

class VRDesktop;

// What an input-port handler answers: let the input go on to the control
// under it, stop it here, or say nothing (the input goes on).
enum class VRPorta { Nessuna, Passa, Consuma };

class VRFinestra {
public:
    virtual ~VRFinestra();

    // The widget the desktop shows.
    virtual QWidget* Widget() = 0;

    // ---- VRDataExchange -----------------------------------------------------
    // Raised once after opening, with the code given to OpenWindow or
    // OpenChildWindow; the window may put a text into sendBack. A window that
    // closed itself inside PostLoad makes the open answer false.
    virtual void VRDataExchange_PostLoad(int data, QString& sendBack);
    virtual void VRDataExchange_ReceiveFromChild(const QString& message, const QVariant& value, MaskData* data);
    virtual void VRDataExchange_ReceiveFromParent(const QString& message, const QVariant& value, MaskData* data);

    // ---- Window events ------------------------------------------------------
    virtual void Form_Activate(int state);
    virtual void Form_Deactivate();
    // The close box, or CloseAllWindows: the window does its unload work and
    // calls Chiudi().
    virtual void Form_Close();

    // ---- VRInputPort (only for windows opened with an input-port name) ----
    // Key codes are Windows virtual-key codes; shift is 1 Shift, 2 Ctrl,
    // 4 Alt added together. target is the widget under the pointer, x and y
    // are pixels of that widget; button 1 left, 2 right, 4 middle.
    virtual VRPorta VRInputPort_KeyDown(int keyCode, int shift);
    virtual VRPorta VRInputPort_KeyUp(int keyCode, int shift);
    virtual VRPorta VRInputPort_MouseDown(QWidget* target, int button, int shift, int x, int y);
    virtual VRPorta VRInputPort_MouseUp(QWidget* target, int button, int shift, int x, int y);
    virtual VRPorta VRInputPort_DoubleClick(QWidget* target, int button, int shift, int x, int y);
    // The title bar and frame.
    virtual VRPorta VRInputPort_NCMouseDown(int button, int shift);
    virtual VRPorta VRInputPort_NCDoubleClick(int button, int shift);

    // A fixed window (the menu page): no close, minimise or maximise
    // buttons, and it cannot be moved.
    virtual bool FinestraFissa() const { return false; }

    // ---- Given by the desktop ----------------------------------------------
    VRDesktop* Desktop() const { return desktop_; }
    QMdiSubWindow* SubWindow() const;
    bool Aperta() const { return desktop_ != nullptr && !chiusa_; }
    int CodiceApertura() const { return codice_; }
    QString NomeFinestra() const { return nome_; }
    bool HaPortaInput() const { return !porta_.isEmpty(); }
    // The window has done its unload work: the desktop takes it away.
    void Chiudi();

private:
    friend class VRDesktop;
    VRDesktop* desktop_ = nullptr;
    QPointer<QMdiSubWindow> sub_;
    VRFinestra* genitore_ = nullptr;
    VRFinestra* figlia_ = nullptr;
    QString nome_, porta_, scambio_;
    int codice_ = 0;
    bool chiusa_ = false;
    bool inChiusura_ = false;
};

class VRDesktop : public QObject {
    Q_OBJECT
public:
    explicit VRDesktop(QMdiArea* area, QObject* parent = nullptr);
    ~VRDesktop() override;

    QMdiArea* Area() const { return area_; }

    void RegisterMainWindow(QWidget* main) { principale_ = main; }
    QWidget* MainWindow() const { return principale_; }

    // The window becomes a child of the main window; true when it is open
    // after its PostLoad.
    bool OpenWindow(VRFinestra* window, const QString& name, const QString& inputPort, const QString& dataExchange,
                    int code);
    // The same, under the parent: the parent is disabled until the child
    // closes. The parent actually used is handed back in `parent` (a parent
    // that is not an open window leaves the child under the main window and
    // `parent` unchanged).
    bool OpenChildWindow(VRFinestra*& parent, VRFinestra* child, const QString& inputPort,
                         const QString& dataExchange, int code);
    // Every child window is asked to close, the deepest children first.
    void CloseAllWindows();

    // The parent's ReceiveFromChild runs before the call returns.
    void SendToParent(VRFinestra* child, const QString& message, const QVariant& value, MaskData* data);
    // The child's ReceiveFromParent runs before the call returns.
    void SendToChild(VRFinestra* parent, const QString& message, const QVariant& value, MaskData* data);

    VRFinestra* GetParentWindow(const VRFinestra* window) const;
    VRFinestra* GetChildWindow(const VRFinestra* window) const;

    // 1 while a window is activated for the first time, 2 while a window is
    // activated again after its child closed, 0 otherwise.
    int State() const { return stato_; }
    int DesktopOption = 0;

    VRFinestra* ActiveWindow() const { return attiva_; }
    std::vector<VRFinestra*> Windows() const;
    // The open window whose code belongs to the function (code div 1000).
    VRFinestra* WindowOfFunction(int functionId) const;
    // Brings a window to the front (its deepest child, when it has one).
    void Activate(VRFinestra* window);

    // A window of a menu function has unloaded: the menu-function control
    // hears it through the FunctionEnded signal.
    void NotificaFineFunzione(int functionId) { emit FunctionEnded(functionId); }

    // Windows virtual-key code and shift state of a Qt key event.
    static int CodiceTasto(const QKeyEvent* e);
    static int StatoShift(Qt::KeyboardModifiers m);

signals:
    void Create(VRFinestra* newForm);
    void Change(VRFinestra* newActiveForm);
    // A window has closed (after its unload work).
    void Closed(VRFinestra* window);
    void FunctionEnded(int functionId);

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    friend class VRFinestra;
    bool apri(VRFinestra* window, VRFinestra* parent, const QString& name, const QString& inputPort,
              const QString& dataExchange, int code);
    void chiusa(VRFinestra* window);
    void dimentica(VRFinestra* window);
    void attivazionePiattaforma(QMdiSubWindow* sub);
    void attiva(VRFinestra* window, int stato);
    VRFinestra* finestraDi(const QObject* obj, bool* clientArea) const;
    VRFinestra* finestraDelSub(const QMdiSubWindow* sub) const;

    QMdiArea* area_;
    QPointer<QWidget> principale_;
    std::vector<VRFinestra*> finestre_;
    VRFinestra* attiva_ = nullptr;
    int stato_ = 0;
    int sospendi_ = 0;   // > 0: the platform's own activations are not passed on
    bool chiudendoTutto_ = false;
};
