// The conventions every program of the door keeps: --help (or -h) and --version answer and touch
// no file; a first word that begins with "-" and is none of its options runs nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "bbsfiles/statistics.h"
#include "tests/door_fixture.h"
#include "tests/door_process.h"
#include "tests/record_bytes.h"
#include "tests/report_lines.h"

namespace kovarn {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::TempTree;

std::map<std::string, std::string> TreeBytes(const TempTree& tree) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.path)) {
    files[std::filesystem::relative(entry.path(), tree.path).string()] =
        entry.is_regular_file() ? tree.Read(std::filesystem::relative(entry.path(), tree.path))
                                : "<dir>";
  }
  return files;
}

// A whole board in the tree, the current directory of every run, with a transfer log to book,
// a path file to use up and a transfer program that leaves a mark: a door run would change it.
// Returns the environment that points the door at it.
std::vector<std::string> LayBoard(TempTree& tree) {
  const std::string bbs = tree.path + "/";
  fixture::Bbs board;
  board.directories.clear();
  board.Add("status", "STATUS.DAT", testing::StatusBytes(bbs, bbs));
  board.Add("log", "SYSOP.LOG", "earlier line\r\n\x1A");
  board.Add("config", "BIMODEM.CFG", testing::ConfigBytes());
  board.Add("bilog", "BILOG.BIN", std::string(kTransferLogRecordSize, 'R'));
  board.Add("ko-varn.pth", "KO-VARN.PTH", "C:\\FILES\\\r\n");
  board.Add("user", "USER.LST", std::string(3 * kUserRecordSize, 'u'));
  board.Add("zlog", "ZLOG.DAT", std::string(kSystemRecordSize, 'z'));
  board.Add("program", "BIMODEM.COM", "#!/bin/sh\ntouch ran\n");
  board.LayIn(tree.path);
  tree.SetMode("BIMODEM.COM", 0755);
  return {"BBS=" + bbs, "KVCFG=" + bbs, "NO_COLOR=1",
          "KOVARN_STANDIN_SCENARIO=" + tree.Path("none.txt")};
}

TEST(CommandConventions, HelpAndVersionAnswerOnEveryProgramAndTouchNothing) {
  TempTree tree;
  const std::vector<std::string> env = LayBoard(tree);
  const auto before = TreeBytes(tree);
  const std::string line_end_of[] = {"\n", "\n", "\n", "\n", "\n", "\n"};
  const std::string programs[] = {"kovarn", "kovarn_inspect", "kovarn_sample", "kovarn_standin",
                                  "kovarn_dosbox", "kovarn_node"};
  for (std::size_t i = 0; i < std::size(programs); ++i) {
    const std::string& program = programs[i];
    SCOPED_TRACE(program);
    const std::string exe = std::string(KOVARN_BUILD_DIR) + "/" + program;
    ProcessResult version = RunProcess(exe, {"--version"}, env, {}, tree.path);
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.output, program + " " + KOVARN_VERSION + line_end_of[i]);
    for (const char* word : {"--help", "-h"}) {
      ProcessResult help = RunProcess(exe, {word}, env, {}, tree.path);
      EXPECT_EQ(help.exit_code, 0);
      EXPECT_EQ(help.output.rfind("Usage: " + program + " ", 0), 0u) << word << help.output;
    }
    EXPECT_EQ(TreeBytes(tree), before);
  }
}

// The BBS never passes a word that begins with "-": such a word is a sysop's typo, and a door
// run on it would patch BIMODEM.CFG, use up KO-VARN.PTH, launch and book to the wrong user.
TEST(CommandConventions, AnUnknownOptionRunsNothingOnEveryProgram) {
  TempTree tree;
  const std::vector<std::string> env = LayBoard(tree);
  const std::string bbs = tree.path + "/";
  const auto before = TreeBytes(tree);
  for (const std::string program : {"kovarn", "kovarn_inspect", "kovarn_sample", "kovarn_standin",
                                    "kovarn_dosbox", "kovarn_node"}) {
    const std::string exe = std::string(KOVARN_BUILD_DIR) + "/" + program;
    for (const std::string word : {"--chek", "-x", "--", "-\x7fx"}) {
      SCOPED_TRACE(program + " " + word);
      ProcessResult result = RunProcess(exe, {word, "Q", "2", bbs, bbs + "UPLOADS.DIR", "45",
                                              "JOHN", "DOE"},
                                        env, {}, tree.path);
      EXPECT_EQ(result.exit_code, 2);
      EXPECT_EQ(result.output, "");
      const std::string shown = word == "-\x7fx" ? "-?x" : word;
      const std::string line = "unknown option \"" + shown + "\"; nothing was done (see " +
                               program + " --help)\n";
      if (program == "kovarn") {
        EXPECT_EQ(testing::Unstamped(result.errors), "kovarn: " + line);
        EXPECT_EQ(testing::StampCallers(result.errors), "kovarn[user 2, " + bbs + "]: \n");
      } else {
        EXPECT_EQ(result.errors, program + ": " + line);
      }
      EXPECT_EQ(TreeBytes(tree), before);
    }
  }
}

}  // namespace
}  // namespace kovarn
