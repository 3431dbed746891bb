// kovarn_inspect as a sysop reads a board with it: by DOS names, with the users' names, the log's
// last lines, code page 437 as Unicode, and files that are not of the kind asked said so first.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/door_process.h"

namespace kovarn {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::TempTree;

struct InspectRun : ::testing::Test {
  TempTree tree;
  std::vector<std::string> env;

  InspectRun() {
    ProcessResult made =
        RunProcess(std::string(KOVARN_BUILD_DIR) + "/kovarn_sample", {tree.path, "dos"});
    EXPECT_EQ(made.exit_code, 0) << made.errors;
    env = {"KOVARN_DRIVE_C=" + tree.path + "/c", "LC_ALL=C.UTF-8"};
  }

  ProcessResult Inspect(const std::vector<std::string>& args,
                        const std::vector<std::string>& more_env = {}) {
    std::vector<std::string> with = more_env;
    for (const std::string& entry : env) {
      bool replaced = false;
      for (const std::string& more : more_env) {
        replaced = replaced || more.substr(0, more.find('=')) == entry.substr(0, entry.find('='));
      }
      if (!replaced) with.push_back(entry);
    }
    return RunProcess(std::string(KOVARN_BUILD_DIR) + "/kovarn_inspect", args, with,
                      {"KOVARN_DRIVE_D", "LANG", "LC_CTYPE"}, tree.path);
  }
};

TEST_F(InspectRun, TakesTheNamesTheDoorTakes) {
  const std::string user2 =
      "  user 2 'JOHN DOE': uploaded 12 files, 1200 KB; downloaded 40 files, 3400 KB; point "
      "credit 25\n";
  for (const std::string name : {"C:\\BBS\\DATA\\USER.LST", "c:/bbs/data/user.lst",
                                 "C:\\bbs/Data\\User.Lst", "c/bbs/data/USER.LST"}) {
    SCOPED_TRACE(name);
    ProcessResult result = Inspect({"user", name, "2"});
    EXPECT_EQ(result.exit_code, 0) << result.errors;
    EXPECT_EQ(result.output, user2);
  }
  ProcessResult unmapped = Inspect({"zlog", "D:\\BBS\\DATA\\ZLOG.DAT"});
  EXPECT_EQ(unmapped.exit_code, 1);
  EXPECT_EQ(unmapped.output, "");
  EXPECT_EQ(unmapped.errors,
            "kovarn_inspect: D:\\BBS\\DATA\\ZLOG.DAT: its drive is not mapped (set "
            "KOVARN_DRIVE_D)\n");
}

TEST_F(InspectRun, FileNotOfItsKindIsSaidSoFirst) {
  // USER.LST's 4 records of 893 bytes are 24 *.DIR records and 68 bytes.
  ProcessResult dir = Inspect({"dir", "C:\\BBS\\DATA\\USER.LST"});
  EXPECT_EQ(dir.exit_code, 1);
  EXPECT_EQ(dir.output.substr(0, dir.output.find('\n') + 1),
            "not a whole number of 146-byte records, as a *.DIR file is: 24 records and 68 "
            "bytes more\n");
  tree.Write("short.dat", std::string(10, 'z'));
  const struct {
    const char* kind;
    std::string line;
  } kShort[] = {
      {"zlog", "not a ZLOG.DAT: 10 bytes, less than one 45-byte record\n"},
      {"user", "not a USER.LST: 10 bytes, less than one 893-byte record\n"},
      {"dir", "not a *.DIR file: 10 bytes, less than one 146-byte record\n"},
      {"status", "not a STATUS.DAT: 10 bytes, less than one 5666-byte record\n"},
      {"bilog", "not a BILOG.BIN: 10 bytes, less than one 236-byte record\n"},
  };
  for (const auto& c : kShort) {
    SCOPED_TRACE(c.kind);
    ProcessResult result = Inspect({c.kind, tree.Path("short.dat")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.output, c.line);
  }
}

TEST_F(InspectRun, LogTailAndCodePage437) {
  // A name in code page 437 (0x82 e acute, 0xB0 a shade block) and a control byte.
  tree.Write("c/bbs/SYSOP.LOG", "   \x03\x03one\r\n   \x03\x03two\r\n   \x03\x07Ren\x82 \xB0\x01\r\n");
  ProcessResult tail = Inspect({"log", "C:\\BBS\\SYSOP.LOG", "--tail", "2"});
  EXPECT_EQ(tail.exit_code, 0) << tail.errors;
  EXPECT_EQ(tail.output, "     {3}{3}two\n     {3}{7}Ren\xC3\xA9 \xE2\x96\x91{1}\n");
  ProcessResult plain = Inspect({"log", "C:\\BBS\\SYSOP.LOG", "--tail", "1"}, {"LC_ALL=C"});
  EXPECT_EQ(plain.output, "     {3}{7}Ren? ?{1}\n");
  ProcessResult all = Inspect({"log", "C:\\BBS\\SYSOP.LOG", "--tail", "9"});
  EXPECT_EQ(all.output.substr(0, 16), "     {3}{3}one\n ");
}

}  // namespace
}  // namespace kovarn
