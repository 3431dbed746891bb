// kovarn_inspect.exe on what is no regular file: a device name such as NUL, and a directory,
// are refused without a read; a regular file is shown a record at a time. Both streams end
// their lines as text files do on Windows.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/door_process.h"

namespace kovarn {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::TempTree;
using testing::WindowsPath;

ProcessResult Inspect(const TempTree& tree, const std::vector<std::string>& args) {
  return RunProcess(WindowsPath(std::string(KOVARN_BUILD_DIR) + "/kovarn_inspect.exe"), args, {},
                    {}, tree.path);
}

TEST(InspectRunWin32, OnlyRegularFilesAreRead) {
  TempTree tree;
  tree.MakeDir("dir");
  const struct {
    std::string name;
    std::string why;
  } refused[] = {
      {"NUL", "not a regular file (a device)"},
      {tree.Path("dir"), "a directory"},
  };
  for (const auto& r : refused) {
    for (const char* kind : {"zlog", "log"}) {
      SCOPED_TRACE(std::string(kind) + " " + r.name);
      ProcessResult result = Inspect(tree, {kind, r.name});
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(result.output, "");
      EXPECT_EQ(result.errors, "kovarn_inspect: " + r.name + " (" + r.name + "): " + r.why + "\r\n");
    }
  }
  tree.Write("SYSOP.LOG", "   \x03\x03one\r\n   \x03\x03two\r\n");
  ProcessResult tail = Inspect(tree, {"log", tree.Path("SYSOP.LOG"), "--tail", "1"});
  EXPECT_EQ(tail.exit_code, 0) << tail.errors;
  EXPECT_EQ(tail.output, "     {3}{3}two\r\n");
}

}  // namespace
}  // namespace kovarn
