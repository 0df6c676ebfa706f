// The movement grid: first field, the moves of each key, wrap-around, and
// searches that always end.
#include "masks/MaskGadMovements.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

class Finestra : public MaskGadMovements::Window {
public:
    std::set<int> nascosti, disabilitati;
    bool attiva = true;
    bool GadgetVisible(int g) const override { return !nascosti.count(g); }
    bool GadgetEnabled(int g) const override { return !disabilitati.count(g); }
    bool GridWindowActive() const override { return attiva; }
};

// Gadget numbers are row * 10 + column, so an answer reads as its cell.
struct Griglia {
    Finestra f;
    MaskGadMovements g;
    explicit Griglia(std::initializer_list<std::pair<int, int>> celle) {
        std::vector<int> gads, righe, colonne;
        for (auto [r, c] : celle) {
            gads.push_back(r * 10 + c);
            righe.push_back(r);
            colonne.push_back(c);
        }
        g.ImportMovements(&f, gads, righe, colonne);
    }
    int muovi(int da, int tasto, int shift = 0) {
        int nuovo = 0;
        return g.NextMovePreview(tasto, shift, nuovo, da) ? nuovo : 0;
    }
};

TEST(MaskGadMovementsTest, KeysLeadToTheirNeighbours) {
    Griglia gr{{1, 1}, {1, 2}, {2, 1}, {2, 2}};
    gr.f.disabilitati = {12};
    struct Caso {
        int da, tasto, shift, atteso;
    };
    const Caso casi[] = {
        {11, 13, 0, 21},   // Enter skips the disabled (1,2)
        {21, 38, 0, 11},   // Up goes back in reading order
        {22, 38, 1, 11},   // Shift+Up: the first usable of the previous row
        {11, 40, 0, 21},   // Down: the first usable of the next row
        {22, 13, 0, 11},   // Enter at the last wraps to the first
        {11, 13, 1, 22},   // Shift+Enter at the first wraps to the last
        {11, 9, 0, 0},     // Tab and Left are no grid moves
        {11, 37, 0, 0},
        {99, 13, 0, 0},    // a control not in the grid
        {0, 38, 0, 0},     // no control at all
    };
    for (const Caso& c : casi) EXPECT_EQ(gr.muovi(c.da, c.tasto, c.shift), c.atteso) << c.da << " " << c.tasto;
    int primo = 0;
    ASSERT_TRUE(gr.g.FirstGadgetPreview(primo));
    EXPECT_EQ(primo, 11);
}

TEST(MaskGadMovementsTest, ShiftDownAnswersNothingAndClearsTheKey) {
    Griglia gr{{1, 1}, {2, 1}};
    int tasto = 40, nuovo = 0;
    EXPECT_FALSE(gr.g.NextMovePreview(tasto, 1, nuovo, 11));
    EXPECT_EQ(tasto, 0);
}

TEST(MaskGadMovementsTest, ACellAfterAGapIsNeverReached) {
    Griglia gr{{3, 1}, {3, 3}, {1, 1}};
    EXPECT_EQ(gr.muovi(31, 13), 11);
    EXPECT_EQ(gr.muovi(11, 13), 31);
    EXPECT_EQ(gr.muovi(11, 13, 1), 31);
}

TEST(MaskGadMovementsTest, StartingCellTakesPartOnlyAwayFromTheRowStart) {
    Griglia gr{{1, 1}, {1, 2}};
    gr.f.nascosti = {11};
    EXPECT_EQ(gr.muovi(12, 13), 12);
    EXPECT_FALSE(gr.g.MovedToOther());
    gr.f.nascosti = {12};
    EXPECT_EQ(gr.muovi(11, 13), 0);
}

TEST(MaskGadMovementsTest, RowsMayStartBelowTheFirst) {
    Griglia gr{{2, 1}, {3, 1}};
    EXPECT_EQ(gr.muovi(21, 38, 1), 31);   // over the empty row 1 to the last row
    int primo = 0;
    ASSERT_TRUE(gr.g.FirstGadgetPreview(primo));
    EXPECT_EQ(primo, 21);
}

// A hidden or disabled start cell away from the row's ends used to make the
// search run round for ever; every search must end.
TEST(MaskGadMovementsTest, SearchesFromAnUnusableStartEnd) {
    Griglia gr{{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}};
    gr.f.nascosti = {11, 12, 13, 21, 22};
    for (int da : {11, 12, 13, 21, 22}) {
        for (auto [tasto, shift] : {std::pair{13, 0}, {13, 1}, {38, 0}, {38, 1}, {40, 0}}) {
            EXPECT_EQ(gr.muovi(da, tasto, shift), 0) << da << " " << tasto;
        }
    }
    int primo = 0;
    EXPECT_FALSE(gr.g.FirstGadgetPreview(primo));
    // A grid whose only usable gadget is the hidden start's neighbour.
    gr.f.nascosti = {12};
    EXPECT_EQ(gr.muovi(12, 13), 13);
    EXPECT_EQ(gr.muovi(12, 13, 1), 11);
}

TEST(MaskGadMovementsTest, AGridNotInForceAnswersNothing) {
    Griglia vuota{};
    int primo = -5;
    EXPECT_FALSE(vuota.g.FirstGadgetPreview(primo));
    EXPECT_EQ(primo, -5);
    EXPECT_TRUE(vuota.g.GridOff());
    Griglia gr{{1, 1}};
    gr.f.attiva = false;
    EXPECT_FALSE(gr.g.FirstGadgetPreview(primo));
}

}  // namespace
