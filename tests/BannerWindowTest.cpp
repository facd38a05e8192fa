/*
 * Drives the main window's banner and its About dialog with simulated clicks, and checks the
 * pictures, addresses and text they show and the links they open. Most tests build a Window, which
 * opens the form without showing it, and call show() when the banner has to have picked a picture.
 * The opened addresses are read back from the fake links. The About tests queue their checks on a
 * zero timer before triggering the action, because the dialog exists only while that call runs.
 * The last test counts paint events during a search instead.
 */
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFontInfo>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "FakeLinks.h"
#include "Fakes.h"
#include "TestFiles.h"
#include "WindowRig.h"
#include "app/Mainu.h"
#include "help/RtfReader.h"
#include "platform/qt/QtFont.h"
#include "platform/qt/QtYield.h"
#include "platform/qt/UiBatch.h"

namespace {

using Lines = std::vector<std::string>;

// The two pages pair with the pictures by position: index 0 is Image2 with this page, index 1 is
// Image4 with the other.
constexpr const char* kLinksPage = "https://www.example.com/linkc.html";
constexpr const char* kProductPage = "https://www.example.com/prodb.html";

struct Window : kvtest::WindowRig {
    kvtest::FakeLinks links;

    // The form opens in the constructor body, when links is already built and its address can be
    // handed over.
    Window() { open({}, {.links = &links}); }
    kv::Tbanner& banner() { return *form->banner1(); }
    kv::qt::ImageBox* image(const char* name) { return form->findChild<kv::qt::ImageBox*>(name); }
    // Has to return void, because ASSERT_TRUE leaves the function with a plain return.
    void show() {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QCoreApplication::processEvents();
    }
};

TEST(BannerWindow, ConfiguresTheBannerAsDesigned) {
    Window w;
    kv::Tbanner& b = w.banner();
    EXPECT_TRUE(b.ShowHtml());
    EXPECT_EQ(b.sourceimage(), kv::Tsourcetype::stlistofimages);
    EXPECT_EQ(b.Fonthtml().font.family(), "MS Sans Serif");
    EXPECT_EQ(b.Fonthtml().font.pixelSize(), 11);
    EXPECT_TRUE(b.Fonthtml().font.underline());
    EXPECT_EQ(b.Fonthtml().color, QColor(0, 0, 255));
    // The list spells the names in lower case while the widgets are Image2 and Image4, so the
    // banner has to find them regardless of case.
    EXPECT_EQ(b.listofimages(), (Lines{"image2", "image4"}));
    EXPECT_EQ(b.htmlstr(), kProductPage);
    EXPECT_EQ(b.htmlstrs(), (Lines{kLinksPage, kProductPage}));
    // Nothing is picked before the window shows; htmlstr is the text meanwhile.
    EXPECT_EQ(b.ImageCount(), 0);
    EXPECT_EQ(b.LinkText(), kProductPage);
    EXPECT_EQ(b.Picture().size(), QSize(422, 87));
    EXPECT_EQ(b.Picture().depth(), 24);
    EXPECT_EQ(b.Picture().pixelColor(200, 40), QColor(Qt::white));
    for (const char* name : {"Image2", "Image4"}) {
        kv::qt::ImageBox* image = w.image(name);
        ASSERT_NE(image, nullptr) << name;
        // isVisibleTo tells whether the image would show along with the form. isVisible would be
        // false for every child of an unshown form and prove nothing.
        EXPECT_FALSE(image->isVisibleTo(w.form.get())) << name;
        EXPECT_EQ(image->picture().size(), QSize(468, 60)) << name;
        EXPECT_EQ(image->picture().format(), QImage::Format_Indexed8) << name;
        EXPECT_LE(image->picture().colorCount(), 256) << name;
    }
    // The pictures must differ, or comparing the banner's picture with one of them could not tell
    // which was picked.
    EXPECT_NE(w.image("Image2")->picture(), w.image("Image4")->picture());
}

TEST(BannerWindow, ShowingPicksAPictureAndItsPage) {
    Window w;
    w.show();
    kv::Tbanner& b = w.banner();
    EXPECT_EQ(b.geometry(), QRect(1, 1, 589, 62));
    EXPECT_EQ(b.parentWidget()->objectName(), "Panel3");
    EXPECT_EQ(b.parentWidget()->height(), 64);
    ASSERT_EQ(b.ImageCount(), 2);
    // Either picture may come up, so the test follows the index and checks that picture and page
    // belong to the same one.
    const char* image = b.ImageIndex() == 0 ? "Image2" : "Image4";
    EXPECT_EQ(b.Picture(), w.image(image)->picture());
    EXPECT_EQ(b.LinkText(), b.ImageIndex() == 0 ? kLinksPage : kProductPage);
    b.grab();
    // The 468 by 60 picture is centred in the 589 by 62 banner: (589 - 468) / 2 gives 60 and (62 -
    // 60) / 2 gives 1. Right and bottom are one past the last pixel, 60 + 468 = 528 and 1 + 60 =
    // 61.
    EXPECT_EQ(b.PictureRect(), (kv::TRect{60, 1, 528, 61}));
    EXPECT_EQ(b.LinkRect().top, 61);
}

TEST(BannerWindow, AClickOnEachPictureOpensItsPage) {
    Window w;
    w.show();
    kv::Tbanner& b = w.banner();
    for (int want : {0, 1}) {
        // The pick depends on the clock, so the clock is set to 0, 7, 14 and so on until the
        // wanted picture comes up. If it is already showing, the loop does not run.
        for (std::int64_t ms = 0; ms < 1000 && (b.ImageIndex() != want); ms += 7) {
            b.setClock([ms] { return ms; });
            b.PickImage();
        }
        ASSERT_EQ(b.ImageIndex(), want);
        b.grab();
        w.links.opened.clear();
        kvtest::clickAt(&b, 60, 30);  // the picture's edge is no link
        EXPECT_TRUE(w.links.opened.empty());
        // This and the next click hit the outermost columns that count as the link, 61 and 527,
        // with 60 being the last row above the picture's bottom of 61.
        kvtest::clickAt(&b, 61, 30);
        kvtest::clickAt(&b, 527, 60);
        const std::string page = want == 0 ? kLinksPage : kProductPage;
        EXPECT_EQ(w.links.opened, (Lines{page, page}));
    }
}

// A double-click comes as press, release, double-click, release: the link
// opens once.
TEST(BannerWindow, ADoubleClickOpensTheLinkOnce) {
    Window w;
    w.show();
    kv::Tbanner& b = w.banner();
    b.grab();
    w.links.opened.clear();
    kvtest::clickAt(&b, 100, 30);
    // The click before this has already opened the link, so neither this event nor its release may
    // add a second opening.
    kvtest::sendMouse(&b, QEvent::MouseButtonDblClick, 100, 30, Qt::LeftButton);
    kvtest::sendMouse(&b, QEvent::MouseButtonRelease, 100, 30, Qt::LeftButton);
    EXPECT_EQ(w.links.opened.size(), 1u);
    kvtest::clickAt(&b, 100, 30);  // a later click is a click again
    EXPECT_EQ(w.links.opened.size(), 2u);
}

TEST(BannerWindow, AboutShowsTheDocumentAndTheLinkOpensTheHomePage) {
    Window w;
    w.show();
    // Shows that the queued checks ran to the click on the link; a failed ASSERT inside the lambda
    // leaves only the lambda.
    bool looked = false;
    QTimer::singleShot(0, w.form.get(), [&] {
        auto* form = w.form->findChild<kv::TAboutfrm*>();
        ASSERT_NE(form, nullptr);
        const QString text = form->RichEdit1()->toPlainText();
        EXPECT_TRUE(text.startsWith("Example Software Works:\nKalvane\n\nVersion 2.1\n\n"))
            << text.toStdString();
        EXPECT_EQ(form->Label1()->text(), "https://www.example.com/");
        EXPECT_EQ(form->Image1()->geometry(), QRect(5, 5, 32, 32));
        kvtest::clickAt(form->Label1(), 170, 8);
        looked = true;
        // Closes the dialog, which lets the trigger() call below return.
        form->Button1()->click();
    });
    w.form->findChild<QAction*>("About1")->trigger();
    EXPECT_TRUE(looked);
    EXPECT_EQ(w.links.opened, Lines{"https://www.example.com/"});
    EXPECT_TRUE(w.messages.shown.empty());
}

TEST(BannerWindow, TheAboutDocumentReadsAsItsParagraphs) {
    Window w;
    std::string text;
    for (const std::string& line : w.form->About2()->AboutLines()) {
        text += line + "\r\n";
    }
    ASSERT_TRUE(kv::isRtf(text));
    const kv::RtfDocument doc = kv::readRtf(text);
    ASSERT_EQ(doc.paragraphs.size(), 10u);
    struct Expect {
        bool bold, italic;
        int halfPoints;
    };
    // Sizes are in half points, so 28, 72 and 24 mean 14, 36 and 12 points. Each entry belongs to
    // the paragraph index at the same position in the list below.
    const std::vector<Expect> formats = {{true, true, 28}, {true, false, 72}, {false, false, 24}};
    const std::vector<std::size_t> at = {0, 1, 3};
    for (std::size_t k = 0; k < at.size(); ++k) {
        const auto& runs = doc.paragraphs[at[k]].runs;
        ASSERT_EQ(runs.size(), 1u) << at[k];
        EXPECT_EQ(runs[0].bold, formats[k].bold) << at[k];
        EXPECT_EQ(runs[0].italic, formats[k].italic) << at[k];
        EXPECT_EQ(runs[0].halfPoints, formats[k].halfPoints) << at[k];
        EXPECT_EQ(runs[0].fontName, "Arial") << at[k];
    }
    const std::string heading = doc.paragraphs[0].text();
    EXPECT_EQ(heading.back(), ':');
    EXPECT_EQ(doc.paragraphs[1].text(), "Kalvane");
    EXPECT_EQ(doc.paragraphs[3].text(), "Version 2.1");
    for (std::size_t empty : {2u, 4u, 8u, 9u}) {
        EXPECT_EQ(doc.paragraphs[empty].text(), "") << empty;
    }
    EXPECT_EQ(doc.paragraphs[5].text().rfind("\xC2\xA9 ", 0), 0u);  // the notice, from \'a9
    for (std::size_t line : {5u, 6u, 7u}) {
        EXPECT_FALSE(doc.paragraphs[line].text().empty()) << line;
        EXPECT_FALSE(doc.paragraphs[line].runs[0].bold) << line;
        EXPECT_EQ(doc.paragraphs[line].runs[0].halfPoints, 24) << line;
    }
    EXPECT_EQ(w.form->About2()->htmlstr(), "https://www.example.com/");
    EXPECT_TRUE(w.form->About2()->SPicture().isNull());
    EXPECT_FALSE(w.form->About2()->CenterImage());
    EXPECT_EQ(w.form->About2()->ImageMargin(), 5);
}

// The About layout was made for Arial; Liberation Sans has its metrics.
TEST(BannerWindow, TheWholeAboutDocumentShowsWithoutScrolling) {
    kv::qt::substituteDesignFonts();  // as the program's start-up does
    // QFontInfo reports the font really used, whereas QFont would only repeat the requested name.
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Arial"))).family(),
              QStringLiteral("Liberation Sans"));
    Window w;
    w.show();
    QString lastLine;
    QRect lastLineAt;
    QRect viewport;
    QTimer::singleShot(0, w.form.get(), [&] {
        auto* form = w.form->findChild<kv::TAboutfrm*>();
        ASSERT_NE(form, nullptr);
        QTextEdit* view = form->RichEdit1();
        viewport = view->viewport()->rect();
        QTextBlock last = view->document()->lastBlock();
        // The document ends in empty paragraphs, so step back to the last one with text.
        while (last.isValid() && last.text().isEmpty()) {
            last = last.previous();
        }
        ASSERT_TRUE(last.isValid());
        lastLine = last.text();
        const QRectF box = view->document()->documentLayout()->blockBoundingRect(last);
        // Rounds outwards to whole pixels, so a line that is cut off by a fraction still counts as
        // outside the viewport.
        lastLineAt = box.toAlignedRect();
        EXPECT_EQ(last.layout()->lineCount(), 1);
        for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next()) {
            EXPECT_LE(b.layout()->lineCount(), 1) << b.text().toStdString();  // no line wraps
        }
        form->Button1()->click();
    });
    w.form->findChild<QAction*>("About1")->trigger();
    EXPECT_EQ(lastLine, QStringLiteral("All rights reserved."));
    EXPECT_TRUE(viewport.contains(lastLineAt))
        << lastLineAt.bottom() << " below the view's " << viewport.bottom();
}

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        // False passes the event on, so the widget still paints as usual.
        return false;
    }
};

