#include <gtest/gtest.h>

#include "platform/win32/win32_test_helpers.h"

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
  for (const auto& c : cases) EXPECT_EQ(ConsoleEventIsStop(c.event, c.program_running), c.stop) << c.what;
}

}  // namespace
}  // namespace kovarn
