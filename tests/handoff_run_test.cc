// The hand-off end to end: the door run on a BBS tree on disk with the stand-in transfer
// program as BIMODEM.COM. What the stand-in saw while it ran (the command text, BIMODEM.CFG's
// record 0, the path files) is recorded by it and compared here with what the door leaves.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bbsfiles/statistics.h"
#include "door/command.h"
#include "handoff/bimodem_config.h"
#include "platform/posix/posix_platform.h"
#include "tests/door_fixture.h"
#include "tests/door_process.h"
#include "tests/record_bytes.h"
#include "tests/report_lines.h"
#include "translog/booking_testing.h"

extern char** environ;

#ifdef KOVARN_STANDIN

namespace kovarn {
namespace {

using testing::Filler;
using testing::I16At;
using testing::PutText;

using testing::EntryBytes;
using testing::HeaderBytes;
using testing::LogBytes;
using testing::LogRecord;
using testing::ProcessResult;
using testing::RunProcess;
using testing::TempTree;

constexpr char kCommandText[] = "/T45 /\x10" "C:\\BIM\\BILOG.BIN";
constexpr char kStatusLine[] = "JOHN DOE is using BIMODEM!\r\n";
const std::string kCalling = "Calling Bimodem...Hello Bimodem?\r\n";
const std::string kLogged = "standin: logged";
// What a run that booked nothing from BILOG.BIN says on the console and in SYSOP.LOG.
const std::string kNotWrittenConsole =
    "ERROR...BILOG.BIN was not written by this call: nothing booked.\r\n";
const std::string kNotWrittenLine =
    "   \x03\x07<<KO-VARN ERROR>> BILOG.BIN not written by this call; nothing booked.\r\n";

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The door as a child of the test, so that signals can be sent to it while it runs.
struct RunningDoor {
  pid_t pid = -1;
  int out = -1;  // standard output and standard error
  std::string output;
};

std::vector<std::string> Environment(const std::vector<std::string>& set) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = name == "KOVARN_LAUNCHER" || name == "NO_COLOR" || name == "KVCFG" ||
                    name == "BBS" || name.rfind("KOVARN_DRIVE_", 0) == 0;
    for (const std::string& s : set) replaced = replaced || s.substr(0, s.find('=')) == name;
    if (!replaced) entries.push_back(entry);
  }
  entries.insert(entries.end(), set.begin(), set.end());
  return entries;
}

// Runs in the forked child: the door with the given words and environment, in cwd, after
// setup has made the process as the test wants the door to find it. With host options, the
// door's own main runs in this process on a host given them (a shorter kill wait, say) instead
// of the built door.
[[noreturn]] void ExecDoor(const std::vector<std::string>& args, std::vector<std::string> env,
                           const std::string& cwd, const std::function<void()>& setup = {},
                           const HostOptions* options = nullptr) {
  std::vector<std::string> words = {KOVARN_EXE};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (chdir(cwd.c_str()) != 0) _exit(127);
  // As the BBS starts it, whatever the test runner was started with (a background job has
  // SIGINT and SIGQUIT ignored).
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ, SIGCHLD, SIGUSR1}) {
    signal(sig, SIG_DFL);
  }
  if (setup) setup();
  if (options != nullptr) {
    environ = envp.data();
    PosixPlatform host(static_cast<int>(words.size()), argv.data(), *options);
    host.EndProcess(RunCommand(host));
  }
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

RunningDoor StartDoor(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::string& cwd, const std::function<void()>& setup = {},
                      const HostOptions* options = nullptr) {
  RunningDoor door;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return door;
  std::vector<std::string> entries = Environment(env);
  std::fflush(nullptr);  // nothing of the test's own output is written again by the child
  door.pid = fork();
  if (door.pid == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(pipe_fds[1], 1) < 0 || dup2(pipe_fds[1], 2) < 0) {
      _exit(127);
    }
    ExecDoor(args, entries, cwd, setup, options);
  }
  close(pipe_fds[1]);
  door.out = pipe_fds[0];
  return door;
}

// Reads what the door wrote until the text appears (any text: to the end of the output), its
// output ends or time runs out.
bool ReadUntil(RunningDoor& door, const std::string* text, int timeout_ms) {
  const std::int64_t end = NowMs() + timeout_ms;
  while (text == nullptr || door.output.find(*text) == std::string::npos) {
    const std::int64_t left = end - NowMs();
    if (left <= 0 || door.out < 0) return false;
    pollfd fd = {door.out, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(door.out, buffer, sizeof buffer);
    if (n > 0) {
      door.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      close(door.out);
      door.out = -1;
    }
  }
  return true;
}

// Reads to the end of the door's output and returns its exit code; a door still running after
// the time given is killed, so that a fault here fails the test instead of hanging it.
int FinishDoor(RunningDoor& door, int timeout_ms) {
  const std::int64_t end = NowMs() + timeout_ms;
  ReadUntil(door, nullptr, timeout_ms);
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(door.pid, &status, WNOHANG)) == 0 && NowMs() < end) usleep(10000);
  if (ended == 0) {
    ADD_FAILURE() << "the door did not end; output so far:\n" << door.output;
    kill(door.pid, SIGKILL);
    waitpid(door.pid, &status, 0);
  }
  if (door.out >= 0) close(door.out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A BBS on drive C: with the BBS in bbs/ and the transfer program's files in bim/.
class HandoffRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::Bbs board;
    std::string status = Filler(kStatusRecordSize, 1);
    PutText(status, kDataPathAt, "C:\\BBS\\DATA\\");
    PutText(status, kLogPathAt, "C:\\BBS\\");
    // AlarmWindowStart and AlarmWindowEnd 0: always due.
    PutI16(testing::BytesOf(status) + kAlarmWindowStartAt, 0);
    PutI16(testing::BytesOf(status) + kAlarmWindowEndAt, 0);
    testing::PutUploadSettings(status, 2, 10, 0);
    board.Add("status", fixture::kStatusName, status);
    board.Add("log", fixture::kLogName, "   \x03\x03" "an earlier line\r\n");

    config = Filler(kBimodemConfigSize, 2);
    PutText(config, kReceiveDirAt, "C:\\BIM\\IN\\");
    PutText(config, kAltReceiveDirAt, "C:\\ALT\\");
    board.Add("config", fixture::kConfigName, config + "SETTINGS BEHIND RECORD 0");
    board.Add("bimodem.pth", fixture::kBimodemPth, "from an earlier run");
    board.Add("ko-varn.pth", fixture::kKovarnPth, "prepared for the door");
    board.Add("uploads", fixture::kUploadsDir,
              HeaderBytes(2) + EntryBytes("OLD1    .ZIP", 3, 80) + EntryBytes("OLD2    .ZIP"));
    board.Add("user", fixture::kUserName, Filler(43 * kUserRecordSize, 3));
    board.Add("zlog", fixture::kZlogName, Filler(kSystemRecordSize, 4));
    board.directories = {"C:\\UP", "C:\\ALT", "C:\\BIM\\IN"};
    board.LayIn(tree.path);
    ASSERT_EQ(symlink(KOVARN_STANDIN, tree.Path("bim/BIMODEM.COM").c_str()), 0);
  }

  std::vector<std::string> Args(const std::string& alarm = "Q", const std::string& upload = "C:\\UP\\") {
    return {alarm, "42", upload, "C:\\BBS\\DATA\\UPLOADS.DIR", "45", "JOHN", "DOE"};
  }
  std::vector<std::string> Env() const {
    return {"KOVARN_DRIVE_C=" + tree.path, "BBS=C:\\BBS", "KVCFG=C:\\BIM",
            "KOVARN_STANDIN_SCENARIO=" + tree.Path("scenario.txt")};
  }
  void Scenario(const std::string& lines) {
    tree.Write("scenario.txt", "record " + tree.Path("seen") + "\n" + lines);
  }
  ProcessResult Run(const std::vector<std::string>& args) {
    return RunProcess(KOVARN_EXE, args, Env(), {"KOVARN_LAUNCHER", "NO_COLOR"}, tree.path);
  }
  std::string Config() const { return tree.Read("bim/BIMODEM.CFG"); }
  std::string Patched(std::string_view upload) const {
    std::string patched = config;
    std::string field(upload);
    field.resize(79, ' ');
    PutText(patched, kReceiveDirAt, field);
    return patched;
  }
  std::string NewLogLines() const {
    return tree.Read("bbs/SYSOP.LOG").substr(std::strlen("   \x03\x03" "an earlier line\r\n"));
  }
  int DirCount() const { return I16At(tree.Read("bbs/data/UPLOADS.DIR"), kBlocksAt); }

  TempTree tree;
  std::string config;
};

