// Test support for the start-up road and the windows: a suite root whose
// program folder holds what the build lays out (mask project, side archive,
// side lists) and whose common folder holds the sounds and pictures, a run
// of the road that gives back the main window, and the clean-up a run
// leaves to the end of the process.
#pragma once

#include "app/Cablaggio.h"
#include "forms/InvioLIQ.h"
#include "frame/Ambiente.h"
#include "maintenance/Avvio.h"
#include "frame/Desktop.h"
#include "frame/Library.h"
#include "frame/MenuBase.h"
#include "lookup/GenHelpSel.h"
#include "lookup/TVHelps.h"
#include "maintenance/DiskService.h"
#include "maintenance/NewCopyForm.h"
#include "masks/Customs.h"
#include "masks/MaskWindow.h"
#include "platform/MaskLibrary.h"
#include "platform/Suono.h"
#include "platform/VRDesktop.h"
#include "staff/SceltaLIQ.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace SupportoAvvio {

inline void CopiaCartella(const QString& da, const QString& a) {
    QDir().mkpath(a);
    QDirIterator it(da, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const QString rel = QDir(da).relativeFilePath(f);
        QDir().mkpath(QFileInfo(a + "/" + rel).absolutePath());
        QFile::remove(a + "/" + rel);
        QFile::copy(f, a + "/" + rel);
    }
}

