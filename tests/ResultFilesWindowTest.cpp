// The window's result files: its own files in the list, a file replaced
// under it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "WindowRig.h"

namespace {

using Lines = std::vector<std::string>;

struct Window : kvtest::WindowRig {
    std::string data;
    Window() {
        yield.beforeCommand = [] { QCoreApplication::processEvents(); };
        data = dir.write("data.txt", "red apple\r\ngreen apple\r\nred cherry\r\n");
        open();
    }
    const kv::ResultFiles& files() const { return form->engine().resultFiles(); }
    void search(const char* text) {
        form->SearchStrEdt()->setText(text);
        form->Start_Search();
    }
};

TEST(ResultFilesInTheWindow, AListNamingThemSkipsThemWithAMessage) {
    Window w;
    const std::string own = "/proc/self/fd/" + std::to_string(w.files().TempFile1.fd());
    w.form->FilesLst().append("File=" + own);
    w.form->FilesLst().append("File=" + w.files().TempFile2.path());
    w.form->FilesLst().append("File=" + w.data);
    w.search("red");
    EXPECT_EQ(w.messages.shown, (Lines{"information: File " + own +
                                           " is the program's own result file and is skipped",
                                       "information: File " + w.files().TempFile2.path() +
                                           " is the program's own result file and is skipped"}));
    EXPECT_EQ(w.shown(), "red apple\nred cherry");
    EXPECT_EQ(w.form->NumHitsEdt()->text().toStdString(), "2");
}

TEST(ResultFilesInTheWindow, OneReplacedIsReportedAndTheNextStartWorks) {
    Window w;
    w.form->FilesLst().append("File=" + w.data);
    w.search("red");
    const std::string lost = w.files().TempFile1.path();
    ::unlink(lost.c_str());
    ASSERT_EQ(::symlink(w.data.c_str(), lost.c_str()), 0);
    w.search("apple");
    ASSERT_EQ(w.messages.shown.size(), 1u);
    EXPECT_EQ(w.messages.shown[0], "error: The result file " + lost +
                                       " was deleted or replaced; its results are now in " +
                                       w.files().TempFile1.path());
    EXPECT_EQ(w.shown(), "red apple\nred cherry");
    w.search("apple");
    EXPECT_EQ(w.shown(), "red apple");
    EXPECT_EQ(kvtest::readFile(w.data), "red apple\r\ngreen apple\r\nred cherry\r\n");
}

}  // namespace
