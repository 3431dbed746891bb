// kovarn_node: one node of a board that runs under DOSBox.
//
//   kovarn_node --spool DIR [--headless] -- dosbox -conf node1.conf
//
// The BBS runs inside DOSBox, and so must the transfer program, on DOSBox's serial port: only
// DOS programs can be started there. The node's script starts this runner instead of DOSBox;
// it starts the board's DOSBox as its child, with the KOVARN_DRIVE_X directories mounted as
// the door maps them, and serves the node's spool directory. The BBS's menu command runs
// KOVARN.COM, the door's DOS half, which writes a request there; the runner runs the door
// (kovarn, the same program and phases as on any board) with the request's parameters and
// environment, shows its console lines on the DOS screen through KOVARN.COM, and hands the
// transfer program's launch back to KOVARN.COM, which runs it in DOSBox and reports its end.
//
// The door's launcher is this program too (kovarn_node --hand-back HOSTPROG COMMANDTEXT, set
// in KOVARN_LAUNCHER for the door): it passes the launch to the runner and waits for the end.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "door/check.h"
#include "tools/dosbox_host.h"
#include "tools/dosbox_setup.h"
#include "tools/node_spool.h"
#include "tools/tool_options.h"

extern char** environ;

namespace {

using namespace kovarn::dosbox;
namespace node = kovarn::node;

constexpr std::string_view kUsage =
    "Usage: kovarn_node --spool DIR [--headless] -- DOSBOX [DOSBOX'S ARGUMENTS]\n"
    "       kovarn_node --spool DIR --check [PARAMETERS]\n"
    "       kovarn_node --help | --version\n"
    "\n"
    "Runs one node of a board that runs under DOSBox: starts DOSBOX (such as dosbox -conf\n"
    "node1.conf, whose [serial] section holds the caller's line and whose [autoexec] starts the\n"
    "BBS) with each KOVARN_DRIVE_X directory mounted as drive X:, and serves the node's spool\n"
    "directory DIR while DOSBox runs. The BBS's menu command runs KOVARN.COM with the door's\n"
    "parameters; the door runs here, its transfer program in DOSBox on the caller's line, and its\n"
    "console lines show on the DOS screen. Ends when DOSBox ends.\n"
    "\n"
    "  --spool DIR   the node's own spool directory: below a mapped drive, by plain 8.3 names;\n"
    "                KOVARN.COM finds it in DOSBox's KVSPOOL, which the runner sets\n"
    "  --headless    DOSBox without a window or sound (a server)\n"
    "  --check       kovarn --check PARAMETERS with the node's settings: also KOVARN.COM in\n"
    "                the BBS's directory and the spool; nothing is started\n"
    "\n"
    "Settings (environment): KOVARN_DRIVE_X, the host directory of DOS drive X: (as for the\n"
    "door); TMPDIR, where the runner keeps its own files while it runs (default: /tmp).\n"
    "The door is the kovarn beside this program, with KOVARN_LAUNCHER set to this program's\n"
    "--hand-back, and BBS and KVCFG as DOS had them.\n"
    "\n"
    "Exit codes: 0 when DOSBox ended, 2 wrong arguments, 3 a setting or the spool that cannot be\n"
    "used, 124 DOSBox could not be started, 128+N stopped by signal N (DOSBox and the door are\n"
    "stopped first).\n";

constexpr int kExitUsage = 2;
constexpr int kExitSetup = 3;

// How often the runner and the launcher look at the spool, DOSBox and the door.
constexpr long kPollMs = 10;
// The longest silence KOVARN.COM sees while the door runs and no launch is out: it gives up
// after about 30 seconds without a message.
constexpr long long kKeepAliveMs = 5000;
// How long KOVARN.COM has to take a launch message (it looks every 10 ms while it waits): one
// that stays is a DOS half that is gone, and the launch is given up as not started.
constexpr long long kLaunchTakenMs = 15000;
// How long DOSBox has to end after a stop, and the door after a hang-up, before SIGKILL.
constexpr long long kDosboxStopMs = 5000;
constexpr long long kDoorStopMs = 60000;

// The launcher's hand-off in the runner's own directory: the launch, then the program's end.
constexpr std::string_view kHandOffName = "launch";
constexpr std::string_view kEndedName = "ended";
// The runner's lock in the spool: a lower-case name, which DOS never sees.
constexpr std::string_view kSpoolLockName = "kvnode.lck";
// The launcher's exit code when DOSBox ended while the program ran.
constexpr int kExitDosboxGone = kExitDosboxFailed;

void Say(const std::string& line) { std::cerr << "kovarn_node: " << line << std::endl; }

long long NowMs() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Writes bytes under temp in dir and renames them to name, so that a reader never sees them
// half-written.
bool ReplaceFile(const std::string& dir, const std::string& temp, const std::string& name,
                 std::string_view bytes) {
  const std::string temp_path = dir + "/" + temp;
  unlink(temp_path.c_str());
  if (!WriteNewHostFile(temp_path, bytes)) return false;
  if (rename(temp_path.c_str(), (dir + "/" + name).c_str()) != 0) {
    const int saved = errno;
    unlink(temp_path.c_str());
    errno = saved;
    return false;
  }
  return true;
}

// Takes a file that another side renamed into place: its bytes, and the file is gone.
bool TakeFile(const std::string& path, std::string* bytes) {
  if (access(path.c_str(), F_OK) != 0) return false;
  const bool read = ReadHostFile(path, bytes);
  unlink(path.c_str());
  return read;
}

// Removes what earlier runs left in the spool.
void CleanSpool(const std::string& spool) {
  DIR* dir = opendir(spool.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (node::IsSpoolFile(name)) unlink((spool + "/" + name).c_str());
  }
  closedir(dir);
}

// Whether the runner can write into the spool: a file of its own, made and removed.
bool SpoolWritable(const std::string& spool, std::string* problem) {
  const std::string probe = spool + "/kvprobe.tmp";
  unlink(probe.c_str());
  if (!WriteNewHostFile(probe, "probe")) {
    *problem = std::strerror(errno);
    return false;
  }
  unlink(probe.c_str());
  return true;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::vector<std::string> OwnEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

// --- The runner ---

struct Settings {
  std::string spool;  // the host directory
  bool headless = false;
  std::vector<std::string> dosbox;  // DOSBox's program and its arguments
  bool check = false;               // kovarn --check with the node's settings instead
  std::vector<std::string> parameters;  // the door's, for the check
};

// The runner's lock on its spool, held while it serves it; the file goes with the runner.
struct SpoolLock {
  std::string path;
  int fd = -1;
  SpoolLock() = default;
  SpoolLock(const SpoolLock&) = delete;
  SpoolLock& operator=(const SpoolLock&) = delete;
  ~SpoolLock() {
    if (fd < 0) return;
    unlink(path.c_str());
    close(fd);
  }
};

struct Node {
  Settings settings;
  std::string spool_dos;
  std::vector<Drive> drives;
  std::string door_program;
  std::string self;
  TempDir dir;

  pid_t dosbox = -1;
  bool dosbox_running = false;
  int dosbox_status = 0;
  long long dosbox_kill_at = 0;

  pid_t door = -1;
  int door_output = -1;
  long long door_kill_at = 0;
  std::uint16_t sequence = 0;
  unsigned next_message = 0;
  long long last_message_ms = 0;
  bool launch_out = false;
  std::string launched;        // the DOS name of the program out
  std::string launch_message;  // the launch message's host path, until KOVARN.COM takes it
  long long launch_sent_ms = 0;

  int stop_signal = 0;
  bool spool_failure_said = false;
  SpoolLock spool_lock;
};

// What the door is given on this node, for a run and for a check: the launcher, the spool,
// and the console's character set. The DOS screen shows code page 437, not the host's UTF-8:
// the door's console writes only ASCII there, with "?" for what it cannot show.
std::vector<std::string> DoorSettings(const Node& node) {
  return {
      "KOVARN_LAUNCHER=" + node.self + " --hand-back",
      std::string(kovarn::kNodeSpoolVariable) + "=" + node.spool_dos,
      "LC_ALL=C",
  };
}

bool SendMessage(Node& node, const std::string& bytes) {
  const unsigned index = node.next_message++;
  node.last_message_ms = NowMs();
  if (ReplaceFile(node.settings.spool, node::MessageTempName(index), node::MessageName(index),
                  bytes)) {
    return true;
  }
  if (!node.spool_failure_said) {
    Say("cannot write into the spool " + node.settings.spool + ": " + std::strerror(errno));
    node.spool_failure_said = true;
  }
  return false;
}

// Whatever the door has written so far: on the runner's standard output and the DOS screen.
void PassDoorOutput(Node& node) {
  if (node.door_output < 0) return;
  char buffer[node::kMaxTextMessage];
  for (;;) {
    const ssize_t n = read(node.door_output, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0 || errno != EAGAIN) {
        close(node.door_output);
        node.door_output = -1;
      }
      return;
    }
    SendMessage(node, node::TextMessage(node.sequence, std::string_view(buffer, n)));
    std::fwrite(buffer, 1, static_cast<std::size_t>(n), stdout);
    std::fflush(stdout);
  }
}

// A line for the DOS screen and the end, for a request that gets no door run.
void Refuse(Node& node, std::uint16_t sequence, const std::string& line) {
  CleanSpool(node.settings.spool);
  node.sequence = sequence;
  node.next_message = 0;
  SendMessage(node, node::TextMessage(sequence, line + "\r\n"));
  SendMessage(node, node::DoneMessage(sequence));
}

void StartDoor(Node& node, const node::Request& request) {
  CleanSpool(node.settings.spool);
  node.sequence = request.sequence;
  node.next_message = 0;
  node.launch_out = false;
  unlink((node.dir.path + "/" + std::string(kHandOffName)).c_str());
  unlink((node.dir.path + "/" + std::string(kEndedName)).c_str());

  std::vector<std::string> args = {node.door_program};
  for (const std::string& word : node::ParameterWords(request.tail)) args.push_back(word);
  std::vector<std::string> settings = DoorSettings(node);
  settings.push_back("KOVARN_NODE_DIR=" + node.dir.path);
  settings.push_back("KOVARN_NODE_PID=" + std::to_string(getpid()));
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    Say(std::string("cannot start the door: ") + std::strerror(errno));
    Refuse(node, request.sequence, "KO-VARN: the node runner cannot start the door; back to the BBS.");
    return;
  }
  ChildStart start;
  start.args = args;
  start.env = node::DoorEnvironment(OwnEnvironment(), request, settings);
  start.output = output[1];
  // Its own group: a stop at the runner's terminal is the runner's to pass on.
  start.own_group = true;
  const ChildStarted started = StartChild(start);
  close(output[1]);
  node.door = started.error == 0 ? started.pid : -1;
  if (started.error != 0) {
    close(output[0]);
    Say("cannot start the door " + node.door_program + ": " + std::strerror(started.error));
    Refuse(node, request.sequence, "KO-VARN: the node runner cannot start the door; back to the BBS.");
    return;
  }
  fcntl(output[0], F_SETFL, fcntl(output[0], F_GETFL) | O_NONBLOCK);
  node.door_output = output[0];
  // KOVARN.COM knows at once that its request was taken: from here on it waits by the longer
  // bound between two messages.
  SendMessage(node, node::TextMessage(node.sequence, ""));
}

