// What the tests that make the office's documents from a staff member's
// periods share: the print templates in the run's folder, the document
// actions bound (with the services they replace kept, to put back), and the
// run's root made the office's share.
#pragma once

#include "forms/AzioniTrasmissione.h"
#include "forms/InvioLIQ.h"
#include "forms/StampaLIQ.h"
#include "frame/Ambiente.h"
#include "inps/INPS_DS22.h"
#include "inps/Mask17.h"
#include "inps/Mask17Stampa.h"
#include "network/SQLserver.h"
#include "staff/SceltaLIQ.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

// The shipped templates of the LIQ/1, the DS22 and the DS 86/88, and the
// help archive, in the run's print-template folder.
inline void CopiaModelliDocumentiUfficio(const Ambiente& env) {
    for (const char* f : {"LIQ.bmd", "DS22.bmd", "DS8688a.bmd", "DS8688b.bmd"})
        QFile::copy(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF/") + QString::fromLatin1(f), env.CartellaPEF + QString::fromLatin1(f));
    ASSERT_TRUE(QFile::copy(QStringLiteral(LIQ_BINARY_DIR "/PrgLIQ/PEF/Faq.mdb"), env.CartellaPEF + "Faq.mdb"));
}

// The actions of the settlement choice, the send, the transmission file and
// the INPS forms, bound as the program binds them; children open through
// `apri`, the send's folder is `cartella`. Rimetti() puts back the
// services and the INPS form kind the run found.
class AzioniDocumentiUfficio {
public:
    using Apri = std::function<bool(Mask&, int)>;

    // `traStampaEInvio` runs where the program binds further actions of the
    // choice: after its print, before the send's.
    void Registra(const Apri& apri, const std::function<QString()>& cartella, const std::function<void()>& traStampaEInvio = {}) {
        vecchiScelta_ = SceltaLIQ::ImpostaServizi({});
        SceltaLIQ::ImpostaServizi(vecchiScelta_);
        StampaLIQ::RegistraStampaModulo();
        if (traStampaEInvio) traStampaEInvio();
        RegistraAzioniTrasmissione();
        vecchiInvio_ = InvioLIQ::ImpostaServizi(
            {apri, cartella, [](const QString&, const std::vector<InvioLIQ::NodoAlbero>&) { return QString(); }});
        INPS_DS22::RegistraAzioni();
        Mask17::RegistraStampaModelloINPS();
        vecchiINPS_ = INPS_DS22::ImpostaServizi({apri, [](int) {}, [](int) {}});
        vecchioModo_ = Mask17::TipoModelloINPS;
    }
    void Rimetti() {
        Mask17::TipoModelloINPS = vecchioModo_;
        INPS_DS22::ImpostaServizi(vecchiINPS_);
        InvioLIQ::ImpostaServizi(vecchiInvio_);
        SceltaLIQ::ImpostaServizi(vecchiScelta_);
    }

private:
    SceltaLIQ::Servizi vecchiScelta_;
    InvioLIQ::Servizi vecchiInvio_;
    INPS_DS22::Servizi vecchiINPS_;
    QString vecchioModo_;
};

// The run's root as the office's share, this computer ("PC1") its writer.
// Lascia() lets the share go and gives the computer back its name; it does
// nothing when the run never went on the share.
class CondivisioneDocumentiUfficio {
public:
    void Entra(Ambiente& env) {
        vecchioComputer_ = qgetenv("VARNELO_COMPUTER");
        qputenv("VARNELO_COMPUTER", "PC1");
        attiva_ = true;
        QStringList uscita;
        ASSERT_EQ(SQLserver::InizializzaCondivisione(env.RootPath, uscita), 0) << uscita.join('\n').toStdString();
        SQLserver::Azzera();
        SQLserver::AvviaRete();
        ASSERT_TRUE(env.ModoReteCondivisa);
        ASSERT_EQ(env.SoloLettura, 0);
    }
    void Lascia(Ambiente& env) {
        if (!attiva_) return;
        SQLserver::RilasciaBlocco();
        SQLserver::RimuoviUtenteCollegato();
        SQLserver::Azzera();
        env.ModoReteCondivisa = false;
        if (vecchioComputer_.isNull()) qunsetenv("VARNELO_COMPUTER");
        else qputenv("VARNELO_COMPUTER", vecchioComputer_);
    }

private:
    bool attiva_ = false;
    QByteArray vecchioComputer_;
};
