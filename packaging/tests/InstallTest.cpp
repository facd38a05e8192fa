// What `cmake --install` and the Debian package put on a system: the
// programs, the help file where the installed program finds it, the desktop
// entry, the AppStream metadata, the list document type, the icons and the
// manual pages. The desktop's own validators check what they know; a test
// that needs one is skipped only where it is not installed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QImage>
#include <QMimeDatabase>
#include <QPainter>
#include <QString>
#include <QXmlStreamReader>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "help/qt/QtHelp.h"
#include "platform/qt/Pictures.h"

namespace {

namespace fs = std::filesystem;

// Checks a finished install tree and the package made from it against expectations written out
// here; nothing in it installs or builds. The build passes in the root folder, application id,
// version and icon sizes as macros, and the constants below turn them into the paths and names the
// tests share. Most tests start a real program or desktop tool through run() and compare its
// joined output and exit status; others read the installed files directly. expectedFiles() is the
// one list of contents, held against both the tree on disk and the listing of the package, so a
// newly installed file has to be entered there. Tests keep their working files in temporary
// folders, and none relies on another having run.
const std::string kRoot = KV_INSTALL_ROOT;
// Built from kRoot, so it has to stay below it: constants of one file are initialised from top to
// bottom, and the other order would read a string not yet constructed.
const std::string kUsr = kRoot + "/usr";
const std::string kId = KV_APP_ID;
const std::string kVersion = KV_VERSION;
// The macro expands to a comma-separated list, which the braces turn into the vector's elements.
const std::vector<int> kIconSizes = {KV_ICON_SIZES};
const std::string kListType = "application/x-kalvane-list";

// The status is the command's exit code, or -1 when the shell could not be started or did not exit
// normally.
struct Outcome {
    std::string out;
    int status;
};

// Runs a shell command; standard error joins the output.
Outcome run(const std::string& command) {
    Outcome r;
    // The appended redirection binds to the last command of a pipeline: in "gzip ... | groff ..."
    // only groff's messages are captured. After a command's own ">/dev/null" it sends the errors
    // there too, which keeps haveTool quiet.
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        return {"", -1};
    }
    char buf[4096];
    // Appends by length, so NUL bytes in the output survive. Reading goes on until the pipe
    // closes, so the command can't block on a full pipe while pclose waits for it.
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) {
        r.out.append(buf, n);
    }
    const int status = ::pclose(p);
    // pclose gives a wait status, not an exit code. A command that ends with exit 2 gives 2 here;
    // a shell ended by a signal has no exit code and gives -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Makes one shell word of s, so spaces and "$" stay literal. The text must not hold a single quote
// itself, since that would end the word early.
std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

bool haveTool(const std::string& name) {
    // "command -v" is the shell's own lookup: it exits with 0 when the name can be run and doesn't
    // start the tool.
    return run("command -v " + quoted(name) + " >/dev/null").status == 0;
}

// Under the test command, which installs every tool, a missing one is a
// missing install step and fails; a plain ctest run skips.
#define KV_REQUIRE_TOOL(name)                                               \
    if (!haveTool(name)) {                                                  \
        if (std::getenv("KV_TOOLS_INSTALLED") != nullptr) {                 \
            FAIL() << (name) << " is not installed (scripts/deps.sh test)"; \
        }                                                                   \
        GTEST_SKIP() << (name) << " is not installed";                      \
    }

// Removes line ends and spaces at the end only, as tools print a newline after a value that is
// then compared exactly or put in a file name.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

// Everything an install holds, as paths below the root.
std::vector<std::string> expectedFiles() {
    // Paths carry no leading slash, the form filesBelow() returns and the package test gets after
    // cutting "./". Directories are not listed, as neither of those reports them.
    std::vector<std::string> files = {
        "usr/bin/kalvane",
        "usr/bin/kvsearch",
        "usr/share/kalvane/kalvan.hlp",
        "usr/share/applications/" + kId + ".desktop",
        "usr/share/kio/servicemenus/" + kId + ".desktop",
        "usr/share/nemo/actions/" + kId + ".nemo_action",
        "usr/share/metainfo/" + kId + ".metainfo.xml",
        "usr/share/mime/packages/" + kId + ".xml",
        "usr/share/icons/hicolor/scalable/apps/" + kId + ".svg",
        "usr/share/man/man1/kalvane.1.gz",
        "usr/share/man/man1/kvsearch.1.gz",
        "usr/share/doc/kalvane/changelog.gz",
        "usr/share/doc/kalvane/copyright",
    };
    for (int size : kIconSizes) {
        // One PNG for each built size: 48 would give usr/share/icons/hicolor/48x48/apps/, then the
        // id and ".png".
        files.push_back("usr/share/icons/hicolor/" + std::to_string(size) + "x" +
                        std::to_string(size) + "/apps/" + kId + ".png");
    }
    // The callers compare whole vectors, so both sides must be in the same order.
    std::sort(files.begin(), files.end());
    return files;
}

