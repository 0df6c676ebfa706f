// The mask window's model: everything a data-entry mask does except
// painting. It loads a mask of the project, keeps the field values and the
// state of each field's text box, validates, moves between fields, levels
// and pages, binds the fields to the mask's query, runs the numbered custom
// actions and offers feature code the public members it works with
// (StrFast, StrText, Page, Level, Data, ExitError, CheckMask, ...).
//
// A window that shows the mask implements MaskView and forwards to the
// model the input-port events (VRInputPort_*), the text-box events
// (StrField_*) and the window events (Form_*); the model tells it what
// changed. A key or click never acts inside its event: the event records
// one input action and posts one queued run (EventsHandler_GotFocus), which
// runs after the event has returned, once, and never inside another run.
#pragma once

#include "masks/MaskGadMovements.h"
#include "masks/MaskInterfaceComponents.h"
#include "platform/Dao.h"
#include "platform/MaskLibrary.h"

#include <QHash>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class MaskView;

// An object of the mask window, or a recorded input action (the object
// kind then doubles as the action code).
struct ObjRef {
    int ObjType = 0;   // 0 none, 1 field, 2 button, 3 tab strip, 4 key button, 6 balloon, 8 FAQ button
    int ObjIdx = 0;
    friend bool operator==(const ObjRef&, const ObjRef&) = default;
};

// An error raised by the mask's members, with the number and source feature
// code sees (40100 "Mask Object" for a field number out of range).
struct MaskError : std::runtime_error {
    MaskError(int numero, const QString& origine, const QString& descrizione)
        : std::runtime_error(descrizione.toStdString()), Number(numero), Source(origine), Description(descrizione) {}
    int Number;
    QString Source;
    QString Description;
};

// The request a lookup window reads from the mask that opened it.
struct MaskHelpRequest {
    Dao::Database* DBase = nullptr;
    QString QSelectDisplay, Perc, QSelect, QFrom, QWhere, QOrder, Title, Align;
    int SearchKey = 1;
    int ResultKey = 0;
    // The field's value when the lookup was asked for: the window opens on
    // the row that answers it ("Current"; empty: the first row).
    QString Current;
};

// The grid laid over a mask (GRD): cells, sizes, alignment, colours and
// fonts that feature code sets and the view paints.
class MaskGrid {
public:
    bool Visible = false;
    int Width = 0;   // twips
    int Left = 0, Top = 0, Height = 0;
    bool AllowUserResizing = false;

    int Rows() const { return rows_; }
    int Cols() const { return cols_; }
    void SetRows(int n);
    void SetCols(int n);
    QString TextMatrix(int row, int col) const;
    void SetTextMatrix(int row, int col, const QString& text);
    int ColWidth(int col) const;
    void SetColWidth(int col, int twips);
    int ColAlignment(int col) const;
    void SetColAlignment(int col, int alignment);

    struct CellStyle {
        qint32 BackColor = 0xFFFFFF;
        qint32 ForeColor = 0;
        QString FontName;
        double FontSize = 0;
    };
    CellStyle& Cell(int row, int col);
    const CellStyle& Cell(int row, int col) const;

private:
    void resize();
    int rows_ = 2, cols_ = 2;
    std::vector<std::vector<QString>> text_;
    std::vector<std::vector<CellStyle>> style_;
    std::vector<int> colWidth_{-1, -1};
    std::vector<int> colAlign_{0, 0};
};

class Mask : public QObject, public MaskStrTextHost, private MaskGadMovements::Window {
    Q_OBJECT
public:
    explicit Mask(MaskView* view = nullptr, QObject* parent = nullptr);
    ~Mask() override;

    void SetView(MaskView* view) { view_ = view; }
    MaskView* View() const { return view_; }

    // ===== Public members that feature code uses =============================

    MaskStrText* StrText(const QVariant& ref);           // null for an unknown name; 40100 out of range
    QVariant StrFast(const QVariant& ref) const;          // Empty for an unknown name, Null out of range
    void SetStrFast(const QVariant& ref, const QVariant& value);
    int NumeroKampo(const QString& nomeKampo) const;
    QString Label(const QVariant& ref) const;             // 196 characters, blank-padded
    void SetLabel(const QVariant& ref, const QString& caption);

