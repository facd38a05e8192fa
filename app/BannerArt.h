#pragma once
// The pictures the main window's banner shows, drawn by the program itself
// so it needs no image files.

#include <QImage>

namespace kv::qt {

// 468 by 60, 256 colours: the banner for the maker's links page.
QImage linksBanner();
// 468 by 60, 256 colours: the banner for the product page.
QImage productBanner();
// 422 by 87, 24 bits, white: what the banner holds until its first pick.
QImage blankBannerPicture();

}  // namespace kv::qt
