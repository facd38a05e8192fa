#include "Pictures.h"

#include <QPainter>
#include <QPen>
#include <QPixmap>

namespace kv::qt {

QIcon programIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const double u = size / 32.0;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(250, 250, 240));
        p.drawRect(QRectF(3 * u, 2 * u, 20 * u, 26 * u));
        p.setPen(QPen(QColor(90, 90, 90), 1.5 * u));
        for (int i = 0; i < 5; ++i) {
            p.drawLine(QPointF(6 * u, (7 + 4 * i) * u), QPointF(20 * u, (7 + 4 * i) * u));
        }
        p.setPen(QPen(QColor(0, 0, 160), 3 * u));
        p.setBrush(QColor(200, 220, 255, 160));
        p.drawEllipse(QPointF(18 * u, 16 * u), 7 * u, 7 * u);
        p.setPen(QPen(QColor(0, 0, 160), 4 * u, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(23 * u, 21 * u), QPointF(29 * u, 28 * u));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QIcon redCross() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(220, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(3, 3, 13, 13);
    p.drawLine(13, 3, 3, 13);
    p.end();
    return QIcon(pm);
}

}  // namespace kv::qt

namespace kv::qt {

namespace {

template <typename Paint>
QIcon drawn(Paint paint) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p);
    p.end();
    return QIcon(pm);
}

}  // namespace

QIcon magentaSquares() {
    return drawn([](QPainter& p) {
        for (int i = 0; i < 3; ++i) {
            p.fillRect(1 + 5 * i, 10, 4, 4, QColor(255, 0, 255));
        }
    });
}

QIcon redPlus() {
    return drawn([](QPainter& p) {
        p.fillRect(6, 2, 4, 12, QColor(220, 0, 0));
        p.fillRect(2, 6, 12, 4, QColor(220, 0, 0));
    });
}

QIcon blueMinus() {
    return drawn([](QPainter& p) { p.fillRect(2, 6, 12, 4, QColor(0, 0, 220)); });
}

}  // namespace kv::qt
