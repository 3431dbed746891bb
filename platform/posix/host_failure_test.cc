// Both hosts give the sysop the same reason for the same failure, so that what a test on the
// in-memory host shows of standard error holds on a real host.

#include <string>

#include <gtest/gtest.h>

#include "platform/memory/memory_platform.h"
#include "platform/posix/posix_test_helpers.h"
#include "tests/door_process.h"

namespace kovarn {
namespace {

using testing::ScopedEnv;
using testing::TempTree;
using testing::TestHost;

// Open, Search and Directory share one signature, so a row of the table can hold any of them as a
// plain function pointer. The handle is dropped here, so this suits only names whose open is
// expected to fail.
Status Open(Platform& host, std::string_view name) {
  FileHandle file = kNoFile;
  return host.OpenExisting(name, &file);
}

Status Search(Platform& host, std::string_view pattern) {
  SearchHandle search = kNoSearch;
  Text255 found;
  return host.FindFirst(pattern, &search, &found);
}

Status Directory(Platform& host, std::string_view name) { return host.CheckDirectory(name); }

TEST(HostFailure, BothHostsGiveTheSameReasonForTheSameFailure) {
  TempTree drive;
  drive.Write("BBS/STATUS.DAT", "s");
  // On the real host the refusal comes from the mode bits: EACCES, which StatusFromErrno turns
  // into kReadOnly. The superuser is not held to them, so the read-only rows need an ordinary
  // user.
  drive.SetMode("BBS/STATUS.DAT", 0444);
  drive.MakeDir("BBS/USER.LST");
  drive.MakeDir("BBS/DATA");
  drive.MakeDir("BBS/LOCKED");
  drive.SetMode("BBS/LOCKED", 0555);
  ScopedEnv mapped("KOVARN_DRIVE_C", drive.path.c_str());
  // A null value removes the variable, so D: is unmapped even when the tests were started with it
  // set.
  ScopedEnv unmapped("KOVARN_DRIVE_D", nullptr);
  TestHost posix;
  MemoryPlatform memory;
  memory.AddFile("C:\\BBS\\STATUS.DAT", "s", /*read_only=*/true);
  memory.AddDirectory("C:\\BBS\\USER.LST");
  memory.AddDirectory("C:\\BBS\\DATA");
  memory.AddDirectory("C:\\BBS\\LOCKED");
  memory.SetReadOnly("C:\\BBS\\LOCKED", true);
  // The counterpart of the removed KOVARN_DRIVE_D. Both trees must be kept alike, or a row would
  // compare different failures.
  memory.unmapped_drives = "D";

  const struct {
    const char* what;
    Status (*ask)(Platform&, std::string_view);
    const char* name;
    Status::Kind kind;
    std::string words;
  } kCases[] = {
      {"missing", Open, "C:\\BBS\\ZLOG.DAT",
       Status::kNotFound, "No such file or directory"},
      {"missing directory", Open, "C:\\NONE\\ZLOG.DAT",
       Status::kNotFound, "No such file or directory"},
      {"read-only", Open, "c:\\bbs\\status.dat", Status::kReadOnly, "Permission denied"},
      {"a directory", Open, "C:\\BBS\\USER.LST", Status::kDirectory, "Is a directory"},
      {"unmapped drive", Open, "D:\\BBS\\STATUS.DAT",
       Status::kUnmapped, "drive D: is not mapped (set KOVARN_DRIVE_D)"},
      {"nothing matches", Search, "C:\\BBS\\DATA\\*.DIR",
       Status::kNoMatch, std::string(kNoMatchWords)},
      {"search on an unmapped drive", Search, "D:\\BBS\\*.DIR",
       Status::kUnmapped, "drive D: is not mapped (set KOVARN_DRIVE_D)"},
      {"a directory to write into", Directory, "c:\\bbs\\data\\", Status::kOk, ""},
      {"a drive's root to write into", Directory, "C:\\", Status::kOk, ""},
      {"no directory there", Directory, "C:\\BBS\\UPLOAD\\",
       Status::kNotFound, "No such file or directory"},
      {"a file for a directory", Directory, "C:\\BBS\\STATUS.DAT",
       Status::kNotFound, "Not a directory"},
      {"a directory without write permission", Directory, "C:\\BBS\\LOCKED",
       Status::kReadOnly, "Permission denied"},
      {"a directory on an unmapped drive", Directory, "D:\\UP\\",
       Status::kUnmapped, "drive D: is not mapped (set KOVARN_DRIVE_D)"},
  };
  for (const auto& c : kCases) {
    // The hosts differ in type, and a braced list in a range-for needs one element type, hence the
    // casts to the base.
    for (Platform* host : {static_cast<Platform*>(&posix.platform),
                           static_cast<Platform*>(&memory)}) {
      SCOPED_TRACE(std::string(c.what) + (host == &memory ? " (in memory)" : " (POSIX)"));
      const Status answer = c.ask(*host, c.name);
      // ENOENT and ENOTDIR both become kNotFound, so only the words tell the missing UPLOAD
      // directory from STATUS.DAT named as a directory.
      EXPECT_EQ(answer.kind(), c.kind);
      EXPECT_EQ(answer.words(), c.words);
    }
  }
}

TEST(HostFailure, HostPathIsWhereTheNameLeads) {
  TempTree drive;
  drive.Write("bbs/status.dat", "s");
  ScopedEnv mapped("KOVARN_DRIVE_C", drive.path.c_str());
  ScopedEnv unmapped("KOVARN_DRIVE_D", nullptr);
  TestHost posix;
  HostText path;
  EXPECT_TRUE(posix.platform.HostPath("C:\\BBS\\STATUS.DAT", &path));
  // Nothing is spelled BBS/STATUS.DAT on a case-sensitive host, so each component is looked up
  // without regard to case and the answer carries the directory's own spelling.
  EXPECT_EQ(path.view(), drive.path + "/bbs/status.dat");
  // A name not there yet keeps its own spelling behind the directories that are.
  EXPECT_TRUE(posix.platform.HostPath("c:/BBS/NEW.DIR", &path));
  EXPECT_EQ(path.view(), drive.path + "/bbs/NEW.DIR");
  EXPECT_FALSE(posix.platform.HostPath("D:\\BBS\\STATUS.DAT", &path));
  // path still held the NEW.DIR answer, so this shows that a failed call empties it.
  EXPECT_TRUE(path.empty());

  MemoryPlatform memory;
  memory.unmapped_drives = "D";
  EXPECT_TRUE(memory.HostPath("c:/bbs/status.dat", &path));
  // The in-memory host answers with a DOS name in upper case with backslashes, not with a path of
  // the real file system.
  EXPECT_EQ(path.view(), "C:\\BBS\\STATUS.DAT");
  EXPECT_FALSE(memory.HostPath("d:\\BBS\\STATUS.DAT", &path));
}

}  // namespace
}  // namespace kovarn
