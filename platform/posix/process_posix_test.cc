#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/launcher.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/posix_test_helpers.h"
#include "tests/door_process.h"

namespace kovarn {
namespace {

using testing::ExitCodeOf;
using testing::RunInChild;
using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempTree;
using testing::TestHost;

TEST(PosixProcess, CommandLineIsTheWordsJoinedByOneBlank) {
  char a0[] = "kovarn", a1[] = "A", a2[] = "12", a3[] = "", a4[] = "C:\\UP\\";
  char* argv[] = {a0, a1, a2, a3, a4, nullptr};
  {
    PosixPlatform host(5, argv);
    EXPECT_EQ(host.CommandLine(), "A 12  C:\\UP\\");
  }
  {
    PosixPlatform host(1, argv);
    EXPECT_EQ(host.CommandLine(), "");
  }
}

TEST(PosixProcess, EnvironmentGivesTheFirst255Characters) {
  const std::string long_value(300, 'x');
  ScopedEnv set("KOVARN_TEST_LONG", long_value.c_str());
  ScopedEnv empty("KOVARN_TEST_EMPTY", "");
  ScopedEnv unset("KOVARN_TEST_UNSET", nullptr);
  TestHost host;
  Text255 value;
  EXPECT_TRUE(host.platform.GetEnvironment("KOVARN_TEST_LONG", &value));
  EXPECT_EQ(value.view(), long_value.substr(0, 255));
  EXPECT_TRUE(host.platform.GetEnvironment("KOVARN_TEST_EMPTY", &value));
  EXPECT_EQ(value, "");
  value.Assign("stale");
  EXPECT_FALSE(host.platform.GetEnvironment("KOVARN_TEST_UNSET", &value));
  EXPECT_EQ(value, "");
}

void OnAlarm(int) {}

TEST(PosixDevices, SleepMsWaitsTheWholeTimeThroughSignals) {
  struct sigaction alarm = {}, saved = {};
  alarm.sa_handler = OnAlarm;  // no SA_RESTART: every tick cuts the sleep short
  sigemptyset(&alarm.sa_mask);
  sigaction(SIGALRM, &alarm, &saved);
  itimerval ticks = {{0, 5000}, {0, 5000}}, off = {};
  setitimer(ITIMER_REAL, &ticks, nullptr);

  TestHost host;
  timespec start = {}, end = {};
  clock_gettime(CLOCK_MONOTONIC, &start);
  host.platform.SleepMs(120);
  clock_gettime(CLOCK_MONOTONIC, &end);

  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &saved, nullptr);
  const long long elapsed_ms =
      (end.tv_sec - start.tv_sec) * 1000LL + (end.tv_nsec - start.tv_nsec) / 1000000;
  EXPECT_GE(elapsed_ms, 120);
}

// A launch whose start the test does not look at.
Status LaunchIn(Platform& host, std::string_view program, std::string_view command_text) {
  bool started = false;
  return host.Launch(program, command_text, &started);
}

// The command text of a real run: the byte 16 stands before the log's full name.
const std::string kCommandText = std::string("/T45 /\x10") + "D:\\BIM\\BILOG.BIN";

class PosixLaunch : public ::testing::Test {
 protected:
  PosixLaunch()
      : drive_("KOVARN_DRIVE_D", tree.path.c_str()),
        out_("KOVARN_TEST_OUT", tree.path.c_str()),
        launcher_("KOVARN_LAUNCHER", nullptr) {}

  // An executable shell script at rel; its output files go to KOVARN_TEST_OUT.
  void Script(const std::string& rel, const std::string& body) {
    tree.Write(rel, "#!/bin/sh\n" + body);
    tree.SetMode(rel, 0755);
  }

