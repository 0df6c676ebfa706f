// The mask model: the tab strip, the function-key bar, the error balloon,
// the input port (keys and clicks become recorded actions) and running the
// recorded action.
#include "masks/ContestoMaschere.h"
#include "masks/Mask.h"
#include "masks/MaskInterno.h"

#include "masks/Customs.h"
#include "masks/MaskView.h"
#include "platform/Sistema.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>

#include <algorithm>
#include <cfenv>
#include <cmath>

using namespace MaskInterno;

// ===========================================================================
// Tab strip
// ===========================================================================

void Mask::buildTabGeometry() {
    // Rebuilds both tables from scratch on each call. Metrics come from the attached view or, with
    // none, from a default MaskView, so the geometry is computed even before a view exists.
    tabRowRects_.clear();
    tabGrid_.clear();
    const MaskWindowMetrics m = view_ ? view_->Metrics(*this) : MaskView().Metrics(*this);
    const int righe = std::max(1, hdr_.TabRows);
    // Row height is 240 twips converted to pixels, and every row shares it.
    const int h = 240 / m.TwipsPerPixelY;
    const double w = static_cast<double>(tabStripRect_.width()) / m.TwipsPerPixelX;
    // Each extra row takes 11 pixels off the row width to leave room for the stagger. Example: w
    // 604 and 3 rows gives 604 - 4 - 22 = 578.
    const int larghezzaRiga = roundHalfEven(w - 4 - (righe * 11 - 11));
    for (int r = 1; r <= righe; ++r) {
        // Rows are staggered: row r is indented (rows - r) * 13 pixels, so with 3 rows the lefts
        // are 26, 13 and 0, and the last row sits flush left and lowest, each row 4 pixels below
        // the previous.
        const int left = (righe - r) * 13;
        const int top = (h + 4) * (r - 1);
        tabRowRects_.push_back(QRect(QPoint(left, top), QPoint(left + larghezzaRiga, top + h)));
    }
    // Every cell starts as -1, the value left in cells past the last page.
    tabGrid_.assign(static_cast<size_t>(righe), std::vector<int>(static_cast<size_t>(tabsPerRow_), -1));
    int p = 1;
    // Pages are numbered from 1 and fill the bottom row first, left to right; once p reaches
    // PageCount it becomes -1 and stays there. Example: 2 rows, 3 per row, 4 pages gives row 2 =
    // 1,2,3 and row 1 = 4,-1,-1.
    for (int r = righe; r >= 1; --r) {
        for (int c = 1; c <= tabsPerRow_; ++c) {
            tabGrid_[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)] = p;
            p = (p > 0 && p < hdr_.PageCount) ? p + 1 : -1;
        }
    }
}

// Row and column are 1-based. The result is 0 outside the grid, -1 for an empty cell inside it,
// otherwise a page number.
int Mask::TabGridCell(int row, int column) const {
    if (row < 1 || row > static_cast<int>(tabGrid_.size())) return 0;
    const auto& r = tabGrid_[static_cast<size_t>(row - 1)];
    if (column < 1 || column > static_cast<int>(r.size())) return 0;
    return r[static_cast<size_t>(column - 1)];
}

// An empty QRect is returned for a row outside 1..row count.
QRect Mask::TabRowRect(int row) const {
    if (row < 1 || row > static_cast<int>(tabRowRects_.size())) return QRect();
    return tabRowRects_[static_cast<size_t>(row - 1)];
}