// Gives paths relative to root, without directories, so an empty folder in the tree goes
// unreported. The walk's order is unspecified, hence the sort. A root that does not exist makes
// the iterator throw, which fails the test.
std::vector<std::string> filesBelow(const std::string& root) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_directory()) {
            files.push_back(fs::relative(e.path(), root).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The keys of a desktop entry's main group, or of another group.
std::map<std::string, std::string> desktopKeys(const std::string& path,
                                               const std::string& group = "[Desktop Entry]") {
    std::map<std::string, std::string> keys;
    std::istringstream in(kvtest::readFile(path));
    std::string line;
    bool main = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            // Each group header switches reading on or off, and it must equal the wanted group
            // exactly, brackets included. Keys before the first header are ignored, and an absent
            // group gives an empty map.
            main = line == group;
        } else if (main && line.find('=') != std::string::npos) {
            // Splits at the first "=", so a value may hold further ones: "Exec=a --b=c" gives key
            // "Exec" and value "a --b=c". A key that occurs twice in the group keeps its last
            // value.
            keys[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        }
    }
    return keys;
}

std::string desktopFile() {
    return kUsr + "/share/applications/" + kId + ".desktop";
}
std::string metainfoFile() {
    return kUsr + "/share/metainfo/" + kId + ".metainfo.xml";
}

std::string manPage(const std::string& name) {
    const std::string gz = kUsr + "/share/man/man1/" + name + ".1.gz";
    // The exit status is dropped: if gzip fails, its message takes the place of the page text and
    // the callers' checks on the text fail.
    return run("gzip -dc " + quoted(gz)).out;
}

// --- The install tree ---------------------------------------------------------

TEST(InstallTree, HoldsExactlyTheProgramsAndTheirFiles) {
    // Equality works both ways: a file installed without being listed fails just as a missing one
    // does.
    EXPECT_EQ(filesBelow(kRoot), expectedFiles());
    for (const char* program : {"kalvane", "kvsearch"}) {
        struct stat st {};
        // Fatal on failure, because the mode bits below mean something only after stat has filled
        // them in. S_IXOTH asks that users other than the owner and group may run the program.
        ASSERT_EQ(::stat((kUsr + "/bin/" + program).c_str(), &st), 0) << program;
        EXPECT_TRUE(st.st_mode & S_IXOTH) << program;
    }
}

TEST(InstallTree, InstalledKvsearchRunsAndTellsItsVersion) {
    const Outcome version = run(quoted(kUsr + "/bin/kvsearch") + " --version");
    EXPECT_EQ(version.out, "kvsearch (Kalvane) " + kVersion + "\n");
    EXPECT_EQ(version.status, 0);

    kvtest::TempDir dir;
    const std::string a = dir.write("a.txt", "one\r\nTwo\r\nthree\r\n");
    const std::string list = dir.write("l.kvl", "File=" + a + "\r\n");
    // "TWO" differs in case from "Two", the second line of a.txt and its only match, so this also
    // holds the default search to ignoring case. Standard error is part of the output, so one
    // stray warning would break the exact comparison.
    const Outcome search = run("TMPDIR=" + quoted(dir.path()) + " " +
                               quoted(kUsr + "/bin/kvsearch") + " TWO " + quoted(list));
    EXPECT_EQ(search.out, "2:" + a + "\r\nTwo\r\n");
    EXPECT_EQ(search.status, 0);
}

TEST(InstallTree, InstalledProgramFindsItsHelpFile) {
    const QString found =
        kv::qt::findHelpFile(QString::fromStdString(kUsr + "/bin"), QStringLiteral("kalvan.hlp"));
    // The strings are compared, not the files they lead to, so the lookup has to return a path
    // without "bin/.." in it.
    EXPECT_EQ(found.toStdString(), kUsr + "/share/kalvane/kalvan.hlp");
    EXPECT_EQ(kvtest::readFile(found.toStdString()),
              kvtest::readFile(KV_SOURCE_DIR "/help/kalvan.hlp"));
}

// Goes through the four combinations of the two places, then a case where the nearer name is taken
// by a folder.
TEST(HelpFileLookup, BesideTheProgramFirstThenTheDataFolder) {
    struct Case {
        bool beside, installed;
        const char* expected;
    };
    const Case cases[] = {
        {true, true, "bin/kalvan.hlp"},
        {true, false, "bin/kalvan.hlp"},
        {false, true, "share/kalvane/kalvan.hlp"},
        // Neither: the message names the place beside the program.
        {false, false, "bin/kalvan.hlp"},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so a help file written for one can't be found by the next.
        kvtest::TempDir dir;
        fs::create_directories(dir.file("bin"));
        fs::create_directories(dir.file("share/kalvane"));
        if (c.beside) {
            dir.write("bin/kalvan.hlp", "@topic contents\n");
        }
        if (c.installed) {
            dir.write("share/kalvane/kalvan.hlp", "@topic contents\n");
        }
        const QString found = kv::qt::findHelpFile(QString::fromStdString(dir.file("bin")),
                                                   QStringLiteral("kalvan.hlp"));
        EXPECT_EQ(found.toStdString(), dir.file(c.expected)) << c.beside << c.installed;
    }
    // A folder of that name is not a help file.
    kvtest::TempDir dir;
    // The folder takes the place that would win if it were a file. The empty file in the data
    // folder must still be chosen, so the lookup can't depend on the content.
    fs::create_directories(dir.file("bin/kalvan.hlp"));
    fs::create_directories(dir.file("share/kalvane"));
    dir.write("share/kalvane/kalvan.hlp", "");
    EXPECT_EQ(
        kv::qt::findHelpFile(QString::fromStdString(dir.file("bin")), QStringLiteral("kalvan.hlp"))
            .toStdString(),
        dir.file("share/kalvane/kalvan.hlp"));
}

// --- Desktop entry ------------------------------------------------------------

TEST(DesktopEntry, PassesDesktopFileValidate) {
    // The macro returns from the function it stands in when the tool is absent, so it has to be
    // written in the test body itself, before the tool's first use.
    KV_REQUIRE_TOOL("desktop-file-validate");
    const Outcome r = run("desktop-file-validate " + quoted(desktopFile()));
    EXPECT_EQ(r.status, 0) << r.out;
    // Hints and warnings can come with exit status 0, so the output must be empty as well.
    EXPECT_EQ(r.out, "");
}

TEST(DesktopEntry, StartsTheProgramOnAListDocumentWithItsIcon) {
    // Not const, because operator[] is used for reading: a key the file lacks is inserted with an
    // empty value and then fails its comparison instead of throwing.
    std::map<std::string, std::string> keys = desktopKeys(desktopFile());
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "Kalvane");
    EXPECT_FALSE(keys["Comment"].empty());
    EXPECT_EQ(keys["Exec"], "kalvane %F");
    // "Open With Kalvane" on folders too.
    EXPECT_EQ(keys["MimeType"], kListType + ";inode/directory;");
    EXPECT_EQ(keys["Actions"], "search-in-folder;");
    // The group name must repeat the identifier listed under Actions, since that is how a desktop
    // finds the action's name and command.
    std::map<std::string, std::string> action =
        desktopKeys(desktopFile(), "[Desktop Action search-in-folder]");
    EXPECT_EQ(action["Name"], "Search in Folder");
    EXPECT_EQ(action["Exec"], "kalvane %F");
    EXPECT_EQ(keys["Categories"], "Utility;TextTools;");
    EXPECT_EQ(keys["Icon"], kId);
    EXPECT_TRUE(kvtest::exists(kUsr + "/bin/" + keys["TryExec"])) << keys["TryExec"];
}

