#pragma once
// Records the addresses handed to the desktop, and mouse input sent to a
// widget as the platform sends it.

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Interfaces.h"

namespace kvtest {

struct FakeLinks : kv::ILinkOpener {
    std::vector<std::string> opened;
    void openLink(std::string_view address) override { opened.emplace_back(address); }
};

inline void sendMouse(QWidget* w, QEvent::Type type, int x, int y, Qt::MouseButton button) {
    const QPointF at(x, y);
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons();
    QMouseEvent event(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

inline void moveMouse(QWidget* w, int x, int y) {
    sendMouse(w, QEvent::MouseMove, x, y, Qt::NoButton);
}

// A left click where the mouse already is, as a user's.
inline void clickAt(QWidget* w, int x, int y) {
    moveMouse(w, x, y);
    sendMouse(w, QEvent::MouseButtonPress, x, y, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, x, y, Qt::LeftButton);
}

}  // namespace kvtest