// Lets the windows do what they posted (queued actions, deferred deletes).
inline void Eventi(int volte = 5) {
    for (int i = 0; i < volte; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The operator's keys go where a keyboard sends them: to the control with
// the focus; each lets the windows do what the key posted.
inline QWidget* Fuoco() { return QApplication::focusWidget(); }
inline void Scrivi(const QString& testo) {
    QTest::keyClicks(Fuoco(), testo);
    Eventi();
}
inline void Tasto(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::keyClick(Fuoco(), k, m);
    Eventi();
}

// The services the program's wiring binds at start-up (numbered mask
// actions, menu, settlement choice, sending, mask help, list and tree
// windows), taken when made and
// put back when destroyed, so a test that runs the start-up road leaves
// the next test the services it found.
class ServiziCablati {
public:
    ServiziCablati()
        : menu_(MenuBase::ImpostaServizi({})),
          scelta_(SceltaLIQ::ImpostaServizi({})),
          invio_(InvioLIQ::ImpostaServizi({})),
          help_(MaskWindow::ImpostaApriHelp({})),
          faq_(MaskWindow::ImpostaMostraFAQ({})),
          video_(MaskWindow::ImpostaMostraVideo({})),
          genHelp_(GenHelpSel::ImpostaApriFinestra({})),
          albero_(TVHelps::ImpostaMostra({})),
          disco_(DiskService::ImpostaServizi({})),
          copiaServer_(NewCopyForm::ImpostaServiziServer({})) {
        for (const int codice : Customs::CodiciAzioni()) azioni_.emplace_back(codice, Customs::ProceduraDi(codice));
        Rimetti();
    }
    ~ServiziCablati() { Rimetti(); }
    ServiziCablati(const ServiziCablati&) = delete;
    ServiziCablati& operator=(const ServiziCablati&) = delete;

private:
    void Rimetti() {
        MenuBase::ImpostaServizi(menu_);
        SceltaLIQ::ImpostaServizi(scelta_);
        InvioLIQ::ImpostaServizi(invio_);
        MaskWindow::ImpostaApriHelp(help_);
        MaskWindow::ImpostaMostraFAQ(faq_);
        MaskWindow::ImpostaMostraVideo(video_);
        GenHelpSel::ImpostaApriFinestra(genHelp_);
        TVHelps::ImpostaMostra(albero_);
        DiskService::ImpostaServizi(disco_);
        NewCopyForm::ImpostaServiziServer(copiaServer_);
        for (const auto& [codice, procedura] : azioni_) {
            if (procedura) Customs::RegistraProcedura(codice, procedura);
            else Customs::RimuoviProcedura(codice);
        }
    }
    MenuBase::ServiziMenu menu_;
    SceltaLIQ::Servizi scelta_;
    InvioLIQ::Servizi invio_;
    MaskWindow::ApriHelp help_;
    MaskWindow::MostraFAQ faq_;
    MaskWindow::MostraVideo video_;
    GenHelpSel::ApriFinestraGenHelp genHelp_;
    TVHelps::Mostra albero_;
    DiskService::Servizi disco_;
    NewCopyForm::ServiziServer copiaServer_;
    std::vector<std::pair<int, Customs::Procedura>> azioni_;   // the numbered mask actions
};

class RadiceProgramma : public ::testing::Test {
protected:
    void SetUp() override {
        Ambiente& a = radice.env();
        const QString build = QStringLiteral(LIQ_BINARY_DIR);
        QFile::copy(build + "/PrgLIQ/LIQ.prj", a.CartellaProgramma + "LIQ.prj");
        QDir().mkpath(a.CartellaPEF);
        for (const char* f : {"Faq.mdb", "Menu.txt", "PrimoPiano.txt"})
            QFile::copy(build + "/PrgLIQ/PEF/" + f, a.CartellaPEF + f);
        CopiaCartella(build + "/Common", a.CommonPath);
        servizi = std::make_unique<ServiziCablati>();
        vecchioSuono = Suono::ImpostaOsservatore([this](const QString& f) { suoni << QFileInfo(f).fileName(); });
        // The program's own wiring, so the road binds what the program binds.
        vecchiCollegamenti = Library::ImpostaCollegamenti(Cablaggio::Programma());
    }
    void TearDown() override {
        Chiudi();
        Suono::ImpostaOsservatore(vecchioSuono);
        Library::ImpostaCollegamenti(std::move(vecchiCollegamenti));
        MaskLibrary::SetCurrentProject(nullptr);
        servizi.reset();
    }

    // One start of the program in this root.
    Desktop* Avvia() {
        desktop = Library::Avvia();
        // The size the program takes on a screen larger than 1024 x 720,
        // whatever the test screen is.
        desktop->setWindowState(Qt::WindowNoState);
        desktop->showNormal();
        desktop->resize(1024, 720);
        Eventi();
        return desktop.get();
    }
    // The same, with the main window in front and active, as the clerk
    // finds it.
    void AvviaInPrimoPiano() {
        Avvia();
        desktop->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(desktop.get()));
    }
    // The same, for a start that may end the program: true when it did.
    bool AvviaOTermina() {
        try {
            Avvia();
        } catch (const Sistema::ProgrammaTerminato&) {
            return true;
        }
        return false;
    }
    // The end of that run, as the process end would leave it.
    void Chiudi() {
        if (desktop) {
            desktop->close();
            Eventi();
            desktop.reset();
            Eventi();
        }
        Ambiente& a = radice.env();
        a.UserDB.reset();
        a.DatabaseLIQ.reset();
    }
    // That end, and the Ambiente a new process would start with.
    void NuovoProcesso() {
        Chiudi();
        Ambiente& a = radice.env();
        a.DirittoA00 = a.DirittoA0 = a.LoginAttivo = a.AnagraficaCondivisa = false;
        a.UtenteCorrente.clear();
    }

    MenuBase* Menu() const {
        for (VRFinestra* f : desktop->Controllo().Windows())
            if (auto* m = dynamic_cast<MenuBase*>(f)) return m;
        return nullptr;
    }
    MaskWindow* Maschera(int codice) const {
        for (VRFinestra* f : desktop->Controllo().Windows()) {
            auto* m = dynamic_cast<MaskWindow*>(f);
            if (m && m->CodiceApertura() == codice) return m;
        }
        return nullptr;
    }

    RadiceTemporanea radice;
    Registratore reg;
    std::unique_ptr<Desktop> desktop;
    QStringList suoni;
    Suono::Osservatore vecchioSuono;
    Library::Collegamenti vecchiCollegamenti;
    std::unique_ptr<ServiziCablati> servizi;
};

}  // namespace SupportoAvvio
