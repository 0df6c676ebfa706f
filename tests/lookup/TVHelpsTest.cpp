// The tree lookup: nodes built from level paths (through the node record
// of the builders), the text that says which branch to open, choosing with Enter, a
// double click or Esc, and the click rules of the plus box and the text.
// The window is shown by a test hook that plays the operator.
#include "lookup/TVHelps.h"

#include "frame/Libreria.h"
#include "lookup/LibreriaAiuti.h"
#include "lookup/TVHelpsView.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

class TVHelpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.ClearList();
        vecchio_ = TVHelps::ImpostaMostra([this](TVHelps& f) {
            f.Form_Activate();
            aperture.push_back(aperti(f));
            if (operatore) operatore(f);
        });
    }
    void TearDown() override {
        TVHelps::ImpostaMostra(vecchio_);
        t.ClearList();
        t.Chiusa = false;
    }

    // Adds a node with the builders' record.
    void nodo(int livello, const QString& codice, const QString& testo) {
        Libreria::NodoAlbero& n = Libreria::AlberoHelp();
        n.Livello = livello;
        n.StCode = codice;
        n.StDesc = testo;
        Libreria::InserisciNodo(n);
    }
    // Two groups of absence types, as the absence help builds them.
    void albero() {
        Libreria::AzzeraLivelli();
        nodo(1, QString(), QStringLiteral("Assenze non retribuite"));
        nodo(2, QStringLiteral("01"), QStringLiteral("Aspettativa"));
        nodo(2, QStringLiteral("02"), QStringLiteral("Sciopero"));
        nodo(1, QString(), QStringLiteral("Assenze retribuite"));
        nodo(2, QStringLiteral("F"), QStringLiteral("Ferie"));
        nodo(2, QStringLiteral("f"), QStringLiteral("ferie solidali"));
    }
    static QStringList aperti(const TVHelps& f) {
        QStringList v;
        for (const TVHelps::Nodo& n : f.Nodi())
            if (n.Expanded) v << n.Key;
        return v;
    }
    int nodoDi(const char* chiave) const { return t.NodoDiChiave(QString::fromLatin1(chiave)); }

    TVHelps& t = TVHelps::Istanza();
    std::function<void(TVHelps&)> operatore;
    std::vector<QStringList> aperture;

private:
    TVHelps::Mostra vecchio_;
};

TEST_F(TVHelpsTest, LevelCountersNumberTheNodes) {
    Libreria::NodoAlbero& n = Libreria::AlberoHelp();
    n.Livelli[0] = 9;
    Libreria::AzzeraLivelli();
    EXPECT_EQ(n.Livelli[0], 9) << "counter 0 is left alone";
    for (int i = 0; i < 3; ++i) nodo(1, QString::number(i), QStringLiteral("gruppo"));
    nodo(2, QStringLiteral("a"), QStringLiteral("primo"));
    nodo(2, QStringLiteral("b"), QString(130, QLatin1Char('x')));
    EXPECT_EQ(n.Livelli[1], 3);
    EXPECT_EQ(n.Livelli[2], 2);
    EXPECT_EQ(n.StDesc.size(), 110) << "the record's own text is cut";
    QStringList chiavi;
    for (const TVHelps::Nodo& x : t.Nodi()) chiavi << x.Key;
    EXPECT_EQ(chiavi, (QStringList{"1@", "2@", "3@", "3@1@", "3@2@"}));
    EXPECT_EQ(t.Nodi()[3].Text, "a - primo");
    EXPECT_EQ(t.Nodi()[3].Tag, "a");
    EXPECT_EQ(t.Nodi()[4].Text.size(), 4 + 110);
    // A new level-1 node starts its children from 1 again.
    nodo(1, QStringLiteral("g"), QStringLiteral("quarto"));
    EXPECT_EQ(n.Livelli[2], 0);
}

