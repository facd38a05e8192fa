// Writes the program's icon for the hicolor theme, drawn by the same code
// as the window's icon: OUT/scalable/apps/NAME.svg and
// OUT/NxN/apps/NAME.png for each size N.
//
//   kv_icons OUT NAME SIZE...
//
// Run at build time; needs no display (it paints on images only).

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QString>
#include <cstdio>

#include "platform/qt/Pictures.h"

namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool writePng(const QString& path, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    kv::qt::paintProgramIcon(p, size);
    p.end();
    QDir().mkpath(QFileInfo(path).path());
    return image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: kv_icons OUT NAME SIZE...\n", stderr);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    const QString svg = out + QStringLiteral("/scalable/apps/") + name + QStringLiteral(".svg");
    if (!writeFile(svg, kv::qt::programIconSvg())) {
        std::fprintf(stderr, "kv_icons: cannot write %s\n", qPrintable(svg));
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLatin1(argv[i]).toInt(&ok);
        if (!ok || size <= 0) {
            std::fprintf(stderr, "kv_icons: not a size: %s\n", argv[i]);
            return 2;
        }
        const QString png = QStringLiteral("%1/%2x%2/apps/%3.png").arg(out).arg(size).arg(name);
        if (!writePng(png, size)) {
            std::fprintf(stderr, "kv_icons: cannot write %s\n", qPrintable(png));
            return 1;
        }
    }
    return 0;
}
