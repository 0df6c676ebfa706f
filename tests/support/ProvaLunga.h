// Repeated cases (races of two processes, kills at random moments,
// school-sized archives) run a few rounds in the everyday suite and many
// when LIQ_PROVA_LUNGA=1 is set, as DEVELOPERS.md says: the short form still
// walks every path, the long one hunts the rare interleavings.
#pragma once

#include <QtGlobal>

inline bool ProvaLunga() { return qEnvironmentVariableIntValue("LIQ_PROVA_LUNGA") > 0; }

// How many rounds a repeated case runs: `breve` in the everyday suite,
// `lunga` in the long form.
inline int Ripetizioni(int breve, int lunga) { return ProvaLunga() ? lunga : breve; }
