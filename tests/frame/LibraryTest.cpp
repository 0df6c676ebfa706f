#include "frame/Library.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QTimer>
#include <QWidget>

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

// A message box is wide enough for its title on the title bar: a long title
// ("ATTENZIONE: RIPRISTINO DBASE") is never shortened by the window manager.
TEST(LibraryMessaggi, TheStandardBoxIsAsWideAsItsTitleNeeds) {
    for (const char* titolo : {"Copia di salvataggio", "ATTENZIONE: RIPRISTINO DBASE"}) {
        int larghezza = 0;
        QTimer::singleShot(0, [&] {
            if (QWidget* d = QApplication::activeModalWidget()) {
                larghezza = d->width();
                d->close();
            }
        });
        Sistema::Messaggio m;
        m.testo = "Si.";
        m.titolo = QString::fromUtf8(titolo);
        Library::BoxStandard(m);
        QFont f = QApplication::font();
        f.setBold(true);
        EXPECT_GE(larghezza, QFontMetrics(f).horizontalAdvance(m.titolo) * 6 / 5 + 100) << titolo;
    }
}
