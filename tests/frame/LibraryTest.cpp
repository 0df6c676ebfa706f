#include "frame/Library.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTest>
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

// A question answers to Enter, Esc and its buttons only: the letters a
// clerk types while it comes up (a user name at the start, a field's value
// while the window waited for the server) answer nothing, whatever button
// they underline ("S" for "Si'", in Italian as in English), and Enter then
// gives the default, which keeps everything.
TEST(LibraryMessaggi, AQuestionTakesNoLetterOnlyEnterEscAndItsButtons) {
    ASSERT_TRUE(Library::InstallaTraduzioni());
    struct Tolte {
        ~Tolte() { Library::RimuoviTraduzioni(); }
    } tolte;
    for (const Sistema::Risposta predefinita : {Sistema::Risposta::No, Sistema::Risposta::Si}) {
        SCOPED_TRACE(predefinita == Sistema::Risposta::No ? "default No" : "default Si'");
        bool aperta = false;
        QStringList premuti;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            QTest::keyClicks(box, QStringLiteral("SsNnYy1 "));
            // A button a key answered is down at once, and the box goes
            // when it comes up again.
            for (QAbstractButton* b : box->buttons())
                if (b->isDown()) premuti << b->text();
            aperta = box->isVisible();
            QTest::keyClick(box, Qt::Key_Return);
        });
        Sistema::Messaggio m;
        m.testo = QStringLiteral("Lavorare comunque senza il server?");
        m.pulsanti = Sistema::Pulsanti::SiNo;
        m.predefinita = predefinita;
        EXPECT_EQ(Library::BoxStandard(m), predefinita);
        EXPECT_TRUE(premuti.isEmpty()) << premuti.join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(aperta);
    }
}

// A question that follows a wait shows what its state says now, and goes
// by itself with its default answer once the wait is over.
TEST(LibraryMessaggi, AQuestionThatFollowsAWaitChangesItsTextAndGoesWhenTheWaitIsOver) {
    QStringList mostrati;
    int chiamate = 0;
    Sistema::Messaggio m;
    m.testo = QStringLiteral("Il server non risponde da 30 secondi.");
    m.pulsanti = Sistema::Pulsanti::SiNo;
    m.predefinita = Sistema::Risposta::Si;
    m.aggiorna = [&]() -> std::optional<QString> {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) mostrati << box->text();
        if (++chiamate == 1) return QStringLiteral("Il server non risponde da 31 secondi.");
        return std::nullopt;
    };
    EXPECT_EQ(Library::BoxStandard(m), Sistema::Risposta::Si);
    EXPECT_EQ(chiamate, 2);
    EXPECT_EQ(mostrati, (QStringList{"Il server non risponde da 30 secondi.", "Il server non risponde da 31 secondi."}));
}
