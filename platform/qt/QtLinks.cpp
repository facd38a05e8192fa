#include "QtLinks.h"

#include <QDesktopServices>
#include <QUrl>

#include "platform/qt/QtViews.h"

namespace kv::qt {

void DesktopLinks::openLink(std::string_view address) {
    // A web address opens in the browser; a bare path opens as a local file.
    QDesktopServices::openUrl(QUrl::fromUserInput(fromBytes(address)));
}

}  // namespace kv::qt
