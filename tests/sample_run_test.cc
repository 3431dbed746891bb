// kovarn_sample lays its board only where it costs nothing: a new or empty directory, or one
// an earlier sample laid; and its run.env serves sh as well as bash.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/door_process.h"

namespace kovarn {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::TempTree;

const std::string kSample = std::string(KOVARN_BUILD_DIR) + "/kovarn_sample";

TEST(SampleRun, RefusesADirectoryThatHoldsSomethingElse) {
  TempTree tree;
  tree.Write("root/notes.txt", "the sysop's own file");
  tree.MakeDir("root/empty-dir");
  ProcessResult result = RunProcess(kSample, {tree.Path("root"), "dos"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors, "kovarn_sample: " + tree.Path("root") +
                               ": not empty, and no earlier sample lies there (no "
                               ".kovarn-sample); nothing was changed: give a new or empty "
                               "directory\n");
  EXPECT_EQ(tree.Read("root/notes.txt"), "the sysop's own file");
  EXPECT_TRUE(std::filesystem::is_directory(tree.Path("root/empty-dir")));
  EXPECT_FALSE(tree.Exists("root/run.env"));

  tree.Write("file", "a file");
  result = RunProcess(kSample, {tree.Path("file"), "dos"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.errors,
            "kovarn_sample: " + tree.Path("file") + ": not a directory; nothing was changed\n");
  EXPECT_EQ(tree.Read("file"), "a file");
}

// A new directory, an empty one, and one an earlier sample laid: each gets the board, the last
// without what was left in it. A link in it goes, never what it points to.
TEST(SampleRun, LaysANewAnEmptyOrAnEarlierSamplesDirectory) {
  TempTree tree;
  ASSERT_EQ(RunProcess(kSample, {tree.Path("new/root"), "dos"}).exit_code, 0);
  EXPECT_TRUE(tree.Exists("new/root/run.env"));
  tree.MakeDir("empty");
  ASSERT_EQ(RunProcess(kSample, {tree.Path("empty"), "host"}).exit_code, 0);
  EXPECT_TRUE(tree.Exists("empty/run.env"));

  tree.Write("kept/precious.txt", "not the sample's");
  tree.Write("new/root/left-over.txt", "from trying the door");
  std::filesystem::create_directory_symlink(tree.Path("kept"), tree.Path("new/root/link"));
  ProcessResult again = RunProcess(kSample, {tree.Path("new/root"), "dos"});
  EXPECT_EQ(again.exit_code, 0) << again.errors;
  EXPECT_FALSE(tree.Exists("new/root/left-over.txt"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tree.Path("new/root/link"))));
  EXPECT_EQ(tree.Read("kept/precious.txt"), "not the sample's");
  EXPECT_TRUE(tree.Exists("new/root/c/bbs/STATUS.DAT"));
}

// The board's run.env, sourced by sh and by bash, gives the door what a check finds fit.
TEST(SampleRun, RunEnvServesShAndBash) {
  TempTree tree;
  for (const char* layout : {"dos", "host"}) {
    const std::string root = tree.Path(layout);
    ASSERT_EQ(RunProcess(kSample, {root, layout}).exit_code, 0);
    for (const char* shell : {"sh", "bash"}) {
      SCOPED_TRACE(std::string(layout) + " under " + shell);
      ProcessResult result = RunProcess(
          shell, {"-c", ". ./run.env && exec \"$0\" --check $DOOR_ARGS", KOVARN_EXE},
          {}, {"KOVARN_LAUNCHER", "BBS", "KVCFG", "KOVARN_DRIVE_C"}, root);
      EXPECT_EQ(result.exit_code, 0) << result.output << result.errors;
      EXPECT_NE(result.output.find("Verdict: a door run with these parameters would get through."),
                std::string::npos)
          << result.output;
    }
  }
}

}  // namespace
}  // namespace kovarn
