/*
 * Printing and page setup are driven here from the window's commands to what comes out: pages, a
 * PDF file or stored settings. PrintWindow answers the report dialogs with fakes that record what
 * they get; PdfWindow puts the real measurement and output in place of the fake ones, which has to
 * happen before the window is opened. The later tests use the real Qt dialogs. Those block their
 * caller until closed, so the steps to take in them are queued on a timer first and run inside the
 * dialog's event loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Fakes.h"
#include "ReportFakes.h"
#include "TestFiles.h"
#include "WindowRig.h"
#include "app/Mainu.h"
#include "printing/Pgsetupu.h"
#include "printing/qt/ReportSystem.h"

namespace {

using Lines = std::vector<std::string>;

// A window with its settings file in its own folder and the report system's
// dialogs answered by fakes.
struct PrintWindow : kvtest::WindowRig {
    kvtest::FakeReport report;
    // A copy of the fake's table, whose entries a test can replace one by one. The window is given
    // the address of this copy, not of the one in report.
    kv::ReportServices services = report.services;

    // Hides the rig's open, to pass the services along. A second call acts as a restart of the
    // program.
    void open() { WindowRig::open({}, {.report = &services}); }
    // Fills the view directly, without a search. The numbers in the lines let a test check where
    // each page begins and that no line is lost.
    void results(int lines) {
        QStringList text;
        for (int i = 1; i <= lines; ++i) {
            text << QStringLiteral("match %1 of the results").arg(i);
        }
        form->DisplayMmo()->clear();
        form->DisplayMmo()->appendLines(text);
    }
    // The default tells a key that was never written from one stored with an empty text. A new
    // IniFile is made for each call, so what the window has just stored is seen.
    std::string key(const char* name) const {
        return kv::IniFile().readString("PageSetup", name, "(absent)");
    }
    // Runs the page setup command; whileShown acts on the open dialog.
    void pageSetup(const std::function<void(kv::TPagesetup&)>& whileShown) {
        kv::TPagesetup& dialog = *form->Pagesetup();
        // Queued before the command, which returns only when the dialog is closed. The dialog is
        // also the timer's context object, so the call is dropped should the dialog be destroyed
        // first.
        QTimer::singleShot(0, &dialog, [&dialog, whileShown] {
            // The checks of the focus and of shortcut keys need the dialog to be the active
            // window, so the test waits for that before it acts.
            QApplication::setActiveWindow(&dialog);
            EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
            whileShown(dialog);
            // A dialog left open by whileShown would keep the command from ever returning; Cancel
            // stores nothing.
            if (dialog.isVisible()) {
                dialog.reject();
            }
        });
        form->paGesetup1Click();
    }
};

// The date has to be formatted as the heading does it: the system's locale, short form.
std::string today() {
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
}

TEST(PrintWindow, PrintShowsTheResultsPagedInThePreview) {
    PrintWindow w;
    w.open();
    w.results(100);
    w.form->findChild<QAction*>("Print1")->trigger();
    // The text after << is evaluated only when the check fails, and then the list has a first
    // entry.
    EXPECT_TRUE(w.messages.shown.empty()) << w.messages.shown.front();
    EXPECT_EQ(w.report.setup.titles, Lines{"Report Setup"});
    ASSERT_EQ(w.report.preview.titles, Lines{"Report Preview"});
    EXPECT_DOUBLE_EQ(w.report.preview.zoom, 100);
    const kv::ReportDocument& doc = w.report.preview.doc;
    ASSERT_GE(doc.pages.size(), 2u);
    const std::string heading = "Results from search Untitled.kvl for " + today();
    // Counts the result lines of the pages so far. The first two items of a page are the heading
    // and the page number, so a page of n items holds n - 2 lines: had page 1 fifty of them, page
    // 2 would have to begin with "match 51".
    std::size_t lines = 0;
    for (std::size_t p = 0; p < doc.pages.size(); ++p) {
        const auto& items = doc.pages[p].items;
        ASSERT_GE(items.size(), 3u);
        EXPECT_EQ(items[0].text, heading);
        EXPECT_EQ(items[1].text, "Page " + std::to_string(p + 1));
        EXPECT_EQ(items[2].text, "match " + std::to_string(lines + 1) + " of the results");
        lines += items.size() - 2;
        // The heading and the page number use the font of the view too, not one of their own.
        for (const auto& item : items) {
            EXPECT_EQ(item.font, w.form->displayFont());
        }
    }
    EXPECT_EQ(lines, 100u);
    // Millimetres and margins of 10 with no settings file.
    EXPECT_NEAR(doc.pages[0].items[2].x, 10 / 25.4, 1e-9);
    EXPECT_NEAR(doc.pages[0].items[0].top, 10 / 25.4, 1e-9);
}

// The heading is the usual one, followed by the match options of the steps
// shown when any is on.
TEST(PrintWindow, TheHeadingNamesTheMatchOptionsOfTheResults) {
    PrintWindow w;
    w.open();
    const std::string data = w.dir.write("d.txt", "Alpha one\r\nalpha two\r\n");
    w.form->FilesLst().append("File=" + data);
    const std::string plain = "Results from search Untitled.kvl for " + today();
    struct Case {
        const char* item;  // turned on before the search; null: none
        std::string heading;
    };
    // The cases build on each other: an item once turned on stays on, so the third heading names
    // both options.
    const Case cases[] = {
        {nullptr, plain},
        {"matchCase", plain + " (match case)"},
        {"regularExpression", plain + " (match case, regular expression)"},
    };
    for (const Case& c : cases) {
        if (c.item != nullptr) {
            w.form->findChild<QAction*>(c.item)->trigger();
        }
        // A search without this would refine the results of the case before. With the case
        // matched, "alpha" finds only the second line, which is still enough for a page.
        w.form->New_Search();
        w.form->SearchStrEdt()->setText(QStringLiteral("alpha"));
        w.form->Start_Search();
        w.form->findChild<QAction*>("Print1")->trigger();
        ASSERT_FALSE(w.report.preview.doc.pages.empty());
        EXPECT_EQ(w.report.preview.doc.pages[0].items[0].text, c.heading);
    }
    EXPECT_TRUE(w.messages.shown.empty());
}

// Cancel ends the command before any window opens. Empty results do reach the preview, as a
// document without pages, and no message is shown for them.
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
    // Written before open, because the window reads its page setup at start-up. Margins of 5 and 4
    // inches take 9 inches of the width, and letter paper has 8.5.
    w.dir.write("Kalvan.INI", "[PageSetup]\r\nUnits=Inch\r\nLeftMargin=5\r\nRightMargin=4\r\n");
    w.open();
    w.results(3);
    w.form->Print1Click();
    EXPECT_EQ(w.messages.shown,
              Lines{"error: TMemoBuf.PrintEnd must be greater than TMemoBuf.PrintStart"});
    // The layout fails before the preview is opened, so no half-made report is shown.
    EXPECT_TRUE(w.report.preview.titles.empty());
}

// The real Qt output and measurement, printing to a PDF file.
TEST(PrintWindow, PrintToFileWritesAPdfWithHeadingAndPageNumberOnEveryPage) {
    PrintWindow w;
    kv::qt::TextMetric metric;
    QPrinter printer;
    // The list of printer names is empty: printing to a file has to work without any printer.
    kv::qt::ReportOutput output(printer, [] { return QStringList(); });
    // Only these two services are real. The setup dialog and the status window stay fakes, which
    // give the answers and record the progress.
    w.services.metric = &metric;
    w.services.output = &output;
    w.open();
    w.results(130);  // three pages of 10-point lines on letter paper
    const std::string pdf = w.dir.file("out.pdf");
    w.report.setup.answer.destination = kv::ReportSetupChoice::Destination::File;
    w.report.setup.answer.fileName = pdf;
    w.form->Print1Click();
    ASSERT_TRUE(w.messages.shown.empty()) << w.messages.shown.front();
    // The status window is opened once, told of each page in turn and closed at the end.
    EXPECT_EQ(w.report.status.shown, (Lines{"open: Report Status", "Printing page 1",
                                            "Printing page 2", "Printing page 3", "close"}));
    ASSERT_TRUE(kvtest::exists(pdf));
    // The signature every PDF file begins with.
    EXPECT_EQ(kvtest::readFile(pdf).substr(0, 5), "%PDF-");

    // Extracts one page: the same number is given as the first and the last. The quotes keep a
    // path with blanks in one piece. The text file is overwritten by each call, so it is read at
    // once.
    auto pageText = [&](int page) {
        const std::string txt = w.dir.file("page.txt");
        const std::string cmd = "pdftotext -layout -f " + std::to_string(page) + " -l " +
                                std::to_string(page) + " '" + pdf + "' '" + txt + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return kvtest::readFile(txt);
    };
    const std::string info = w.dir.file("info.txt");
    ASSERT_EQ(std::system(("pdfinfo '" + pdf + "' > '" + info + "'").c_str()), 0);
    // pdfinfo pads its labels to a fixed column, so the blanks are part of the text looked for.
    EXPECT_NE(kvtest::readFile(info).find("Pages:           3"), std::string::npos)
        << kvtest::readFile(info);
    for (int p = 1; p <= 3; ++p) {
        const std::string text = pageText(p);
        EXPECT_NE(text.find("Results from search Untitled.kvl for"), std::string::npos) << text;
        EXPECT_NE(text.find("Page " + std::to_string(p)), std::string::npos) << text;
    }
    // The first and the last line on the first and the last page: the results run through all
    // three pages.
    EXPECT_NE(pageText(1).find("match 1 of the results"), std::string::npos);
    EXPECT_NE(pageText(3).find("match 130 of the results"), std::string::npos);
}

// pdftotext's text of a PDF file (pages first to last; 0: all).
std::string pdfText(const kvtest::TempDir& dir, const std::string& pdf, int first = 0, int last = 0,
                    const char* options = "") {
    const std::string txt = dir.file("pdf.txt");
    std::string cmd = std::string("pdftotext ") + options;
    // The value of last counts only when first is given.
    if (first > 0) {
        cmd += " -f " + std::to_string(first) + " -l " + std::to_string(last);
    }
    cmd += " '" + pdf + "' '" + txt + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return kvtest::readFile(txt);
}

// The window with the real measurement and PDF output.
struct PdfWindow : PrintWindow {
    kv::qt::TextMetric metric;
    QPrinter printer;
    // A QPrinter cannot be copied, so the output works on the one above, which is declared first
    // in order to exist by then.
    kv::qt::ReportOutput output{printer, [] { return QStringList(); }};
    PdfWindow() {
        // The base class has already copied the fake services; these two replace its entries
        // before a test opens the window.
        services.metric = &metric;
        services.output = &output;
    }
    // Prints nothing itself: it sets what the fake setup dialog answers, for each print from then
    // on.
    void toFile(const std::string& name) {
        report.setup.answer.destination = kv::ReportSetupChoice::Destination::File;
        report.setup.answer.fileName = name;
    }
};

TEST(PrintWindow, ThePdfTextHoldsTheWordsAsPrintedWithoutLigatures) {
    PdfWindow w;
    w.open();
    // The heading takes the name of the search from the window's title, so a title with "fi" tests
    // the heading as well.
    w.form->setWindowTitle(QStringLiteral("fi.kvl"));
    // Words with ff, fi, fl, ffi and ffl, for which many fonts have a joined glyph, and accented
    // letters, which have to come through unchanged.
    const QStringList lines = {QStringLiteral("fill the office form"),
                               QStringLiteral("affine fjord efflux waffle"),
                               QStringLiteral("Th\u00e9 caf\u00e9 fi\u00e9e")};
    w.form->DisplayMmo()->clear();
    w.form->DisplayMmo()->appendLines(lines);
    const std::string pdf = w.dir.file("words.pdf");
    w.toFile(pdf);
    w.form->Print1Click();
    ASSERT_TRUE(w.messages.shown.empty()) << w.messages.shown.front();
    const std::string text = pdfText(w.dir, pdf);
    EXPECT_NE(text.find("Results from search fi.kvl for " + today()), std::string::npos) << text;
    for (const QString& line : lines) {
        EXPECT_NE(text.find(line.toStdString()), std::string::npos) << text;
    }
    // Were a joined character in the PDF's text, a search of the file for "office" would miss the
    // word.
    for (const char* ligature : {"\xef\xac\x80", "\xef\xac\x81", "\xef\xac\x82", "\xef\xac\x83",
                                 "\xef\xac\x84"}) {  // U+FB00 to U+FB04
        EXPECT_EQ(text.find(ligature), std::string::npos) << text;
    }
}

TEST(PrintWindow, TabsLineUpOnPaperAtTheViewsStops) {
    PrintWindow w;
    kv::qt::TextMetric metric;
    w.services.metric = &metric;
    w.open();
    w.form->DisplayMmo()->clear();
    // Each text before the tab is shorter than one stop, so all three columns have to begin at the
    // first stop.
    w.form->DisplayMmo()->appendLines(
        {QStringLiteral("a\tcolumn"), QStringLiteral("abc\tcolumn"), QStringLiteral("\tcolumn")});
    w.form->Print1Click();
    ASSERT_EQ(w.report.preview.doc.pages.size(), 1u);
    const auto& items = w.report.preview.doc.pages[0].items;
    // A tab is not printed as a character. It splits its line into separate items, placed by their
    // x; a line that begins with a tab gives a single item.
    ASSERT_EQ(kvtest::texts(w.report.preview.doc.pages[0]),
              (Lines{"Results from search Untitled.kvl for " + today(), "Page 1", "a", "column",
                     "abc", "column", "column"}));
    // The view's stops: every 80 of its pixels, from the line's start.
    const double margin = 10 / 25.4;
    // Turns pixels of the view into inches on paper: at 96 dots an inch, 80 pixels are about 0.833
    // inch.
    const double stop = 80.0 / w.form->DisplayMmo()->logicalDpiX();
    // The items that read "column"; 0 and 1 are the heading and the page number, 2 and 4 the texts
    // before the tabs.
    for (std::size_t i : {3u, 5u, 6u}) {
        EXPECT_NEAR(items[i].x, margin + stop, 1e-9) << i;
    }
}

TEST(PrintWindow, PrintToAFileAddsPdfAndAsksBeforeReplacingIt) {
    PdfWindow w;
    w.open();
    w.results(3);
    // A name without an ending, so the file has to appear as results.pdf and not under the name
    // given.
    w.toFile(w.dir.file("results"));
    w.form->Print1Click();
    const std::string pdf = w.dir.file("results.pdf");
    ASSERT_TRUE(kvtest::exists(pdf));
    EXPECT_FALSE(kvtest::exists(w.dir.file("results")));
    EXPECT_TRUE(w.messages.shown.empty());

    // A text that is no PDF shows afterwards whether the file was left alone or written anew.
    kvtest::writeTo(pdf, "keep me");
    // The question names the file with its ending added, for that is the one that would be lost.
    const std::string question = "confirm: " + pdf + " already exists.\nDo you want to replace it?";
    w.messages.answer = kv::Answer::No;  // back to the dialog, which then is cancelled
    w.form->Print1Click();
    EXPECT_EQ(w.messages.shown, Lines{question});
    EXPECT_EQ(kvtest::readFile(pdf), "keep me");
    w.messages.shown.clear();
    w.messages.answer = kv::Answer::Yes;
    w.form->Print1Click();
    EXPECT_EQ(w.messages.shown, Lines{question});
    // The marker text is gone: after Yes the old contents are replaced, not added to.
    EXPECT_EQ(kvtest::readFile(pdf).substr(0, 5), "%PDF-");
}

TEST(PrintWindow, APageRangeGoesToTheFileNumberedAsPrinted) {
    PdfWindow w;
    w.open();
    w.results(300);  // six pages of 10-point lines on letter paper
    const std::string pdf = w.dir.file("range.pdf");
    w.toFile(pdf);
    w.report.setup.answer.fromPage = 2;
    w.report.setup.answer.toPage = 3;
    w.form->Print1Click();
    ASSERT_TRUE(w.messages.shown.empty()) << w.messages.shown.front();
    // Entry 0 is the opening of the status window, so entries 1 to 3 are pages 1 to 3. Page 1 is
    // thus laid out and reported although the range leaves it out of the file: where page 2 begins
    // is known only after it.
    EXPECT_EQ(w.report.status.shown.at(3), "Printing page 3");
    EXPECT_EQ(w.report.status.shown.at(4), "close");  // no page laid out past the range
    // The first page in the file is page 2 of the report and keeps that number.
    const std::string info = pdfText(w.dir, pdf, 1, 1);
    EXPECT_NE(info.find("Page 2"), std::string::npos) << info;
    EXPECT_NE(pdfText(w.dir, pdf, 2, 2).find("Page 3"), std::string::npos);
    const std::string all = pdfText(w.dir, pdf);
    EXPECT_EQ(all.find("Page 1\n"), std::string::npos);
    EXPECT_EQ(all.find("Page 4"), std::string::npos);

    kvtest::writeTo(pdf, "old");
    w.messages.answer = kv::Answer::Yes;
    // A range wholly behind the end. The message gives the number of pages, so the user learns
    // which ones there are, and the existing file survives even though replacing it was answered
    // with Yes.
    w.report.setup.answer.fromPage = 20;
    w.report.setup.answer.toPage = 30;
    w.form->Print1Click();
    EXPECT_EQ(w.messages.shown.back(),
              "information: The report has 6 pages; pages from 20 to 30 select none of them.");
    EXPECT_EQ(kvtest::readFile(pdf), "old");  // nothing written over it
}

TEST(ReportOutputQt, NoPrinterAndAPrinterThatRefusesAreSaidInWords) {
    QPrinter printer;
    kv::ReportSetupChoice choice;
    kv::SystemPrinterSettings settings;
    kv::qt::ReportOutput none(printer, [] { return QStringList(); });
    try {
        // Without any printer name the call itself fails. With a name on the list it succeeds, and
        // a printer that cannot be reached shows only when the first page is written.
        none.printer(choice, settings);
        // Ends the test as failed, so a call that does not throw cannot pass unnoticed.
        FAIL() << "no failure";
    } catch (const kv::Failure& e) {
        EXPECT_STREQ(e.what(), "No printer is installed.");
    }
    // A printer that is listed but cannot be reached.
    kv::qt::ReportOutput gone(printer, [] { return QStringList{QStringLiteral("NoSuchPrinter")}; });
    auto writer = gone.printer(choice, settings);
    kv::ReportPage page;
    // A single item is enough: the failure is expected from starting the print job, not from the
    // contents of the page.
    page.items.push_back({1, 1, 0.2, "x", kv::DisplayFont{}});
    try {
        writer->page(page);
        FAIL() << "no failure";
    } catch (const kv::Failure& e) {
        EXPECT_EQ(kv::errorReportText(e.what()), "Cannot print to NoSuchPrinter.");
    }
}

// Runs whileShown on the modal dialog that run opens; closes it if it is
// still open afterwards.
template <typename Run>
auto withModal(const std::function<void(QDialog&)>& whileShown, Run run) {
    // Queued before run, which blocks in the dialog. The active modal widget is the innermost
    // dialog, so calls can be nested: a second withModal, made while the first dialog is open,
    // finds the dialog that is opened from it.
    QTimer::singleShot(0, [whileShown] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Without this the casts below would go through a null pointer when run opened no dialog,
        // or one that is not a QDialog.
        if (d == nullptr) {
            ADD_FAILURE() << "no dialog";
            return;
        }
        whileShown(*d);
        if (d->isVisible()) {
            d->reject();
        }
    });
    // Gives back what run gives, for instance whether the dialog ended with OK.
    return run();
}

// Browse opens in the folder of the last print file, or at home (a file
// typed without a folder, or none yet): never in the folder the program was
// started from.
TEST(ReportSetupDialogQt, BrowseOpensInTheFolderOfTheLastFileOrAtHome) {
    kvtest::TempDir dir;
    std::filesystem::create_directory(dir.file("prints"));
    const std::string last = dir.write("prints/report.pdf", "");
    const QString home = QDir::homePath();
    // Were the two the same folder, the test could not tell which of them Browse had used.
    ASSERT_NE(QDir::currentPath(), home);
    QPrinter printer;
    // Presses Browse in the dialog and gives the folder its file dialog opened in.
    auto browseFolder = [](QDialog& d) {
        // Stays as it is when the click opens no file dialog, and then shows in the failed
        // comparison.
        QString folder = QStringLiteral("(no file dialog)");
        // Queued before the click, which returns only when the file dialog is closed; folder is
        // filled by then. Rejecting the file dialog leaves the setup dialog open behind it.
        QTimer::singleShot(0, [&folder] {
            if (auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                folder = files->directory().absolutePath();
                files->reject();
            }
        });
        d.findChild<QPushButton*>("Browse")->click();
        return folder;
    };
    kv::qt::ReportSetupDialog setup(nullptr, printer, [] { return QStringList(); });
    kv::ReportSetupChoice choice;
    QString first;
    withModal([&](QDialog& d) { first = browseFolder(d); },
              [&] { return setup.run("Report Setup", choice, {}); });
    EXPECT_EQ(first.toStdString(), home.toStdString()) << "no file yet";
    // A print to a file; the next Browse starts in its folder.
    withModal(
        [&](QDialog& d) {
            // The empty third argument of run means that nothing checks the choice, so this OK
            // closes the dialog at once.
            d.findChild<QRadioButton*>("File")->click();
            d.findChild<QLineEdit*>("FileName")->setText(QString::fromStdString(last));
            d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        },
        [&] { return setup.run("Report Setup", choice, {}); });
    // Checked first: the next Browse can follow the last file only if the dialog handed its name
    // back.
    ASSERT_EQ(choice.fileName, last);
    QString second;
    withModal([&](QDialog& d) { second = browseFolder(d); },
              [&] { return setup.run("Report Setup", choice, {}); });
    EXPECT_EQ(second.toStdString(), dir.path() + "/prints");
    // A name typed without a folder is taken at home.
    QString typed;
    withModal(
        [&](QDialog& d) {
            // The text in the box counts before the last file: a name without a folder leads home,
            // although the last print went to another folder.
            d.findChild<QLineEdit*>("FileName")->setText(QStringLiteral("report.pdf"));
            typed = browseFolder(d);
        },
        [&] { return setup.run("Report Setup", choice, {}); });
    EXPECT_EQ(typed.toStdString(), home.toStdString());
}

QStringList buttonTexts(QDialog& d) {
    QStringList out;
    // Looks in the button box alone, so other push buttons of the dialog, such as Browse, are not
    // listed.
    for (QPushButton* b : d.findChild<QDialogButtonBox*>()->findChildren<QPushButton*>()) {
        out << b->text();
    }
    return out;
}

TEST(ReportSetupDialogQt, WithoutAPrinterThePrinterChoiceIsOff) {
    QPrinter printer;
    kv::qt::ReportSetupDialog setup(nullptr, printer, [] { return QStringList(); });
    kv::ReportSetupChoice choice;
    int accepted = 0;
    const bool ok = withModal(
        [&](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), "Report Setup");
            EXPECT_FALSE(d.findChild<QRadioButton*>("Printer")->isEnabled());
            EXPECT_FALSE(d.findChild<QPushButton*>("PrinterSetup")->isEnabled());
            EXPECT_EQ(d.findChild<QLabel*>("PrinterName")->text(), "(no printer installed)");
            EXPECT_TRUE(d.findChild<QRadioButton*>("Preview")->isChecked());
            // A file is written once: no copies for it.
            auto* copies = d.findChild<QSpinBox*>("Copies");
            EXPECT_TRUE(copies->isEnabled());
            d.findChild<QRadioButton*>("File")->click();
            EXPECT_FALSE(copies->isEnabled());
            EXPECT_FALSE(d.findChild<QCheckBox*>("Collate")->isEnabled());
            d.findChild<QLineEdit*>("FileName")->setText("out");
            // A disabled box still takes a value from code. The 4 has to be dropped, for a report
            // printed to a file has one copy.
            copies->setValue(4);
            // From 5 to 3 is a range turned round; the dialog hands both numbers on as entered and
            // does not swap them.
            d.findChild<QSpinBox*>("FromPage")->setValue(5);
            d.findChild<QSpinBox*>("ToPage")->setValue(3);
            auto* okButton = d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            okButton->click();  // refused by accept: the dialog stays
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(d.findChild<QLineEdit*>("FileName")->text(), "out.pdf");
            okButton->click();
        },
        [&] {
            // Called at each OK, and may change the choice as well as refuse it. The first call
            // adds the ending and returns false, since accepted is 1: the dialog stays open and
            // shows "out.pdf". The second makes accepted 2 and lets it close.
            return setup.run("Report Setup", choice, [&](kv::ReportSetupChoice& c) {
                c.fileName += ".pdf";
                return ++accepted > 1;
            });
        });
    EXPECT_TRUE(ok);
    EXPECT_EQ(accepted, 2);
    EXPECT_EQ(choice.destination, kv::ReportSetupChoice::Destination::File);
    EXPECT_EQ(choice.copies, 1);
    EXPECT_EQ(choice.fromPage, 5);
    EXPECT_EQ(choice.toPage, 3);
}

TEST(ReportSetupDialogQt, PrinterSetupShowsOnlyThePrintersSettingsWithOk) {
    QPrinter printer;
    const QStringList printers = {QStringLiteral("Office"), QStringLiteral("Lab")};
    kv::qt::ReportSetupDialog setup(nullptr, printer,
                                    [&printers] { return QStringList(printers); });
    kv::ReportSetupChoice choice;
    QString seenTitle;
    QStringList seenButtons;
    QStringList seenPrinters;
    // Starts at -1, so the expected 0 cannot come from a Printer Setup that never opened.
    int spinBoxes = -1;
    withModal(
        [&](QDialog& d) {
            EXPECT_TRUE(d.findChild<QRadioButton*>("Printer")->isEnabled());
            auto* button = d.findChild<QPushButton*>("PrinterSetup");
            ASSERT_TRUE(button->isEnabled());
            // The outer dialog is still open here. The inner call queues its steps, and the click
            // then blocks until Printer Setup is closed. What was seen is kept in variables of the
            // test and compared when both dialogs are gone.
            withModal(
                [&](QDialog& p) {
                    seenTitle = p.windowTitle();
                    seenButtons = buttonTexts(p);
                    spinBoxes = static_cast<int>(p.findChildren<QSpinBox*>().size());
                    auto* names = p.findChild<QComboBox*>("PrinterName");
                    for (int i = 0; i < names->count(); ++i) {
                        seenPrinters << names->itemText(i);
                    }
                },
                [&] {
                    button->click();
                    return 0;
                });
        },
        [&] {
            return setup.run("Report Setup", choice, [](kv::ReportSetupChoice&) { return true; });
        });
    EXPECT_EQ(seenTitle, "Printer Setup");
    EXPECT_EQ(seenButtons, (QStringList{"OK", "Cancel"}));
    EXPECT_EQ(spinBoxes, 0);  // no page range, no copies: those are Report Setup's
    EXPECT_EQ(seenPrinters, printers);

    // OK applies the paper and the orientation to the printer.
    const bool ok = withModal(
        [](QDialog& p) {
            auto* paper = p.findChild<QComboBox*>("Paper");
            // Looked up by the name Qt itself gives the size, so the test does not depend on how
            // that name is worded.
            const int a5 = paper->findText(QPageSize(QPageSize::A5).name());
            ASSERT_GE(a5, 0);
            paper->setCurrentIndex(a5);
            for (QRadioButton* r : p.findChildren<QRadioButton*>()) {
                // The & marks the shortcut letter and is part of the button's text.
                if (r->text() == "&Landscape") {
                    r->setChecked(true);
                }
            }
            p.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        },
        [&] { return kv::qt::runPrinterSetup(nullptr, printer, printers); });
    EXPECT_TRUE(ok);
    // Compares the measurements of the paper, not its name.
    EXPECT_TRUE(printer.pageLayout().pageSize().isEquivalentTo(QPageSize(QPageSize::A5)));
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
}

// Combining marks print on their letters, as the view shows them: a page
// with e + U+0301 and a + U+0308 looks as one with the composed letters,
// and is as wide.
TEST(ReportPaper, CombiningMarksPrintOnTheirLetters) {
    // Paints one line at 96 dots an inch on a picture of 400 by 60 pixels, so the text placed at
    // 0.1 inch begins near pixel 10. Equal pictures then mean equal output, pixel for pixel.
    auto draw = [](const std::string& text) {
        QImage image(400, 60, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        kv::ReportPage page;
        page.items.push_back({0.1, 0.1, 0.3, text, kv::DisplayFont{"DejaVu Sans", 20}});
        kv::qt::paintPage(painter, page, 96, 96);
        return image;
    };
    const std::string combining = "re\xCC\x81sume\xCC\x81 a\xCC\x88 fi";
    const std::string composed = "r\xC3\xA9sum\xC3\xA9 \xC3\xA4 fi";
    EXPECT_TRUE(draw(combining) == draw(composed));
    // The measurement has to agree with the painting: counting a mark as a letter of its own would
    // make the line too wide and break it too early.
    const kv::qt::TextMetric metric;
    const kv::DisplayFont font{"DejaVu Sans", 20};
    EXPECT_DOUBLE_EQ(metric.width(font, combining), metric.width(font, composed));
    // The ligatures stay off: "fi" is two letters in the PDF's text.
    EXPECT_EQ(kv::qt::paperText("fi").size(), 2);
}

// A spool of pages, each with its label.
std::unique_ptr<kv::ReportSpool> spoolOf(const std::vector<int>& numbers, bool whole) {
    auto spool = std::make_unique<kv::ReportSpool>(8.5, 11);
    for (int n : numbers) {
        kv::ReportPage page;
        page.items.push_back({1, 1, 0.2, "Page " + std::to_string(n), kv::DisplayFont{}});
        // The number is passed beside the page, since the preview names pages as printed and not
        // by their place in the spool.
        spool->add(page, n);
    }
    // Decides how the preview words its position: "Page 1 of 3" for a whole report, "Page 2 (pages
    // 2 to 3)" for chosen pages.
    spool->setWholeReport(whole);
    return spool;
}

// F1 opens the topic of the window that has the focus, from the widget that
// has it: the main window, its dialogs (through the program's own report
// system for Report Setup) and the preview.
TEST(WindowHelp, F1OpensTheTopicOfTheWindowWithTheFocus) {
    kvtest::WindowRig w;
    w.open();
    w.form->DisplayMmo()->appendLines({QStringLiteral("a line to print")});
    w.form->show();
    QApplication::setActiveWindow(w.form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.form.get()));
    auto f1InDialog = [](QDialog& d) {
        QApplication::setActiveWindow(&d);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d)) << d.objectName().toStdString();
        // A real key press goes to the widget with the focus; the dialog itself takes it when none
        // has it.
        QWidget* focus = d.focusWidget() != nullptr ? d.focusWidget() : &d;
        QTest::keyClick(focus, Qt::Key_F1);
    };
    auto spool = spoolOf({1, 2}, true);
    // The preview is made by the test and not by the window, so it gets its own recorder.
    kvtest::FakeHelp previewHelp;
    kv::qt::ReportPreviewWindow preview(nullptr);
    preview.setHelp(&previewHelp);
    // Each open returns only when its dialog is closed. F1 leaves the dialog open, so it is
    // withModal that closes it.
    const struct {
        const char* window;
        std::function<void()> open;  // presses F1 in it
        kvtest::FakeHelp& help;
        Lines calls;
    } cases[] = {
        {"main window", [&] { QTest::keyClick(w.form->SearchStrEdt(), Qt::Key_F1); }, w.help,
         Lines{"keyword:Searching"}},
        {"File List", [&] { withModal(f1InDialog, [&] { w.form->fileList1Click(); }); }, w.help,
         Lines{"keyword:File List Dialog"}},
        {"Page Setup", [&] { withModal(f1InDialog, [&] { w.form->paGesetup1Click(); }); }, w.help,
         Lines{"keyword:Page Setup Dialog"}},
        {"Report Setup",
         [&] {
             // Its Help button, then F1.
             withModal(
                 [&](QDialog& d) {
                     // The button and the key have to lead to the same topic, hence two equal
                     // calls. The second one also shows that Help does not close the dialog.
                     d.findChild<QPushButton*>("Help")->click();
                     f1InDialog(d);
                 },
                 [&] { w.item("Print1")->trigger(); });
         },
         w.help, Lines{"keyword:Report Setup", "keyword:Report Setup"}},
        {"Editor", [&] { withModal(f1InDialog, [&] { w.form->chooseEditor(); }); }, w.help,
         Lines{"keyword:Editor command"}},
        {"preview",
         [&] {
             withModal(f1InDialog, [&] { preview.show("Report Preview", 100, *spool, [] {}); });
         },
         previewHelp, Lines{"keyword:Preview"}},
    };
    for (const auto& c : cases) {
        // Several cases share the window's recorder, so the calls of the case before are dropped
        // first.
        c.help.calls.clear();
        c.open();
        EXPECT_EQ(c.help.calls, c.calls) << c.window;
    }
}

TEST(ReportPreviewQt, ZoomsByToolbarKeysAndWheelAndShowsTheWholePage) {
    auto spool = spoolOf({1, 2, 3}, true);
    kv::qt::ReportPreviewWindow preview(nullptr);
    int printed = 0;
    withModal(
        [&](QDialog& d) {
            d.resize(700, 600);
            // The new size reaches the scroll area only through events; the measurements below
            // need it settled.
            QApplication::processEvents();
            auto* zoom = d.findChild<QLabel*>("Zoom");
            auto* where = d.findChild<QLabel*>("Where");
            auto* scroll = d.findChild<QScrollArea*>("Pages");
            QWidget* page = d.findChild<QWidget*>("PageView");
            EXPECT_EQ(zoom->text(), "100 %");
            EXPECT_EQ(where->text(), "Page 1 of 3");
            // At 100 % an inch on paper is an inch of the screen's dots: 8.5 inches at 96 dots are
            // 816 pixels.
            EXPECT_EQ(page->width(), std::lround(8.5 * page->logicalDpiX()));
            // The steps go through 75, 100 and 125: one up from 100 gives 125, two down from there
            // give 75.
            QTest::keyClick(&d, Qt::Key_Plus, Qt::ControlModifier);
            EXPECT_EQ(zoom->text(), "125 %");
            QTest::keyClick(&d, Qt::Key_Minus, Qt::ControlModifier);
            QTest::keyClick(&d, Qt::Key_Minus, Qt::ControlModifier);
            EXPECT_EQ(zoom->text(), "75 %");
            d.findChild<QToolButton*>("ZoomIn")->click();
            EXPECT_EQ(zoom->text(), "100 %");
            d.findChild<QToolButton*>("ZoomOut")->click();
            EXPECT_EQ(zoom->text(), "75 %");
            const QPointF at(50, 50);
            // 120 is one notch of an ordinary wheel. It zooms only because Ctrl is given as the
            // modifier.
            QWheelEvent up(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                           Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(scroll->viewport(), &up);
            EXPECT_EQ(zoom->text(), "100 %");

            d.findChild<QToolButton*>("WholePage")->click();
            // Zooming to fit changes the layout, so the sizes are read after the events have run.
            QApplication::processEvents();
            const QSize room = scroll->viewport()->size();
            // The page has to fit both ways; the later check of its height makes sure that it was
            // not simply made tiny.
            EXPECT_LE(page->width(), room.width());
            EXPECT_LE(page->height(), room.height());
            EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
            EXPECT_GE(page->height(), room.height() - 20);  // as large as fits
            // Leaves the fitted size first, so that Ctrl+0 has something to do.
            QTest::keyClick(&d, Qt::Key_1, Qt::ControlModifier);
            EXPECT_EQ(zoom->text(), "100 %");
            QTest::keyClick(&d, Qt::Key_0, Qt::ControlModifier);
            EXPECT_LE(page->height(), room.height());

            d.findChild<QToolButton*>("PageWidth")->click();
            QApplication::processEvents();
            // The viewport is measured again instead of using room: a vertical scroll bar, needed
            // once the page is taller than the view, takes away some of its width.
            EXPECT_LE(page->width(), scroll->viewport()->width());
            EXPECT_GE(page->width(), scroll->viewport()->width() - 20);

            d.findChild<QPushButton*>("Next")->click();
            EXPECT_EQ(where->text(), "Page 2 of 3");
            d.findChild<QPushButton*>("Print")->click();
            EXPECT_TRUE(d.isVisible());  // printing leaves the preview open
        },
        [&] {
            preview.show("Report Preview", 100, *spool, [&] { ++printed; });
            return 0;
        });
    EXPECT_EQ(printed, 1);
}

// The preview opens on its pages, not on Print: a stray Enter prints
// nothing. The page keys and a page number turn the pages; Ctrl+W closes.
TEST(ReportPreviewQt, StartsOnThePagesWhichItsKeysAndAPageNumberTurn) {
    auto spool = spoolOf({1, 2, 3, 4, 5}, true);
    kv::qt::ReportPreviewWindow preview(nullptr);
    int printed = 0;
    Lines seen;
    // Starts as true, so the test fails if the steps in the dialog never get as far as the key.
    bool openAfterCtrlW = true;
    withModal(
        [&](QDialog& d) {
            auto* where = d.findChild<QLabel*>("Where");
            auto* scroll = d.findChild<QScrollArea*>("Pages");
            QWidget* focus = d.focusWidget();
            EXPECT_EQ(focus, scroll);
            QTest::keyClick(focus != nullptr ? focus : &d, Qt::Key_Return);
            // The Enter of the keypad is a key of its own in Qt and could set off a default button
            // just as Return does.
            QTest::keyClick(focus != nullptr ? focus : &d, Qt::Key_Enter, Qt::KeypadModifier);
            EXPECT_TRUE(d.isVisible());
            // From page 1 the keys lead to 2, 3, 5, 5, 4, 1 and 1: Page Down on the last page and
            // Page Up on the first one change nothing.
            for (Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_End, Qt::Key_PageDown,
                                Qt::Key_PageUp, Qt::Key_Home, Qt::Key_PageUp}) {
                QTest::keyClick(scroll, key);
                seen.push_back(where->text().toStdString());
            }
            auto* number = d.findChild<QSpinBox*>("PageNumber");
            ASSERT_NE(number, nullptr);
            // The box has to follow pages turned by key; a stale number would make the next entry
            // go wrong.
            EXPECT_EQ(number->value(), 1);
            number->setValue(4);
            seen.push_back(where->text().toStdString());
            QTest::keyClick(scroll, Qt::Key_End);
            EXPECT_EQ(number->value(), 5);
            QApplication::setActiveWindow(&d);  // shortcuts go to the active window
            QTest::keyClick(&d, Qt::Key_W, Qt::ControlModifier);
            // Has to be read in here, because withModal closes a dialog that is still open and
            // would hide the difference.
            openAfterCtrlW = d.isVisible();
        },
        [&] {
            preview.show("Report Preview", 100, *spool, [&] { ++printed; });
            return 0;
        });
    EXPECT_EQ(printed, 0);
    EXPECT_EQ(seen, (Lines{"Page 2 of 5", "Page 3 of 5", "Page 5 of 5", "Page 5 of 5",
                           "Page 4 of 5", "Page 1 of 5", "Page 1 of 5", "Page 4 of 5"}));
    EXPECT_FALSE(openAfterCtrlW);
}

TEST(ReportPreviewQt, ChosenPagesAreNumberedAsPrinted) {
    // Two pages taken from a longer report, starting at number 2.
    auto spool = spoolOf({2, 3}, false);
    kv::qt::ReportPreviewWindow preview(nullptr);
    Lines seen;
    withModal(
        [&](QDialog& d) {
            auto* where = d.findChild<QLabel*>("Where");
            seen.push_back(where->text().toStdString());
            d.findChild<QPushButton*>("Next")->click();
            seen.push_back(where->text().toStdString());
            // The second page is the last one in the spool, whatever its number, so there is no
            // next one.
            EXPECT_FALSE(d.findChild<QPushButton*>("Next")->isEnabled());
        },
        [&] {
            preview.show("Report Preview", 50, *spool, [] {});
            return 0;
        });
    EXPECT_EQ(seen, (Lines{"Page 2 (pages 2 to 3)", "Page 3 (pages 2 to 3)"}));
}

TEST(PageSetupWindow, AMarginTooLargeToStoreGetsTheWarningOfItsBox) {
    PrintWindow w;
    w.open();
    w.pageSetup([](kv::TPagesetup& d) {
        d.RightEbx()->setText("1e400");
        d.TopEbx()->setText("1e308");  // large, but a number
        d.findChild<QPushButton*>("OKBtn")->click();
    });
    EXPECT_EQ(w.messages.shown, Lines{"warning: Invalid Number for Right Margin"});
    // A refused box leaves the file without its key; the margin set in the same dialog is stored.
    EXPECT_EQ(w.key("RightMargin"), "(absent)");
    EXPECT_EQ(w.key("TopMargin"), "1e308");
    w.messages.shown.clear();
    w.pageSetup([](kv::TPagesetup& d) {
        // The dialog is filled from the margins in use, so the refused text is gone and the 10 of
        // before is back.
        EXPECT_EQ(d.RightEbx()->text().toStdString(), "10.00");
        // Written out with two decimals, 1e308 has 309 digits before the point, so only its
        // beginning is compared.
        EXPECT_EQ(d.TopEbx()->text().toStdString().substr(0, 6), "100000");
    });
}

// Pasted text meets the filter of typed text: only digits and the point of
// it get in, where it was pasted; the text around it stays as it was.
TEST(PageSetupWindow, TheLeftBoxFiltersPastedTextAsTypedText) {
    PrintWindow w;
    w.open();
    Lines seen;
    w.pageSetup([&](kv::TPagesetup& d) {
        // The pasted text and the cursor position. "-3x" at the start leaves "3" before the blank,
        // giving "3 5.00"; "1,5e-2" at the end leaves "152"; of "abc" nothing is left, and the
        // text stays as it was.
        const std::vector<std::pair<QString, int>> pastes = {{"-3x", 0}, {"1,5e-2", 5}, {"abc", 2}};
        for (const auto& [pasted, at] : pastes) {
            d.LeftEbx()->setText(" 5.00");  // as the dialog fills it in
            d.LeftEbx()->setCursorPosition(at);
            QGuiApplication::clipboard()->setText(pasted);
            // Ctrl+V goes through the key handling of the box, while paste, called further down,
            // goes past it; the filter has to hold on both ways.
            QTest::keyClick(d.LeftEbx(), Qt::Key_V, Qt::ControlModifier);
            seen.push_back(d.LeftEbx()->text().toStdString());
        }
        d.LeftEbx()->setText("");
        QGuiApplication::clipboard()->setText("2.5");
        d.LeftEbx()->paste();
        seen.push_back(d.LeftEbx()->text().toStdString());
        // Cancels, so none of the pasted texts reaches the margins.
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    EXPECT_EQ(seen, (Lines{"3 5.00", " 5.00152", " 5.00", "2.5"}));
}

TEST(PageSetupWindow, TheDialogShowsStoredValuesAndStoresWhatOkConfirms) {
    PrintWindow w;
    // Two margins are missing and one is no number, so the dialog shows 10.00 for the right and
    // bottom ones and 0.00 for the top one.
    w.dir.write("Kalvan.INI", "[PageSetup]\r\nUnits=Points\r\nLeftMargin=5\r\nTopMargin=1,5\r\n");
    w.open();
    w.pageSetup([](kv::TPagesetup& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Page Setup");
        EXPECT_EQ(d.LeftEbx()->text().toStdString(), " 5.00");
        EXPECT_EQ(d.RightEbx()->text().toStdString(), "10.00");
        EXPECT_EQ(d.TopEbx()->text().toStdString(), " 0.00");  // a bad stored text: 0
        EXPECT_EQ(d.BottomEbx()->text().toStdString(), "10.00");
        EXPECT_EQ(d.UnitCBx()->currentText().toStdString(), "Points");
        // The dialog opens with the focus on OK, so Enter alone confirms the values shown.
        EXPECT_EQ(QApplication::focusWidget(), d.findChild<QPushButton*>("OKBtn"));
        d.LeftEbx()->clear();
        // Of these keys 1, 5, the point and 2 pass the filter, which gives "15.2". The box was
        // cleared first, since typing goes in at the cursor.
        QTest::keyClicks(d.LeftEbx(), "a1,-5 .2e");  // only digits and the point get in
        d.RightEbx()->clear();
        QTest::keyClicks(d.RightEbx(), "1,5");  // taken, refused on OK
        // An empty box is no number either: it is warned about, and does not count as 0.
        d.BottomEbx()->setText("");
        d.UnitCBx()->setEditText("Inch");
        QTest::keyClick(d.findChild<QPushButton*>("OKBtn"), Qt::Key_Return);
    });
    EXPECT_EQ(w.messages.shown, (Lines{"warning: Invalid Number for Right Margin",
                                       "warning: Invalid Number for Bottom Margin"}));
    EXPECT_EQ(w.key("Units"), "Inch");
    EXPECT_EQ(w.key("LeftMargin"), "15.2");
    EXPECT_EQ(w.key("RightMargin"), "(absent)");
    // The top box was not touched, but OK stores each valid box as displayed, so " 0.00" replaces
    // the "1,5" in the file.
    EXPECT_EQ(w.key("TopMargin"), " 0.00");
    EXPECT_EQ(w.key("BottomMargin"), "(absent)");

    w.open();  // a restart reads them back
    w.messages.shown.clear();
    w.pageSetup([](kv::TPagesetup& d) {
        EXPECT_EQ(d.LeftEbx()->text().toStdString(), "15.20");
        // The refused "1,5" was not stored, so after the restart the right margin is 10 again.
        EXPECT_EQ(d.RightEbx()->text().toStdString(), "10.00");
        EXPECT_EQ(d.UnitCBx()->currentText().toStdString(), "Inch");
        d.LeftEbx()->setText("7");
        QTest::keyClick(&d, Qt::Key_Escape);  // Cancel: nothing stored
    });
    EXPECT_TRUE(w.messages.shown.empty());
    EXPECT_EQ(w.key("LeftMargin"), "15.2");
}

TEST(PageSetupWindow, EditingKeysWorkInTheLeftMarginBox) {
    // Has no window behind it and is never shown; the keys are sent straight to the box.
    kv::TPagesetup d(nullptr, nullptr);
    struct Case {
        const char* name;
        int cursor;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // Delete comes with the text 0x7f and Ctrl+B with 0x02, neither of which the filter
        // accepts. A filter that judged the text of every key would swallow Delete, so editing
        // keys have to be let through by the key itself.
        const char* text;  // as X11 gives it with the key
        const char* after;
    };
    // Each case starts from " 5.25". Delete at 0 removes the blank, Ctrl+Delete at 3 removes the
    // "25" behind the point, and 7 at 1 goes in before the 5.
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
        // Sends the key with exactly the text of the case, instead of one that QTest would derive
        // from the key.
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
    // Walks Qt's ring of widgets once round, from OK back to OK. Parts without a name, and those
    // the Tab key does not reach, are in the ring too and are passed over. The limit of 20 names
    // stops the walk if it never comes back to OK.
    Lines order;
    QWidget* start = d.findChild<QPushButton*>("OKBtn");
    QWidget* at = start;
    do {
        if (at->focusPolicy() & Qt::TabFocus && !at->objectName().isEmpty()) {
            order.push_back(at->objectName().toStdString());
        }
        at = at->nextInFocusChain();
    } while (at != start && order.size() < 20);
    // Bottom comes before Top here, while the warnings go through the boxes with Top first.
    EXPECT_EQ(order, (Lines{"OKBtn", "CancelBtn", "HelpBtn", "LeftEbx", "RightEbx", "BottomEbx",
                            "TopEbx", "UnitCBx"}));

    w.pageSetup([&](kv::TPagesetup& dlg) {
        dlg.findChild<QPushButton*>("HelpBtn")->click();
        EXPECT_TRUE(dlg.isVisible());  // Help leaves the dialog open
        // Closes by the Cancel button, where other tests use Escape; the missing Units key at the
        // end shows that nothing was stored.
        dlg.findChild<QPushButton*>("CancelBtn")->click();
    });
    EXPECT_EQ(w.help.calls, Lines{"keyword:Page Setup Dialog"});
    EXPECT_EQ(w.key("Units"), "(absent)");
}

}  // namespace
