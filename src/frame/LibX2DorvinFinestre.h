// The routines of LibX2Dorvin that draw or show something: texts drawn
// straight onto a picture (a plain Arial text with a light shadow, vertical
// titles in the named GR styles, a vertical title over a colour gradient),
// the outside progress indicator driven by its parameter file, and the
// progress window of the archive alignment.
//
// A picture is what a picture box holds: its image, its own font and its
// text colour. Coordinates are pixels; colours are &HBBGGRR values.
#pragma once

#include "frame/WaitFrm.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <memory>

class QWidget;

namespace LibX2Dorvin {

struct Figura {
    QImage Immagine;
    QFont Font;
    QColor ForeColor = Qt::black;
};

// The font height of `punti` points, in pixels (20 twips a point, 15 twips
// a pixel).
int AltezzaPixel(int punti);

// The same as ScriviTestoArial with its arguments in another order.
void ScriviTesto(Figura& target, const QString& testo, int size, int x, int y, qint32 colore);
// Horizontal Arial text; above 9 points a grey shadow (&H808080) one pixel
// up and left goes first.
void ScriviTestoArial(Figura& target, const QString& testo, qint32 colore, int size, int x, int y);
// Vertical text (reading upwards) in the style of the GR code: "GR26",
// "GR22", "GR20" red with a relief of 2, "GR18" red with a relief of 1,
// "GR14", "GR12", "GR11" black, any other code the picture's own font in
// black. The relief: grey copies up and left, the text, black copies down
// and right over it.
void ScriviTestoGR(Figura& target, const QString& testo, const QString& codiceGR, int x, int y);

// Fills the picture with a vertical gradient from `inizio` at the bottom to
// `fine` at the top, in bands of H / 255 pixels (at least one), and writes
// the text upwards over it from (0, H - 16) in the picture's font (its
// character height W - 4) and text colour. Any failure leaves quietly.
void DisegnaTesto(Figura& picture, const QString& testo, const QColor& inizio, const QColor& fine);
// The menu's logo: the gradient from black to light red with the text.
// The window is not used.
void TitoloRilievo(QWidget* finestra, Figura& picture, const QString& testo);

// ---- Outside progress indicator ------------------------------------------
//
// The parameter file PROBAR.TXT in the program folder, section "PROBAR":
// "TITOLO", "MSG" and "PROCESSO" (the program's own name). The indicator
// shows title and message while the file is there and closes once it is
// gone. Here the indicator is a window of this program, which watches the
// file; InstallaIndicatoreEsterno makes it (without it only the file is
// written and deleted).

QString FileProgressBar();
void AvviaProgressBar(const QString& titolo, const QString& messaggio);
void ChiudiProgressBar();
void InstallaIndicatoreEsterno();

// The alignment's progress window ("Stato dell'aggiornamento").
std::unique_ptr<WaitFrm> CreaFinestraAttesa();

}  // namespace LibX2Dorvin