void TakeRequest(Node& node) {
  std::string bytes;
  if (!TakeFile(node.settings.spool + "/" + std::string(node::kRequestName), &bytes)) return;
  std::string problem;
  std::optional<node::Request> request = node::ParseRequest(bytes, &problem);
  if (!request) {
    Say("the request in " + node.settings.spool + " cannot be read: " + problem);
    if (std::optional<std::uint16_t> sequence = node::RequestSequence(bytes)) {
      Refuse(node, *sequence,
             "KO-VARN: the node runner cannot read the request: " + problem + "; back to the BBS.");
    }
    return;
  }
  StartDoor(node, *request);
}

void EndLaunch(Node& node, int code) {
  node.launch_out = false;
  node.launch_message.clear();
  if (!ReplaceFile(node.dir.path, std::string(kEndedName) + ".tmp", std::string(kEndedName),
                   std::to_string(code))) {
    Say("cannot tell the door's launcher the program's end: " + std::string(std::strerror(errno)));
  }
}

void TakeHandOff(Node& node) {
  std::string bytes;
  if (!TakeFile(node.dir.path + "/" + std::string(kHandOffName), &bytes)) return;
  std::optional<node::HandOff> hand_off = node::ParseHandOff(bytes);
  if (!hand_off) {
    Say("the door's launcher handed over no program");
    EndLaunch(node, kExitUsage);
    return;
  }
  std::string problem;
  std::optional<std::string> dos_program = HostDosName(hand_off->host_program, node.drives, &problem);
  if (!dos_program) {
    Say(hand_off->host_program + " has no DOS name: " + problem);
    EndLaunch(node, kExitNoDosName);
    return;
  }
  if (std::optional<std::string> refusal = node::LaunchRefusal(*dos_program, hand_off->command_text)) {
    Say("refused: " + *refusal);
    EndLaunch(node, kExitTailRefused);
    return;
  }
  // The console lines before the launch come first on the DOS screen.
  PassDoorOutput(node);
  if (!SendMessage(node, node::LaunchMessage(node.sequence, *dos_program, hand_off->command_text))) {
    EndLaunch(node, kExitNotStarted);
    return;
  }
  node.launch_out = true;
  node.launched = *dos_program;
  node.launch_message = node.settings.spool + "/" + node::MessageName(node.next_message - 1);
  node.launch_sent_ms = NowMs();
}

