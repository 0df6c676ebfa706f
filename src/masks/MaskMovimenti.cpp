// The mask model: pages, levels and moves.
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
// Pages, levels and moves
// ===========================================================================

bool Mask::GadgetVisible(int gadget) const {
    // Gadget numbers index boxes_ directly, with no -1 offset; any number outside 1..BoxCount()
    // gives false instead of an error.
    return gadget >= 1 && gadget <= BoxCount() && boxes_[static_cast<size_t>(gadget)].Visible;
}

bool Mask::GadgetEnabled(int gadget) const {
    return gadget >= 1 && gadget <= BoxCount() && boxes_[static_cast<size_t>(gadget)].Enabled;
}

// With no view attached, the grid counts as active for as long as the mask is loaded.
bool Mask::GridWindowActive() const { return !MaskUnloaded && (!view_ || view_->IsActiveWindow()); }

// Rebuilds the grid for the current page and level. Only StrField moves whose control index lies
// in 1..BoxCount() are kept, in group order. The grid is created on first use and is always
// re-imported, even with empty lists.
void Mask::LoadLevelMovements() {
    if (!grid_) grid_ = std::make_unique<MaskGadMovements>();
    std::vector<int> gads, righe, colonne;
    if (!NoMovements) {
        const MovementGroup* g = group(CurPage, CurLevel);
        if (g) {
            for (int k = g->First; k < g->First + g->Count; ++k) {
                // Move positions inside a group are 1-based, hence k - 1.
                const auto& m = movements_[static_cast<size_t>(k - 1)];
                if (m.Kind != QLatin1String("StrField") || m.ControlIndex < 1 || m.ControlIndex > BoxCount()) continue;
                gads.push_back(m.ControlIndex);
                righe.push_back(m.Row);
                colonne.push_back(m.Column);
            }
        }
        // The last kept control marks the level's last field for NextFieldAction; with no moves it
        // keeps its previous value, and NoLevelGrid below records the empty grid.
        if (!gads.empty()) LastGridTabIndex = gads.back();
    }
    NoLevelGrid = gads.empty();
    grid_->ImportMovements(this, gads, righe, colonne);
}

// The grid's first gadget is a box; the box's Tag maps it to a field. Returns false with no grid,
// no gadget or an invalid tag.
bool Mask::firstGadget(int& field) {
    if (!grid_) return false;
    int gad = 0;
    if (!grid_->FirstGadgetPreview(gad)) return false;
    field = boxes_[static_cast<size_t>(gad)].Tag;
    return validField(field);
}

ObjRef Mask::MovePreview(int keyCode, int shift) {
    if (!grid_) return ObjRef{};
    // The active field's control index goes to the grid only when a valid field is active;
    // otherwise 0 is passed.
    const int corrente = ActiveObj.ObjType == 1 && validField(ActiveObj.ObjIdx) ? tag(ActiveObj.ObjIdx).ControlIndex : 0;
    int gad = 0;
    int k = keyCode;
    if (!grid_->NextMovePreview(k, shift, gad, corrente)) return ObjRef{};
    const int f = boxes_[static_cast<size_t>(gad)].Tag;
    return validField(f) ? ObjRef{1, f} : ObjRef{};
}

