/*
 * Checks the POSIX file calls against real files in a temporary tree that stands in for drive C:.
 * DOS names go in through the platform calls, and the outcome is read back by host path, so a
 * wrong status and a wrong effect on disk both show. Where one call leaves a file open, the next
 * calls work on that handle until the test closes it. The lock tests need a second process: a
 * forked holder that keeps a lock, or a child that tries for one and reports through its exit
 * code.
 */
#include <cstring>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/posix/posix_platform.h"
#include "platform/posix/posix_test_helpers.h"
#include "tests/door_process.h"

namespace kovarn {
namespace {

using testing::ScopedEnv;
using testing::TempTree;
using testing::TestHost;

// The order of the members matters: drive_ is built from tree.path, so tree must be declared
// before it. Destruction runs backwards, so the host goes before the drive mapping, and the
// mapping before the tree.
class PosixFiles : public ::testing::Test {
 protected:
  PosixFiles() : drive_("KOVARN_DRIVE_C", tree.path.c_str()) {}

  // Takes the size first and then reads exactly that many bytes from position 0, so a short read
  // here means that the two calls disagree. An empty file asks for 0 bytes and yields kOk with an
  // empty string.
  std::string ReadAll(FileHandle file) {
    std::uint64_t size = 0;
    EXPECT_EQ(host.platform.FileSize(file, &size), Status::kOk);
    std::string bytes(size, '\0');
    std::size_t moved = 0;
    EXPECT_EQ(host.platform.ReadAt(file, 0, bytes.data(), bytes.size(), &moved), Status::kOk);
    return bytes;
  }