TEST_F(TVHelpsTest, PathsMakeTheirMissingAncestorsAndKeepTheFirstEntry) {
    t.InsertNodeA({0, 1}, QStringLiteral("uno"), QStringLiteral("U"));
    t.InsertNodeA({0, 1, 1}, QStringLiteral("uno.uno"), QStringLiteral("UU"));
    t.InsertNodeA({0, 1, 2}, QStringLiteral("uno.due"), QStringLiteral("UD"));
    t.InsertNodeA({0, 2}, QStringLiteral("due"), QStringLiteral("D"));
    t.InsertNodeA({0, 2}, QStringLiteral("altro"), QStringLiteral("X"));
    t.InsertNodeA({0, 3, 1, 0, 5}, QStringLiteral("tre.uno"), QStringLiteral("TU"));
    ASSERT_EQ(t.Radici().size(), 3u);
    EXPECT_EQ(t.Nodi()[static_cast<size_t>(t.Radici()[0])].Figli.size(), 2u);
    EXPECT_EQ(t.Nodi()[static_cast<size_t>(nodoDi("2@"))].Text, "D - due") << "the same path keeps the first entry";
    // A level-2 entry under a missing group makes the group with its own
    // text and tag; a 0 ends the path.
    EXPECT_EQ(t.Nodi()[static_cast<size_t>(nodoDi("3@"))].Tag, "TU");
    EXPECT_GE(nodoDi("3@1@"), 0);
    EXPECT_EQ(t.Nodi().size(), 6u);
    t.InsertNodeA({0, 4}, QStringLiteral("senza codice"), QStringLiteral("Z"), true);
    EXPECT_EQ(t.Nodi().back().Text, "--> senza codice");
}

TEST_F(TVHelpsTest, TheSpecificationOpensBranches) {
    struct Caso {
        const char* specifica;
        QStringList aperti;
    };
    const std::vector<Caso> casi{
        {"", {}},
        {"#01,#F", {"1@", "2@", "1@1@", "2@1@"}},
        {"#f", {"2@", "2@1@"}},
        {"#zz,x9", {}},
        {"1", {}},
        {"2", {"1@", "1@1@", "1@2@"}},
        {"#01,12", {"1@", "1@1@", "1@2@"}},
    };
    for (const Caso& c : casi) {
        albero();
        aperture.clear();
        operatore = [](TVHelps& f) { f.bt_esc_Click(); };
        t.ViewHelp(QStringLiteral("Assenze"), QString::fromLatin1(c.specifica), true);
        ASSERT_EQ(aperture.size(), 1u) << c.specifica;
        QStringList aperti = aperture[0];
        aperti.sort();
        QStringList attesi = c.aperti;
        attesi.sort();
        EXPECT_EQ(aperti, attesi) << c.specifica;
    }
    // The numeric form on an empty tree finds nothing to open.
    operatore = [](TVHelps& f) { f.bt_esc_Click(); };
    EXPECT_EQ(t.ViewHelp(QStringLiteral("Vuoto"), QStringLiteral("3"), false).toString(), "");
}