// Maps a click on the tab strip to a page number, or 0 when there are no rows, tab width is not
// positive or x lies outside the row.
int Mask::TabFromPoint(int x, int y) const {
    if (tabRowRects_.empty()) return 0;
    const int righe = static_cast<int>(tabRowRects_.size());
    // A y that falls in no row, including the 4-pixel gaps between rows, is treated as the last
    // row.
    int riga = righe;
    for (int r = 1; r <= righe; ++r) {
        const QRect& b = tabRowRects_[static_cast<size_t>(r - 1)];
        if (y >= b.top() && y < b.bottom()) {
            riga = r;
            break;
        }
    }
    const MaskWindowMetrics m = view_ ? view_->Metrics(*this) : MaskView().Metrics(*this);
    // Each tab gets an equal share of the strip, in pixels, less 7. Example: width 9000 twips, 4
    // per row, 15 twips per pixel gives 150 - 7 = 143, so x 300 pixels right of the row's left
    // edge lands in column 300 / 143 + 1 = 3.
    const int larghezzaTab = (tabStripRect_.width() / tabsPerRow_) / m.TwipsPerPixelX - 7;
    if (larghezzaTab <= 0) return 0;
    const QRect& b = tabRowRects_[static_cast<size_t>(riga - 1)];
    if (x < b.left() || x > b.right()) return 0;
    const int colonna = (x - b.left()) / larghezzaTab + 1;
    // A column past tabsPerRow_ falls outside the grid and yields 0 from TabGridCell.
    return TabGridCell(riga, colonna);
}

// Rotates the grid so the row holding the selected page becomes the last row, keeping the cyclic
// order of the others.
void Mask::rotateTabRows() {
    const int righe = static_cast<int>(tabGrid_.size());
    // selectedTab_ is zero-based while grid cells hold 1-based pages.
    const int pagina = selectedTab_ + 1;
    int r = 0;
    for (int i = 1; i <= righe && r == 0; ++i) {
        const auto& riga = tabGrid_[static_cast<size_t>(i - 1)];
        if (std::find(riga.begin(), riga.end(), pagina) != riga.end()) r = i;
    }
    // Nothing moves when the page is in no row or already in the last row, and the view is then
    // not notified.
    if (r == 0 || r == righe) return;
    std::vector<std::vector<int>> nuova(static_cast<size_t>(righe));
    // New row j takes old row (r + j - 1) mod rows. Example: 3 rows, r = 1 gives old rows 2, 3, 1,
    // putting the selected row last.
    for (int j = 1; j <= righe; ++j) nuova[static_cast<size_t>(j - 1)] = tabGrid_[static_cast<size_t>((r + j - 1) % righe)];
    tabGrid_ = std::move(nuova);
    if (view_) view_->TabRowsChanged();
}

// ===========================================================================
// Function-key bar
// ===========================================================================

void Mask::layoutFKBar(const std::vector<MaskLibrary::FKBarTag>& bar) {
    const int n = static_cast<int>(bar.size());
    // Every slot is hidden first, so slots beyond the new bar's length stay hidden even though the
    // vector never shrinks.
    for (FKSlot& s : fkSlots_) s.Visible = false;
    if (n == 0) {
        if (view_) view_->FunctionKeyBarChanged();
        return;
    }
    const MaskWindowMetrics m = view_ ? view_->Metrics(*this) : MaskView().Metrics(*this);
    if (static_cast<int>(fkSlots_.size()) < n) fkSlots_.resize(static_cast<size_t>(n));
    // The inset's left edge is the inner width less the inset width and one gap.
    faqInsetLeft_ = m.InnerWidth - m.FAQInsetWidth - fkLayout_.Gap;
    const int w = m.FKButtonWidth;
    // Free space is what the panel leaves after margins and one gap per key. With several keys,
    // buttons and labels are also subtracted and the rest is spread over the n - 1 spaces between
    // keys. Example: 600 - 10 - 50 - 4*3 = 528, minus buttons 3*30 and labels 60+80+70 leaves 228,
    // so spacing is 114.
    double libero = m.FKPanelWidth - fkLayout_.LeftMargin - fkLayout_.RightReserve - fkLayout_.Gap * n;
    int spaziatura = 0;
    if (n > 1) {
        for (const auto& t : bar) libero -= t.LabelWidth + w;
        spaziatura = roundHalfEven(libero / (n - 1));
    } else {
        // A single key gets all free space as spacing, which only affects the running x after it.
        spaziatura = static_cast<int>(libero);
    }
    const bool soloLettura = ContestoMaschere::Corrente().SoloLettura();
    int x = fkLayout_.LeftMargin;
    for (int i = 0; i < n; ++i) {
        FKSlot& s = fkSlots_[static_cast<size_t>(i)];
        const MaskLibrary::FKBarTag& t = bar[static_cast<size_t>(i)];
        s.KeyType = t.KeyType;
        // The key label comes from the context's key table only for a key type inside its range;
        // otherwise it stays empty.
        s.KeyLabel = t.KeyType >= 0 && t.KeyType < ContestoMaschere::NumeroTasti
                         ? ContestoMaschere::Corrente().Tasto(t.KeyType).Label
                         : QString();
        // Layout runs left to right: button, gap, label, then the spacing before the next button.
        s.ButtonLeft = x;
        x += w + fkLayout_.Gap;
        s.LabelLeft = x;
        s.LabelWidth = t.LabelWidth;
        QString c = t.Caption;
        while (c.endsWith(QLatin1Char(' '))) c.chop(1);
        s.Caption = c;
        x += t.LabelWidth + spaziatura;
        // Key types 2, 8 and 9 are disabled and greyed on a read-only run, the same set ExecFKey
        // refuses.
        const bool bloccato = soloLettura && (t.KeyType == 2 || t.KeyType == 8 || t.KeyType == 9);
        s.Enabled = !bloccato;
        s.Grey = bloccato;
        s.Visible = true;
    }
    if (view_) view_->FunctionKeyBarChanged();
}

