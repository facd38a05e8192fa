// The command line: list documents as before, folders and files as an
// untitled search list by the Add Folder rules, paths that cannot be opened
// reported, and --search started once the window shows.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "WindowRig.h"
#include "app/CommandLine.h"

namespace {

using Lines = std::vector<std::string>;

// Parsing takes two steps. parseStartArgs picks out the program's own options and leaves the rest
// in toolkit; takePaths then turns what the toolkit did not use into paths. No toolkit runs here,
// so the whole of a.toolkit is handed on.
TEST(StartArgs, ParsesOurOptionsAndLeavesTheRestToTheToolkit) {
    using A = kv::StartArgs::Action;
    struct Case {
        Lines args;
        A action;
        std::string error;  // a part of it
        std::string masks, search;
        Lines toolkit, paths;  // paths after takePaths(toolkit)
    };
    // An option that needs a value takes the next argument whatever it looks like, even "--". A
    // lone "-" is a path. The byte e9 alone is an unfinished UTF-8 sequence and is refused, while
    // c3 a9 is a whole character and passes. The two unknown options at the end get through
    // parseStartArgs as Open and become usage errors only in takePaths, which is why their rows
    // list a toolkit part.
    const Case cases[] = {
        {{}, A::Open, "", "", "", {}, {}},
        {{"a.kvl", "b"}, A::Open, "", "", "", {"a.kvl", "b"}, {"a.kvl", "b"}},
        {{"--masks", "*.txt", "--search=x y", "d"}, A::Open, "", "*.txt", "x y", {"d"}, {"d"}},
        // Values that look like options stay values; never the toolkit's.
        {{"--search", "-style", "d"}, A::Open, "", "", "-style", {"d"}, {"d"}},
        {{"--search", "--", "d"}, A::Open, "", "", "--", {"d"}, {"d"}},
        // After "--" everything is a path, and the toolkit never sees it.
        {{"a", "--", "-x", "--help"}, A::Open, "", "", "", {"a"}, {"a", "-x", "--help"}},
        {{"-", "d"}, A::Open, "", "", "", {"-", "d"}, {"-", "d"}},
        {{"d", "--help"}, A::Help, "", "", "", {"d"}, {}},
        {{"-V"}, A::Version, "", "", "", {}, {}},
        {{"--masks"}, A::UsageError, "'--masks' requires an argument", "", "", {}, {}},
        {{"--masks", " ; "}, A::UsageError, "at least one mask", "", "", {}, {}},
        {{"--masks=src/*.c"}, A::UsageError, "holds no '/'", "", "", {}, {}},
        {{"--search", ""}, A::UsageError, "requires a string", "", "", {}, {}},
        {{"--search", "a\nb"}, A::UsageError, "line end", "", "", {}, {}},
        {{"--search", "caf\xe9"}, A::UsageError, "not valid UTF-8", "", "", {}, {}},
        {{"--search=caf\xc3\xa9"}, A::Open, "", "", "caf\xc3\xa9", {}, {}},
        {{"--search"}, A::UsageError, "'--search' requires an argument", "", "", {}, {}},
        // What the toolkit does not take is an unknown option.
        {{"-x", "d"}, A::UsageError, "unknown option '-x'", "", "", {"-x", "d"}, {}},
        {{"--no-such"}, A::UsageError, "unknown option '--no-such'", "", "", {"--no-such"}, {}},
    };
    for (const Case& c : cases) {
        kv::StartArgs a = kv::parseStartArgs(c.args);
        std::string where;
        for (const std::string& s : c.args) {
            where += "[" + s + "]";
        }
        // Tests the action found so far, not the one the row expects: the unknown options are
        // still Open at this point and need takePaths to be refused.
        if (a.action == A::Open) {
            EXPECT_EQ(a.toolkit, c.toolkit) << where;
            kv::takePaths(a, a.toolkit);
        }
        EXPECT_EQ(a.action, c.action) << where << " " << a.error;
        // An empty text is found at position 0 of any string, so rows without an error are judged
        // by their action.
        EXPECT_NE(a.error.find(c.error), std::string::npos) << where << " " << a.error;
        if (c.action == A::Open) {
            EXPECT_EQ(a.masks.value_or(""), c.masks) << where;
            // value_or turns an option not given into the empty text of the table. The two cannot
            // be mixed up, because an empty --search is a usage error.
            EXPECT_EQ(a.search.value_or(""), c.search) << where;
            EXPECT_EQ(a.paths, c.paths) << where;
        }
    }
    // The ending counts in any letter case, but it needs its dot and must come last.
    EXPECT_TRUE(kv::isListDocumentName("/a/B.KvL"));
    EXPECT_FALSE(kv::isListDocumentName("kvl"));
    EXPECT_FALSE(kv::isListDocumentName("/a.kvl.txt"));
}

// A window started with a command line and shown, its start-up done.
struct Started : kvtest::WindowRig {
    // A search from the command line starts only once the window shows, so the window is shown and
    // its events handled before a test looks at the outcome.
    void start(const Lines& args) {
        open(args);
        form->show();
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }
    Lines entries() const {
        Lines out;
        for (std::size_t i = 0; i < form->FilesLst().count(); ++i) {
            out.push_back(form->FilesLst().entry(i));
        }
        return out;
    }
};

TEST(StartArgsWindow, ListFolderFileSeveralMissingAndSearch) {
    kvtest::TempDir files;
    const std::string tree = files.path() + "/tree";
    std::filesystem::create_directories(tree + "/sub");
    // No expected list below names the file in here: reading a folder passes over hidden folders.
    std::filesystem::create_directories(tree + "/.hidden");
    const std::string a = files.write("tree/a.txt", "a needle\n");
    const std::string b = files.write("tree/b.log", "b\nNEEDLE b\n");
    const std::string c = files.write("tree/sub/c.txt", "c needle\n");
    files.write("tree/.hidden/d.txt", "d needle\n");
    // Names a shell or a spreadsheet would trip on.
    const std::string odd = files.write("tree/sub/-odd, \"q\".txt", "odd needle\n");
    const std::string list = files.write("work.kvl", "File=" + b + "\r\n");
    // A name a list cannot hold is left out, and said so once.
    std::filesystem::create_directories(files.path() + "/ends");
    // The one name of the three in this folder that a list can hold; the other two, with LF and
    // with CR, make up the count of 2 in the warning.
    const std::string lineEnd = files.write("ends/one.txt", "needle\n");
    files.write("ends/new\nline.txt", "needle\n");
    files.write("ends/cr\rname.txt", "needle\n");
    const std::string gone = files.path() + "/gone";
    const std::string fifo = files.path() + "/fifo";
    // A pipe exists but is neither file nor folder. Opening one to read waits for a writer, so a
    // start that tried would hang; it has to be told by its type.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // One start of the program: the arguments and settings that go in, then all that the user
    // would see. Messages are compared whole, with their kind in front, so one too many fails the
    // row as well.
    struct Case {
        const char* what;
        Lines args;
        std::string ini;  // Kalvan.INI before the start
        std::string caption;
        Lines entries;
        Lines messages;
        std::string box;
        std::string shown;  // the text view once the search ran
    };
    const std::string inodeGone = gone + ": No such file or directory";
    // A list document in first place is opened under its own name and what follows is ignored,
    // even when it does not exist yet, as with new.KVL. Other paths fill an untitled list, a
    // folder's own files before those of its subfolders. Masks given on the command line win over
    // the stored ones, and "*.LOG" matches b.log, so case does not count. In the row with several
    // paths, c is named first and found again in tree, yet listed once, at its first place.
    const Case cases[] = {
        {"list", {list}, "", "work.kvl", {"File=" + b}, {}, "", ""},
        {"list, then others ignored", {list, tree}, "", "work.kvl", {"File=" + b}, {}, "", ""},
        {"folder",
         {tree},
         "",
         "Untitled.kvl",
         {"File=" + a, "File=" + b, "File=" + tree + "/sub/-odd, \"q\".txt", "File=" + c},
         {},
         "",
         ""},
        {"folder with the masks last used",
         {tree + "/"},
         "[AddFolder]\r\nMasks=*.LOG\r\nSubfolders=0\r\n",
         "Untitled.kvl",
         {"File=" + b},
         {},
         "",
         ""},
        {"file", {b}, "", "Untitled.kvl", {"File=" + b}, {}, "", ""},
        {"several, masks given, no path twice",
         {"--masks", "*.txt", c, tree},
         "[AddFolder]\r\nMasks=*.LOG\r\n",
         "Untitled.kvl",
         {"File=" + c, "File=" + a, "File=" + tree + "/sub/-odd, \"q\".txt"},
         {},
         "",
         ""},
        {"missing and not a file",
         {gone, b, fifo},
         "",
         "Untitled.kvl",
         {"File=" + b},
         {"information: Could not be opened:\n\n" + inodeGone + "\n" + fifo +
          ": Not a file or a folder"},
         "",
         ""},
        {"folder with names holding line ends",
         {files.path() + "/ends"},
         "",
         "Untitled.kvl",
         {"File=" + lineEnd},
         {"warning: 2 files or folders were left out: their names hold a line end, which a list "
          "cannot hold"},
         "",
         ""},
        {"--search over a folder",
         {"--search", "needle", "--masks", "*.txt;*.log", tree},
         "",
         "Untitled.kvl",
         {"File=" + a, "File=" + b, "File=" + tree + "/sub/-odd, \"q\".txt", "File=" + c},
         {},
         "needle",
         "a needle\nNEEDLE b\nodd needle\nc needle"},
        {"--search over a list",
         {"--search=b", list},
         "",
         "work.kvl",
         {"File=" + b},
         {},
         "b",
         "b\nNEEDLE b"},
        {"--search alone", {"--search", "x"}, "", "Untitled.kvl", {}, {}, "x", ""},
        {"a missing list document as before",
         {files.path() + "/new.KVL", tree},
         "",
         "new.KVL",
         {},
         {},
         "",
         ""},
    };
    for (const Case& k : cases) {
        // A new window and folder for each row, so no settings, messages or entries carry over
        // from the one before.
        Started w;
        // Written before the start, because the stored masks must be there when the folder is
        // read.
        if (!k.ini.empty()) {
            w.dir.write("Kalvan.INI", k.ini);
        }
        w.start(k.args);
        EXPECT_EQ(w.caption(), k.caption) << k.what;
        EXPECT_EQ(w.entries(), k.entries) << k.what;
        EXPECT_EQ(w.messages.shown, k.messages) << k.what;
        EXPECT_EQ(w.form->SearchStrEdt()->text().toStdString(), k.box) << k.what;
        EXPECT_EQ(w.shown(), k.shown) << k.what;
        // Filling an untitled list from the command line does not count as a change the user has
        // yet to save.
        EXPECT_TRUE(w.form->document().ListSaved) << k.what;
        EXPECT_EQ(w.form->focusWidget(), w.form->SearchStrEdt()) << k.what;
    }
}

// Relative paths become absolute, as Add Folder makes them, so a record's
// location names its file wherever the program is started from.
TEST(StartArgsWindow, RelativePathsAreTakenFromTheCurrentFolder) {
    kvtest::TempDir files;
    // The leading '-' makes this name look like an option; it gets through only because "--"
    // stands before it.
    const std::string a = files.write("-a.txt", "x\n");
    // A folder really named "~": the program must take it literally and not put the home folder in
    // its place.
    std::filesystem::create_directories(files.path() + "/~");
    const std::string home = files.write("~/h.txt", "x\n");
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(files.path());
    Started w;
    w.start({"--", "-a.txt", "./~"});
    std::filesystem::current_path(was);
    EXPECT_EQ(w.entries(), (Lines{"File=" + a, "File=" + home}));
    EXPECT_TRUE(w.messages.shown.empty());
}

// The save Results as submenu: CSV and JSON beside the text forms, each
// letter once, saved through the same dialog and safe save, refused while a
// search runs.
TEST(StartArgsWindow, ResultsAreSavedAsCsvAndJsonFromTheMenu) {
    kvtest::TempDir files;
    // The first line has no hit, so the saved line numbers are 2 and 3 and cannot be mistaken for
    // a count of records. The quotes and the comma in the second line test the escaping of both
    // formats.
    const std::string a = files.write("a.txt", "x\n\"needle\", one\nneedle two\n");
    Started w;
    w.start({"--search", "needle", a});
    ASSERT_EQ(w.form->engine().hitCount(), 2u);
    auto* menu = w.form->findChild<QMenu*>(QStringLiteral("saveResultsas1"));
    ASSERT_NE(menu, nullptr);
    Lines captions;
    std::set<QChar> letters;
    for (QAction* item : menu->actions()) {
        captions.push_back(item->text().toStdString());
        const qsizetype amp = item->text().indexOf(QChar('&'));
        // Without a '&' the index is -1, and the check below would take the first letter of the
        // caption as its key.
        ASSERT_GE(amp, 0) << captions.back();
        // The insert fails when the letter is already there. Upper case is used because menu keys
        // ignore case.
        EXPECT_TRUE(letters.insert(item->text().at(amp + 1).toUpper()).second) << captions.back();
    }
    EXPECT_EQ(captions,
              (Lines{"&With File Info", "with&Out File Info", "as &CSV...", "as &JSON..."}));

    const std::string csv = files.file("r.csv");
    const std::string json = files.file("r.json");
    // Used up in this order, so the CSV item must be triggered first.
    w.dialogs.answers = {csv, json};
    w.item("saveResultsAsCsv")->trigger();
    w.item("saveResultsAsJson")->trigger();
    // The text is always quoted here, even the plain "needle two", and each quote inside it is
    // doubled; the bare path and number are not quoted.
    EXPECT_EQ(kvtest::readFile(csv), "path,line,text\r\n" + a + ",2,\"\"\"needle\"\", one\"\r\n" +
                                         a + ",3,\"needle two\"\r\n");
    // One JSON object to a line, not an array, with a summary that gives the number of records at
    // the end.
    EXPECT_EQ(kvtest::readFile(json),
              "{\"type\":\"match\",\"path\":\"" + a +
                  "\",\"line\":2,\"text\":\"\\\"needle\\\", one\"}\n"
                  "{\"type\":\"match\",\"path\":\"" +
                  a +
                  "\",\"line\":3,\"text\":\"needle two\"}\n{\"type\":\"summary\",\"records\":2}\n");
    ASSERT_EQ(w.dialogs.runs.size(), 2u);
    EXPECT_EQ(w.dialogs.runs[0].settings.defaultExt, "csv");
    EXPECT_EQ(w.dialogs.runs[1].settings.defaultExt, "json");

    // During a search: refused with the message, no dialog, the file kept.
    w.messages.shown.clear();
    // Hooks are keyed by the number of lines searched so far. The first search has already counted
    // some, so one more than that falls inside the next search.
    w.yield.afterLine[w.yield.lines + 1] = [&] {
        w.item("saveResultsAsCsv")->trigger();
        w.item("saveResultsAsJson")->trigger();
    };
    w.form->New_Search();
    w.form->SearchStrEdt()->setText(QStringLiteral("needle"));
    w.form->Start_Search();
    EXPECT_EQ(w.messages.shown, (Lines{"information: Search still in progress. Try again later.",
                                       "information: Search still in progress. Try again later."}));
    // Still the two runs from before the search: the refusal comes ahead of the dialog.
    EXPECT_EQ(w.dialogs.runs.size(), 2u);
    // rfind from position 0 can only match at the very start, so this asks whether the file still
    // begins with the header.
    EXPECT_EQ(kvtest::readFile(csv).rfind("path,line,text\r\n", 0), 0u);
}

}  // namespace
