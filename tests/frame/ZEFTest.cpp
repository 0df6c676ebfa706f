// The wait notice as a window: the self-running bar runs to its end before
// the notice goes, a plain notice goes at once, the default title.
#include "frame/ZEF.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include <gtest/gtest.h>

namespace {

class ZEFTest : public ::testing::Test {
protected:
    void SetUp() override {
        vecchio = ZEF::ImpostaGestore({});
        vecchioAvviso = ZEF::ImpostaGestoreAvviso({});
        ZEF::InstallaFinestra();
    }
    void TearDown() override {
        ZEF::TogliAvviso();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZEF::ImpostaGestore(vecchio);
        ZEF::ImpostaGestoreAvviso(vecchioAvviso);
    }
    ZEF::Gestore vecchio;
    ZEF::GestoreAvviso vecchioAvviso;
};

TEST_F(ZEFTest, TheSelfRunningBarReachesItsEndBeforeTheNoticeGoes) {
    int massimoVisto = 0;
    ZEF::StartAutoPB("", "Preparazione");
    QPointer<QWidget> f = ZEF::FinestraCorrente();
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->isVisible());
    auto* titolo = f->findChildren<QLabel*>().at(0);
    EXPECT_EQ(titolo->text(), "ATTENDERE");
    auto* barra = f->findChildren<QProgressBar*>().at(0);
    QObject::connect(barra, &QProgressBar::valueChanged, [&](int v) { massimoVisto = std::max(massimoVisto, v); });
    ZEF::StopPB();
    EXPECT_EQ(massimoVisto, 100);
    EXPECT_EQ(ZEF::FinestraCorrente(), nullptr);
}

// A long title (the server's pen-drive backup's) is shown whole: its
// letters get smaller until it fits the notice; a short one keeps them.
TEST_F(ZEFTest, ALongTitleFitsTheNoticeWhole) {
    for (const char* t : {"Copia di sicurezza in access", "ATTENDERE"}) {
        const QString titolo = QString::fromLatin1(t);
        ZEF::StartAutoPB(titolo, "Lettura dei dati del server");
        QPointer<QWidget> f = ZEF::FinestraCorrente();
        ASSERT_TRUE(f);
        auto* etichetta = f->findChildren<QLabel*>().at(0);
        EXPECT_EQ(etichetta->text(), titolo);
        EXPECT_LE(QFontMetrics(etichetta->font()).horizontalAdvance(titolo), etichetta->width()) << t;
        EXPECT_GE(etichetta->font().pointSize(), 8);
        if (titolo == "ATTENDERE") {
            EXPECT_EQ(etichetta->font().pointSize(), 18) << "a title that fits keeps its size";
        }
        ZEF::StopPB();
    }
}

TEST_F(ZEFTest, APlainNoticeHasNoBarAndGoesAtOnce) {
    ZEF::Avviso("", "Copia in corso");
    QWidget* f = ZEF::FinestraCorrente();
    ASSERT_TRUE(f);
    const auto etichette = f->findChildren<QLabel*>();
    EXPECT_EQ(etichette.at(0)->text(), "ATTENDERE");
    EXPECT_EQ(etichette.at(1)->text(), "Copia in corso");
    EXPECT_FALSE(f->findChildren<QProgressBar*>().at(0)->isVisible());
    ZEF::StopPB();
    EXPECT_EQ(ZEF::FinestraCorrente(), nullptr);
}

}  // namespace