TEST_F(TVHelpsTest, ChoosingFollowsTheLeafOnlyFlag) {
    struct Caso {
        const char* cosa;
        const char* nodo;
        bool soloFoglie;
        std::function<void(TVHelps&)> azione;
        const char* risposta;
        bool chiude;
    };
    auto invio = [](TVHelps& f) { f.Form_KeyUp(TVHelps::TastoInvio); };
    auto doppio = [](TVHelps& f) { f.tv_DblClick(); };
    const std::vector<Caso> casi{
        {"Enter on a leaf", "1@2@", true, invio, "02", true},
        {"double click on a leaf", "2@1@", true, doppio, "F", true},
        {"Enter on a group, leaves only", "1@", true, invio, "", false},
        {"double click on a group, leaves only", "2@", true, doppio, "", false},
        {"Enter on a group: its own (empty) tag", "2@", false, invio, "", true},
        {"Enter on a tagged group", "3@", false, invio, "G", true},
        {"Esc", "1@1@", false, [](TVHelps& f) { f.Form_KeyUp(TVHelps::TastoEsc); }, "", true},
        {"the Esc button", "1@1@", false, [](TVHelps& f) { f.bt_esc_Click(); }, "", true},
    };
    for (const Caso& c : casi) {
        albero();
        nodo(1, QStringLiteral("G"), QStringLiteral("Gruppo con codice"));
        nodo(2, QStringLiteral("G1"), QStringLiteral("figlio"));
        bool chiusa = false;
        operatore = [&](TVHelps& f) {
            f.Seleziona(f.NodoDiChiave(QString::fromLatin1(c.nodo)));
            c.azione(f);
            chiusa = f.Chiusa;
            // A choice refused leaves the window open: the operator leaves.
            if (!f.Chiusa) f.bt_esc_Click();
        };
        EXPECT_EQ(t.ViewHelp(QStringLiteral("Assenze"), QString(), c.soloFoglie).toString(), QString::fromLatin1(c.risposta))
            << c.cosa;
        EXPECT_EQ(chiusa, c.chiude) << c.cosa;
        EXPECT_TRUE(t.Nodi().empty()) << c.cosa << ": the window's unload takes the tree";
    }
    // Enter with nothing selected does nothing.
    albero();
    operatore = [](TVHelps& f) {
        f.Seleziona(-1);
        f.Form_KeyUp(TVHelps::TastoInvio);
        EXPECT_FALSE(f.Chiusa);
        f.bt_esc_Click();
    };
    EXPECT_EQ(t.ViewHelp(QStringLiteral("Assenze"), QString(), false).toString(), "");
}

TEST_F(TVHelpsTest, APlusBoxOpensOnceAndTheTextToggles) {
    albero();
    operatore = [](TVHelps& f) {
        const int gruppo = f.NodoDiChiave(QStringLiteral("1@"));
        // The plus box: the tree opens the node, then the click arrives and
        // is not taken as a second toggle.
        f.tv_Expand(gruppo);
        f.tv_Click();
        EXPECT_TRUE(f.Nodi()[static_cast<size_t>(gruppo)].Expanded);
        EXPECT_FALSE(f.IgnoreNextClick);
        // A click on the text closes it, a second opens it again.
        f.Seleziona(gruppo);
        f.tv_Click();
        EXPECT_FALSE(f.Nodi()[static_cast<size_t>(gruppo)].Expanded);
        EXPECT_FALSE(f.OwnToggle);
        f.tv_Click();
        EXPECT_TRUE(f.Nodi()[static_cast<size_t>(gruppo)].Expanded);
        // The minus box closes it once.
        f.tv_Collapse(gruppo);
        f.tv_Click();
        EXPECT_FALSE(f.Nodi()[static_cast<size_t>(gruppo)].Expanded);
        // A click on a leaf's text changes nothing and leaves no flag behind.
        f.Seleziona(f.NodoDiChiave(QStringLiteral("1@1@")));
        f.tv_Click();
        EXPECT_FALSE(f.OwnToggle);
        EXPECT_FALSE(f.IgnoreNextClick);
        // Closing a branch with everything below it.
        f.Espandi(gruppo, true);
        f.Espandi(f.NodoDiChiave(QStringLiteral("2@")), true);
        f.msCollapse(gruppo);
        EXPECT_FALSE(f.Nodi()[static_cast<size_t>(gruppo)].Expanded);
        EXPECT_TRUE(f.Nodi()[static_cast<size_t>(f.NodoDiChiave(QStringLiteral("2@")))].Expanded);
        f.bt_esc_Click();
    };
    t.ViewHelp(QStringLiteral("Assenze"), QString(), false);
}