TEST_F(HandoffRunTest, PatchIsInPlaceWhileTheProgramRunsAndGoneAfterwards) {
  Scenario(
      "receive NEW.ZIP 3000\n"
      "log R C:\\UP\\NEW.ZIP - 7 3 1994 A fine new file\n"
      "log S C:\\FILES\\OLD1.ZIP - 7 3 1994\n");
  ProcessResult result = Run(Args());
  EXPECT_EQ(result.exit_code, 0) << result.output;

  // While it ran: the command text as its one argument, the upload path in ReceiveDir, the
  // prepared path file in Bimodem's place and the earlier one moved aside.
  EXPECT_EQ(tree.Read("seen"), kCommandText);
  EXPECT_EQ(tree.Read("seen.args"), std::string(kCommandText) + '\0');
  EXPECT_EQ(tree.Read("seen.cfg"), Patched("C:\\UP\\"));
  EXPECT_EQ(tree.Read("seen.pth"), "BIMODEM.PTH\nBMPATH.OLD\n");

  // Afterwards: record 0 as it was and the bytes behind it untouched.
  EXPECT_EQ(Config(), config + "SETTINGS BEHIND RECORD 0");
  EXPECT_EQ(tree.Read("bim/BIMODEM.PTH"), "prepared for the door");
  EXPECT_EQ(tree.Read("bim/BMPATH.OLD"), "from an earlier run");
  EXPECT_FALSE(tree.Exists("bim/KO-VARN.PTH"));

  // Both transfers booked.
  EXPECT_EQ(tree.Read("up/NEW.ZIP").size(), 3000u);
  EXPECT_EQ(DirCount(), 3);
  EXPECT_EQ(NewLogLines(),
            "   \x03\x03Uploaded NEW     .ZIP via Bimodem.\r\n"
            "   \x03\x03" "Downloaded OLD1    .ZIP via Bimodem.\r\n");
  std::string user = tree.Read("bbs/data/USER.LST").substr(42 * kUserRecordSize, kUserRecordSize);
  std::string before = Filler(43 * kUserRecordSize, 3).substr(42 * kUserRecordSize, kUserRecordSize);
  EXPECT_EQ(I16At(user, kUserFilesUploadedAt), I16At(before, kUserFilesUploadedAt) + 1);
  EXPECT_EQ(I16At(user, kUserFilesDownloadedAt), I16At(before, kUserFilesDownloadedAt) + 1);

  // To a pipe the status screen is the plain line, after the door's call.
  EXPECT_NE(result.output.find(std::string("Calling Bimodem...Hello Bimodem?\r\n") + kStatusLine),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos);
}

TEST_F(HandoffRunTest, UploadSwitchUKeepsTheConfigurationAsItIs) {
  Scenario("cfg-write 0 CHANGED-BY-BIMODEM\n");
  ProcessResult result = Run(Args("Q", "U"));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(tree.Read("seen.cfg"), config);
  // The door never writes the file: what the transfer program saved stays.
  EXPECT_EQ(Config().substr(0, 18), "CHANGED-BY-BIMODEM");
  EXPECT_NE(result.output.find("Using BIMODEM.CFG as it is...\r\n"), std::string::npos);
}

TEST_F(HandoffRunTest, RecordZeroIsPutBackOverWhatTheProgramSaved) {
  Scenario("cfg-write 0 CHANGED-BY-BIMODEM\nexit 3\n");
  ProcessResult result = Run(Args());
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(Config(), config + "SETTINGS BEHIND RECORD 0");
}

TEST_F(HandoffRunTest, MissingProgramIsSilentAndTheRunGoesOn) {
  ASSERT_EQ(unlink(tree.Path("bim/BIMODEM.COM").c_str()), 0);
  tree.Write("bim/BILOG.BIN", LogBytes({'S', "C:\\FILES\\OLD1.ZIP", 'N', ""}));
  ProcessResult result = Run(Args());
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(Config(), config + "SETTINGS BEHIND RECORD 0");
  EXPECT_NE(result.output.find(std::string(kStatusLine) + "Updating Filebase Records...\r\n"),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("Returning to Telegard!"), std::string::npos);
}