// Dolphin's service menu and Nemo's action start the program on what is
// selected; their formats are their own, so they are read here.
TEST(FileManagerMenus, DolphinAndNemoStartTheProgramOnTheSelection) {
    const std::string service = kUsr + "/share/kio/servicemenus/" + kId + ".desktop";
    std::map<std::string, std::string> keys = desktopKeys(service);
    EXPECT_EQ(keys["Type"], "Service");
    EXPECT_EQ(keys["MimeType"], "inode/directory;text/plain;");
    EXPECT_EQ(keys["Actions"], "search-in-folder;");
    std::map<std::string, std::string> action =
        desktopKeys(service, "[Desktop Action search-in-folder]");
    EXPECT_EQ(action["Name"], "Search in Folder with Kalvane");
    EXPECT_EQ(action["Exec"], "kalvane %F");
    EXPECT_EQ(action["Icon"], kId);

    const std::string nemo = kUsr + "/share/nemo/actions/" + kId + ".nemo_action";
    // Replaces the whole map, so no key of the service menu can satisfy a check on the Nemo
    // action.
    keys = desktopKeys(nemo, "[Nemo Action]");
    EXPECT_EQ(keys["Name"], "Search in Folder with Kalvane");
    // By convention "--" ends the options, so a selected file whose name starts with "-" is passed
    // as a file.
    EXPECT_EQ(keys["Exec"], "kalvane -- %F");
    EXPECT_EQ(keys["Selection"], "notnone");
    EXPECT_EQ(keys["Extensions"], "any;");
    EXPECT_EQ(keys["Quote"], "double");
    EXPECT_EQ(keys["Icon-Name"], kId);
    // "kalvane" has seven letters; cutting there leaves out whatever follows the first program
    // name in the value.
    EXPECT_TRUE(kvtest::exists(kUsr + "/bin/" + keys["Dependencies"].substr(0, 7)));
}

