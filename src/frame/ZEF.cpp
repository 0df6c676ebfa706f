#include "frame/ZEF.h"

#include <utility>

namespace ZEF {

namespace {

Gestore& gestore() {
    static Gestore g;
    return g;
}

}  // namespace

void StartAutoPB(const QString& titolo, const QString& messaggio) {
    if (gestore().StartAutoPB) gestore().StartAutoPB(titolo, messaggio);
}

void StopPB() {
    if (gestore().StopPB) gestore().StopPB();
}

Gestore ImpostaGestore(Gestore g) {
    Gestore vecchio = std::move(gestore());
    gestore() = std::move(g);
    return vecchio;
}

}  // namespace ZEF