// After one normal call by user 42, a second call by user 7 whose transfer program never ran,
// or ran and left BILOG.BIN as it was, books nothing: no second entry, no download counted
// again, no points charged to the second caller. The console, SYSOP.LOG and standard error say
// so, and the run goes on as after an empty log.
TEST_F(HandoffRunTest, LogThatThisCallDidNotWriteIsNotBooked) {
  Scenario(
      "receive NEW.ZIP 3000\n"
      "log R C:\\UP\\NEW.ZIP - 7 3 1994 A fine new file\n"
      "log S C:\\FILES\\OLD1.ZIP - 7 3 1994\n");
  ASSERT_EQ(Run(Args()).exit_code, 0);
  ASSERT_EQ(DirCount(), 3) << "the first call booked its upload";
  tree.MakeOld("bim/BILOG.BIN");
  const char* const kBoard[] = {"bbs/data/UPLOADS.DIR", "bbs/data/USER.LST",
                                "bbs/data/ZLOG.DAT", "bim/BILOG.BIN", "bbs/SYSOP.LOG"};
  std::map<std::string, std::string> first;
  for (const char* rel : kBoard) first[rel] = tree.Read(rel);

  const std::string program = tree.Path("bim/BIMODEM.COM");
  const std::string not_run = "no transfer program ran in this call; its records are not booked";
  const std::string left = "the transfer program left it as it was; its records are not booked";
  struct Case {
    const char* what;
    const char* launcher;  // nullptr: none
    const char* program;   // "standin", "missing" or "not runnable"
    const char* scenario;
    std::string reason;
  } cases[] = {
      {"BIMODEM.COM missing", nullptr, "missing", "", not_run},
      {"BIMODEM.COM not executable", nullptr, "not runnable", "", not_run},
      {"KOVARN_LAUNCHER not there", "/nonexistent/dosbox-run", "standin", "", not_run},
      {"KOVARN_LAUNCHER /bin/false", "/bin/false", "standin", "", left},
      {"a program that ends at once", nullptr, "standin", "keep-log\nexit 0\n", left},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [rel, bytes] : first) tree.Write(rel, bytes);
    tree.MakeOld("bim/BILOG.BIN");
    unlink(program.c_str());
    if (std::string_view(c.program) == "standin") {
      ASSERT_EQ(symlink(KOVARN_STANDIN, program.c_str()), 0);
    } else if (std::string_view(c.program) == "not runnable") {
      tree.Write("bim/BIMODEM.COM", "#!/bin/sh\n");
      tree.SetMode("bim/BIMODEM.COM", 0644);
    }
    tree.Write("scenario.txt", c.scenario);
    std::vector<std::string> env = Env();
    if (c.launcher != nullptr) env.push_back(std::string("KOVARN_LAUNCHER=") + c.launcher);
    const std::vector<std::string> args = {"Q", "7", "C:\\UP\\", "C:\\BBS\\DATA\\UPLOADS.DIR",
                                           "45", "JANE", "ROE"};
    ProcessResult result = RunProcess(KOVARN_EXE, args, env, {"KOVARN_LAUNCHER", "NO_COLOR"},
                                      tree.path);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.output.find("Updating Filebase Records...\r\n" + kNotWrittenConsole +
                                 "Updating User Records...\r\nUpdating System Records...\r\n"
                                 "Returning to Telegard!\r\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("Reading BILOG.BIN..."), std::string::npos);
    EXPECT_NE(result.errors.find("BILOG.BIN): " + c.reason + "\n"), std::string::npos)
        << result.errors;
    for (const auto& [rel, bytes] : first) {
      EXPECT_EQ(tree.Read(rel), rel == "bbs/SYSOP.LOG" ? bytes + kNotWrittenLine : bytes) << rel;
    }
  }
}

TEST_F(HandoffRunTest, ShortConfigurationStopsBeforeTheLaunch) {
  tree.Write("bim/BIMODEM.CFG", config.substr(0, 552));
  Scenario("");
  ProcessResult result = Run(Args());
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(Config(), config.substr(0, 552));
  EXPECT_FALSE(tree.Exists("seen"));
  EXPECT_EQ(NewLogLines(), "   \x03\x07KO-VARN ERROR: BIMODEM.CFG shorter than 553 bytes.\r\n");
  EXPECT_EQ(tree.Read("bim/KO-VARN.PTH"), "prepared for the door");
}

// A stop at any instant of a run that takes an early error stop (the short BIMODEM.CFG) ends
// it with exit code 0, however far it got: the only death allowed is one while the system is
// still loading the door, before it has written anything. From each starting instant the
// signal is sent again and again until the door has ended, so its last steps and its exit are
// always among the instants tried.
TEST_F(HandoffRunTest, StopAtAnyInstantOfAnEarlyErrorStopEndsWithExitCodeZero) {
  tree.Write("bim/BIMODEM.CFG", config.substr(0, 355));
  Scenario("");
  const std::string log = tree.Read("bbs/SYSOP.LOG");
  // The starting instants spread over the whole of a run as long as the longest of three.
  std::int64_t run_us = 0;
  for (int i = 0; i < 3; ++i) {
    tree.Write("bbs/SYSOP.LOG", log);
    const auto started = std::chrono::steady_clock::now();
    RunningDoor door = StartDoor(Args(), Env(), tree.path);
    ASSERT_GT(door.pid, 0);
    ASSERT_EQ(FinishDoor(door, 20000), 0) << door.output;
    run_us = std::max<std::int64_t>(run_us, std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now() - started)
                                                .count());
  }
  // Under load the loading and the run's end both move, so the sweep follows what it sees:
  // an instant that fell into the loading moves the window's start past it, one after the
  // door's end moves the window's end before it, and the window never narrows below a
  // spread that keeps both its edges in view.
  constexpr int kInstants = 20;
  constexpr int kWanted = 5;
  constexpr int kMaxTries = 400;
  constexpr double kSpread = 1.5;
  for (const auto& [sig, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGHUP, "SIGHUP"},
                                  std::pair{SIGINT, "SIGINT"}, std::pair{SIGQUIT, "SIGQUIT"}}) {
    int stopped_and_ended = 0;
    double first_us = 0;
    double last_us = static_cast<double>(run_us);
    for (int i = 0; i < kMaxTries && stopped_and_ended < kWanted; ++i) {
      const auto after_us = static_cast<std::int64_t>(
          first_us + (last_us - first_us) * ((i % kInstants) + 0.5) / kInstants);
      SCOPED_TRACE(std::string(name) + " from " + std::to_string(after_us) + " us on");
      tree.Write("bbs/SYSOP.LOG", log);
      RunningDoor door = StartDoor(Args(), Env(), tree.path);
      ASSERT_GT(door.pid, 0);
      const timespec pause = {0, static_cast<long>(after_us) * 1000};
      nanosleep(&pause, nullptr);
      int status = 0;
      int sent = 0;
      const std::int64_t give_up = NowMs() + 20000;
      while (waitpid(door.pid, &status, WNOHANG) == 0) {
        if (NowMs() > give_up) {
          kill(door.pid, SIGKILL);
          waitpid(door.pid, &status, 0);
          ADD_FAILURE() << "the door did not end";
          break;
        }
        kill(door.pid, sig);  // without a pause: every few microseconds
        ++sent;
      }
      ReadUntil(door, nullptr, 20000);
      if (door.out >= 0) close(door.out);
      if (WIFSIGNALED(status) && WTERMSIG(status) == sig && door.output.empty() &&
          tree.Read("bbs/SYSOP.LOG") == log) {
        // Stopped while it was still being loaded: later instants from here on.
        first_us = static_cast<double>(after_us);
        last_us = std::max(last_us, first_us * kSpread + 1000);
        continue;
      }
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                  : "exit code " + std::to_string(WEXITSTATUS(status)))
          << "\n" << door.output;
      EXPECT_EQ(Config(), config.substr(0, 355));
      EXPECT_EQ(NewLogLines(), "   \x03\x07KO-VARN ERROR: BIMODEM.CFG shorter than 553 bytes.\r\n");
      if (sent > 0) {
        ++stopped_and_ended;
      } else {
        // Ended before the first signal: earlier instants from here on.
        last_us = static_cast<double>(after_us);
        first_us = std::min(first_us, last_us / kSpread);
      }
    }
    EXPECT_EQ(stopped_and_ended, kWanted) << name << ": too few runs were stopped after loading";
  }
  EXPECT_FALSE(tree.Exists("seen"));
}