    int Page() const { return CurPage; }
    void SetPage(const QVariant& newPage);
    int Level() const { return CurLevel; }
    void SetLevel(const QVariant& newLevel);
    QString GetActiveObj(QString& objecttype, int& objidx) const;
    void SetActiveObj(const QString& objecttype, int objidx, const std::optional<QVariant>& objname = std::nullopt);
    QString GetNextActiveObj(QString& objecttype, int& objidx) const;
    void GoToNextObject();

    bool CheckLevel(const QVariant& levelnum);
    bool CheckMask();
    void DisplayError(int errnum, const std::optional<QVariant>& center = std::nullopt);
    void IDisplayError(const QString& errmsg);
    void HideError();

    bool GetRecordSet();
    bool BufferToRecordset();   // false: nothing written (the reason shown)
    void DBRead();
    bool DBWrite();
    void Restart();
    void Clear();
    void RefreshFields();
    void RefreshDC(const std::optional<QVariant>& param = std::nullopt);

    QString PageTitle(int i) const;
    void SetPageTitle(int i, const QString& title);
    int NumPages() const { return hdr_.PageCount; }
    QString MaskName() const { return hdr_.Name.trimmed(); }
    int Code() const { return MaskIndex + 1; }
    void ExecActivateF();
    bool OpenHelp(const QString& qSelectDisplay, const QString& qSelect, const QString& qFrom, const QString& qWhere,
                  const QString& qOrder, int resultKey, int searchKey, const QString& title,
                  const QVariant& percentage = QVariant(), const QVariant& alignCell = QVariant());
    Mask* ParentMask() const;
    Mask* ChildMask() const;
    MaskData& Data() { return *data_; }
    MaskKeyBoard& KeyBoard() { return keyboard_; }
    MaskGrid& GRD() { return grd_; }
    QString ButtonToolTip(int button) const;

    // How a mask button looks. The project gives the first look; the
    // button-style routines change it (a check button keeps its state in
    // its tooltip). Sizes in twips inside the mask area; BackColor -1 is the
    // standard face.
    struct ButtonLook {
        QString Caption;
        QString ToolTip;
        int Top = 0, Left = 0, Width = 0, Height = 0;
        qint32 BackColor = -1;
        QString Picture;   // the picture file shown on the button, "" none
        // Hidden by feature code (a row without a record): not shown on any
        // page, and neither a click nor a key reaches it.
        bool Hidden = false;
    };
    ButtonLook* ButtonAppearance(int button);   // null out of range
    const ButtonLook* ButtonAppearance(int button) const;
    void ButtonAppearanceChanged();             // the view shows the buttons again
    // Hides or shows one button again; out of range does nothing.
    void SetButtonHidden(int button, bool hidden);
    // Runs button `button` as a click on it would, for the keyboard: a
    // button out of range, hidden, of another page or of another level
    // runs nothing and plays the refusal sound. True when it ran.
    bool PressButton(int button);
    // The row of the active field in its page's movement grid; 0 when no
    // field is active or the field has no place there.
    int ActiveMovementRow() const;

    // Sunken boxes drawn on the mask area (frames of a page); cleared when a
    // page is shown. Coordinates in pixels, as the drawing routines give them.
    struct DrawnBox {
        int Left, Top, Right, Bottom, Edge;
    };
    void DrawOnMaskBox(const DrawnBox& box);
    const std::vector<DrawnBox>& MaskBoxDrawing() const { return drawing_; }

    // Public variables.
    std::unique_ptr<Dao::Recordset> MaskRecordSet;
    // What a custom load read from stores the mask has no recordset for
    // (settings rows, the settings of the mode), by key; a null value: no
    // row. Its save compares them with what the stores hold by then, so a
    // change another computer saved meanwhile is refused, never written over.
    QHash<QString, QVariant> ValoriLetti;

