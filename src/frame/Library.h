// Routines of the program's base library: the function-key table the masks
// use, SQL text quoting, the per-computer registry store with its key stack,
// and in-place text splicing.
#pragma once

#include <QString>

#include <array>

namespace Library {

// One function key of the masks. The index in FunctionKeys is the kind the
// mask project's levels and key bars refer to, so the order is part of the
// project format and must not change.
struct FunctionKey {
    QString Label;     // shown on the mask's key button
    int Code = 0;      // what the mask engine works with; 27 is the exit key
    int KeyCode = 0;   // Windows virtual-key code the pressed key is matched by
};

constexpr int NumeroFunctionKeys = 10;

// The table every mask reads. It holds the standard keys from the start;
// LoadFunctionKeys fills it again (the start-up calls it once).
extern std::array<FunctionKey, NumeroFunctionKeys> FunctionKeys;

void LoadFunctionKeys();

}  // namespace Library
