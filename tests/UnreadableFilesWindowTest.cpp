// A search list with entries that cannot be opened, in the window: the first
// box offers to be quiet for the rest of the search, the search goes on, and
// the summary lists every one of them.

#include <gtest/gtest.h>
#include <cstdlib>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "WindowRig.h"
#include "platform/qt/QtMessages.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kCheck = "&Do not show this again in this search";

std::string cannotOpen(const std::string& path) {
    return "information: File " + path + " does not exist or can not be opened";
}

// Permissions do not bind root: while it lives, files are opened as nobody.
// Only the effective ids change, so root comes back to clean up.
class AsNobody {
  public:
    AsNobody() : root_(::geteuid() == 0) {
        if (root_ && (::setegid(65534) != 0 || ::seteuid(65534) != 0)) {
            throw std::runtime_error("cannot become nobody");
        }
    }
    ~AsNobody() {
        if (root_) {
            // Back to root for the rest of the program; nothing to do if not.
            if (::seteuid(0) != 0 || ::setegid(0) != 0) {
                std::abort();
            }
        }
    }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;
    AsNobody(AsNobody&&) = delete;
    AsNobody& operator=(AsNobody&&) = delete;

  private:
    bool root_;
};

// The window over a list of `count` entries that cannot be opened, in turn
// a mode 000 file, a missing file and a folder, between two files with a
// record each.
struct UnreadableList : kvtest::WindowRig {
    Lines bad;      // the entries' paths, in list order
    Lines reasons;  // "path: reason" of each
    explicit UnreadableList(int count, kvtest::Services other = {}) {
        ::chmod(dir.path().c_str(), 0755);
        open({}, std::move(other));
        form->FilesLst().append("File=" + dir.write("first.txt", "hit one\r\n"));
        for (int i = 0; i < count; ++i) {
            const std::string path = dir.file("bad" + std::to_string(i));
            if (i % 3 == 0) {
                dir.write("bad" + std::to_string(i), "hit locked\r\n");
                ::chmod(path.c_str(), 0);
                reasons.push_back(path + ": Permission denied");
            } else if (i % 3 == 1) {
                reasons.push_back(path + ": No such file or directory");
            } else {
                ::mkdir(path.c_str(), 0755);
                reasons.push_back(path + ": Is a folder");
            }
            bad.push_back(path);
            form->FilesLst().append("File=" + path);
        }
        form->FilesLst().append("File=" + dir.write("last.txt", "hit two\r\n"));
    }
    void start(const char* text) {
        const AsNobody nobody;
        form->SearchStrEdt()->setText(QString::fromLatin1(text));
        form->Start_Search();
        QCoreApplication::processEvents();
    }
    // What a click on the summary lists, as one box's text.
    std::string listed() {
        messages.shown.clear();
        form->SummaryClick();
        return messages.shown.size() == 1 ? messages.shown[0]
                                          : "(" + std::to_string(messages.shown.size()) + " boxes)";
    }
    // Every entry with its reason, in list order, and nothing else.
    void expectAllListed(const std::string& list) const {
        std::string want = "information: These files could not be opened:\n";
        for (const std::string& r : reasons) {
            want += "\n" + r;
        }
        EXPECT_EQ(list, want);
    }
    std::string summary() const { return form->Summarypnl()->text().toStdString(); }
};

TEST(UnreadableFiles, TheFirstBoxOffersQuietAndTheSummaryListsEveryFile) {
    struct Case {
        int count;
        std::vector<bool> ticks;  // the check box of each box in turn
        std::size_t boxes;
        const char* counted;
    };
    for (const Case& c : {
             Case{1, {}, 1, "1 file could not be opened"},
             Case{1, {true}, 1, "1 file could not be opened"},
             Case{300, {}, 300, "300 files could not be opened"},
             Case{300, {true}, 1, "300 files could not be opened"},
             Case{300, {false, false, true}, 3, "300 files could not be opened"},
         }) {
        const std::string what =
            std::to_string(c.count) + " entries, " + std::to_string(c.ticks.size()) + " answers";
        UnreadableList w(c.count);
        w.messages.ticks = c.ticks;
        w.start("hit");
        Lines want;
        for (std::size_t i = 0; i < c.boxes; ++i) {
            want.push_back(cannotOpen(w.bad[i]));
        }
        EXPECT_EQ(w.messages.shown, want) << what;
        EXPECT_EQ(w.messages.checks, Lines(c.boxes, kCheck)) << what;
        // The search went on to the end of the list.
        EXPECT_EQ(w.shown(), "hit one\nhit two") << what;
        EXPECT_NE(w.summary().find(c.counted), std::string::npos) << what << ": " << w.summary();
        w.expectAllListed(w.listed());
    }
}

TEST(UnreadableFiles, RefineExportAndOpenResultsAreNotAffectedAndTheNextSearchAsksAgain) {
    UnreadableList w(30);
    w.messages.ticks = {true};
    w.start("hit");
    ASSERT_EQ(w.messages.shown.size(), 1u);
    w.messages.shown.clear();

    w.start("two");  // refines the results shown
    EXPECT_EQ(w.shown(), "hit two");
    const std::string saved = w.dir.file("saved.txt");
    w.dialogs.answers = {saved, saved};
    w.form->WithFileInfo1Click();
    EXPECT_EQ(kvtest::readFile(saved), "1:" + w.dir.file("last.txt") + "\r\nhit two\r\n");
    w.form->openResults();
    EXPECT_EQ(w.shown(), "hit two");
    EXPECT_EQ(w.messages.shown, Lines{});

    // A new search asks again; unticked, each file has its box.
    w.form->New_Search();
    w.start("hit");
    ASSERT_EQ(w.messages.shown.size(), 30u);
    EXPECT_EQ(w.messages.shown[29], cannotOpen(w.bad[29]));
    w.expectAllListed(w.listed());
}