    // The custom string variables (the school's data the fields bound to
    // them show) as this mask holds them. A field typed, or cleared, writes
    // this copy, never the run's values: what the clerk types is the mask's
    // until its own save makes it the office's, and a mask closed by any
    // road takes it along. A code the mask has not held yet reads the run's
    // saved value (Customs::LeggiVariabileCustom).
    QVariant LeggiVariabileCustom(int codice) const;
    void ScriviVariabileCustom(int codice, const QVariant& valore);
    // Every code the mask holds, with its text.
    const QHash<int, QString>& VariabiliCustom() const { return variabiliCustom_; }
    // The copy taken again from the run's saved values (a load, or a read
    // again after another computer's save): the fields show them.
    void RileggiVariabiliCustom();
    QString SQLSelect, SQLFrom, SQLWhere;
    bool ExitError = false;
    int ButtonPressed = 0;
    bool UserHelp = false;
    QVariant UserHelpResult;
    bool EuroFlag = true;

    // ===== Window life =======================================================

    // Loads mask (openCode % 1000) of the current project; false when the
    // project refuses it (the window is then unloaded).
    bool VRDataExchange_PostLoad(int openCode, QString* sendBack = nullptr);
    void Form_Activate(int desktopState);   // 1 = the window is being opened
    void Form_Deactivate();
    void Form_QueryUnload();
    void Form_Unload();
    // The window unloads: the close request, then the unload. Safe to call
    // more than once; the model stays alive until its owner deletes it.
    void Unload();
    bool IsUnloaded() const { return MaskUnloaded; }

    // ===== Input port =======================================================

    enum class PortAnswer { None, Pass, Consume };
    PortAnswer VRInputPort_KeyDown(int keyCode, int shift);
    PortAnswer VRInputPort_KeyUp(int keyCode, int shift);
    // target: the object under the pointer, with ObjIdx the text box or
    // button number for kinds 1 and 2; nullopt for a window of no interest.
    PortAnswer VRInputPort_MouseDown(const std::optional<ObjRef>& target, int button, int shift, int x, int y);
    PortAnswer VRInputPort_MouseUp(const std::optional<ObjRef>& target, int button, int shift, int x, int y);
    PortAnswer VRInputPort_DoubleClick(const std::optional<ObjRef>& target, int button, int shift, int x, int y);
    PortAnswer VRInputPort_NCMouseDown(int button);
    PortAnswer VRInputPort_NCDoubleClick(int button);

    // Runs the recorded input action. Posted queued by the input handlers.
    Q_INVOKABLE void EventsHandler_GotFocus();
    bool ActionQueued() const { return runQueued_; }

    // ===== Field text boxes ==================================================

    void StrField_GotFocus(int control);
    void StrField_KeyDown(int control, int& keyCode, int shift);
    void StrField_KeyPress(int control, int& keyAscii);
    void StrField_KeyUp(int control, int keyCode, int shift);
    void StrField_DblClick(int control);
    // The text box's text as the operator changed it.
    void StrField_Change(int control, const QString& text, int selStart);

    // ===== Lookup window protocol ===========================================

    void FieldHelp();
    void VRDataExchange_ReceiveFromChild(const QString& message, const QVariant& value, MaskData* object);
    bool ApplyHelpResult();
    const MaskHelpRequest& HelpRequest() const { return helpRequest_; }
    int HelpPendingState() const { return HelpPending; }

    // ===== What the view shows =============================================

    struct FieldBox {
        QString Text;
        int SelStart = 0;
        bool Visible = false;
        bool Enabled = false;
        qint32 BackColor = 0xFFFFFF;
        qint32 ForeColor = 0;
        int Tag = 0;   // the field it shows
    };
    enum class FocusKind { None, Field, Mirror };
    struct Balloon {
        bool Visible = false;
        QString Text;
        int Left = 0, Top = 0, Width = 0, Height = 0;   // twips, in the mask area
    };
    struct FKSlot {
        int KeyType = 0;
        QString KeyLabel;   // the button's caption
        QString Caption;    // the label beside it
        int ButtonLeft = 0;
        int LabelLeft = 0;
        int LabelWidth = 0;
        bool Enabled = true;
        bool Grey = false;
        bool Visible = false;
    };
    struct ButtonState {
        bool Visible = false;
        bool Enabled = false;
    };