  TempTree tree;
  ScopedEnv drive_;
  TestHost host;
};

// Mode 0444 has no bit of 0222 set. An ordinary user's read-write open fails by itself; root's
// succeeds, and the look at the open handle has to refuse it. CreateOrEmpty is refused by lstat
// before the open.
TEST_F(PosixFiles, FilesWithoutWritePermissionAreReadOnlyEvenForRoot) {
  tree.Write("bbs/status.dat", "keep");
  tree.SetMode("bbs/status.dat", 0444);
  FileHandle file = kNoFile;
  EXPECT_EQ(host.platform.OpenExisting("C:\\BBS\\STATUS.DAT", &file), Status::kReadOnly);
  EXPECT_EQ(host.platform.OpenForAppend("C:\\BBS\\STATUS.DAT", &file), Status::kReadOnly);
  EXPECT_EQ(host.platform.CreateOrEmpty("C:\\BBS\\STATUS.DAT", &file), Status::kReadOnly);
  EXPECT_EQ(host.platform.RemoveFile("C:\\BBS\\STATUS.DAT"), Status::kReadOnly);
  EXPECT_EQ(file, kNoFile);
  EXPECT_EQ(tree.Read("bbs/status.dat"), "keep");

  // Any one write bit is enough.
  tree.SetMode("bbs/status.dat", 0604);
  // 0604 & 0222 leaves 0200, the owner's write bit, so the file no longer counts as read-only and
  // its owner can open it for writing.
  ASSERT_EQ(host.platform.OpenExisting("C:\\BBS\\STATUS.DAT", &file), Status::kOk);
  host.platform.Close(file);
}

TEST_F(PosixFiles, DirectoriesAndMissingFilesCannotBeOpened) {
  tree.MakeDir("bbs/upload.dir");
  FileHandle file = kNoFile;
  const struct {
    const char* name;
    Status::Kind kind;
  } cases[] = {{"C:\\BBS\\UPLOAD.DIR", Status::kDirectory},
               {"C:\\BBS\\MISSING.DIR", Status::kNotFound},
               {"C:\\NOWHERE\\X", Status::kNotFound}};
  for (const auto& c : cases) {
    EXPECT_EQ(host.platform.OpenExisting(c.name, &file), c.kind) << c.name;
    EXPECT_EQ(host.platform.OpenForAppend(c.name, &file), c.kind) << c.name;
    EXPECT_EQ(host.platform.RemoveFile(c.name), c.kind) << c.name;
    EXPECT_EQ(file, kNoFile);
  }
  // The directory is found by lstat before the creating open is tried.
  EXPECT_EQ(host.platform.CreateOrEmpty("C:\\BBS\\UPLOAD.DIR", &file), Status::kDirectory);
  EXPECT_TRUE(tree.Exists("bbs/upload.dir"));
  // Opening for append passes no O_CREAT, so asking for a missing file must not leave an empty one
  // behind.
  EXPECT_FALSE(tree.Exists("bbs/MISSING.DIR"));
}

TEST_F(PosixFiles, CreateOrEmptyEmptiesOrCreatesUnderTheNameGiven) {
  tree.Write("bim/bmpath.old", "old contents");
  FileHandle file = kNoFile;
  ASSERT_EQ(host.platform.CreateOrEmpty("C:\\BIM\\BMPATH.OLD", &file), Status::kOk);
  EXPECT_EQ(tree.Read("bim/bmpath.old"), "");
  host.platform.Close(file);

  // The directory BIM resolves to the existing bim, while a file that does not exist yet keeps the
  // spelling it was asked for, as the host path read at the end shows.
  ASSERT_EQ(host.platform.CreateOrEmpty("C:\\BIM\\KO-VARN.PTH", &file), Status::kOk);
  std::size_t moved = 0;
  EXPECT_EQ(host.platform.WriteAt(file, 0, "path", 4, &moved), Status::kOk);
  EXPECT_EQ(moved, 4u);
  host.platform.Close(file);
  EXPECT_EQ(tree.Read("bim/KO-VARN.PTH"), "path");
}

TEST_F(PosixFiles, ReadAtReportsAShortReadWithWhatWasThere) {
  tree.Write("bilog.bin", "hello");
  FileHandle file = kNoFile;
  ASSERT_EQ(host.platform.OpenExisting("C:\\BILOG.BIN", &file), Status::kOk);
  char buffer[8] = {};
  // Starts at a value that no read here can give, so a ReadAt that left the count alone would be
  // noticed.
  std::size_t moved = 99;
  EXPECT_EQ(host.platform.ReadAt(file, 1, buffer, 3, &moved), Status::kOk);
  EXPECT_EQ(std::string(buffer, moved), "ell");
  // From position 3 of 5 bytes the first pread gives 2 and the next gives 0, which ends the loop
  // as a short read with moved at 2.
  EXPECT_EQ(host.platform.ReadAt(file, 3, buffer, 8, &moved), Status::kShortRead);
  EXPECT_EQ(std::string(buffer, moved), "lo");
  EXPECT_EQ(host.platform.ReadAt(file, 40, buffer, 8, &moved), Status::kShortRead);
  EXPECT_EQ(moved, 0u);
  host.platform.Close(file);
}

TEST_F(PosixFiles, WriteAtSizeAndTruncateWorkByPosition) {
  tree.Write("user.lst", "0123456789");
  FileHandle file = kNoFile;
  ASSERT_EQ(host.platform.OpenExisting("C:\\USER.LST", &file), Status::kOk);
  std::size_t moved = 0;
  EXPECT_EQ(host.platform.WriteAt(file, 4, "ab", 2, &moved), Status::kOk);
  // The file has 10 bytes, so a write at 12 leaves a gap at 10 and 11 that reads back as zeros,
  // and the size becomes 12 + 1 = 13.
  EXPECT_EQ(host.platform.WriteAt(file, 12, "z", 1, &moved), Status::kOk);
  std::uint64_t size = 0;
  EXPECT_EQ(host.platform.FileSize(file, &size), Status::kOk);
  EXPECT_EQ(size, 13u);
  // The length is passed because the literal holds zero bytes, at which a plain C string would
  // end.
  EXPECT_EQ(ReadAll(file), std::string("0123ab6789\0\0z", 13));
  EXPECT_EQ(host.platform.Truncate(file, 3), Status::kOk);
  EXPECT_EQ(ReadAll(file), "012");
  EXPECT_EQ(host.platform.Close(file), Status::kOk);
}

TEST_F(PosixFiles, AppendGoesToTheEndAlsoAfterOthersAppended) {
  tree.Write("sysop.log", "line1\r\n");
  FileHandle file = kNoFile;
  std::size_t moved = 0;
  ASSERT_EQ(host.platform.OpenForAppend("C:\\SYSOP.LOG", &file), Status::kOk);
  EXPECT_EQ(host.platform.Append(file, "door\r\n", 6, &moved), Status::kOk);
  // Another node appends through its own descriptor meanwhile.
  const int other = open(tree.Path("sysop.log").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(other, 0);
  ASSERT_EQ(write(other, "node2\r\n", 7), 7);
  close(other);
  // The door's first line ended at byte 13 and the other node's 7 bytes moved the end to 20.
  // O_APPEND makes this write start at 20; the handle's own position, still 13, would overwrite
  // node2's line.
  EXPECT_EQ(host.platform.Append(file, "door\r\n", 6, &moved), Status::kOk);
  host.platform.Close(file);
  EXPECT_EQ(tree.Read("sysop.log"), "line1\r\ndoor\r\nnode2\r\ndoor\r\n");
}

TEST_F(PosixFiles, RemoveFileDeletesByDosName) {
  tree.Write("bim/bimodem.pth", "p");
  EXPECT_EQ(host.platform.RemoveFile("C:\\BIM\\BIMODEM.PTH"), Status::kOk);
  EXPECT_FALSE(tree.Exists("bim/bimodem.pth"));
  // The second removal finds no file at its lstat.
  EXPECT_EQ(host.platform.RemoveFile("C:\\BIM\\BIMODEM.PTH"), Status::kNotFound);
}

TEST_F(PosixFiles, OnlyRegularFilesOpen) {
  // Opening a FIFO can wait for its other end; O_NONBLOCK in OpenFile keeps this test from
  // hanging.
  ASSERT_EQ(mkfifo(tree.Path("bilog.bin").c_str(), 0666), 0);
  ASSERT_EQ(symlink("/dev/null", tree.Path("user.lst").c_str()), 0);
  ASSERT_EQ(symlink(tree.path.c_str(), tree.Path("zlog.dat").c_str()), 0);
  for (const char* name : {"C:\\BILOG.BIN", "C:\\USER.LST", "C:\\ZLOG.DAT"}) {
    FileHandle file = kNoFile;
    // A link to a directory leads to the directory.
    const Status::Kind kind =
        std::string_view(name) == "C:\\ZLOG.DAT" ? Status::kDirectory : Status::kNotFound;
    EXPECT_EQ(host.platform.OpenExisting(name, &file), kind) << name;
    EXPECT_EQ(host.platform.OpenForAppend(name, &file), kind) << name;
    // With O_NOFOLLOW the two links fail in the open itself, before what they lead to matters, so
    // the link to a directory is kNotFound here too. The FIFO is no link and is refused by the
    // look at its handle.
    EXPECT_EQ(host.platform.OpenExistingNoLink(name, &file), Status::kNotFound) << name;
    EXPECT_EQ(file, kNoFile) << name;
  }
}

// Sysops link files on purpose; a link planted where the door creates or where the caller names
// a file is another matter.
TEST_F(PosixFiles, LinksAreFollowedOnlyToFilesTheDoorDidNotCreateOrTheCallerName) {
  tree.Write("target", "precious");
  ASSERT_EQ(symlink(tree.Path("target").c_str(), tree.Path("linked").c_str()), 0);
  FileHandle file = kNoFile;
  ASSERT_EQ(host.platform.OpenExisting("C:\\LINKED", &file), Status::kOk);
  EXPECT_EQ(ReadAll(file), "precious");
  host.platform.Close(file);
  EXPECT_EQ(host.platform.OpenExistingNoLink("C:\\LINKED", &file), Status::kNotFound);
  EXPECT_EQ(host.platform.CreateOrEmpty("C:\\LINKED", &file), Status::kNotFound);
  // A hard link is no better: the file it shares is not emptied.
  ASSERT_EQ(link(tree.Path("target").c_str(), tree.Path("hard").c_str()), 0);
  // The file now has two names, so st_nlink is 2. OpenFile holds O_TRUNC back from the open and
  // checks the count first, which is why the contents survive the refusal.
  EXPECT_EQ(host.platform.CreateOrEmpty("C:\\HARD", &file), Status::kReadOnly);
  EXPECT_EQ(file, kNoFile);
  EXPECT_EQ(tree.Read("target"), "precious");
  // The link count matters just to an open that empties; a plain open of the same file still
  // succeeds.
  ASSERT_EQ(host.platform.OpenExistingNoLink("C:\\TARGET", &file), Status::kOk);
  host.platform.Close(file);
}

TEST_F(PosixFiles, RenameFileReplacesTheDestinationInOneStep) {
  tree.Write("bim/bimodem.pt$", "new");
  tree.Write("bim/bmpath.old", "old");
  EXPECT_EQ(host.platform.RenameFile("C:\\BIM\\BIMODEM.PT$", "C:\\BIM\\BMPATH.OLD"), Status::kOk);
  EXPECT_EQ(tree.Read("bim/bmpath.old"), "new");
  EXPECT_FALSE(tree.Exists("bim/bimodem.pt$"));

  // A link at the destination is replaced itself; the file it pointed to stays as it was.
  tree.Write("target", "precious");
  ASSERT_EQ(symlink(tree.Path("target").c_str(), tree.Path("bim/bimodem.pth").c_str()), 0);
  tree.Write("bim/ko-varn.pt$", "prepared");
  EXPECT_EQ(host.platform.RenameFile("C:\\BIM\\KO-VARN.PT$", "C:\\BIM\\BIMODEM.PTH"), Status::kOk);
  EXPECT_EQ(tree.Read("target"), "precious");
  EXPECT_EQ(tree.Read("bim/bimodem.pth"), "prepared");

  tree.Write("bim/x.pt$", "x");
  tree.Write("bim/locked", "keep");
  tree.SetMode("bim/locked", 0444);
  tree.MakeDir("bim/dir");
  // The host's rename asks for write permission on the directory, not on the file replaced, so it
  // is RenameFile's own look at the target's mode that refuses this.
  EXPECT_EQ(host.platform.RenameFile("C:\\BIM\\X.PT$", "C:\\BIM\\LOCKED"), Status::kReadOnly);
  EXPECT_EQ(host.platform.RenameFile("C:\\BIM\\X.PT$", "C:\\BIM\\DIR"), Status::kDirectory);
  EXPECT_EQ(host.platform.RenameFile("C:\\BIM\\GONE", "C:\\BIM\\NEW"), Status::kNotFound);
  EXPECT_EQ(tree.Read("bim/locked"), "keep");
  EXPECT_EQ(tree.Read("bim/x.pt$"), "x");
}

// A process that holds a shared lock on the whole file until it is ended, for five seconds at
// most; its pid, once it holds the lock.
pid_t HoldSharedLock(const std::string& path) {
  // The pipe tells the parent when the lock is held: the child writes one byte after fcntl
  // succeeds. A child that fails exits without writing, and the parent reads end of file instead.
  int ready[2];
  if (pipe(ready) != 0) return -1;
  std::fflush(nullptr);
  const pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    const int fd = open(path.c_str(), O_RDONLY);
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    // l_len stays 0 from the initializer, which means to the end of the file however far it grows.
    lock.l_whence = SEEK_SET;
    // A classic lock, unlike one of an open file description, records its owner's pid, which
    // HolderWords needs to name the holder.
    if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    sleep(5);
    _exit(0);
  }
  // The parent's copy of the write end must be closed before the read, or a child that failed
  // would leave the parent waiting for an end of file that cannot come.
  close(ready[1]);
  char byte = 0;
  const bool held = holder > 0 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  // A child that did not get the lock is reaped here. One that did is left to the caller, who must
  // kill it and wait for it.
  if (!held && holder > 0) {
    waitpid(holder, nullptr, 0);
    return -1;
  }
  return holder;
}

// Any local user who may read a file can lock it: the wait for a lock ends, and the lock not
// had is kBusy. Once a stop has been requested the wait is shorter still.
TEST_F(PosixFiles, LockWaitsEndAndALockNotHadIsBusy) {
  tree.Write("user.lst", std::string(893, 'u'));
  const pid_t holder = HoldSharedLock(tree.Path("user.lst"));
  ASSERT_GT(holder, 0);
  // The codes 10 to 12 tell which step went wrong. TryLockRange comes back busy at once, while
  // LockRange may wait up to the 200 ms set here.
  const testing::ChildResult result = testing::RunInChild([] {
    TestHost host(HostOptions{.lock_wait_ms = 200});
    FileHandle file = kNoFile;
    if (host.platform.OpenExisting("C:\\USER.LST", &file) != Status::kOk) return 10;
    if (host.platform.TryLockRange(file, 0, 893) != Status::kBusy) return 11;
    const Status waited = host.platform.LockRange(file, 0, 893);
    if (waited != Status::kBusy) return 12;
    // The text goes to the parent through the child's output. The program name in it is read from
    // /proc for the holder, a fork of this test program, so renaming the test binary changes the
    // expected words.
    std::printf("%.*s", static_cast<int>(waited.words().size()), waited.words().data());
    return 0;
  });
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // The lock not had names its holder, for the sysop's standard error.
  EXPECT_EQ(result.output, "in use by another process (locked by process " +
                               std::to_string(holder) + ", kovarn_tests)");
  const testing::ChildResult stopped = testing::RunInChild([] {
    // The two waits lie far apart on purpose: with the stop ignored, LockRange would go by the
    // 60-second limit instead of the 200 ms one.
    TestHost host(HostOptions{.lock_wait_ms = 60000, .stop_lock_wait_ms = 200});
    FileHandle file = kNoFile;
    if (host.platform.OpenExisting("C:\\USER.LST", &file) != Status::kOk) return 10;
    raise(SIGTERM);
    if (!host.platform.StopRequested()) return 13;
    if (host.platform.LockRange(file, 0, 893) != Status::kBusy) return 14;
    return 0;
  });
  EXPECT_EQ(stopped.exit_code, 0) << stopped.output;
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

// Whether another process could take a write lock on the range right now.
bool OtherProcessCanLock(const std::string& path, off_t start, off_t length) {
  // The attempt is made in a child because classic locks do not conflict within one process.
  // F_SETLK does not wait, and a lock gained goes when the child exits. A failed open also counts
  // as not lockable.
  const testing::ChildResult result = testing::RunInChild([&] {
    const int fd = open(path.c_str(), O_RDWR);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 0 : 1;
  });
  return result.exit_code == 0;
}

TEST_F(PosixFiles, LockRangeHoldsOffOtherNodesUntilUnlocked) {
  tree.Write("zlog.dat", std::string(200, 'z'));
  const std::string path = tree.Path("zlog.dat");
  FileHandle file = kNoFile;
  ASSERT_EQ(host.platform.OpenExisting("C:\\ZLOG.DAT", &file), Status::kOk);
  // The range covers bytes 45 to 89. The probe at 50 to 59 falls inside it, while 0 to 44 and 90
  // to 134 touch its two edges, so a lock one byte too wide on either side would show.
  ASSERT_EQ(host.platform.LockRange(file, 45, 45), Status::kOk);
  EXPECT_FALSE(OtherProcessCanLock(path, 50, 10));
  EXPECT_TRUE(OtherProcessCanLock(path, 0, 45));
  EXPECT_TRUE(OtherProcessCanLock(path, 90, 45));
  ASSERT_EQ(host.platform.UnlockRange(file, 45, 45), Status::kOk);
  EXPECT_TRUE(OtherProcessCanLock(path, 50, 10));
  host.platform.Close(file);
}

}  // namespace
}  // namespace kovarn