// Position is 1-based in the bar. Out-of-range position, level or key type answers false;
// otherwise the current level's FKCheck flag for that key type must equal 1.
bool Mask::FKeyNeedsCheck(int position) const {
    if (position < 1 || position > static_cast<int>(fkBar_.size())) return false;
    if (CurLevel < 1 || CurLevel > static_cast<int>(levelTags_.size())) return false;
    const int t = fkBar_[static_cast<size_t>(position - 1)].KeyType;
    return t >= 0 && t < MaskLibrary::FunctionKeyTypes && levelTags_[static_cast<size_t>(CurLevel - 1)].FKCheck[static_cast<size_t>(t)] == 1;
}

// Refused with a buzz, returning false, when the button has no look, is hidden, is out of range,
// is on another page, or belongs to a level other than the current one. Level 0 means any level.
bool Mask::PressButton(int button) {
    const ButtonLook* l = ButtonAppearance(button);
    const bool pronto = l && !l->Hidden && button < static_cast<int>(buttons_.size()) &&
                        buttTags_[static_cast<size_t>(button - 1)].Page == CurPage &&
                        (buttTags_[static_cast<size_t>(button - 1)].Level == 0 ||
                         buttTags_[static_cast<size_t>(button - 1)].Level == CurLevel);
    if (!pronto) {
        playCommonSound(QStringLiteral("Buz.wav"));
        return false;
    }
    // The pressed button number is stored before its custom action runs. runRecordedAction resets
    // it to 0 at the start of each recorded action.
    ButtonPressed = button;
    runCustom(buttTags_[static_cast<size_t>(button - 1)].Action);
    return true;
}

// Finds the row of the active field inside the movement group of the current page and level. It
// scans entries First to First + Count - 1 (1-based in movements_) for a StrField entry with the
// field's control index. It returns 0 when no field is active, there is no group, or nothing
// matches.
int Mask::ActiveMovementRow() const {
    if (ActiveObj.ObjType != 1 || !validField(ActiveObj.ObjIdx)) return 0;
    const MovementGroup* g = group(CurPage, CurLevel);
    if (!g) return 0;
    const int controllo = tag(ActiveObj.ObjIdx).ControlIndex;
    for (int k = g->First; k < g->First + g->Count; ++k) {
        const auto& m = movements_[static_cast<size_t>(k - 1)];
        if (m.Kind == QLatin1String("StrField") && m.ControlIndex == controllo) return m.Row;
    }
    return 0;
}

