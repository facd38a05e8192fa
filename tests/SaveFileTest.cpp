/*
 * Puts kv::SaveFile and kv::TextWriter to work on real files, links, devices, a small mounted file
 * system and forked children. The save tests keep one order: construct on a path, check open(),
 * then write() and commit(); leaving out the commit shows that the old file stays. A table of
 * cases feeds one driver test, which runs a case in this process or in a child that has given up
 * root, and gathers what went wrong as text. Counts of folder entries show that no extra file is
 * left behind. Tests that need root or a mount are skipped where they cannot have it.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "platform/Failure.h"
#include "platform/SaveFile.h"

namespace {

// Counts entries of any kind without going down into them, so a link, a FIFO or a subfolder adds
// one whatever it points to or holds.
int filesIn(const std::string& dir) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) {
        ++n;
    }
    return n;
}

TEST(SaveFile, TheOldFileStaysWholeUntilTheWriteIsCommitted) {
    kvtest::TempDir dir;
    const std::string path = dir.write("doc.kvl", "previous\r\n");
    {
        // The inner scope makes the destructor run before the checks below it, so they see what an
        // abandoned save leaves.
        kv::SaveFile file(path);
        ASSERT_TRUE(file.open());
        file.write(std::string(200 * 1024, 'n'));  // past the buffer: really on disk
        // Read while the save is still open: 200 KiB have been handed over, yet the name must
        // still lead to the old bytes.
        EXPECT_EQ(kvtest::readFile(path), "previous\r\n");
        // Abandoned without commit, as when a later write fails.
    }
    EXPECT_EQ(kvtest::readFile(path), "previous\r\n");
    EXPECT_EQ(filesIn(dir.path()), 1);

    // A second save on the same path shows that the abandoned one left nothing that stands in its
    // way.
    kv::SaveFile file(path);
    ASSERT_TRUE(file.open());
    file.write("new\r\n");
    file.commit();
    EXPECT_EQ(kvtest::readFile(path), "new\r\n");
    EXPECT_EQ(filesIn(dir.path()), 1);
}

// A bare name has no folder part, so the folder to save in has to be taken as the current one.
TEST(SaveFile, CreatesANewFileInTheCurrentFolderByBareName) {
    kvtest::TempDir dir;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    {
        kv::SaveFile file("bare.kvl");
        ASSERT_TRUE(file.open());
        file.write("x");
        file.commit();
    }
    // The working folder belongs to the whole process, so it is put back for the tests that
    // follow; the check then uses a full path.
    std::filesystem::current_path(before);
    EXPECT_EQ(kvtest::readFile(dir.file("bare.kvl")), "x");
}

// Saves where a replace beside the target would refuse or change what a
// plain write allowed. Each case makes its files, saves "new" over the path
// it gives, and checks what the folder then holds. Permissions do not bind
// root: a case that needs them to hold runs in a child as nobody.
struct SaveCase {
    std::string name;
    // Has an effect only under root. For any other user the case runs in this process, where
    // permissions already bind.
    bool asNobody;   // when started as root
    bool needsRoot;  // it needs a file of another owner
    // Builds the case and returns the path to save to. That path need not exist yet, or may be a
    // link.
    std::function<std::string(const std::string& dir)> make;
    // Adds to `wrong` instead of using gtest checks, because it may run in a child, whose failed
    // checks the parent's gtest would not see. There it runs as nobody and can read only what
    // nobody may.
    std::function<void(const std::string& dir, const std::string& path, std::string& wrong)> check;
};

// Uses lstat, so a link is described itself and not its target; the "still a link" checks depend
// on it.
struct stat statOf(const std::string& path) {
    // Zeroed first, so that after a failed lstat the mode is 0 and S_ISLNK is false, not a chance
    // value.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// What the files held before: longer than "new", so that an old tail left
// behind shows.
constexpr const char* kOld = "old bytes, longer than the new ones";

// The saves write "new" where a plain write would; `wrong` says what is not so.
void saveNew(const std::string& path, std::string& wrong) {
    kv::SaveFile file(path);
    if (!file.open()) {
        // Nothing is open after a refusal, so there is nothing to write or commit; the caller's
        // check still runs and adds what it finds.
        wrong += "refused; ";
        return;
    }
    file.write("new");
    // A failed commit becomes text, so that it can go through the pipe from a child and the case's
    // check still runs after it.
    try {
        file.commit();
    } catch (const kv::Failure& f) {
        wrong += std::string("commit failed: ") + f.what() + "; ";
    }
}

// Goes on after a failure, so one run reports everything that is wrong with a case, each part
// ended by "; ".
void expect(bool ok, const char* what, std::string& wrong) {
    if (!ok) {
        wrong += std::string(what) + "; ";
    }
}

std::vector<SaveCase> saveCases() {
    return {
        {"a writable file in a folder the user cannot write to: in place", true, false,
         [](const std::string& dir) {
             ::mkdir((dir + "/ro").c_str(), 0755);
             // The file is made while the folder can still be written to. Then mode 0666 lets
             // nobody write the file, and 0555 on the folder stops nobody from making a second
             // file beside it.
             std::string path = dir + "/ro/doc.kvl";
             kvtest::writeTo(path, kOld);
             ::chmod(path.c_str(), 0666);
             ::chmod((dir + "/ro").c_str(), 0555);
             return path;
         },
         [](const std::string& dir, const std::string& path, std::string& wrong) {
             expect(kvtest::readFile(path) == "new", "content", wrong);
             expect(filesIn(dir + "/ro") == 1, "one file", wrong);
         }},
        {"a file with another hard link: in place, both names see it", false, false,
         [](const std::string& dir) {
             std::string path = dir + "/doc.kvl";
             kvtest::writeTo(path, kOld);
             EXPECT_EQ(::link(path.c_str(), (dir + "/other.kvl").c_str()), 0);
             return path;
         },
         [](const std::string& dir, const std::string& path, std::string& wrong) {
             // Had a new file been renamed over doc.kvl, other.kvl would still hold the old bytes,
             // the inodes would differ and the link count would have dropped to 1.
             expect(kvtest::readFile(dir + "/other.kvl") == "new", "the other link", wrong);
             expect(statOf(path).st_ino == statOf(dir + "/other.kvl").st_ino, "one inode", wrong);
             expect(statOf(path).st_nlink == 2, "two links", wrong);
         }},
        {"a dangling symbolic link: its target is made, the link stays", false, false,
         [](const std::string& dir) {
             ::mkdir((dir + "/sub").c_str(), 0700);
             // The target is relative, so it counts from the folder of the link and not from the
             // working folder: it means sub/made.txt under `dir`.
             EXPECT_EQ(::symlink("sub/made.txt", (dir + "/link.txt").c_str()), 0);
             return dir + "/link.txt";
         },
         [](const std::string& dir, const std::string& path, std::string& wrong) {
             expect(S_ISLNK(statOf(path).st_mode), "still a link", wrong);
             expect(kvtest::readFile(dir + "/sub/made.txt") == "new", "target made", wrong);
             // The two entries in `dir` are link.txt and sub; the one in sub is made.txt. A
             // leftover in either folder raises a count.
             expect(filesIn(dir) == 2 && filesIn(dir + "/sub") == 1, "no other files", wrong);
         }},
        {"a link to a link to a file: the file is written", false, false,
         [](const std::string& dir) {
             kvtest::writeTo(dir + "/real.txt", kOld);
             // The chain mixes both kinds of target: "one" holds a full path, while "two" holds
             // the bare name "one", which counts from its own folder.
             EXPECT_EQ(::symlink(("" + dir + "/real.txt").c_str(), (dir + "/one").c_str()), 0);
             EXPECT_EQ(::symlink("one", (dir + "/two").c_str()), 0);
             return dir + "/two";
         },
         [](const std::string& dir, const std::string& path, std::string& wrong) {
             expect(S_ISLNK(statOf(path).st_mode) && S_ISLNK(statOf(dir + "/one").st_mode),
                    "links kept", wrong);
             expect(kvtest::readFile(dir + "/real.txt") == "new", "content", wrong);
         }},
        {"setuid and setgid are not given to the new file", false, false,
         [](const std::string& dir) {
             std::string path = dir + "/tool.sh";
             kvtest::writeTo(path, kOld);
             ::chmod(path.c_str(), 06750);
             return path;
         },
         [](const std::string&, const std::string& path, std::string& wrong) {
             // The mask 07777 keeps the setuid and setgid bits in the comparison. The file started
             // as 06750, so 04750 or 02750 would fail here as well; only the plain 0750 passes.
             expect((statOf(path).st_mode & 07777) == 0750, "mode 0750", wrong);
             expect(kvtest::readFile(path) == "new", "content", wrong);
         }},
        {"the owner and group are kept", false, true,
         [](const std::string& dir) {
             std::string path = dir + "/theirs.kvl";
             kvtest::writeTo(path, kOld);
             // Giving a file to another owner takes root, hence needsRoot. The save runs as root
             // too, so it is able to give a new file the same owner.
             EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
             ::chmod(path.c_str(), 0644);
             return path;
         },
         [](const std::string&, const std::string& path, std::string& wrong) {
             const struct stat st = statOf(path);
             expect(st.st_uid == 65534 && st.st_gid == 65534, "owner and group", wrong);
             expect((st.st_mode & 07777) == 0644, "mode", wrong);
             expect(kvtest::readFile(path) == "new", "content", wrong);
         }},
        {"an owner the user cannot give: in place", true, true,
         [](const std::string& dir) {
             // Root makes this file and nobody saves over it. A file newly made by nobody would
             // belong to nobody, who could not give it to root, so owner 0 afterwards shows that
             // the old file itself was written.
             std::string path = dir + "/roots.kvl";
             kvtest::writeTo(path, kOld);
             ::chmod(path.c_str(), 0666);
             return path;
         },
         [](const std::string& dir, const std::string& path, std::string& wrong) {
             expect(statOf(path).st_uid == 0, "still root's", wrong);
             expect(kvtest::readFile(path) == "new", "content", wrong);
             expect(filesIn(dir) == 1, "one file", wrong);
         }},
        {"a name of 254 bytes, new and replaced", false, false,
         [](const std::string& dir) { return dir + "/" + std::string(254, 'n'); },
         [](const std::string& dir, const std::string& path, std::string& wrong) {
             // Linux file systems commonly allow 255 bytes in a name, so a temporary name made by
             // adding even two bytes to these 254 would be too long. The driver's save made the
             // file; the one below replaces it.
             expect(kvtest::readFile(path) == "new", "made", wrong);
             kvtest::writeTo(path, kOld);
             saveNew(path, wrong);
             expect(kvtest::readFile(path) == "new", "replaced", wrong);
             expect(filesIn(dir) == 1, "one file", wrong);
         }},
    };
}

// A target that exists and is no regular file: a device is written to, as a
// plain write would; a FIFO nobody reads and a folder are refused at once.
TEST(SaveFile, ADeviceIsWrittenToAndAFifoNobodyReadsIsRefusedAtOnce) {
    kv::SaveFile null("/dev/null");
    ASSERT_TRUE(null.open());
    null.write("some results\r\n");
    EXPECT_NO_THROW(null.commit());

    kv::SaveFile full("/dev/full");  // a device that takes nothing
    // Opening succeeds, since /dev/full refuses only the bytes. The write and the commit share one
    // check because the failure may come from either, depending on when the buffer goes out.
    ASSERT_TRUE(full.open());
    EXPECT_THROW(
        {
            full.write(std::string(200 * 1024, 'x'));
            full.commit();
        },
        kv::Failure);

    kvtest::TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // An ordinary open of a FIFO for writing waits until someone reads it, so a save that did the
    // same would hang the test here.
    kv::SaveFile toFifo(fifo);
    EXPECT_FALSE(toFifo.open());
    kv::SaveFile toFolder(dir.path());
    EXPECT_FALSE(toFolder.open());
    // The refusal must also leave the FIFO in place and not put a regular file under its name.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST(SaveFile, SavesWhereAReplaceWouldRefuseOrChangeWhatAPlainWriteAllows) {
    const bool root = ::geteuid() == 0;
    for (const SaveCase& c : saveCases()) {
        if (c.needsRoot && !root) {
            continue;  // no file of another owner can be made
        }
        // The folder is opened to everyone below, so that nobody can make files in it. Where a
        // case must write in place, the reason then lies in what the case itself set up.
        kvtest::TempDir dir;
        ::chmod(dir.path().c_str(), 0777);
        const std::string path = c.make(dir.path());
        // A child is needed only when there is root to give up and the case asks for it.
        if (!c.asNobody || !root) {
            std::string wrong;
            saveNew(path, wrong);
            c.check(dir.path(), path, wrong);
            EXPECT_EQ(wrong, "") << c.name;
            continue;
        }
        // Carries the child's `wrong` text to the parent; an empty text means that the child's
        // checks found nothing.
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string wrong;
            // The group goes first: once the user is nobody, the process has no right left to
            // change its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                wrong = "cannot become nobody";
            } else {
                saveNew(path, wrong);
                c.check(dir.path(), path, wrong);
            }
            [[maybe_unused]] const auto written = ::write(report[1], wrong.data(), wrong.size());
            // Leaves without destructors or exit handlers, so the child does not tear down its
            // copy of `dir` or go on with the next case.
            std::_Exit(0);
        }
        ::close(report[1]);
        std::string wrong;
        char buf[256];
        // Reads to the end of the pipe, which comes only when no write end is open. The parent
        // closed its own above, and the child's closes when it exits; a text over 256 bytes
        // arrives in several rounds.
        for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) {
            wrong.append(buf, static_cast<std::size_t>(n));
        }
        ::close(report[0]);
        ::waitpid(child, nullptr, 0);
        EXPECT_EQ(wrong, "") << c.name;
        ::chmod((dir.path() + "/ro").c_str(), 0755);  // so that the folder can go
    }
}

TEST(SaveFile, WrittenInPlaceTheFileStaysWholeUntilTheCommit) {
    kvtest::TempDir dir;
    const std::string path = dir.write("doc.kvl", "previous");
    // The second link is what makes the save write in place, so this covers the other way of
    // saving than the first test does.
    EXPECT_EQ(::link(path.c_str(), dir.file("other.kvl").c_str()), 0);
    {
        kv::SaveFile file(path);
        ASSERT_TRUE(file.open());
        file.write(std::string(200 * 1024, 'n'));
        // Even in place, the target must not change before the commit, so the 200 KiB have to wait
        // somewhere else.
        EXPECT_EQ(kvtest::readFile(path), "previous");
    }
    EXPECT_EQ(kvtest::readFile(path), "previous");
    // The two entries are the two links; a third would be a leftover.
    EXPECT_EQ(filesIn(dir.path()), 2);
}

// A file with a second link is written in place; on a disk too full for the
// new bytes the save is refused and the old bytes stay whole. A real small
// file system shows it; where none can be mounted the test is skipped.
TEST(SaveFile, InPlaceOnAFullDiskTheOldFileStaysWhole) {
    kvtest::TempDir dir;
    const std::string disk = dir.file("disk");
    ::mkdir(disk.c_str(), 0700);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    // Declared after `dir`, so it is destroyed first: a folder with a file system mounted on it
    // cannot be removed. It also runs when an ASSERT leaves the test early.
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{disk};
    const std::string old(300 * 1024, 'o');
    const std::string path = disk + "/doc.kvl";
    kvtest::writeTo(path, old);
    ASSERT_EQ(::link(path.c_str(), (disk + "/other.kvl").c_str()), 0);
    // The disk holds 1024 KiB. The first size can never fit. The second fits as the file's
    // content, but a further copy of it on the same disk would not: 600 + 600 = 1200. The third
    // checks that no tail of the 600 KiB remains.
    const std::vector<std::pair<std::size_t, bool>> cases = {
        {1100 * 1024, false},  // more than the disk holds
        {600 * 1024, true},    // fits beside nothing else
        {10, true},            // shorter: cut to its size
    };
    // Carried from case to case: a refused save leaves it as it was, so after the first case both
    // names must still give 300 KiB of 'o'.
    std::string expected = old;
    for (const auto& [size, fits] : cases) {
        // Gives each size its own letter: 1126400 % 26 = 2 is 'c', 614400 % 26 = 20 is 'u' and 10
        // is 'k'. None is the 'o' of the old file, so mixed bytes would show.
        const std::string bytes(size, static_cast<char>('a' + size % 26));
        bool failed = false;
        // The failure may come from write or commit, so both are inside. The SaveFile is also gone
        // before the reads below.
        try {
            kv::SaveFile file(path);
            ASSERT_TRUE(file.open());
            file.write(bytes);
            file.commit();
        } catch (const kv::Failure& f) {
            failed = true;
            EXPECT_STREQ(f.what(), "Stream write error");
        }
        EXPECT_EQ(failed, !fits) << size;
        if (fits) {
            expected = bytes;
        }
        // Compared inside EXPECT_TRUE, so that a failure does not print hundreds of KiB.
        EXPECT_TRUE(kvtest::readFile(path) == expected) << size;
        EXPECT_TRUE(kvtest::readFile(disk + "/other.kvl") == expected) << size;
    }
}

// A link in a sticky folder that everyone may write to, as /tmp: followed
// only when it is the user's or the folder owner's; one planted by another
// user is refused, and its target is neither made nor changed.
TEST(SaveFile, ALinkPlantedInASharedStickyFolderIsNotFollowed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "links of another owner can only be made as root";
    }
    constexpr uid_t kNobody = 65534;
    struct Case {
        const char* name;
        uid_t folderOwner;
        uid_t linkOwner;
        mode_t folderMode;
        bool followed;
    };
    // The saving user is root, uid 0. Each later row changes one fact of the first, the refused
    // one: the link's owner, the folder's owner, the sticky bit, or the right of others to write.
    // Any one of these is enough for the link to be followed.
    const std::vector<Case> cases = {
        {"another's link in a shared sticky folder", 0, kNobody, 01777, false},
        {"the user's own link there", 0, 0, 01777, true},
        {"the folder owner's link", kNobody, kNobody, 01777, true},
        {"another's link, folder not sticky", 0, kNobody, 0777, true},
        {"another's link, sticky folder only its owner writes", 0, kNobody, 01755, true},
    };
    for (const Case& c : cases) {
        // Without a target, following the link would make the file; with one, it would change it.
        // Both have to be ruled out.
        for (const bool exists : {false, true}) {
            kvtest::TempDir dir;
            const std::string shared = dir.file("shared");
            ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
            // The umask trims the mode given to mkdir, so the exact bits are set by chmod.
            ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
            ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
            const std::string victim = dir.file("victim.kvl");
            if (exists) {
                kvtest::writeTo(victim, "precious");
            }
            const std::string link = shared + "/doc.kvl";
            ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
            // Changes the owner of the link itself; plain chown would go through to the target,
            // which in half of the runs does not exist.
            ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
            const std::string what = std::string(c.name) + (exists ? ", target exists" : "");
            kv::SaveFile file(link);
            EXPECT_EQ(file.open(), c.followed) << what;
            if (c.followed) {
                file.write("new");
                file.commit();
                EXPECT_EQ(kvtest::readFile(victim), "new") << what;
            } else if (exists) {
                EXPECT_EQ(kvtest::readFile(victim), "precious") << what;
            } else {
                EXPECT_FALSE(kvtest::exists(victim)) << what;
            }
            struct stat st {};
            // Followed or refused, the name must still be a link: a save that replaced it with a
            // regular file would fail here.
            EXPECT_EQ(::lstat(link.c_str(), &st), 0) << what;
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << what;
        }
    }
}

TEST(SaveFile, ASaveKilledWhileItWritesLeavesNothingBehind) {
    kvtest::TempDir dir;
    const std::string path = dir.write("export.txt", "previous");
    // Tells the parent when the child has handed over its bytes, so that the kill cannot come
    // before the write.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kv::SaveFile file(path);
        if (file.open()) {
            file.write(std::string(1 << 20, 'x'));
        }
        [[maybe_unused]] const auto written = ::write(ready[1], "r", 1);
        // Waits with the SaveFile still alive. SIGKILL then ends the process without any
        // destructor, so nothing the child could run does the tidying.
        for (;;) {
            ::pause();
        }
    }
    char c = 0;
    // Blocks until the child's byte arrives.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(kvtest::readFile(path), "previous");
    // One entry means that no partly written file shows in the folder, even after a kill.
    EXPECT_EQ(filesIn(dir.path()), 1);
}

// The new bytes reach the disk before the new name replaces the old file,
// whether the file is replaced or written in place.
TEST(SaveFile, TheBytesAreSyncedBeforeTheNewFileTakesTheName) {
    kvtest::TempDir dir;
    const std::string replaced = dir.write("replaced.txt", "old");
    const std::string linked = dir.write("linked.txt", "old");
    ASSERT_EQ(::link(linked.c_str(), dir.file("other-link.txt").c_str()), 0);  // in place
    // The three targets are a file that is replaced, one written in place because of its second
    // link, and a name that does not exist yet.
    for (const std::string& target : {replaced, linked, dir.file("new.txt")}) {
        std::vector<std::string> calls;
        kv::SaveCalls watch;
        // The hooks note the call and pass it on to the real one, so the save still takes effect
        // and its content can be checked.
        watch.fsync = [&](int fd) {
            calls.emplace_back("fsync");
            return ::fsync(fd);
        };
        watch.rename = [&](const char* from, const char* to) {
            calls.emplace_back("rename");
            return ::rename(from, to);
        };
        kv::SaveFile save(target, watch);
        ASSERT_TRUE(save.open()) << target;
        save.write("new bytes");
        save.commit();
        EXPECT_EQ(kvtest::readFile(target), "new bytes") << target;
        ASSERT_FALSE(calls.empty()) << target;
        EXPECT_EQ(calls.front(), "fsync") << target;
        // For the file written in place only the first call is fixed. The other two must make
        // exactly one fsync and then one rename.
        if (target != linked) {
            EXPECT_EQ(calls, (std::vector<std::string>{"fsync", "rename"})) << target;
        }
    }
}

TEST(TextWriter, WritesLinesWithCrLf) {
    kvtest::TempDir dir;
    const std::string path = dir.write("out.txt", "old content that must go");
    kv::TextWriter writer;
    ASSERT_TRUE(writer.open(path));
    writer.writeLine("12:/a b.txt");
    // An empty line still writes its CR LF, which gives the doubled "\r\n\r\n" expected below.
    writer.writeLine("");
    writer.writeLine(std::string(100 * 1024, 'x'));  // more than the buffer
    writer.writeLine("end");
    // Closing comes before the read, since the last lines may still be in the buffer.
    writer.close();
    EXPECT_EQ(kvtest::readFile(path),
              "12:/a b.txt\r\n\r\n" + std::string(100 * 1024, 'x') + "\r\nend\r\n");
}

TEST(TextWriter, AFailedWriteIsAStreamWriteError) {
    kv::TextWriter writer;
    ASSERT_TRUE(writer.open("/dev/full"));
    try {
        // A line is 28 characters plus CR LF, so 10000 of them make 300000 bytes. The failure may
        // show in the loop or only at close(), and the try covers both.
        for (int i = 0; i < 10000; ++i) {
            writer.writeLine("some text to fill the buffer");
        }
        writer.close();
        FAIL() << "no failure";
    } catch (const kv::Failure& f) {
        EXPECT_STREQ(f.what(), "Stream write error");
    }
}

}  // namespace