// From the active field, the move stays in the grid unless the field is the level's last one and
// the level lacks StayInLevel. In that case the next level on this page gives its first visible
// valid field.
ObjRef Mask::NextFieldAction(int keyCode) {
    if (ActiveObj.ObjType != 1 || !validField(ActiveObj.ObjIdx) || NoLevelGrid) return ObjRef{};
    const int box = tag(ActiveObj.ObjIdx).ControlIndex;
    if (box == 0) return ObjRef{};
    // A level outside levelTags_ counts as not staying in the level.
    const bool resta = CurLevel >= 1 && CurLevel <= static_cast<int>(levelTags_.size()) &&
                       levelTags_[static_cast<size_t>(CurLevel - 1)].StayInLevel != 0;
    if (resta || box != LastGridTabIndex) return MovePreview(keyCode, 0);
    // The level's last field: on to the next level of this page.
    if (CurPage < 1 || CurPage > static_cast<int>(MovementIndex.size())) return ObjRef{};
    for (const MovementGroup& g : MovementIndex[static_cast<size_t>(CurPage - 1)]) {
        if (g.Level <= CurLevel) continue;
        for (int k = g.First; k < g.First + g.Count; ++k) {
            const auto& m = movements_[static_cast<size_t>(k - 1)];
            if (m.Kind != QLatin1String("StrField") || m.ControlIndex < 1 || m.ControlIndex > BoxCount()) continue;
            const FieldBox& b = boxes_[static_cast<size_t>(m.ControlIndex)];
            if (b.Visible && validField(b.Tag)) return ObjRef{1, b.Tag};
        }
        // Only the first group with a higher level is tried; if none of its fields qualifies,
        // later groups are not searched.
        return ObjRef{};
    }
    return ObjRef{};
}

// focusField and focusMirror only record the target, and applyFocus carries it out, so after
// several calls in one action only the last call counts.
void Mask::focusField(int field) {
    focusChosen_ = true;
    focusTargetKind_ = FocusKind::Field;
    focusTargetControl_ = tag(field).ControlIndex;
}

void Mask::focusMirror() {
    focusChosen_ = true;
    focusTargetKind_ = FocusKind::Mirror;
    focusTargetControl_ = 0;
}

// The focus goes where the action left it. A text box that gets the focus
// shows its value in edit form.
void Mask::applyFocus() {
    // Nothing happens until a target has been chosen. The flag is not cleared here, so a later
    // call applies the same target again.
    if (!focusChosen_) return;
    focusKind_ = focusTargetKind_;
    focusControl_ = focusTargetControl_;
    if (view_) view_->FocusChanged();
    if (focusKind_ == FocusKind::Field) StrField_GotFocus(focusControl_);
}

// Makes the field active, paints it and runs its entry action. Returns false without moving the
// focus if the mask was unloaded, or if stopOnMove is set and a move is now pending; the caller
// must then stop too.
bool Mask::enterField(int field, bool stopOnMove) {
    ActiveObj = ObjRef{1, field};
    PaintFieldActive(ActiveObj);
    runCustom(tag(field).OnEnter);
    if (MaskUnloaded) return false;
    SyncCustomVar(field);
    if (stopOnMove && MovePending) return false;
    focusField(field);
    return true;
}

// Turns CheckField's result into three outcomes. Stop means the check unloaded the mask or
// requested a move, and the caller must obey that first. Invalid means message holds the error;
// Valid is the rest.
Mask::Check Mask::validateCurrent(int field, QString& message) {
    const bool errore = CheckField(field, message);
    if (MaskUnloaded) return Check::Stop;
    SyncCustomVar(field);
    if (MovePending) return Check::Stop;
    return errore ? Check::Invalid : Check::Valid;
}

// Runs an action while no field is active. If the level's grid yields a first field, that field is
// entered instead; afterwards only a page action (type 3) still runs, and any other action is
// dropped.
void Mask::ExecAction(const ObjRef& action) {
    ErrorNearField = false;
    int primo = 0;
    if (firstGadget(primo)) {
        ErrorNearField = true;
        if (!enterField(primo, true)) return;
        if (action.ObjType != 3) return;
        changePage(action.ObjIdx);
        return;
    }
    switch (action.ObjType) {
    // No object: beep and put the focus on the mirror.
    case 0:
        beep();
        focusMirror();
        break;
    case 1:
        if (!validField(action.ObjIdx)) break;
        ActiveObj = action;
        // The field's level is entered before the field itself, so its buttons, function-key bar
        // and grid are in place.
        EnterLevel(tag(action.ObjIdx).Level);
        if (MaskUnloaded) return;
        enterField(action.ObjIdx, true);
        break;
    case 2: {
        const int b = action.ObjIdx;
        if (b < 1 || b > static_cast<int>(buttTags_.size())) break;
        const MaskLibrary::ButtTag& bt = buttTags_[static_cast<size_t>(b - 1)];
        // A button acts only when it belongs to the current level or to level 0 and is not hidden;
        // otherwise nothing runs and the focus target is left unchanged.
        if ((bt.Level == CurLevel || bt.Level == 0) && !ButtonAppearance(b)->Hidden) {
            ButtonPressed = b;
            runCustom(bt.Action);
            if (MovePending || MaskUnloaded) return;
            focusMirror();
        }
        break;
    }
    case 4:
        ExecFKey(action.ObjIdx);
        if (MovePending || MaskUnloaded) return;
        focusMirror();
        break;
    case 3:
        changePage(action.ObjIdx);
        break;
    default:
        break;
    }
}

