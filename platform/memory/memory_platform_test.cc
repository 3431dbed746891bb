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
