#pragma once
// Small pictures the program draws itself, so it needs no image files.

#include <QIcon>

namespace kv::qt {

// The program's icon: a magnifying glass over lines of text.
QIcon programIcon();
// A red cross (Qt derives the greyed form for the disabled state).
QIcon redCross();

}  // namespace kv::qt

namespace kv::qt {

// Button pictures of the file list dialog.
QIcon magentaSquares();
QIcon redPlus();
QIcon blueMinus();

}  // namespace kv::qt
