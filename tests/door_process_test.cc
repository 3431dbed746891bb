/*
 * Checks the process and tree helpers against a real shell and the real file system. The first
 * test sets variables in its own process, runs sh, and compares exit code and both streams; the
 * others cover failed or killed programs and the tree's life from creation to removal.
 */
#include "tests/door_process.h"

#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace kovarn::testing {
namespace {

TEST(PosixDoorProcess, RunsWithItsOwnEnvironmentDirectoryAndStreams) {
  TempTree tree;
  tree.MakeDir("node1");
  setenv("KOVARN_HELPER_KEPT", "kept", 1);
  setenv("KOVARN_HELPER_GONE", "still here", 1);
  setenv("KOVARN_HELPER_NEW", "old", 1);
  // The form ${NAME-unset} prints "unset" only for an absent variable, not an empty one. The cat
  // ends at once because standard input is /dev/null.
  const ProcessResult result = RunProcess(
      "sh",
      {"-c",
       "echo \"$1|$KOVARN_HELPER_KEPT|${KOVARN_HELPER_GONE-unset}|$KOVARN_HELPER_NEW|$(pwd)\"; "
       "echo to-stderr >&2; echo after; cat; exit 7",
       "sh", "first arg"},
      {"KOVARN_HELPER_NEW=new=value"}, {"KOVARN_HELPER_GONE"}, tree.Path("node1"));
  unsetenv("KOVARN_HELPER_KEPT");
  unsetenv("KOVARN_HELPER_GONE");
  unsetenv("KOVARN_HELPER_NEW");
  EXPECT_EQ(result.exit_code, 7);
  EXPECT_EQ(result.output, "first arg|kept|unset|new=value|" + tree.Path("node1") + "\nafter\n");
  EXPECT_EQ(result.errors, "to-stderr\n");
}

TEST(PosixDoorProcess, ReportsProgramsThatCouldNotRunOrWereKilled) {
  EXPECT_EQ(RunProcess("/nonexistent/kovarn", {}).exit_code, 127);
  EXPECT_EQ(RunProcess("sh", {"-c", "kill -TERM $$"}).exit_code, 128 + 15);
}

TEST(PosixDoorProcess, TempTreeHoldsFilesAndIsRemovedWhateverTheirModes) {
  std::string root;
  {
    TempTree tree;
    root = tree.path;
    ASSERT_EQ(root.rfind("/tmp/", 0), 0u);
    // The explicit length 3 keeps the NUL byte, where a plain literal would stop at "a".
    tree.Write("bbs/data/general.dir", std::string("a\0b", 3));
    EXPECT_EQ(tree.Read("bbs/data/general.dir"), std::string("a\0b", 3));
    EXPECT_TRUE(tree.Exists("bbs/data"));
    EXPECT_EQ(tree.Read("bbs/missing"), "");
    EXPECT_FALSE(tree.Exists("bbs/missing"));
    tree.SetMode("bbs/data/general.dir", 0444);
    struct stat info;
    ASSERT_EQ(stat(tree.Path("bbs/data/general.dir").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
    // Without write permission on this directory its file cannot be unlinked by an ordinary user,
    // so removal relies on the destructor restoring the mode.
    tree.SetMode("bbs/data", 0500);
  }
  struct stat info;
  EXPECT_NE(stat(root.c_str(), &info), 0);
}

}  // namespace
}  // namespace kovarn::testing