// A hang-up or a stopped node while the transfer program runs: the program is passed the
// signal, and when it has ended the door puts the configuration back and books its log.
TEST_F(HandoffRunTest, TermWhileTheProgramRunsRestoresAndBooks) {
  tree.Write("scenario.txt",
             "receive NEW.ZIP 500\n"
             "log R C:\\UP\\NEW.ZIP - 7 3 1994 Sent before the line dropped\n"
             "record " + tree.Path("seen") + "\n"
             "sleep 60000\n");
  RunningDoor door = StartDoor(Args(), Env(), tree.path);
  ASSERT_GT(door.pid, 0);
  ASSERT_TRUE(ReadUntil(door, &kLogged, 20000)) << door.output;
  for (int i = 0; i < 200 && !tree.Exists("seen"); ++i) usleep(20000);
  ASSERT_TRUE(tree.Exists("seen"));
  kill(door.pid, SIGTERM);

  EXPECT_EQ(FinishDoor(door, 20000), 0) << door.output;
  EXPECT_EQ(Config(), config + "SETTINGS BEHIND RECORD 0");
  EXPECT_EQ(DirCount(), 3);
  EXPECT_EQ(NewLogLines(), "   \x03\x03Uploaded NEW     .ZIP via Bimodem.\r\n");
  EXPECT_NE(door.output.find("Returning to Telegard!"), std::string::npos) << door.output;
}

// The pid and process group the stand-in recorded.
std::pair<pid_t, pid_t> RecordedProcess(const std::string& pid_text) {
  pid_t pid = 0, group = 0;
  std::sscanf(pid_text.c_str(), "%d %d", &pid, &group);
  return {pid, group};
}

bool ProcessGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// A launcher that is a script without exec: the transfer program is its child. The program
// ignores the stop, the shell does not; after the door's wait the whole group is killed, so
// nothing of it is left to rewrite BIMODEM.CFG or BILOG.BIN after the door has ended. The door
// runs on a host with a short kill wait, so the test does not wait out the production ten
// seconds.
TEST_F(HandoffRunTest, WrapperLaunchersProgramThatIgnoresTermIsKilledWithItsGroup) {
  tree.Write("run-dos.sh", "\"$1\" \"$2\"\necho wrapper ended\n");
  tree.Write("scenario.txt",
             "ignore-term\n"
             "log S C:\\FILES\\OLD1.ZIP - 7 3 1994\n"
             "record " + tree.Path("seen") + "\n"
             "sleep 120000\n");
  std::vector<std::string> env = Env();
  env.push_back("KOVARN_LAUNCHER=sh " + tree.Path("run-dos.sh"));
  const HostOptions options{.kill_wait_ms = 1000};
  RunningDoor door = StartDoor(Args(), env, tree.path, {}, &options);
  ASSERT_GT(door.pid, 0);
  ASSERT_TRUE(ReadUntil(door, &kLogged, 20000)) << door.output;
  for (int i = 0; i < 200 && !tree.Exists("seen"); ++i) usleep(20000);
  const auto [program, group] = RecordedProcess(tree.Read("seen.pid"));
  ASSERT_GT(program, 0);
  EXPECT_NE(group, door.pid) << "the program runs in a process group of its own";
  kill(door.pid, SIGTERM);

  EXPECT_EQ(FinishDoor(door, 60000), 0) << door.output;
  const bool program_gone = ProcessGone(program);
  EXPECT_TRUE(program_gone);
  EXPECT_TRUE(group <= 0 || ProcessGone(-group));
  if (!program_gone) kill(program, SIGKILL);
  EXPECT_EQ(Config(), config + "SETTINGS BEHIND RECORD 0");
  EXPECT_EQ(NewLogLines(), "   \x03\x03" "Downloaded OLD1    .ZIP via Bimodem.\r\n");
}

// A stop during the alarm tune (a hang-up, Ctrl-\ at the console): nobody is left to transfer
// with, so no status screen is painted and nothing is launched, but the configuration is put
// back. The log, an earlier call's, is not booked to this caller, and the run says so.
TEST_F(HandoffRunTest, StopDuringTheAlarmLaunchesNothingAndBooksNothing) {
  for (const auto& [sig, name] : {std::pair{SIGHUP, "SIGHUP"}, std::pair{SIGTERM, "SIGTERM"},
                                  std::pair{SIGQUIT, "SIGQUIT"}}) {
    SCOPED_TRACE(name);
    Scenario("");
    tree.Write("bim/BILOG.BIN", LogBytes({'S', "C:\\FILES\\OLD1.ZIP", 'N', ""}));
    const std::string uploads = tree.Read("bbs/data/UPLOADS.DIR");
    tree.Write("bbs/SYSOP.LOG", "   \x03\x03" "an earlier line\r\n");
    RunningDoor door = StartDoor(Args("A"), Env(), tree.path);
    ASSERT_GT(door.pid, 0);
    ASSERT_TRUE(ReadUntil(door, &kCalling, 20000)) << door.output;
    usleep(300000);  // into the tune, which takes three seconds
    kill(door.pid, sig);

    EXPECT_EQ(FinishDoor(door, 20000), 0) << door.output;
    EXPECT_FALSE(tree.Exists("seen"));
    EXPECT_EQ(door.output.find(kStatusLine), std::string::npos) << door.output;
    EXPECT_EQ(Config(), config + "SETTINGS BEHIND RECORD 0");
    EXPECT_EQ(NewLogLines(), kNotWrittenLine);
    EXPECT_NE(door.output.find(kNotWrittenConsole), std::string::npos) << door.output;
    EXPECT_EQ(door.output.find("Reading BILOG.BIN..."), std::string::npos) << door.output;
    EXPECT_EQ(tree.Read("bbs/data/UPLOADS.DIR"), uploads);
    EXPECT_NE(door.output.find("Returning to Telegard!"), std::string::npos) << door.output;
  }
}

