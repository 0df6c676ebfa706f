// The windows of the lookup and help subsystem on the desktop: puts them
// behind the hooks through which the mask window, the list routines, the
// tree builders and the menu reach them, and binds the shared custom
// actions of the masks. Start-up calls Installa once, after the windows'
// platform services; tests that drive the real windows call it too.
#pragma once

namespace FinestreAiuto {

// The lookup window of a field (F1, double click), the FAQ help (F1 on a
// field without lookup, F2, the FAQ button), the help videos, the list
// window of GenHelp, the tree lookup, the table browser of menu function
// 96, and the custom actions 375, 419, 422, 445 to 448. Calling it again is
// harmless.
void Installa();

}  // namespace FinestreAiuto