// Runs an action while a field is active, after taking in its buffer. A move to another field
// validates the current one, and a move to a deeper level also checks the whole level block.
void Mask::ExecFieldAction(const ObjRef& action) {
    FieldToBuffer(ActiveObj);
    ErrorNearField = true;
    const int corrente = ActiveObj.ObjIdx;
    QString msg;
    switch (action.ObjType) {
    case 1: {
        const int f = action.ObjIdx;
        if (f == corrente || !validField(f)) {
            focusField(corrente);
            return;
        }
        // Moving from a field back to a lower level is refused without validation: the focus stays
        // on the current field.
        if (tag(f).Level < tag(corrente).Level) {
            focusField(corrente);
            return;
        }
        const Check c = validateCurrent(corrente, msg);
        if (c == Check::Stop) return;
        if (c == Check::Invalid) {
            IDisplayError(msg);
            focusField(corrente);
            return;
        }
        // The buffer goes back to the field, and the field loses its active colours, only after
        // validation has passed.
        BufferToField(corrente);
        PaintFieldNormal(ActiveObj);
        if (tag(f).Level == tag(corrente).Level) {
            enterField(f, true);
            return;
        }
        // ActiveObj already points at the target while the block is checked. On error, bad names
        // the field to go back to, which is entered even if its entry action requests a move.
        ActiveObj = ObjRef{1, f};
        ObjRef bad;
        const bool errore = CheckLevelBlock(bad, msg);
        if (MovePending || MaskUnloaded) return;
        if (errore) {
            ActiveObj = bad;
            IDisplayError(msg);
            enterField(bad.ObjIdx, false);
            return;
        }
        EnterLevel(tag(f).Level);
        if (MovePending || MaskUnloaded) return;
        enterField(f, true);
        return;
    }
    case 2: {
        const int b = action.ObjIdx;
        if (b >= 1 && b <= static_cast<int>(buttTags_.size())) {
            const MaskLibrary::ButtTag& bt = buttTags_[static_cast<size_t>(b - 1)];
            if ((bt.Level == CurLevel || bt.Level == 0) && !ButtonAppearance(b)->Hidden) {
                bool esegui = true;
                // Only a button tied to a level and marked CheckFirst validates the field first.
                // An invalid field shows its message and the button does not run, but the focus
                // still returns to the field.
                if (bt.Level > 0 && bt.CheckFirst != 0) {
                    const Check c = validateCurrent(corrente, msg);
                    if (c == Check::Stop) return;
                    if (c == Check::Invalid) {
                        IDisplayError(msg);
                        esegui = false;
                    }
                }
                if (esegui) {
                    ButtonPressed = b;
                    runCustom(bt.Action);
                    if (MovePending || MaskUnloaded) return;
                }
            }
        }
        focusField(corrente);
        return;
    }
    case 4: {
        bool esegui = true;
        // Function keys follow the same rule, with FKeyNeedsCheck deciding whether the field is
        // validated first.
        if (FKeyNeedsCheck(action.ObjIdx)) {
            const Check c = validateCurrent(corrente, msg);
            if (c == Check::Stop) return;
            if (c == Check::Invalid) {
                IDisplayError(msg);
                esegui = false;
            }
        }
        if (esegui) {
            ExecFKey(action.ObjIdx);
            if (MovePending || MaskUnloaded) return;
        }
        focusField(corrente);
        return;
    }
    case 3:
        changePage(action.ObjIdx);
        return;
    default:
        beep();
        focusField(corrente);
        return;
    }
}

