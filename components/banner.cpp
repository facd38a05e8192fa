/*
 * Shows a picture, optionally with a line of link text under it, and opens an address when
 * clicked. PickImage chooses the picture and its text, and PictureUpdated is the shared path by
 * which changes lead to a new size and a repaint. Painting computes the picture and link
 * rectangles, mouse moves test the pointer against them and set OverLink_, and Click acts on that
 * flag alone. A click therefore works only after a paint and a mouse move have taken place.
 */
#include "banner.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <chrono>

namespace kv {

namespace {

std::int64_t msSinceUtcMidnight() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // Stays below 86,400,000, so it fits the 32-bit seed in PickImage without loss.
    return ms % (24LL * 60 * 60 * 1000);
}

// Names match with the letters A to Z compared without regard to case.
bool sameName(std::string_view a, std::string_view b) {
    // Also keeps b[i] below within bounds.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Lower case lies 32 above upper case: 'b' (98) becomes 'B' (66). Bytes of non-ASCII
        // letters are left alone and must match exactly.
        auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

QString text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The component library's cursor identifiers as Qt cursor shapes.
Qt::CursorShape cursorShape(std::int16_t id) {
    switch (id) {
        case -1:
            return Qt::BlankCursor;
        case -3:
            return Qt::CrossCursor;
        case -4:
            return Qt::IBeamCursor;
        case -6:
            return Qt::SizeBDiagCursor;
        case -7:
            return Qt::SizeVerCursor;
        case -8:
            return Qt::SizeFDiagCursor;
        case -9:
            return Qt::SizeHorCursor;
        case -10:
            return Qt::UpArrowCursor;
        case -11:
            return Qt::WaitCursor;
        case -12:
            return Qt::DragMoveCursor;
        case -13:
            return Qt::ForbiddenCursor;
        case -14:
            return Qt::SplitHCursor;
        case -15:
            return Qt::SplitVCursor;
        case -16:
            return Qt::DragCopyCursor;
        case -17:
            return Qt::WaitCursor;
        case -18:
            return Qt::ForbiddenCursor;
        case -19:
            return Qt::BusyCursor;
        case -20:
            return Qt::WhatsThisCursor;
        case -21:
            return Qt::PointingHandCursor;
        case -22:
            return Qt::SizeAllCursor;
        // Identifiers without a case of their own, such as -2 and -5, end here. crDefault does not
        // arrive, since showCursor handles it first.
        default:
            return Qt::ArrowCursor;
    }
}

// A bitmap is transparent in the colour of its bottom-left pixel.
QImage withTransparentColour(const QImage& picture) {
    // Four bytes a pixel with alpha, which the QRgb access below relies on. Writing through
    // scanLine detaches the copy, so the caller's picture keeps its pixels.
    QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    // Needs a picture that is not null; paintEvent checks that before it calls.
    const QRgb key = argb.pixel(0, argb.height() - 1);
    for (int y = 0; y < argb.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(argb.scanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            // Exact matches only, but anywhere in the picture: the key colour inside a figure
            // becomes a hole as well.
            if (row[x] == key) {
                row[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
    return argb;
}

}  // namespace

void OpenLink(ILinkOpener& opener, std::string_view file, std::string_view /*params*/,
              std::string_view /*dir*/, int /*showMode*/) {
    opener.openLink(file);
}

Tbanner::Tbanner(QObject* owner, QWidget* parent)
    : QWidget(parent), owner_(owner), clock_(msSinceUtcMidnight) {
    Fonthtml_.font.setUnderline(true);
    resize(105, 105);
    // Mouse moves without a button held keep the cursor current.
    setMouseTracking(true);
}

Tbanner::~Tbanner() = default;

void Tbanner::setShowHtml(bool on) {
    ShowHtml_ = on;
    PictureUpdated();
}

void Tbanner::setSourceimage(Tsourcetype source) {
    sourceimage_ = source;
    // Picks at once from what is set now. The setters of the lists do not pick, so set them first
    // or call PickImage afterwards.
    PickImage();
}

void Tbanner::setFonthtml(const tcfont& font) {
    Fonthtml_ = font;
}

void Tbanner::setAutoSize(bool on) {
    AutoSize_ = on;
    // Turning it on resizes the banner right away; turning it off leaves the size as it is.
    PictureUpdated();
}

void Tbanner::setCenter(bool on) {
    if (Center_ != on) {
        Center_ = on;
        PictureUpdated();
    }
}

void Tbanner::setStretch(bool on) {
    if (Stretch_ != on) {
        Stretch_ = on;
        PictureUpdated();
    }
}

void Tbanner::setTransparent(bool on) {
    if (Transparent_ != on) {
        Transparent_ = on;
        PictureUpdated();
    }
}

void Tbanner::setPicture(const QImage& picture) {
    Picture_ = picture;
    PictureUpdated();  // the picture's change notification
}

const std::string* Tbanner::pickedAddress() const {
    // Addresses pair with pictures by index. With five pictures and three lines, index 4 has no
    // address and the callers fall back on htmlstr_. The pointer leads into htmlstrs_ and is good
    // only until that list changes.
    if (ImageIndex_ >= 0 && static_cast<std::size_t>(ImageIndex_) < htmlstrs_.size() &&
        !htmlstrs_[static_cast<std::size_t>(ImageIndex_)].empty()) {
        return &htmlstrs_[static_cast<std::size_t>(ImageIndex_)];
    }
    return nullptr;
}

void Tbanner::setHtmlstr(const std::string& address) {
    htmlstr_ = address;
    // The picked picture has an address of its own, which takes precedence; the general one is
    // stored but not shown.
    if (imagelist_ != nullptr && ImageCount_ > 0 && pickedAddress() != nullptr) {
        return;
    }
    // An empty address leaves the earlier link text in place.
    if (!address.empty()) {
        LinkText_ = address;
        if (ShowHtml_) {
            PictureUpdated();
        }
    }
}

// The classic 32-bit linear congruential generator: the same seed gives the
// same pick, and the top bits spread evenly over the range.
int Tbanner::random(int range) {
    // Unsigned arithmetic wraps at 32 bits, and the generator depends on that.
    seed_ = seed_ * 134775813u + 1u;
    // Scales the seed to 0 .. range - 1 without a division. Seed 1 becomes 134775814; times a
    // range of 100 and shifted by 32 bits that gives 3.
    return static_cast<int>(
        (static_cast<std::uint64_t>(seed_) * static_cast<std::uint32_t>(range)) >> 32);
}

void Tbanner::PickImage() {
    // Seeded again for each pick, so the same clock value and the same count give the same
    // picture.
    seed_ = static_cast<std::uint32_t>(clock_());
    bool picked = false;
    if (sourceimage_ == Tsourcetype::stimagelist && imagelist_ != nullptr &&
        imagelist_->count() > 0) {
        ImageCount_ = imagelist_->count();
        ImageIndex_ = random(ImageCount_);
        const QImage bitmap = imagelist_->image(ImageIndex_);
        setPicture(bitmap);
        picked = true;
    } else if (sourceimage_ == Tsourcetype::stlistofimages && !listofimages_.empty()) {
        ImageCount_ = static_cast<int>(listofimages_.size());
        ImageIndex_ = random(ImageCount_);
        const std::string& name = listofimages_[static_cast<std::size_t>(ImageIndex_)];
        QObject* match = nullptr;
        // owner_ is a QPointer and turns null when the owner is destroyed.
        if (owner_ != nullptr && !name.empty()) {
            // Searches the owner's descendants at every depth; the first one with the name ends
            // the search, whatever its type.
            for (QObject* component : owner_->findChildren<QObject*>()) {
                if (sameName(component->objectName().toUtf8().toStdString(), name)) {
                    match = component;
                    break;
                }
            }
        }
        // Gives null both for no match and for a match that is not an ImageBox; the picture then
        // stays as it was.
        if (auto* image = qobject_cast<qt::ImageBox*>(match)) {
            setPicture(image->picture());
            picked = true;
        }
    }
    if (!picked) {
        return;
    }
    if (const std::string* address = pickedAddress()) {
        LinkText_ = *address;
    } else if (!htmlstr_.empty()) {
        LinkText_ = htmlstr_;
    }
    // setPicture has already run this, but before LinkText_ was settled.
    PictureUpdated();
}

void Tbanner::PictureUpdated() {
    // Comes first because the opaque test below compares the picture with the banner's size.
    if (AutoSize_ && Picture_.width() > 0 && Picture_.height() > 0) {
        resize(Picture_.width(), Picture_.height());
    }
    if (!Picture_.isNull()) {
        // The attribute tells Qt that painting covers the whole banner, so that nothing is drawn
        // beneath it. A 200 by 100 picture on a banner of 105 by 105 leaves a strip at the bottom
        // and does not qualify unless stretched.
        const bool opaque =
            !Transparent_ &&
            (Stretch_ || (Picture_.width() >= width() && Picture_.height() >= height()));
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
        if (RequestPalette() && Painting_) {
            repaint();
        }
    } else {
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
    // An update requested while painting would bring on another paint, and so on without end.
    if (!Painting_) {
        update();
    }
}

// Displays have no palettes here: there is never a palette to realise.
bool Tbanner::RequestPalette() {
    return false;
}

void Tbanner::CalcPictureRect() {
    const int w = width();
    const int h = height();
    const int pw = Picture_.width();
    const int ph = Picture_.height();
    // Stretching wins over centring.
    if (Stretch_) {
        PictureRect_ = {0, 0, w, h};
    } else if (Center_) {
        // A 65 by 45 picture in a 105 by 105 banner gives {20, 30, 85, 75}. One wider than the
        // banner gets a negative left and is cut equally on both sides. Without a picture the
        // rectangle is an empty one at the middle, and the link text hangs from there.
        const int left = (w - pw) / 2;
        const int top = (h - ph) / 2;
        PictureRect_ = {left, top, left + pw, top + ph};
    } else {
        PictureRect_ = {0, 0, pw, ph};
    }
}

void Tbanner::CalcLinkRect() {
    // Uses PictureRect_.bottom below, so CalcPictureRect has to run first.
    const QFontMetrics metrics(Fonthtml_.font, this);
    const int w = metrics.horizontalAdvance(text(LinkText_));
    const int h = metrics.height();
    if (Stretch_) {
        // A stretched picture takes up the whole banner; an empty rectangle contains no point, so
        // the text has no area of its own to hit.
        LinkRect_ = {};
    } else if (Center_) {
        const int left = (width() - w) / 2;
        LinkRect_ = {left, PictureRect_.bottom, left + w, PictureRect_.bottom + h};
    } else {
        LinkRect_ = {0, PictureRect_.bottom, w, PictureRect_.bottom + h};
    }
}

void Tbanner::paintEvent(QPaintEvent* /*event*/) {
    // Puts the flag back on every way out, and to its former value, so a nested paint does not
    // clear it for the outer one.
    struct Restore {
        bool& flag;
        bool was;
        ~Restore() { flag = was; }
    } restore{Painting_, Painting_};
    Painting_ = true;

    QPainter p(this);
    CalcPictureRect();
    if (ShowHtml_) {
        CalcLinkRect();
        p.setFont(Fonthtml_.font);
        p.setPen(Fonthtml_.color);
        p.setBackgroundMode(Qt::TransparentMode);
        // drawText places the baseline at this point, hence the ascent added to the top edge.
        p.drawText(QPoint(LinkRect_.left, LinkRect_.top + QFontMetrics(Fonthtml_.font).ascent()),
                   text(LinkText_));
    }
    // Drawn after the text, so the picture wins where they overlap. When stretched, it lies over
    // text placed at the top left corner.
    if (!Picture_.isNull()) {
        const QRect target(PictureRect_.left, PictureRect_.top,
                           PictureRect_.right - PictureRect_.left,
                           PictureRect_.bottom - PictureRect_.top);
        p.drawImage(target, Transparent_ ? withTransparentColour(Picture_) : Picture_);
    }
}

void Tbanner::showCursor(std::int16_t id) {
    if (id == crDefault) {
        // Unset, the banner shows its parent's cursor instead of one of its own.
        unsetCursor();
    } else {
        setCursor(cursorShape(id));
    }
}

void Tbanner::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    const QPoint at = event->position().toPoint();
    // The rectangles date from the last paint and are empty before the first. Edges count as
    // outside: from left 20 to right 85, x hits from 21 to 84.
    if (PictureRect_.strictlyContains(at.x(), at.y()) ||
        LinkRect_.strictlyContains(at.x(), at.y())) {
        showCursor(OnCursor_);
        OverLink_ = true;
    } else {
        showCursor(OffCursor_);
        OverLink_ = false;
    }
    event->accept();
}

void Tbanner::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
    }
    // QWidget's own handler ignores the event, which would pass it on to the parent; accepting it
    // afterwards keeps it here.
    event->accept();
}

void Tbanner::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && pressed_) {
        // Cleared for a release outside as well, so one press gives at most one click.
        pressed_ = false;
        if (rect().contains(event->position().toPoint())) {
            Click();
        }
    }
    event->accept();
}

// The second press of a double-click is no click of its own: one
// activation opens the link once.
void Tbanner::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base handler would call mousePressEvent. Leaving it out keeps pressed_ false, and the
    // release that follows does nothing.
    event->accept();
}

void Tbanner::Click() {
    if (!OverLink_) {
        return;
    }
    // ImageIndex_ is 0 from the start, so without the test of the count the first address would
    // pass for picked before any pick.
    if (const std::string* address = ImageCount_ > 0 ? pickedAddress() : nullptr) {
        OpenLink(*links_, *address, "", "", 5);
    } else if (!htmlstr_.empty()) {
        OpenLink(*links_, htmlstr_, "", "", 5);
    }
}

void Tbanner::LoadProgress(QObject* sender, TProgressStage stage, std::uint8_t percentDone,
                           bool redrawNow, const TRect& rect, const std::string& msg) {
    // Controls only the repaint; the handler below hears of each report, after the painting.
    if (IncrementalDisplay_ && redrawNow) {
        // Both ways paint at once: Qt paints only inside a paint event.
        RequestPalette();
        repaint();
    }
    if (OnProgress_) {
        OnProgress_(sender, stage, percentDone, redrawNow, rect, msg);
    }
}

}  // namespace kv
