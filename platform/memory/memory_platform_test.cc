#include "platform/memory/memory_platform.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/find_all_testing.h"

namespace kovarn {
namespace {

using testing::FindAll;

// The in-memory host answers what the POSIX host answers, so that a test on it proves what
// the door does on a real host.
TEST(MemoryHost, ReadOnlyFilesAndDirectoriesAnswerAsOnARealHost) {
  MemoryPlatform host;
  host.AddFile("C:\\BBS\\STATUS.DAT", "keep", /*read_only=*/true);
  host.AddDirectory("C:\\BBS\\UPLOAD.DIR");
  FileHandle file = kNoFile;
  EXPECT_EQ(host.OpenExisting("C:\\BBS\\STATUS.DAT", &file), Status::kReadOnly);
  EXPECT_EQ(host.OpenForAppend("C:\\BBS\\STATUS.DAT", &file), Status::kReadOnly);
  EXPECT_EQ(host.CreateOrEmpty("C:\\BBS\\STATUS.DAT", &file), Status::kReadOnly);
  EXPECT_EQ(host.RemoveFile("C:\\BBS\\STATUS.DAT"), Status::kReadOnly);
  EXPECT_EQ(host.FileBytes("C:\\BBS\\STATUS.DAT"), "keep");
  for (const char* name : {"C:\\BBS\\UPLOAD.DIR", "C:\\BBS\\MISSING.DIR"}) {
    EXPECT_EQ(host.OpenExisting(name, &file), Status::kNotFound) << name;
    EXPECT_EQ(host.OpenForAppend(name, &file), Status::kNotFound) << name;
    EXPECT_EQ(host.RemoveFile(name), Status::kNotFound) << name;
  }
  EXPECT_EQ(host.CreateOrEmpty("C:\\BBS\\UPLOAD.DIR", &file), Status::kNotFound);
  EXPECT_EQ(file, kNoFile);
  EXPECT_EQ(host.OpenHandles(), 0);
}

TEST(MemoryHost, NamesMeanWhatTheHostsMakeOfThem) {
  MemoryPlatform host;
  host.AddFile("C:\\BBS\\DATA\\status.dat", "s");
  FileHandle file = kNoFile;
  for (const char* name :
       {"c:/bbs/data/STATUS.DAT", "C:\\\\BBS//DATA\\status.dat\\", "C:BBS\\DATA\\STATUS.DAT"}) {
    ASSERT_EQ(host.OpenExisting(name, &file), Status::kOk) << name;
    host.Close(file);
  }
  EXPECT_EQ(host.OpenExisting("BBS\\DATA\\STATUS.DAT", &file), Status::kNotFound);
  EXPECT_EQ(host.OpenExisting("\\BBS\\DATA\\STATUS.DAT", &file), Status::kNotFound);
}

TEST(MemoryHost, NamesHoldingANulNameNoFile) {
  MemoryPlatform host;
  host.AddFile("C:\\BBS\\UPLOADS.DIR", "d");
  const std::string name = std::string("C:\\BBS\\UPLOADS.DIR") + '\0' + "SYSOP.LOG";
  FileHandle file = kNoFile;
  EXPECT_EQ(host.OpenForAppend(name, &file), Status::kNotFound);
  EXPECT_EQ(host.CreateOrEmpty(name, &file), Status::kNotFound);
  EXPECT_EQ(host.RemoveFile(name), Status::kNotFound);
  EXPECT_EQ(host.RenameFile("C:\\BBS\\UPLOADS.DIR", name), Status::kNotFound);
  EXPECT_TRUE(FindAll(host, name).empty());
  EXPECT_EQ(host.FileBytes("C:\\BBS\\UPLOADS.DIR"), "d");
}

// As on the POSIX host: a rename replaces a file in one step, but never a read-only file or a
// directory.
TEST(MemoryHost, RenameReplacesAsOnARealHost) {
  MemoryPlatform host;
  host.AddFile("C:\\BIM\\BMPATH.OL$", "new");
  host.AddFile("C:\\BIM\\bmpath.old", "old");
  host.AddFile("C:\\BIM\\LOCKED", "keep", /*read_only=*/true);
  host.AddDirectory("C:\\BIM\\DIR");
  host.AddFile("C:\\BIM\\X", "x");
  EXPECT_EQ(host.RenameFile("C:\\BIM\\BMPATH.OL$", "C:\\BIM\\BMPATH.OLD"), Status::kOk);
  EXPECT_EQ(host.FileBytes("C:\\BIM\\BMPATH.OLD"), "new");
  EXPECT_FALSE(host.HasFile("C:\\BIM\\BMPATH.OL$"));
  EXPECT_EQ(host.RenameFile("C:\\BIM\\X", "C:\\BIM\\LOCKED"), Status::kReadOnly);
  EXPECT_EQ(host.RenameFile("C:\\BIM\\X", "C:\\BIM\\DIR"), Status::kNotFound);
  EXPECT_EQ(host.RenameFile("C:\\BIM\\GONE", "C:\\BIM\\NEW"), Status::kNotFound);
  EXPECT_EQ(host.FileBytes("C:\\BIM\\LOCKED"), "keep");
  EXPECT_EQ(FindAll(host, "C:\\BIM\\*.*"),
            (std::vector<std::string>{"bmpath.old", "LOCKED", "DIR", "X"}));
}

TEST(MemoryHost, LocksHeldElsewhereAreBusyAndAHostWithoutLocksSaysSo) {
  MemoryPlatform host;
  host.AddFile("C:\\USER.LST", std::string(893, 'u'));
  host.AddFile("C:\\ZLOG.DAT", std::string(45, 'z'));
  host.LockElsewhere("c:/user.lst");
  FileHandle users = kNoFile, zlog = kNoFile;
  ASSERT_EQ(host.OpenExisting("C:\\USER.LST", &users), Status::kOk);
  ASSERT_EQ(host.OpenExisting("C:\\ZLOG.DAT", &zlog), Status::kOk);
  EXPECT_EQ(host.LockRange(users, 0, 893), Status::kBusy);
  EXPECT_EQ(host.TryLockRange(users, 0, 893), Status::kBusy);
  EXPECT_EQ(host.TryLockRange(zlog, 0, 45), Status::kOk);
  host.locks_supported = false;
  EXPECT_EQ(host.LockRange(zlog, 0, 45), Status::kNotSupported);
  host.Close(users);
  host.Close(zlog);
}

TEST(MemoryHost, SearchUsesTheSharedPatternRule) {
  MemoryPlatform host;
  host.AddFile("C:\\BIM\\BIMODEM", "");
  host.AddFile("C:\\BIM\\bimodem.pth", "");
  host.AddFile("C:\\BIM\\SUB\\BIMODEM.CFG", "");
  host.AddDirectory("C:\\BIM\\Sub");
  host.AddFile("C:\\README", "");
  EXPECT_EQ(FindAll(host, "C:\\BIM\\*.*"),
            (std::vector<std::string>{"BIMODEM", "bimodem.pth", "Sub"}));
  EXPECT_EQ(FindAll(host, "c:/bim/BIMODEM.*"),
            (std::vector<std::string>{"BIMODEM", "bimodem.pth"}));
  EXPECT_EQ(FindAll(host, "C:\\BIM\\SUB\\"), std::vector<std::string>{"Sub"});
  EXPECT_EQ(FindAll(host, "C:\\*.*"), std::vector<std::string>{"README"});
  EXPECT_EQ(FindAll(host, "C:*"), std::vector<std::string>{"README"});
  EXPECT_TRUE(FindAll(host, "C:\\BIM\\").empty());
}

}  // namespace
}  // namespace kovarn
