/*
 * Keeps the one mask context the engine asks through. A frame installs its own with Imposta, which
 * returns the previous one so it can be put back. Corrente falls back to a built-in empty run with
 * no archives, folders or answers, where euro is on and paths are returned unchanged.
 */
#include "masks/ContestoMaschere.h"

#include <cmath>

namespace {

// The run of a program that installed nothing: no archives, no folders.
class ContestoMaschereVuoto final : public ContestoMaschere {
public:
    Dao::Database* ArchivioUtente() const override { return nullptr; }
    Dao::Database* ArchivioLavoro() const override { return nullptr; }
    bool SoloLettura() const override { return false; }
    QString MotivoSoloLettura() const override { return QString(); }
    void Rispondi(const QString&, bool) override {}
    int NumeroRisposte() const override { return 0; }
    bool FlagEuro() const override { return true; }
    QString SfondoMenu() const override { return QString(); }
    QString CartellaComune() const override { return QString(); }
    QString CartellaProgramma() const override { return QString(); }
    const QString* DatoScuola(int) const override { return nullptr; }
    void FinestraAttivata(VRFinestra*, Mask*) override {}
    void FinestraChiusa(VRFinestra*, Mask*) override {}
    bool ChiusuraProgetto() const override { return false; }
    TastoFunzione Tasto(int) const override { return {}; }
    QString RisolviPercorso(const QString& percorso) const override { return percorso; }
    // Rounds halves towards plus infinity: 1.125 gives 112.5 + 0.5, whose floor is 113, so 1.13;
    // -1.125 gives -112, so -1.12.
    double Arrotonda2(double x) const override {
        const double centesimi = x * 100.0;
        return std::floor(centesimi + 0.5) / 100.0;
    }
};

// A function-local static that Imposta writes through the returned reference; it is null until a
// context is installed.
ContestoMaschere*& contestoMaschereInstallato() {
    static ContestoMaschere* c = nullptr;
    return c;
}

}  // namespace

ContestoMaschere& ContestoMaschere::Corrente() {
    static ContestoMaschereVuoto vuoto;
    ContestoMaschere* c = contestoMaschereInstallato();
    // A null installed context, including one put back through Imposta(nullptr), yields the empty
    // run.
    return c ? *c : vuoto;
}

ContestoMaschere* ContestoMaschere::Imposta(ContestoMaschere* contesto) {
    ContestoMaschere* vecchio = contestoMaschereInstallato();
    contestoMaschereInstallato() = contesto;
    return vecchio;
}
