/*
 * Draws the program's icons in code, with no image files. One shape list feeds two renderers,
 * paintProgramIcon for any painter and size and programIconSvg for text, and programIcon calls the
 * first at four sizes. A changed shape therefore belongs in iconShapes, while a new kind needs a
 * case in both switches. The remaining icons are drawn on transparent 16-pixel squares.
 */
#include "Pictures.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QString>
#include <vector>

namespace kv::qt {

namespace {

// The program's icon as shapes on a 32-unit square, so that the window's
// pictures and the installed SVG cannot drift apart. A colour with alpha 0
// draws nothing.
struct IconShape {
    enum class Kind { Rect, Line, Circle };
    Kind kind;
    // Rect: x, y, width, height. Line: the two ends. Circle: centre, radius.
    double a, b, c, d;
    QRgb fill;
    QRgb pen;
    // In units of the 32-unit square, so it grows with the icon like the coordinates.
    double penWidth;
    Qt::PenCapStyle cap;
};

// List order is drawing order: later shapes cover earlier ones, so the page comes first and the
// circle lies over its lines.
std::vector<IconShape> iconShapes() {
    using K = IconShape::Kind;
    const QRgb none = qRgba(0, 0, 0, 0);
    std::vector<IconShape> shapes;
    shapes.push_back({K::Rect, 3, 2, 20, 26, qRgb(250, 250, 240), none, 0, Qt::SquareCap});
    for (int i = 0; i < 5; ++i) {
        // Gives y = 7, 11, 15, 19 and 23, inside the page, which spans 2 to 28.
        const double y = 7 + 4 * i;
        shapes.push_back({K::Line, 6, y, 20, y, none, qRgb(90, 90, 90), 1.5, Qt::SquareCap});
    }
    // The fill's alpha of 160 lets the page's lines show through the circle.
    shapes.push_back(
        {K::Circle, 18, 16, 7, 0, qRgba(200, 220, 255, 160), qRgb(0, 0, 160), 3, Qt::SquareCap});
    shapes.push_back({K::Line, 23, 21, 29, 28, none, qRgb(0, 0, 160), 4, Qt::RoundCap});
    return shapes;
}

// The hex colour carries no alpha, so partial alpha gets an attribute of its own: the circle's
// fill becomes fill="#c8dcff" with fill-opacity="0.6275" (160 / 255). The leading space lets the
// result be appended straight to an open tag.
QString svgColour(const char* attribute, QRgb c) {
    if (qAlpha(c) == 0) {
        return QStringLiteral(" %1=\"none\"").arg(QLatin1String(attribute));
    }
    QString s =
        QStringLiteral(" %1=\"%2\"").arg(QLatin1String(attribute), QColor(c).name(QColor::HexRgb));
    if (qAlpha(c) != 255) {
        s += QStringLiteral(" %1-opacity=\"%2\"")
                 .arg(QLatin1String(attribute))
                 .arg(qAlpha(c) / 255.0, 0, 'g', 4);
    }
    return s;
}

}  // namespace

void paintProgramIcon(QPainter& p, int size) {
    // Paired with restore() so the caller's pen, brush and render hints survive.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // At size 16 a unit is half a pixel, so the circle's pen of 3 becomes 1.5 pixels wide.
    const double u = size / 32.0;
    for (const IconShape& s : iconShapes()) {
        if (qAlpha(s.pen) == 0) {
            // A pen of width 0 would not do: Qt draws it as a one-pixel line, which would outline
            // the page.
            p.setPen(Qt::NoPen);
        } else {
            p.setPen(QPen(QColor::fromRgba(s.pen), s.penWidth * u, Qt::SolidLine, s.cap));
        }
        p.setBrush(qAlpha(s.fill) == 0 ? QBrush(Qt::NoBrush) : QBrush(QColor::fromRgba(s.fill)));
        switch (s.kind) {
            case IconShape::Kind::Rect:
                p.drawRect(QRectF(s.a * u, s.b * u, s.c * u, s.d * u));
                break;
            case IconShape::Kind::Line:
                p.drawLine(QPointF(s.a * u, s.b * u), QPointF(s.c * u, s.d * u));
                break;
            case IconShape::Kind::Circle:
                p.drawEllipse(QPointF(s.a * u, s.b * u), s.c * u, s.c * u);
                break;
        }
    }
    p.restore();
}

// Each case opens a tag and leaves it unclosed for the colour and stroke attributes that follow
// the switch. The plain %1 markers write numbers with a decimal point in every locale, as SVG
// needs.
QByteArray programIconSvg() {
    QString svg = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" "
        "viewBox=\"0 0 32 32\">\n");
    for (const IconShape& s : iconShapes()) {
        switch (s.kind) {
            case IconShape::Kind::Rect:
                svg += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"")
                           .arg(s.a)
                           .arg(s.b)
                           .arg(s.c)
                           .arg(s.d);
                break;
            case IconShape::Kind::Line:
                svg += QStringLiteral("  <line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\"")
                           .arg(s.a)
                           .arg(s.b)
                           .arg(s.c)
                           .arg(s.d);
                break;
            case IconShape::Kind::Circle:
                svg += QStringLiteral("  <circle cx=\"%1\" cy=\"%2\" r=\"%3\"")
                           .arg(s.a)
                           .arg(s.b)
                           .arg(s.c);
                break;
        }
        svg += svgColour("fill", s.fill);
        svg += svgColour("stroke", s.pen);
        if (qAlpha(s.pen) != 0) {
            svg += QStringLiteral(" stroke-width=\"%1\" stroke-linecap=\"%2\"")
                       .arg(s.penWidth)
                       .arg(s.cap == Qt::RoundCap ? QStringLiteral("round")
                                                  : QStringLiteral("square"));
        }
        svg += QStringLiteral("/>\n");
    }
    svg += QStringLiteral("</svg>\n");
    return svg.toUtf8();
}

QIcon programIcon() {
    QIcon icon;
    // Each size is drawn from the shapes themselves, so Qt can choose a close one rather than
    // scale a single bitmap.
    for (int size : {16, 32, 48, 64}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it must be cleared before painting over it.
        image.fill(Qt::transparent);
        QPainter p(&image);
        paintProgramIcon(p, size);
        // Painting has to end before the image is converted and goes out of scope.
        p.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QIcon redCross() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(220, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
    // The round caps reach 1.5 pixels past the ends, so the strokes span 1.5 to 14.5 and stay
    // inside the square.
    p.drawLine(3, 3, 13, 13);
    p.drawLine(13, 3, 3, 13);
    p.end();
    return QIcon(pm);
}

}  // namespace kv::qt

namespace kv::qt {

namespace {

// Supplies the transparent pixmap and the painter's lifetime, so a caller gives only the drawing.
// Antialiasing is not switched on; the callers fill whole-pixel rectangles, whose edges are sharp
// without it.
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
            // The squares start at x = 1, 6 and 11, one pixel apart, leaving columns 0 and 15
            // clear.
            p.fillRect(1 + 5 * i, 10, 4, 4, QColor(255, 0, 255));
        }
    });
}

QIcon redPlus() {
    return drawn([](QPainter& p) {
        // Both bars are centred on (8, 8), so they cross in a 4 by 4 middle.
        p.fillRect(6, 2, 4, 12, QColor(220, 0, 0));
        p.fillRect(2, 6, 12, 4, QColor(220, 0, 0));
    });
}

QIcon blueMinus() {
    // The same rectangle as the plus sign's horizontal bar, so the two icons line up side by side.
    return drawn([](QPainter& p) { p.fillRect(2, 6, 12, 4, QColor(0, 0, 220)); });
}

}  // namespace kv::qt
