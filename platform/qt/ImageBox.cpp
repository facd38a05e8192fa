/*
 * Paints one stored image unscaled; the setters only change state and size, and paintEvent works
 * out the position afresh each time.
 */
#include "ImageBox.h"

#include <QPainter>

namespace kv::qt {

ImageBox::ImageBox(QWidget* parent) : QWidget(parent) {}

void ImageBox::setPicture(const QImage& picture) {
    picture_ = picture;
    if (autoSize_ && !picture_.isNull()) {
        resize(picture_.size());
    }
    update();
}

void ImageBox::setAutoSize(bool on) {
    autoSize_ = on;
    if (autoSize_ && !picture_.isNull()) {
        resize(picture_.size());
    }
}

void ImageBox::setCenter(bool on) {
    center_ = on;
    update();
}

void ImageBox::paintEvent(QPaintEvent* /*event*/) {
    if (picture_.isNull()) {
        return;
    }
    QPainter p(this);
    QPoint at(0, 0);
    if (center_) {
        // A 40-pixel picture in a 100-pixel width starts at 30; a larger one starts below zero and
        // loses both edges.
        at = QPoint((width() - picture_.width()) / 2, (height() - picture_.height()) / 2);
    }
    p.drawImage(at, picture_);
}

}  // namespace kv::qt