    const MaskLibrary::MaskHeader& Header() const { return hdr_; }
    const std::vector<MaskLibrary::StrTag>& StrTags() const { return strTags_; }     // [0] = field 1
    const std::vector<MaskLibrary::LabTag>& LabTags() const { return labTags_; }
    const std::vector<MaskLibrary::ButtTag>& ButtTags() const { return buttTags_; }
    const std::vector<MaskLibrary::PageTag>& PageTags() const { return pageTags_; }
    const std::vector<MaskLibrary::LevelTag>& LevelTags() const { return levelTags_; }
    int FieldCount() const { return static_cast<int>(strTags_.size()); }
    const FieldBox& Box(int control) const { return boxes_.at(static_cast<size_t>(control)); }
    int BoxCount() const { return static_cast<int>(boxes_.size()) - 1; }
    const ButtonState& Button(int button) const { return buttons_.at(static_cast<size_t>(button)); }
    QString LabelCaption(int label) const;
    QString Caption() const { return caption_; }
    const Balloon& ErrorBalloon() const { return balloon_; }
    bool ErrorIsShown() const { return ErrorShown; }
    const std::vector<FKSlot>& FunctionKeyBar() const { return fkSlots_; }
    int FAQInsetLeft() const { return faqInsetLeft_; }
    FocusKind Focus() const { return focusKind_; }
    int FocusControl() const { return focusControl_; }
    const ObjRef& ActiveObject() const { return ActiveObj; }
    const ObjRef& RecordedAction() const { return InputAction; }
    QVariant FieldValue(int field) const { return FieldValues.at(static_cast<size_t>(field - 1)); }
    int FunctionIdentifier() const { return FunctionId; }
    bool HasBackgroundPicture() const { return HasBackground; }
    QString LastSQL() const { return MaskSQL; }
    const QVariantList& LastSQLParameters() const { return maskSQLParams_; }

    // Layout of the window's own parts, twips.
    bool TabStripVisible() const { return tabStripVisible_; }
    QRect TabStripRect() const { return tabStripRect_; }
    QRect MaskBoxRect() const { return maskBoxRect_; }
    int TabsPerRow() const { return tabsPerRow_; }
    int SelectedTab() const { return selectedTab_; }
    // TabGrid[row][column], rows 1 (top) .. TabRows, columns 1 .. TabsPerRow.
    int TabGridCell(int row, int column) const;
    QRect TabRowRect(int row) const;   // pixels of the strip
    int TabFromPoint(int x, int y) const;

    // ===== Field values and numbers (shared by the members above) ===========

    static QString FormatNumberText(double value, bool thousands, int decimals, int width);
    static double ParseNumberText(const QString& text);
    // floor((v + 0.001) * 100) / 100, mirrored for negative values.
    static double RoundEuroField(double v);
    // 0 valid, else the message of the date check.
    static QString CheckDateText(const QString& s);
    // The value as text the way the mask writes it: text unchanged, numbers
    // in Italian form, Empty and Null as "".
    static QString ValueText(const QVariant& v);
    // The number-to-text conversion with a blank before a non-negative number.
    static QString StrNumber(double v);
    static QVariant Null();

    // The where clause of the mask's query with its field tokens turned into
    // bound parameters. values(field, insideQuotes) gives each token's value.
    struct ExpandedQuery {
        QString sql;
        QVariantList params;
        std::vector<int> fields;   // the field number of each token, in order
    };
    using TokenValues = std::function<QVariant(int field, bool insideQuotes)>;
    static ExpandedQuery ExpandTokens(const QString& where, const TokenValues& values);