void Mask::ExecFKey(int position) {
    if (position < 1 || position > static_cast<int>(fkBar_.size())) return;
    if (CurLevel < 1 || CurLevel > static_cast<int>(levelTags_.size())) return;
    const int t = fkBar_[static_cast<size_t>(position - 1)].KeyType;
    if (t < 0 || t >= MaskLibrary::FunctionKeyTypes) return;
    // Both the action and the row-button base come from the current level's tag, indexed by key
    // type.
    const int azione = levelTags_[static_cast<size_t>(CurLevel - 1)].FKAction[static_cast<size_t>(t)];
    const int primoPulsante = levelTags_[static_cast<size_t>(CurLevel - 1)].FKRowButton[static_cast<size_t>(t)];
    if (primoPulsante > 0) {
        // The key presses the button of the active field's row, as a click
        // on it would; with no row there is nothing to press.
        const int riga = ActiveMovementRow();
        if (riga < 1) playCommonSound(QStringLiteral("Buz.wav"));
        else PressButton(primoPulsante + riga - 1);
        return;
    }
    ContestoMaschere& contesto = ContestoMaschere::Corrente();
    // A key that would write, on a run that may not: refused aloud, never
    // a key that does nothing.
    if ((t == 2 || t == 8 || t == 9) && contesto.SoloLettura()) {
        playCommonSound(QStringLiteral("Buz.wav"));
        const QString tasto = contesto.Tasto(t).Label;
        contesto.Rispondi((tasto.isEmpty() ? QStringLiteral("Tasto") : tasto) + QStringLiteral(" non attivo: ") +
                              contesto.MotivoSoloLettura() + QStringLiteral(". Nulla e' stato registrato."),
                          true);
        return;
    }
    // Key types 2 and 8 only run their custom action; the engine adds nothing.
    if (t == 2 || t == 8) {
        runCustom(azione);
    } else if (t == 9) {
        // The answer count is taken first so a status message written by the action itself can be
        // detected afterwards.
        const int risposte = contesto.NumeroRisposte();
        // Action 0 means the engine's own database write instead of a custom action.
        if (azione == 0) DBWrite();
        else runCustom(azione);
        // An action that closed the mask itself has nothing left to close.
        if (MaskUnloaded) return;
        // The engine's own save (its write, or the level's closing save)
        // answers on the status line unless the action already did.
        const bool salvata = !ExitError && (azione == 0 || CurLevel == 1);
        if (salvata && contesto.NumeroRisposte() == risposte) contesto.Rispondi(QStringLiteral("Registrazione eseguita."), false);
        // At level 1 a save without ExitError also closes the mask, after its sound.
        if (!ExitError && CurLevel == 1) {
            playCommonSound(QStringLiteral("Registra.wav"));
            Unload();
        }
    } else {
        runCustom(azione);
    }
}

// ===========================================================================
// Error balloon
// ===========================================================================

void Mask::drawErrorText(const QString& text) {
    // Sizes the balloon to the measured text plus three pixels' worth of twips each way. It is
    // left hidden, and its position is set later by placeErrorBox.
    const MaskWindowMetrics m = view_ ? view_->Metrics(*this) : MaskView().Metrics(*this);
    const QSize t = view_ ? view_->TextSize(text) : MaskView().TextSize(text);
    balloon_.Visible = false;
    balloon_.Text = text;
    balloon_.Height = t.height() + 3 * m.TwipsPerPixelY;
    balloon_.Width = t.width() + 3 * m.TwipsPerPixelX;
}

void Mask::placeErrorBox() {
    const int areaW = maskBoxRect_.width(), areaH = maskBoxRect_.height();
    // Near the active field, the balloon goes just above the field. If that would start above the
    // area, it goes just below the field instead. Its left edge is pulled in so the right edge
    // stays inside the area width.
    if (ErrorNearField && ActiveObj.ObjType == 1 && validField(ActiveObj.ObjIdx)) {
        const MaskLibrary::StrTag& t = tag(ActiveObj.ObjIdx);
        int top = hdr_.FieldAreaTop + t.Top - balloon_.Height;
        if (top < 0) top = hdr_.FieldAreaTop + t.Top + t.Height;
        int left = t.Left;
        if (left + balloon_.Width > areaW) left = areaW - balloon_.Width;
        balloon_.Left = left;
        balloon_.Top = top;
    } else {
        // Otherwise it is centred. Example: area 6000 by 4000 and balloon 2000 by 500 gives left
        // 2000 and top 1750.
        balloon_.Left = roundHalfEven((areaW - balloon_.Width) / 2.0);
        balloon_.Top = roundHalfEven((areaH - balloon_.Height) / 2.0);
    }
}

