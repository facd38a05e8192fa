#pragma once
// Stand-ins for the component library's picture component and image list.

#include <QImage>
#include <QWidget>
#include <vector>

namespace kv::qt {

// A picture on a form. With autoSize it takes its picture's size; with center
// the picture sits in the middle of its bounds, otherwise at the top left.
class ImageBox : public QWidget {
    Q_OBJECT
  public:
    explicit ImageBox(QWidget* parent = nullptr);

    const QImage& picture() const { return picture_; }
    void setPicture(const QImage& picture);
    bool autoSize() const { return autoSize_; }
    void setAutoSize(bool on);
    bool center() const { return center_; }
    void setCenter(bool on);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage picture_;
    bool autoSize_ = false;
    bool center_ = false;
};

// An ordered set of pictures of one size.
class ImageList {
  public:
    int count() const { return static_cast<int>(images_.size()); }
    QImage image(int i) const { return images_.at(static_cast<std::size_t>(i)); }
    void add(const QImage& image) { images_.push_back(image); }
    void clear() { images_.clear(); }

  private:
    std::vector<QImage> images_;
};

}  // namespace kv::qt