// First the active field, if any, and its level block must pass their checks. Then the target
// page's first group that has moves and a level at least equal to the current one gives the level
// to enter; with no such group it beeps and stays.
void Mask::changePage(int page) {
    const bool conCampo = ActiveObj.ObjType == 1 && validField(ActiveObj.ObjIdx);
    auto restaDove = [&] {
        if (conCampo) focusField(ActiveObj.ObjIdx);
        else focusMirror();
    };
    // For example, with PageCount 3 and CurPage 2, pages 2, 0 and 4 beep, while pages 1 and 3 go
    // on.
    if (page == CurPage || page < 1 || page > hdr_.PageCount) {
        beep();
        restaDove();
        return;
    }
    if (conCampo) {
        const int corrente = ActiveObj.ObjIdx;
        QString msg;
        const Check c = validateCurrent(corrente, msg);
        if (c == Check::Stop) return;
        if (c == Check::Invalid) {
            IDisplayError(msg);
            enterField(corrente, false);
            return;
        }
        ObjRef bad;
        const bool errore = CheckLevelBlock(bad, msg);
        if (MovePending || MaskUnloaded) return;
        // On a block error the current field is stored and repainted before the bad field becomes
        // active, unlike the Invalid case above, where the current field stays active.
        if (errore) {
            BufferToField(corrente);
            PaintFieldNormal(ActiveObj);
            ActiveObj = bad;
            IDisplayError(msg);
            enterField(bad.ObjIdx, false);
            return;
        }
    }
    const MovementGroup* meta = nullptr;
    if (!NoMovements && page <= static_cast<int>(MovementIndex.size())) {
        for (const MovementGroup& g : MovementIndex[static_cast<size_t>(page - 1)]) {
            // A group with a lower level than the current one is never chosen, so a page change
            // never returns to a shallower level.
            if (g.Level >= CurLevel && g.Count > 0) {
                meta = &g;
                break;
            }
        }
    }
    if (!meta) {
        beep();
        restaDove();
        return;
    }
    const int livello = meta->Level;
    DisplayPage(page);
    // Entering a new level reloads the grid itself; at the same level, only the grid needs
    // reloading for the new page.
    if (livello == CurLevel) LoadLevelMovements();
    else EnterLevel(livello);
    if (MovePending || MaskUnloaded) return;
    int primo = 0;
    if (firstGadget(primo)) {
        enterField(primo, false);
    } else {
        // With no first field, no object is active; the focus target moves to the mirror only if
        // no field was active before.
        ActiveObj = ObjRef{};
        if (!conCampo) focusMirror();
    }
}

// Button b uses buttTags_[b - 1] but buttons_[b], and the loop stops at whichever list ends first.
// A button is visible on its own page when its look is not hidden. It is enabled only if it is
// also on the current level or on level 0.
void Mask::enableLevelButtons() {
    for (int b = 1; b <= static_cast<int>(buttTags_.size()) && b < static_cast<int>(buttons_.size()); ++b) {
        const MaskLibrary::ButtTag& bt = buttTags_[static_cast<size_t>(b - 1)];
        ButtonState& s = buttons_[static_cast<size_t>(b)];
        const ButtonLook* l = ButtonAppearance(b);
        s.Visible = bt.Page == CurPage && !(l && l->Hidden);
        s.Enabled = s.Visible && (bt.Level == 0 || bt.Level == CurLevel);
    }
    if (view_) view_->ButtonsChanged();
}

