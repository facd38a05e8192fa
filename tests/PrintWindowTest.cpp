#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Fakes.h"
#include "ReportFakes.h"
#include "TestFiles.h"
#include "app/Mainu.h"
#include "platform/qt/ReportSystem.h"
#include "printing/Pgsetupu.h"

namespace {

using Lines = std::vector<std::string>;

struct FakeHelp : kv::IHelp {
    Lines keywords;
    void contents() override {}
    void keywordSearch(std::string_view k) override { keywords.emplace_back(k); }
};

// A window with its settings file in its own folder and the report system's
// dialogs answered by fakes.
struct PrintWindow {
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp{"TMPDIR", dir.path()};
    kvtest::ScopedEnv config{"XDG_CONFIG_HOME", dir.path()};
    kvtest::FakeMessages messages;
    kvtest::FakeYield yield;
    kvtest::ScriptedDialogs dialogs;
    FakeHelp help;
    kvtest::FakeReport report;
    kv::ReportServices services = report.services;
    std::unique_ptr<kv::TForm1> form;

    void open() {
        form.reset();
        form = std::make_unique<kv::TForm1>(
            std::vector<std::string>{},
            kv::FormServices{&messages, &help, &yield, &dialogs, nullptr, &services});
    }
    void results(int lines) {
        QStringList text;
        for (int i = 1; i <= lines; ++i) {
            text << QStringLiteral("match %1 of the results").arg(i);
        }
        form->DisplayMmo()->clear();
        form->DisplayMmo()->appendLines(text);
    }
    std::string key(const char* name) const {
        return kv::IniFile().readString("PageSetup", name, "(absent)");
    }
    // Runs the page setup command; whileShown acts on the open dialog.
    void pageSetup(const std::function<void(kv::TPagesetup&)>& whileShown) {
        kv::TPagesetup& dialog = *form->Pagesetup();
        QTimer::singleShot(0, &dialog, [&dialog, whileShown] {
            QApplication::setActiveWindow(&dialog);
            EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
            whileShown(dialog);
            if (dialog.isVisible()) {
                dialog.reject();
            }
        });
        form->paGesetup1Click();
    }
};

std::string today() {
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
}

TEST(PrintWindow, PrintShowsTheResultsPagedInThePreview) {
    PrintWindow w;
    w.open();
    w.results(100);
    w.form->findChild<QAction*>("Print1")->trigger();
    EXPECT_TRUE(w.messages.shown.empty()) << w.messages.shown.front();
    EXPECT_EQ(w.report.setup.titles, Lines{"Report Setup"});
    ASSERT_EQ(w.report.preview.titles, Lines{"Report Preview"});
    EXPECT_DOUBLE_EQ(w.report.preview.zoom, 100);
    const kv::ReportDocument& doc = w.report.preview.doc;
    ASSERT_GE(doc.pages.size(), 2u);
    const std::string heading = "Results from search Untitled.kvl for " + today();
    std::size_t lines = 0;
    for (std::size_t p = 0; p < doc.pages.size(); ++p) {
        const auto& items = doc.pages[p].items;
        ASSERT_GE(items.size(), 3u);
        EXPECT_EQ(items[0].text, heading);
        EXPECT_EQ(items[1].text, "Page " + std::to_string(p + 1));
        EXPECT_EQ(items[2].text, "match " + std::to_string(lines + 1) + " of the results");
        lines += items.size() - 2;
        for (const auto& item : items) {
            EXPECT_EQ(item.font, w.form->displayFont());
        }
    }
    EXPECT_EQ(lines, 100u);
    // Millimetres and margins of 10 with no settings file.
    EXPECT_NEAR(doc.pages[0].items[2].x, 10 / 25.4, 1e-9);
    EXPECT_NEAR(doc.pages[0].items[0].top, 10 / 25.4, 1e-9);
}

TEST(PrintWindow, CancelInTheSetupDialogAndEmptyResultsPrintNothing) {
    PrintWindow w;
    w.open();
    w.results(3);
    w.report.setup.ok = false;
    w.form->Print1Click();
    EXPECT_TRUE(w.report.preview.titles.empty());
    EXPECT_TRUE(w.report.status.shown.empty());
    w.report.setup.ok = true;
    w.form->DisplayMmo()->clear();
    w.form->Print1Click();
    ASSERT_EQ(w.report.preview.titles.size(), 1u);
    EXPECT_TRUE(w.report.preview.doc.pages.empty());
    EXPECT_TRUE(w.messages.shown.empty());
}

TEST(PrintWindow, MarginsWithoutRoomEndInTheErrorReport) {
    PrintWindow w;
    w.dir.write("Kalvan.INI", "[PageSetup]\r\nUnits=Inch\r\nLeftMargin=5\r\nRightMargin=4\r\n");
    w.open();
    w.results(3);
    w.form->Print1Click();
    EXPECT_EQ(w.messages.shown,
              Lines{"error: TMemoBuf.PrintEnd must be greater than TMemoBuf.PrintStart"});
    EXPECT_TRUE(w.report.preview.titles.empty());
}

// The real Qt output and measurement, printing to a PDF file.
TEST(PrintWindow, PrintToFileWritesAPdfWithHeadingAndPageNumberOnEveryPage) {
    PrintWindow w;
    kv::qt::TextMetric metric;
    QPrinter printer;
    kv::qt::ReportOutput output(printer);
    w.services.metric = &metric;
    w.services.output = &output;
    w.open();
    w.results(130);  // three pages of 10-point lines on letter paper
    const std::string pdf = w.dir.file("out.pdf");
    w.report.setup.answer.destination = kv::ReportSetupChoice::Destination::File;
    w.report.setup.answer.fileName = pdf;
    w.form->Print1Click();
    ASSERT_TRUE(w.messages.shown.empty()) << w.messages.shown.front();
    EXPECT_EQ(w.report.status.shown.at(1), "Printing page 1");
    ASSERT_TRUE(kvtest::exists(pdf));
    EXPECT_EQ(kvtest::readFile(pdf).substr(0, 5), "%PDF-");

    auto pageText = [&](int page) {
        const std::string txt = w.dir.file("page.txt");
        const std::string cmd = "pdftotext -layout -f " + std::to_string(page) + " -l " +
                                std::to_string(page) + " '" + pdf + "' '" + txt + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return kvtest::readFile(txt);
    };
    const std::string info = w.dir.file("info.txt");
    ASSERT_EQ(std::system(("pdfinfo '" + pdf + "' > '" + info + "'").c_str()), 0);
    EXPECT_NE(kvtest::readFile(info).find("Pages:           3"), std::string::npos)
        << kvtest::readFile(info);
    for (int p = 1; p <= 3; ++p) {
        const std::string text = pageText(p);
        EXPECT_NE(text.find("Results from search Untitled.kvl for"), std::string::npos) << text;
        EXPECT_NE(text.find("Page " + std::to_string(p)), std::string::npos) << text;
    }
    EXPECT_NE(pageText(1).find("match 1 of the results"), std::string::npos);
    EXPECT_NE(pageText(3).find("match 130 of the results"), std::string::npos);
}

TEST(PageSetupWindow, TheDialogShowsStoredValuesAndStoresWhatOkConfirms) {
    PrintWindow w;
    w.dir.write("Kalvan.INI", "[PageSetup]\r\nUnits=Points\r\nLeftMargin=5\r\nTopMargin=1,5\r\n");
    w.open();
    w.pageSetup([](kv::TPagesetup& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Page Setup");
        EXPECT_EQ(d.LeftEbx()->text().toStdString(), " 5.00");
        EXPECT_EQ(d.RightEbx()->text().toStdString(), "10.00");
        EXPECT_EQ(d.TopEbx()->text().toStdString(), " 0.00");  // a bad stored text: 0
        EXPECT_EQ(d.BottomEbx()->text().toStdString(), "10.00");
        EXPECT_EQ(d.UnitCBx()->currentText().toStdString(), "Points");
        EXPECT_EQ(QApplication::focusWidget(), d.findChild<QPushButton*>("OKBtn"));
        d.LeftEbx()->clear();
        QTest::keyClicks(d.LeftEbx(), "a1,-5 .2e");  // only digits and the point get in
        d.RightEbx()->clear();
        QTest::keyClicks(d.RightEbx(), "1,5");  // taken, refused on OK
        d.BottomEbx()->setText("");
        d.UnitCBx()->setEditText("Inch");
        QTest::keyClick(d.findChild<QPushButton*>("OKBtn"), Qt::Key_Return);
    });
    EXPECT_EQ(w.messages.shown, (Lines{"warning: Invalid Number for Right Margin",
                                       "warning: Invalid Number for Bottom Margin"}));
    EXPECT_EQ(w.key("Units"), "Inch");
    EXPECT_EQ(w.key("LeftMargin"), "15.2");
    EXPECT_EQ(w.key("RightMargin"), "(absent)");
    EXPECT_EQ(w.key("TopMargin"), " 0.00");
    EXPECT_EQ(w.key("BottomMargin"), "(absent)");

    w.open();  // a restart reads them back
    w.messages.shown.clear();
    w.pageSetup([](kv::TPagesetup& d) {
        EXPECT_EQ(d.LeftEbx()->text().toStdString(), "15.20");
        EXPECT_EQ(d.RightEbx()->text().toStdString(), "10.00");
        EXPECT_EQ(d.UnitCBx()->currentText().toStdString(), "Inch");
        d.LeftEbx()->setText("7");
        QTest::keyClick(&d, Qt::Key_Escape);  // Cancel: nothing stored
    });
    EXPECT_TRUE(w.messages.shown.empty());
    EXPECT_EQ(w.key("LeftMargin"), "15.2");
}

TEST(PageSetupWindow, EditingKeysWorkInTheLeftMarginBox) {
    kv::TPagesetup d(nullptr, nullptr);
    struct Case {
        const char* name;
        int cursor;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* text;  // as X11 gives it with the key
        const char* after;
    };
    const std::vector<Case> cases = {
        {"Delete", 0, Qt::Key_Delete, Qt::NoModifier, "\x7f", "5.25"},
        {"Backspace", 5, Qt::Key_Backspace, Qt::NoModifier, "\b", " 5.2"},
        {"Ctrl+Delete", 3, Qt::Key_Delete, Qt::ControlModifier, "\x7f", " 5."},
        {"Left", 5, Qt::Key_Left, Qt::NoModifier, "", " 5.25"},
        {"a digit", 1, Qt::Key_7, Qt::NoModifier, "7", " 75.25"},
        {"a letter", 1, Qt::Key_X, Qt::NoModifier, "x", " 5.25"},  // typed: filtered
        {"Ctrl+B", 1, Qt::Key_B, Qt::ControlModifier, "\x02", " 5.25"},
    };
    for (const Case& c : cases) {
        d.LeftEbx()->setText(" 5.25");
        d.LeftEbx()->setCursorPosition(c.cursor);
        QTest::sendKeyEvent(QTest::Click, d.LeftEbx(), c.key, QString::fromLatin1(c.text),
                            c.modifiers);
        EXPECT_EQ(d.LeftEbx()->text().toStdString(), c.after) << c.name;
    }
}

TEST(PageSetupWindow, DesignTabOrderHintsAndHelp) {
    PrintWindow w;
    w.open();
    kv::TPagesetup& d = *w.form->Pagesetup();
    EXPECT_FALSE(d.isVisible());  // made hidden at start-up
    EXPECT_EQ(d.size(), QSize(317, 214));
    EXPECT_TRUE(d.font().bold());
    EXPECT_EQ(d.font().pointSize(), 8);
    const std::vector<std::pair<QWidget*, const char*>> hints = {
        {d.LeftEbx(), "Left Margin for Page"},
        {d.RightEbx(), "Right Margin for Page"},
        {d.TopEbx(), "Top Margin for Page"},
        {d.BottomEbx(), "Bottom Margin for Page"},
        {d.UnitCBx(), "Unit of measurement for page"}};
    for (const auto& [widget, hint] : hints) {
        EXPECT_EQ(widget->toolTip().toStdString(), hint);
    }
    EXPECT_EQ(d.UnitCBx()->count(), 3);
    EXPECT_TRUE(d.UnitCBx()->isEditable());
    Lines order;
    QWidget* start = d.findChild<QPushButton*>("OKBtn");
    QWidget* at = start;
    do {
        if (at->focusPolicy() & Qt::TabFocus && !at->objectName().isEmpty()) {
            order.push_back(at->objectName().toStdString());
        }
        at = at->nextInFocusChain();
    } while (at != start && order.size() < 20);
    EXPECT_EQ(order, (Lines{"OKBtn", "CancelBtn", "HelpBtn", "LeftEbx", "RightEbx", "BottomEbx",
                            "TopEbx", "UnitCBx"}));

    w.pageSetup([&](kv::TPagesetup& dlg) {
        dlg.findChild<QPushButton*>("HelpBtn")->click();
        EXPECT_TRUE(dlg.isVisible());  // Help leaves the dialog open
        dlg.findChild<QPushButton*>("CancelBtn")->click();
    });
    EXPECT_EQ(w.help.keywords, Lines{"Page Setup Dialog"});
    EXPECT_EQ(w.key("Units"), "(absent)");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
