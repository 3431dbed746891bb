// A board under DOSBox: kovarn_node starts a headless DOSBox whose autoexec stands in for the
// BBS and runs KOVARN.COM with the door's parameters; the door runs on the host, and the DOS
// stand-in runs as BIMODEM.COM inside that DOSBox.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bbsfiles/statistics.h"
#include "handoff/bimodem_config.h"
#include "tests/door_process.h"
#include "tools/dosbox_setup.h"
#include "tests/dosbox_testing.h"
#include "tests/record_bytes.h"
#include "translog/booking_testing.h"

extern char** environ;

namespace kovarn {
namespace {

using testing::EntryBytes;
using testing::Filler;
using testing::HeaderBytes;
using testing::I16At;
using testing::PutText;
using testing::TempTree;

const std::string kNodeRunner = std::string(KOVARN_BUILD_DIR) + "/kovarn_node";
const std::string kDosHalf = std::string(KOVARN_BUILD_DIR) + "/kovarn.com";

const std::string kEarlierLog = "   \x03\x03" "an earlier line\r\n";

// The parameters the BBS's menu command gives KOVARN.COM (Telegard fills them in).
const std::string kMenuParameters = "Q 2 C:\\UP\\ C:\\BBS\\DATA\\UPLOADS.DIR 45 JOHN DOE";

// The board on drive C: (c/), with the DOS half in C:\BBS and the DOS stand-in as BIMODEM.COM.
void LayOutBoard(TempTree& tree, const std::string& config) {
  std::string status = Filler(kStatusRecordSize, 1);
  PutText(status, kDataPathAt, "C:\\BBS\\DATA\\");
  PutText(status, kLogPathAt, "C:\\BBS\\");
  status[kAlarmWindowStartAt] = status[kAlarmWindowStartAt + 1] = 0;
  status[kAlarmWindowEndAt] = status[kAlarmWindowEndAt + 1] = 0;
  status[kUploadCreditFactorAt] = 2;
  status[kKBytesPerPointAt] = 1;
  status[kSkipUploadMarkAt] = 0;
  tree.Write("c/bbs/STATUS.DAT", status);
  tree.Write("c/bbs/SYSOP.LOG", kEarlierLog);
  tree.Write("c/bbs/data/UPLOADS.DIR", HeaderBytes(1) + EntryBytes("OLD1    .ZIP", 3, 80));
  tree.Write("c/bbs/data/GENERAL.DIR", HeaderBytes(1) + EntryBytes("BIMODEM .ZIP", 20, 1600, 5));
  tree.Write("c/bbs/data/USER.LST", Filler(3 * kUserRecordSize, 3));
  tree.Write("c/bbs/data/ZLOG.DAT", Filler(kSystemRecordSize, 4));
  tree.Write("c/bim/BIMODEM.CFG", config);
  tree.Write("c/bim/BILOG.BIN", "");
  tree.Write("c/bim/BIMODEM.COM", testing::HostFile(testing::kDosStandin));
  tree.Write("c/bbs/KOVARN.COM", testing::HostFile(kDosHalf));
  tree.MakeDir("c/up");
  tree.MakeDir("tmp");
  tree.MakeDir("home");
}

std::string BoardConfig() {
  std::string config = Filler(kBimodemConfigSize, 2);
  PutText(config, kReceiveDirAt, "C:\\BIM\\IN\\");
  PutText(config, kAltReceiveDirAt, "C:\\ALT\\");
  return config + "SETTINGS BEHIND RECORD 0";
}

// The node's DOSBox settings, as a sysop writes them: no window or ports, and an autoexec that
// stands in for the BBS: it runs the menu command with its output in SCREEN.TXT, notes the exit
// code and ends DOSBox.
std::string NodeSettings(const std::string& spool_setting = "",
                         const std::string& parameters = kMenuParameters,
                         const std::string& node_dir = "C:\\BBS") {
  return dosbox::HeadlessSettings() +
         "[autoexec]\n"
         "set BBS=C:\\BBS\n"
         "set KVCFG=C:\\BIM\n" +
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
                   const std::string& tag = "node") {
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
  std::vector<std::string> args = {kNodeRunner, "--spool", spool, "--headless", "--",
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

TEST(DosboxNode, TheMenuCommandRunsTheDoorAndItsTransferProgramInTheBoardsDosbox) {
  KOVARN_NEED(testing::MissingForDosbox());
  TempTree tree;
  const std::string config = BoardConfig();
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
  EXPECT_NE(tree.Read("c/bbs/data/ZLOG.DAT"), Filler(kSystemRecordSize, 4));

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

TEST(DosboxNode, DosboxKilledWhileTheTransferProgramRunsIsAHangUpForTheDoor) {
  KOVARN_NEED(testing::MissingForDosbox());
  TempTree tree;
  const std::string config = BoardConfig();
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
  pid_t dosbox = -1;
  for (pid_t child : Children(runner.pid)) {
    if (ProgramOf(child) == "dosbox") dosbox = child;
  }
  ASSERT_GT(dosbox, 0);
  ASSERT_GE(processes.size(), 3u);  // DOSBox, the door and its launcher
  kill(dosbox, SIGKILL);

  EXPECT_EQ(Finish(runner, 60), 0);
  const std::string errors = testing::HostFile(runner.err_name);
  EXPECT_NE(errors.find("DOSBox ended while the door ran"), std::string::npos) << errors;
  EXPECT_EQ(tree.Read("c/bim/BIMODEM.CFG"), config);
  // The program logged nothing: nothing is booked.
  EXPECT_EQ(tree.Read("c/bbs/data/UPLOADS.DIR"), uploads);
  EXPECT_EQ(tree.Read("c/bbs/data/USER.LST"), users);
  EXPECT_NE(testing::HostFile(runner.out_name).find("Returning to Telegard!"), std::string::npos);
  for (pid_t pid : processes) EXPECT_TRUE(Gone(pid)) << ProgramOf(pid);
  EXPECT_EQ(testing::DirEntries(tree.Path("tmp")), std::vector<std::string>());
}

}  // namespace
}  // namespace kovarn