// Sets the level, then refreshes the buttons, the function-key bar and the grid. It reads the
// record if ReadOnEntry is set and finally runs the level's entry action. A pending move or a
// level without a tag stops before the read.
void Mask::EnterLevel(int level) {
    CurLevel = level;
    enableLevelButtons();
    const MaskLibrary::LevelTag* l =
        level >= 1 && level <= static_cast<int>(levelTags_.size()) ? &levelTags_[static_cast<size_t>(level - 1)] : nullptr;
    if (!l || l->FKBar < 1) {
        fkBar_.clear();
    } else {
        MaskLibrary::LoadFKBar(l->FKBar, fkBar_);
        // For example, a bar loaded with 12 keys and FKCount 8 keeps the first 8; a negative
        // FKCount empties it.
        if (static_cast<int>(fkBar_.size()) > l->FKCount) fkBar_.resize(static_cast<size_t>(std::max(0, l->FKCount)));
    }
    layoutFKBar(fkBar_);
    LoadLevelMovements();
    if (MovePending || !l) return;
    if (l->ReadOnEntry != 0) DBRead();
    if (MaskUnloaded) return;
    runCustom(l->OnEnter);
}

// Fields on the page become visible and enabled according to FieldVisible, and their values are
// pushed to the view. Fields on other pages are hidden, and boxChanged runs only for boxes that
// were visible or enabled.
void Mask::DisplayPage(int page) {
    CurPage = page;
    drawing_.clear();
    caption_ = page >= 1 && page <= ShownPageTitles.size() ? ShownPageTitles.at(page - 1) : QString();
    if (view_) view_->CaptionChanged(caption_);
    for (int f = 1; f <= FieldCount(); ++f) {
        FieldBox& b = boxOf(f);
        if (tag(f).Page == page) {
            b.Visible = b.Enabled = FieldVisible[static_cast<size_t>(f - 1)] != 0;
            boxChanged(f);
            // The single field-text object is pointed at each field before that field's value is
            // written through it.
            strTx_->SetStrTextID(f);
            strTx_->SetValue(value(f));
        } else if (b.Visible || b.Enabled) {
            b.Visible = b.Enabled = false;
            boxChanged(f);
        }
    }
    enableLevelButtons();
    if (view_) view_->PageShown(page);
    // Tabs are counted from 0, pages from 1.
    selectedTab_ = page - 1;
    rotateTabRows();
}

// Restores the field's own colours, but only for a field on the current page; if its box wore the
// focus colours, that record is cleared.
void Mask::PaintFieldNormal(const ObjRef& r) {
    if (r.ObjType != 1 || !validField(r.ObjIdx) || tag(r.ObjIdx).Page != CurPage) return;
    if (tag(r.ObjIdx).ControlIndex == focusBox_) focusBox_ = 0;
    FieldBox& b = boxOf(r.ObjIdx);
    b.BackColor = tag(r.ObjIdx).BackColor;
    b.ForeColor = tag(r.ObjIdx).ForeColor;
    boxChanged(r.ObjIdx);
}

void Mask::PaintFieldActive(const ObjRef& r) {
    if (r.ObjType != 1 || !validField(r.ObjIdx) || !HasBackground) return;
    const int box = tag(r.ObjIdx).ControlIndex;
    // focusBox_ tracks the box painted with the focus colours. When another box takes them, the
    // old box gets back the colours of the field its Tag names now.
    if (focusBox_ != 0 && focusBox_ != box && focusBox_ < static_cast<int>(boxes_.size())) {
        // The box painted before, with the colours of the field it shows now.
        FieldBox& prima = boxes_[static_cast<size_t>(focusBox_)];
        if (validField(prima.Tag)) {
            prima.BackColor = tag(prima.Tag).BackColor;
            prima.ForeColor = tag(prima.Tag).ForeColor;
            boxChanged(prima.Tag);
        }
    }
    focusBox_ = box;
    FieldBox& b = boxOf(r.ObjIdx);
    // A name containing '@' gets fixed colours. Other fields take the current project's focus
    // colours, and keep their own when there is no project.
    if (tag(r.ObjIdx).Name.contains(QLatin1Char('@'))) {
        b.BackColor = 0x00C0FFFF;
        b.ForeColor = 0x000000FF;
    } else {
        const MaskLibrary::MaskProject* p = MaskLibrary::CurrentProject();
        b.BackColor = p ? p->Info().FocusBackColor : b.BackColor;
        b.ForeColor = p ? p->Info().FocusForeColor : b.ForeColor;
    }
    boxChanged(r.ObjIdx);
}

