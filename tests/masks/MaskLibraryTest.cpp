// The project loader: what a mask source turns into, and what it refuses.
#include "platform/MaskLibrary.h"

#include "support/RadiceTemporanea.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace MaskLibrary;

// Gives back a null project when the source is refused; the reason goes into errore only when a
// pointer is passed.
std::unique_ptr<MaskProject> Carica(const QString& json, QString* errore = nullptr) {
    return MaskProject::FromJson(json.toUtf8(), errore);
}

TEST(MaskLibraryTest, FieldGeometryIsConvertedFromCellsToTwips) {
    auto p = Carica(QStringLiteral(R"({"Cell": {"Width": 100, "Height": 300, "FieldHeight": 280, "LeftMargin": 50,
        "TopMargin": 40}, "Masks": [{"Number": 4, "Name": "M", "Fields": [
        {"Name": "A", "Row": 3, "Column": 5, "Length": 8},
        {"Name": "B", "Row": 1, "Column": 1, "Length": 4, "Width": 10, "Height": 2}]}]})"));
    ASSERT_TRUE(p);
    const MaskDefinition* m = p->Mask(4);
    ASSERT_TRUE(m);
    const StrTag& a = m->Fields.at(0);
    // Rows and columns count from 1: row 3 is two cell heights below the top margin (40 + 600 =
    // 640) and column 5 is four cell widths past the left margin (50 + 400 = 450).
    EXPECT_EQ(a.Top, 40 + 2 * 300);
    EXPECT_EQ(a.Left, 50 + 4 * 100);
    EXPECT_EQ(a.Width, 8 * 100);   // the width defaults to the length
    EXPECT_EQ(a.Height, 280);
    const StrTag& b = m->Fields.at(1);
    // An explicit Width is in cells, 10 × 100; a Height of 2 rows adds one cell height to the
    // field height, 280 + 300 = 580.
    EXPECT_EQ(b.Width, 1000);
    EXPECT_EQ(b.Height, 280 + 300);
    // Control indexes follow the order of the fields in the source, starting at 1.
    EXPECT_EQ(a.ControlIndex, 1);
    EXPECT_EQ(b.ControlIndex, 2);
    EXPECT_EQ(m->Header.StrTagCount, 2);
    EXPECT_EQ(m->Header.FieldControlCount, 2);
    EXPECT_EQ(m->Header.PageCount, 1);   // a mask without pages has one
    EXPECT_EQ(m->Header.LevelCount, 1);
}

TEST(MaskLibraryTest, MovementsComeOrderedByPageLevelAndCell) {
    auto p = Carica(QStringLiteral(R"({"Masks": [{"Number": 1, "Name": "M", "Pages": [{}, {}], "Levels": [{}, {}],
        "Fields": [
        {"Name": "P2", "Page": 2, "Move": [1, 1]},
        {"Name": "L2", "Level": 2, "Move": [1, 1]},
        {"Name": "B", "Move": [1, 2]},
        {"Name": "A", "Move": [1, 1]},
        {"Name": "Fuori"}]}]})"));
    ASSERT_TRUE(p);
    const auto& mv = p->Mask(1)->Movements;
    // Fuori has no Move, so it gets no movement entry: four of the five fields remain.
    ASSERT_EQ(mv.size(), 4u);
    std::vector<int> caselle;
    for (const auto& m : mv) caselle.push_back(m.ControlIndex);
    // P2, L2, B and A got control indexes 1 to 4 from source order; sorting by page, then level,
    // then cell puts A (1,1) before B (1,2), then L2 at level 2, then P2 on page 2.
    EXPECT_EQ(caselle, (std::vector<int>{4, 3, 2, 1}));
    EXPECT_EQ(mv[2].Level, 2);
    EXPECT_EQ(mv[3].Page, 2);
}

TEST(MaskLibraryTest, LevelKeysBecomeABarWithActionsPerKeyType) {
    auto p = Carica(QStringLiteral(R"({"Masks": [{"Number": 1, "Name": "M", "Levels": [
        {"Keys": [{"Key": "Esc", "Caption": "Uscita  "}, {"Key": "f9", "Caption": "Registra", "Action": 421, "Check": 1,
         "LabelWidth": 900}]}, {}]}]})"));
    ASSERT_TRUE(p);
    const LevelTag& l = p->Mask(1)->Levels.at(0);
    EXPECT_EQ(l.FKBar, 1);
    EXPECT_EQ(l.FKCount, 2);
    // The key name is matched without regard to case, and F9's action and check are stored at
    // index 9, the key's type.
    EXPECT_EQ(l.FKAction[9], 421);
    EXPECT_EQ(l.FKCheck[9], 1);
    // A level with no Keys gets no bar, so bar numbering starts at 1 for the first level that has
    // one.
    EXPECT_EQ(p->Mask(1)->Levels.at(1).FKBar, 0);
    const auto* bar = p->Bar(1);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->at(0).KeyType, 0);
    EXPECT_EQ(bar->at(1).KeyType, 9);
    EXPECT_EQ(bar->at(1).LabelWidth, 900);
}