TEST(BannerWindow, TheBannerIsNotDrawnWhileASearchShowsItsRecords) {
    kvtest::WindowRig w;
    // A yield that processes events at every chance, so that every record
    // shown is repainted at once.
    kv::qt::UiBatch batch;
    kv::qt::Yield eager(&batch, 0, 0);
    w.open({}, {.yield = &eager});
    w.form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form.get()));
    QCoreApplication::processEvents();
    std::string bytes;
    for (int i = 0; i < 2000; ++i) {
        // Every tenth line matches: 200 in each file, 4000 over the 20 files.
        bytes += i % 10 == 0 ? "a match\r\n" : "other\r\n";
    }
    for (int f = 0; f < 20; ++f) {
        w.form->FilesLst().append("File=" + w.dir.write("f" + std::to_string(f) + ".txt", bytes));
    }
    PaintCounter banner;
    PaintCounter count;
    // The filters go in after the window has been exposed and its events handled, so the first
    // paints are not counted.
    w.form->banner1()->installEventFilter(&banner);
    w.form->NumHitsEdt()->installEventFilter(&count);
    w.form->SearchStrEdt()->setText("match");
    w.form->Start_Search();
    // Delivers paints still pending, so that a late one for the banner would be counted too.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.form->engine().hitCount(), 4000u);
    // Without repaints during the search, a banner count of zero would mean nothing.
    EXPECT_GT(count.paints, 1);  // the count was redrawn during the search
    EXPECT_EQ(banner.paints, 0);
}

}  // namespace