// Carries out a move requested by feature code. MoveToObj means ActiveObj is the target field.
// Otherwise MoveToLevel 0 means a page change and a nonzero value names the level to enter, and in
// both cases the grid's first field becomes active.
void Mask::ActivatePendingObj() {
    PaintFieldNormal(PrevActiveObj);
    int campo = 0;
    if (MoveToObj) {
        ActionObj = ActiveObj;
        if (ActiveObj.ObjType != 1 || !validField(ActiveObj.ObjIdx)) return;
        campo = ActiveObj.ObjIdx;
        // The target's page is shown before its level is entered, so the grid belongs to the right
        // page.
        if (tag(campo).Page != CurPage) DisplayPage(tag(campo).Page);
        if (tag(campo).Level == CurLevel) LoadLevelMovements();
        else EnterLevel(tag(campo).Level);
        if (MaskUnloaded) return;
        focusField(campo);
        PaintFieldActive(ActiveObj);
        runCustom(tag(campo).OnEnter);
        if (MaskUnloaded) return;
        SyncCustomVar(campo);
        return;
    }
    ActiveObj = ObjRef{};
    if (MoveToLevel == 0) {
        // A page change asked by the program: the grid of the level on the
        // page now shown gives its first field.
        LoadLevelMovements();
        if (!firstGadget(campo)) return;
        ActiveObj = ActionObj = ObjRef{1, campo};
        if (tag(campo).Level == CurLevel) LoadLevelMovements();
        else EnterLevel(tag(campo).Level);
    } else {
        // MovePending is cleared first, because EnterLevel skips the record read and the entry
        // action while it is set.
        MovePending = false;
        EnterLevel(MoveToLevel);
        if (MaskUnloaded) return;
        if (!firstGadget(campo)) return;
        ActiveObj = ActionObj = ObjRef{1, campo};
    }
    if (MaskUnloaded) return;
    PaintFieldActive(ActiveObj);
    runCustom(tag(campo).OnEnter);
    if (MaskUnloaded) return;
    SyncCustomVar(campo);
    focusField(campo);
}

// At level 1 or below the mask unloads. Otherwise the page titles are restored and the first page
// that holds the level above is shown. Leaving level 2 also blanks the named labels, clears every
// field and restores the editable flags.
void Mask::EscapeLevel() {
    if (CurLevel <= 1) {
        focusChosen_ = false;
        Unload();
        return;
    }
    const bool ridisegno = RedrawNow;
    RedrawNow = false;
    for (int i = 1; i <= ShownPageTitles.size(); ++i) ShownPageTitles[i - 1] = pageTags_[static_cast<size_t>(i - 1)].Title.trimmed();
    caption_ = CurPage >= 1 && CurPage <= ShownPageTitles.size() ? ShownPageTitles.at(CurPage - 1) : QString();
    if (view_) view_->CaptionChanged(caption_);
    int pagina = 0;
    // Pages are searched from 1. If none has a group for CurLevel - 1, RedrawNow gets its saved
    // value back and no move happens, though the titles and caption are already restored.
    for (int p = 1; p <= static_cast<int>(MovementIndex.size()) && pagina == 0; ++p) {
        if (group(p, CurLevel - 1)) pagina = p;
    }
    if (pagina == 0) {
        RedrawNow = ridisegno;
        return;
    }
    // SetPage shows the page at once. SetLevel then finds a group, since pagina was chosen for
    // having one, and only records the level for ActivatePendingObj.
    SetPage(pagina);
    if (CurLevel == 2) {
        for (size_t i = 0; i < labTags_.size(); ++i) {
            if (!labTags_[i].Name.trimmed().isEmpty()) SetLabel(static_cast<int>(i) + 1, QString());
        }
        Clear();
        for (int f = 1; f <= FieldCount(); ++f) tag(f).Editable = FieldEditable[static_cast<size_t>(f - 1)] != 0 ? 1 : 0;
    }
    SetLevel(CurLevel - 1);
}