// Help, the version and a usage error come without a window: no display is
// needed, and none is opened.
TEST(InstallTree, InstalledKalvaneAnswersHelpAndVersionWithoutADisplay) {
    // Removes both display variables and then asks for the X11 platform plugin, which can't start
    // without a display. A program that set up its window system before looking at its options
    // would fail here even on a developer's desktop.
    const std::string kalvane =
        "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb " + quoted(kUsr + "/bin/kalvane");
    const Outcome version = run(kalvane + " --version");
    EXPECT_EQ(version.out, "kalvane (Kalvane) " + kVersion + "\n");
    EXPECT_EQ(version.status, 0);
    const Outcome help = run(kalvane + " --help");
    // rfind with position 0 can match only at the start, so this is a "starts with" test; the rest
    // of the help text is free to change.
    EXPECT_EQ(help.out.rfind("usage: kalvane [--masks MASKS] [--search STRING]", 0), 0u)
        << help.out;
    EXPECT_EQ(help.status, 0);
    // The two quotes reach the program as an empty argument, which is different from leaving the
    // argument out. The message is expected first in the output, with exit status 2.
    const Outcome bad = run(kalvane + " --search ''");
    EXPECT_EQ(bad.out.rfind("kalvane: option '--search' requires a string", 0), 0u) << bad.out;
    EXPECT_EQ(bad.status, 2);
}

// --- AppStream metadata -------------------------------------------------------

TEST(AppStream, PassesAppstreamcliValidate) {
    KV_REQUIRE_TOOL("appstreamcli");
    // --no-net keeps the result independent of the network: links in the metadata are not fetched.
    const Outcome file = run("appstreamcli validate --no-net " + quoted(metainfoFile()));
    EXPECT_EQ(file.status, 0) << file.out;
    // The whole tree: the metadata against the desktop entry and the icons.
    const Outcome tree = run("appstreamcli validate-tree --no-net " + quoted(kRoot));
    EXPECT_EQ(tree.status, 0) << tree.out;
}

