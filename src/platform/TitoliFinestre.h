// The titles of the program's own windows drawn whole in their title bars.
//
// A window manager shortens a title that does not fit the window's width
// ("Password di access...", "Primo ... cesso"), and a dialog sized to its
// boxes is often narrower than its title. The window manager's title font
// is not known to the program: the width asked for takes the title in the
// application's font made bold and a fifth larger, with room for the bar's
// icon and buttons, which covers the usual desktop themes.
//
// Installa makes every top-level window of the program (dialogs included)
// at least that wide when it is shown and when its title changes; a window
// whose width is fixed keeps a fixed width, the larger one. Windows without
// a title bar (the program's message box, pop-ups, tooltips) and the
// windows inside the main window (their titles are drawn by the desktop
// area) are left alone, and so is Qt's message box, which sizes itself when
// shown: its caller gives it the width (see Library's standard box).
#pragma once

#include <QString>

class QWidget;

namespace TitoliFinestre {

// The width in pixels that a top-level window needs for `titolo`.
int Larghezza(const QString& titolo);
// Makes a top-level window with a title bar at least that wide.
void Adatta(QWidget* finestra);
// From now on, for every window the program shows. Installing twice is
// installing once.
void Installa();

}  // namespace TitoliFinestre
