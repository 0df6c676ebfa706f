// What a mask model needs from the window that shows it and from the
// desktop around it. The Qt mask window implements it; tests implement it
// with a fake that records what the mask asked for. Every member has a
// harmless default, so a mask also runs with no view at all.
#pragma once

#include <QSize>
#include <QString>

class Mask;

// Sizes of the window parts the mask lays out itself, in twips.
struct MaskWindowMetrics {
    int InnerWidth = 0;      // the window's inner area
    int InnerHeight = 0;
    int FKPanelWidth = 0;    // the function-key panel along the bottom
    int FKPanelHeight = 600;
    int FAQInsetWidth = 700; // the FAQ inset at the panel's right end
    int FKButtonWidth = 495; // one function-key button
    int TwipsPerPixelX = 15;
    int TwipsPerPixelY = 15;
};

class MaskView {
public:
    virtual ~MaskView();

    // ---- The model changed: the view shows it ------------------------------
    virtual void FieldBoxChanged(int /*control*/) {}   // text, caret, visible, enabled, colours
    virtual void LabelChanged(int /*label*/) {}
    virtual void PageShown(int /*page*/) {}            // the page's labels and frames, its boxes, its tab
    virtual void CaptionChanged(const QString& /*caption*/) {}
    virtual void ButtonsChanged() {}                   // mask buttons enabled for the level
    virtual void FunctionKeyBarChanged() {}
    virtual void TabRowsChanged() {}
    virtual void BalloonChanged() {}
    virtual void RefreshMaskBox() {}                   // redraw the mask area once
    virtual void FocusChanged() {}                     // see Mask::Focus()
    // The mask is gone: close the window. The model may be in the middle of
    // an action; delete it later (deleteLater), never from inside this call.
    virtual void Unloaded() {}

    // ---- What the mask asks of the window ---------------------------------
    // Size of a text in the error balloon's font, twips.
    virtual QSize TextSize(const QString& text) const;
    virtual MaskWindowMetrics Metrics(const Mask& mask) const;
    virtual bool WindowEnabled() const { return true; }   // false while a modal child is up
    virtual bool IsActiveWindow() const { return true; }
    virtual void PlaySound(const QString& /*path*/) {}   // without waiting
    virtual void Beep() {}
    // A key was refused because the field box is full: the box flashes, so
    // an office without sound sees the refusal too.
    virtual void FieldFull(int /*control*/) {}

    // ---- ... and of the desktop around it ---------------------------------
    virtual void FunctionEnded(int /*functionId*/) {}
    virtual bool ClosingProject() const { return false; }
    // Opens the lookup window as a child of the mask; it reads its request
    // from Mask::HelpRequest and answers through ReceiveFromChild.
    virtual bool OpenHelpWindow(Mask& /*mask*/) { return false; }
    // FAQ help of the mask (F2, the FAQ button: fromKey true; F1 on a field
    // without help of its own: false).
    virtual void ShowFAQ(Mask& /*mask*/, bool /*fromKey*/) {}
    virtual void PlayVideo(const QString& /*folder*/, const QString& /*file*/) {}
    virtual Mask* ParentMask() const { return nullptr; }
    virtual Mask* ChildMask() const { return nullptr; }
};