// Positioning comes first so the view sees the final place when notified; the error sound plays
// last.
void Mask::showBalloon() {
    placeErrorBox();
    balloon_.Visible = true;
    ErrorShown = true;
    if (view_) view_->BalloonChanged();
    playCommonSound(QStringLiteral("Errore.wav"));
}

// errnum is 1-based into the current project's messages. With no project or an out-of-range
// number, nothing is shown.
void Mask::DisplayError(int errnum, const std::optional<QVariant>& center) {
    const MaskLibrary::MaskProject* p = MaskLibrary::CurrentProject();
    if (!p || errnum < 1 || errnum > p->ErrorMsgs().size()) return;
    drawErrorText(p->ErrorMsgs().at(errnum - 1));
    // Only a boolean true turns ErrorNearField off; nothing here turns it back on, so later errors
    // stay centred too.
    if (center && center->typeId() == QMetaType::Bool && center->toBool()) ErrorNearField = false;
    showBalloon();
}

// A pending ExitError swallows exactly one message: the flag is cleared and nothing is drawn.
void Mask::IDisplayError(const QString& errmsg) {
    if (ExitError) {
        ExitError = false;
        return;
    }
    drawErrorText(errmsg);
    showBalloon();
}

void Mask::HideError() {
    balloon_.Visible = false;
    if (view_) view_->BalloonChanged();
}

// ===========================================================================
// Input port: keys and clicks become recorded actions
// ===========================================================================

void Mask::postAction() {
    // runQueued_ collapses any number of posts made before the queued call runs into a single run.
    // The queued connection makes the run happen from the event loop, after the current input
    // handler has returned.
    if (runQueued_) return;
    runQueued_ = true;
    QMetaObject::invokeMethod(this, &Mask::EventsHandler_GotFocus, Qt::QueuedConnection);
}

// Every recorded input consumes the key, stores it for the action to read, and schedules the run.
Mask::PortAnswer Mask::record(int keyCode, int shift) {
    KeyConsumed = true;
    keyboard_.SetKey(keyCode, shift);
    postAction();
    return PortAnswer::Consume;
}

Mask::PortAnswer Mask::VRInputPort_KeyDown(int keyCode, int shift) {
    // Each key starts from an empty action and a cleared key, so only the branch taken decides
    // what runs.
    if (MaskUnloaded) return PortAnswer::None;
    InputAction = ObjRef{};
    keyboard_.SetKey(0, 0);
    const bool conCampo = ActiveObj.ObjType == 1 && validField(ActiveObj.ObjIdx);
    // Shift+Tab is turned into a plain Up before previewing and recording.
    if (keyCode == kUp || (keyCode == kTab && shift == 1)) {
        if (keyCode == kTab) {
            keyCode = kUp;
            shift = 0;
        }
        InputAction = MovePreview(keyCode, shift);
        return record(keyCode, shift);
    }
    if (keyCode == kDown || keyCode == kEnter) {
        InputAction = NextFieldAction(keyCode);
        return record(keyCode, shift);
    }
    // Plain Tab acts as Enter only when a grid exists and is not off; otherwise it falls to the
    // later checks.
    if (keyCode == kTab && shift == 0 && grid_ && !grid_->GridOff()) {
        InputAction = NextFieldAction(kEnter);
        return record(kEnter, shift);
    }
    // Shift+Delete empties an editable active field, writing Automatico for field type 5. It then
    // moves on as Enter would.
    if (keyCode == kDelete && shift == 1 && conCampo) {
        const int f = ActiveObj.ObjIdx;
        if (tag(f).Editable != 0) setBoxText(f, tag(f).FieldType == 5 ? QStringLiteral("Automatico") : QString(), 0);
        InputAction = NextFieldAction(kEnter);
        return record(keyCode, shift);
    }
    // At level 1, or with no level, Esc closes the mask at once without recording. Deeper, it
    // records the escape-level action -1.
    if (keyCode == kEsc) {
        if (level1OrNone()) {
            KeyConsumed = true;
            Unload();
            return PortAnswer::Consume;
        }
        InputAction = ObjRef{-1, 0};
        return record(keyCode, shift);
    }
    if (keyCode == kPgUp) {
        // With several pages and a page before this one, PgUp records a move to that page.
        // Otherwise it records -2 with index 1, which runs the header's page-up action.
        InputAction = hdr_.PageCount > 1 && CurPage > 1 ? ObjRef{3, CurPage - 1} : ObjRef{-2, 1};
        return record(keyCode, shift);
    }
    if (keyCode == kPgDn) {
        InputAction = hdr_.PageCount > 1 && CurPage < hdr_.PageCount ? ObjRef{3, CurPage + 1} : ObjRef{-2, 2};
        return record(keyCode, shift);
    }
    // F1 runs field help immediately, outside the recorded-action path.
    if (keyCode == kF1) {
        KeyConsumed = true;
        Customs::EseguiProtetto([&] { FieldHelp(); }, this);
        return PortAnswer::Consume;
    }
    if (keyCode == kF2) {
        InputAction = ObjRef{7, 0};
        return record(keyCode, shift);
    }
    if (keyCode == kF5) {
        InputAction = ObjRef{9, 0};
        return record(keyCode, shift);
    }
    if (keyCode == kF6) {
        // F6 converts the active field immediately; the key is still recorded with an empty
        // action.
        if (conCampo) Customs::EseguiProtetto([&] { convertLireEuro(); }, this);
        return record(keyCode, shift);
    }
    // For these codes the first key type in the context whose KeyCode matches is looked up in the
    // bar. If the bar has it, the action becomes a press at that 1-based bar position; otherwise
    // the action stays empty but the key is still recorded.
    if (keyCode == 114 || keyCode == 115 || (keyCode >= 118 && keyCode <= 123)) {
        for (int t = 0; t < ContestoMaschere::NumeroTasti; ++t) {
            if (ContestoMaschere::Corrente().Tasto(t).KeyCode != keyCode) continue;
            for (size_t p = 0; p < fkBar_.size(); ++p) {
                if (fkBar_[p].KeyType == t) {
                    InputAction = ObjRef{4, static_cast<int>(p) + 1};
                    break;
                }
            }
            break;
        }
        return record(keyCode, shift);
    }
    // Any other key goes to the active field's editor. KeyConsumed false makes the matching KeyUp
    // pass as well.
    if (conCampo) {
        KeyConsumed = false;
        return PortAnswer::Pass;
    }
    return record(keyCode, shift);
}

