/*
 * Paints two banners on 32-bit images with QPainter, then passes them to paletted(), which cuts
 * them down to a table of at most 256 colours. Both painters work from back to front: gradient,
 * picture, two lines of text and last the frame, so that it lies over whatever reaches the edge.
 * Drawing has to be over before the conversion, because the colours are counted from the finished
 * pixels. The blank picture takes neither step and stays at 24 bits.
 */
#include "BannerArt.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "platform/qt/Pictures.h"

namespace kv::qt {

namespace {

constexpr int kWidth = 468;
constexpr int kHeight = 60;

QFont pixelFont(int pixels, bool bold) {
    QFont f(QStringLiteral("Sans Serif"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// 256 colours chosen by popularity among colours rounded to 6 bits a
// channel; each pixel takes the nearest. Qt's own conversion falls back to a
// fixed colour cube, which bands the gradients.
QImage paletted(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    // Clears the alpha byte and the low two bits of each channel, so that near shades count as
    // one: (10, 40, 110) becomes (8, 40, 108).
    auto bucket = [](QRgb c) { return c & 0x00FCFCFCu; };
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            ++counts[bucket(row[x])];
        }
    }
    std::vector<std::pair<int, QRgb>> byCount;
    byCount.reserve(counts.size());
    for (const auto& [colour, n] : counts) {
        byCount.emplace_back(n, colour);
    }
    // Highest count first. Equal counts go by the larger colour value, so the same picture gives
    // the same table on each run.
    std::sort(byCount.begin(), byCount.end(), std::greater<>());
    QList<QRgb> table;
    for (std::size_t i = 0; i < byCount.size() && i < 256; ++i) {
        const QRgb c = byCount[i].second;
        // Sets the middle of the four values that the mask made one: a channel of 108 stands for
        // 108 to 111 and becomes 110.
        table.append(qRgb(qRed(c) | 2, qGreen(c) | 2, qBlue(c) | 2));
    }
    QImage out(rgb.size(), QImage::Format_Indexed8);
    out.setColorTable(table);
    // Remembers the table index found for a rounded colour, so the table is walked once per
    // distinct colour and not for each of the 28080 pixels.
    std::map<QRgb, int> nearest;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = bucket(row[x]);
            auto found = nearest.find(c);
            if (found == nearest.end()) {
                int best = 0;
                long bestDistance = -1;
                for (int i = 0; i < table.size(); ++i) {
                    const long dr = qRed(table[i]) - qRed(c);
                    const long dg = qGreen(table[i]) - qGreen(c);
                    const long db = qBlue(table[i]) - qBlue(c);
                    const long d = dr * dr + dg * dg + db * db;
                    // The negative start value lets the first entry in. On a tie the earlier entry
                    // stays, which is the more frequent colour.
                    if (bestDistance < 0 || d < bestDistance) {
                        bestDistance = d;
                        best = i;
                    }
                }
                found = nearest.emplace(c, best).first;
            }
            // Fits one byte, as the table ends at index 255.
            dst[x] = static_cast<uchar>(found->second);
        }
    }
    return out;
}

void frame(QPainter& p, const QColor& colour) {
    // A pen 2 wide lies half on either side of its line, so the inset of 1 makes it cover pixels 0
    // and 1 on the left and 466 and 467 on the right.
    p.setPen(QPen(colour, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1, 1, kWidth - 2, kHeight - 2));
}

}  // namespace

QImage linksBanner() {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, kWidth, 0);
    sky.setColorAt(0, QColor(10, 40, 110));
    sky.setColorAt(1, QColor(40, 110, 190));
    p.fillRect(image.rect(), sky);
    // Two links of a chain.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 210, 60), 5));
    p.drawRoundedRect(QRectF(14, 18, 34, 22), 11, 11);
    p.setPen(QPen(QColor(255, 240, 160), 5));
    // Starts at 36 while the first link ends at 48: the overlap of 12 makes the two look joined.
    p.drawRoundedRect(QRectF(36, 18, 34, 22), 11, 11);
    p.setPen(Qt::white);
    p.setFont(pixelFont(22, true));
    p.drawText(QRect(86, 6, 370, 28), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("More tools for text"));
    p.setPen(QColor(200, 225, 255));
    p.setFont(pixelFont(13, false));
    p.drawText(QRect(86, 34, 370, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Links to utilities and pages we like \u2014 click to visit"));
    frame(p, QColor(255, 210, 60));
    p.end();
    return paletted(image);
}

QImage productBanner() {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient field(0, 0, 0, kHeight);
    field.setColorAt(0, QColor(240, 255, 240));
    field.setColorAt(1, QColor(150, 210, 150));
    p.fillRect(image.rect(), field);
    p.drawPixmap(10, 6, programIcon().pixmap(48, 48));
    p.setPen(QColor(0, 80, 0));
    p.setFont(pixelFont(24, true));
    p.drawText(QRect(70, 4, 380, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Kalvane 2.1"));
    p.setPen(QColor(20, 60, 20));
    p.setFont(pixelFont(13, false));
    p.drawText(QRect(70, 34, 380, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Find every line that holds your words \u2014 see what is new"));
    frame(p, QColor(0, 110, 0));
    p.end();
    return paletted(image);
}

QImage blankBannerPicture() {
    QImage image(422, 87, QImage::Format_RGB888);
    image.fill(Qt::white);
    return image;
}

}  // namespace kv::qt
