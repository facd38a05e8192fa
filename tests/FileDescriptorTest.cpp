// The owning descriptor and the one way data files are opened: what is
// opened is closed exactly once, and nothing but a regular file is ever
// opened, without waiting on a FIFO that has no writer.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestFiles.h"
#include "platform/FileDescriptor.h"

namespace {

bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(FileDescriptor, ClosesWhatItHoldsOnceWhereverItMoves) {
    kvtest::TempDir dir;
    const std::string path = dir.write("a.txt", "abc");
    const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        kv::FileDescriptor a(raw);
        kv::FileDescriptor b(std::move(a));
        EXPECT_FALSE(a.valid());  // NOLINT(bugprone-use-after-move): moved from is empty
        EXPECT_EQ(b.get(), raw);
        kv::FileDescriptor c;
        c = std::move(b);
        EXPECT_TRUE(isOpen(raw));
        const kv::FileDescriptor copy = kv::FileDescriptor::duplicate(c.get());
        ASSERT_TRUE(copy.valid());
        EXPECT_NE(copy.get(), raw);
        EXPECT_NE(::fcntl(copy.get(), F_GETFD) & FD_CLOEXEC, 0);
    }
    EXPECT_FALSE(isOpen(raw));
    EXPECT_FALSE(kv::FileDescriptor::duplicate(-1).valid());
}

// The close a save relies on: a refused close is told, and either way the
// descriptor is given up.
TEST(FileDescriptor, ACloseByHandTellsWhetherTheSystemClosedIt) {
    kvtest::TempDir dir;
    const std::string path = dir.write("a.txt", "abc");
    kv::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    const int raw = fd.get();
    EXPECT_TRUE(fd.close());
    EXPECT_FALSE(fd.valid());
    EXPECT_FALSE(isOpen(raw));
    EXPECT_TRUE(fd.close());  // nothing held: nothing to fail

    // A number that is no open descriptor: the system refuses to close it.
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    const kv::FileDescriptor readEnd(pipe[0]);
    ::close(pipe[1]);
    kv::FileDescriptor stale(pipe[1]);
    EXPECT_FALSE(stale.close());
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(stale.valid());
}

TEST(OpenRegularFile, OpensOnlyARegularFileAndNeverWaits) {
    kvtest::TempDir dir;
    const std::string file = dir.write("a.txt", "abcd");
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct stat st {};
    const kv::FileDescriptor fd = kv::openRegularFile(file, st);
    ASSERT_TRUE(fd.valid());
    EXPECT_EQ(st.st_size, 4);
    // A FIFO with no writer would block a plain open; it is refused at once.
    EXPECT_FALSE(kv::openRegularFile(fifo, st).valid());
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(kv::openRegularFile(dir.path(), st).valid());
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(kv::openRegularFile(dir.file("missing"), st).valid());
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