TEST(AppStream, NamesTheDesktopEntryTheProgramsAndThisVersion) {
    QXmlStreamReader xml(QByteArray::fromStdString(kvtest::readFile(metainfoFile())));
    std::map<std::string, std::vector<std::string>> found;
    std::string firstRelease;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const std::string name = xml.name().toString().toStdString();
        // Takes the version of the first release element that has one, so the newest release must
        // stand first in the file to match kVersion.
        if (name == "release" && firstRelease.empty()) {
            firstRelease =
                xml.attributes().value(QStringLiteral("version")).toString().toStdString();
        } else if (name == "id" || name == "launchable" || name == "binary" ||
                   name == "mediatype" || name == "image") {
            // Reads up to the element's end tag and so moves the reader on. These elements may
            // hold text only: a child element raises a parse error, which the check after the loop
            // reports.
            found[name].push_back(xml.readElementText().toStdString());
        }
    }
    // The loop also ends on a parse error, with only part of the document collected, so this comes
    // before the collected values are judged.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // Comparing the whole list also rules out a second element of that name anywhere in the
    // document.
    EXPECT_EQ(found["id"], std::vector<std::string>{kId});
    EXPECT_EQ(found["launchable"], std::vector<std::string>{kId + ".desktop"});
    EXPECT_EQ(found["binary"], (std::vector<std::string>{"kalvane", "kvsearch"}));
    EXPECT_EQ(found["mediatype"], std::vector<std::string>{kListType});
    ASSERT_EQ(found["image"].size(), 1u);
    EXPECT_EQ(found["image"][0].rfind("https://", 0), 0u) << found["image"][0];
    EXPECT_EQ(firstRelease, kVersion);
}

// --- The list document type ---------------------------------------------------

TEST(ListDocumentType, IsKnownByNameInAnyCaseAndByItsFirstBytes) {
    KV_REQUIRE_TOOL("update-mime-database");
    kvtest::TempDir dir;
    fs::create_directories(dir.file("mime/packages"));
    fs::copy_file(kUsr + "/share/mime/packages/" + kId + ".xml",
                  dir.file("mime/packages/" + kId + ".xml"));
    // Compiles the copied XML into the cache files that the MIME lookup reads. It runs on a copy,
    // so the install tree gains no files that the tree test would report.
    const Outcome update = run("update-mime-database " + quoted(dir.file("mime")));
    ASSERT_EQ(update.status, 0) << update.out;
    // Read before anything else in this process asks for a MIME type.
    kvtest::ScopedEnv dirs("XDG_DATA_DIRS", dir.path() + ":/usr/share");
    // Points to a folder that is not created, so types defined in the user's own home can't change
    // the outcome. /usr/share stays in the search path above for the standard types, such as
    // text/plain.
    kvtest::ScopedEnv home("XDG_DATA_HOME", dir.file("none"));

    struct Case {
        const char* name;
        const char* content;
        bool listDocument;
    };
    const Case cases[] = {
        {"notes.kvl", "", true},
        {"NOTES.KVL", "", true},
        {"Notes.Kvl", "File=/a.txt\r\n", true},
        // No extension: the first bytes decide.
        {"notes", "File=/home/ann/a.txt\r\nFile=/home/ann/b.txt\r\n", true},
        {"notes2", "Files to read\n", false},
        {"notes3", "a File=x\n", false},
        // A name that says otherwise wins over the content.
        {"notes.txt", "File=/a.txt\r\n", false},
    };
    const QMimeDatabase db;
    for (const Case& c : cases) {
        const std::string path = dir.write(c.name, c.content);
        const QMimeType type = db.mimeTypeForFile(QString::fromStdString(path));
        // Compares two truth values: for the negative cases it matters only that the type is
        // another one, not which.
        EXPECT_EQ(type.name().toStdString() == kListType, c.listDocument)
            << c.name << ": " << type.name().toStdString();
    }
    const QMimeType list = db.mimeTypeForName(QString::fromStdString(kListType));
    ASSERT_TRUE(list.isValid());
    // Being a kind of text/plain lets programs that open plain text offer themselves for list
    // documents.
    EXPECT_TRUE(list.inherits(QStringLiteral("text/plain")));
    EXPECT_EQ(list.comment().toStdString(), "Kalvane search list");
}

// --- Icons --------------------------------------------------------------------

QString pngIcon(int size) {
    return QString::fromStdString(kUsr + "/share/icons/hicolor/" + std::to_string(size) + "x" +
                                  std::to_string(size) + "/apps/" + kId + ".png");
}

