// The mask model: construction and load, the overlay grid, activation and unload.
// The other groups of members live beside this file: MaskCampi.cpp (fields,
// values and validation), MaskRecord.cpp (record binding and save),
// MaskMovimenti.cpp (pages, levels and moves), MaskTasti.cpp (tab strip,
// function keys, balloon, input port and the recorded action).
#include "masks/ContestoMaschere.h"
#include "masks/Mask.h"
#include "masks/MaskInterno.h"

#include "masks/Customs.h"
#include "masks/MaskView.h"
#include "platform/Sistema.h"

#include <QDate>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>

#include <algorithm>
#include <cfenv>
#include <cmath>

using namespace MaskInterno;

// ===========================================================================
// Overlay grid
// ===========================================================================

void MaskGrid::resize() {
    // Rows are resized first, then each row to the column count. New cells get an empty text and
    // the default CellStyle. Growing keeps existing cells, widths and alignments; new columns get
    // width -1 and alignment 0, and shrinking drops the cells past the new size.
    text_.resize(static_cast<size_t>(rows_));
    style_.resize(static_cast<size_t>(rows_));
    for (auto& r : text_) r.resize(static_cast<size_t>(cols_));
    for (auto& r : style_) r.resize(static_cast<size_t>(cols_));
    colWidth_.resize(static_cast<size_t>(cols_), -1);
    colAlign_.resize(static_cast<size_t>(cols_), 0);
}

void MaskGrid::SetRows(int n) {
    // A negative count is taken as 0, which empties the grid.
    rows_ = std::max(0, n);
    resize();
}

void MaskGrid::SetCols(int n) {
    cols_ = std::max(0, n);
    resize();
}

