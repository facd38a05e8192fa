#pragma once
// Tbanner: a picture picked at random from a set, with an optional link text
// under it. Over the picture or the text the cursor becomes a hand, and a
// click opens the address that goes with the picture shown.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Interfaces.h"
#include "platform/qt/ImageBox.h"
#include "platform/qt/QtLinks.h"

namespace kv {

enum class Tsourcetype : std::uint8_t { stnone = 0, stimagelist = 1, stlistofimages = 2 };

// The link font: a font with its colour.
struct tcfont {
    QFont font;
    QColor color{0, 0, 255};
};

// Cursor identifiers of the component library.
inline constexpr std::int16_t crDefault = 0;
inline constexpr std::int16_t crDrag = -12;
inline constexpr std::int16_t crHandPoint = -21;

// Edges as left, top, right, bottom: right and bottom lie just outside.
struct TRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const TRect&) const = default;
    // Strictly inside: a point on an edge is outside.
    bool strictlyContains(int x, int y) const {
        return left < x && x < right && top < y && y < bottom;
    }
};

enum class TProgressStage { psStarting, psRunning, psEnding };
using TProgressEvent =
    std::function<void(QObject* sender, TProgressStage stage, std::uint8_t percentDone,
                       bool redrawNow, const TRect& rect, const std::string& msg)>;

// Opens a file or address with the desktop's registered handler. The desktop
// takes neither parameters, a directory nor a show mode; the address is passed
// whole and the result is not examined.
void OpenLink(ILinkOpener& opener, std::string_view file, std::string_view params,
              std::string_view dir, int showMode);

class Tbanner : public QWidget {
    Q_OBJECT
  public:
    // owner: the component among whose components the named pictures are
    // looked up; parent: the widget the banner is drawn on.
    explicit Tbanner(QObject* owner, QWidget* parent = nullptr);
    ~Tbanner() override;

    void PickImage();

    bool ShowHtml() const { return ShowHtml_; }
    void setShowHtml(bool on);
    Tsourcetype sourceimage() const { return sourceimage_; }
    void setSourceimage(Tsourcetype source);
    const tcfont& Fonthtml() const { return Fonthtml_; }
    void setFonthtml(const tcfont& font);
    // Referenced, not owned: keep it alive or clear it while the banner lives.
    qt::ImageList* imagelist() const { return imagelist_; }
    void setImagelist(qt::ImageList* list) { imagelist_ = list; }
    const std::vector<std::string>& listofimages() const { return listofimages_; }
    void setListofimages(const std::vector<std::string>& lines) { listofimages_ = lines; }
    const std::string& htmlstr() const { return htmlstr_; }
    void setHtmlstr(const std::string& address);
    const std::vector<std::string>& htmlstrs() const { return htmlstrs_; }
    void setHtmlstrs(const std::vector<std::string>& lines) { htmlstrs_ = lines; }
    bool AutoSize() const { return AutoSize_; }
    void setAutoSize(bool on);
    bool Center() const { return Center_; }
    void setCenter(bool on);
    std::int16_t OnCursor() const { return OnCursor_; }
    void setOnCursor(std::int16_t id) { OnCursor_ = id; }
    std::int16_t OffCursor() const { return OffCursor_; }
    void setOffCursor(std::int16_t id) { OffCursor_ = id; }
    bool IncrementalDisplay() const { return IncrementalDisplay_; }
    void setIncrementalDisplay(bool on) { IncrementalDisplay_ = on; }
    const QImage& Picture() const { return Picture_; }
    // Copies the picture; its change runs PictureUpdated.
    void setPicture(const QImage& picture);
    bool Stretch() const { return Stretch_; }
    void setStretch(bool on);
    bool Transparent() const { return Transparent_; }
    void setTransparent(bool on);
    const TProgressEvent& OnProgress() const { return OnProgress_; }
    void setOnProgress(TProgressEvent handler) { OnProgress_ = std::move(handler); }

    // Where links go; the desktop unless set.
    void setLinkOpener(ILinkOpener* opener) { links_ = opener ? opener : &desktop_; }
    // The time of day the pick is seeded from, in milliseconds since UTC
    // midnight; replaceable so a pick can be repeated.
    void setClock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }

    // State of the last pick and paint.
    const std::string& LinkText() const { return LinkText_; }
    int ImageIndex() const { return ImageIndex_; }
    int ImageCount() const { return ImageCount_; }
    const TRect& PictureRect() const { return PictureRect_; }
    const TRect& LinkRect() const { return LinkRect_; }
    bool OverLink() const { return OverLink_; }
    // Whether the parent need not paint under the banner.
    bool opaque() const { return testAttribute(Qt::WA_OpaquePaintEvent); }

    // The picture's loading progress; pictures here load at once, so this
    // only runs when a loader reports.
    void LoadProgress(QObject* sender, TProgressStage stage, std::uint8_t percentDone,
                      bool redrawNow, const TRect& rect, const std::string& msg);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    void PictureUpdated();
    void CalcPictureRect();
    void CalcLinkRect();
    bool RequestPalette();
    void Click();
    int random(int range);
    // Line ImageIndex of htmlstrs when there is one and it is not empty.
    const std::string* pickedAddress() const;
    void showCursor(std::int16_t id);

    QPointer<QObject> owner_;
    bool ShowHtml_ = false;
    Tsourcetype sourceimage_ = Tsourcetype::stnone;
    tcfont Fonthtml_;
    qt::ImageList* imagelist_ = nullptr;
    std::vector<std::string> listofimages_;
    std::string htmlstr_;
    std::vector<std::string> htmlstrs_;
    bool AutoSize_ = false;
    bool Center_ = true;
    std::int16_t OnCursor_ = crHandPoint;
    std::int16_t OffCursor_ = crDefault;
    bool IncrementalDisplay_ = false;
    QImage Picture_;
    bool Stretch_ = false;
    bool Transparent_ = false;
    TProgressEvent OnProgress_;

    std::string LinkText_;
    int ImageIndex_ = 0;
    int ImageCount_ = 0;
    TRect PictureRect_;
    TRect LinkRect_;
    bool OverLink_ = false;
    bool Painting_ = false;
    bool pressed_ = false;

    std::uint32_t seed_ = 0;
    std::function<std::int64_t()> clock_;
    qt::DesktopLinks desktop_;
    ILinkOpener* links_ = &desktop_;
};

}  // namespace kv
