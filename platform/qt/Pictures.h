#pragma once
// Small pictures the program draws itself, so it needs no image files.

#include <QByteArray>
#include <QIcon>

class QPainter;

namespace kv::qt {

// The program's icon: a magnifying glass over lines of text.
QIcon programIcon();
// The same picture painted on a square of size pixels at (0, 0), and as an
// SVG document; the installed icons are made from these two.
void paintProgramIcon(QPainter& p, int size);
QByteArray programIconSvg();
// A red cross (Qt derives the greyed form for the disabled state).
QIcon redCross();

}  // namespace kv::qt

namespace kv::qt {

// Button pictures of the file list dialog.
QIcon magentaSquares();
QIcon redPlus();
QIcon blueMinus();

}  // namespace kv::qt
