// What the tests of the windows that keep a staff member's periods share:
// the sample run with the staff record's actions and those of the INPS
// periods masks (26 and 23) bound, a parent mask that hands them the staff
// code, and helpers that type a line of either grid.
#pragma once

#include "inps/Mask026.h"
#include "staff/ModuloAssenze.h"
#include "staff/RigheCaricate.h"
#include "staff/SupportoAnagrafe.h"

#include <optional>

class FinestrePeriodi : public AnagrafeFixture {
protected:
    void SetUp() override {
        AnagrafeFixture::SetUp();
        Mask026::RegistraAzioniMask026();
        // Any mask of the project stands for the INPS main mask: only its
        // Data matter to the children.
        genitore = Apri(14, vistaGenitore);
    }

    // Opens mask 26 or 23 as the parent's child, the parent passing `kodip`
    // under the key the child reads.
    Mask& Figlia(int numero, std::optional<int> kodip) {
        genitore->Data().Clear();
        if (kodip) genitore->Data().Add(numero == 26 ? "KODIP" : "Kodip", *kodip);
        EXPECT_TRUE(ApriFiglia(*genitore, numero));
        Esegui(*figlie.back());
        return *figlie.back();
    }

    QString Risposta(const char* chiave) {
        return genitore->Data().Exists(chiave) ? Mask::ValueText(genitore->Data().Member(chiave)) : QString();
    }

    std::vector<RigaLIQ> Righe(int kodip, const char* trek) {
        return TabellaLIQ(utente()).Seleziona(TabellaLIQ::Filtro().kodip(kodip).trek(trek), TabellaLIQ::Ordine::Per("NumVox"));
    }
    // Mask 26's line k.
    static void Servizio(Mask& m, int k, const QString& dal, const QString& al = {}, const QVariant& ore = 0, const QString& nota = {},
                         const QString& sino = "SI", const QString& qual = {}, const QString& liv = {}) {
        m.SetStrFast(Mask026::CampoServizio(k, 1), dal);
        m.SetStrFast(Mask026::CampoServizio(k, 2), al);
        m.SetStrFast(Mask026::CampoServizio(k, 3), ore);
        m.SetStrFast(Mask026::CampoServizio(k, 4), nota);
        m.SetStrFast(Mask026::CampoServizio(k, 5), sino);
        m.SetStrFast(Mask026::CampoServizio(k, 6), qual);
        m.SetStrFast(Mask026::CampoServizio(k, 7), liv);
    }
    static void SvuotaServizi(Mask& m) {
        for (int k = 1; k <= Mask026::RigheServizi; ++k) Servizio(m, k, {}, {}, 0, {}, {});
    }
    // Mask 23's line k.
    static void Assenza(Mask& m, int k, const char* dal, const char* al, const char* codice, const char* nota = "") {
        m.SetStrFast(ModuloAssenze::CampoAssenza(k, 1), QString::fromLatin1(dal));
        m.SetStrFast(ModuloAssenze::CampoAssenza(k, 2), QString::fromLatin1(al));
        m.SetStrFast(ModuloAssenze::CampoAssenza(k, 3), QString::fromLatin1(codice));
        m.SetStrFast(ModuloAssenze::CampoAssenza(k, 4), QString::fromLatin1(nota));
    }
    // The staff record's line k of grid M emptied, as the clerk clears it.
    static void SvuotaLineaScheda(Mask& m, int k) {
        for (int c = 1; c <= 10; ++c) m.SetStrFast(Cella('M', k, c), (c == 3 || c == 5 || c == 8) ? QVariant(0) : QVariant(QString()));
    }

    VistaProva vistaGenitore;
    std::unique_ptr<Mask> genitore;
};