// KeyUp repeats whatever its KeyDown decided.
Mask::PortAnswer Mask::VRInputPort_KeyUp(int, int) { return KeyConsumed ? PortAnswer::Consume : PortAnswer::Pass; }

Mask::PortAnswer Mask::VRInputPort_MouseDown(const std::optional<ObjRef>& target, int button, int, int x, int y) {
    keyboard_.SetKey(0, 0);
    if (!target || MaskUnloaded) return PortAnswer::None;
    InputAction = *target;
    const bool conCampo = ActiveObj.ObjType == 1;
    // Maps a box number to the field tag it shows, or 0 for a box outside 1..BoxCount.
    auto campoDelBox = [&](int box) { return box >= 1 && box <= BoxCount() ? boxes_[static_cast<size_t>(box)].Tag : 0; };
    if (button == 1) {
        switch (target->ObjType) {
        case 1: {
            const int f = campoDelBox(target->ObjIdx);
            InputAction.ObjIdx = f;
            // A click on the field already active goes through to it. A click on another field
            // records that field and schedules the run.
            if (conCampo && f == ActiveObj.ObjIdx) {
                LeftDownConsumed = false;
                return PortAnswer::Pass;
            }
            LeftDownConsumed = true;
            postAction();
            return PortAnswer::Consume;
        }
        case 0:
            LeftDownConsumed = true;
            return PortAnswer::Consume;
        // These objects act on button release, so the press passes through untouched.
        case 2: case 4: case 8:
            LeftDownConsumed = false;
            return PortAnswer::Pass;
        case 3: {
            // A tab-strip click records a page change only when TabFromPoint finds a page;
            // otherwise the action is emptied.
            const int p = TabFromPoint(x, y);
            LeftDownConsumed = true;
            if (p > 0) {
                InputAction = ObjRef{3, p};
                postAction();
            } else {
                InputAction = ObjRef{};
            }
            return PortAnswer::Consume;
        }
        case 6:
            HideError();
            LeftDownConsumed = true;
            return PortAnswer::Consume;
        default:
            return PortAnswer::None;
        }
    }
    // The right button never records an action. It only passes through on the active field and
    // hides the balloon when clicked.
    if (button == 2) {
        if (target->ObjType == 1) {
            const int f = campoDelBox(target->ObjIdx);
            InputAction.ObjIdx = f;
            if (conCampo && f == ActiveObj.ObjIdx) {
                RightDownConsumed = false;
                return PortAnswer::Pass;
            }
            RightDownConsumed = true;
            return PortAnswer::Consume;
        }
        if (target->ObjType == 6) HideError();
        RightDownConsumed = true;
        return PortAnswer::Consume;
    }
    return PortAnswer::Consume;
}