TEST(UnreadableFiles, StopAndNewSearchReachAQuietRunOfThousandsOfMissingFiles) {
    for (const bool stop : {true, false}) {
        kvtest::WindowRig w;
        w.open();
        w.form->FilesLst().append("File=" + w.dir.write("first.txt", "hit one\r\n"));
        for (int i = 0; i < 5000; ++i) {
            w.form->FilesLst().append("File=" + w.dir.file("gone" + std::to_string(i)));
        }
        w.form->FilesLst().append("File=" + w.dir.write("last.txt", "hit two\r\n"));
        w.messages.ticks = {true};
        // The yields after first.txt and after 2,500 of the missing files.
        w.yield.afterFile[2501] = [&] {
            if (stop) {
                w.form->Stop_Search();
            } else {
                w.form->New_Search();
            }
        };
        w.form->SearchStrEdt()->setText("hit");
        w.form->Start_Search();
        EXPECT_EQ(w.messages.shown.size(), 1u);
        w.messages.shown.clear();
        w.form->SummaryClick();
        ASSERT_EQ(w.messages.shown.size(), 1u);
        const std::string& list = w.messages.shown[0];
        const std::size_t listed =
            static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n')) - 1;
        if (stop) {
            // Nothing after the Stop was opened or listed.
            EXPECT_EQ(listed, 2500u);
            EXPECT_EQ(w.shown(), "hit one");
        } else {
            // The search went on into the emptied views.
            EXPECT_EQ(listed, 5000u);
            EXPECT_EQ(w.shown(), "hit two");
            EXPECT_EQ(w.form->NumHitsEdt()->text().toStdString(), "2");
        }
        EXPECT_EQ(w.form->Statuspnl()->text().toStdString(), "") << stop;
    }
}

// The real box, answered by a user: it shows the text, an OK button and the
// check box; the check box is read however the box was closed. A text too
// long for a box comes in a box whose list scrolls, closed with Enter.
struct BoxUser {
    std::vector<QString> texts;
    std::vector<QString> checks;
    std::vector<bool> tick;  // per box; past its end, not ticked
    int escapes = 0;         // the first boxes closed with Escape, the rest with OK
    bool longFits = false;   // the last long box fitted on the screen
    QTimer timer;
    void answerLong(QWidget* dialog) {
        auto* head = dialog->findChild<QLabel*>(QStringLiteral("LongMessageHead"));
        auto* rest = dialog->findChild<QPlainTextEdit*>(QStringLiteral("LongMessageText"));
        ASSERT_NE(head, nullptr);
        ASSERT_NE(rest, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Information"));
        texts.push_back(head->text() + "\n\n" + rest->toPlainText());
        checks.emplace_back();
        longFits =
            dialog->frameGeometry().height() <= dialog->screen()->availableGeometry().height() &&
            rest->verticalScrollBar()->maximum() > 0;
        // Enter in the list presses OK, as in any box.
        rest->setFocus();
        QTest::keyClick(rest, Qt::Key_Return);
        if (dialog->isVisible()) {
            ADD_FAILURE() << "Enter did not close the box";
            dialog->close();
        }
    }
    BoxUser() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != nullptr && modal->objectName() == QStringLiteral("LongMessageBox")) {
                answerLong(modal);
                return;
            }
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr) {
                return;
            }
            const std::size_t n = texts.size();
            texts.push_back(box->text());
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Information"));
            EXPECT_EQ(box->buttons().size(), 1);
            checks.push_back(box->checkBox() != nullptr ? box->checkBox()->text() : QString());
            if (box->checkBox() != nullptr && n < tick.size() && tick[n]) {
                QTest::mouseClick(box->checkBox(), Qt::LeftButton, Qt::NoModifier,
                                  QPoint(4, box->checkBox()->height() / 2));
            }
            if (static_cast<int>(n) < escapes) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                box->buttons().front()->click();
            }
        });
        timer.start(5);
    }
};

TEST(UnreadableFiles, TheRealBoxTicksOnceForThreeHundredFiles) {
    struct Case {
        int count;
        std::vector<bool> tick;
        int escapes;
        std::size_t boxes;
    };
    for (const Case& c :
         {Case{300, {true}, 0, 1}, Case{300, {false, true}, 2, 2}, Case{4, {}, 1, 4}}) {
        kv::qt::Messages real(nullptr, QStringLiteral("Kalvane"));
        UnreadableList w(c.count, {.messages = &real});
        BoxUser user;
        user.tick = c.tick;
        user.escapes = c.escapes;
        w.start("hit");
        ASSERT_EQ(user.texts.size(), c.boxes) << c.count;
        for (std::size_t i = 0; i < c.boxes; ++i) {
            EXPECT_EQ(user.texts[i].toStdString(),
                      "File " + w.bad[i] + " does not exist or can not be opened");
            EXPECT_EQ(user.checks[i].toStdString(), kCheck);
        }
        EXPECT_EQ(w.shown(), "hit one\nhit two");

        // The summary's list is a plain box too.
        w.form->SummaryClick();
        ASSERT_EQ(user.texts.size(), c.boxes + 1);
        EXPECT_EQ(user.checks.back(), QString());
        std::string want = "These files could not be opened:\n";
        for (const std::string& r : w.reasons) {
            want += "\n" + r;
        }
        EXPECT_EQ(user.texts.back().toStdString(), want);
        // Three hundred lines scroll in a box that fits on the screen.
        EXPECT_EQ(user.longFits, c.count == 300) << c.count;
    }
}

}  // namespace