// A stop that is there before the door's first step (here one that waited, held, for the door
// to start): nothing is patched, no path file moved, nothing launched, nothing booked.
TEST_F(HandoffRunTest, StopInTheFirstInstantTouchesNothingAndBooksNothing) {
  Scenario("");
  tree.Write("bim/BILOG.BIN", LogBytes({'S', "C:\\FILES\\OLD1.ZIP", 'N', ""}));
  RunningDoor door = StartDoor(Args(), Env(), tree.path, [] {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    raise(SIGTERM);
  });
  ASSERT_GT(door.pid, 0);
  EXPECT_EQ(FinishDoor(door, 20000), 0) << door.output;
  EXPECT_FALSE(tree.Exists("seen"));
  EXPECT_EQ(door.output.find("Updating BIMODEM.CFG..."), std::string::npos) << door.output;
  EXPECT_EQ(door.output.find("Searching for pesky"), std::string::npos) << door.output;
  EXPECT_EQ(tree.Read("bim/BIMODEM.PTH"), "from an earlier run");
  EXPECT_EQ(tree.Read("bim/KO-VARN.PTH"), "prepared for the door");
  EXPECT_EQ(Config(), config + "SETTINGS BEHIND RECORD 0");
  EXPECT_EQ(NewLogLines(), kNotWrittenLine);
  EXPECT_NE(door.output.find("BILOG.BIN): no transfer program ran in this call; its records are "
                             "not booked\n"),
            std::string::npos)
      << door.output;
  EXPECT_NE(door.output.find("Returning to Telegard!"), std::string::npos) << door.output;
}

// Under nohup (SIGHUP ignored) or as a background job (SIGINT, SIGQUIT ignored) what was
// ignored stays ignored, for the door and for the program, and the program gets the mask the
// door was started with; SIGPIPE, which the door ignores for itself, is at its default there.
TEST_F(HandoffRunTest, InheritedDispositionsAndMaskReachTheProgram) {
  Scenario("wait-for " + tree.Path("go") + "\nlog S C:\\FILES\\OLD1.ZIP - 7 3 1994\n");
  RunningDoor door = StartDoor(Args(), Env(), tree.path, [] {
    for (int sig : {SIGHUP, SIGINT, SIGQUIT}) signal(sig, SIG_IGN);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, nullptr);
  });
  ASSERT_GT(door.pid, 0);
  for (int i = 0; i < 1000 && !tree.Exists("seen"); ++i) usleep(20000);
  ASSERT_TRUE(tree.Exists("seen"));
  kill(door.pid, SIGHUP);  // the modem line drops, but this node was told to ignore it
  tree.Write("go", "");

  EXPECT_EQ(FinishDoor(door, 20000), 0) << door.output;
  EXPECT_EQ(tree.Read("seen.signals"),
            "HUP ignored\nINT ignored\nQUIT ignored\nPIPE default\nTERM default\n"
            "XFSZ default\nCHLD default\nUSR1 default blocked\n");
  EXPECT_EQ(NewLogLines(), "   \x03\x03" "Downloaded OLD1    .ZIP via Bimodem.\r\n");
  EXPECT_NE(door.output.find("Returning to Telegard!"), std::string::npos) << door.output;
}

// The BBS's capture of the console (a pipe) goes away: before the launch, at the door's first
// line, or while the program runs. Every later console line is lost, the run is not.
TEST_F(HandoffRunTest, ConsolePipeWithoutAReaderCostsNoBooking) {
  for (const bool before_launch : {true, false}) {
    SCOPED_TRACE(before_launch ? "reader gone before the launch" : "reader gone during the run");
    tree.Write("bbs/SYSOP.LOG", "   \x03\x03" "an earlier line\r\n");
    tree.Write("bim/BILOG.BIN", LogBytes({'S', "C:\\FILES\\OLD1.ZIP", 'N', ""}));
    tree.MakeOld("bim/BILOG.BIN");
    ::unlink(tree.Path("go").c_str());
    ::unlink(tree.Path("seen").c_str());
    // The program writes nothing to the console, which would end it at the lost reader.
    Scenario("rewrite-log\nwait-for " + tree.Path("go") + "\n");
    RunningDoor door = StartDoor(Args(), Env(), tree.path);
    ASSERT_GT(door.pid, 0);
    if (before_launch) {
      close(door.out);
      door.out = -1;
    }
    for (int i = 0; i < 1000 && !tree.Exists("seen"); ++i) usleep(20000);
    ASSERT_TRUE(tree.Exists("seen"));
    if (!before_launch) {
      close(door.out);
      door.out = -1;
    }
    tree.Write("go", "");
    EXPECT_EQ(FinishDoor(door, 20000), 0);
    EXPECT_NE(tree.Read("seen.signals").find("PIPE default\n"), std::string::npos);
    EXPECT_EQ(Config(), config + "SETTINGS BEHIND RECORD 0");
    EXPECT_EQ(NewLogLines(), "   \x03\x03" "Downloaded OLD1    .ZIP via Bimodem.\r\n");
  }
}

// Started with its standard streams closed (`kovarn ... >&-`), the door still writes no console
// text into the board's files: they change exactly as on any run.
TEST_F(HandoffRunTest, ClosedStandardStreamsLeaveTheBoardsFilesAlone) {
  const std::string status = tree.Read("bbs/STATUS.DAT");
  const std::string bilog = LogBytes({'S', "C:\\FILES\\OLD1.ZIP", 'N', ""});
  for (const std::vector<int>& closed : {std::vector<int>{1}, std::vector<int>{0, 1, 2}}) {
    SCOPED_TRACE(closed.size() == 1 ? ">&-" : "<&- >&- 2>&-");
    tree.Write("bbs/SYSOP.LOG", "   \x03\x03" "an earlier line\r\n");
    tree.Write("bim/BILOG.BIN", bilog);
    tree.MakeOld("bim/BILOG.BIN");
    Scenario("rewrite-log\n");
    RunningDoor door = StartDoor(Args(), Env(), tree.path, [closed] {
      for (int fd : closed) close(fd);
    });
    ASSERT_GT(door.pid, 0);
    EXPECT_EQ(FinishDoor(door, 20000), 0) << door.output;
    EXPECT_EQ(tree.Read("bbs/STATUS.DAT"), status);
    EXPECT_EQ(tree.Read("bim/BILOG.BIN"), bilog);
    EXPECT_EQ(Config(), config + "SETTINGS BEHIND RECORD 0");
    EXPECT_EQ(tree.Read("seen"), kCommandText);
    EXPECT_EQ(NewLogLines(), "   \x03\x03" "Downloaded OLD1    .ZIP via Bimodem.\r\n");
  }
}

