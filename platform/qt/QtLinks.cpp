/*
 * Turns an address into a URL for the desktop to open, taking a leading slash as the sign of a
 * local path.
 */
#include "QtLinks.h"

#include <QDesktopServices>
#include <QUrl>

#include "platform/qt/QtViews.h"

namespace kv::qt {

QUrl linkUrl(std::string_view address) {
    if (!address.empty() && address.front() == '/') {
        const QByteArray bytes(address.data(), static_cast<qsizetype>(address.size()));
        return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
    }
    // A web address opens in the browser.
    return QUrl::fromUserInput(fromBytes(address));
}

void DesktopLinks::openLink(std::string_view address) {
    QDesktopServices::openUrl(linkUrl(address));
}

}  // namespace kv::qt
