/*
 * Drives the real file, font and colour dialogs from inside their own modal loops. Each test
 * queues a zero-delay timer and then makes the call that blocks; the timer fires once the dialog's
 * loop runs, finds the dialog as the active modal widget and types, clicks or accepts like a user.
 * Locals captured by reference carry what was seen back to the test, which checks them after the
 * call returns. A callback therefore has to be queued before the call it serves and has to leave
 * the dialog closed.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "platform/qt/FontDialog.h"
#include "platform/qt/QtDialogs.h"

namespace {

// Runs the Qt file dialog; `act` gets it once it shows. Message boxes the
// dialog raises are answered No and recorded, so a refused name cannot hang.
struct DialogRun {
    kvtest::TempDir dir;
    std::vector<QString> boxes;

    // Gives the accepted name, or nullopt when the dialog was cancelled or had to be rejected
    // here.
    std::optional<std::string> run(const kv::FileDialogSettings& settings, int filterIndex,
                                   const std::function<void(QFileDialog&)>& act) {
        kv::qt::DialogRunner runner(nullptr);
        QTimer boxes_closer;
        // Repeats because a box can open while `act` is still running: accept then blocks in the
        // box's own loop, and only a tick inside that loop can close it.
        QObject::connect(&boxes_closer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes.push_back(box->text());
                box->done(QMessageBox::No);
            }
        });
        boxes_closer.start(20);
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            act(*dialog);
            // An accepted dialog is already hidden. One still showing would keep runFileDialog
            // from returning.
            if (dialog->isVisible()) {
                dialog->reject();  // the dialog refused the answer
            }
        });
        // Goes in as a bare folder, hence the trailing slash, and comes back as the chosen file.
        std::string name = dir.path() + "/";
        if (!runner.runFileDialog(settings, name, filterIndex)) {
            return std::nullopt;
        }
        return name;
    }
};

// Reads the rows under the view's root index, which is the folder on show, not the top of the
// model. Gives an empty list when the view is missing, so a caller can poll it.
QStringList listedNames(QFileDialog& dialog) {
    const auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    QStringList names;
    if (view == nullptr || view->model() == nullptr) {
        return names;
    }
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        names << model->index(row, 0, view->rootIndex()).data().toString();
    }
    return names;
}

// What the user types into the dialog's name box.
void typeName(QFileDialog& dialog, const QString& name) {
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    // The first key then replaces whatever the box already holds.
    edit->selectAll();
    QTest::keyClicks(edit, name);
}

const kv::FileDialogSettings kOpenList{kv::FileDialogSettings::Kind::Open, "Open Kalvene List",
                                       "Kalvane Filelist|*.KVL|All Files|*.*", "kvl", false};

TEST(QtFileDialog, AllFilesShowsFilesWithoutADotAndOpensThemAsNamed) {
    DialogRun r;
    const std::string readme = r.dir.write("README", "x");
    r.dir.write("work.kvl", "File=/a\r\n");
    QStringList filters;
    QStringList shown;
    // The filter index counts from 1, so 2 picks "All Files".
    const auto chosen = r.run(kOpenList, 2, [&](QFileDialog& dialog) {
        filters = dialog.nameFilters();
        // Qt fills the file list in the background, so wait for both files written above.
        EXPECT_TRUE(QTest::qWaitFor([&] { return listedNames(dialog).size() >= 2; }));
        shown = listedNames(dialog);
        typeName(dialog, QStringLiteral("README"));
        // Called by name because accept is protected in QFileDialog. It runs at once, so `run` can
        // check visibility right after.
        QMetaObject::invokeMethod(&dialog, "accept");  // as its Open button does
    });
    // "*.*" has to become "*": as a Qt wildcard it would hide README, which has no dot.
    EXPECT_EQ(filters, (QStringList{"Kalvane Filelist (*.KVL)", "All Files (*)"}));
    EXPECT_TRUE(shown.contains(QStringLiteral("README"))) << shown.join(' ').toStdString();
    EXPECT_EQ(chosen, readme);
    EXPECT_TRUE(r.boxes.empty());
}

TEST(QtFileDialog, TheDefaultExtensionGoesOnlyOnANewName) {
    DialogRun r;
    const std::string readme = r.dir.write("README", "x");
    r.dir.write("notes.kvl", "File=/a\r\n");
    // README exists as typed and stays bare, for opening and saving alike; "notes" and "fresh" do
    // not exist, so they gain ".kvl" and ".txt".
    const struct {
        kv::FileDialogSettings settings;
        QString typed;
        std::string chosen;
    } cases[] = {
        {kOpenList, "README", readme},
        {kOpenList, "notes", r.dir.file("notes.kvl")},
        {{kv::FileDialogSettings::Kind::Save, "", "Text files|*.txt|All files|*.*", "txt", false},
         "README",
         readme},
        {{kv::FileDialogSettings::Kind::Save, "", "Text files|*.txt|All files|*.*", "txt", false},
         "fresh",
         r.dir.file("fresh.txt")},
    };
    for (const auto& c : cases) {
        const auto chosen = r.run(c.settings, 2, [&](QFileDialog& dialog) {
            typeName(dialog, c.typed);
            QMetaObject::invokeMethod(&dialog, "accept");  // as its Open button does
        });
        EXPECT_EQ(chosen, c.chosen) << c.typed.toStdString();
    }
    EXPECT_TRUE(r.boxes.empty()) << r.boxes.front().toStdString();
}

// An invalid colour stands for a missing sample field and equals neither colour the test expects.
QColor sampleColour(const QWidget& dialog) {
    const auto* sample = dialog.findChild<QLineEdit*>(QStringLiteral("qt_fontDialog_sampleEdit"));
    return sample == nullptr ? QColor() : sample->palette().color(QPalette::Text);
}

TEST(QtFontDialog, TheSampleShowsTheChosenColour) {
    QWidget owner;
    kv::qt::FontDialog fonts(&owner);
    kv::DisplayFont font;
    font.name = "DejaVu Sans";
    font.size = 12;
    font.color = 0x000080;  // maroon: red in the low byte
    QColor before;
    QColor after;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        before = sampleColour(*dialog);
        // The colour button opens the colour dialog; pick green there.
        QTimer::singleShot(0, [] {
            auto* colours = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(colours, nullptr);
            colours->setCurrentColor(QColor(0, 128, 0));
            colours->accept();
        });
        // Blocks until the colour dialog closes, so its timer is queued first and `after` is read
        // only once green is chosen.
        dialog->findChild<QPushButton*>(QStringLiteral("colourButton"))->click();
        after = sampleColour(*dialog);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    ASSERT_TRUE(fonts.chooseFont(font));
    EXPECT_EQ(before, QColor(128, 0, 0));
    EXPECT_EQ(after, QColor(0, 128, 0));
    // Green 128 is 0x80 in the middle byte.
    EXPECT_EQ(font.color, 0x008000);
}

// One key as the user presses it in the font dialog, from its face list;
// whether the dialog was still open after it.
struct FontKeys {
    bool listHadFocus = false;
    bool stillOpen = false;
    bool run(kv::DisplayFont& font, Qt::Key key) {
        QWidget owner;
        kv::qt::FontDialog fonts(&owner);
        QTimer::singleShot(0, [&, key] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            QWidget* focus = dialog->focusWidget();
            // Noted before the key is sent, since the key may close the dialog.
            listHadFocus = qobject_cast<QListView*>(focus) != nullptr;
            QTest::keyClick(focus != nullptr ? focus : dialog, key);
            // Captures only `this`, as the outer callback's locals are gone when it fires.
            QTimer::singleShot(0, [this] {
                if (QWidget* open = QApplication::activeModalWidget()) {
                    stillOpen = true;
                    QMetaObject::invokeMethod(open, "reject");
                }
            });
        });
        const bool chosen = fonts.chooseFont(font);
        // Left pending, that check would fire in the next dialog and reject it.
        QCoreApplication::processEvents();  // the check above, when the key closed the dialog
        return chosen;
    }
};

TEST(QtFontDialog, OneEscapeCancelsAndEnterConfirmsFromTheFaceList) {
    kv::DisplayFont font;
    font.name = "DejaVu Sans";
    font.size = 12;
    FontKeys escape;
    EXPECT_FALSE(escape.run(font, Qt::Key_Escape));
    EXPECT_TRUE(escape.listHadFocus);
    EXPECT_FALSE(escape.stillOpen);

    // A fresh object, because `run` never resets its flags.
    FontKeys enter;
    EXPECT_TRUE(enter.run(font, Qt::Key_Return));
    EXPECT_TRUE(enter.listHadFocus);
    EXPECT_FALSE(enter.stillOpen);
    EXPECT_EQ(font.name, "DejaVu Sans");
    EXPECT_EQ(font.size, 12);
}

TEST(QtFontDialog, OKWithoutAChangeKeepsAFaceTheFontSystemSubstitutes) {
    for (const char* face : {"System", "MS Sans Serif", "DejaVu Sans"}) {
        kv::DisplayFont font;
        font.name = face;
        font.size = 10;
        FontKeys enter;
        ASSERT_TRUE(enter.run(font, Qt::Key_Return)) << face;
        EXPECT_EQ(font.name, face);
        EXPECT_EQ(font.size, 10) << face;
    }
}

}  // namespace