  TempTree tree;
  ScopedEnv drive_;
  ScopedEnv out_;
  ScopedEnv launcher_;
};

TEST_F(PosixLaunch, ProgramGetsTheCommandTextAsItsOneArgument) {
  Script("bim/bimodem.com",
         "printf '%s' \"$1\" > \"$KOVARN_TEST_OUT/arg\"\n"
         "printf '%s' \"$#\" > \"$KOVARN_TEST_OUT/argc\"\n"
         "pwd > \"$KOVARN_TEST_OUT/cwd\"\n");
  tree.MakeDir("node1");
  ScopedCwd cwd(tree.Path("node1"));
  const std::string text = kCommandText + " two  words\t*?$HOME'\"\\\xff\x01";
  TestHost host;
  LaunchIn(host.platform, "D:\\BIM\\BIMODEM.COM", text);
  EXPECT_EQ(tree.Read("arg"), text);
  EXPECT_EQ(tree.Read("argc"), "1");
  EXPECT_EQ(tree.Read("cwd"), tree.Path("node1") + "\n");
  EXPECT_FALSE(host.platform.StopRequested());
}

// A command text is passed whole or not at all: one the host would have to cut runs nothing.
TEST_F(PosixLaunch, CommandTextIsNeverPassedCut) {
  Script("bim/bimodem.com", "printf '%s' \"$1\" > \"$KOVARN_TEST_OUT/arg\"\n");
  TestHost host;
  EXPECT_EQ(LaunchIn(host.platform, "D:\\BIM\\BIMODEM.COM", std::string(kMaxCommandText + 1, 'x')),
            Status::kIoError);
  EXPECT_FALSE(tree.Exists("arg"));
  const std::string longest(kMaxCommandText, 'x');
  EXPECT_EQ(LaunchIn(host.platform, "D:\\BIM\\BIMODEM.COM", longest), Status::kOk);
  EXPECT_EQ(tree.Read("arg"), longest);
}

// On a pipe the console's lines are held and written a bufferful at a time; a line on
// standard error and the program's own output still come after the lines before them.
TEST_F(PosixLaunch, ConsoleLinesOnAPipeComeInOrderWithStandardErrorAndTheProgram) {
  Script("bim/bimodem.com", "echo program\n");
  const testing::ChildResult run = RunInChild([] {
    TestHost host;
    Platform& console = host.platform;
    console.Write("one");
    console.EndLine();
    console.ReportLine("kovarn: detail");
    console.Write("two");
    console.EndLine();
    LaunchIn(console, "D:\\BIM\\BIMODEM.COM", kCommandText);
    console.Write("three");
    console.EndLine();
    return 0;
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "one\r\nkovarn: detail\ntwo\r\nprogram\nthree\r\n");
}

TEST_F(PosixLaunch, LauncherWordsRunWithProgramAndTextAppended) {
  tree.Write("bim/bimodem.com", "not executable on this host");
  tree.Write("run-dos.sh", "for a; do printf '%s\\n' \"$a\"; done > \"$KOVARN_TEST_OUT/args\"\n");
  std::string many, many_listed;
  for (int i = 1; i <= 40; ++i) {
    many += " w" + std::to_string(i);
    many_listed += "w" + std::to_string(i) + "\n";
  }
  const struct {
    std::string launcher;
    std::string args;
  } cases[] = {
      {"  sh " + tree.Path("run-dos.sh") + "  --first\t", "--first\n"},
      // Every word is one argument, however many there are.
      {"sh " + tree.Path("run-dos.sh") + many, many_listed},
  };
  for (const auto& c : cases) {
    ScopedEnv set("KOVARN_LAUNCHER", c.launcher.c_str());
    TestHost host;
    LaunchIn(host.platform, "D:\\BIM\\BIMODEM.COM", kCommandText);
    EXPECT_EQ(tree.Read("args"), c.args + tree.Path("bim/bimodem.com") + "\n" + kCommandText + "\n");
  }
}

// A launcher of blanks only is no launcher: the program is run directly. One too long to hold is
// not cut into another command: nothing runs.
TEST_F(PosixLaunch, BlankOrOverlongLauncherSettings) {
  Script("bim/bimodem.com", "printf ran > \"$KOVARN_TEST_OUT/ran\"\n");
  {
    ScopedEnv set("KOVARN_LAUNCHER", " \t  ");
    TestHost host;
    LaunchIn(host.platform, "D:\\BIM\\BIMODEM.COM", kCommandText);
    EXPECT_EQ(tree.Read("ran"), "ran");
  }
  tree.Write("ran", "");
  const std::string overlong = "sh " + std::string(5000, 'x');
  ScopedEnv set("KOVARN_LAUNCHER", overlong.c_str());
  TestHost host;
  LaunchIn(host.platform, "D:\\BIM\\BIMODEM.COM", kCommandText);
  EXPECT_EQ(tree.Read("ran"), "");
}

// A stop that comes after the door's last look but before the fork is seen by the host, which
// holds the stop signals before its own look: nothing is launched.
TEST_F(PosixLaunch, StopJustBeforeTheLaunchLaunchesNothing) {
  Script("bim/bimodem.com", "printf ran > \"$KOVARN_TEST_OUT/ran\"\n");
  const testing::ChildResult result = RunInChild([] {
    TestHost host;
    raise(SIGTERM);
    LaunchIn(host.platform, "D:\\BIM\\BIMODEM.COM", kCommandText);
    return host.platform.StopRequested() ? 0 : 1;
  });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(tree.Read("ran"), "");
}

TEST_F(PosixLaunch, FailedLaunchIsSilentAndTheDoorGoesOn) {
  tree.Write("bim/bimodem.com", "#!/bin/sh\necho should not run\n");  // no execute permission
  ScopedEnv q("KOVARN_DRIVE_Q", nullptr);
  struct {
    const char* program;
    const char* launcher;
  } cases[] = {
      {"D:\\BIM\\MISSING.COM", nullptr},
      {"D:\\BIM\\BIMODEM.COM", nullptr},
      {"Q:\\BIM\\BIMODEM.COM", nullptr},
      {"D:\\BIM\\BIMODEM.COM", "kovarn-no-such-launcher --x"},
  };
  for (const auto& c : cases) {
    ScopedEnv launcher("KOVARN_LAUNCHER", c.launcher);
    const testing::ChildResult result = RunInChild([&] {
      TestHost host;
      host.platform.Write("before");
      host.platform.EndLine();
      LaunchIn(host.platform, c.program, kCommandText);
      host.platform.Write("after");
      host.platform.EndLine();
      return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << c.program;
    EXPECT_EQ(result.output, "before\r\nafter\r\n") << c.program;
  }
}

// --- Stop signals while the program runs ---

// Bits of a door process's exit code.
constexpr int kStopped = 1;   // StopRequested() after the launch
constexpr int kRestored = 2;  // the door's own signal state is back after the launch

struct SignalState {
  sighandler_t int_handler, quit_handler, chld_handler;
  bool term_blocked, hup_blocked, chld_blocked;
  bool operator==(const SignalState&) const = default;
};

SignalState CurrentSignalState() {
  struct sigaction act;
  SignalState state = {};
  sigaction(SIGINT, nullptr, &act);
  state.int_handler = act.sa_handler;
  sigaction(SIGQUIT, nullptr, &act);
  state.quit_handler = act.sa_handler;
  sigaction(SIGCHLD, nullptr, &act);
  state.chld_handler = act.sa_handler;
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  state.term_blocked = sigismember(&mask, SIGTERM) == 1;
  state.hup_blocked = sigismember(&mask, SIGHUP) == 1;
  state.chld_blocked = sigismember(&mask, SIGCHLD) == 1;
  return state;
}

struct RunningDoor {
  pid_t pid = -1;
  int ready = -1;  // what the program writes to its descriptor 9
};

// Forks a door process that launches program, so the signals hit it and not the test runner;
// the door is started with the signal ignored, when one is given.
RunningDoor StartDoor(const std::string& program, int kill_wait_ms, int ignored = 0) {
  RunningDoor door;
  int ready[2];
  if (pipe(ready) != 0) return door;
  std::fflush(nullptr);
  door.pid = fork();
  if (door.pid == 0) {
    close(ready[0]);
    if (ready[1] != 9) {
      dup2(ready[1], 9);
      close(ready[1]);
    }
    const int null_fd = open("/dev/null", O_RDWR);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null_fd, fd);
    if (ignored != 0) signal(ignored, SIG_IGN);
    TestHost host(HostOptions{.kill_wait_ms = kill_wait_ms});
    const SignalState before = CurrentSignalState();
    LaunchIn(host.platform, program, kCommandText);
    const bool restored = CurrentSignalState() == before;
    _exit((host.platform.StopRequested() ? kStopped : 0) | (restored ? kRestored : 0));
  }
  close(ready[1]);
  door.ready = ready[0];
  return door;
}

// One line from the program, or "" when it ended without writing one.
std::string ReadLine(int fd) {
  std::string line;
  char c;
  for (;;) {
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') return line;
    line += c;
  }
}

// Gives up after about ten seconds, so a door that fails to pass the signal on leaves nothing behind.
const char kTrappingProgram[] =
    "trap 'printf TERM > \"$KOVARN_TEST_OUT/signal\"; exit 0' TERM\n"
    "trap 'printf HUP > \"$KOVARN_TEST_OUT/signal\"; exit 0' HUP\n"
    "echo ready >&9\n"
    "i=0; while [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n";

TEST_F(PosixLaunch, StopSignalsArePassedOnToTheProgram) {
  Script("bim/bimodem.com", kTrappingProgram);
  for (const auto& [sig, seen] : {std::pair{SIGTERM, "TERM"}, std::pair{SIGHUP, "HUP"}}) {
    tree.Write("signal", "");
    const RunningDoor door = StartDoor(tree.Path("bim/bimodem.com"), 30000);
    ASSERT_GT(door.pid, 0);
    ASSERT_EQ(ReadLine(door.ready), "ready");
    kill(door.pid, sig);
    EXPECT_EQ(ExitCodeOf(door.pid), kStopped | kRestored) << seen;
    EXPECT_EQ(tree.Read("signal"), seen);
    close(door.ready);
  }
}

TEST_F(PosixLaunch, ProgramThatIgnoresTheStopIsKilledAfterTheWait) {
  Script("bim/bimodem.com",
         "trap '' TERM\n"
         "echo $$ >&9\n"
         "exec 9>&-\n"
         "i=0; while [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\n"
         "printf survived > \"$KOVARN_TEST_OUT/survived\"\n");
  const RunningDoor door = StartDoor(tree.Path("bim/bimodem.com"), 100);
  ASSERT_GT(door.pid, 0);
  const pid_t program = std::stoi("0" + ReadLine(door.ready));
  ASSERT_GT(program, 0);
  kill(door.pid, SIGTERM);
  EXPECT_EQ(ExitCodeOf(door.pid), kStopped | kRestored);
  EXPECT_EQ(tree.Read("survived"), "");
  // The door waited for the killed program, so it is gone, not a zombie.
  EXPECT_EQ(kill(program, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  close(door.ready);
}

// What the program started (a wrapper script's emulator) is in its process group: a stop and
// the final kill reach it, and it is gone before the door goes on, also when the program itself
// ended and left it running.
TEST_F(PosixLaunch, TheProgramsWholeGroupIsGoneBeforeTheDoorGoesOn) {
  // The grandchild ignores SIGTERM from its start; the program waits until it is running.
  const std::string grandchild =
      "sh -c 'echo $$ >&9; exec 9>&-; : > \"$KOVARN_TEST_OUT/started\"; sleep 5; "
      "printf survived > \"$KOVARN_TEST_OUT/survived\"' &\n"
      "exec 9>&-\n"
      "while [ ! -e \"$KOVARN_TEST_OUT/started\" ]; do sleep 0.01; done\n";
  for (const bool stopped : {true, false}) {
    SCOPED_TRACE(stopped ? "stopped while it runs" : "left behind");
    ::unlink(tree.Path("started").c_str());
    Script("bim/bimodem.com", "trap '' TERM\n" + grandchild + (stopped ? "trap - TERM\nwait\n" : "exit 0\n"));
    const RunningDoor door = StartDoor(tree.Path("bim/bimodem.com"), 100);
    ASSERT_GT(door.pid, 0);
    const pid_t left = std::stoi("0" + ReadLine(door.ready));
    ASSERT_GT(left, 0);
    if (stopped) kill(door.pid, SIGTERM);
    EXPECT_EQ(ExitCodeOf(door.pid), (stopped ? kStopped : 0) | kRestored);
    const bool gone = kill(left, 0) != 0 && errno == ESRCH;
    EXPECT_TRUE(gone);
    if (!gone) kill(left, SIGKILL);
    close(door.ready);
  }
}

// Under nohup a hang-up while the program runs is no stop: the door neither takes it nor
// passes it on, and the program runs to its end (a door that took it would kill the program
// after the wait of 100 ms). The same for SIGTERM ignored from the start.
TEST_F(PosixLaunch, StopSignalIgnoredAtTheStartStaysIgnoredWhileTheProgramRuns) {
  Script("bim/bimodem.com",
         "echo ready >&9\n"
         "i=0; while [ ! -e \"$KOVARN_TEST_OUT/go\" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
         "printf done > \"$KOVARN_TEST_OUT/done\"\n");
  for (const auto& [sig, name] : {std::pair{SIGHUP, "SIGHUP"}, std::pair{SIGTERM, "SIGTERM"}}) {
    SCOPED_TRACE(name);
    ::unlink(tree.Path("go").c_str());
    tree.Write("done", "");
    const RunningDoor door = StartDoor(tree.Path("bim/bimodem.com"), 100, sig);
    ASSERT_GT(door.pid, 0);
    ASSERT_EQ(ReadLine(door.ready), "ready");
    kill(door.pid, sig);
    usleep(500000);
    tree.Write("go", "");
    EXPECT_EQ(ExitCodeOf(door.pid), kRestored);
    EXPECT_EQ(tree.Read("done"), "done");
    close(door.ready);
  }
}

TEST_F(PosixLaunch, InterruptAndQuitDoNotStopTheDoorWhileTheProgramRuns) {
  Script("bim/bimodem.com",
         "echo ready >&9\n"
         "i=0; while [ ! -e \"$KOVARN_TEST_OUT/go\" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
         "printf done > \"$KOVARN_TEST_OUT/done\"\n");
  const RunningDoor door = StartDoor(tree.Path("bim/bimodem.com"), 30000);
  ASSERT_GT(door.pid, 0);
  ASSERT_EQ(ReadLine(door.ready), "ready");
  kill(door.pid, SIGINT);
  kill(door.pid, SIGQUIT);
  tree.Write("go", "");
  EXPECT_EQ(ExitCodeOf(door.pid), kRestored);
  EXPECT_EQ(tree.Read("done"), "done");
  close(door.ready);
}

}  // namespace
}  // namespace kovarn
