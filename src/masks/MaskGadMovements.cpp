/*
 * Keeps a grid of gadget tab indices by (row, column), filled by ImportMovements, and answers
 * which gadget a key leads to from the current one. byCell_ is scanned in reading order and
 * byTabIndex_ finds the current gadget's cell. Searches skip hidden or disabled gadgets, wrap
 * between the last and first row, and treat a row as ending at its first empty column. The
 * previews return false until a non-empty import with a window, and while that window is inactive.
 */
#include "masks/MaskGadMovements.h"

#include <algorithm>

MaskGadMovements::Window::~Window() = default;

void MaskGadMovements::ImportMovements(const Window* window, const std::vector<int>& gads,
                                       const std::vector<int>& rows, const std::vector<int>& cols) {
    // Lists of different lengths are cut to the shortest one, so extra entries are ignored.
    const size_t n = std::min({gads.size(), rows.size(), cols.size()});
    byCell_.clear();
    byTabIndex_.clear();
    // The maps are cleared before this test, so an empty or windowless import also drops the
    // previous grid.
    if (n == 0 || !window) {
        gridOff_ = true;
        noGadgets_ = true;
        gridRows_ = 0;
        return;
    }
    window_ = window;
    gridOff_ = false;
    noGadgets_ = false;
    gridRows_ = 1;
    for (size_t i = 0; i < n; ++i) {
        // The row count is the largest row seen, at least 1, and counts skipped duplicates too.
        gridRows_ = std::max(gridRows_, rows[i]);
        // A repeated cell or text box keeps its first entry.
        const Cell c{rows[i], cols[i]};
        if (byCell_.count(c) || byTabIndex_.contains(gads[i])) continue;
        byCell_[c] = gads[i];
        byTabIndex_.insert(gads[i], c);
    }
}

bool MaskGadMovements::ControlIsVisible(int gadget) const { return window_ && window_->GadgetVisible(gadget); }

bool MaskGadMovements::inForce() const {
    return !gridOff_ && !noGadgets_ && window_ && window_->GridWindowActive();
}

bool MaskGadMovements::usable(const Cell& c) const {
    auto it = byCell_.find(c);
    if (it == byCell_.end()) return false;
    return ControlIsVisible(it->second) && window_->GadgetEnabled(it->second);
}

int MaskGadMovements::rowLength(int row) const {
    // Only the unbroken run from column 1 counts: cells (2,1), (2,2) and (2,4) give 2, so row
    // scans never reach (2,4).
    int n = 0;
    while (hasGadget({row, n + 1})) ++n;
    return n;
}

int MaskGadMovements::wrapRow(int row) const {
    // Only one step past an edge is wrapped: with 3 rows, 4 becomes 1 and 0 becomes 3.
    if (row > gridRows_) return 1;
    if (row < 1) return gridRows_;
    return row;
}

// Reading order from the cell after (r, c), wrapping from the last row to
// the first. The search of the original stopped only when it came back to
// its start at a row change, which never happens for a start cell away from
// column 1 when nothing is usable; after every row has been read once more
// nothing new can be found, so the search ends there.
std::optional<MaskGadMovements::Cell> MaskGadMovements::searchForward(int r, int c) const {
    int cr = r, cc = c + 1;
    int giri = 0;
    for (;;) {
        while (hasGadget({cr, cc})) {
            if (usable({cr, cc})) return Cell{cr, cc};
            ++cc;
        }
        // A start at column 0 means the row is read from column 1, and setting c to 1 lets the
        // stop test recognise a return there.
        if (c == 0) c = 1;
        cr = wrapRow(cr + 1);
        cc = 1;
        if (cr == r && cc == c) return std::nullopt;
        if (++giri > gridRows_ + 1) return std::nullopt;
    }
}

std::optional<MaskGadMovements::Cell> MaskGadMovements::searchBackward(int r, int c) const {
    int cr = r, cc = c - 1;
    int giri = 0;
    for (;;) {
        while (hasGadget({cr, cc})) {
            if (usable({cr, cc})) return Cell{cr, cc};
            --cc;
        }
        cr = wrapRow(cr - 1);
        // Resumes at the end of the unbroken run of the row above.
        cc = rowLength(cr);
        if (cr == r && cc == c) return std::nullopt;
        if (++giri > gridRows_ + 1) return std::nullopt;
    }
}

std::optional<MaskGadMovements::Cell> MaskGadMovements::searchPreviousRow(int r) const {
    int riga = r;
    // Reads each row above from left to right, wrapping, and tries the current row last: from row
    // 2 of 3 the order is 1, 3, 2.
    for (int k = 0; k < gridRows_; ++k) {
        riga = wrapRow(riga - 1);
        const int n = rowLength(riga);
        for (int col = 1; col <= n; ++col) {
            if (usable({riga, col})) return Cell{riga, col};
        }
    }
    return std::nullopt;
}

std::optional<MaskGadMovements::Cell> MaskGadMovements::searchNextRow(int r) const {
    return searchForward(wrapRow(r + 1), 0);
}

bool MaskGadMovements::FirstGadgetPreview(int& curr_gad) const {
    if (!inForce()) return false;
    auto c = searchForward(1, 0);
    if (!c) return false;
    curr_gad = byCell_.at(*c);
    return true;
}

bool MaskGadMovements::NextMovePreview(int& keyCode, int shift, int& newcurr_gad, int currgadget) {
    if (!inForce()) return false;
    auto it = byTabIndex_.constFind(currgadget);
    if (it == byTabIndex_.constEnd()) return false;
    const Cell corrente = *it;
    std::optional<Cell> trovata;
    // Unshifted 13 reads forward. Shifted 13 and unshifted 38 read backward. Shifted 38 takes the
    // first usable cell of a row above, and unshifted 40 the first of a row below.
    if (keyCode == 13 && shift == 0) {
        trovata = searchForward(corrente.first, corrente.second);
    } else if (keyCode == 38 && shift == 1) {
        trovata = searchPreviousRow(corrente.first);
    } else if ((keyCode == 13 && shift == 1) || (keyCode == 38 && shift == 0)) {
        trovata = searchBackward(corrente.first, corrente.second);
    } else if (keyCode == 40 && shift == 0) {
        trovata = searchNextRow(corrente.first);
    } else if (keyCode == 40 && shift == 1) {
        keyCode = 0;
        return false;
    } else {
        return false;
    }
    if (!trovata) return false;
    newcurr_gad = byCell_.at(*trovata);
    // A wrapped search can land back on the current cell, which sets this false. Failed previews
    // leave it unchanged.
    movedToOther_ = *trovata != corrente;
    return true;
}