// ----- Moves asked by feature code --------------------------------------------

void Mask::SetPage(const QVariant& newPage) {
    // Takes numbers or numeric text rounded half to even, so 2.5 gives page 2; an unreadable value
    // or one outside 1..PageCount is ignored.
    const auto p = toInt16(newPage);
    if (!p || *p < 1 || *p > hdr_.PageCount) return;
    if (*p != CurPage) DisplayPage(*p);
    MovePending = true;
    // Clearing both flags makes ActivatePendingObj treat this as a page change and enter the
    // grid's first field.
    MoveToObj = false;
    MoveToLevel = 0;
}

void Mask::SetLevel(const QVariant& newLevel) {
    const auto l = toInt16(newLevel);
    if (!l || *l < 1 || *l > hdr_.LevelCount || *l == CurLevel) return;
    // The level must have moves on the current page; otherwise the request is dropped.
    if (!group(CurPage, *l)) return;
    MovePending = true;
    MoveToObj = false;
    MoveToLevel = *l;
}

// Only a valid active field gets a name. Type 0 reports NoActiveObj with index 0, and any other
// type leaves objecttype and objidx as the caller passed them.
QString Mask::descriviOggetto(const ObjRef& o, QString& objecttype, int& objidx) const {
    if (o.ObjType == 1 && validField(o.ObjIdx)) {
        objecttype = QStringLiteral("Strfield");
        objidx = o.ObjIdx;
        return tag(o.ObjIdx).Name.trimmed();
    }
    if (o.ObjType == 0) {
        objecttype = QStringLiteral("NoActiveObj");
        objidx = 0;
    }
    return QString();
}

QString Mask::GetActiveObj(QString& objecttype, int& objidx) const { return descriviOggetto(ActiveObj, objecttype, objidx); }

QString Mask::GetNextActiveObj(QString& objecttype, int& objidx) const {
    return descriviOggetto(ActionObj, objecttype, objidx);
}

// A given objname overrides objidx: text is looked up by its trimmed upper-case name, and anything
// else gives 0, which drops the request. The current field's buffer is stored before ActiveObj
// changes.
void Mask::SetActiveObj(const QString& objecttype, int objidx, const std::optional<QVariant>& objname) {
    MoveToObj = false;
    const QString tipo = objecttype.trimmed().toUpper();
    if (tipo != QLatin1String("STRFIELD") && tipo != QLatin1String("STRTEXT")) return;
    if (objname) {
        objidx = 0;
        if (isText(*objname)) objidx = FieldIndex.value(objname->toString().trimmed().toUpper(), 0);
    }
    if (!validField(objidx) || !boxOf(objidx).Visible) return;
    if (ActiveObj.ObjType == 1 && validField(ActiveObj.ObjIdx)) BufferToField(ActiveObj.ObjIdx);
    ActiveObj = ObjRef{1, objidx};
    MovePending = true;
    MoveToObj = true;
}

// Asks where Enter would go from the active field and requests a move there; when no field is
// found, any pending move is cancelled.
void Mask::GoToNextObject() {
    MoveToObj = false;
    const ObjRef meta = NextFieldAction(kEnter);
    if (meta.ObjType == 1) {
        if (ActiveObj.ObjType == 1) PaintFieldNormal(ActiveObj);
        ActiveObj = meta;
        MoveToObj = true;
        MovePending = true;
    } else {
        MovePending = false;
    }
}