    static constexpr double Automatico = 0.0001;
    // What the status line says when a full field refuses a key.
    static const QString TestoCampoPieno;

signals:
    void actionRun();   // after each run of a recorded action (tests and the view)

private:
    // MaskStrTextHost
    void ExchangeValue(int field, QVariant& value, bool set) override;
    void ExchangeEditable(int field, bool& editable, bool set) override;
    void ExchangeVisible(int field, bool& visible, bool set) override;
    int GetCount() const override { return FieldCount(); }
    QString GetName(int field) const override;
    int GetPage(int field) const override;
    // MaskGadMovements::Window
    bool GadgetVisible(int gadget) const override;
    bool GadgetEnabled(int gadget) const override;
    bool GridWindowActive() const override;

    struct MovementGroup {
        int Level = 1;
        int First = 1;
        int Count = 0;
    };
    struct FieldRef {
        bool byName = false;
        int number = 0;
    };
    enum class Check { Valid, Invalid, Stop };
    // Name, kind and index of a field object, as GetActiveObj and GetNextActiveObj report them.
    QString descriviOggetto(const ObjRef& o, QString& objecttype, int& objidx) const;

    MaskLibrary::StrTag& tag(int field) { return strTags_[static_cast<size_t>(field - 1)]; }
    const MaskLibrary::StrTag& tag(int field) const { return strTags_[static_cast<size_t>(field - 1)]; }
    FieldBox& boxOf(int field) { return boxes_[static_cast<size_t>(tag(field).ControlIndex)]; }
    const FieldBox& boxOf(int field) const { return boxes_[static_cast<size_t>(tag(field).ControlIndex)]; }
    bool validField(int f) const { return f >= 1 && f <= FieldCount(); }
    QVariant& value(int field) { return FieldValues[static_cast<size_t>(field - 1)]; }
    const QVariant& value(int field) const { return FieldValues[static_cast<size_t>(field - 1)]; }
    FieldRef fieldRef(const QVariant& ref) const;
    void boxChanged(int field);
    void setBoxText(int field, const QString& text, int selStart);
    void redrawLabel(int label);

    // load
    bool caricaDefinizioni(QString* sendBack);
    void arrangeLayout();
    void buildMovementIndex();
    void buildTabGeometry();
    void rotateTabRows();
    // values
    void setPath(int field, QVariant v, bool viaStrFast);
    void FieldToBuffer(const ObjRef& obj);
    void BufferToField(int field);
    void SyncCustomVar(int field);
    void SyncAllCustomVars();
    QVariant clearedValue(int field) const;
    QString lookupDescription(const QString& table, const QString& code, bool caseBlind, bool* found);
    bool CheckField(int field, QString& message);
    bool CheckLevelBlock(ObjRef& obj, QString& message);
    bool FindLevelError(int level, ObjRef& obj, QString& message);
    bool FindMaskError(ObjRef& obj, QString& message);
    void convertLireEuro();
    // records
    QVariant tokenValue(int field, bool asText) const;
    QString ResolveDataField(const QString& dataVal) const;
    void RecordsetToBuffer();
    void RestartAfterSave();
    // pages, levels, moves
    void ExecAction(const ObjRef& action);
    void ExecFieldAction(const ObjRef& action);
    ObjRef NextFieldAction(int keyCode);
    ObjRef MovePreview(int keyCode, int shift);
    void ActivatePendingObj();
    void EscapeLevel();
    void EnterLevel(int level);
    void DisplayPage(int page);
    void PaintFieldNormal(const ObjRef& r);
    void PaintFieldActive(const ObjRef& r);
    int LinkedLabelIndex(int field) const;
    void LoadLevelMovements();
    bool enterField(int field, bool stopOnMove);
    Check validateCurrent(int field, QString& message);
    void changePage(int page);
    const MovementGroup* group(int page, int level) const;
    bool firstGadget(int& field);
    void focusField(int field);
    void focusMirror();
    void applyFocus();
    void enableLevelButtons();
    // function keys
    void layoutFKBar(const std::vector<MaskLibrary::FKBarTag>& bar);
    void ExecFKey(int position);
    bool FKeyNeedsCheck(int position) const;
    // balloon
    void drawErrorText(const QString& text);
    void placeErrorBox();
    void showBalloon();
    // actions
    void runCustom(int code);
    PortAnswer record(int keyCode, int shift);
    void postAction();
    void runRecordedAction();
    void playCommonSound(const QString& file);
    void beep();
    void refreshMaskBox();
    bool level1OrNone() const { return CurLevel <= 1; }