QString MaskGrid::TextMatrix(int row, int col) const {
    // A fresh grid reports 2×2 while text_ is still unallocated; the empty() test makes reads
    // return "" until the first write allocates.
    if (row < 0 || col < 0 || row >= rows_ || col >= cols_ || text_.empty()) return QString();
    return text_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

void MaskGrid::SetTextMatrix(int row, int col, const QString& text) {
    // Allocates lazily: the first write after construction finds text_ empty while rows_ is 2.
    if (text_.size() != static_cast<size_t>(rows_)) resize();
    if (row < 0 || col < 0 || row >= rows_ || col >= cols_) {
        // Raised as MaskError 381, so inside a custom action EseguiProtetto shows it with that
        // number and source.
        throw MaskError(381, QStringLiteral("MSFlexGrid"), QStringLiteral("Subscript out of range"));
    }
    text_[static_cast<size_t>(row)][static_cast<size_t>(col)] = text;
}

int MaskGrid::ColWidth(int col) const {
    // colWidth_ starts as {-1,-1} to match cols_ = 2, so width reads never need the lazy resize.
    return col >= 0 && col < cols_ ? colWidth_[static_cast<size_t>(col)] : -1;
}

void MaskGrid::SetColWidth(int col, int twips) {
    if (col >= 0 && col < cols_) colWidth_[static_cast<size_t>(col)] = twips;
}

int MaskGrid::ColAlignment(int col) const { return col >= 0 && col < cols_ ? colAlign_[static_cast<size_t>(col)] : 0; }

void MaskGrid::SetColAlignment(int col, int alignment) {
    if (col >= 0 && col < cols_) colAlign_[static_cast<size_t>(col)] = alignment;
}

// The writable form allocates and throws when out of range. The const form below returns a shared
// default style instead.
MaskGrid::CellStyle& MaskGrid::Cell(int row, int col) {
    if (style_.size() != static_cast<size_t>(rows_)) resize();
    if (row < 0 || col < 0 || row >= rows_ || col >= cols_) {
        throw MaskError(381, QStringLiteral("MSFlexGrid"), QStringLiteral("Subscript out of range"));
    }
    return style_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

const MaskGrid::CellStyle& MaskGrid::Cell(int row, int col) const {
    static const CellStyle vuoto;
    if (row < 0 || col < 0 || row >= rows_ || col >= cols_ || style_.empty()) return vuoto;
    return style_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

// ===========================================================================
// Construction and load
// ===========================================================================

Mask::Mask(MaskView* view, QObject* parent) : QObject(parent), view_(view) {
    // The text component gets this mask as its host, through the MaskStrTextHost overrides.
    strTx_ = std::make_unique<MaskStrText>(*this);
    data_ = std::make_unique<MaskData>();
    // Slot 0 of these vectors is never used, so control, button and label numbers index them
    // directly.
    boxes_.resize(1);
    buttons_.resize(1);
    labelCaptions_.resize(1);
}

Mask::~Mask() = default;

bool Mask::VRDataExchange_PostLoad(int openCode, QString* sendBack) {
    // For example, openCode 3012 gives FunctionId 3 and MaskIndex 11, and Code() then reports 12.
    FunctionId = openCode / 1000;
    MaskIndex = openCode - FunctionId * 1000 - 1;

    if (MaskLibrary::LoadMask(MaskIndex, hdr_) != 0) {
        hdr_ = MaskLibrary::MaskHeader{};
        Sistema::MsgBox(QStringLiteral("Errore in Mask Load Event"));
        Unload();
        return false;
    }
    loaded_ = true;
    // A definition the archive cannot serve (a lookup table missing, say)
    // must not leave a half-built window behind: the mask is closed.
    bool caricata = false;
    // Any exception from loading leaves caricata false; the boundary has already told the operator
    // and set ExitError.
    Customs::EseguiProtetto([&] { caricata = caricaDefinizioni(sendBack); }, this);
    // The OnLoad custom may already have unloaded the mask, and Unload is not repeated then.
    if (!caricata && !MaskUnloaded) Unload();
    return caricata && !MaskUnloaded;
}

bool Mask::caricaDefinizioni(QString* sendBack) {
    const ContestoMaschere& env = ContestoMaschere::Corrente();
    EuroFlag = env.FlagEuro();

    MaskLibrary::LoadSQLQuery(MaskIndex, SQLSelect, SQLFrom, SQLWhere);
    for (QString* s : {&SQLSelect, &SQLFrom, &SQLWhere}) {
        // Drops one trailing NUL character from each clause before the clauses are copied below.
        if (!s->isEmpty() && s->endsWith(QChar(0))) s->chop(1);
    }
    LoadedSQLSelect = SQLSelect;
    LoadedSQLFrom = SQLFrom;
    LoadedSQLWhere = SQLWhere;

    // A negative count from the header leaves only the unused slot 0; focusBox_ is reset because
    // the old boxes are gone.
    boxes_.assign(static_cast<size_t>(std::max(0, hdr_.FieldControlCount)) + 1, FieldBox{});
    focusBox_ = 0;
    buttons_.assign(static_cast<size_t>(std::max(0, hdr_.ButtonControlCount)) + 1, ButtonState{});
    std::vector<int> tags;
    ControlsHandle = MaskLibrary::SetMaskControls(MaskIndex, hdr_.FieldControlCount, hdr_.ButtonControlCount, tags);
    for (size_t c = 1; c < boxes_.size() && c < tags.size(); ++c) boxes_[c].Tag = tags[c];

    if (hdr_.StrTagCount > 0) {
        MaskLibrary::LoadStrTags(MaskIndex, strTags_);
        FieldValues.assign(strTags_.size(), QVariant());
        FieldEditable.assign(strTags_.size(), 0);
        FieldVisible.assign(strTags_.size(), -1);
        // Names are trimmed and upper-cased. When two fields share a name, the first field number
        // wins. FieldEditable holds -1 for editable and 0 otherwise.
        for (int i = 1; i <= FieldCount(); ++i) {
            const QString nome = tag(i).Name.trimmed().toUpper();
            if (!nome.isEmpty() && !FieldIndex.contains(nome)) FieldIndex.insert(nome, i);
            FieldEditable[static_cast<size_t>(i - 1)] = tag(i).Editable != 0 ? -1 : 0;
            FieldBox& b = boxOf(i);
            b.BackColor = tag(i).BackColor;
            b.ForeColor = tag(i).ForeColor;
        }
    }
    if (hdr_.ButtTagCount > 0) MaskLibrary::LoadButtTags(MaskIndex, buttTags_);
    buttonLooks_.clear();
    // Rebuilt from buttTags_ even when the header lists no button tags, in which case buttTags_
    // keeps whatever it already held.
    for (const auto& bt : buttTags_)
        buttonLooks_.push_back(ButtonLook{bt.Caption, bt.ToolTip, bt.Top, bt.Left, bt.Width, bt.Height, -1, QString()});
    if (hdr_.LabTagCount > 0) {
        MaskLibrary::LoadLabTags(MaskIndex, labTags_);
        labelCaptions_.assign(labTags_.size() + 1, QString());
        for (size_t i = 0; i < labTags_.size(); ++i) {
            labelCaptions_[i + 1] = labTags_[i].Caption;
            const QString nome = labTags_[i].Name.trimmed().toUpper();
            if (!nome.isEmpty() && !LabelIndex.contains(nome)) LabelIndex.insert(nome, static_cast<int>(i) + 1);
        }
    }
    MaskLibrary::LoadLevels(MaskIndex, levelTags_);
    MaskLibrary::LoadPages(MaskIndex, pageTags_);
    ShownPageTitles.clear();
    for (const auto& p : pageTags_) ShownPageTitles.append(p.Title.trimmed());

    // arrangeLayout may change hdr_.TabRows, and it runs before the movement index and the tab
    // geometry are built.
    arrangeLayout();
    buildMovementIndex();
    buildTabGeometry();
    keyboard_ = MaskKeyBoard{};

    RedrawNow = false;
    Clear();
    for (size_t i = 0; i < labTags_.size(); ++i) {
        if (!labTags_[i].Name.trimmed().isEmpty()) SetLabel(labTags_[i].Name, QString());
    }
    RestartPending = MaskCheckRunning = false;
    HelpPending = 0;
    CurPage = CurLevel = 0;
    MovePending = MoveToObj = false;
    MoveToLevel = 0;
    ActiveObj = ObjRef{};
    RedrawNow = true;
    keyboard_.SetKey(0, 0);

    const QString sfondo = env.SfondoMenu();
    HasBackground = !sfondo.trimmed().isEmpty() && QFileInfo::exists(sfondo);
    // A new MaskData is created so that OnLoad starts from empty data.
    data_ = std::make_unique<MaskData>();

    // If OnLoad closes the mask, loading reports failure.
    runCustom(hdr_.OnLoad);
    if (MaskUnloaded) return false;
    if (!RedrawNow) refreshMaskBox();
    SyncAllCustomVars();
    if (sendBack) *sendBack = hdr_.Name.trimmed();
    return true;
}

void Mask::arrangeLayout() {
    // Without a view, a temporary default MaskView supplies the metrics.
    const MaskWindowMetrics m = view_ ? view_->Metrics(*this) : MaskView().Metrics(*this);
    const int px = m.TwipsPerPixelX, py = m.TwipsPerPixelY;
    fkLayout_.LeftMargin = 5 * px;
    fkLayout_.RightReserve = m.FAQInsetWidth + 9 * px;
    fkLayout_.Gap = 4 * px;
    // One page or none: no tab strip, and the mask box fills the area above the function-key
    // panel.
    if (hdr_.PageCount <= 1) {
        tabStripVisible_ = false;
        tabsPerRow_ = 1;
        hdr_.TabRows = 1;
        maskBoxRect_ = QRect(0, 0, m.InnerWidth, m.InnerHeight - m.FKPanelHeight);
        return;
    }
    const int h = m.InnerHeight - m.FKPanelHeight;
    tabStripVisible_ = true;
    tabStripRect_ = QRect(0, 0, m.InnerWidth, h);
    const int richieste = std::max(1, hdr_.TabRows);
    // Tabs per row come from the requested rows, and the row count then follows from the tabs. For
    // example, 6 pages with 2 rows requested give 3 per row and 2 rows. 3 pages with 5 rows
    // requested give 0.6, kept at least 1, so 3 rows.
    tabsPerRow_ = std::max(1, roundHalfEven(static_cast<double>(hdr_.PageCount) / richieste));
    // The strip draws as many rows as the tabs need; the hit test and the
    // row rotation must count the same rows, so the header takes that count
    // (a request for more rows than needed would otherwise leave them out
    // of step).
    hdr_.TabRows = (hdr_.PageCount + tabsPerRow_ - 1) / tabsPerRow_;
    const int righe = hdr_.TabRows;
    // With 2 rows and 15 twips per pixel, top = 2*240 + 45 = 525. The width loses (2*10-10)+7 = 17
    // pixels.
    const int top = righe * 240 + 3 * py;
    maskBoxRect_ = QRect(4 * px, top, m.InnerWidth - (righe * 10 - 10) * px - 7 * px, h - top - 3 * py);
}

// Builds, for each page, the runs of consecutive movement records that share a level, as {Level,
// First (1-based record), Count}. Records must come ordered by page. For example, records
// (p1,L1),(p1,L1),(p1,L2),(p3,L1) give page 1: {1,1,2},{2,3,1}; page 2: none; page 3: {1,4,1}.
void Mask::buildMovementIndex() {
    MovementIndex.clear();
    if (hdr_.MovementCount <= 0) {
        NoMovements = true;
        return;
    }
    NoMovements = false;
    MaskLibrary::LoadMovements(MaskIndex, movements_);
    if (movements_.empty()) {
        NoMovements = true;
        return;
    }
    int pagina = 1;
    MovementIndex.emplace_back();
    // The seed group has Count 0. If the first record is level 1 of page 1 it grows; otherwise it
    // stays in the list with Count 0.
    MovementIndex.back().push_back(MovementGroup{1, 1, 0});
    for (int k = 1; k <= static_cast<int>(movements_.size()); ++k) {
        const auto& m = movements_[static_cast<size_t>(k - 1)];
        auto& gruppi = MovementIndex.back();
        if (m.Page == pagina && m.Level == gruppi.back().Level) {
            ++gruppi.back().Count;
        } else if (m.Page == pagina) {
            gruppi.push_back(MovementGroup{m.Level, k, 1});
        } else {
            // Pages in ascending order, each with records; a page that has
            // none in between gets an empty list.
            while (pagina + 1 < m.Page) {
                ++pagina;
                MovementIndex.emplace_back();
            }
            ++pagina;
            MovementIndex.emplace_back();
            MovementIndex.back().push_back(MovementGroup{m.Level, k, 1});
        }
    }
}

// ===========================================================================
// Activation and unload
// ===========================================================================

void Mask::Form_Activate(int desktopState) {
    // A mask that is unloaded or never loaded ignores activation.
    if (MaskUnloaded || !loaded_) return;
    Customs::EseguiProtetto([&] {
        focusChosen_ = false;
        // On opening, a move set up beforehand (MovePending) only fills in page 1 and level 1 when
        // none is set yet, then goes to the pending object.
        if (desktopState == 1) {
            if (MovePending) {
                if (CurPage == 0) DisplayPage(1);
                if (CurLevel == 0) EnterLevel(1);
                if (MaskUnloaded) return;
                ActivatePendingObj();
                if (!MaskUnloaded) applyFocus();
                return;
            }
            DisplayPage(1);
            RedrawNow = true;
            MovePending = MoveToObj = false;
            MoveToLevel = 0;
            EnterLevel(1);
            if (MaskUnloaded) return;
            if (!RedrawNow) refreshMaskBox();
            // EnterLevel may itself set a pending move. Without one, an empty action is posted and
            // no object is active.
            if (!MovePending) {
                ActiveObj = ObjRef{};
                postAction();
            } else {
                ActivatePendingObj();
                if (!MaskUnloaded) applyFocus();
            }
            return;
        }
        // HelpPending 2 exposes HelpResult to the OnActivate custom as UserHelp. Both are cleared
        // after that custom runs, so only it sees them.
        if (HelpPending == 2) {
            UserHelp = true;
            UserHelpResult = HelpResult;
            refreshMaskBox();
        } else {
            UserHelp = false;
            UserHelpResult = QVariant();
        }
        // With HelpPending 1 the OnActivate custom is skipped, and the result is applied below
        // instead.
        if (HelpPending != 1) {
            MovePending = MoveToObj = false;
            MoveToLevel = 0;
            RedrawNow = true;
            runCustom(hdr_.OnActivate);
            if (MaskUnloaded) return;
            if (!RedrawNow) refreshMaskBox();
            UserHelp = false;
            UserHelpResult = QVariant();
            if (MovePending) {
                HelpPending = 0;
                ActivatePendingObj();
                if (!MaskUnloaded) applyFocus();
                return;
            }
        }
        // When the window is not the active one, focus is left alone.
        if (view_ && !view_->IsActiveWindow()) return;
        if (ActiveObj.ObjType != 1) {
            ActiveObj = ObjRef{};
            InputAction = ObjRef{};
            postAction();
            return;
        }
        if (HelpPending != 0) {
            if (HelpPending == 1) {
                refreshMaskBox();
                // An applied lookup result moves on as Enter would; otherwise the same field is
                // entered again.
                InputAction = ApplyHelpResult() ? NextFieldAction(kEnter) : ActiveObj;
            } else {
                InputAction = ActiveObj;
            }
            HelpPending = 0;
            postAction();
            return;
        }
        PaintFieldActive(ActiveObj);
        focusField(ActiveObj.ObjIdx);
        applyFocus();
    }, this);
}

void Mask::Form_Deactivate() {
    // While a lookup is pending, the field keeps its active colours.
    if (HelpPending == 0) PaintFieldNormal(ActiveObj);
}

void Mask::Form_QueryUnload() { runCustom(hdr_.OnQueryUnload); }

void Mask::Form_Unload() {
    // The mask itself is released only if it was loaded, but the control handle is released in
    // every case.
    MaskLibrary::UnloadMaskControls(ControlsHandle);
    if (loaded_) MaskLibrary::UnloadMask(MaskIndex);
    // The recordset, the grid and the objects feature code may still hold
    // stay alive until the owner deletes the model: an action that closed
    // its mask may still be running on them.
    MaskUnloaded = true;
    // FunctionEnded is skipped while the whole project is closing, and for a FunctionId of 0.
    if (view_ && !view_->ClosingProject() && FunctionId > 0) view_->FunctionEnded(FunctionId);
    if (view_) view_->Unloaded();
}

void Mask::Unload() {
    // MaskUnloaded makes repeated calls do nothing. unloading_ stops a nested call, for example
    // from the OnQueryUnload custom, while this one runs.
    if (MaskUnloaded || unloading_) return;
    unloading_ = true;
    Form_QueryUnload();
    Form_Unload();
    unloading_ = false;
}
