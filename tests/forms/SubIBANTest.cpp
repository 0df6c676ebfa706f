// The bank coordinates check: IBANs by their ISO 13616 check digits at the
// Italian length, domestic accounts by their CIN letter.
#include "forms/SubIBAN.h"

#include <gtest/gtest.h>

// The expected results set the rules the dispatcher keeps. An IBAN needs 27 characters once its
// dots are dropped, upper case throughout, and valid check digits. A domestic account led by its
// CIN may use any separator and lower case, but must keep 23 characters once they are gone: 22 or
// 24 fail.
TEST(SubIBAN, AccountsAcceptedAndRefused) {
    // Each case pairs an input with the verdict expected for it, and gives a reason that is
    // printed only when the check disagrees.
    const struct {
        const char* conto;
        bool valido;
        const char* perche;
    } casi[] = {
        // IBANs
        {"IT60X0542811101000000123456", true, "a correct Italian IBAN"},
        {"IT87D0542811101CC0000123456", true, "letters in the account part"},
        {"IT.60.X.05428.11101.000000123456", true, "dots between the groups"},
        {"IT60X.0542811101.0000001234.56", true, "dots anywhere"},
        {"SM86U0322509800000000270100", true, "any country of the Italian length"},
        {"IT60 X054 2811 1010 0000 0123 456", false, "blanks are not a separator"},
        {"it60x0542811101000000123456", false, "lower case is no IBAN (and no BBAN of 27)"},
        {"IT60x0542811101000000123456", false, "a lower-case letter inside"},
        {"IT61X0542811101000000123456", false, "wrong check digits"},
        {"IT00X0542811101000000123456", false, "check digits 00"},
        {"IT60X054281110100000012345", false, "26 characters"},
        {"IT60X05428111010000001234567", false, "28 characters"},
        {"IT.60.X.05428.11101.00000012345", false, "26 characters once the dots are gone"},
        {"DE89370400440532013000", false, "a valid IBAN of another length"},
        {"IT60X054281110100000012345\xC3\xA9", false, "a character outside A-Z 0-9"},
        // Domestic accounts led by the CIN
        {"X0542811101000000123456", true, "a correct BBAN"},
        {"x0542811101000000123456", true, "the check letter in lower case"},
        {"d0542811101cc0000123456", true, "letters of the account in lower case"},
        {"X-05428-11101-000000123456", true, "26 characters with separators"},
        {"X/05428.11101 000000123456", true, "any separators"},
        {"Y0542811101000000123456", false, "wrong check letter"},
        {"10542811101000000123456", false, "a digit in place of the letter"},
        {"X05A2811101000000123456", false, "a letter in the ABI"},
        {"X05428111A1000000123456", false, "a letter in the CAB"},
        {"X05428111010000001234-6", false, "a sign in the account"},
        {"X-05428-11101-00000012345", false, "25 characters"},
        {"X05428111010000001234567", false, "24 characters"},
        {"", false, "empty"},
        {"I", false, "one letter"},
    };
    // The input is read as UTF-8, so bytes outside ASCII reach the check as they stand. A failure
    // names the account and its reason.
    for (const auto& c : casi)
        EXPECT_EQ(SubIBAN::ControllaCoordinateBancarie(QString::fromUtf8(c.conto)), c.valido) << c.conto << ": " << c.perche;
}

TEST(SubIBAN, RoutinesOnTheirOwn) {
    // The IBAN check alone takes what the dispatcher would send to the BBAN
    // check, and the other way round.
    EXPECT_TRUE(SubIBAN::ControllaIBAN("IT60X0542811101000000123456"));
    EXPECT_FALSE(SubIBAN::ControllaIBAN("X0542811101000000123456"));
    EXPECT_FALSE(SubIBAN::ControllaCIN("IT60X0542811101000000123456"));

    // SoloAlfanumerici, going by these cases, wants a non-empty text of upper-case letters and
    // digits only. An empty text, blanks, lower case and signs are each refused.
    const struct {
        const char* testo;
        bool atteso;
    } alfanumerici[] = {{"", false}, {"   ", false}, {"ABC123", true}, {"0", true}, {"abc", false}, {"AB C", false}, {"AB-1", false}};
    // The text is quoted in the message so that an empty or all-blank case can still be told
    // apart.
    for (const auto& c : alfanumerici) EXPECT_EQ(SubIBAN::SoloAlfanumerici(c.testo), c.atteso) << '"' << c.testo << '"';
}
