#include "inps/DSINPS_86_88.h"
#include "staff/ModuloAssenze.h"

#include "fixtures/ArchivioCampione.h"

#include <gtest/gtest.h>

namespace {

TEST(ModuloAssenze, TranslatesAbsenceCodesForThePensionInstitute) {
    ArchivioCampione::Archivi a;
    const std::pair<const char*, const char*> casi[] = {
        {"01", "01"},      // its own institute code
        {"11", "V"},       // institute code "0"
        {"06", "ML60%"},   // counts for the pension, 60% kept
        {"07", "ML80%"},
        {"10", "ML30%"},   // NULL institute code reads as empty
        {"12", "ML50%"},
        {"09", "V"},       // any other percentage
        {"ML", "V"},
        {"08", "13"},      // percentage 0
        {"AN", "13"},      // percentage NULL
        {"13", "13"},      // does not count for the pension
        {"MX", "13"},      // "si" is not "SI"
        {"ZZ", "13"},      // no such code
        {"01 ", "13"},     // not trimmed
        {"0'1", "13"},
    };
    for (const auto& [codice, atteso] : casi)
        EXPECT_EQ(ModuloAssenze::CodiceINPSAssenza(a.userDB(), QString::fromLatin1(codice)), atteso) << codice;
}

TEST(ModuloAssenze, StandardCodesRunFrom01To13InCharacterOrder) {
    const std::pair<const char*, bool> casi[] = {
        {"01", true}, {"05", true}, {"10", true}, {"13", true}, {"1", true}, {"10X", true},
        {"", false},  {"00", false}, {"14", false}, {"5", false}, {" 05", false}, {"ML", false},
    };
    for (const auto& [codice, atteso] : casi) EXPECT_EQ(ModuloAssenze::CodiceINPSStandard(codice), atteso) << codice;
}

TEST(DSINPS_86_88, TellsGroupSixQualificationsAndNamesAMissingOne) {
    ArchivioCampione::Archivi a;
    EXPECT_TRUE(DSINPS_86_88::QualificaGruppo6(a.userDB(), "S6"));
    EXPECT_FALSE(DSINPS_86_88::QualificaGruppo6(a.userDB(), "D7"));
    EXPECT_FALSE(DSINPS_86_88::QualificaGruppo6(a.userDB(), "XN"));   // no group
    try {
        DSINPS_86_88::QualificaGruppo6(a.userDB(), "QZ9");
        FAIL();
    } catch (const Dao::DaoError& e) {
        EXPECT_EQ(e.Number(), Dao::ErrNessunRecordCorrente);
        EXPECT_TRUE(e.Description().contains("QZ9"));
        EXPECT_TRUE(e.Description().contains("XTabQual"));
    }
}

}  // namespace
