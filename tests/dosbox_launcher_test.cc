// kovarn_dosbox run as the door runs it, with the DOS stand-in as the program: the tail it
// received (STANDIN.TAL), the return code it was told to end with (STANDIN.SET), what the
// launcher says, and that it leaves nothing behind in TMPDIR or HOME.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/door_process.h"
#include "tests/dosbox_testing.h"

extern char** environ;

namespace kovarn {
namespace {

using testing::DirEntries;
using testing::kDosboxLauncher;
using testing::kDosStandin;
using testing::ProcessResult;
using testing::RunProcess;
using testing::TempTree;

// Processes whose current directory lies below dir: a DOSBox of ours runs in its temporary
// directory there, and stays listed (as "(deleted)") if it outlived that directory.
int ProcessesIn(const std::string& dir) {
  int count = 0;
  for (const std::string& entry : DirEntries("/proc")) {
    if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
    char cwd[4096];
    const ssize_t n = readlink(("/proc/" + entry + "/cwd").c_str(), cwd, sizeof cwd - 1);
    if (n <= 0) continue;
    if (std::string(cwd, static_cast<std::size_t>(n)).rfind(dir + "/", 0) == 0) ++count;
  }
  return count;
}

std::string Bytes(int from, int to, int skip = -1) {
  std::string bytes;
  for (int b = from; b <= to; ++b) {
    if (b != skip) bytes += static_cast<char>(b);
  }
  return bytes;
}

// The program at c/bim/BIMODEM.COM on drive C:, TMPDIR and HOME private to the test.
class DosboxLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.MakeDir("c/bim");
    tree.MakeDir("tmp");
    tree.MakeDir("home");
    tree.Write("c/bim/BIMODEM.COM", testing::HostFile(kDosStandin));
  }