// Repeats the drawing steps of writePng in packaging/IconFiles.cpp, including the painting format
// and the conversion, so rounding is the same and the result can be compared pixel for pixel. The
// painter is ended before the image is converted.
QImage painted(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    kv::qt::paintProgramIcon(p, size);
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

TEST(Icons, EveryPngIsTheWindowsIconAtItsSize) {
    const QIcon window = kv::qt::programIcon();
    for (int size : kIconSizes) {
        // Brought to the format of painted(), because images in different formats don't compare
        // equal. An unreadable file gives a null image, which stays null through the conversion
        // and is caught next.
        const QImage png = QImage(pngIcon(size)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(png.isNull()) << size;
        EXPECT_EQ(png.size(), QSize(size, size));
        EXPECT_EQ(qAlpha(png.pixel(0, size - 1)), 0) << "the corner is see-through, " << size;
        EXPECT_TRUE(png == painted(size)) << size;
        // Compares only sizes the window's icon really holds; for another size the pixmap could be
        // a scaled picture and differ for that reason alone.
        if (window.availableSizes().contains(QSize(size, size))) {
            EXPECT_TRUE(png ==
                        window.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32))
                << size;
        }
    }
}

struct Difference {
    double mean;  // per channel, 0 to 255
    double far;   // the share of pixels where a channel differs by more than 64
};

// How far apart two pictures of one size are, both laid on white.
Difference difference(const QImage& a, const QImage& b) {
    // Under full transparency two renderers may store different colours that nobody sees. Laid on
    // white, such pixels become equal, and a difference in transparency shows up as one in colour.
    auto onWhite = [](const QImage& image) {
        QImage out(image.size(), QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter p(&out);
        p.drawImage(0, 0, image);
        return out;
    };
    const QImage x = onWhite(a);
    const QImage y = onWhite(b);
    double sum = 0;
    int far = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            const int dr = std::abs(qRed(p) - qRed(q));
            const int dg = std::abs(qGreen(p) - qGreen(q));
            const int db = std::abs(qBlue(p) - qBlue(q));
            sum += dr + dg + db;
            // White against (185, 250, 255) differs by 70, 5 and 0: the sum grows by 75 and the
            // pixel counts as far off, as 70 is over 64. Were it the only such pixel of a 2 by 2
            // picture, the mean would be 75 / 12 = 6.25 and the far share 0.25.
            far += std::max({dr, dg, db}) > 64 ? 1 : 0;
        }
    }
    const double pixels = static_cast<double>(x.width()) * x.height();
    return {sum / (3.0 * pixels), far / pixels};
}

TEST(Icons, TheScalableIconIsTheSamePicture) {
    KV_REQUIRE_TOOL("rsvg-convert");
    const std::string svg = kUsr + "/share/icons/hicolor/scalable/apps/" + kId + ".svg";
    kvtest::TempDir dir;
    // Each size here must also be among the installed PNG sizes, as the drawn picture is compared
    // with that file.
    for (int size : {32, 64, 256}) {
        const std::string out = dir.file(std::to_string(size) + ".png");
        const Outcome r = run("rsvg-convert -w " + std::to_string(size) + " -h " +
                              std::to_string(size) + " -o " + quoted(out) + " " + quoted(svg));
        ASSERT_EQ(r.status, 0) << r.out;
        const QImage drawn(QString::fromStdString(out));
        ASSERT_EQ(drawn.size(), QSize(size, size));
        // Two renderers smooth edges a little differently (a mean under 0.8,
        // almost no pixel far off); a wrong cap, a shape half a unit out of
        // place or a lens that hides the lines costs several times more.
        const Difference d = difference(drawn, QImage(pngIcon(size)));
        EXPECT_LT(d.mean, 1.0) << size;
        // The share allows one far pixel at size 32 (1024 pixels), four at 64 (4096) and 65 at 256
        // (65536).
        EXPECT_LT(d.far, 0.001) << size;
    }
}

// --- Manual pages -------------------------------------------------------------