// A launch message that KOVARN.COM has not taken in time is taken back.
void LookAtLaunchMessage(Node& node) {
  if (node.launch_message.empty()) return;
  if (access(node.launch_message.c_str(), F_OK) != 0) {
    node.launch_message.clear();
    return;
  }
  if (NowMs() - node.launch_sent_ms < kLaunchTakenMs) return;
  unlink(node.launch_message.c_str());
  node.launch_message.clear();
  Say("KOVARN.COM did not take the launch of " + node.launched + " from the spool " +
      node.settings.spool + " within " + std::to_string(kLaunchTakenMs / 1000) +
      " seconds: the program is not started");
  EndLaunch(node, kExitNotStarted);
}

void TakeReport(Node& node) {
  std::string bytes;
  if (!TakeFile(node.settings.spool + "/" + std::string(node::kReportName), &bytes)) return;
  std::optional<node::LaunchReport> report = node::ParseLaunchReport(bytes, node.sequence);
  if (!report) return;  // an earlier run's
  if (!report->started) {
    Say("DOS cannot start " + node.launched + ": " +
        (report->code == 0 ? std::string("the launch was refused") : DosErrorText(report->code)));
    EndLaunch(node, kExitNotStarted);
    return;
  }
  if (report->how == 1) Say(node.launched + " was ended by Ctrl-Break");
  if (report->how == 2) Say(node.launched + " was ended after a critical error");
  EndLaunch(node, report->code);
}

