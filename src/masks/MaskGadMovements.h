// The keyboard movement grid of the current level of a mask: which field
// to enter first and which field a movement key leads to. It only answers;
// the mask makes the move. Gadgets are the mask's field text boxes, known by
// their tab index (the text box number).
#pragma once

#include <QHash>

#include <map>
#include <optional>
#include <utility>
#include <vector>

class MaskGadMovements {
public:
    // What the grid asks the window it belongs to.
    class Window {
    public:
        virtual ~Window();
        virtual bool GadgetVisible(int gadget) const = 0;
        virtual bool GadgetEnabled(int gadget) const = 0;
        // The window shows and is the active window of the screen.
        virtual bool GridWindowActive() const = 0;
    };

    // Scan switches; the mask window never changes them and they steer only
    // the self-building scan, which this program does not use.
    bool DetectTextBox = true;
    bool DetectCommandButton = false;
    bool DetectCheckBox = false;
    bool DetectOptionButton = false;
    bool DetectComboBox = false;
    bool DetectOnlyVisibleGadgets = false;
    bool DetectOnlyEnabledGadgets = false;
    bool ScanOnlyVisibleForm = false;
    bool OLEVisibleGadgets = true;

    // gads[i] sits at (rows[i], cols[i]). An empty list switches the grid off.
    void ImportMovements(const Window* window, const std::vector<int>& gads, const std::vector<int>& rows,
                         const std::vector<int>& cols);

    bool FirstGadgetPreview(int& curr_gad) const;
    // From currgadget (0: no control) the gadget the key leads to. Shift+Down
    // clears keyCode.
    bool NextMovePreview(int& keyCode, int shift, int& newcurr_gad, int currgadget);

    bool ControlIsVisible(int gadget) const;
    bool MovedToOther() const { return movedToOther_; }
    bool GridOff() const { return gridOff_; }
    int GridRows() const { return gridRows_; }

private:
    using Cell = std::pair<int, int>;
    bool inForce() const;
    bool usable(const Cell& c) const;
    bool hasGadget(const Cell& c) const { return byCell_.count(c) > 0; }
    int rowLength(int row) const;
    int wrapRow(int row) const;
    std::optional<Cell> searchForward(int r, int c) const;
    std::optional<Cell> searchBackward(int r, int c) const;
    std::optional<Cell> searchPreviousRow(int r) const;
    std::optional<Cell> searchNextRow(int r) const;

    const Window* window_ = nullptr;
    bool gridOff_ = true;
    bool noGadgets_ = true;
    int gridRows_ = 0;
    std::map<Cell, int> byCell_;
    QHash<int, Cell> byTabIndex_;
    bool movedToOther_ = false;
};