Mask::PortAnswer Mask::VRInputPort_MouseUp(const std::optional<ObjRef>& target, int button, int, int, int) {
    keyboard_.SetKey(0, 0);
    // A release whose press was consumed is consumed too, so a press and release pair acts once;
    // button 4 is always consumed.
    if (button == 4 || (button == 2 && RightDownConsumed) || (button == 1 && LeftDownConsumed)) return PortAnswer::Consume;
    if (!target || MaskUnloaded) return PortAnswer::None;
    switch (target->ObjType) {
    case 1:
        return PortAnswer::Pass;
    case 2:
        InputAction = ObjRef{2, target->ObjIdx};
        postAction();
        return PortAnswer::None;
    case 4: {
        InputAction = ObjRef{4, target->ObjIdx};
        // A click on bar position 1 whose key has Code 27 is recorded as the same {-1, 0} action
        // the Esc key records.
        if (target->ObjIdx == 1 && !fkBar_.empty()) {
            const int t = fkBar_.front().KeyType;
            if (t >= 0 && t < ContestoMaschere::NumeroTasti && ContestoMaschere::Corrente().Tasto(t).Code == 27) {
                InputAction = ObjRef{-1, 0};
            }
        }
        postAction();
        return PortAnswer::None;
    }
    case 8:
        InputAction = ObjRef{8, -1};
        postAction();
        return PortAnswer::None;
    default:
        return PortAnswer::None;
    }
}

Mask::PortAnswer Mask::VRInputPort_DoubleClick(const std::optional<ObjRef>& target, int button, int, int, int) {
    keyboard_.SetKey(0, 0);
    // A right double click is consumed and marks the right press consumed, so its release is
    // swallowed as well.
    if (button == 2) {
        RightDownConsumed = true;
        return PortAnswer::Consume;
    }
    if (!target || MaskUnloaded) return PortAnswer::None;
    if (target->ObjType == 1) {
        const int box = target->ObjIdx;
        const int f = box >= 1 && box <= BoxCount() ? boxes_[static_cast<size_t>(box)].Tag : 0;
        // A double click on the active field passes through. On any other field it returns None
        // and records nothing.
        if (ActiveObj.ObjType == 1 && f == ActiveObj.ObjIdx) {
            LeftDownConsumed = false;
            return PortAnswer::Pass;
        }
        return PortAnswer::None;
    }
    LeftDownConsumed = true;
    return PortAnswer::Consume;
}

// In the non-client area the left press passes and clears the left flag; a right press is consumed
// and sets the right flag.
Mask::PortAnswer Mask::VRInputPort_NCMouseDown(int button) {
    if (button == 1) {
        LeftDownConsumed = false;
        return PortAnswer::Pass;
    }
    if (button == 2) RightDownConsumed = true;
    return PortAnswer::Consume;
}

Mask::PortAnswer Mask::VRInputPort_NCDoubleClick(int button) { return VRInputPort_NCMouseDown(button); }

// ===========================================================================
// Running the recorded action
// ===========================================================================

