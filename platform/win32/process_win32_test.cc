// The door's process on Windows: the console's stop events, and the transfer program's launch
// by the rules every host follows.

#include <string>

#include <gtest/gtest.h>

#include "platform/launcher.h"
#include "platform/win32/win32_test_helpers.h"
#include "tests/door_process.h"

namespace kovarn {
namespace {

// The console's control events as POSIX takes its signals: Ctrl-C and Ctrl-Break (SIGINT and
// SIGQUIT) stop the door, but while the transfer program runs they are the program's; a close,
// logoff or shutdown (SIGHUP) is a hang-up at any time. Wine cannot deliver these events, so the
// rule is asked here.
TEST(Win32Process, CtrlCAndCtrlBreakAreTheProgramsWhileItRuns) {
  const struct {
    const char* what;
    DWORD event;
    bool program_running;
    bool stop;
  } cases[] = {
      {"Ctrl-C while the program runs", CTRL_C_EVENT, true, false},
      {"Ctrl-Break while the program runs", CTRL_BREAK_EVENT, true, false},
      {"a console close while the program runs", CTRL_CLOSE_EVENT, true, true},
      {"a logoff while the program runs", CTRL_LOGOFF_EVENT, true, true},
      {"a shutdown while the program runs", CTRL_SHUTDOWN_EVENT, true, true},
      {"Ctrl-C at other times", CTRL_C_EVENT, false, true},
      {"Ctrl-Break at other times", CTRL_BREAK_EVENT, false, true},
      {"a console close at other times", CTRL_CLOSE_EVENT, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConsoleEventIsStop(c.event, c.program_running), c.stop) << c.what;
  }
}

}  // namespace
}  // namespace kovarn

#ifdef KOVARN_STANDIN

namespace kovarn {
namespace {

using testing::ScopedEnv;
using testing::TempTree;
using testing::WindowsPath;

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
  HostText runs;
  const Status runnable = host.CheckLaunch(WindowsPath(KOVARN_STANDIN), &runs);
  EXPECT_EQ(runnable, Status::kIoError);
  EXPECT_EQ(runnable.words(), kLauncherTooLongWords);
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
