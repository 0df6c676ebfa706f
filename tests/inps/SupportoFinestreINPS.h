// The desktop under the INPS mask windows for the window tests: the sample
// archives in a fresh program root, the program started and its desktop
// active, and the keyboard and picture helpers those tests drive it with.
// A test adds its own rows in Prepara, before the program opens the archives.
#pragma once

#include "fixtures/ArchivioCampione.h"
#include "frame/SupportoAvvio.h"
#include "platform/ProfiloIni.h"
#include "support/ConfrontoImmagini.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <memory>
#include <tuple>

class FinestraINPS : public SupportoAvvio::RadiceProgramma {
protected:
    void SetUp() override {
        RadiceProgramma::SetUp();
        archivi = std::make_unique<ArchivioCampione::Archivi>(radice);
        Prepara(archivi->userDB());
        // The school as function 3 keeps it: the forms print every box.
        const QString ini = radice.env().RootPath + "/Varnelo.ini";
        for (const auto& [sezione, chiave, valore] :
             {std::tuple{"Personalizza documenti", "NomeScuola", "Istituto Galileo Galilei"},
              std::tuple{"Personalizza documenti", "CodiceFiscale", "80001234567"},
              std::tuple{"Personalizza documenti", "Provincia", "Pisa"},
              std::tuple{"Nomi & Qualifiche", "NomePreside", "Anna Bianchi"},
              std::tuple{"Nomi & Qualifiche", "QualificaPreside", "Dirigente scolastico"},
              std::tuple{"INPS", "MatricolaInps", "5012345678"}})
            ProfiloIni::Scrivi(ini, QString::fromUtf8(sezione), QString::fromUtf8(chiave), QString::fromUtf8(valore));
        radice.env().UserDB.reset();
        radice.env().DatabaseLIQ.reset();
        Avvia();
        desktop->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(desktop.get()));
    }
    void TearDown() override {
        RadiceProgramma::TearDown();
        archivi.reset();
    }
    // The test's own rows and settings, before the program starts.
    virtual void Prepara(Dao::Database&) {}

    static QWidget* Fuoco() { return QApplication::focusWidget(); }
    static void Scrivi(const QString& testo) {
        QTest::keyClicks(Fuoco(), testo);
        SupportoAvvio::Eventi();
    }
    static void Tasto(Qt::Key k) {
        QTest::keyClick(Fuoco(), k);
        SupportoAvvio::Eventi();
    }
    // A picture of the desktop as <build>/screenshots/<nome>.
    void Fotografa(const QString& nome) {
        const QString cartella = QStringLiteral(LIQ_BINARY_DIR) + "/screenshots";
        QDir().mkpath(cartella);
        SupportoAvvio::Eventi();
        EXPECT_TRUE(desktop->grab().save(cartella + "/" + nome));
    }

    // A window against its kept picture inps/immagini/<nome>: a frame
    // through a field, a marker glued to a box, a text cut.
    static void ConfrontaFinestra(QWidget* w, const QString& nome) {
        ASSERT_NE(w, nullptr);
        SupportoAvvio::Eventi();
        EXPECT_TRUE(ConfrontoImmagini::Confronta(w->grab().toImage(), QStringLiteral("inps/immagini/") + nome));
    }

    std::unique_ptr<ArchivioCampione::Archivi> archivi;
};