void Mask::EventsHandler_GotFocus() {
    // Clearing the queue flag first lets a post made during the run schedule a fresh call.
    runQueued_ = false;
    if (MaskUnloaded) return;
    // A call arriving while an action runs, for example from a modal dialog's event loop, is
    // deferred by rerun_ rather than nested.
    if (running_) {
        // An action is running and let window events through (a modal
        // dialog of its own): the new one runs after it, never inside it.
        rerun_ = true;
        return;
    }
    running_ = true;
    Customs::EseguiProtetto([this] { runRecordedAction(); }, this);
    running_ = false;
    // actionRun is emitted after every run, even one that unloaded the mask.
    emit actionRun();
    // The extra run reads InputAction as it is then, so only the most recently recorded action
    // runs; earlier ones are overwritten.
    if (rerun_ && !MaskUnloaded) {
        rerun_ = false;
        postAction();
    }
}

void Mask::runRecordedAction() {
    // The action is copied first because the handlers below may record a new InputAction.
    const ObjRef azione = InputAction;
    if (azione.ObjType == 7) {
        if (view_) view_->ShowFAQ(*this, true);
        return;
    }
    if (azione.ObjType == 8 || azione.ObjType == 9) {
        // The video name is the mask code padded to 4 digits and the page padded to 2. Example:
        // code 12, page 3 gives 0012-03.avi. For type 9 the active object's name is added as
        // 0012-03-name.avi.
        QString nome = QStringLiteral("%1-%2").arg(Code(), 4, 10, QLatin1Char('0')).arg(CurPage, 2, 10, QLatin1Char('0'));
        if (azione.ObjType == 9) {
            QString tipo;
            int indice = 0;
            nome += QLatin1Char('-') + GetActiveObj(tipo, indice);
        }
        nome += QStringLiteral(".avi");
        const QString cartella = ContestoMaschere::Corrente().CartellaProgramma() + QStringLiteral("videohelp/");
        if (QFileInfo::exists(cartella + nome)) {
            if (view_) view_->PlayVideo(cartella, nome);
            return;
        }
        // Besides the buzz, the status line says why nothing shows: most
        // office computers have no sound, and this program installs no
        // videos.
        playCommonSound(QStringLiteral("Buz.wav"));
        // Finding any .avi in the folder tells apart a page without a video from a program with no
        // videos installed.
        const bool video = !QDir(cartella).entryList({QStringLiteral("*.avi")}, QDir::Files).isEmpty();
        ContestoMaschere::Corrente().Rispondi(
            video ? QStringLiteral("Nessun video di aiuto per questa pagina (%1).").arg(nome)
                  : QStringLiteral("Video di aiuto non disponibile: i video di aiuto non sono installati con questo programma "
                                   "(cartella PrgLIQ/videohelp)."),
            true);
        return;
    }
    // Any shown balloon is hidden before the action, so an error lasts until the next input.
    if (ErrorShown) {
        HideError();
        ErrorShown = false;
    }
    // Per-action state is reset. If the action clears RedrawNow, the mask box is refreshed once at
    // the end.
    RedrawNow = true;
    PrevActiveObj = ActiveObj;
    MovePending = MoveToObj = false;
    MoveToLevel = 0;
    BulkCheckRunning = false;
    ButtonPressed = 0;
    ActionObj = ObjRef{};
    focusChosen_ = false;
    if (azione.ObjType == -1) {
        keyboard_.SetKey(0, 0);
        EscapeLevel();
    } else if (azione.ObjType == -2) {
        // The simulated PgUp or PgDn key is set before the header's page action runs, so that
        // action can read it.
        if (azione.ObjIdx == 1) {
            keyboard_.SetKey(kPgUp, 0);
            runCustom(hdr_.OnPageUp);
        } else {
            keyboard_.SetKey(kPgDn, 0);
            runCustom(hdr_.OnPageDown);
        }
    } else if (ActiveObj.ObjType != 1) {
        ExecAction(azione);
    } else {
        ActionObj = azione;
        ExecFieldAction(azione);
    }
    keyboard_.SetKey(0, 0);
    if (MaskUnloaded) return;
    // A restart after saving takes precedence over a pending move; either can unload the mask,
    // hence the second check.
    if (RestartPending) RestartAfterSave();
    else if (MovePending) ActivatePendingObj();
    if (MaskUnloaded) return;
    if (!RedrawNow) {
        RedrawNow = true;
        refreshMaskBox();
    }
    // Focus is applied only when the action chose a target and the window is enabled, or when
    // there is no view.
    if ((!view_ || view_->WindowEnabled()) && focusChosen_) applyFocus();
}
