/*
 * Runs the Windows file services against real files in a temporary tree that stands for drive C:.
 * Names go in as DOS names, and the results are checked twice: by the status that comes back and
 * by what the tree then holds. The cases cover refusals, creating and emptying, positioned reads
 * and writes, appends, renames, byte-range locks, and files held open by another program. The
 * timed cases compare a host's wait limit with how long the file stays held, so those numbers have
 * to be changed together.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32/win32_test_helpers.h"
#include "tests/door_process.h"

namespace kovarn {
namespace {

using testing::HeldOpen;
using testing::ScopedEnv;
using testing::TempTree;

// The members are built in the order they are declared: the tree first, since drive_ needs its
// path, and the host last, so that the drive is mapped for the host's whole life.
class Win32Files : public ::testing::Test {
 protected:
  Win32Files() : drive_("KOVARN_DRIVE_C", tree.path.c_str()) {}

  // Reads from offset 0 whatever was read or written before, as each access names its own
  // position. An empty file gives a count of 0, which ReadAt answers with kOk without asking the
  // host.
  std::string ReadAll(FileHandle file) {
    std::uint64_t size = 0;
    EXPECT_EQ(host.FileSize(file, &size), Status::kOk);
    std::string bytes(size, '\0');
    std::size_t moved = 0;
    EXPECT_EQ(host.ReadAt(file, 0, bytes.data(), bytes.size(), &moved), Status::kOk);
    return bytes;
  }

  TempTree tree;
  ScopedEnv drive_;
  // A short wait keeps the refused cases quick; the lower bounds of 150 ms further down depend on
  // it.
  Win32Platform host{HostOptions{.lock_wait_ms = 200}};
};

// Wine running as root would open a read-only file for writing: the attribute is what counts.
TEST_F(Win32Files, ReadOnlyFilesAreRefusedEvenForRoot) {
  tree.Write("bbs/status.dat", "keep");
  tree.Write("bbs/other.dat", "other");
  tree.SetMode("bbs/status.dat", 0444);
  FileHandle file = kNoFile;
  EXPECT_EQ(host.OpenExisting("C:\\BBS\\STATUS.DAT", &file), Status::kReadOnly);
  EXPECT_EQ(host.OpenForAppend("C:\\BBS\\STATUS.DAT", &file), Status::kReadOnly);
  EXPECT_EQ(host.OpenExistingNoLink("C:\\BBS\\STATUS.DAT", &file), Status::kReadOnly);
  EXPECT_EQ(host.CreateOrEmpty("C:\\BBS\\STATUS.DAT", &file), Status::kReadOnly);
  EXPECT_EQ(host.RemoveFile("C:\\BBS\\STATUS.DAT"), Status::kReadOnly);
  // The source is writable, so the refusal can only come from the read-only target.
  EXPECT_EQ(host.RenameFile("C:\\BBS\\OTHER.DAT", "C:\\BBS\\STATUS.DAT"), Status::kReadOnly);
  // OpenNamed sets the handle to kNoFile before anything can fail, so a refused open never leaves
  // an old handle behind.
  EXPECT_EQ(file, kNoFile);
  EXPECT_EQ(tree.Read("bbs/status.dat"), "keep");
  EXPECT_EQ(tree.Read("bbs/other.dat"), "other");

  // With the write permission back, the same name opens: the attribute alone caused the refusals
  // above.
  tree.SetMode("bbs/status.dat", 0644);
  ASSERT_EQ(host.OpenExisting("C:\\BBS\\STATUS.DAT", &file), Status::kOk);
  host.Close(file);
}

TEST_F(Win32Files, DirectoriesDevicesAndMissingFilesCannotBeOpened) {
  tree.MakeDir("bbs/upload.dir");
  FileHandle file = kNoFile;
  const struct {
    const char* name;
    Status::Kind kind;
  } cases[] = {{"C:\\BBS\\UPLOAD.DIR", Status::kDirectory},
               {"C:\\BBS\\MISSING.DIR", Status::kNotFound},
               {"C:\\NOWHERE\\X", Status::kNotFound},
               {"C:\\BBS\\NUL", Status::kNotFound},
               {"C:\\BBS\\COM1", Status::kNotFound}};
  for (const auto& [name, kind] : cases) {
    EXPECT_EQ(host.OpenExisting(name, &file), kind) << name;
    EXPECT_EQ(host.OpenForAppend(name, &file), kind) << name;
    EXPECT_EQ(file, kNoFile);
  }
  EXPECT_EQ(host.RemoveFile("C:\\BBS\\UPLOAD.DIR"), Status::kDirectory);
  EXPECT_EQ(host.RemoveFile("C:\\BBS\\MISSING.DIR"), Status::kNotFound);
  EXPECT_EQ(host.CreateOrEmpty("C:\\BBS\\UPLOAD.DIR", &file), Status::kDirectory);
  // A missing directory is a different host error from a missing file, and only the missing file
  // lets CreateOrEmpty go on to create.
  EXPECT_EQ(host.CreateOrEmpty("C:\\NOWHERE\\NEW.PTH", &file), Status::kNotFound);
  // The explicit length of 10 keeps the zero byte and the B behind it. Were the name cut at the
  // zero, C:\BBS\A would be created instead of refused.
  EXPECT_EQ(host.CreateOrEmpty(std::string_view("C:\\BBS\\A\0B", 10), &file), Status::kNotFound);
  EXPECT_TRUE(tree.Exists("bbs/upload.dir"));
  EXPECT_FALSE(tree.Exists("bbs/MISSING.DIR"));
}

TEST_F(Win32Files, CreateOrEmptyEmptiesOrCreatesAndPositionsWork) {
  tree.Write("bim/bmpath.old", "old contents");
  FileHandle file = kNoFile;
  ASSERT_EQ(host.CreateOrEmpty("C:\\BIM\\BMPATH.OLD", &file), Status::kOk);
  EXPECT_EQ(ReadAll(file), "");
  std::size_t moved = 0;
  // Writing at 4 in an empty file leaves a gap that reads as four zero bytes, so the size becomes
  // 8.
  ASSERT_EQ(host.WriteAt(file, 4, "tail", 4, &moved), Status::kOk);
  EXPECT_EQ(ReadAll(file), std::string("\0\0\0\0tail", 8));
  char buffer[8];
  // Eight bytes are asked for at 6 but only two are there: moved counts those two although the
  // status is a failure.
  EXPECT_EQ(host.ReadAt(file, 6, buffer, sizeof buffer, &moved), Status::kShortRead);
  EXPECT_EQ(std::string(buffer, moved), "il");
  EXPECT_EQ(host.ReadAt(file, 100, buffer, sizeof buffer, &moved), Status::kShortRead);
  EXPECT_EQ(moved, 0u);
  ASSERT_EQ(host.Truncate(file, 5), Status::kOk);
  EXPECT_EQ(ReadAll(file), std::string("\0\0\0\0t", 5));
  EXPECT_EQ(host.Close(file), Status::kOk);
  // The first Close clears the slot, so the old number no longer leads to a handle.
  EXPECT_EQ(host.Close(file), Status::kIoError);

  ASSERT_EQ(host.CreateOrEmpty("C:\\BIM\\KO-VARN.PTH", &file), Status::kOk);
  host.Close(file);
  EXPECT_TRUE(tree.Exists("bim/KO-VARN.PTH"));

  // A file that other names share is not emptied through one of them.
  tree.Write("bim/target", "shared");
  // The second name raises the file's link count to 2. CreateOrEmpty looks at the count on the
  // open handle before it sets the end of file, so the contents survive the refusal.
  ASSERT_TRUE(CreateHardLinkW(std::filesystem::path(tree.Path("bim\\hard")).c_str(),
                              std::filesystem::path(tree.Path("bim\\target")).c_str(), nullptr));
  EXPECT_EQ(host.CreateOrEmpty("C:\\BIM\\HARD", &file), Status::kReadOnly);
  EXPECT_EQ(tree.Read("bim/target"), "shared");
}

TEST_F(Win32Files, AppendsOfTwoHandlesInterleaveWhole) {
  tree.Write("logs/sysop.log", "start\r\n");
  FileHandle first = kNoFile, second = kNoFile;
  ASSERT_EQ(host.OpenForAppend("C:\\LOGS\\SYSOP.LOG", &first), Status::kOk);
  // The same file in another spelling, through a second slot with its own append handle.
  ASSERT_EQ(host.OpenForAppend("c:/logs/sysop.log", &second), Status::kOk);
  std::size_t moved = 0;
  // Six appends of 5 bytes behind the 7 of the first line make 37 bytes; the cut at 17 below keeps
  // the first line, one "one" and one "two".
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(host.Append(first, "one\r\n", 5, &moved), Status::kOk);
    ASSERT_EQ(host.Append(second, "two\r\n", 5, &moved), Status::kOk);
  }
  // A cut at the end, as the log's end mark is cut, and appends go on from the new end.
  ASSERT_EQ(host.Truncate(first, 17), Status::kOk);
  // The second handle took no part in the cut, yet its write lands at 17, as an append handle
  // writes at the file's current end and not at a remembered one.
  ASSERT_EQ(host.Append(second, "end\r\n", 5, &moved), Status::kOk);
  EXPECT_EQ(ReadAll(first), "start\r\none\r\ntwo\r\nend\r\n");
  host.Close(first);
  host.Close(second);
}

TEST_F(Win32Files, RemoveAndRenameByDosName) {
  tree.Write("bim/bimodem.pth", "path");
  tree.Write("bim/ko-varn.pth", "ours");
  // The target exists and is replaced in one step, with no removal needed first.
  EXPECT_EQ(host.RenameFile("C:\\BIM\\KO-VARN.PTH", "C:\\BIM\\BIMODEM.PTH"), Status::kOk);
  EXPECT_EQ(tree.Read("bim/bimodem.pth"), "ours");
  EXPECT_FALSE(tree.Exists("bim/ko-varn.pth"));
  EXPECT_EQ(host.RenameFile("C:\\BIM\\KO-VARN.PTH", "C:\\BIM\\X.PTH"), Status::kNotFound);
  tree.MakeDir("bim/sub");
  // The refused rename leaves the source in place, which the removal below relies on.
  EXPECT_EQ(host.RenameFile("C:\\BIM\\BIMODEM.PTH", "C:\\BIM\\SUB"), Status::kDirectory);
  EXPECT_EQ(host.RemoveFile("C:\\BIM\\BIMODEM.PTH"), Status::kOk);
  EXPECT_FALSE(tree.Exists("bim/bimodem.pth"));
  EXPECT_EQ(host.RemoveFile("C:\\BIM\\BIMODEM.PTH"), Status::kNotFound);
}

// Both handles belong to one process and still shut each other out, since Windows ties a lock to
// the handle that took it.
TEST_F(Win32Files, LocksBelongToTheirHandleAndWaitABoundedTime) {
  tree.Write("data/uploads.dir", std::string(292, 'x'));
  FileHandle first = kNoFile, second = kNoFile;
  ASSERT_EQ(host.OpenExisting("C:\\DATA\\UPLOADS.DIR", &first), Status::kOk);
  ASSERT_EQ(host.OpenExisting("C:\\DATA\\UPLOADS.DIR", &second), Status::kOk);
  // Locks bytes 146 to 291, the second half of the 292.
  ASSERT_EQ(host.LockRange(first, 146, 146), Status::kOk);
  // Bytes 0 to 199 overlap the lock from 146 on. The next try ends at byte 145, just short of it,
  // and succeeds.
  EXPECT_EQ(host.TryLockRange(second, 0, 200), Status::kBusy);
  EXPECT_EQ(host.TryLockRange(second, 0, 146), Status::kOk);
  EXPECT_EQ(host.UnlockRange(second, 0, 146), Status::kOk);
  const long long start = MonotonicMs();
  // LockRange keeps trying until the host's 200 ms are over, where TryLockRange answers at once.
  EXPECT_EQ(host.LockRange(second, 146, 1), Status::kBusy);
  EXPECT_GE(MonotonicMs() - start, 150);
  EXPECT_EQ(host.LockRange(first, 0, 0), Status::kOk);  // nothing to lock
  // Windows releases a lock only when offset and length are exactly those it was taken with.
  ASSERT_EQ(host.UnlockRange(first, 146, 146), Status::kOk);
  EXPECT_EQ(host.LockRange(second, 146, 146), Status::kOk);
  EXPECT_EQ(host.UnlockRange(second, 146, 146), Status::kOk);
  host.Close(first);
  host.Close(second);
}

// A file another program holds is waited for as a held lock is, then opened; one held past the
// wait is "in use by another program", for every service that another program's open refuses.
TEST_F(Win32Files, FileHeldByAnotherProgramIsWaitedForAsALock) {
  tree.Write("data/user.lst", "users");
  tree.Write("data/sysop.log", "log");
  const std::filesystem::path users = std::filesystem::path(tree.path) / "data" / "user.lst";
  {
    HeldOpen held(users, 600);
    ASSERT_TRUE(held.held());
    // The fixture's host would give up after 200 ms; this one waits up to 5000 ms, well past the
    // 600 ms of the hold, so the open succeeds once the file is let go.
    Win32Platform patient{HostOptions{.lock_wait_ms = 5000}};
    const long long start = MonotonicMs();
    FileHandle file = kNoFile;
    ASSERT_EQ(patient.OpenExisting("C:\\DATA\\USER.LST", &file), Status::kOk);
    EXPECT_GE(MonotonicMs() - start, 400);
    EXPECT_EQ(patient.Close(file), Status::kOk);
  }

  // The hold has to outlast all five refused calls below, which wait about 200 ms each, some 1000
  // ms together.
  HeldOpen held(users, 2000);
  ASSERT_TRUE(held.held());
  FileHandle file = kNoFile;
  const long long start = MonotonicMs();
  const Status opened = host.OpenExisting("C:\\DATA\\USER.LST", &file);
  EXPECT_EQ(opened, Status::kBusy);
  EXPECT_GE(MonotonicMs() - start, 150);
  // An open refused by another program has words of its own, distinct from kInUseWords for locked
  // bytes.
  EXPECT_EQ(opened.words(), "in use by another program");
  EXPECT_EQ(host.OpenForAppend("C:\\DATA\\USER.LST", &file), Status::kBusy);
  EXPECT_EQ(host.CreateOrEmpty("C:\\DATA\\USER.LST", &file), Status::kBusy);
  EXPECT_EQ(host.RemoveFile("C:\\DATA\\USER.LST"), Status::kBusy);
  const Status renamed = host.RenameFile("C:\\DATA\\USER.LST", "C:\\DATA\\OTHER.LST");
  EXPECT_EQ(renamed, Status::kBusy);
  EXPECT_EQ(renamed.words(), "in use by another program");
  EXPECT_EQ(file, kNoFile);
  EXPECT_EQ(tree.Read("data/user.lst"), "users");
  EXPECT_EQ(tree.Read("data/sysop.log"), "log");
}

// After a stop the wait for another program is as short as a lock's.
TEST_F(Win32Files, FileHeldByAnotherProgramIsWaitedForLessAfterAStop) {
  tree.Write("data/user.lst", "users");
  // The name must be in the environment before the host below is built.
  ScopedEnv stop_name("KOVARN_STOP_EVENT", "kovarn-files-test-stop");
  Win32Platform stopping{HostOptions{.lock_wait_ms = 30000, .stop_lock_wait_ms = 200}};
  // OpenEventW never creates an event, so success here shows that the host has already made one
  // under this name.
  HANDLE stop = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"kovarn-files-test-stop");
  ASSERT_NE(stop, nullptr);
  SetEvent(stop);
  CloseHandle(stop);
  // Held for longer than the 2000 ms checked below, so a quick kBusy can only come from the 200 ms
  // stop limit and not from the 30000 ms one.
  HeldOpen held(std::filesystem::path(tree.path) / "data" / "user.lst", 3000);
  ASSERT_TRUE(held.held());
  FileHandle file = kNoFile;
  const long long start = MonotonicMs();
  EXPECT_EQ(stopping.OpenExisting("C:\\DATA\\USER.LST", &file), Status::kBusy);
  EXPECT_LT(MonotonicMs() - start, 2000);
}

// The sysop's detail of a failure: the host path a name stands for and the host's reason.
TEST_F(Win32Files, FailuresNameTheirKindAndTheHostsWords) {
  tree.Write("bbs/status.dat", "keep");
  tree.SetMode("bbs/status.dat", 0444);
  tree.MakeDir("bbs/upload.dir");
  FileHandle file = kNoFile;
  const struct {
    const char* name;
    Status::Kind kind;
  } cases[] = {
      {"C:\\BBS\\STATUS.DAT", Status::kReadOnly},
      {"C:\\BBS\\UPLOAD.DIR", Status::kDirectory},
      {"C:\\BBS\\MISSING.DAT", Status::kNotFound},
      {"C:\\NOWHERE\\MISSING.DAT", Status::kNotFound},
      {"C:\\BBS\\NUL", Status::kNotFound},
  };
  for (const auto& c : cases) {
    const Status opened = host.OpenExisting(c.name, &file);
    EXPECT_EQ(opened, c.kind) << c.name;
    // Each of these failures must carry words, as the sysop sees them beside the kind.
    EXPECT_FALSE(opened.words().empty()) << c.name;
  }
  SearchHandle search = kNoSearch;
  Text255 found;
  // The directory exists and is not empty, so it is the pattern that finds nothing.
  const Status listed = host.FindFirst("C:\\BBS\\*.ZIP", &search, &found);
  EXPECT_EQ(listed, Status::kNoMatch);
  EXPECT_EQ(listed.words(), kNoMatchWords);
  HostText path;
  // The drive gives way to the tree's path and the slashes become single backslashes, while the
  // letters keep the case they were given in, even though the file was made in lower case.
  ASSERT_TRUE(host.HostPath("c:/bbs//STATUS.DAT", &path));
  EXPECT_EQ(path.view(), tree.path + "\\bbs\\STATUS.DAT");
}

}  // namespace
}  // namespace kovarn