void DoorEnded(Node& node) {
  node.door = -1;
  PassDoorOutput(node);
  if (node.door_output >= 0) {
    close(node.door_output);
    node.door_output = -1;
  }
  node.launch_out = false;
  if (node.dosbox_running) SendMessage(node, node::DoneMessage(node.sequence));
}

void ShowDosboxLog(const Node& node) {
  std::string log;
  if (!ReadHostFile(node.dir.path + "/dosbox.log", &log) || log.empty()) return;
  std::cerr << "--- DOSBox's messages:\n" << log;
  if (log.back() != '\n') std::cerr << "\n";
  std::cerr << "---" << std::endl;
}

void DosboxEnded(Node& node, int status) {
  node.dosbox_running = false;
  node.dosbox_status = status;
  if (WIFSIGNALED(status) && node.stop_signal == 0) {
    Say(std::string("DOSBox was ended by ") + strsignal(WTERMSIG(status)));
    ShowDosboxLog(node);
  }
  if (node.door < 0) return;
  // The caller's line was DOSBox's: for the door it is a hang-up. It books what the
  // transfer program logged and ends.
  Say("DOSBox ended while the door ran: the door is told that the caller hung up");
  kill(node.door, SIGHUP);
  if (node.launch_out) EndLaunch(node, kExitDosboxGone);
  node.door_kill_at = NowMs() + kDoorStopMs;
}