// At a file size limit (`ulimit -f`) the door's first log line is written in part: the piece is
// cut off again, so that SYSOP.LOG keeps whole lines only, and standard error says so for each
// line that is left out. The bookings themselves are in files below the limit.
TEST_F(HandoffRunTest, LogLineCutOffAtAFileSizeLimitIsTakenBack) {
  std::string old_lines;
  while (old_lines.size() < 65536) old_lines += "   \x03\x03" "an earlier line\r\n";
  tree.Write("bbs/SYSOP.LOG", old_lines);
  Scenario("log S C:\\FILES\\OLD1.ZIP - 7 3 1994\n");
  const rlim_t limit = old_lines.size() + 20;  // room for a part of the first line only
  RunningDoor door = StartDoor(Args(), Env(), tree.path, [limit] {
    const rlimit fsize = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &fsize);
  });
  ASSERT_GT(door.pid, 0);
  EXPECT_EQ(FinishDoor(door, 20000), 0) << door.output;
  const std::string log = tree.Read("bbs/SYSOP.LOG");
  EXPECT_EQ(log.size(), old_lines.size());
  EXPECT_TRUE(log == old_lines) << "ends in: " << log.substr(log.size() - 40);
  EXPECT_NE(door.output.find("SYSOP.LOG): a log line could not be written whole (File too "
                             "large); it is left out, the log cut back to its length before it\n"),
            std::string::npos)
      << door.output;
  EXPECT_NE(door.output.find("Returning to Telegard!"), std::string::npos) << door.output;
  EXPECT_EQ(I16At(tree.Read("bbs/data/UPLOADS.DIR").substr(kFileRecordSize), kTimesDownloadedAt),
            I16At(EntryBytes("OLD1    .ZIP", 3, 80), kTimesDownloadedAt) + 1);
}

// On a terminal the status screen is painted with escapes: row 1 white on blue.
TEST_F(HandoffRunTest, StatusScreenOnATerminal) {
  Scenario("");
  std::vector<std::string> env = Environment(Env());
  termios raw;
  std::memset(&raw, 0, sizeof raw);
  cfmakeraw(&raw);  // no line-end translation: the bytes arrive as the door wrote them
  winsize size = {24, 80, 0, 0};
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, &raw, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) ExecDoor(Args(), env, tree.path);

  RunningDoor door;
  door.pid = pid;
  door.out = master;
  // A terminal reports its closed far end as EIO, which ends the reading like an end of file.
  EXPECT_EQ(FinishDoor(door, 20000), 0) << door.output;
  EXPECT_NE(door.output.find("Calling Bimodem...Hello Bimodem?\r\n"
                             "\x1b[1;1H\x1b[2J\x1b[97;25m\x1b[44m\x1b[K"
                             "JOHN DOE is using BIMODEM!\r\n\x1b[0m"),
            std::string::npos)
      << door.output;
  EXPECT_EQ(tree.Read("seen"), kCommandText);
}

// Two nodes started on one configuration directory: the second finds the first one's run in
// it and stops before it patches, moves, launches or books anything, so BIMODEM.CFG ends as it
// was found and BILOG.BIN is booked once, by the run it belongs to.
TEST_F(HandoffRunTest, SecondNodeOnTheSameConfigurationStopsBeforePatching) {
  Scenario("wait-for " + tree.Path("go") + "\nlog S C:\\FILES\\OLD1.ZIP - 7 3 1994\n");
  RunningDoor first = StartDoor(Args(), Env(), tree.path);
  ASSERT_GT(first.pid, 0);
  for (int i = 0; i < 1000 && !tree.Exists("seen"); ++i) usleep(20000);
  ASSERT_TRUE(tree.Exists("seen"));

  ProcessResult second = Run(Args("Q", "C:\\ELSEWHERE\\"));
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_NE(second.output.find("ERROR!  BIMODEM.CFG is in use by another node!\r\n"),
            std::string::npos)
      << second.output;
  EXPECT_EQ(second.output.find("Returning to Telegard!"), std::string::npos) << second.output;
  EXPECT_EQ(Config(), Patched("C:\\UP\\") + "SETTINGS BEHIND RECORD 0");

  tree.Write("go", "");
  EXPECT_EQ(FinishDoor(first, 20000), 0) << first.output;
  EXPECT_EQ(Config(), config + "SETTINGS BEHIND RECORD 0");
  EXPECT_EQ(NewLogLines(),
            "   \x03\x07KO-VARN ERROR: BIMODEM.CFG in use by another node.\r\n"
            "   \x03\x03" "Downloaded OLD1    .ZIP via Bimodem.\r\n");
}

// The door killed (SIGKILL, alone or with its process group) while the transfer program runs:
// the program goes with it and writes nothing more. One that ignores the stop it is sent lives
// on, but holds the node lock it inherited: a new run on the node takes the "in use" stop until
// it is gone, and then runs as usual.
TEST_F(HandoffRunTest, NoProcessOfAKilledRunOutlivesItOrRunsBesideTheNextOne) {
  const std::string bilog = LogBytes({'S', "C:\\FILES\\OLD1.ZIP", 'N', ""});
  for (const bool group : {false, true}) {
    SCOPED_TRACE(group ? "the door's group killed" : "the door killed");
    ::unlink(tree.Path("seen").c_str());
    tree.Write("bim/BILOG.BIN", bilog);
    Scenario("keep-log\nsleep 1500\nlog S C:\\FILES\\LATE.ZIP - 7 3 1994\nsleep 60000\n");
    RunningDoor door = StartDoor(Args("Q", "U"), Env(), tree.path, [] { setpgid(0, 0); });
    ASSERT_GT(door.pid, 0);
    // "seen" is the record's last file, renamed into place: seen.pid is whole once it is there.
    for (int i = 0; i < 1000 && !tree.Exists("seen"); ++i) usleep(20000);
    const auto [program, program_group] = RecordedProcess(tree.Read("seen.pid"));
    ASSERT_GT(program, 0);
    kill(group ? -door.pid : door.pid, SIGKILL);
    waitpid(door.pid, nullptr, 0);
    bool gone = false;
    for (int i = 0; i < 250 && !gone; ++i, usleep(20000)) gone = ProcessGone(program);
    EXPECT_TRUE(gone) << "the transfer program outlived the door";
    if (!gone) kill(-program_group, SIGKILL);
    usleep(1700000);  // past the moment the program would have logged LATE.ZIP
    EXPECT_EQ(tree.Read("bim/BILOG.BIN"), bilog);
    if (door.out >= 0) close(door.out);
  }

  ::unlink(tree.Path("seen").c_str());
  tree.Write("scenario.txt", "ignore-term\nrecord " + tree.Path("seen") + "\nsleep 60000\n");
  RunningDoor door = StartDoor(Args("Q", "U"), Env(), tree.path);
  ASSERT_GT(door.pid, 0);
  for (int i = 0; i < 1000 && !tree.Exists("seen"); ++i) usleep(20000);
  const auto [program, program_group] = RecordedProcess(tree.Read("seen.pid"));
  ASSERT_GT(program, 0);
  kill(door.pid, SIGKILL);
  waitpid(door.pid, nullptr, 0);
  usleep(200000);
  ASSERT_FALSE(ProcessGone(program)) << "the program that ignores the stop lives on";
  tree.Write("bbs/SYSOP.LOG", "   \x03\x03" "an earlier line\r\n");
  tree.Write("bim/BILOG.BIN", bilog);
  tree.MakeOld("bim/BILOG.BIN");
  Scenario("rewrite-log\n");
  ProcessResult refused = Run(Args());
  EXPECT_TRUE(refused.output.ends_with("ERROR!  BIMODEM.CFG is in use by another node!\r\n") ||
              refused.output.find("ERROR!  BIMODEM.CFG is in use by another node!\r\n") !=
                  std::string::npos)
      << refused.output;
  EXPECT_EQ(refused.output.find("Updating BIMODEM.CFG..."), std::string::npos);
  EXPECT_EQ(NewLogLines(), "   \x03\x07KO-VARN ERROR: BIMODEM.CFG in use by another node.\r\n");
  kill(program, SIGKILL);
  for (int i = 0; i < 250 && !ProcessGone(program); ++i) usleep(20000);
  if (door.out >= 0) close(door.out);

  tree.Write("bbs/SYSOP.LOG", "   \x03\x03" "an earlier line\r\n");
  ProcessResult next = Run(Args());
  EXPECT_NE(next.output.find("Returning to Telegard!"), std::string::npos) << next.output;
  EXPECT_EQ(NewLogLines(), "   \x03\x03" "Downloaded OLD1    .ZIP via Bimodem.\r\n");
}

