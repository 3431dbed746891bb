// The transfer program's launch on Windows follows the rules every host follows.

#include <string>

#include <gtest/gtest.h>

#include "platform/launcher.h"
#include "platform/win32/win32_test_helpers.h"
#include "tests/door_process.h"

#ifdef KOVARN_STANDIN

namespace kovarn {
namespace {

using testing::ScopedEnv;
using testing::TempTree;

std::string WindowsPath(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

class Win32Launch : public ::testing::Test {
 protected:
  Win32Launch() : scenario_("KOVARN_STANDIN_SCENARIO", tree.Path("scenario.txt").c_str()) {
    tree.Write("scenario.txt", "record " + tree.Path("seen") + "\nkeep-log\n");
    tree.Write("BILOG.BIN", "");
  }

  // A command text of length characters that names the stand-in's log.
  std::string CommandText(std::size_t length = 0) const {
    const std::string log = " /\x10" + WindowsPath(tree.Path("BILOG.BIN"));
    return "/T45" + std::string(length > log.size() + 4 ? length - log.size() - 4 : 0, 'x') + log;
  }

  // The stand-in run as the program, as BIMODEM.COM would be.
  Status Launch(std::string_view command_text) {
    Win32Platform host;
    bool started = false;
    return host.Launch(WindowsPath(KOVARN_STANDIN), command_text, &started);
  }

  TempTree tree;
  ScopedEnv scenario_;
};

// A setting of blanks only is no launcher: the program runs directly. One too long to take is
// not cut into another command: nothing runs, and the check says so too.
TEST_F(Win32Launch, BlankOrOverlongLauncherSettings) {
  {
    ScopedEnv blank("KOVARN_LAUNCHER", " \t  ");
    EXPECT_EQ(Launch(CommandText()), Status::kOk);
    EXPECT_TRUE(tree.Exists("seen"));
  }
  const std::string overlong = WindowsPath(KOVARN_STANDIN) + " " + std::string(kMaxLauncherText, 'x');
  ScopedEnv set("KOVARN_LAUNCHER", overlong.c_str());
  tree.Write("scenario.txt", "record " + tree.Path("overlong") + "\n");
  EXPECT_EQ(Launch(CommandText()), Status::kIoError);
  EXPECT_FALSE(tree.Exists("overlong"));
  Win32Platform host;
  HostText runs, reason;
  EXPECT_EQ(host.CheckLaunch(WindowsPath(KOVARN_STANDIN), &runs), Status::kIoError);
  host.LastFailure(&reason);
  EXPECT_EQ(reason.view(), kLauncherTooLongWords);
}

// A command text is passed whole or not at all.
TEST_F(Win32Launch, CommandTextIsNeverPassedCut) {
  EXPECT_EQ(Launch(CommandText(kMaxCommandText + 1)), Status::kIoError);
  EXPECT_FALSE(tree.Exists("seen"));
  ASSERT_EQ(CommandText(kMaxCommandText).size(), kMaxCommandText);
  EXPECT_EQ(Launch(CommandText(kMaxCommandText)), Status::kOk);
  EXPECT_EQ(tree.Read("seen"), CommandText(kMaxCommandText));
}

}  // namespace
}  // namespace kovarn

#endif  // KOVARN_STANDIN
