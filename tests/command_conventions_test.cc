// The conventions every program of the door keeps: --help and --version answer and touch no file.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/door_process.h"
#include "tests/record_bytes.h"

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

TEST(CommandConventions, HelpAndVersionAnswerOnEveryProgramAndTouchNothing) {
  // A whole board in the current directory and the environment: a door run would change it.
  TempTree tree;
  const std::string bbs = tree.path + "/";
  tree.Write("STATUS.DAT", testing::StatusBytes(bbs, bbs));
  tree.Write("SYSOP.LOG", "earlier line\r\n\x1A");
  tree.Write("BIMODEM.CFG", testing::ConfigBytes());
  tree.Write("BILOG.BIN", "");
  tree.Write("USER.LST", std::string(893, 'u'));
  tree.Write("ZLOG.DAT", std::string(45, 'z'));
  const auto before = TreeBytes(tree);
  const std::vector<std::string> env = {"BBS=" + bbs, "KVCFG=" + bbs, "NO_COLOR=1",
                                        "KOVARN_STANDIN_SCENARIO=" + tree.Path("none.txt")};
  const std::string line_end_of[] = {"\r\n", "\n", "\n", "\n", "\n"};
  const std::string programs[] = {"kovarn", "kovarn_inspect", "kovarn_sample", "kovarn_standin",
                                  "kovarn_dosbox"};
  for (std::size_t i = 0; i < std::size(programs); ++i) {
    const std::string& program = programs[i];
    SCOPED_TRACE(program);
    const std::string exe = std::string(KOVARN_BUILD_DIR) + "/" + program;
    ProcessResult version = RunProcess(exe, {"--version"}, env, {}, tree.path);
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.output, program + " " + KOVARN_VERSION + line_end_of[i]);
    ProcessResult help = RunProcess(exe, {"--help"}, env, {}, tree.path);
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.output.rfind("Usage: " + program + " ", 0), 0u) << help.output;
    EXPECT_EQ(TreeBytes(tree), before);
  }
}

}  // namespace
}  // namespace kovarn
