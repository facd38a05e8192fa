/*
 * Tests the About dialog by showing it for real and inspecting its widgets while it is open.
 * ShowAbout returns only once the dialog has closed, so each test queues its checks on a timer
 * before the call, and the queued code also has to close the dialog. showAndLook packs up that
 * sequence for most tests; the key test does it by hand. The owner widget serves as the place to
 * find the form and as the timer's context.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "FakeLinks.h"
#include "components/About.h"

namespace {

using Lines = std::vector<std::string>;

// Runs ShowAbout and looks at the dialog while it is shown; then presses OK.
void showAndLook(kv::TAbout& about, QWidget& owner,
                 const std::function<void(kv::TAboutfrm&)>& look) {
    bool looked = false;
    // The timer must be set before ShowAbout, whose event loop is what fires it. A failed ASSERT
    // leaves only this lambda, so looked stays false and the check after ShowAbout reports that
    // the look did not happen.
    QTimer::singleShot(0, &owner, [&] {
        auto* form = owner.findChild<kv::TAboutfrm*>();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(form->isModal() || QApplication::activeModalWidget() == form);
        look(*form);
        looked = true;
        form->Button1()->click();
    });
    about.ShowAbout();
    EXPECT_TRUE(looked);
    // Each showing builds a fresh dialog and destroys it when it closes.
    EXPECT_EQ(owner.findChild<kv::TAboutfrm*>(), nullptr);
}

QImage picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// One picture setup and the geometry expected from it. The panel's width is the picture's width
// plus the margin on both sides: 5 + 32 + 5 = 42 for the icon. The name also becomes part of the
// test's name, so it must be unique and free of blanks.
struct LayoutCase {
    const char* name;
    QImage picture;  // null: the program's icon
    bool center;
    int margin;
    QRect image;  // Image1's geometry in Panel2
    int panel;    // Panel2's width
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LayoutCase; a failing case is then printed by name instead of as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class AboutLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(AboutLayout, PlacesThePictureAndSizesThePanels) {
    const LayoutCase& c = GetParam();
    QWidget owner;
    kv::TAbout about(&owner);
    about.setSPicture(c.picture);
    about.setCenterImage(c.center);
    about.setImageMargin(static_cast<std::uint8_t>(c.margin));
    showAndLook(about, owner, [&](kv::TAboutfrm& form) {
        EXPECT_EQ(form.Image1()->geometry(), c.image);
        EXPECT_EQ(form.Image1()->center(), c.center);
        EXPECT_EQ(form.Panel2()->width(), c.panel);
        EXPECT_EQ(form.Panel2()->height(), 211);
        // The text takes what the panel leaves of the dialog's 345 pixels and starts at the
        // panel's right edge: with a panel of 42 it is 303 wide.
        EXPECT_EQ(form.RichEdit1()->width(), 345 - c.panel);
        EXPECT_EQ(form.RichEdit1()->x(), c.panel);
    });
}

// Centring changes only the vertical position; the left margin still applies. The halves are cut
// toward zero: (211 - 32) / 2 = 89.5 gives 89, and (211 - 250) / 2 = -19.5 gives -19, where
// rounding down would give -20. A picture without width is expected to show the 32 by 32 icon, as
// a null one does.
INSTANTIATE_TEST_SUITE_P(
    Cases, AboutLayout,
    ::testing::Values(
        LayoutCase{"IconWithTheDefaults", QImage(), false, 5, QRect(5, 5, 32, 32), 42},
        LayoutCase{"ZeroWidthCountsAsEmpty", QImage(0, 40, QImage::Format_RGB32), false, 5,
                   QRect(5, 5, 32, 32), 42},
        LayoutCase{"CentredTruncatesDown", picture(32, 32), true, 5, QRect(5, 89, 32, 32), 42},
        LayoutCase{"CentredTallerThanThePanel", picture(20, 250), true, 5, QRect(5, -19, 20, 250),
                   30},
        LayoutCase{"NoMargin", picture(40, 30), false, 0, QRect(0, 0, 40, 30), 40},
        LayoutCase{"WideMargin", picture(10, 10), false, 20, QRect(20, 20, 10, 10), 50}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(About, ShowsTheDesignedDialog) {
    QWidget owner;
    kv::TAbout about(&owner);
    EXPECT_FALSE(about.CenterImage());
    EXPECT_EQ(about.ImageMargin(), 5);
    EXPECT_TRUE(about.AboutLines().empty());
    EXPECT_TRUE(about.SPicture().isNull());
    EXPECT_EQ(about.htmlstr(), "");
    about.sethtmlstr("https://www.example.com/");
    showAndLook(about, owner, [](kv::TAboutfrm& form) {
        EXPECT_EQ(form.windowTitle(), "About");
        // The rows below stack without gaps to this height: 211 for the panel, 16 for the link, 5
        // for the bevel and 30 for the button row make 262.
        EXPECT_EQ(form.size(), QSize(345, 262));
        EXPECT_EQ(form.Label1()->text(), "https://www.example.com/");
        EXPECT_EQ(form.Label1()->geometry(), QRect(0, 211, 345, 16));
        EXPECT_TRUE(form.Label1()->font().underline());
        EXPECT_EQ(form.Label1()->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(form.Bevel1()->geometry(), QRect(0, 227, 345, 5));
        EXPECT_EQ(form.Panel1()->geometry(), QRect(0, 232, 345, 30));
        EXPECT_EQ(form.Button1()->geometry(), QRect(280, 2, 65, 25));
        EXPECT_EQ(form.Button1()->text(), "OK");
        EXPECT_TRUE(form.Button1()->isDefault());
        EXPECT_TRUE(form.RichEdit1()->isReadOnly());
        EXPECT_EQ(form.RichEdit1()->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(form.Image1()->picture().size(), QSize(32, 32));
    });
}

TEST(About, TheLinkOpensItsCaptionAndAnEmptyOneNothing) {
    for (const std::string address : {"https://www.example.com/", ""}) {
        QWidget owner;
        // Owner, fake and dialog are new for each address, so opened holds the clicks of one round
        // only. The fake is declared before about, which is given a pointer to it, and so outlives
        // it.
        kvtest::FakeLinks links;
        kv::TAbout about(&owner);
        about.setLinkOpener(&links);
        about.sethtmlstr(address);
        showAndLook(about, owner,
                    [](kv::TAboutfrm& form) { kvtest::clickAt(form.Label1(), 100, 8); });
        // An empty caption must lead to no call at all, not to a call with an empty address.
        EXPECT_EQ(links.opened, address.empty() ? Lines{} : Lines{address});
    }
}

TEST(About, EscapeAndEnterPressOk) {
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        QWidget owner;
        kv::TAbout about(&owner);
        bool pressed = false;
        // showAndLook is no use here: it clicks OK itself, so pressed would be true whatever the
        // key did.
        QTimer::singleShot(0, &owner, [&] {
            auto* form = owner.findChild<kv::TAboutfrm*>();
            ASSERT_NE(form, nullptr);
            QObject::connect(form->Button1(), &QPushButton::clicked, [&] { pressed = true; });
            QTimer::singleShot(2000, form, [form] { form->reject(); });  // against a hang
            QApplication::setActiveWindow(form);
            QTest::keyClick(form, static_cast<Qt::Key>(key));
        });
        about.ShowAbout();
        EXPECT_TRUE(pressed) << key;
    }
}

TEST(About, LoadsRichTextAndPlainText) {
    QWidget owner;
    kv::TAbout about(&owner);
    // The three entries make up one RTF document, so they are only valid together. Sizes in \fs
    // are half points, which is why \fs48 is expected as 24 points below.
    about.setAboutLines(
        {"{\\rtf1{\\fonttbl{\\f0 Arial;}}", "\\b\\fs48 Big\\par", "\\b0\\fs24 small}"});
    showAndLook(about, owner, [](kv::TAboutfrm& form) {
        QTextDocument* doc = form.RichEdit1()->document();
        EXPECT_EQ(doc->toPlainText(), "Big\nsmall");
        // The first fragment of the first block is the run "Big".
        const QTextCharFormat big = doc->begin().begin().fragment().charFormat();
        EXPECT_EQ(big.fontWeight(), QFont::Bold);
        EXPECT_EQ(big.fontPointSize(), 24.0);
        EXPECT_EQ(big.fontFamilies().toStringList(), QStringList{"Arial"});
    });
    // Text that does not start as RTF is shown literally, braces and \b included, with a line end
    // after each entry. The same TAbout is used again, so this also checks that the Arial of the
    // first showing does not carry over.
    about.setAboutLines({"Not rich {\\b text}", "second line"});
    showAndLook(about, owner, [](kv::TAboutfrm& form) {
        EXPECT_EQ(form.RichEdit1()->toPlainText(), "Not rich {\\b text}\nsecond line\n");
        EXPECT_EQ(form.RichEdit1()->document()->defaultFont().family(),
                  form.RichEdit1()->font().family());
    });
}

}  // namespace