void Reap(Node& node) {
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(-1, &status, WNOHANG);
    if (ended <= 0) return;
    if (ended == node.door) DoorEnded(node);
    if (ended == node.dosbox) DosboxEnded(node, status);
  }
}

void Stop(Node& node, int sig) {
  if (node.stop_signal == 0) {
    node.stop_signal = sig;
    node.dosbox_kill_at = NowMs() + kDosboxStopMs;
    node.door_kill_at = NowMs() + kDoorStopMs;
  }
  if (node.dosbox_running) kill(node.dosbox, SIGTERM);
  if (node.door > 0) kill(node.door, sig == SIGINT ? SIGTERM : sig);
}

// Until DOSBox has ended and the door with it.
void Serve(Node& node, const sigset_t& signals) {
  while (node.dosbox_running || node.door > 0) {
    timespec timeout = {0, kPollMs * 1000000L};
    const int sig = sigtimedwait(&signals, nullptr, &timeout);
    if (sig == SIGTERM || sig == SIGHUP || sig == SIGINT) Stop(node, sig);
    Reap(node);
    const long long now = NowMs();
    if (node.stop_signal != 0 && node.dosbox_running && now >= node.dosbox_kill_at) {
      kill(node.dosbox, SIGKILL);
    }
    if (node.door > 0 && node.door_kill_at != 0 && now >= node.door_kill_at) {
      Say("the door did not end in time after the hang-up; it is killed");
      kill(-node.door, SIGKILL);
      node.door_kill_at = 0;
    }
    if (node.door > 0) {
      PassDoorOutput(node);
      TakeHandOff(node);
      if (node.launch_out) TakeReport(node);
      if (node.launch_out) LookAtLaunchMessage(node);
      if (!node.launch_out && node.dosbox_running && now - node.last_message_ms >= kKeepAliveMs) {
        SendMessage(node, node::TextMessage(node.sequence, ""));
      }
    } else if (node.dosbox_running && node.stop_signal == 0) {
      // A report for a door that is gone is no one's.
      unlink((node.settings.spool + "/" + std::string(node::kReportName)).c_str());
      TakeRequest(node);
    }
  }
}