TEST(MaskLibraryTest, MistakesInASourceAreRefusedWithTheirPlace) {
    struct Caso {
        const char* json;
        const char* atteso;
    };
    const Caso casi[] = {
        {R"({"Masks": [{"Number": 1, "Name": "M", "Fields": [{"Name": "A", "Lenght": 3}]}]})", "Lenght"},
        {R"({"Masks": [{"Number": 1, "Name": "M", "Fields": [{"Name": "A", "Type": "money"}]}]})", "money"},
        {R"({"Masks": [{"Number": 1, "Name": "M", "Levels": [{"Keys": [{"Key": "F5"}]}]}]})", "F5"},
        {R"({"Masks": [{"Number": 1, "Name": "M"}, {"Number": 1, "Name": "N"}]})", "ripetuto"},
        {R"({"Masks": [{"Number": 1, "Name": "M", "Fields": [{"Name": "A", "Move": [1]}]}]})", "Move"},
        {R"({"Masks": [{"Number": 1, "Name": "M", "Fields": [{"Name": "A", "BackColor": "rosso"}]}]})", "rosso"},
        {R"({"Masks": [)", "JSON"},
    };
    // Each refusal must name the offending place: the unknown key, the bad value, the repeated
    // mask number, the short Move array, or the JSON error itself.
    for (const Caso& c : casi) {
        QString errore;
        EXPECT_FALSE(Carica(QString::fromUtf8(c.json), &errore)) << c.json;
        EXPECT_TRUE(errore.contains(QLatin1String(c.atteso))) << errore.toStdString();
    }
}

TEST(MaskLibraryTest, OpenProjectFillsTheInformationAndTheCallsAnswerFromIt) {
    RadiceTemporanea radice;
    const QString file = radice.percorso(QStringLiteral("LIQ.prj"));
    {
        // The inner block closes the file before OpenProject reads it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"UserDBFile": "/Paxoria/ArkPaxo.mdb", "FocusForeColor": "&H000000FF&", "FocusBackColor": 65535,
            "ErrorMsgs": ["Uno   ", "Due"],
            "Masks": [{"Number": 7, "Name": "Sette", "Query": {"Select": "*", "From": "Anagrafe", "Where": ""},
              "Fields": [{"Name": "A"}]}]})");
    }
    ProjectInfo info;
    // A missing file is reported apart from an unreadable one, as the end of this test shows.
    EXPECT_EQ(OpenProject(radice.percorso(QStringLiteral("manca.prj")), 15, 15, info), ProjectMissing);
    ASSERT_EQ(OpenProject(file, 15, 15, info), ProjectOpened);
    EXPECT_EQ(info.ErrorMsgCount, 2);
    EXPECT_EQ(info.UserDBFile, QStringLiteral("/Paxoria/ArkPaxo.mdb"));
    // The colour in hex string form and the plain number both end up as integers: the string gives
    // 0xFF.
    EXPECT_EQ(info.FocusForeColor, 0xFF);
    EXPECT_EQ(info.FocusBackColor, 65535);
    QStringList msg;
    LoadErrorMsgs(msg);
    // Trailing spaces of each message are trimmed.
    EXPECT_EQ(msg, (QStringList{QStringLiteral("Uno"), QStringLiteral("Due")}));

    MaskHeader h;
    // Masks are asked for by number minus one: 0 means mask 1, which this project lacks, and 6
    // means mask 7.
    EXPECT_NE(LoadMask(0, h), 0);   // mask 1 is not in the project
    ASSERT_EQ(LoadMask(6, h), 0);
    EXPECT_EQ(h.Name, QStringLiteral("Sette"));
    QString s, f, w;
    LoadSQLQuery(6, s, f, w);
    EXPECT_EQ(f, QStringLiteral("Anagrafe"));
    std::vector<int> tag;
    EXPECT_NE(SetMaskControls(6, 1, 0, tag), 0);
    EXPECT_EQ(tag.at(1), 1);

    {
        QFile g(file);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write("{ non e' json");
    }
    // Overwriting the same path with text that is not JSON turns the answer into ProjectUnreadable
    // and leaves a reason behind.
    EXPECT_EQ(OpenProject(file, 15, 15, info), ProjectUnreadable);
    EXPECT_FALSE(LastOpenError().isEmpty());
    // Clears the current project, so that later tests do not answer from this one.
    SetCurrentProject(nullptr);
}

}  // namespace
