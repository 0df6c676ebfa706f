#include "frame/Library.h"

namespace Library {

namespace {

std::array<FunctionKey, NumeroFunctionKeys> tabellaStandard() {
    std::array<FunctionKey, NumeroFunctionKeys> t;
    t[0] = {QStringLiteral("Esc"), 27, 27};
    // F1, F5 and F6 have no entry; the virtual-key code of Fn is 111 + n.
    const int tasti[8] = {2, 3, 4, 7, 8, 10, 11, 12};
    for (int i = 0; i < 8; ++i) t[i + 1] = {QStringLiteral("F%1").arg(tasti[i]), tasti[i], 111 + tasti[i]};
    // F9 comes last and carries code 28, not 9: masks and projects use 28.
    t[9] = {QStringLiteral("F9"), 28, 120};
    return t;
}

}  // namespace

std::array<FunctionKey, NumeroFunctionKeys> FunctionKeys = tabellaStandard();

void LoadFunctionKeys() { FunctionKeys = tabellaStandard(); }

}  // namespace Library