TEST_F(TVHelpsTest, ItemsAreCutAtEverySeparator) {
    EXPECT_EQ(TVHelps::DividiElenco(QStringLiteral(" a,,b "), QStringLiteral(",")), (QStringList{"a", "", "b"}));
    EXPECT_EQ(TVHelps::DividiElenco(QString(), QStringLiteral(",")), QStringList{""});
}

}  // namespace

// The dialog itself, driven from inside its modal loop.

namespace {

class TVHelpsViewTest : public TVHelpsTest {
protected:
    void SetUp() override {
        TVHelpsTest::SetUp();
        precedente_ = TVHelps::ImpostaMostra({});
        TVHelpsView::Installa();
    }
    void TearDown() override {
        TVHelps::ImpostaMostra(precedente_);
        TVHelpsTest::TearDown();
    }
    // Runs the steps once the dialog is up, then gives back its answer.
    QString mostra(const QString& specifica, bool soloFoglie, const std::function<void(TVHelpsView&)>& passi) {
        QTimer::singleShot(0, [&] {
            auto* v = qobject_cast<TVHelpsView*>(QApplication::activeModalWidget());
            if (!v) {
                ADD_FAILURE() << "no dialog";
                return;
            }
            passi(*v);
            // Whatever the steps did, the dialog goes.
            if (v->isVisible()) QTest::keyClick(v->Albero(), Qt::Key_Escape);
        });
        return t.ViewHelp(QStringLiteral("Tipi di assenza"), specifica, soloFoglie).toString();
    }

private:
    TVHelps::Mostra precedente_;
};

TEST_F(TVHelpsViewTest, EnterOnALeafGivesItsCodeAndTheBoxesOpenOnce) {
    albero();
    const QString r = mostra(QStringLiteral("#02"), true, [&](TVHelpsView& v) {
        EXPECT_EQ(v.windowTitle(), "Tipi di assenza");
        QTreeWidget* tv = v.Albero();
        QTreeWidgetItem* gruppo1 = v.Elemento(t.NodoDiChiave(QStringLiteral("1@")));
        QTreeWidgetItem* gruppo2 = v.Elemento(t.NodoDiChiave(QStringLiteral("2@")));
        EXPECT_TRUE(gruppo1->isExpanded()) << "\"#02\" opened the branch of 02";
        EXPECT_FALSE(gruppo2->isExpanded());
        // The plus box of the second group: open, and only once.
        const QRect r2 = tv->visualItemRect(gruppo2);
        QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, QPoint(r2.left() - 8, r2.center().y()));
        EXPECT_TRUE(gruppo2->isExpanded());
        // Its text: closed, then open again.
        QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, r2.center());
        EXPECT_FALSE(gruppo2->isExpanded());
        QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, r2.center());
        EXPECT_TRUE(gruppo2->isExpanded());
        // Enter on a group does nothing with leaves only; on a leaf it chooses.
        QTest::keyClick(tv, Qt::Key_Return);
        EXPECT_TRUE(v.isVisible());
        tv->setCurrentItem(v.Elemento(t.NodoDiChiave(QStringLiteral("2@1@"))));
        QTest::keyClick(tv, Qt::Key_Return);
    });
    EXPECT_EQ(r, "F");
}

TEST_F(TVHelpsViewTest, EscAndTheCloseBoxGiveNothing) {
    albero();
    EXPECT_EQ(mostra(QString(), false, [](TVHelpsView& v) { QTest::keyClick(v.Albero(), Qt::Key_Escape); }), "");
    albero();
    EXPECT_EQ(mostra(QString(), false, [](TVHelpsView& v) { v.close(); }), "");
    albero();
    EXPECT_EQ(mostra(QString(), false, [&](TVHelpsView& v) {
                  QTreeWidget* tv = v.Albero();
                  QTreeWidgetItem* it = v.Elemento(t.NodoDiChiave(QStringLiteral("1@")));
                  QTest::mouseDClick(tv->viewport(), Qt::LeftButton, {}, tv->visualItemRect(it).center());
              }),
              "") << "a group without a code chosen with a double click";
}

}  // namespace
