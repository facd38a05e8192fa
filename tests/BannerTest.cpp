/*
 * Checks the banner widget from outside: which picture and address it picks, where picture and
 * link text land, when the pointer counts as being over the link, and what a click opens. Tests
 * that need named pictures or a record of opened links build a Rig, set properties, and paint
 * before they rely on rectangles or send mouse events, because the geometry is worked out while
 * painting. The clock is replaced by fixed readings, so a pick can be repeated. Two tables run one
 * test body over many cases, for the layout and for the choice between the list of addresses and
 * the single one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "FakeLinks.h"
#include "components/banner.h"
#include "platform/qt/ImageBox.h"

namespace kv {
// Rectangles print as their edges in failure messages.
void PrintTo(const TRect& r, std::ostream* os) {
    *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
}  // namespace kv

namespace {

using Lines = std::vector<std::string>;
using kv::TRect;
using kv::Tsourcetype;

// The QImage constructor leaves its pixels uninitialised, so the fill is what makes two pictures
// of the same size and colour compare equal.
QImage filled(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// An owner with named pictures, and a banner that finds them.
struct Rig {
    QWidget owner;
    kvtest::FakeLinks links;
    kv::Tbanner* banner = nullptr;

    // The same widget serves as the owner searched for named pictures and as the parent, which is
    // why nothing here deletes the banner.
    Rig() {
        banner = new kv::Tbanner(&owner, &owner);
        banner->setLinkOpener(&links);
    }
    // The box is a child of owner and is found by its object name. It is hidden because only its
    // picture matters, not its place on the screen.
    kv::qt::ImageBox* picture(const char* name, const QImage& image) {
        auto* box = new kv::qt::ImageBox(&owner);
        box->setObjectName(QString::fromLatin1(name));
        box->setPicture(image);
        box->hide();
        return box;
    }
    // Repeats picks with other clock readings until the wanted index comes up.
    void pick(int index) {
        // Each reading is captured by value, so the banner keeps a fixed clock after the loop
        // moves on or ends. The bound turns an index that is never picked into a failure instead
        // of an endless loop. FAIL returns from this function only, so the calling test carries on
        // with the last picked index.
        for (std::int64_t ms = 0; ms < 10000; ++ms) {
            banner->setClock([ms] { return ms; });
            banner->PickImage();
            if (banner->ImageIndex() == index) {
                return;
            }
        }
        FAIL() << "no clock reading picks " << index;
    }
    // grab renders the widget at once, even when it was never shown, so the rectangles are up to
    // date when this returns. The image itself is thrown away.
    void paint() { banner->grab(); }
};

TEST(Banner, StartsWithTheDefaults) {
    QWidget owner;
    kv::Tbanner banner(&owner);
    EXPECT_FALSE(banner.ShowHtml());
    EXPECT_EQ(banner.sourceimage(), Tsourcetype::stnone);
    EXPECT_EQ(banner.Fonthtml().color, QColor(0, 0, 255));
    EXPECT_TRUE(banner.Fonthtml().font.underline());
    EXPECT_EQ(banner.imagelist(), nullptr);
    EXPECT_TRUE(banner.listofimages().empty());
    EXPECT_TRUE(banner.htmlstrs().empty());
    EXPECT_EQ(banner.htmlstr(), "");
    EXPECT_FALSE(banner.AutoSize());
    EXPECT_TRUE(banner.Center());
    // The pointer tests below see these two defaults as the pointing hand and as no cursor set on
    // the widget at all.
    EXPECT_EQ(banner.OnCursor(), -21);
    EXPECT_EQ(banner.OffCursor(), 0);
    EXPECT_FALSE(banner.IncrementalDisplay());
    EXPECT_TRUE(banner.Picture().isNull());
    EXPECT_FALSE(banner.Stretch());
    EXPECT_FALSE(banner.Transparent());
    EXPECT_EQ(banner.size(), QSize(105, 105));
    EXPECT_EQ(banner.ImageCount(), 0);
    EXPECT_EQ(banner.ImageIndex(), 0);
    EXPECT_EQ(banner.PictureRect(), TRect{});
    EXPECT_EQ(banner.LinkRect(), TRect{});
    EXPECT_FALSE(banner.OverLink());
}

// One layout to check: the inputs and the rectangles expected after a paint. The link's left edge
// is a function because the text width depends on the fonts of the machine and is known only at
// run time.
struct GeometryCase {
    const char* name;
    int w, h;    // the control
    int pw, ph;  // the picture; 0 for none
    bool stretch, center;
    TRect picture;
    // The link's left for a text of width tw; none: the rectangle is empty.
    std::function<std::optional<int>(int tw)> linkLeft;
};

// Must stay in the namespace of GeometryCase, where googletest finds it by argument-dependent
// lookup; otherwise a failure would print the raw bytes of the case.
void PrintTo(const GeometryCase& c, std::ostream* os) {
    *os << c.name;
}

class BannerGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(BannerGeometry, PlacesPictureAndLink) {
    const GeometryCase& c = GetParam();
    Rig rig;
    kv::Tbanner& b = *rig.banner;
    b.resize(c.w, c.h);
    b.setStretch(c.stretch);
    b.setCenter(c.center);
    if (c.pw > 0) {
        b.setPicture(filled(c.pw, c.ph, Qt::red));
    }
    b.setShowHtml(true);
    b.setHtmlstr("https://www.example.com/prodb.html");
    rig.paint();
    EXPECT_EQ(b.PictureRect(), c.picture);
    // Measured with the banner's own font and with the banner as paint device, so the width and
    // height match what its paint code gets at the same resolution.
    const QFontMetrics m(b.Fonthtml().font, &b);
    const int tw = m.horizontalAdvance(QString::fromStdString(b.LinkText()));
    const std::optional<int> left = c.linkLeft(tw);
    if (!left) {
        EXPECT_EQ(b.LinkRect(), TRect{});
    } else {
        // The text hangs directly below the picture and is one font line high. The rectangle is
        // not cut to the control: in DesignedBanner it starts at 61 although the control is only
        // 62 high.
        EXPECT_EQ(b.LinkRect(),
                  (TRect{*left, c.picture.bottom, *left + tw, c.picture.bottom + m.height()}));
    }
}

// Centring is half the difference in integer division, which truncates toward zero.
// DesignedBanner: (589 - 468) / 2 = 60 and (62 - 60) / 2 = 1, so the right edge is 528 and the
// bottom 61. A picture wider than the control gives (100 - 103) / 2 = -1, where rounding down
// would give -2. Without a picture the size counts as 0 by 0, so an empty rectangle sits at the
// middle, (50, 25), and the text starts there. With Stretch the picture fills the control and the
// link rectangle stays empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, BannerGeometry,
    ::testing::Values(GeometryCase{"DesignedBanner",
                                   589,
                                   62,
                                   468,
                                   60,
                                   false,
                                   true,
                                   {60, 1, 528, 61},
                                   [](int tw) { return std::optional<int>((589 - tw) / 2); }},
                      GeometryCase{"WiderPictureTruncatesTowardZero",
                                   100,
                                   50,
                                   103,
                                   20,
                                   false,
                                   true,
                                   {-1, 15, 102, 35},
                                   [](int tw) { return std::optional<int>((100 - tw) / 2); }},
                      GeometryCase{"LargerPictureBothWays",
                                   10,
                                   10,
                                   15,
                                   13,
                                   false,
                                   true,
                                   {-2, -1, 13, 12},
                                   [](int tw) { return std::optional<int>((10 - tw) / 2); }},
                      GeometryCase{"OddSizes",
                                   101,
                                   51,
                                   20,
                                   10,
                                   false,
                                   true,
                                   {40, 20, 60, 30},
                                   [](int tw) { return std::optional<int>((101 - tw) / 2); }},
                      GeometryCase{"Stretch",
                                   80,
                                   40,
                                   20,
                                   10,
                                   true,
                                   true,
                                   {0, 0, 80, 40},
                                   [](int) { return std::optional<int>(); }},
                      GeometryCase{"CenterOff",
                                   80,
                                   40,
                                   20,
                                   10,
                                   false,
                                   false,
                                   {0, 0, 20, 10},
                                   [](int) { return std::optional<int>(0); }},
                      GeometryCase{"NoPicture",
                                   100,
                                   50,
                                   0,
                                   0,
                                   false,
                                   true,
                                   {50, 25, 50, 25},
                                   [](int tw) { return std::optional<int>((100 - tw) / 2); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct PointCase {
    int x, y;
    bool over;
};

// All four edges are excluded. For the rectangle 60 to 528, x = 61 and x = 527 count and x = 60
// does not, although the picture's first pixel column is drawn there. ShowHtml is off, so the
// picture alone decides.
TEST(Banner, OverTheLinkOnlyStrictlyInsideThePicture) {
    Rig rig;
    kv::Tbanner& b = *rig.banner;
    b.resize(589, 62);
    b.setPicture(filled(468, 60, Qt::red));
    rig.paint();
    ASSERT_EQ(b.PictureRect(), (TRect{60, 1, 528, 61}));
    const std::vector<PointCase> points = {
        {60, 30, false}, {61, 30, true},  {527, 30, true},  {528, 30, false}, {300, 1, false},
        {300, 2, true},  {300, 60, true}, {300, 61, false}, {0, 0, false},
    };
    for (const PointCase& p : points) {
        kvtest::moveMouse(&b, p.x, p.y);
        EXPECT_EQ(b.OverLink(), p.over) << p.x << "," << p.y;
        if (p.over) {
            EXPECT_EQ(b.cursor().shape(), Qt::PointingHandCursor) << p.x << "," << p.y;
        } else {
            // Qt sets this attribute when a widget gets a cursor of its own. Off the link the
            // banner must have dropped its cursor, so that the parent's shows through again.
            EXPECT_FALSE(b.testAttribute(Qt::WA_SetCursor)) << p.x << "," << p.y;
        }
    }
}

// The link rectangle is not cleared when the text is switched off: a later paint leaves the old
// one in place, and it still reacts to moves and clicks.
TEST(Banner, TheLinkTextCountsAsTheLinkAndStaysAfterShowHtmlIsTurnedOff) {
    Rig rig;
    kv::Tbanner& b = *rig.banner;
    b.resize(200, 100);
    b.setCenter(false);
    b.setPicture(filled(50, 20, Qt::red));
    b.setShowHtml(true);
    b.setHtmlstr("https://www.example.com/");
    rig.paint();
    const TRect link = b.LinkRect();
    // A width above 2 guarantees that left + 1 lies strictly inside the rectangle. The top at 20
    // is the picture's bottom edge, so the tested point is below the picture and can only hit the
    // text.
    ASSERT_GT(link.right - link.left, 2);
    ASSERT_EQ(link.top, 20);
    const int x = link.left + 1;
    const int y = link.top + 1;
    kvtest::moveMouse(&b, x, y);
    EXPECT_TRUE(b.OverLink());
    b.setShowHtml(false);
    rig.paint();
    EXPECT_EQ(b.LinkRect(), link);
    // Leaves the link first, since x = 0 is on the left edge and does not count. The check after
    // the click therefore cannot pass on the state of the earlier move.
    kvtest::moveMouse(&b, 0, 99);
    kvtest::clickAt(&b, x, y);
    EXPECT_TRUE(b.OverLink());
    EXPECT_EQ(rig.links.opened, Lines{"https://www.example.com/"});
}

// Setting a cursor number only stores it. The shape on the widget changes when the next mouse move
// is handled, even if the pointer stays over the link.
TEST(Banner, ACursorChangeShowsAtTheNextMove) {
    Rig rig;
    kv::Tbanner& b = *rig.banner;
    b.resize(100, 100);
    b.setPicture(filled(100, 100, Qt::red));
    rig.paint();
    kvtest::moveMouse(&b, 50, 50);
    ASSERT_EQ(b.cursor().shape(), Qt::PointingHandCursor);
    b.setOnCursor(-4);   // I-beam
    b.setOffCursor(-3);  // cross
    EXPECT_EQ(b.cursor().shape(), Qt::PointingHandCursor);
    kvtest::moveMouse(&b, 51, 50);
    EXPECT_EQ(b.cursor().shape(), Qt::IBeamCursor);
    // The picture fills the control from 0 to 100, so x = 0 is on its edge and counts as off the
    // link.
    kvtest::moveMouse(&b, 0, 50);
    EXPECT_EQ(b.cursor().shape(), Qt::CrossCursor);
}

// The point is well inside the default size of 105 by 105, but both rectangles are still empty, so
// there is nothing to hit.
TEST(Banner, NoClickBeforeTheFirstPaint) {
    Rig rig;
    rig.banner->setHtmlstr("https://www.example.com/");
    kvtest::clickAt(rig.banner, 50, 50);
    EXPECT_FALSE(rig.banner->OverLink());
    EXPECT_TRUE(rig.links.opened.empty());
}

TEST(Banner, PicksANamedPictureOfTheOwnerWithoutRegardToCase) {
    Rig rig;
    const QImage first = filled(30, 10, Qt::green);
    const QImage second = filled(40, 10, Qt::blue);
    rig.picture("Image2", first);
    rig.picture("IMAGE4", second);
    kv::Tbanner& b = *rig.banner;
    // Names and addresses go in before the source, because setting the source already makes a pick
    // from them. The spellings differ in case from the object names above.
    b.setListofimages({"image2", "image4"});
    b.setHtmlstrs({"https://a.example.com/", "https://b.example.com/"});
    b.setSourceimage(Tsourcetype::stlistofimages);
    rig.pick(0);
    EXPECT_EQ(b.Picture(), first);
    EXPECT_EQ(b.LinkText(), "https://a.example.com/");
    rig.pick(1);
    EXPECT_EQ(b.Picture(), second);
    EXPECT_EQ(b.ImageCount(), 2);
    EXPECT_EQ(b.LinkText(), "https://b.example.com/");
}

TEST(Banner, TheSameMillisecondGivesTheSamePickAndThePicturesHaveEqualChances) {
    Rig rig;
    rig.picture("a", filled(5, 5, Qt::red));
    rig.picture("b", filled(5, 5, Qt::blue));
    kv::Tbanner& b = *rig.banner;
    b.setListofimages({"a", "b"});
    b.setSourceimage(Tsourcetype::stlistofimages);
    int firsts = 0;
    for (std::int64_t ms = 0; ms < 4000; ++ms) {
        // Readings are 20 seconds apart. The last one is 3999 * 20,000 = 79,980,000, still below
        // 86,400,000, so the remainder changes nothing and no reading repeats.
        b.setClock([ms] { return ms * 20'000 % 86'400'000; });
        b.PickImage();
        const int index = b.ImageIndex();
        // A second pick at the same reading must not advance any hidden random state.
        b.PickImage();
        ASSERT_EQ(b.ImageIndex(), index);
        firsts += index == 0 ? 1 : 0;
    }
    // Equal chances give about 2000 of 4000, with a standard deviation near 32, so the margin of
    // 300 is wide. As a reading fixes its pick, the count does not vary between runs.
    EXPECT_GT(firsts, 1700);
    EXPECT_LT(firsts, 2300);
}

// Here the index selects the image in the list and, at the same position, the address that becomes
// the link text.
TEST(Banner, PicksFromAnImageList) {
    Rig rig;
    kv::qt::ImageList list;
    const std::vector<QColor> colours = {Qt::red, Qt::green, Qt::blue};
    for (const QColor& c : colours) {
        list.add(filled(8, 8, c));
    }
    kv::Tbanner& b = *rig.banner;
    b.setImagelist(&list);
    b.setHtmlstrs({"0", "1", "2"});
    b.setSourceimage(Tsourcetype::stimagelist);
    for (int i = 0; i < 3; ++i) {
        rig.pick(i);
        EXPECT_EQ(b.ImageCount(), 3);
        EXPECT_EQ(b.Picture(), list.image(i));
        EXPECT_EQ(b.LinkText(), std::to_string(i));
    }
    // With a picked address for the image, htmlstr does not replace the text.
    b.setHtmlstr("other");
    EXPECT_EQ(b.LinkText(), "2");
    // Index 2 is still the picked one from the end of the loop. Its address is now empty, so this
    // time htmlstr does reach the text.
    b.setHtmlstrs({"0", "1", ""});
    b.setHtmlstr("other");
    EXPECT_EQ(b.LinkText(), "other");
}

// With no source, or a source with no entries, the count is 0 and both the picture and the link
// text are left alone.
TEST(Banner, PicksNothingWithoutASource) {
    Rig rig;
    rig.picture("a", filled(5, 5, Qt::red));
    kv::qt::ImageList empty;
    kv::Tbanner& b = *rig.banner;
    b.setListofimages({"a"});
    b.setHtmlstr("keep");
    for (Tsourcetype source : {Tsourcetype::stnone, Tsourcetype::stimagelist}) {
        // The name list holds an entry throughout, which shows that it is ignored unless the
        // source asks for it. The image list is set first because the next call picks from it.
        b.setImagelist(source == Tsourcetype::stimagelist ? &empty : nullptr);
        b.setSourceimage(source);
        EXPECT_EQ(b.ImageCount(), 0);
        EXPECT_TRUE(b.Picture().isNull());
        EXPECT_EQ(b.LinkText(), "keep");
    }
    b.setListofimages({});
    b.setSourceimage(Tsourcetype::stlistofimages);
    EXPECT_EQ(b.ImageCount(), 0);
    EXPECT_TRUE(b.Picture().isNull());
}

// The count is the number of names, not of pictures found, so it is 1 here. The parent does hold a
// matching picture, but only the owner is searched.
TEST(Banner, WithoutAnOwnerFindsNothing) {
    QWidget holder;
    auto* image = new kv::qt::ImageBox(&holder);
    image->setObjectName("a");
    image->setPicture(filled(5, 5, Qt::red));
    kv::Tbanner b(nullptr, &holder);
    b.setListofimages({"a"});
    b.setSourceimage(Tsourcetype::stlistofimages);
    EXPECT_EQ(b.ImageCount(), 1);
    EXPECT_TRUE(b.Picture().isNull());
}

// The lists and single address in force at a pick, the index to pick, and the text and opened
// addresses expected. An empty opened list means that the click opens nothing.
struct FallbackCase {
    const char* name;
    Lines htmlstrs;
    std::string htmlstr;
    int index;
    std::string linkText;
    Lines opened;
};

void PrintTo(const FallbackCase& c, std::ostream* os) {
    *os << c.name;
}

class BannerFallback : public ::testing::TestWithParam<FallbackCase> {};

// The first pick (index 0, address "first") sets the text the cases start from.
TEST_P(BannerFallback, ChoosesTextAndAddress) {
    const FallbackCase& c = GetParam();
    Rig rig;
    for (const char* name : {"p0", "p1", "p2"}) {
        rig.picture(name, filled(50, 50, Qt::red));
    }
    kv::Tbanner& b = *rig.banner;
    // As large as the pictures, so the click in the middle falls inside the picture rectangle.
    b.resize(50, 50);
    b.setListofimages({"p0", "p1", "p2"});
    b.setSourceimage(Tsourcetype::stlistofimages);
    b.setHtmlstrs({"first"});
    rig.pick(0);
    ASSERT_EQ(b.LinkText(), "first");
    // Neither setter disturbs the text yet: index 0 still has the address "first", which keeps
    // htmlstr from replacing it. The pick that follows makes the choice under test.
    b.setHtmlstrs(c.htmlstrs);
    b.setHtmlstr(c.htmlstr);
    rig.pick(c.index);
    EXPECT_EQ(b.LinkText(), c.linkText);
    rig.paint();
    kvtest::clickAt(&b, 25, 25);
    EXPECT_EQ(rig.links.opened, c.opened);
}

// The picked index's own address wins; if it is missing or empty, htmlstr is used. ShortList has
// no entry at index 2 and EmptyLine has an empty one at index 1, so both give "h". In BothEmpty
// the text keeps its old value "first", but the click does not use that text and opens nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, BannerFallback,
    ::testing::Values(FallbackCase{"OwnLine", {"first", "b", "c"}, "h", 2, "c", {"c"}},
                      FallbackCase{"ShortList", {"first"}, "h", 2, "h", {"h"}},
                      FallbackCase{"EmptyLine", {"first", "", "c"}, "h", 1, "h", {"h"}},
                      FallbackCase{"BothEmpty", {"first", ""}, "", 1, "first", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Banner, AnUnknownNameKeepsPictureAndTextButTakesTheNewIndex) {
    Rig rig;
    const QImage known = filled(50, 50, Qt::red);
    rig.picture("known", known);
    rig.picture("notapicture", QImage());
    // A plain widget with a listed name: a match by name is not enough, the object must also be a
    // picture box.
    auto* other = new QWidget(&rig.owner);
    other->setObjectName("widget");
    kv::Tbanner& b = *rig.banner;
    b.resize(50, 50);
    b.setHtmlstrs({"a", "b", "c"});
    b.setListofimages({"known", "missing", "widget"});
    b.setSourceimage(Tsourcetype::stlistofimages);
    for (int unknown : {1, 2}) {
        // Goes back to the known picture before each unknown name, so both rounds start from the
        // same picture and text.
        rig.pick(0);
        ASSERT_EQ(b.LinkText(), "a");
        rig.pick(unknown);
        EXPECT_EQ(b.ImageIndex(), unknown);
        EXPECT_EQ(b.ImageCount(), 3);
        EXPECT_EQ(b.Picture(), known);
        EXPECT_EQ(b.LinkText(), "a");
    }
    // Text and address come apart here: the text is still "a" from the last picture found, while
    // the click looks up the current index 2 and opens "c".
    rig.paint();
    kvtest::clickAt(&b, 25, 25);
    EXPECT_EQ(rig.links.opened, Lines{"c"});
}

// With AutoSize on, running PictureUpdated resizes the control to the picture. A size of 70 by 70
// that survives a setter shows that it did not run, and a return to 30 by 20 shows that it did.
TEST(Banner, SettersRunPictureUpdatedOnlyOnAChange) {
    Rig rig;
    kv::Tbanner& b = *rig.banner;
    b.setPicture(filled(30, 20, Qt::red));
    b.setAutoSize(true);
    EXPECT_EQ(b.size(), QSize(30, 20));
    const std::vector<std::pair<const char*, std::function<void(bool)>>> setters = {
        {"Center", [&](bool on) { b.setCenter(on); }},
        {"Stretch", [&](bool on) { b.setStretch(on); }},
        {"Transparent", [&](bool on) { b.setTransparent(on); }},
    };
    for (const auto& [name, set] : setters) {
        // Center starts on and the other two start off, so this is the value each setter already
        // has.
        const bool current = std::string(name) == "Center";
        b.resize(70, 70);
        set(current);
        EXPECT_EQ(b.size(), QSize(70, 70)) << name;
        set(!current);
        EXPECT_EQ(b.size(), QSize(30, 20)) << name;
        set(current);
    }
    // ShowHtml and AutoSize always run it.
    b.resize(70, 70);
    // ShowHtml is already off, so this call changes no value and still triggers the resize.
    b.setShowHtml(false);
    EXPECT_EQ(b.size(), QSize(30, 20));
    b.resize(70, 70);
    b.setAutoSize(true);
    EXPECT_EQ(b.size(), QSize(30, 20));
}

// An empty picture must not shrink the control to 0 by 0.
TEST(Banner, AutoSizeWithAnEmptyPictureLeavesTheSize) {
    Rig rig;
    rig.banner->resize(80, 40);
    rig.banner->setAutoSize(true);
    rig.banner->setShowHtml(true);
    EXPECT_EQ(rig.banner->size(), QSize(80, 40));
}

// Opaque needs a picture that is not empty, Transparent off, and either Stretch or a picture at
// least as large as the control. At 49 by 50 one column stays uncovered, until Stretch fills it.
TEST(Banner, IsOpaqueWhenThePictureCoversIt) {
    Rig rig;
    kv::Tbanner& b = *rig.banner;
    b.resize(50, 50);
    EXPECT_FALSE(b.opaque());
    b.setPicture(filled(50, 50, Qt::red));
    EXPECT_TRUE(b.opaque());
    b.setTransparent(true);
    EXPECT_FALSE(b.opaque());
    b.setTransparent(false);
    b.setPicture(filled(49, 50, Qt::red));
    EXPECT_FALSE(b.opaque());
    b.setStretch(true);
    EXPECT_TRUE(b.opaque());
    b.setPicture(QImage());
    EXPECT_FALSE(b.opaque());
}

// Counts pixels in the link's default blue. The limits leave room for smoothed glyph edges and
// shut out red, green and light backgrounds, whose red or blue part fails one of the two tests.
int bluish(const QImage& shot) {
    int n = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            n += c.blue() > 100 && c.red() < 100 ? 1 : 0;
        }
    }
    return n;
}

TEST(Banner, DrawsTheTextUnderAStretchedPicture) {
    Rig rig;
    kv::Tbanner& b = *rig.banner;
    b.resize(200, 40);
    // Red with a green bottom-left pixel: green is the transparent colour.
    QImage picture = filled(20, 10, Qt::red);
    picture.setPixelColor(0, 9, Qt::green);
    b.setPicture(picture);
    b.setStretch(true);
    b.setShowHtml(true);
    b.setHtmlstr("WWWWWWWWWW");
    // The stretched picture covers the whole control, so any blue pixel would mean that the text
    // was drawn on top of it.
    EXPECT_EQ(bluish(b.grab().toImage()), 0);
    // Where the picture is transparent the text shows.
    b.setPicture(filled(20, 10, Qt::green));
    // The bottom-left pixel is green like all the rest, so the whole picture becomes see-through.
    // The text is drawn even though Stretch leaves the link rectangle empty.
    b.setTransparent(true);
    EXPECT_GT(bluish(b.grab().toImage()), 0);
}

TEST(Banner, PassesLoadingProgressOn) {
    Rig rig;
    std::vector<std::string> calls;
    // Each argument is flattened into one string, so a single comparison covers both the values
    // and the number of calls. The leading 1 says that the sender is the banner; the percentage is
    // widened to int by to_string and prints as 42, not as a character.
    rig.banner->setOnProgress([&](QObject* sender, kv::TProgressStage stage, std::uint8_t pct,
                                  bool redraw, const TRect& r, const std::string& msg) {
        calls.push_back(std::to_string(sender == rig.banner) + " " +
                        std::to_string(static_cast<int>(stage)) + " " + std::to_string(pct) + " " +
                        std::to_string(redraw) + " " + std::to_string(r.right) + " " + msg);
    });
    rig.banner->setIncrementalDisplay(true);
    rig.banner->LoadProgress(rig.banner, kv::TProgressStage::psRunning, 42, true, {0, 0, 7, 7},
                             "half");
    EXPECT_EQ(calls, Lines{"1 1 42 1 7 half"});
}

}  // namespace

namespace {

// No fixed buffer: an address of any length reaches the desktop whole.
TEST(Banner, PassesALongAddressWhole) {
    Rig rig;
    rig.banner->resize(50, 50);
    rig.banner->setPicture(filled(50, 50, Qt::red));
    // The address is 24 + 300 + 5 = 329 characters long. No source is set, so the click takes it
    // from htmlstr.
    const std::string address = "https://www.example.com/" + std::string(300, 'x') + ".html";
    rig.banner->setHtmlstr(address);
    rig.paint();
    kvtest::clickAt(rig.banner, 25, 25);
    EXPECT_EQ(rig.links.opened, Lines{address});
}

}  // namespace
