// kovarn_inspect as a sysop reads a board with it: by DOS names, with the users' names, the log's
// last lines, code page 437 as Unicode, and files that are not of the kind asked said so first.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>

#include <string>
#include <vector>

#include "handoff/kept_config.h"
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
    // "--limit" first: the run is killed after 30 seconds.
    std::string program = std::string(KOVARN_BUILD_DIR) + "/kovarn_inspect";
    std::vector<std::string> words = args;
    if (!words.empty() && words[0] == "--limit") {
      words[0] = program;
      words.insert(words.begin(), {"-s", "KILL", "30"});
      program = "timeout";
    }
    return RunProcess(program, words, with, {"KOVARN_DRIVE_D", "LANG", "LC_CTYPE"}, tree.path);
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

// KO-VARN.SAV as the door reads it: whose call was cut short, when, and the receive
// directories it puts back; one not written whole is said so.
TEST_F(InspectRun, KeptConfigurationShowsTheCallCutShort) {
  std::string config(kBimodemConfigSize, '\0');
  config[kReceiveDirAt] = 6;
  config.replace(kReceiveDirAt + 1, 6, "C:\\IN\\");
  std::uint8_t record[kKeptConfigSize];
  BuildKeptConfig(reinterpret_cast<const std::uint8_t*>(config.data()), 7,
                  DateTime{2026, 12, 25, 18, 20, 5}, record);
  const std::string whole(reinterpret_cast<const char*>(record), kKeptConfigSize);
  tree.Write("kept.sav", whole);
  ProcessResult result = Inspect({"kept", tree.Path("kept.sav")});
  EXPECT_EQ(result.exit_code, 0) << result.errors;
  EXPECT_EQ(result.output,
            "  left by user 7's call of 12/25/26 18:20, cut short: the next run puts this record 0 "
            "back into BIMODEM.CFG\n  receive dir 'C:\\IN\\'\n  alt receive dir ''\n");
  tree.Write("kept.sav", whole.substr(0, 300));
  result = Inspect({"kept", tree.Path("kept.sav")});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output, "not a whole KO-VARN.SAV: 300 bytes; a kept configuration has 574: "
                           "the door does not use it\n");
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

// A FIFO would wait for a writer and /dev/zero never ends: neither is read, for any kind. A
// 20 GB file (sparse: zeros, then two lines at its end) is shown as any file is, reading only
// the records shown. Each run is given a time limit, so that a tool that reads the whole file
// fails here instead of hanging.
TEST_F(InspectRun, OnlyRegularFilesAreReadAndOnlyTheRecordsShown) {
  ASSERT_EQ(mkfifo(tree.Path("fifo").c_str(), 0600), 0);
  const std::string kinds[] = {"dir", "user", "zlog", "bilog", "status", "cfg", "kept", "log"};
  const struct {
    std::string name;
    std::string why;
  } refused[] = {
      {tree.Path("fifo"), "not a regular file (a FIFO)"},
      {"/dev/zero", "not a regular file (a device)"},
      {tree.Path("c/bbs"), "a directory"},
  };
  for (const auto& r : refused) {
    for (const std::string& kind : kinds) {
      SCOPED_TRACE(kind + " " + r.name);
      ProcessResult result = Inspect({"--limit", kind, r.name});
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(result.output, "");
      EXPECT_EQ(result.errors, "kovarn_inspect: " + r.name + " (" + r.name + "): " + r.why + "\n");
    }
  }

  const std::uint64_t kHuge = std::uint64_t{20} << 30;
  const std::string tail = "\r\n   \x03\x03one\r\n   \x03\x03two\r\n";
  {
    const int fd = open(tree.Path("huge").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(kHuge - tail.size())),
              static_cast<ssize_t>(tail.size()));
    close(fd);
  }
  const std::string huge = tree.Path("huge");
  const struct {
    std::vector<std::string> args;
    std::string output;
  } shown[] = {
      {{"log", huge, "--tail", "2"}, "     {3}{3}one\n     {3}{3}two\n"},
      {{"log", huge, std::to_string(kHuge - 10)}, "     {3}{3}two\n"},
      {{"user", huge, "3"},
       "not a whole number of 893-byte records, as a USER.LST is: 24047969 records and 163 "
       "bytes more\n  user 3 '': uploaded 0 files, 0 KB; downloaded 0 files, 0 KB; point "
       "credit 0\n"},
      {{"zlog", huge},
       "not a whole number of 45-byte records, as a ZLOG.DAT is: 477218588 records and 20 "
       "bytes more\n  system: uploaded 0 files, 0 KB; downloaded 0 files, 0 KB\n"},
      {{"cfg", huge}, "  receive dir ''\n  alt receive dir ''\n"},
  };
  for (const auto& c : shown) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = {"--limit"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult result = Inspect(args);
    EXPECT_EQ(result.output, c.output) << result.errors;
  }
}

}  // namespace
}  // namespace kovarn