// The door killed between the patch of BIMODEM.CFG and its restore: the next run puts the
// sysop's BIMODEM.CFG back from KO-VARN.SAV before anything else, says so naming the caller of
// the call cut short, and goes on as usual; nothing of the kept file is left.
TEST_F(HandoffRunTest, ARunKilledWhilePatchedIsPutRightByTheNext) {
  Scenario("sleep 60000\n");
  RunningDoor door = StartDoor({"Q", "7", "C:\\UP\\", "C:\\BBS\\DATA\\UPLOADS.DIR", "45", "JANE", "ROE"},
                               Env(), tree.path, [] { setpgid(0, 0); });
  ASSERT_GT(door.pid, 0);
  for (int i = 0; i < 1000 && !tree.Exists("seen"); ++i) usleep(20000);
  ASSERT_TRUE(tree.Exists("seen"));
  kill(-door.pid, SIGKILL);
  waitpid(door.pid, nullptr, 0);
  const auto [program, program_group] = RecordedProcess(tree.Read("seen.pid"));
  for (int i = 0; i < 250 && !ProcessGone(program); ++i) usleep(20000);
  if (door.out >= 0) close(door.out);
  EXPECT_EQ(Config(), Patched("C:\\UP\\") + "SETTINGS BEHIND RECORD 0") << "left patched";
  ASSERT_TRUE(tree.Exists("bim/KO-VARN.SAV"));

  tree.Write("bbs/SYSOP.LOG", "   \x03\x03" "an earlier line\r\n");
  Scenario("");
  ProcessResult result = Run(Args());
  EXPECT_EQ(result.exit_code, 0);
  const std::string said = "ERROR!  The user 7's call of ";
  const std::size_t at = result.output.find(said);
  ASSERT_NE(at, std::string::npos) << result.output;
  const std::string when = result.output.substr(at + said.size(), 14);  // "12/25/26 18:20"
  EXPECT_NE(result.output.find(said + when + " was cut short: BIMODEM.CFG put back; its "
                               "transfers may not all be booked!\r\nUpdating BIMODEM.CFG...\r\n"),
            std::string::npos)
      << result.output;
  EXPECT_NE(NewLogLines().find("   \x03\x07KO-VARN ERROR: The user 7's call of " + when +
                               " was cut short; BIMODEM.CFG put back, its transfers may not all "
                               "be booked.\r\n"),
            std::string::npos)
      << NewLogLines();
  EXPECT_NE(testing::Unstamped(result.errors)
                .find("KO-VARN.SAV): left by user 7's call of " + when +
                      ", cut short between the patch of BIMODEM.CFG and its restore; BIMODEM.CFG "
                      "put back from it\n"),
            std::string::npos)
      << result.errors;
  EXPECT_EQ(tree.Read("seen.cfg"), Patched("C:\\UP\\"));
  EXPECT_EQ(Config(), config + "SETTINGS BEHIND RECORD 0");
  EXPECT_FALSE(tree.Exists("bim/KO-VARN.SAV"));

  // A kept file not written whole (a run cut short while it wrote it, before its patch) is
  // reported and never used.
  tree.Write("bim/KO-VARN.SAV", "KO-VARN\x1A" + Patched("X:\\"));
  tree.Write("bbs/SYSOP.LOG", "   \x03\x03" "an earlier line\r\n");
  result = Run(Args("Q", "U"));
  EXPECT_NE(result.output.find("ERROR!  KO-VARN.SAV is not whole: not used!\r\nUsing BIMODEM.CFG"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(NewLogLines().rfind("   \x03\x07KO-VARN ERROR: KO-VARN.SAV not whole; not used.\r\n", 0),
            0u)
      << NewLogLines();
  EXPECT_EQ(Config(), config + "SETTINGS BEHIND RECORD 0");
}

// Any local user who may read BIMODEM.CFG can lock it: such a reader's lock costs no call. The
// node lock lies in KO-VARN.LCK, which the door makes for its own user alone (mode 0600) and
// narrows to that when it finds it wider.
TEST_F(HandoffRunTest, AReadersLockOnBimodemCfgStopsNoCall) {
  const int fd = open(tree.Path("bim/BIMODEM.CFG").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock shared = {};
  shared.l_type = F_RDLCK;
  shared.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &shared), 0);  // every byte, to the end and beyond
  Scenario("");
  ProcessResult result = Run(Args());
  EXPECT_NE(result.output.find("Returning to Telegard!"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("in use by another node"), std::string::npos) << result.output;
  close(fd);
  struct stat info;
  ASSERT_EQ(stat(tree.Path("bim/KO-VARN.LCK").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  chmod(tree.Path("bim/KO-VARN.LCK").c_str(), 0644);
  result = Run(Args());
  ASSERT_EQ(stat(tree.Path("bim/KO-VARN.LCK").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // One that another user owns could be opened again by its owner: the run stops before it
  // patches anything. Only root can give the file away to show it.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(tree.Path("bim/KO-VARN.LCK").c_str(), 65534, 65534), 0);
    tree.Write("bbs/SYSOP.LOG", "   \x03\x03" "an earlier line\r\n");
    result = Run(Args());
    EXPECT_TRUE(result.output.ends_with("ERROR!  Could not open KO-VARN.LCK, the node's lock!\r\n"))
        << result.output;
    EXPECT_NE(testing::Unstamped(result.errors).find("KO-VARN.LCK): owned by another user, who "
                                                     "could lock it\n"),
              std::string::npos)
        << result.errors;
    EXPECT_EQ(NewLogLines(), "   \x03\x07KO-VARN ERROR: KO-VARN.LCK could not be opened.\r\n");
    EXPECT_EQ(Config(), config + "SETTINGS BEHIND RECORD 0");
  }
}

// Files the door did not make: a link planted as BMPATH.OLD is replaced, not written through;
// a received file that is a link (to a file outside, to a device) or a FIFO is no upload.
TEST_F(HandoffRunTest, PlantedLinksAndDevicesAreNeitherWrittenNorBooked) {
  tree.Write("secret", "precious");
  ASSERT_EQ(symlink(tree.Path("secret").c_str(), tree.Path("bim/BMPATH.OLD").c_str()), 0);
  ASSERT_EQ(symlink(tree.Path("secret").c_str(), tree.Path("up/EVIL.ZIP").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", tree.Path("up/DEV.ZIP").c_str()), 0);
  ASSERT_EQ(mkfifo(tree.Path("up/PIPE.ZIP").c_str(), 0666), 0);
  Scenario(
      "receive NEW.ZIP 3000\n"
      "log R C:\\UP\\EVIL.ZIP - 7 3 1994\n"
      "log R C:\\UP\\DEV.ZIP - 7 3 1994\n"
      "log R C:\\UP\\PIPE.ZIP - 7 3 1994\n"
      "log R C:\\UP\\NEW.ZIP - 7 3 1994 A fine new file\n");
  ProcessResult result = Run(Args());
  EXPECT_EQ(result.exit_code, 0) << result.output;

  EXPECT_EQ(tree.Read("secret"), "precious");
  struct stat info = {};
  ASSERT_EQ(lstat(tree.Path("bim/BMPATH.OLD").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(tree.Read("bim/BMPATH.OLD"), "from an earlier run");
  EXPECT_EQ(DirCount(), 3);
  EXPECT_EQ(NewLogLines(),
            "   \x03\x07<<KO-VARN ERROR>> EVIL.ZIP file not found.\r\n"
            "   \x03\x07<<KO-VARN ERROR>> DEV.ZIP file not found.\r\n"
            "   \x03\x07<<KO-VARN ERROR>> PIPE.ZIP file not found.\r\n"
            "   \x03\x03Uploaded NEW     .ZIP via Bimodem.\r\n");
}

// KO-VARN.PTH as a link to a file that only root may read: whoever may write the configuration
// directory would read that file in BIMODEM.PTH. A path file that is a link is not copied (it
// stays, unused); a copy has its source's permissions, never the wider ones of a new file.
TEST_F(HandoffRunTest, PathFileThroughALinkIsNotCopiedAndACopyIsNoWiderThanItsSource) {
  tree.Write("secret", "root's own");
  tree.SetMode("secret", 0600);
  ASSERT_EQ(unlink(tree.Path("bim/KO-VARN.PTH").c_str()), 0);
  ASSERT_EQ(symlink(tree.Path("secret").c_str(), tree.Path("bim/KO-VARN.PTH").c_str()), 0);
  Scenario("");
  ProcessResult linked = Run(Args());
  EXPECT_EQ(linked.exit_code, 0) << linked.output;
  EXPECT_FALSE(tree.Exists("bim/BIMODEM.PTH"));
  EXPECT_EQ(tree.Read("bim/BMPATH.OLD"), "from an earlier run");
  struct stat info = {};
  ASSERT_EQ(lstat(tree.Path("bim/KO-VARN.PTH").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(tree.Read("secret"), "root's own");

  for (const unsigned mode : {0600u, 0640u, 0604u}) {
    SCOPED_TRACE(mode);
    ::unlink(tree.Path("bim/KO-VARN.PTH").c_str());
    tree.Write("bim/BIMODEM.PTH", "from an earlier run");
    tree.SetMode("bim/BIMODEM.PTH", mode);
    tree.Write("bim/KO-VARN.PTH", "prepared for the door");
    tree.SetMode("bim/KO-VARN.PTH", mode);
    ProcessResult copied = Run(Args());
    EXPECT_EQ(copied.exit_code, 0) << copied.output;
    EXPECT_EQ(tree.Read("bim/BIMODEM.PTH"), "prepared for the door");
    for (const char* copy : {"bim/BIMODEM.PTH", "bim/BMPATH.OLD"}) {
      ASSERT_EQ(stat(tree.Path(copy).c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, mode) << copy;
    }
  }
}

// On the door's own terminal the program's group gets the terminal for the run (an emulator
// reads the keyboard), and whatever the program did to the terminal's settings (an emulator
// sets it raw) is undone when it has ended: the BBS gets its terminal back as it was.
TEST_F(HandoffRunTest, TerminalIsHandedToTheProgramAndPutBackAsItWas) {
  Scenario("raw\n");
  std::vector<std::string> env = Environment(Env());
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) ExecDoor(Args(), env, tree.path);
  // Held open by the test, so that the terminal and its settings outlive the door.
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  termios before = {};
  ASSERT_EQ(tcgetattr(terminal, &before), 0);

  RunningDoor door;
  door.pid = pid;
  door.out = master;
  const std::string end = "Returning to Telegard!";
  EXPECT_TRUE(ReadUntil(door, &end, 20000)) << door.output;
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  termios after = {};
  ASSERT_EQ(tcgetattr(terminal, &after), 0);
  close(terminal);
  if (door.out >= 0) close(door.out);

  const auto [program, group] = RecordedProcess(tree.Read("seen.pid"));
  EXPECT_EQ(group, program) << "the program leads a process group of its own";
  EXPECT_NE(tree.Read("seen.pid").find("foreground"), std::string::npos) << tree.Read("seen.pid");
  EXPECT_EQ(after.c_lflag & (ECHO | ICANON | ISIG), before.c_lflag & (ECHO | ICANON | ISIG));
  EXPECT_EQ(after.c_oflag & OPOST, before.c_oflag & OPOST);
  EXPECT_EQ(after.c_iflag & ICRNL, before.c_iflag & ICRNL);
}

}  // namespace
}  // namespace kovarn

#endif  // KOVARN_STANDIN
