#include "staff/GESAR.h"

#include "fixtures/ArchivioCampione.h"

#include <gtest/gtest.h>

namespace {

TEST(GESAR, WeeklyHoursOfAQualificationComeFromItsArea) {
    ArchivioCampione::Archivi a;
    const std::pair<const char*, int> casi[] = {
        {"D1", 25},   // Area "1"
        {"D2", 24},   // Area "2"
        {"D7", 18},   // Area "7"
        {"DI", 30},   // Area "I"
        {"DJ", 36},   // Area "i": compared exactly
        {"A3", 36},   // any other area
        {"XN", 36},   // Area NULL
        {"ZZ", 36},   // not in XTabQual
        {"Z'Z", 36},  // a quote is a value, not SQL
        {"", 0},
        {"   ", 0},
    };
    for (const auto& [codice, ore] : casi)
        EXPECT_EQ(GESAR::OreSettimanaliQualifica(a.userDB(), QString::fromLatin1(codice)), ore) << codice;
}

TEST(GESAR, ComposesTheNoteOfAManualPeriod) {
    struct Caso { const char *nota, *qual, *liv, *atteso; };
    const Caso casi[] = {
        {" Liceo ", " D7 ", "", "Liceo@D7"},
        {"", "D7", "", "@D7"},
        {"", "", "7", "$7"},
        {"Liceo", "", "7", "Liceo$7"},
        {"Liceo", "D7", " 7 ", "Liceo@D7$7"},
        {" ", " ", " ", ""},
    };
    for (const Caso& c : casi) EXPECT_EQ(GESAR::ComponiNota(c.nota, c.qual, c.liv), c.atteso) << c.atteso;
}

TEST(GESAR, SplitsTheNoteBackIntoItsParts) {
    struct Caso { const char *composta, *nota, *qual, *liv; };
    const Caso casi[] = {
        {"Liceo@D7$7", "Liceo", "D7", "7"},
        {"@D7$7", "", "D7", "7"},
        {"@D7", "", "D7", ""},
        {"Liceo$7", "Liceo", "", "7"},
        {"$7", "", "", "7"},
        {"  Liceo Volta  ", "Liceo Volta", "", ""},
        {"", "", "", ""},
        // a "$" older programs wrote in the note, before the "@", stays in
        // the note: the level is what follows the "$" after the
        // qualification
        {"costo $5@D7$7", "costo $5", "D7", "7"},
        {"costo $5@D7", "costo $5", "D7", ""},
        {"Lùù$nota@QD7$7", "Lùù$nota", "QD7", "7"},
        {"a$b@QA4$4", "a$b", "QA4", "4"},
        {"$x@D7$7", "$x", "D7", "7"},
        {"a$b$c", "a", "", "b$c"},
    };
    for (const Caso& c : casi) {
        EXPECT_EQ(GESAR::EstraiDaNota(c.composta, "NOTA"), c.nota) << c.composta;
        EXPECT_EQ(GESAR::EstraiDaNota(c.composta, "QUAL"), c.qual) << c.composta;
        EXPECT_EQ(GESAR::EstraiDaNota(c.composta, "LIV"), c.liv) << c.composta;
    }
    EXPECT_EQ(GESAR::EstraiDaNota("@D7$7", "nota"), "");
    EXPECT_EQ(GESAR::EstraiDaNota("Liceo@D7$7", "qual"), "D7");
    EXPECT_EQ(GESAR::EstraiDaNota("Liceo@D7$7", "ALTRO"), "");
}

// Whatever the parts hold, a note written by ComponiNota splits back into
// the trimmed parts it was made of; parts without "@" and "$" keep the
// stored form every reader knows.
TEST(GESAR, TheNoteWrittenSplitsBackWhateverItsPartsHold) {
    struct Caso { const char *nota, *qual, *liv, *composta; };
    const Caso casi[] = {
        {"Liceo", "D7", "7", "Liceo@D7$7"},
        {"costo 5$ al mese", "", "", "costo 5$$ al mese"},
        {"a$b", "QD7", "b@QD7$7", "a$$b @ QD7 $ b@@QD7$$7"},
        {"mail a@b", "D7", "", "mail a@@b @ D7"},
        {"a@", "Q", "", "a@@ @ Q"},
        {"a", "@Q", "", "a @ @@Q"},
        {"", "", "$5", "$ $$5"},
        {"@", "", "", "@@"},
        {"$$", "", "", "$$$$"},
        {"prezzo $", "D7", "7", "prezzo $$ @ D7 $ 7"},
        {" spazi @ e $ ", " Q ", "", "spazi @@ e $$ @ Q"},
    };
    for (const Caso& c : casi) {
        const QString composta = GESAR::ComponiNota(c.nota, c.qual, c.liv);
        EXPECT_EQ(composta, c.composta) << c.nota;
        EXPECT_EQ(GESAR::EstraiDaNota(composta, "NOTA"), QString(c.nota).trimmed()) << c.composta;
        EXPECT_EQ(GESAR::EstraiDaNota(composta, "QUAL"), QString(c.qual).trimmed()) << c.composta;
        EXPECT_EQ(GESAR::EstraiDaNota(composta, "LIV"), QString(c.liv).trimmed()) << c.composta;
        // Split and written again, it stays what it is.
        EXPECT_EQ(GESAR::ComponiNota(GESAR::EstraiDaNota(composta, "NOTA"), GESAR::EstraiDaNota(composta, "QUAL"),
                                     GESAR::EstraiDaNota(composta, "LIV")),
                  composta);
    }
}

}  // namespace