  std::vector<std::string> Env(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> env = {"KOVARN_DRIVE_C=" + tree.Path("c"), "TMPDIR=" + tree.Path("tmp"),
                                    "HOME=" + tree.Path("home")};
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }
  static std::vector<std::string> Unset() {
    std::vector<std::string> names = {"KOVARN_DOS_CWD", "KOVARN_DOSBOX_CONF"};
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      names.push_back(std::string("KOVARN_DRIVE_") + letter);
    }
    return names;
  }
  ProcessResult Launch(const std::string& tail, const std::vector<std::string>& more = {},
                       const std::string& program = "c/bim/BIMODEM.COM") {
    return RunProcess(kDosboxLauncher, {program, tail}, Env(more), Unset(), tree.path);
  }
  // The launcher as a child of the test, so it can be stopped while it runs; its standard
  // error goes to launcher.err.
  struct RunningLauncher {
    pid_t pid = -1;
  };
  RunningLauncher Start(const std::vector<std::string>& more) {
    std::vector<std::string> entries;
    const std::vector<std::string> set = Env(more);
    const std::vector<std::string> unset = Unset();
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      bool dropped = false;
      for (const std::string& u : unset) dropped = dropped || u == name;
      for (const std::string& s : set) dropped = dropped || s.substr(0, s.find('=')) == name;
      if (!dropped) entries.push_back(entry);
    }
    entries.insert(entries.end(), set.begin(), set.end());
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = kDosboxLauncher, program = "c/bim/BIMODEM.COM", tail = "/T5";
    char* argv[] = {exe.data(), program.data(), tail.data(), nullptr};
    const std::string err_name = tree.Path("launcher.err");
    RunningLauncher launcher;
    launcher.pid = fork();
    if (launcher.pid == 0) {
      const int err = open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0 || dup2(err, 2) < 0 || chdir(tree.path.c_str()) != 0) _exit(127);
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    EXPECT_GT(launcher.pid, 0);
    return launcher;
  }
  // The launcher's exit code (128 + the signal that killed it); one still running after the
  // time given is killed, so that a fault fails the test instead of hanging it.
  static int Finish(const RunningLauncher& launcher, int seconds) {
    int status = 0;
    if (!WaitFor([&] { return waitpid(launcher.pid, &status, WNOHANG) == launcher.pid; },
                 seconds)) {
      ADD_FAILURE() << "the launcher did not end";
      kill(launcher.pid, SIGKILL);
      waitpid(launcher.pid, &status, 0);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  static bool WaitFor(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  void LeavesNothing() const {
    EXPECT_EQ(DirEntries(tree.Path("tmp")), std::vector<std::string>());
    EXPECT_EQ(DirEntries(tree.Path("home")), std::vector<std::string>());
  }

  TempTree tree;
};

TEST_F(DosboxLauncherTest, TailsArriveExactAndReturnCodesComeBack) {
  KOVARN_NEED(testing::MissingForDosbox());
  struct Case {
    const char* what;
    std::string tail;
    int code;
  } cases[] = {
      {"empty", "", 0},
      {"one byte", "x", 1},
      {"126 bytes", std::string(63, 'a') + std::string(63, 'Z'), 255},
      {"every control byte but CR", Bytes(1, 31, '\r') + "\x7f", 42},
      {"bytes 80h..BFh", Bytes(0x80, 0xBF), 128},
      {"bytes C0h..FFh", Bytes(0xC0, 0xFF), 200},
      {"what DOSBox's shell would act on", "  %PATH% <in >out |more ^ \"q\"  ", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tree.Write("c/bim/STANDIN.SET", std::to_string(c.code));
    ProcessResult result = Launch(c.tail);
    EXPECT_EQ(result.exit_code, c.code);
    EXPECT_EQ(result.output + result.errors, "");  // DOSBox's own messages stay in its log
    EXPECT_EQ(tree.Read("c/bim/STANDIN.TAL"), c.tail);
    LeavesNothing();
  }
}

TEST_F(DosboxLauncherTest, RefusesWhatCannotBeHandedOver) {
  tree.MakeDir("c/long directory");
  tree.Write("c/long directory/PROG.COM", "x");
  tree.Write("c/bim/program.comx", "x");
  tree.Write("elsewhere/PROG.COM", "x");
  tree.Write("c/AUX.COM", "x");
  struct Case {
    const char* what;
    std::string program;
    std::string tail;
    std::vector<std::string> env;
    int code;
    std::string line;
  } cases[] = {
      {"a tail over 126 bytes", "c/bim/BIMODEM.COM", std::string(127, 'x'), {}, 121,
       "kovarn_dosbox: refused: the command text is 127 bytes long; DOS hands a program at "
       "most 126\n"},
      {"a tail holding CR", "c/bim/BIMODEM.COM", "/T45\r/x", {}, 121,
       "kovarn_dosbox: refused: the command text holds a CR, which would end the DOS command "
       "tail early\n"},
      {"a missing program", "c/bim/NONE.COM", "", {}, 122,
       "kovarn_dosbox: c/bim/NONE.COM: No such file or directory\n"},
      {"a directory", "c/bim", "", {}, 122, "kovarn_dosbox: c/bim: not a file\n"},
      {"a program on no mounted drive", "elsewhere/PROG.COM", "", {}, 123,
       "kovarn_dosbox: elsewhere/PROG.COM has no DOS name: it lies on no drive that a "
       "KOVARN_DRIVE_X setting maps\n"},
      {"a directory name that is not 8.3", "c/long directory/PROG.COM", "", {}, 123,
       "kovarn_dosbox: c/long directory/PROG.COM has no DOS name: \"long directory\" below "
       "drive C: is not a plain 8.3 DOS name\n"},
      {"a file name that is not 8.3", "c/bim/program.comx", "", {}, 123,
       "kovarn_dosbox: c/bim/program.comx has no DOS name: \"program.comx\" below drive C: is "
       "not a plain 8.3 DOS name\n"},
      {"a device name", "c/AUX.COM", "", {}, 123,
       "kovarn_dosbox: c/AUX.COM has no DOS name: \"AUX.COM\" is the name of a DOS device\n"},
      {"a drive that is no directory", "c/bim/BIMODEM.COM", "", {"KOVARN_DRIVE_D=" + tree.Path("nowhere")},
       123, "kovarn_dosbox: KOVARN_DRIVE_D=" + tree.Path("nowhere") + " is not a directory\n"},
      {"drive Z:", "c/bim/BIMODEM.COM", "", {"KOVARN_DRIVE_Z=" + tree.Path("c")}, 123,
       "kovarn_dosbox: KOVARN_DRIVE_Z: Z: is DOSBox's own drive and cannot be mapped\n"},
      {"a current directory without a drive", "c/bim/BIMODEM.COM", "", {"KOVARN_DOS_CWD=\\BIM"},
       123,
       "kovarn_dosbox: KOVARN_DOS_CWD=\\BIM cannot be used: it does not begin with a mapped "
       "drive, such as C:\n"},
      {"a settings file that is not there", "c/bim/BIMODEM.COM", "",
       {"KOVARN_DOSBOX_CONF=" + tree.Path("none.conf")}, 123,
       "kovarn_dosbox: KOVARN_DOSBOX_CONF=" + tree.Path("none.conf") + " is not a readable file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A DOSBox that cannot run: a refusal must come before DOSBox is even tried.
    std::vector<std::string> env = c.env;
    env.push_back("KOVARN_DOSBOX=" + tree.Path("no-dosbox"));
    ProcessResult result = Launch(c.tail, env, c.program);
    EXPECT_EQ(result.exit_code, c.code);
    EXPECT_EQ(result.errors, c.line);
    LeavesNothing();
  }
  ProcessResult usage = RunProcess(kDosboxLauncher, {"c/bim/BIMODEM.COM"}, Env(), Unset());
  EXPECT_EQ(usage.exit_code, 120);
  EXPECT_EQ(usage.errors.rfind("Usage: kovarn_dosbox HOSTPROG COMMANDTEXT\n", 0), 0u);
}

TEST_F(DosboxLauncherTest, DosboxThatCannotBeStartedIsSaidSo) {
  KOVARN_NEED(testing::MissingDosPrograms());
  ProcessResult result = Launch("", {"KOVARN_DOSBOX=" + tree.Path("no-dosbox")});
  EXPECT_EQ(result.exit_code, 124);
  EXPECT_EQ(result.errors, "kovarn_dosbox: cannot start DOSBox (" + tree.Path("no-dosbox") +
                               "): No such file or directory; KOVARN_DOSBOX names another "
                               "DOSBox program\n");
  LeavesNothing();
}

// A DOSBox that fails in the host's terms, played by a script: what it said is shown after the
// launcher's line, and its temporary files still go.
TEST_F(DosboxLauncherTest, DosboxFailuresShowItsMessages) {
  KOVARN_NEED(testing::MissingDosPrograms());
  struct Case {
    const char* what;
    std::string script;
    std::string output;
  } cases[] = {
      {"an exit status", "echo 'CONFIG: cannot parse the settings'; exit 3",
       "kovarn_dosbox: DOSBox ended (status 3) without running C:\\BIM\\BIMODEM.COM\n"
       "--- DOSBox's messages:\nCONFIG: cannot parse the settings\n---\n"},
      {"a crash", "printf 'Exit to error: no video'; kill -SEGV $$",
       "kovarn_dosbox: DOSBox was ended by Segmentation fault before it ran "
       "C:\\BIM\\BIMODEM.COM\n--- DOSBox's messages:\nExit to error: no video\n---\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tree.Write("fake-dosbox", "#!/bin/sh\n" + c.script + "\n");
    tree.SetMode("fake-dosbox", 0755);
    ProcessResult result = Launch("", {"KOVARN_DOSBOX=" + tree.Path("fake-dosbox")});
    EXPECT_EQ(result.exit_code, 125);
    EXPECT_EQ(result.errors, c.output);
    LeavesNothing();
  }
}

// The program's current directory: its own by default, KOVARN_DOS_CWD's when set, and a
// directory DOS cannot make current is said so.
TEST_F(DosboxLauncherTest, CurrentDirectoryAndWhatDosRefuses) {
  KOVARN_NEED(testing::MissingForDosbox());
  tree.Write("c/STANDIN.SET", "3");
  ProcessResult in_root = Launch("root", {"KOVARN_DOS_CWD=c:"});
  EXPECT_EQ(in_root.exit_code, 3) << in_root.errors;
  EXPECT_EQ(tree.Read("c/STANDIN.TAL"), "root");
  EXPECT_FALSE(tree.Exists("c/bim/STANDIN.TAL"));

  ProcessResult nowhere = Launch("", {"KOVARN_DOS_CWD=C:\\NOWHERE"});
  EXPECT_EQ(nowhere.exit_code, 126);
  EXPECT_EQ(nowhere.errors,
            "kovarn_dosbox: DOS cannot make C:\\NOWHERE the current directory: path not found\n");
  LeavesNothing();
}

// DOSBox that ends before the loader ran (here: the sysop's settings end it in their
// [autoexec]): its messages are shown, as they are only when it fails.
TEST_F(DosboxLauncherTest, SysopsAutoexecEndingDosboxShowsItsMessages) {
  KOVARN_NEED(testing::MissingForDosbox());
  tree.Write("sysop.conf", "[autoexec]\nexit\n");
  ProcessResult result = Launch("", {"KOVARN_DOSBOX_CONF=sysop.conf"});
  EXPECT_EQ(result.exit_code, 125);
  EXPECT_EQ(result.errors.rfind("kovarn_dosbox: DOSBox ended (status 0) without running "
                                "C:\\BIM\\BIMODEM.COM\n--- DOSBox's messages:\n",
                                0),
            0u)
      << result.errors;
  EXPECT_NE(result.errors.find("sysop.conf"), std::string::npos) << result.errors;
  EXPECT_FALSE(tree.Exists("c/bim/STANDIN.TAL"));
  LeavesNothing();
}

// The route a telnet node takes: the sysop's settings make COM1 a TCP client of the node's
// port, and what the program writes to COM1 reaches the listener there (loopback only).
TEST_F(DosboxLauncherTest, SysopsSerialSettingsLinkComOneToTheNodesPort) {
  KOVARN_NEED(testing::MissingForDosbox());
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  tree.Write("node.conf", "[serial]\nserial1=nullmodem server:127.0.0.1 port:" +
                              std::to_string(ntohs(address.sin_port)) + " transparent:1\n");
  tree.Write("c/bim/STANDIN.SET", "SKO-VARN on COM1\r\n");

  ProcessResult result = Launch("", {"KOVARN_DOSBOX_CONF=" + tree.Path("node.conf")});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output + result.errors, "");

  // DOSBox connected while it started; what it sent waits in the connection, closed since.
  std::string received;
  pollfd waiting = {listener, POLLIN, 0};
  if (poll(&waiting, 1, 5000) == 1) {
    const int line = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(line, 0);
    pollfd data = {line, POLLIN, 0};
    char buffer[256];
    ssize_t n = 0;
    while (poll(&data, 1, 5000) == 1 && (n = read(line, buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<std::size_t>(n));
    }
    close(line);
  }
  close(listener);
  EXPECT_EQ(received, "KO-VARN on COM1");
  LeavesNothing();
}

// A stop while the program runs (it never ends by itself): DOSBox is passed the signal and
// ends, the temporary files go, and the launcher ends with 128 + the signal.
TEST_F(DosboxLauncherTest, StopDuringARunEndsDosboxAndLeavesNoFiles) {
  KOVARN_NEED(testing::MissingForDosbox());
  tree.Write("c/bim/STANDIN.SET", "H");
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    ASSERT_EQ(unlink(tree.Path("c/bim/STANDIN.TAL").c_str()) == 0 || errno == ENOENT, true);
    RunningLauncher launcher = Start({});
    EXPECT_TRUE(WaitFor([&] { return tree.Exists("c/bim/STANDIN.TAL"); }, 20));
    EXPECT_EQ(ProcessesIn(tree.Path("tmp")), 1);
    kill(launcher.pid, sig);
    EXPECT_EQ(Finish(launcher, 40), 128 + sig);
    EXPECT_EQ(tree.Read("launcher.err"),
              std::string("kovarn_dosbox: stopped by ") + strsignal(sig) + "; DOSBox ended\n");
    EXPECT_EQ(ProcessesIn(tree.Path("tmp")), 0);
    LeavesNothing();
  }
}

// A DOSBox that does not end when passed the stop is killed after the launcher's wait, so the
// launcher still ends, and cleans up, before the door's own wait for it runs out.
// The launcher killed outright (SIGKILL: it passes nothing on) still takes DOSBox with it: the
// system sends DOSBox SIGTERM as the launcher dies.
TEST_F(DosboxLauncherTest, DosboxEndsWithALauncherThatIsKilled) {
  KOVARN_NEED(testing::MissingDosPrograms());
  tree.Write("fake-dosbox", "#!/bin/sh\necho $$ > \"" + tree.Path("dosbox.pid") +
                                "\"\ntrap ': > \"" + tree.Path("got-term") +
                                "\"; exit 0' TERM\n: > \"" + tree.Path("trapped") +
                                "\"\nwhile :; do sleep 0.05; done\n");
  tree.SetMode("fake-dosbox", 0755);
  RunningLauncher launcher = Start({"KOVARN_DOSBOX=" + tree.Path("fake-dosbox")});
  ASSERT_TRUE(WaitFor([&] { return tree.Exists("trapped"); }, 20));
  kill(launcher.pid, SIGKILL);
  EXPECT_EQ(Finish(launcher, 40), 128 + SIGKILL);
  EXPECT_TRUE(WaitFor([&] { return tree.Exists("got-term"); }, 3)) << "DOSBox outlived its launcher";
  const pid_t dosbox = static_cast<pid_t>(std::atoi(tree.Read("dosbox.pid").c_str()));
  if (!tree.Exists("got-term") && dosbox > 0) kill(dosbox, SIGKILL);
  EXPECT_TRUE(WaitFor([&] { return ProcessesIn(tree.Path("tmp")) == 0; }, 2));
}

TEST_F(DosboxLauncherTest, DosboxThatIgnoresTheStopIsKilled) {
  KOVARN_NEED(testing::MissingDosPrograms());
  // The script says when its trap is set: a stop that came before it would end it at once.
  tree.Write("fake-dosbox", "#!/bin/sh\ntrap '' TERM HUP INT\n: > \"" + tree.Path("trapped") +
                                "\"\nwhile :; do sleep 0.05; done\n");
  tree.SetMode("fake-dosbox", 0755);
  RunningLauncher launcher = Start({"KOVARN_DOSBOX=" + tree.Path("fake-dosbox")});
  ASSERT_TRUE(WaitFor([&] { return tree.Exists("trapped"); }, 20));
  const auto stopped = std::chrono::steady_clock::now();
  kill(launcher.pid, SIGTERM);
  EXPECT_EQ(Finish(launcher, 40), 128 + SIGTERM);
  const auto waited = std::chrono::steady_clock::now() - stopped;
  EXPECT_GE(waited, std::chrono::milliseconds(4500));
  EXPECT_LT(waited, std::chrono::milliseconds(20000));
  // The script's last sleep may outlive it by a moment.
  EXPECT_TRUE(WaitFor([&] { return ProcessesIn(tree.Path("tmp")) == 0; }, 2));
  LeavesNothing();
}

}  // namespace
}  // namespace kovarn