TEST(ManPages, NameTheProgramAndThisVersion) {
    for (const char* name : {"kalvane", "kvsearch"}) {
        const std::string page = manPage(name);
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        EXPECT_EQ(page.rfind(".TH " + upper + " 1 ", 0), 0u) << name;
        EXPECT_NE(page.find("\"Kalvane " + kVersion + "\""), std::string::npos) << name;
        // The NAME section has to put the name and an escaped hyphen on its first line, the form
        // from which manual page indexes take their summaries.
        EXPECT_NE(page.find(".SH NAME\n" + std::string(name) + " \\- "), std::string::npos) << name;
    }
}

TEST(ManPages, RenderWithoutWarnings) {
    KV_REQUIRE_TOOL("groff");
    for (const char* name : {"kalvane", "kvsearch"}) {
        const std::string gz = kUsr + "/share/man/man1/" + name + ".1.gz";
        // -z suppresses the formatted page and -ww turns on all warnings, so anything captured is
        // a complaint. The status is that of groff, the last command in the pipe.
        const Outcome r = run("gzip -dc " + quoted(gz) + " | groff -man -ww -z");
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.out, "") << name;
    }
}

// Whether text holds the option as a word of its own: "-h" is not in "--help".
bool holdsOption(const std::string& text, const std::string& option) {
    // Letters, digits and "-" continue a word. In "--help, -h" the first "-h" is at 1, after a
    // "-", and is rejected; the next, at 8, has a space before it and the text's end after it, so
    // it counts. The cast is needed because isalnum is undefined for negative char values.
    auto part = [](char c) { return c == '-' || std::isalnum(static_cast<unsigned char>(c)); };
    for (std::size_t at = text.find(option); at != std::string::npos;
         at = text.find(option, at + 1)) {
        const std::size_t end = at + option.size();
        if ((at == 0 || !part(text[at - 1])) && (end == text.size() || !part(text[end]))) {
            return true;
        }
    }
    return false;
}

TEST(ManPages, KvsearchPageHasEveryOptionOfItsHelp) {
    const Outcome help = run(quoted(kUsr + "/bin/kvsearch") + " --help");
    ASSERT_EQ(help.status, 0);
    std::string page = manPage("kvsearch");
    // Turns "\-\-word" into "--word", as the help prints it. Other markup stays: an option
    // directly after an inline "\fB" would have the letter B before it, and holdsOption would not
    // count it.
    page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
    const std::regex option(R"((^|[ ,])(--?[a-zA-Z][a-zA-Z-]*))");
    std::istringstream in(help.out);
    std::string line;
    int options = 0;
    while (std::getline(in, line)) {
        if (line.rfind("  -", 0) != 0) {
            continue;
        }
        // The search starts behind the two-space indent and stops at the next double space, where
        // the description begins. "  -c, --count  text" leaves "  -c, --count", which gives two
        // options; options mentioned in a description are not counted.
        const std::string names = line.substr(0, line.find("  ", 2));
        for (std::sregex_iterator m(names.begin(), names.end(), option), end; m != end; ++m) {
            ++options;
            EXPECT_TRUE(holdsOption(page, (*m)[2].str())) << (*m)[2].str();
        }
    }
    // --refine, --refine-not, --case-sensitive, --word, --regex, --no-file-info,
    // --json, -c, --count, -l, --files-with-matches, --files-from, --null,
    // -z, --decompress, --no-decompress, --legacy-encoding, -j, --threads,
    // --from-results, -h, --help, -V, --version, -A, --after-context, -B,
    // --before-context, -C, --context (-0 is no letter option)
    EXPECT_EQ(options, 30);
    EXPECT_TRUE(holdsOption(page, "-0"));
}

// --- The Debian package -------------------------------------------------------

std::string architecture() {
    return trimmed(run("dpkg --print-architecture").out);
}

std::string package() {
    // On a 64-bit PC the name ends in "_amd64.deb". The architecture is asked of dpkg on every
    // call, so the tests use this only after requiring the package tools.
    return std::string(KV_PACKAGE_DIR) + "/kalvane_" + kVersion + "_" + architecture() + ".deb";
}

TEST(DebianPackage, IsNamedAfterItsVersionAndArchitecture) {
    KV_REQUIRE_TOOL("dpkg-deb");
    std::vector<std::string> debs;
    for (const auto& e : fs::directory_iterator(KV_PACKAGE_DIR)) {
        if (e.path().extension() == ".deb") {
            debs.push_back(e.path().string());
        }
    }
    // The folder must hold this one package and no other, so a package left from another version
    // fails the test.
    EXPECT_EQ(debs, std::vector<std::string>{package()});
}