std::optional<Settings> ParseSettings(int argc, char** argv) {
  Settings settings;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--") break;
    if (word == "--check") {
      settings.check = true;
      for (++i; i < argc; ++i) settings.parameters.emplace_back(argv[i]);
      return settings.spool.empty() ? std::nullopt : std::optional<Settings>(settings);
    }
    if (word == "--headless") {
      settings.headless = true;
    } else if (word == "--spool" && i + 1 < argc) {
      settings.spool = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  for (++i; i < argc; ++i) settings.dosbox.emplace_back(argv[i]);
  if (settings.spool.empty() || settings.dosbox.empty()) return std::nullopt;
  return settings;
}

// The node's settings: the drives, the spool's DOS name, the door and the launcher; false,
// said on standard error, when one cannot be used.
bool Prepare(Node& node) {
  std::string problem;
  std::optional<std::vector<Drive>> drives = MappedDrives(&problem);
  if (!drives) {
    Say(problem);
    return false;
  }
  if (drives->empty()) {
    Say("no KOVARN_DRIVE_X setting maps a drive: DOSBox would see none of the board");
    return false;
  }
  node.drives = *drives;
  node.settings.spool = AbsolutePath(node.settings.spool);
  std::optional<std::string> spool_dos = HostDosName(node.settings.spool, node.drives, &problem);
  if (!spool_dos) {
    Say("the spool " + node.settings.spool + " has no DOS name: " + problem);
    return false;
  }
  node.spool_dos = *spool_dos;
  node.self = OwnProgram();
  if (node.self.empty() || node.self.find_first_of(" \t") != std::string::npos) {
    Say("this program's own path (" + node.self +
        ") cannot stand in KOVARN_LAUNCHER: it is unknown or holds a blank");
    return false;
  }
  node.door_program = node.self.substr(0, node.self.rfind('/')) + "/kovarn";
  if (access(node.door_program.c_str(), X_OK) != 0) {
    Say("the door " + node.door_program + " cannot be run: " + std::strerror(errno));
    return false;
  }
  return true;
}

// The spool as the runner serves it, and the runner's own files for DOSBox.
bool PrepareRun(Node& node) {
  std::string problem;
  struct stat info;
  if (stat(node.settings.spool.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    Say("the spool " + node.settings.spool + " is not a directory");
    return false;
  }
  if (!SpoolWritable(node.settings.spool, &problem)) {
    Say("the spool " + node.settings.spool + " cannot be written: " + problem);
    return false;
  }
  // One runner a spool: a second would take the first one's requests and messages.
  const std::string lock_name = node.settings.spool + "/" + std::string(kSpoolLockName);
  const int lock = open(lock_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (lock >= 0) close(lock);
    Say("the spool " + node.settings.spool +
        (error == EWOULDBLOCK ? std::string(" is served by another kovarn_node")
                              : " cannot be locked: " + std::string(std::strerror(error))));
    return false;
  }
  node.spool_lock.path = lock_name;
  node.spool_lock.fd = lock;
  if (!MakeTempDir("kovarn_node", &node.dir) || !node::PlainForDosbox(node.dir.path)) {
    Say(node.dir.path.empty()
            ? std::string("cannot make a temporary directory: ") + std::strerror(errno)
            : "the temporary directory " + node.dir.path +
                  " holds a character DOSBox's settings cannot carry: set TMPDIR to another");
    return false;
  }
  // DOSBox mounts each drive by a link of the runner's, so that no host path of the sysop's
  // passes through DOSBox's shell.
  for (const Drive& drive : node.drives) {
    const std::string link = node.dir.path + "/" + drive.letter;
    if (symlink(drive.root.c_str(), link.c_str()) != 0) {
      Say("cannot make " + link + ": " + std::strerror(errno));
      return false;
    }
  }
  if (!WriteNewHostFile(node.dir.path + "/node.conf",
                        node::RunnerSettings(node.drives, node.dir.path, node.spool_dos))) {
    Say("cannot write the runner's files in " + node.dir.path + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

bool StartDosbox(Node& node) {
  ChildStart start;
  start.args = {node.settings.dosbox[0], "-conf", node.dir.path + "/node.conf"};
  for (std::size_t i = 1; i < node.settings.dosbox.size(); ++i) {
    start.args.push_back(node.settings.dosbox[i]);
  }
  std::vector<std::string>& env = start.env;
  for (const std::string& entry : OwnEnvironment()) {
    const std::string name = entry.substr(0, entry.find('='));
    if (node.settings.headless && (name == "SDL_VIDEODRIVER" || name == "SDL_AUDIODRIVER")) continue;
    env.push_back(entry);
  }
  if (node.settings.headless) {
    env.push_back("SDL_VIDEODRIVER=dummy");
    env.push_back("SDL_AUDIODRIVER=dummy");
  }
  const std::string log_name = node.dir.path + "/dosbox.log";
  const int log = open(log_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (log < 0) {
    Say("cannot write DOSBox's log in " + node.dir.path + ": " + std::strerror(errno));
    return false;
  }
  start.output = start.errors = log;
  start.own_group = true;
  // Not left running when the runner is killed outright.
  start.death_signal = SIGKILL;
  const ChildStarted started = StartChild(start);
  close(log);
  if (started.error != 0) {
    Say("cannot start DOSBox (" + node.settings.dosbox[0] + "): " + std::strerror(started.error));
    return false;
  }
  node.dosbox = started.pid;
  node.dosbox_running = true;
  return true;
}

// kovarn --check with the environment a door run on this node gets.
int CheckNode(const Node& node) {
  std::vector<std::string> args = {node.door_program, "--check"};
  args.insert(args.end(), node.settings.parameters.begin(), node.settings.parameters.end());
  std::vector<std::string> env = node::WithSettings(OwnEnvironment(), DoorSettings(node));
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  std::cout.flush();
  execve(argv[0], argv.data(), envp.data());
  Say("cannot run " + node.door_program + ": " + std::strerror(errno));
  return kExitSetup;
}

int RunNode(int argc, char** argv) {
  std::optional<Settings> settings = ParseSettings(argc, argv);
  if (!settings) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  // Taken synchronously from here on: a stop at any point stops DOSBox and the door and
  // removes the runner's files.
  const sigset_t signals = HoldStopSignals();
  signal(SIGPIPE, SIG_IGN);

  Node node;
  node.settings = *settings;
  if (!Prepare(node)) return kExitSetup;
  if (settings->check) return CheckNode(node);
  if (!PrepareRun(node)) return kExitSetup;
  CleanSpool(node.settings.spool);
  if (!StartDosbox(node)) return kExitNoDosbox;
  Serve(node, signals);
  CleanSpool(node.settings.spool);
  if (node.stop_signal != 0) return kExitSignalBase + node.stop_signal;
  return 0;
}

// --- The door's launcher ---

int HandBack(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  const char* dir = std::getenv("KOVARN_NODE_DIR");
  const char* runner = std::getenv("KOVARN_NODE_PID");
  if (dir == nullptr || dir[0] == '\0' || runner == nullptr || std::atoi(runner) <= 0) {
    Say("--hand-back is the door's launcher under kovarn_node: KOVARN_NODE_DIR and "
        "KOVARN_NODE_PID are not set");
    return kExitUsage;
  }
  const pid_t runner_pid = std::atoi(runner);
  // The door that waits for this launcher; once it is gone, so is the reason to wait.
  const pid_t door = getppid();
  sigset_t signals;
  sigemptyset(&signals);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&signals, sig);
  sigprocmask(SIG_BLOCK, &signals, nullptr);

  const std::string ended = std::string(dir) + "/" + std::string(kEndedName);
  unlink(ended.c_str());
  if (!ReplaceFile(dir, std::string(kHandOffName) + ".tmp", std::string(kHandOffName),
                   node::HandOffBytes({argv[2], argv[3]}))) {
    Say(std::string("cannot hand the launch to the node runner: ") + std::strerror(errno));
    return kExitDosboxFailed;
  }
  for (;;) {
    timespec timeout = {0, kPollMs * 1000000L};
    const int sig = sigtimedwait(&signals, nullptr, &timeout);
    if (sig > 0) return kExitSignalBase + sig;
    std::string code;
    if (TakeFile(ended, &code)) return std::atoi(code.c_str());
    if (kill(runner_pid, 0) != 0 && errno == ESRCH) {
      Say("the node runner is gone: the program's end cannot be known");
      return kExitDosboxGone;
    }
    if (getppid() != door) return kExitDosboxGone;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int code = StandardOptionExit(argc, argv, "kovarn_node", kUsage,
                                      {"--spool", "--headless", "--check", "--hand-back"});
  if (code >= 0) return code;
  if (argc >= 2 && std::string_view(argv[1]) == "--hand-back") return HandBack(argc, argv);
  return RunNode(argc, argv);
}
