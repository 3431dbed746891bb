// A board under DOSBox: kovarn_node starts a headless DOSBox whose autoexec stands in for the
// BBS and runs KOVARN.COM with the door's parameters; the door runs on the host, and the DOS
// stand-in runs as BIMODEM.COM inside that DOSBox.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bbsfiles/statistics.h"
#include "handoff/bimodem_config.h"
#include "tests/door_process.h"
#include "tests/dosbox_testing.h"
#include "tests/record_bytes.h"
#include "tools/dosbox_setup.h"
#include "translog/booking_testing.h"

extern char** environ;

namespace kovarn {
namespace {

using testing::Filler;
using testing::I16At;
using testing::PutText;
using testing::TempTree;

const std::string kNodeRunner = std::string(KOVARN_BUILD_DIR) + "/kovarn_node";

const std::string& kEarlierLog = testing::kDosBoardEarlierLog;

// The parameters the BBS's menu command gives KOVARN.COM (Telegard fills them in).
const std::string kMenuParameters = "Q 2 C:\\UP\\ C:\\BBS\\DATA\\UPLOADS.DIR 45 JOHN DOE";

// The DOS board, with the DOS half in C:\BBS.
void LayOutBoard(TempTree& tree, const std::string& config) {
  testing::LayOutDosBoard(tree, config);
  tree.Write("c/bbs/KOVARN.COM", testing::HostFile(testing::kDosHalf));
  tree.MakeDir("home");
}

// The node's DOSBox settings, as a sysop writes them: no window or ports, and an autoexec that
// stands in for the BBS: it runs the menu command with its output in SCREEN.TXT, notes the exit
// code and ends DOSBox.
std::string NodeSettings(const std::string& spool_setting = "",
                         const std::string& parameters = kMenuParameters,
                         const std::string& node_dir = "C:\\BBS",
                         const std::string& kvcfg = "C:\\BIM") {
  return dosbox::HeadlessSettings() +
         "[autoexec]\n"
         "set BBS=C:\\BBS\n"
         "set KVCFG=" + kvcfg + "\n" +
         spool_setting +
         "c:\n"
         "cd " + node_dir + "\n"
         "C:\\BBS\\KOVARN.COM " + parameters + " > SCREEN.TXT\n"
         "if errorlevel 1 echo not 0 > EXIT.TXT\n"
         "if not errorlevel 1 echo 0 > EXIT.TXT\n"
         "exit\n";
}

struct Runner {
  pid_t pid = -1;
  std::string out_name;
  std::string err_name;
};

// kovarn_node as a child of the test, its output in files, so that a test can act on it while
// it runs.
Runner StartRunner(const TempTree& tree, const std::string& spool, const std::string& conf,
                   const std::vector<std::string>& more_env = {},
                   const std::string& tag = "node", const std::string& program = kNodeRunner) {
  std::vector<std::string> set = {"KOVARN_DRIVE_C=" + tree.Path("c"), "TMPDIR=" + tree.Path("tmp"),
                                  "HOME=" + tree.Path("home")};
  set.insert(set.end(), more_env.begin(), more_env.end());
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool dropped = name.rfind("KOVARN_", 0) == 0 || name == "BBS" || name == "KVCFG" ||
                   name == "NO_COLOR";
    for (const std::string& s : set) dropped = dropped || s.substr(0, s.find('=')) == name;
    if (!dropped) entries.push_back(entry);
  }
  entries.insert(entries.end(), set.begin(), set.end());
  std::vector<std::string> args = {program, "--spool", spool, "--headless", "--",
                                   "dosbox", "-conf", conf};
  Runner runner;
  runner.out_name = tree.Path(tag + ".out");
  runner.err_name = tree.Path(tag + ".err");
  runner.pid = fork();
  if (runner.pid == 0) {
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int out = open(runner.out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(runner.err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(tree.path.c_str()) != 0) {
      _exit(127);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  EXPECT_GT(runner.pid, 0);
  return runner;
}

bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The runner's exit code; one still running after the time given is killed, so that a fault
// fails the test instead of hanging it.
int Finish(const Runner& runner, int seconds) {
  int status = 0;
  if (!WaitFor([&] { return waitpid(runner.pid, &status, WNOHANG) == runner.pid; }, seconds)) {
    ADD_FAILURE() << "kovarn_node did not end";
    kill(runner.pid, SIGKILL);
    waitpid(runner.pid, &status, 0);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The children of a running process, as the host lists them.
std::vector<pid_t> Children(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; in >> child;) children.push_back(child);
  return children;
}

std::string ProgramOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

bool Gone(pid_t pid) { return kill(pid, 0) != 0; }

// The child of parent that runs the program of that name; -1 when there is none.
pid_t ChildRunning(pid_t parent, const std::string& program) {
  for (pid_t child : Children(parent)) {
    if (ProgramOf(child) == program) return child;
  }
  return -1;
}

TEST(DosboxNode, TheMenuCommandRunsTheDoorAndItsTransferProgramInTheBoardsDosbox) {
  KOVARN_NEED(testing::MissingForDosbox());
  TempTree tree;
  const std::string config = testing::DosBoardConfig();
  LayOutBoard(tree, config);
  tree.MakeDir("c/spool/node1");
  tree.Write("node1.conf", NodeSettings());
  const std::string users = tree.Read("c/bbs/data/USER.LST");

  const Runner runner = StartRunner(tree, tree.Path("c/spool/node1"), tree.Path("node1.conf"));
  EXPECT_EQ(Finish(runner, 60), 0);
  const std::string errors = testing::HostFile(runner.err_name);

  // What the DOS program was handed and saw: the exact text, byte 16 included, and the
  // caller's upload directory in BIMODEM.CFG; then BIMODEM.CFG back as it was.
  EXPECT_EQ(tree.Read("c/bbs/STANDIN.TAL"), "/T45 /\x10" "C:\\BIM\\BILOG.BIN");
  std::string patched = config.substr(0, kBimodemConfigSize);
  PutText(patched, kReceiveDirAt, "C:\\UP\\" + std::string(79 - 6, ' '));
  EXPECT_EQ(tree.Read("c/bbs/STANDIN.CFG"), patched);
  EXPECT_EQ(tree.Read("c/bim/BIMODEM.CFG"), config);

  // Its upload booked into UPLOADS.DIR, its download counted, the totals in USER.LST.
  const std::string dir = tree.Read("c/bbs/data/UPLOADS.DIR");
  ASSERT_EQ(dir.size(), 3 * kFileRecordSize) << errors;
  EXPECT_EQ(I16At(dir, kBlocksAt), 2);
  EXPECT_EQ(dir.substr(2 * kFileRecordSize + kFileNameAt, 13), "\x0c" "FROMDOS .ZIP");
  EXPECT_EQ(I16At(tree.Read("c/bbs/data/GENERAL.DIR").substr(kFileRecordSize), kTimesDownloadedAt), 6);
  EXPECT_EQ(tree.Read("c/bbs/SYSOP.LOG"),
            kEarlierLog +
                "   \x03\x03Uploaded FROMDOS .ZIP via Bimodem.\r\n"
                "   \x03\x03" "Downloaded BIMODEM .ZIP via Bimodem.\r\n");
  const std::string user = tree.Read("c/bbs/data/USER.LST").substr(2 * kUserRecordSize, kUserRecordSize);
  const std::string before = users.substr(2 * kUserRecordSize, kUserRecordSize);
  EXPECT_EQ(I16At(user, kUserFilesUploadedAt), I16At(before, kUserFilesUploadedAt) + 1);
  EXPECT_EQ(I16At(user, kUserFilesDownloadedAt), I16At(before, kUserFilesDownloadedAt) + 1);
  const std::string system = Filler(kSystemRecordSize, 4);
  const std::string system_after = tree.Read("c/bbs/data/ZLOG.DAT");
  EXPECT_EQ(I16At(system_after, kSystemFilesUploadedAt), I16At(system, kSystemFilesUploadedAt) + 1);
  EXPECT_EQ(I16At(system_after, kSystemFilesDownloadedAt),
            I16At(system, kSystemFilesDownloadedAt) + 1);

  // The DOS screen showed the door's console lines, as the runner's standard output did; the
  // BBS got exit code 0; the spool and the runner's own directory are empty.
  const std::string screen = tree.Read("c/bbs/SCREEN.TXT");
  EXPECT_EQ(screen, testing::HostFile(runner.out_name));
  EXPECT_NE(screen.find("Calling Bimodem...Hello Bimodem?\r\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("JOHN DOE is using BIMODEM!"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Returning to Telegard!\r\n"), std::string::npos) << screen;
  EXPECT_EQ(tree.Read("c/bbs/EXIT.TXT"), "0\r\n");
  EXPECT_EQ(testing::DirEntries(tree.Path("c/spool/node1")), std::vector<std::string>());
  EXPECT_EQ(testing::DirEntries(tree.Path("tmp")), std::vector<std::string>());
  EXPECT_EQ(errors, "");
}

// Every process below pid, as the host lists them now.
std::vector<pid_t> Descendants(pid_t pid) {
  std::vector<pid_t> all = Children(pid);
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (pid_t child : Children(all[i])) all.push_back(child);
  }
  return all;
}

TEST(DosboxNode, DosboxOrTheRunnerEndedWhileTheTransferProgramRunsIsAHangUpForTheDoor) {
  KOVARN_NEED(testing::MissingForDosbox());
  struct Case {
    const char* what;
    bool kill_dosbox;  // else the runner
    int sig;
    int runner_exit;
    const char* errors;  // a line the runner's standard error holds
  } cases[] = {
      {"DOSBox killed", true, SIGKILL, 0, "DOSBox ended while the door ran"},
      {"the runner stopped", false, SIGTERM, 128 + SIGTERM, ""},
      {"the runner killed", false, SIGKILL, 128 + SIGKILL, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    const std::string config = testing::DosBoardConfig();
    LayOutBoard(tree, config);
    tree.Write("c/bbs/STANDIN.SET", "H");  // the stand-in hangs, busy, as with a caller gone
    const std::string uploads = tree.Read("c/bbs/data/UPLOADS.DIR");
    const std::string users = tree.Read("c/bbs/data/USER.LST");
    tree.MakeDir("c/spool/node1");
    tree.Write("node1.conf", NodeSettings());

    const Runner runner = StartRunner(tree, tree.Path("c/spool/node1"), tree.Path("node1.conf"));
    ASSERT_TRUE(WaitFor([&] { return tree.Exists("c/bbs/STANDIN.TAL"); }, 30))
        << testing::HostFile(runner.err_name);
    EXPECT_NE(tree.Read("c/bim/BIMODEM.CFG"), config);  // patched while the program runs
    const std::vector<pid_t> processes = Descendants(runner.pid);
    const pid_t dosbox = ChildRunning(runner.pid, "dosbox");
    ASSERT_GT(dosbox, 0);
    ASSERT_GE(processes.size(), 3u);  // DOSBox, the door and its launcher
    kill(c.kill_dosbox ? dosbox : runner.pid, c.sig);

    EXPECT_EQ(Finish(runner, 60), c.runner_exit);
    EXPECT_TRUE(WaitFor([&] {
      for (pid_t pid : processes) {
        if (!Gone(pid)) return false;
      }
      return true;
    }, 30));
    for (pid_t pid : processes) EXPECT_TRUE(Gone(pid)) << ProgramOf(pid);
    const std::string errors = testing::HostFile(runner.err_name);
    EXPECT_NE(errors.find(c.errors), std::string::npos) << errors;
    EXPECT_EQ(tree.Read("c/bim/BIMODEM.CFG"), config);
    // The program logged nothing: nothing is booked.
    EXPECT_EQ(tree.Read("c/bbs/data/UPLOADS.DIR"), uploads);
    EXPECT_EQ(tree.Read("c/bbs/data/USER.LST"), users);
    // A runner that is killed leaves its own directory behind, and shows no more lines.
    if (c.sig != SIGKILL || c.kill_dosbox) {
      EXPECT_NE(testing::HostFile(runner.out_name).find("Returning to Telegard!"),
                std::string::npos);
      EXPECT_EQ(testing::DirEntries(tree.Path("tmp")), std::vector<std::string>());
    }
  }
}

TEST(DosboxNode, ADoorKilledWhileTheTransferProgramRunsLeavesNoLauncherWaiting) {
  KOVARN_NEED(testing::MissingForDosbox());
  TempTree tree;
  LayOutBoard(tree, testing::DosBoardConfig());
  tree.Write("c/bbs/STANDIN.SET", "H");
  tree.MakeDir("c/spool/node1");
  tree.Write("node1.conf", NodeSettings());

  const Runner runner = StartRunner(tree, tree.Path("c/spool/node1"), tree.Path("node1.conf"));
  ASSERT_TRUE(WaitFor([&] { return tree.Exists("c/bbs/STANDIN.TAL"); }, 30))
      << testing::HostFile(runner.err_name);
  const pid_t door = ChildRunning(runner.pid, "kovarn");
  ASSERT_GT(door, 0);
  const std::vector<pid_t> launchers = Children(door);
  ASSERT_EQ(launchers.size(), 1u);
  kill(door, SIGKILL);
  EXPECT_TRUE(WaitFor([&] { return Gone(launchers[0]); }, 10));

  // The node goes on (its DOSBox still runs the program) until it is stopped.
  kill(runner.pid, SIGTERM);
  EXPECT_EQ(Finish(runner, 30), 128 + SIGTERM);
  EXPECT_EQ(testing::DirEntries(tree.Path("tmp")), std::vector<std::string>());
}

TEST(DosboxNode, ALaunchThatNoDosHalfTakesIsGivenUpAsNotStarted) {
  KOVARN_NEED(testing::MissingForDosbox());
  TempTree tree;
  const std::string config = testing::DosBoardConfig();
  LayOutBoard(tree, config);
  tree.MakeDir("c/spool/node1");
  // DOSBox waits at its prompt: no DOS half takes what the runner writes.
  tree.Write("node1.conf", dosbox::HeadlessSettings());
  const Runner runner = StartRunner(tree, tree.Path("c/spool/node1"), tree.Path("node1.conf"));

  // A request as KOVARN.COM writes it, renamed into place.
  using namespace std::string_literals;
  const std::string tail = " " + kMenuParameters;
  const std::string request = "KVRQ\x01\x42\x42"s + static_cast<char>(tail.size()) + tail +
                              "\x01\x06" "C:\\BBS" "\x01\x06" "C:\\BIM";
  ASSERT_TRUE(WaitFor([&] { return ChildRunning(runner.pid, "dosbox") > 0; }, 10));
  // A second runner on the same spool is refused before it starts a DOSBox.
  const Runner second = StartRunner(tree, tree.Path("c/spool/node1"), tree.Path("node1.conf"), {},
                                    "second");
  EXPECT_EQ(Finish(second, 10), 3);
  EXPECT_EQ(testing::HostFile(second.err_name),
            "kovarn_node: the spool " + tree.Path("c/spool/node1") +
                " is served by another kovarn_node\n");
  tree.Write("c/spool/node1/REQUEST.TMP", request);
  ASSERT_EQ(std::rename(tree.Path("c/spool/node1/REQUEST.TMP").c_str(),
                        tree.Path("c/spool/node1/REQUEST.KV").c_str()), 0);

  // The door ran, its launch was given up, and it ended: its last message says so.
  std::string errors;
  EXPECT_TRUE(WaitFor([&] {
    errors = testing::HostFile(runner.err_name);
    return errors.find("did not take the launch") != std::string::npos &&
           testing::HostFile(runner.out_name).find("Returning to Telegard!") != std::string::npos;
  }, 60)) << errors;
  EXPECT_NE(errors.find("kovarn_node: KOVARN.COM did not take the launch of "
                        "C:\\BIM\\BIMODEM.COM from the spool " + tree.Path("c/spool/node1") +
                        " within 15 seconds: the program is not started\n"),
            std::string::npos) << errors;
  // The messages wait in the spool, the text, the launch, and last the end.
  EXPECT_TRUE(WaitFor([&] {
    std::vector<std::string> messages;
    for (const std::string& name : testing::DirEntries(tree.Path("c/spool/node1"))) {
      if (name[0] == 'M') messages.push_back(name);
    }
    std::sort(messages.begin(), messages.end());
    return !messages.empty() &&
           tree.Read("c/spool/node1/" + messages.back()) == std::string("D\x42\x42");
  }, 10));
  EXPECT_EQ(tree.Read("c/bim/BIMODEM.CFG"), config);
  EXPECT_FALSE(tree.Exists("c/bbs/STANDIN.TAL"));

  kill(runner.pid, SIGTERM);
  EXPECT_EQ(Finish(runner, 30), 128 + SIGTERM);
  // The runner's end takes what no DOS half took out of the spool.
  EXPECT_EQ(testing::DirEntries(tree.Path("c/spool/node1")), std::vector<std::string>());
}

TEST(DosboxNode, TheParameterLineReachesTheDoorAsDosHandedItOver) {
  KOVARN_NEED(testing::MissingForDosbox());
  TempTree tree;
  LayOutBoard(tree, testing::DosBoardConfig());
  tree.MakeDir("c/spool/node1");
  // The BBS stands in as KVLOAD.COM, which starts KOVARN.COM with a tail that no shell passes:
  // parameter 5 holds "%", "|", "<", ">" and bytes 128..255, and words are split by a tab and
  // runs of blanks. The door hands parameter 5 on in the command text, unchanged.
  const std::string minutes = "4%5|<>\x80\xff";
  const std::string tail = "\tQ  2 C:\\UP\\ C:\\BBS\\DATA\\UPLOADS.DIR " + minutes + " JOHN DOE";
  tree.Write("c/bbs/BBS.RUN",
             dosbox::RunFile("C:\\BBS\\KOVARN.COM", "C:\\BBS", "C:\\BBS\\BBS.REP", tail));
  tree.Write("c/bbs/KVLOAD.COM", testing::HostFile(testing::kDosLoader));
  tree.Write("node1.conf", dosbox::HeadlessSettings() +
                               "[autoexec]\n"
                               "set BBS=C:\\BBS\n"
                               "set KVCFG=C:\\BIM\n"
                               "C:\\BBS\\KVLOAD.COM C:\\BBS\\BBS.RUN > C:\\BBS\\SCREEN.TXT\n"
                               "exit\n");

  const Runner runner = StartRunner(tree, tree.Path("c/spool/node1"), tree.Path("node1.conf"));
  EXPECT_EQ(Finish(runner, 60), 0);
  EXPECT_EQ(testing::HostFile(runner.err_name), "");
  EXPECT_EQ(tree.Read("c/bbs/STANDIN.TAL"), "/T" + minutes + " /\x10" "C:\\BIM\\BILOG.BIN");
  EXPECT_EQ(tree.Read("c/bbs/BBS.REP"), std::string("R\0\0", 3));  // KOVARN.COM's exit code 0
  EXPECT_NE(tree.Read("c/bbs/SCREEN.TXT").find("Returning to Telegard!\r\n"), std::string::npos);
  EXPECT_EQ(I16At(tree.Read("c/bbs/data/UPLOADS.DIR"), kBlocksAt), 2);
}

// The runner runs the kovarn beside it: here a stand-in that notes its parameters and
// environment, writes one line and waits, so that the runner can be held still meanwhile.
TEST(DosboxNode, TheDoorGetsTheRequestsWordsAndEnvironmentAndASilentRunnerIsGivenUp) {
  KOVARN_NEED(testing::MissingForDosbox());
  TempTree tree;
  LayOutBoard(tree, testing::DosBoardConfig());
  tree.MakeDir("c/spool/node1");
  tree.Write("bin/kovarn_node", testing::HostFile(kNodeRunner));
  tree.SetMode("bin/kovarn_node", 0755);
  tree.Write("bin/kovarn",
             "#!/bin/sh\n"
             "{ for word in \"$@\"; do printf '[%s]' \"$word\"; done; echo\n"
             "  echo \"BBS=${BBS-unset} KVCFG=${KVCFG-unset} KOVARN_NODE_SPOOL=$KOVARN_NODE_SPOOL\"\n"
             "  echo \"$KOVARN_LAUNCHER\"; } > " + tree.Path("door.txt") + "\n"
             "echo 'the door stands in'\n"
             "exec sleep 120\n");
  tree.SetMode("bin/kovarn", 0755);
  // KVCFG is not set in DOSBox: the door gets none.
  tree.Write("node1.conf", dosbox::HeadlessSettings() +
                               "[autoexec]\n"
                               "set BBS=C:\\BBS\n"
                               "c:\n"
                               "cd \\BBS\n"
                               "KOVARN.COM Q  2\tC:\\UP\\ X.DIR 45 JOHN DOE > SCREEN.TXT\n"
                               "exit\n");
  const Runner runner = StartRunner(tree, tree.Path("c/spool/node1"), tree.Path("node1.conf"), {},
                                    "node", tree.Path("bin/kovarn_node"));
  ASSERT_TRUE(WaitFor([&] {
    return testing::HostFile(runner.out_name).find("the door stands in") != std::string::npos;
  }, 30)) << testing::HostFile(runner.err_name);
  EXPECT_EQ(tree.Read("door.txt"),
            "[Q][2][C:\\UP\\][X.DIR][45][JOHN][DOE]\n"
            "BBS=C:\\BBS KVCFG=unset KOVARN_NODE_SPOOL=C:\\SPOOL\\NODE1\n" +
                tree.Path("bin/kovarn_node") + " --hand-back\n");

  // Held still, the runner sends nothing more: KOVARN.COM gives up after about 30 seconds.
  kill(runner.pid, SIGSTOP);
  const bool screen_written = WaitFor([&] { return !tree.Read("c/bbs/SCREEN.TXT").empty(); }, 60);
  kill(runner.pid, SIGCONT);
  ASSERT_TRUE(screen_written);
  EXPECT_EQ(tree.Read("c/bbs/SCREEN.TXT"),
            "the door stands in\n"
            "KO-VARN: the node runner stopped answering in the spool C:\\SPOOL\\NODE1\\; back to "
            "the BBS.\r\n");
  // DOSBox has ended meanwhile: the door is told the caller hung up, and the runner ends.
  EXPECT_EQ(Finish(runner, 30), 0);
  EXPECT_EQ(testing::DirEntries(tree.Path("c/spool/node1")), std::vector<std::string>());
}

// KOVARN.COM with its request's version byte changed: a DOS half of another version.
std::string DosHalfOfVersion(char version) {
  std::string program = testing::HostFile(testing::kDosHalf);
  const std::size_t at = program.find("KVRQ\x01");
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) program[at + 4] = version;
  return program;
}

TEST(DosboxNode, RequestsThatGetNoDoorRunEndWithALineAndBackToTheBbs) {
  KOVARN_NEED(testing::MissingForDosbox());
  struct Case {
    const char* what;
    bool runner;          // false: DOSBox without kovarn_node
    std::string program;  // KOVARN.COM's bytes
    std::string spool_setting;
    std::string screen;
    std::string errors;  // what the runner's standard error holds
  } cases[] = {
      {"a DOS half of another version", true, DosHalfOfVersion('\x07'), "",
       "KO-VARN: the node runner cannot read the request: it comes from a KOVARN.COM of another "
       "version (request version 7, this runner reads 1): install the KOVARN.COM of this "
       "kovarn_node; back to the BBS.\r\n",
       "cannot be read: it comes from a KOVARN.COM of another version"},
      {"a spool DOS cannot write", true, testing::HostFile(testing::kDosHalf), "set KVSPOOL=C:\\NOSUCH\n",
       "KO-VARN: the request cannot be written into the spool C:\\NOSUCH\\; back to the BBS.\r\n",
       ""},
      // Without KVSPOOL, KOVARN.COM's own directory is the spool.
      {"no node runner", false, testing::HostFile(testing::kDosHalf), "",
       "KO-VARN: no node runner answered in the spool C:\\BBS\\; back to the BBS.\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    const std::string config = testing::DosBoardConfig();
    LayOutBoard(tree, config);
    tree.Write("c/bbs/KOVARN.COM", c.program);
    tree.MakeDir("c/spool/node1");
    const std::string mount = c.runner ? "" : "mount c " + tree.Path("c") + "\n";
    tree.Write("node1.conf", NodeSettings(mount + c.spool_setting));
    if (c.runner) {
      const Runner runner = StartRunner(tree, tree.Path("c/spool/node1"), tree.Path("node1.conf"));
      EXPECT_EQ(Finish(runner, 60), 0);
      const std::string errors = testing::HostFile(runner.err_name);
      if (c.errors.empty()) {
        EXPECT_EQ(errors, "");
      } else {
        EXPECT_NE(errors.find(c.errors), std::string::npos) << errors;
      }
    } else {
      const testing::ProcessResult dosbox = testing::RunProcess(
          "dosbox", {"-conf", tree.Path("node1.conf")},
          {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + tree.Path("home")}, {},
          tree.path);
      EXPECT_EQ(dosbox.exit_code, 0);
    }
    EXPECT_EQ(tree.Read("c/bbs/SCREEN.TXT"), c.screen);
    EXPECT_EQ(tree.Read("c/bbs/EXIT.TXT"), "0\r\n");
    EXPECT_FALSE(tree.Exists("c/bbs/STANDIN.TAL"));
    EXPECT_EQ(tree.Read("c/bim/BIMODEM.CFG"), config);
    EXPECT_EQ(tree.Read("c/bbs/SYSOP.LOG"), kEarlierLog);
    EXPECT_EQ(testing::DirEntries(tree.Path("c/spool/node1")), std::vector<std::string>());
    EXPECT_FALSE(tree.Exists("c/bbs/REQUEST.KV"));
  }
}

TEST(DosboxNode, ASpoolThatCannotBeUsedStopsTheRunnerBeforeDosbox) {
  KOVARN_NEED(testing::MissingForDosbox());
  TempTree tree;
  LayOutBoard(tree, testing::DosBoardConfig());
  tree.Write("c/spool/NODE1", "a file");
  tree.MakeDir("outside");
  tree.MakeDir("c/spool/long_name");
  tree.Write("node1.conf", NodeSettings());
  struct Case {
    const char* what;
    std::string spool;
    std::string error;
  } cases[] = {
      {"missing", tree.Path("c/spool/node2"),
       "kovarn_node: the spool " + tree.Path("c/spool/node2") + " is not a directory\n"},
      {"a file", tree.Path("c/spool/NODE1"),
       "kovarn_node: the spool " + tree.Path("c/spool/NODE1") + " is not a directory\n"},
      {"on no drive", tree.Path("outside"),
       "kovarn_node: the spool " + tree.Path("outside") +
           " has no DOS name: it lies on no drive that a KOVARN_DRIVE_X setting maps\n"},
      {"no 8.3 name", tree.Path("c/spool/long_name"),
       "kovarn_node: the spool " + tree.Path("c/spool/long_name") +
           " has no DOS name: \"long_name\" below drive C: is not a plain 8.3 DOS name\n"},
  };
  for (const Case& c : cases) {
    const Runner runner = StartRunner(tree, c.spool, tree.Path("node1.conf"));
    EXPECT_EQ(Finish(runner, 10), 3) << c.what;
    EXPECT_EQ(testing::HostFile(runner.err_name), c.error) << c.what;
    EXPECT_FALSE(tree.Exists("c/bbs/SCREEN.TXT")) << c.what;
  }
  EXPECT_EQ(testing::DirEntries(tree.Path("tmp")), std::vector<std::string>());
}

TEST(DosboxNode, TwoNodesEachWithItsOwnDosboxBookIntoOneBoardAtOnce) {
  KOVARN_NEED(testing::MissingForDosbox());
  TempTree tree;
  const std::string config = testing::DosBoardConfig();
  LayOutBoard(tree, config);
  testing::LayOutDosTransferProgram(tree, "c/bim2", config);
  tree.Write("c/bbs/data/USER.LST", Filler(4 * kUserRecordSize, 3));
  const std::string users = tree.Read("c/bbs/data/USER.LST");
  const std::string system = tree.Read("c/bbs/data/ZLOG.DAT");
  tree.MakeDir("c/up2");
  tree.MakeDir("c/node2");
  tree.MakeDir("c/spool/node1");
  tree.MakeDir("c/spool/node2");
  tree.Write("node1.conf", NodeSettings());
  tree.Write("node2.conf", NodeSettings("", "Q 3 C:\\UP2\\ C:\\BBS\\DATA\\UPLOADS.DIR 30 MARY ROE",
                                        "C:\\NODE2", "C:\\BIM2"));

  const Runner one = StartRunner(tree, tree.Path("c/spool/node1"), tree.Path("node1.conf"), {},
                                 "node1");
  const Runner two = StartRunner(tree, tree.Path("c/spool/node2"), tree.Path("node2.conf"), {},
                                 "node2");
  EXPECT_EQ(Finish(one, 60), 0);
  EXPECT_EQ(Finish(two, 60), 0);
  EXPECT_EQ(testing::HostFile(one.err_name) + testing::HostFile(two.err_name), "");

  // Each node's program got its own node's text and left its BIMODEM.CFG as it was.
  EXPECT_EQ(tree.Read("c/bbs/STANDIN.TAL"), "/T45 /\x10" "C:\\BIM\\BILOG.BIN");
  EXPECT_EQ(tree.Read("c/node2/STANDIN.TAL"), "/T30 /\x10" "C:\\BIM2\\BILOG.BIN");
  EXPECT_EQ(tree.Read("c/bim/BIMODEM.CFG"), config);
  EXPECT_EQ(tree.Read("c/bim2/BIMODEM.CFG"), config);
  EXPECT_NE(tree.Read("c/node2/SCREEN.TXT").find("MARY ROE is using BIMODEM!"), std::string::npos);
  EXPECT_NE(tree.Read("c/bbs/SCREEN.TXT").find("JOHN DOE is using BIMODEM!"), std::string::npos);

  // Both uploads in UPLOADS.DIR, in one order or the other; both downloads counted; each
  // caller's record and the system's totals raised once for each node.
  const std::string dir = tree.Read("c/bbs/data/UPLOADS.DIR");
  ASSERT_EQ(dir.size(), 4 * kFileRecordSize);
  EXPECT_EQ(I16At(dir, kBlocksAt), 3);
  std::vector<int> owners;
  for (int entry = 2; entry <= 3; ++entry) {
    EXPECT_EQ(dir.substr(entry * kFileRecordSize + kFileNameAt, 13), "\x0c" "FROMDOS .ZIP");
    owners.push_back(I16At(dir, entry * kFileRecordSize + kOwnerNumberAt));
  }
  std::sort(owners.begin(), owners.end());
  EXPECT_EQ(owners, (std::vector<int>{2, 3}));
  EXPECT_EQ(I16At(tree.Read("c/bbs/data/GENERAL.DIR").substr(kFileRecordSize), kTimesDownloadedAt), 7);
  const std::string users_after = tree.Read("c/bbs/data/USER.LST");
  for (int user : {2, 3}) {
    const std::string before = users.substr(user * kUserRecordSize, kUserRecordSize);
    const std::string after = users_after.substr(user * kUserRecordSize, kUserRecordSize);
    EXPECT_EQ(I16At(after, kUserFilesUploadedAt), I16At(before, kUserFilesUploadedAt) + 1) << user;
    EXPECT_EQ(I16At(after, kUserFilesDownloadedAt), I16At(before, kUserFilesDownloadedAt) + 1) << user;
  }
  const std::string system_after = tree.Read("c/bbs/data/ZLOG.DAT");
  EXPECT_EQ(I16At(system_after, kSystemFilesUploadedAt), I16At(system, kSystemFilesUploadedAt) + 2);
  EXPECT_EQ(I16At(system_after, kSystemFilesDownloadedAt),
            I16At(system, kSystemFilesDownloadedAt) + 2);
  // Each node's two lines in its order, the nodes' lines in either.
  const std::string uploaded = "   \x03\x03Uploaded FROMDOS .ZIP via Bimodem.\r\n";
  const std::string downloaded = "   \x03\x03" "Downloaded BIMODEM .ZIP via Bimodem.\r\n";
  const std::string log = tree.Read("c/bbs/SYSOP.LOG");
  EXPECT_TRUE(log == kEarlierLog + uploaded + downloaded + uploaded + downloaded ||
              log == kEarlierLog + uploaded + uploaded + downloaded + downloaded)
      << log;
  EXPECT_EQ(testing::DirEntries(tree.Path("c/spool/node1")), std::vector<std::string>());
  EXPECT_EQ(testing::DirEntries(tree.Path("c/spool/node2")), std::vector<std::string>());
}

TEST(DosboxNode, TheChecksLookAtTheRouteOfTheNode) {
  KOVARN_NEED(testing::MissingDosPrograms());
  TempTree tree;
  LayOutBoard(tree, testing::DosBoardConfig());
  tree.MakeDir("c/spool/node1");
  struct Case {
    const char* what;
    bool dos_half_there;
    std::string spool;
    int exit_code;
    std::vector<std::string> lines;
  } cases[] = {
      {"all there", true, "c/spool/node1", 0,
       {"  OK    KOVARN.COM     C:\\BBS\\KOVARN.COM (" + tree.Path("c/bbs/KOVARN.COM") +
            "): there, in the BBS's directory",
        "  OK    node spool     C:\\SPOOL\\NODE1 (" + tree.Path("c/spool/node1") + "): writable",
        "  OK    BIMODEM.COM    C:\\BIM\\BIMODEM.COM (" + tree.Path("c/bim/BIMODEM.COM") +
            "): runs as " + kNodeRunner}},
      {"KOVARN.COM and the spool missing", false, "c/spool/node2", 1,
       {"  FAIL  KOVARN.COM     C:\\BBS\\KOVARN.COM (" + tree.Path("c/bbs/KOVARN.COM") +
            "): missing: the menu command runs it in the BBS's directory; copy it there from "
            "kovarn's share/kovarn/kovarn.com",
        "  FAIL  node spool     C:\\SPOOL\\NODE2 (" + tree.Path("c/spool/NODE2") +
            "): missing (No such file or directory)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.dos_half_there) std::remove(tree.Path("c/bbs/KOVARN.COM").c_str());
    const testing::ProcessResult result = testing::RunProcess(
        kNodeRunner,
        {"--spool", tree.Path(c.spool), "--check", "Q", "2", "C:\\UP\\",
         "C:\\BBS\\DATA\\UPLOADS.DIR", "45", "JOHN", "DOE"},
        {"KOVARN_DRIVE_C=" + tree.Path("c"), "BBS=C:\\BBS", "KVCFG=C:\\BIM"},
        {"KOVARN_LAUNCHER", "NO_COLOR"}, tree.path);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.output << result.errors;
    for (const std::string& line : c.lines) {
      EXPECT_NE(result.output.find(line + "\n"), std::string::npos) << line << "\n" << result.output;
    }
    EXPECT_EQ(testing::DirEntries(tree.Path("c/spool/node1")), std::vector<std::string>());
  }
}

}  // namespace
}  // namespace kovarn