TEST(DebianPackage, ControlFieldsNameDependenciesMaintainerAndDescription) {
    KV_REQUIRE_TOOL("dpkg-deb");
    auto field = [](const std::string& name) {
        return trimmed(run("dpkg-deb -f " + quoted(package()) + " " + name).out);
    };
    EXPECT_EQ(field("Package"), "kalvane");
    EXPECT_EQ(field("Version"), kVersion);
    EXPECT_EQ(field("Architecture"), architecture());
    EXPECT_EQ(field("Section"), "utils");
    // regex_match covers the whole value: a name, a space, then one address in angle brackets with
    // a single "@".
    EXPECT_TRUE(std::regex_match(field("Maintainer"), std::regex(R"([^<>]+ <[^<>@ ]+@[^<>@ ]+>)")))
        << field("Maintainer");
    // Worked out from the binaries: the C and C++ runtimes and the Qt the
    // window is built on.
    const std::string depends = field("Depends");
    for (const char* lib : {"libc6 (>= ", "libstdc++6 (>= ", "libqt6core6", "libqt6gui6",
                            "libqt6widgets6", "libqt6printsupport6"}) {
        EXPECT_NE(depends.find(lib), std::string::npos) << lib << " in " << depends;
    }
    // A one-line summary, then the long description indented below it.
    const std::string description = run("dpkg-deb -f " + quoted(package()) + " Description").out;
    EXPECT_TRUE(std::regex_search(description, std::regex(R"(^[a-z][^\n]+\n( [^\n]+\n){3,}$)")))
        << description;
}

TEST(DebianPackage, HoldsTheInstallTreeUnderUsrOwnedByRoot) {
    KV_REQUIRE_TOOL("dpkg-deb");
    const Outcome list = run("dpkg-deb -c " + quoted(package()));
    ASSERT_EQ(list.status, 0) << list.out;
    std::vector<std::string> files;
    std::istringstream in(list.out);
    std::string mode, owner, size, date, time, path;
    // Each listing line is split at white space into mode, owner, size, date, time and path, which
    // relies on packaged paths having no spaces.
    while (in >> mode >> owner >> size >> date >> time >> path) {
        std::string rest;
        std::getline(in, rest);  // a link's target
        EXPECT_EQ(owner, "root/root") << path;
        EXPECT_TRUE(path.rfind("./usr/", 0) == 0 || path == "./") << path;
        // Only regular files are collected; folders and links are checked for owner and place
        // alone. Cutting two characters turns "./usr/bin/kalvane" into "usr/bin/kalvane", the form
        // used by expectedFiles().
        if (mode[0] == '-') {
            files.push_back(path.substr(2));
            const bool program = path.rfind("./usr/bin/", 0) == 0;
            EXPECT_EQ(mode, program ? "-rwxr-xr-x" : "-rw-r--r--") << path;
        }
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, expectedFiles());
}

// Debian's own checker: no error and no warning, pedantic tags included
// (a changelog, hardened and stripped programs among them).
TEST(DebianPackage, LintianFindsNothingToReport) {
    KV_REQUIRE_TOOL("lintian");
    // lintian leaves its caches in its TMPDIR: a folder of the test's own.
    const kvtest::TempDir scratch;
    // --allow-root lets the check run where the tests run as root, and a display limit of 0 lists
    // every occurrence of a tag instead of cutting off repeats.
    const Outcome r =
        run("TMPDIR=" + quoted(scratch.path()) +
            " lintian --pedantic --allow-root --tag-display-limit 0 " + quoted(package()));
    std::istringstream in(r.out);
    std::string line;
    std::vector<std::string> tags;
    while (std::getline(in, line)) {
        // A tag line starts with its severity letter and a colon: "W: kalvane: ..." is kept, while
        // a note starting with "N:" is passed over. The length test comes first, so short lines
        // are not indexed.
        if (line.size() > 2 && line[1] == ':' &&
            std::string("EWPX").find(line[0]) != std::string::npos) {
            tags.push_back(line);
        }
    }
    EXPECT_EQ(tags, std::vector<std::string>{}) << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace
