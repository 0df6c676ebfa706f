#include "frame/Library.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

TEST(LibraryFunctionKeys, TabellaNellOrdineDelProgetto) {
    Library::LoadFunctionKeys();
    struct Atteso { const char* label; int code; int key; };
    const Atteso attesi[Library::NumeroFunctionKeys] = {
        {"Esc", 27, 27}, {"F2", 2, 113},  {"F3", 3, 114},   {"F4", 4, 115},   {"F7", 7, 118},
        {"F8", 8, 119},  {"F10", 10, 121}, {"F11", 11, 122}, {"F12", 12, 123}, {"F9", 28, 120},
    };
    for (int i = 0; i < Library::NumeroFunctionKeys; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Library::FunctionKeys[i].Label, QString::fromLatin1(attesi[i].label));
        EXPECT_EQ(Library::FunctionKeys[i].Code, attesi[i].code);
        EXPECT_EQ(Library::FunctionKeys[i].KeyCode, attesi[i].key);
    }
}

TEST(LibraryTraduzioni, QtDialogsSpeakItalianUntilRemoved) {
    const auto annulla = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    const auto stampa = [] { return QCoreApplication::translate("QPrintDialog", "Print"); };
    ASSERT_EQ(annulla(), "Cancel");
    ASSERT_TRUE(Library::InstallaTraduzioni()) << "qt6-translations-l10n is one of the packages the build installs";
    EXPECT_TRUE(Library::InstallaTraduzioni()) << "a second call installs nothing more";
    EXPECT_EQ(annulla(), "Annulla");
    EXPECT_EQ(stampa(), "Stampa");
    Library::RimuoviTraduzioni();
    EXPECT_EQ(annulla(), "Cancel");
    Library::RimuoviTraduzioni();
}