    MaskView* view_ = nullptr;

    // identity and definitions
    int FunctionId = 0;
    int MaskIndex = -1;
    bool loaded_ = false;
    MaskLibrary::MaskHeader hdr_;
    std::vector<MaskLibrary::PageTag> pageTags_;
    std::vector<MaskLibrary::StrTag> strTags_;
    std::vector<MaskLibrary::ButtTag> buttTags_;
    std::vector<MaskLibrary::LabTag> labTags_;
    std::vector<MaskLibrary::LevelTag> levelTags_;
    std::vector<MaskLibrary::MovementTag> movements_;
    std::vector<MaskLibrary::FKBarTag> fkBar_;
    QString LoadedSQLSelect, LoadedSQLFrom, LoadedSQLWhere, MaskSQL;
    QVariantList maskSQLParams_;
    int ControlsHandle = 0;

    // controls and values
    std::vector<FieldBox> boxes_;          // [0] unused
    std::vector<ButtonState> buttons_;     // [0] unused
    std::vector<ButtonLook> buttonLooks_;  // [0] = button 1
    std::vector<QString> labelCaptions_;   // [0] unused
    std::vector<QVariant> FieldValues;
    QHash<int, QString> variabiliCustom_;
    std::vector<int> FieldEditable;
    std::vector<int> FieldVisible;
    QHash<QString, int> FieldIndex, LabelIndex;
    std::vector<std::vector<MovementGroup>> MovementIndex;   // [page - 1]
    QStringList ShownPageTitles;
    QString caption_;
    std::vector<DrawnBox> drawing_;
    MaskGrid grd_;

    // layout
    bool tabStripVisible_ = false;
    QRect tabStripRect_, maskBoxRect_;
    int tabsPerRow_ = 1;
    int selectedTab_ = 0;
    std::vector<QRect> tabRowRects_;            // [row - 1]
    std::vector<std::vector<int>> tabGrid_;     // [row - 1][column - 1]
    struct {
        int LeftMargin = 75, RightReserve = 835, Gap = 60;
    } fkLayout_;
    std::vector<FKSlot> fkSlots_;
    int faqInsetLeft_ = 0;

    // components
    std::unique_ptr<MaskStrText> strTx_;
    MaskKeyBoard keyboard_;
    std::unique_ptr<MaskData> data_;
    std::unique_ptr<MaskGadMovements> grid_;

    // state
    int CurPage = 0, CurLevel = 0;
    bool NoMovements = true, NoLevelGrid = true;
    int LastGridTabIndex = 0;
    bool HasBackground = false;
    ObjRef ActiveObj, InputAction, PrevActiveObj, ActionObj;
    bool MovePending = false, MoveToObj = false;
    int MoveToLevel = 0;
    bool RestartPending = false, RedrawNow = true, MaskUnloaded = false;
    bool KeyConsumed = false, LeftDownConsumed = false, RightDownConsumed = false, CtrlDown = false;
    bool MaskCheckRunning = false, BulkCheckRunning = false;
    bool ErrorShown = false, ErrorNearField = false;
    Balloon balloon_;
    MaskHelpRequest helpRequest_;
    int HelpPending = 0;
    QString HelpResult;
    bool focusChosen_ = false;
    FocusKind focusTargetKind_ = FocusKind::None;
    int focusTargetControl_ = 0;
    FocusKind focusKind_ = FocusKind::None;
    // The text box painted with the focus colours (0 none). One at most:
    // painting another first paints this one back, whatever order the
    // activations and moves came in.
    int focusBox_ = 0;
    int focusControl_ = 0;
    bool runQueued_ = false, running_ = false, rerun_ = false, unloading_ = false;
};
