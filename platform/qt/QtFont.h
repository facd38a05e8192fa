#pragma once
// The display font and its colours on Qt's fonts and palettes.

#include <QColor>
#include <QFont>
#include <QPalette>

#include "platform/DisplayFont.h"

namespace kv::qt {

QFont toQFont(const DisplayFont& font);
// Face (cut to 31 characters), size and styles of a Qt font; the colour is
// the caller's.
DisplayFont fromQFont(const QFont& font, TColor color);

// A direct colour, or the palette's colour for a system colour code.
QColor toQColor(TColor color, const QPalette& palette);
// A direct colour value of a Qt colour.
TColor fromQColor(const QColor& color);

// The faces the designs name that this platform lacks, mapped for Qt to free
// fonts with the same metrics, so that layouts made for them fit: "Arial",
// "System" and "MS Sans Serif" are shown in Liberation Sans, "Times New Roman"
// and "Courier New" in Liberation Serif and Mono (fonts-liberation2). Once,
// at start-up.
void substituteDesignFonts();

}  // namespace kv::qt
