// kovarn_soak: whole runs of the built door on random boards on this POSIX host, with the
// stand-in as the transfer program and one host event at a random instant in a share of the
// runs; after each run the board is held against what a door run may do to it, and a run
// without an event against the same run of the door's phases on the in-memory host.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bbsfiles/file_record.h"
#include "door/driver.h"
#include "handoff/transfer_program.h"
#include "support/bytes.h"
#include "tests/door_fixture.h"
#include "tests/soak/soak_board.h"
#include "tools/tool_options.h"

extern char** environ;

namespace kovarn::soak {
namespace {

namespace fs = std::filesystem;
using fixture::Snapshot;

constexpr std::string_view kUsage =
    "Usage: kovarn_soak [--minutes M | --seeds N] [--workers W] [--first-seed S]\n"
    "                   [--seed S] [--event KIND] [--out DIR] [--strict] [--list-events]\n"
    "\n"
    "Runs the built door on random boards, one seed a board, with the stand-in as BIMODEM.COM\n"
    "and, in a share of the runs, one host event at a random instant; checks every board after\n"
    "its run and keeps each failing seed under DIR (default soak-failures) as a repro.\n"
    "  --minutes M     run seeds from the first one on for M minutes (default 1)\n"
    "  --seeds N       run N seeds from the first one on, however long they take\n"
    "  --workers W     runs at once (default 4)\n"
    "  --first-seed S  the first seed (default 1)\n"
    "  --seed S        run this one seed only, and say what it did\n"
    "  --event KIND    give every run this event (--list-events names them)\n"
    "  --strict        count the door's known faults as failures\n";

// --- Events ---

enum class Event {
  kNone,
  kTerm,
  kHup,
  kInt,
  kQuit,
  kIgnoringProgram,
  kBackgroundChild,
  kSameNode,
  kOtherNode,
  kLockUser,
  kLockDir,
  kStdinClosed,
  kStdoutClosed,
  kStderrClosed,
  kReaderGone,
  kIgnoredStop,
  kKill,
  kCount
};

struct EventKind {
  Event event;
  const char* name;
  int weight;  // in the random share of runs
  const char* what;
};

constexpr EventKind kEvents[] = {
    {Event::kNone, "none", 40, "no event: the board is held against the in-memory run"},
    {Event::kTerm, "term", 4, "SIGTERM to the door at a random instant"},
    {Event::kHup, "hup", 4, "SIGHUP to the door at a random instant"},
    {Event::kInt, "int", 4, "SIGINT to the door at a random instant"},
    {Event::kQuit, "quit", 4, "SIGQUIT to the door at a random instant"},
    {Event::kIgnoringProgram, "ignoring-program", 1,
     "a transfer program that ignores SIGTERM or SIGHUP, and that signal to the door as it runs"},
    {Event::kBackgroundChild, "background-child", 4,
     "a transfer program that leaves a child behind that would write the log later"},
    {Event::kSameNode, "same-node", 4, "a second door on the same node at the same moment"},
    {Event::kOtherNode, "other-node", 4, "a second door on another node of the board at once"},
    {Event::kLockUser, "lock-user", 3, "another process holds a lock on USER.LST for a while"},
    {Event::kLockDir, "lock-dir", 3, "another process holds a lock on a *.DIR file for a while"},
    {Event::kStdinClosed, "stdin-closed", 3, "the door started with standard input closed"},
    {Event::kStdoutClosed, "stdout-closed", 3, "the door started with standard output closed"},
    {Event::kStderrClosed, "stderr-closed", 3, "the door started with standard error closed"},
    {Event::kReaderGone, "reader-gone", 4, "the reader of the door's console pipe goes away"},
    {Event::kIgnoredStop, "ignored-stop", 4,
     "the door started with a stop signal ignored (nohup, a background job), then sent it"},
    {Event::kKill, "kill", 4, "SIGKILL to the door at a random instant, then a second run"},
};
static_assert(std::size(kEvents) == static_cast<std::size_t>(Event::kCount));

const EventKind& KindOf(Event event) { return kEvents[static_cast<int>(event)]; }

// The door's faults that are known and being mended elsewhere: a run that shows one is counted
// apart from the failures, unless --strict. Set a fault's `expected` to false once its mend is
// in, and the soak holds the door to it from then on.
struct KnownFault {
  const char* name;
  bool expected;
  const char* what;
};
constexpr KnownFault kKillConfig = {"kill-config", false,
                                    "BIMODEM.CFG not put back by the next run after a killed run"};
constexpr KnownFault kKillProcess = {"kill-process", false,
                                     "a process of a killed run outlives the door"};
// A door killed while it writes KO-VARN.SAV left the part it wrote, and the next run said so
// with an error line; it is now written under another name and renamed whole.
constexpr KnownFault kKillPartialKept = {
    "kill-partial-kept", false,
    "a door killed while it keeps BIMODEM.CFG leaves a part of KO-VARN.SAV"};

// --- Options and results ---

struct Options {
  double minutes = 1;
  std::uint64_t seeds = 0;  // 0: run for `minutes`
  int workers = 4;
  std::uint64_t first_seed = 1;
  bool one_seed = false;
  int event = -1;  // -1: drawn from the seed
  std::string out = "soak-failures";
  bool strict = false;
  std::string door = KOVARN_EXE;
  std::string standin = KOVARN_STANDIN;
};

struct Outcome {
  Event event = Event::kNone;
  std::vector<std::string> failures;
  std::vector<std::string> known;  // known faults seen
  std::string report;              // what the runs wrote, for the repro
};

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
  return line;
}

// --- One door process, driven with actions at instants ---

struct DoorProcess {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
  std::string output;
  std::string errors;
  int status = 0;
  bool ended = false;
};

struct Start {
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string cwd;
  int closed_fd = -1;
  int ignored_signal = 0;
};

std::vector<std::string> DoorEnvironment(const std::string& root, const std::string& config_dir,
                                         const std::string& scenario, const std::string& token) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name.rfind("KOVARN_", 0) == 0 || name == "NO_COLOR" || name == "BBS" || name == "KVCFG") {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("KOVARN_DRIVE_C=" + root + "/c");
  env.push_back("BBS=C:\\BBS");
  env.push_back("KVCFG=C:\\" + config_dir);
  env.push_back("KOVARN_STANDIN_SCENARIO=" + scenario);
  // Every process of the run inherits it, so that one left behind can be found.
  env.push_back("KOVARN_SOAK_RUN=" + token);
  return env;
}

bool StartDoor(const std::string& door, const Start& start, DoorProcess* process) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return false;
  }
  // Everything the child needs is made before the fork: it only execs.
  std::vector<std::string> words = {door};
  words.insert(words.end(), start.args.begin(), start.args.end());
  std::vector<char*> argv, envp;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = start.env;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);

  // The stop signals are held from the fork until the child's dispositions are as the door is
  // to find them, so that one sent at once finds it ignoring what it is to ignore.
  sigset_t stops, saved;
  sigemptyset(&stops);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&stops, sig);
  pthread_sigmask(SIG_BLOCK, &stops, &saved);
  process->pid = fork();
  if (process->pid == 0) {
    if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) {
      _exit(127);
    }
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ, SIGCHLD})
      signal(sig, SIG_DFL);
    if (start.ignored_signal != 0) signal(start.ignored_signal, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (start.closed_fd >= 0) close(start.closed_fd);
    if (chdir(start.cwd.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (null_fd >= 0) close(null_fd);
  close(out[1]);
  close(err[1]);
  if (process->pid < 0) {
    close(out[0]);
    close(err[0]);
    return false;
  }
  process->out = out[0];
  process->err = err[0];
  return true;
}

// An action at an instant after the start; one that returns false is tried again a little later.
struct Action {
  long long at_ms;
  std::function<bool()> act;
  bool done = false;
};

// Only a door not yet reaped is signalled: its pid cannot have been taken by another process.
bool Signal(const DoorProcess& p, int sig) {
  if (!p.ended && p.pid > 0) kill(p.pid, sig);
  return true;
}

void CloseOutput(DoorProcess& p) {
  if (p.out >= 0) close(p.out);
  p.out = -1;
}

// Reads the doors' streams and plays the actions until every door has ended (or the time is
// up: then the door is killed and the run fails). A stream that a left process still holds is
// given up shortly after its door has ended.
bool Drive(std::vector<DoorProcess*> doors, std::vector<Action> actions, int timeout_ms) {
  const long long start = NowMs();
  long long all_ended = -1;
  bool in_time = true;
  for (;;) {
    const long long now = NowMs();
    for (Action& a : actions) {
      if (!a.done && now - start >= a.at_ms) {
        a.done = a.act();
        if (!a.done) a.at_ms = now - start + 2;
      }
    }
    bool ended = true;
    for (DoorProcess* d : doors) {
      if (!d->ended && d->pid > 0 && waitpid(d->pid, &d->status, WNOHANG) == d->pid)
        d->ended = true;
      ended = ended && d->ended;
    }
    if (ended && all_ended < 0) all_ended = now;
    std::vector<pollfd> fds;
    for (DoorProcess* d : doors) {
      if (d->out >= 0) fds.push_back({d->out, POLLIN, 0});
      if (d->err >= 0) fds.push_back({d->err, POLLIN, 0});
    }
    if (ended && (fds.empty() || now - all_ended > 300)) break;
    if (!ended && now - start > timeout_ms) {
      in_time = false;
      for (DoorProcess* d : doors) {
        if (!d->ended && d->pid > 0) {
          kill(d->pid, SIGKILL);
          waitpid(d->pid, &d->status, 0);
          d->ended = true;
        }
      }
      continue;
    }
    if (fds.empty()) {
      usleep(1000);
      continue;
    }
    poll(fds.data(), fds.size(), 2);
    for (const pollfd& f : fds) {
      if ((f.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[8192];
      const ssize_t n = read(f.fd, buffer, sizeof buffer);
      for (DoorProcess* d : doors) {
        if (f.fd != d->out && f.fd != d->err) continue;
        std::string& text = f.fd == d->out ? d->output : d->errors;
        if (n > 0) {
          text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          close(f.fd);
          (f.fd == d->out ? d->out : d->err) = -1;
        }
      }
    }
  }
  for (DoorProcess* d : doors) {
    CloseOutput(*d);
    if (d->err >= 0) close(d->err);
    d->err = -1;
  }
  return in_time;
}

std::string StatusText(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// --- The processes of a run ---

// Every process still running (not merely waiting to be reaped) with the run's token.
std::vector<pid_t> ProcessesOfRun(const std::string& token) {
  std::vector<pid_t> found;
  const std::string mark = "KOVARN_SOAK_RUN=" + token;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    std::ifstream environ_file(base + "/environ", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(environ_file)),
                      std::istreambuf_iterator<char>());
    bool ours = false;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t end = bytes.find('\0', at);
      if (bytes.compare(at, (end == std::string::npos ? bytes.size() : end) - at, mark) == 0)
        ours = true;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    if (!ours) continue;
    std::ifstream stat_file(base + "/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    const std::size_t close_paren = stat.rfind(')');
    if (close_paren != std::string::npos && close_paren + 2 < stat.size() &&
        (stat[close_paren + 2] == 'Z' || stat[close_paren + 2] == 'X')) {
      continue;
    }
    found.push_back(pid);
  }
  closedir(proc);
  return found;
}

// Notes what of the run is left and ends it, so that it cannot change a later run's board.
bool NoProcessLeft(const std::string& token, std::string* left) {
  std::vector<pid_t> pids = ProcessesOfRun(token);
  for (int i = 0; i < 200 && !pids.empty(); ++i) {
    // A process the door killed, or one told to end when its door died, may take a moment to
    // be gone from the table; on a loaded machine up to a few seconds.
    usleep(i < 50 ? 2000 : 20000);
    pids = ProcessesOfRun(token);
  }
  if (pids.empty()) return true;
  *left = "";
  for (pid_t pid : pids) {
    *left += (left->empty() ? "" : ", ") + std::to_string(pid);
    kill(pid, SIGKILL);
  }
  return false;
}

// --- Boards compared ---

std::string Key(std::string_view dos_name) { return MemoryPlatform::Key(dos_name); }

Snapshot TreeSnapshot(const std::string& root) {
  MemoryPlatform host;
  LoadTree(root, host);
  return fixture::TakeSnapshot(host);
}

// Differences between the board the door left and the one the in-memory run left. SYSOP.LOG
// may be compared by its lines only, in any order, where two doors wrote at once.
std::vector<std::string> Differences(const Snapshot& disk, const Snapshot& memory,
                                     bool log_lines_in_any_order) {
  std::vector<std::string> found;
  auto lines = [](const std::string& bytes) {
    std::vector<std::string> split;
    std::size_t at = 0;
    while (at < bytes.size()) {
      std::size_t end = bytes.find("\r\n", at);
      end = end == std::string::npos ? bytes.size() : end + 2;
      split.push_back(bytes.substr(at, end - at));
      at = end;
    }
    std::sort(split.begin(), split.end());
    return split;
  };
  std::map<std::string, int> keys;
  for (const auto& [key, file] : disk) keys[key] |= 1;
  for (const auto& [key, file] : memory) keys[key] |= 2;
  for (const auto& [key, sides] : keys) {
    if (sides != 3) {
      found.push_back(key +
                      (sides == 1 ? " is on the disk only" : " is in the in-memory run only"));
      continue;
    }
    const fixture::SnapshotFile& a = disk.at(key);
    const fixture::SnapshotFile& b = memory.at(key);
    if (a.directory != b.directory) {
      found.push_back(key + " is of another kind");
    } else if (a.bytes != b.bytes) {
      if (log_lines_in_any_order && key.ends_with("\\SYSOP.LOG") &&
          lines(a.bytes) == lines(b.bytes)) {
        continue;
      }
      std::size_t at = 0;
      while (at < a.bytes.size() && at < b.bytes.size() && a.bytes[at] == b.bytes[at]) ++at;
      found.push_back(key + " differs from byte " + std::to_string(at) + " (" +
                      std::to_string(a.bytes.size()) + " bytes on the disk, " +
                      std::to_string(b.bytes.size()) + " in memory)");
    }
  }
  return found;
}

std::string ProgramName(const std::string& config_dir) {
  return "C:\\" + config_dir + "\\" + std::string(kBimodemProgramName);
}

// One door call of a reference run; `node_busy`: another node's run holds the configuration.
struct Call {
  const Node* node;
  bool node_busy = false;
};

// The same calls, one after the other, by the door's phases on the in-memory host.
Snapshot ReferenceRun(const std::string& root, const std::vector<Call>& calls) {
  MemoryPlatform host;
  LoadTree(root, host);
  // The stand-in is linked in as each node's program; a link is no file of the tree.
  for (const char* node : {"BIM", "BIM2"}) host.AddFile(ProgramName(node), "");
  for (const Call& call : calls) {
    host.command_line = Joined(call.node->args);
    host.environment = {{"BBS", "C:\\BBS"}, {"KVCFG", "C:\\" + call.node->config_dir}};
    const TransferRun* transfer = &call.node->transfer;
    host.on_launch = [transfer](MemoryPlatform& h) {
      const std::string& text = h.launches.back().command_text;
      const std::size_t at = text.find(kLogSwitch);
      if (at != std::string::npos) PlayTransfer(*transfer, text.substr(at + kLogSwitch.size()), h);
    };
    // Another run of the node holds its lock.
    const std::string lock = "C:\\" + call.node->config_dir + "\\KO-VARN.LCK";
    if (call.node_busy) host.LockElsewhere(lock);
    RunDoor(host);
    if (call.node_busy) host.ReleaseElsewhere(lock);
  }
  Snapshot after = fixture::TakeSnapshot(host);
  for (const char* node : {"BIM", "BIM2"}) after.erase(Key(ProgramName(node)));
  return after;
}

// What the door compares of BILOG.BIN before and after the launch.
struct DiskIdentity {
  bool exists = false;
  struct stat info = {};
  bool operator==(const DiskIdentity& o) const {
    auto same = [](const timespec& a, const timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return exists == o.exists &&
           (!exists || (info.st_size == o.info.st_size && info.st_ino == o.info.st_ino &&
                        info.st_dev == o.info.st_dev && same(info.st_mtim, o.info.st_mtim) &&
                        same(info.st_ctim, o.info.st_ctim)));
  }
};

DiskIdentity IdentityOnDisk(const std::string& path) {
  DiskIdentity identity;
  identity.exists = stat(path.c_str(), &identity.info) == 0;
  return identity;
}

// --- One seed ---

class SeedRun {
 public:
  SeedRun(const Options& options, std::uint64_t seed, Event event)
      : options_(options), seed_(seed), dice_(seed ^ 0x5DEECE66DULL), board_(MakeBoard(seed)) {
    outcome_.event = event;
  }

  Outcome Run();

 private:
  template <typename... Pieces>
  void Fail(const Pieces&... pieces) {
    std::string text;
    (text.append(pieces), ...);
    outcome_.failures.push_back(text);
  }
  // A known fault: a failure under --strict or once it is no longer expected.
  void Known(const KnownFault& fault, const std::string& detail) {
    if (options_.strict || !fault.expected) {
      Fail(detail);
    } else {
      outcome_.known.push_back(std::string(fault.name) + ": " + detail);
    }
  }
  int Instant(int most_ms) {
    return static_cast<int>(dice_() % static_cast<unsigned>(most_ms + 1));
  }
  std::string Scenario(const Node& node, const std::string& name) {
    return WriteScenario(node.transfer, ctl_, name);
  }
  Start StartOf(const Node& node, const std::string& scenario) {
    return {node.args, DoorEnvironment(root_, node.config_dir, scenario, token_), root_};
  }
  bool RunDoors(std::vector<DoorProcess*> doors, std::vector<Start> starts,
                std::vector<Action> actions, std::vector<long long> delays = {});
  void Note(const std::string& what, const DoorProcess& door) {
    outcome_.report += "--- " + what + ": " + StatusText(door.status) + "\n--- standard output:\n" +
                       door.output + "\n--- standard error:\n" + door.errors + "\n";
  }
  // Exit code 0; death by the signal sent only before the door wrote anything.
  void CheckEnd(const std::string& what, const DoorProcess& door, int sent = 0);
  void CheckBoard(const Snapshot& before, const std::string& console, const Node& node,
                  const std::string& scenario, const DiskIdentity& log_before,
                  fixture::CheckOptions check = {}, bool copies_may_stay = false);
  DiskIdentity LogOnDisk(const Node& node) const {
    return IdentityOnDisk(root_ + "/c/" + node.config_dir + "/BILOG.BIN");
  }
  void CheckProcesses(const std::string& what, const KnownFault* known = nullptr);
  void CheckDownloadsFirst(const Snapshot& before, const MemoryPlatform& after);
  void CheckDirCounts(const Snapshot& before, const MemoryPlatform& after);
  void CheckAgainst(const std::vector<Snapshot>& references, bool log_lines_in_any_order);

  void OneDoor();
  void TwoDoors(bool same_node);
  void Killed();
  void SaveRepro();

  const Options& options_;
  std::uint64_t seed_;
  std::mt19937_64 dice_;
  Board board_;
  Outcome outcome_;
  std::string root_;
  std::string ctl_;
  std::string token_;
};

bool SeedRun::RunDoors(std::vector<DoorProcess*> doors, std::vector<Start> starts,
                       std::vector<Action> actions, std::vector<long long> delays) {
  for (std::size_t i = 0; i < doors.size(); ++i) {
    const long long delay = i < delays.size() ? delays[i] : 0;
    DoorProcess* door = doors[i];
    const Start start = starts[i];
    const std::string program = options_.door;
    auto begin = [door, start, program] {
      if (!StartDoor(program, start, door)) {
        door->ended = true;
        door->status = 127 << 8;
      }
      return true;
    };
    if (delay == 0) {
      begin();
    } else {
      actions.push_back({delay, begin});  // a later door, started at its instant
    }
  }
  return Drive(doors, std::move(actions), 90000);
}

void SeedRun::CheckEnd(const std::string& what, const DoorProcess& door, int sent) {
  Note(what, door);
  if (WIFEXITED(door.status) && WEXITSTATUS(door.status) == 0) return;
  if (sent != 0 && WIFSIGNALED(door.status) && WTERMSIG(door.status) == sent &&
      door.output.empty() && door.errors.empty()) {
    return;  // stopped while the system was still loading it
  }
  Fail(what, " ended with ", StatusText(door.status));
}

// The copies a path file is made through before it is renamed into place.
bool IsPathFileCopy(std::string_view key) { return key.ends_with(".PT$") || key.ends_with(".OL$"); }

void SeedRun::CheckBoard(const Snapshot& before, const std::string& console, const Node& node,
                         const std::string& scenario, const DiskIdentity& log_before,
                         fixture::CheckOptions check, bool copies_may_stay) {
  MemoryPlatform after;
  LoadTree(root_, after);
  Snapshot as_booked = before;
  if (copies_may_stay) {
    // A run killed while it copied a path file leaves the copy; the next run copies over it.
    for (const std::string& name : after.Names()) {
      if (IsPathFileCopy(Key(name))) after.RemoveFile(name);
    }
    std::erase_if(as_booked, [](const auto& entry) { return IsPathFileCopy(entry.first); });
  }
  after.command_line = Joined(node.args);
  after.environment = {{"BBS", "C:\\BBS"}, {"KVCFG", "C:\\" + node.config_dir}};
  after.console = console;
  // The door launched the program: it painted the status line just before, or the program
  // noted that it ran.
  if (console.find(" is using BIMODEM!") != std::string::npos ||
      access((ctl_ + "/" + scenario + ".ran").c_str(), F_OK) == 0) {
    after.launches.push_back({ProgramName(node.config_dir), ""});
  }
  // What the transfer program left in BILOG.BIN is what the door booked; whether it wrote the
  // log is told by the log's identity on the disk, as the door tells it.
  const std::string log_name = "C:\\" + node.config_dir + "\\BILOG.BIN";
  const std::string log = Key(log_name);
  if (after.HasFile(log)) {
    FileIdentity was = after.IdentityOf(log);
    if (!log_before.exists) {
      was = FileIdentity{};
    } else if (!(log_before == LogOnDisk(node))) {
      after.RewriteFile(log, after.FileBytes(log));
    }
    as_booked[log] = {log_name, after.FileBytes(log), false, was};
  }
  check.program_shares_console = true;
  for (const std::string& problem : fixture::CheckRun(as_booked, after, check)) Fail(problem);
  CheckDownloadsFirst(as_booked, after);
  CheckDirCounts(as_booked, after);
}

// A download is booked in the first area of the host's listing that lists the file, at the
// first entry of that name: an entry raised while an entry of the same stored name before it
// (in that area, or in an area listed earlier) was not means the areas or the entries were
// searched in some other order. Every whole record is searched, counted or not; one that an
// upload took over tells nothing.
void SeedRun::CheckDownloadsFirst(const Snapshot& before, const MemoryPlatform& after) {
  struct Listed {
    std::string area;
    std::string name;  // the stored name field: its length byte and 12 characters
    bool raised;
  };
  std::vector<Listed> listing;
  for (const std::string& name : after.Names()) {
    const std::string key = Key(name);
    const auto was = before.find(key);
    if (!key.ends_with(".DIR") || was == before.end() || !after.HasFile(name)) continue;
    const std::string& old_bytes = was->second.bytes;
    const std::string now = after.FileBytes(name);
    for (std::size_t at = kFileRecordSize; at + kFileRecordSize <= old_bytes.size();
         at += kFileRecordSize) {
      const std::string field = old_bytes.substr(at, kFileNameLength + 1);
      if (now.size() < at + kFileRecordSize ||
          now.compare(at, kTimesDownloadedAt, old_bytes, at, kTimesDownloadedAt) != 0 ||
          now.compare(at + kTimesDownloadedAt + 2, kFileRecordSize - kTimesDownloadedAt - 2,
                      old_bytes, at + kTimesDownloadedAt + 2,
                      kFileRecordSize - kTimesDownloadedAt - 2) != 0) {
        continue;  // taken over by an upload
      }
      const bool raised =
          now.compare(at + kTimesDownloadedAt, 2, old_bytes, at + kTimesDownloadedAt, 2) != 0;
      listing.push_back({name, field, raised});
    }
  }
  for (std::size_t j = 0; j < listing.size(); ++j) {
    if (!listing[j].raised) continue;
    for (std::size_t i = 0; i < j; ++i) {
      if (!listing[i].raised && listing[i].name == listing[j].name) {
        Fail("a download of ", listing[j].name.substr(1), " was booked in ", listing[j].area,
             " though ", listing[i].area, " lists it before");
        return;
      }
    }
  }
}

// A *.DIR count that the run wrote counts no more entries than the file holds whole (one that
// was wrong before and that the run left alone is the board's own).
void SeedRun::CheckDirCounts(const Snapshot& before, const MemoryPlatform& after) {
  for (const std::string& name : after.Names()) {
    const std::string key = Key(name);
    const auto was = before.find(key);
    if (!key.ends_with(".DIR") || !after.HasFile(name)) continue;
    const std::string now = after.FileBytes(name);
    if (now.size() < kFileRecordSize) continue;
    const std::int16_t count =
        GetI16(reinterpret_cast<const std::uint8_t*>(now.data()) + kBlocksAt);
    if (was != before.end() && was->second.bytes.size() >= kFileRecordSize &&
        GetI16(reinterpret_cast<const std::uint8_t*>(was->second.bytes.data()) + kBlocksAt) ==
            count) {
      continue;
    }
    const std::size_t entries = now.size() / kFileRecordSize - 1;
    if (count > 0 && static_cast<std::size_t>(count) > entries) {
      Fail(name, " counts ", std::to_string(count), " entries and holds ", std::to_string(entries));
    }
  }
}

void SeedRun::CheckProcesses(const std::string& what, const KnownFault* known) {
  std::string left;
  if (NoProcessLeft(token_, &left)) return;
  const std::string detail = what + " left processes running: " + left;
  if (known != nullptr) {
    Known(*known, detail);
  } else {
    Fail(detail);
  }
}

void SeedRun::CheckAgainst(const std::vector<Snapshot>& references, bool log_lines_in_any_order) {
  const Snapshot now = TreeSnapshot(root_);
  std::vector<std::string> nearest;
  for (const Snapshot& reference : references) {
    std::vector<std::string> differences = Differences(now, reference, log_lines_in_any_order);
    if (differences.empty()) return;
    if (nearest.empty() || differences.size() < nearest.size()) nearest = differences;
  }
  for (const std::string& d : nearest) {
    Fail(references.size() == 1 ? "against the in-memory run: " : "against every in-memory run: ",
         d);
  }
}

// One door, with the seed's event or none.
void SeedRun::OneDoor() {
  const Event event = outcome_.event;
  const Node& node = board_.node;
  const Snapshot before = TreeSnapshot(root_);
  // The runs whose board does not depend on the instant are held against the in-memory run.
  const bool exact = event != Event::kTerm && event != Event::kHup && event != Event::kInt &&
                     event != Event::kQuit;
  std::vector<Snapshot> reference;
  if (exact) reference.push_back(ReferenceRun(root_, {{&node}}));

  std::string scenario = Scenario(node, "node");
  Start start = StartOf(node, scenario);
  const DiskIdentity log_before = LogOnDisk(node);
  DoorProcess door;
  DoorProcess* d = &door;
  std::vector<Action> actions;
  int sent = 0;
  switch (event) {
    case Event::kTerm:
    case Event::kHup:
    case Event::kInt:
    case Event::kQuit: {
      const int sigs[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
      sent = sigs[static_cast<int>(event) - static_cast<int>(Event::kTerm)];
      actions.push_back({Instant(40), [d, sent] { return Signal(*d, sent); }});
      break;
    }
    case Event::kIgnoringProgram: {
      const std::string started = ctl_ + "/started";
      // It ignores the signal that the door passes on to it: the door waits, then kills it.
      const int sig = dice_() % 2 == 0 ? SIGTERM : SIGHUP;
      std::ofstream(scenario, std::ios::app) << (sig == SIGTERM ? "ignore-term" : "ignore-hup")
                                             << "\nrecord " << started << "\nsleep 30000\n";
      actions.push_back({0, [d, started, sig] {
                           if (d->ended) return true;
                           if (access(started.c_str(), F_OK) != 0) return false;
                           return Signal(*d, sig);
                         }});
      break;
    }
    case Event::kBackgroundChild: {
      // The child adds a download of a listed file to the log a while after the program's end.
      // The door may let it end or end it, but it books the log as it is once nothing of the
      // run is left: with the child's record or without it, never one and the board of the other.
      const std::string extra = ctl_ + "/extra.log";
      std::string record(kTransferLogRecordSize, '\0');
      record[kDirectionAt] = 'S';
      std::memcpy(&record[kPathTextAt], "GAME.ZIP", 8);
      std::ofstream(extra, std::ios::binary) << record;
      Node with_child = node;
      with_child.transfer.log_bytes += record;
      reference.push_back(ReferenceRun(root_, {{&with_child}}));
      const std::string child = ctl_ + "/child.txt";
      std::ofstream(child) << "keep-log\nsleep 300\nlog-bytes " << extra << "\n";
      std::ofstream(scenario, std::ios::app) << "spawn " << child << "\n";
      break;
    }
    case Event::kLockUser:
    case Event::kLockDir: {
      std::vector<std::string> candidates;
      for (const BoardEntry& e : board_.entries) {
        std::string upper = e.path;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const bool user = upper.ends_with("/USER.LST");
        const bool dir = upper.ends_with(".DIR");
        if (e.kind == BoardEntry::kFile && (event == Event::kLockUser ? user : dir)) {
          candidates.push_back(root_ + "/c/" + e.path);
        }
      }
      if (candidates.empty()) break;
      const std::string file = candidates[dice_() % candidates.size()];
      const int from = Instant(20);
      const int hold = 100 + Instant(2400);
      auto fd = std::make_shared<int>(-1);
      actions.push_back({from, [file, fd] {
                           *fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
                           if (*fd < 0) return true;
                           struct flock lock = {};
                           lock.l_type = F_WRLCK;
                           lock.l_whence = SEEK_SET;
                           if (fcntl(*fd, F_OFD_SETLK, &lock) == 0) return true;
                           close(*fd);  // the door holds it this instant: again shortly
                           *fd = -1;
                           return false;
                         }});
      actions.push_back({from + hold, [fd] {
                           if (*fd >= 0) close(*fd);
                           *fd = -1;
                           return true;
                         }});
      break;
    }
    case Event::kStdinClosed: start.closed_fd = 0; break;
    case Event::kStdoutClosed: start.closed_fd = 1; break;
    case Event::kStderrClosed: start.closed_fd = 2; break;
    case Event::kReaderGone:
      actions.push_back({Instant(30), [d] {
                           CloseOutput(*d);
                           return true;
                         }});
      break;
    case Event::kIgnoredStop: {
      const int sigs[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
      start.ignored_signal = sigs[dice_() % 4];
      const int sig = start.ignored_signal;
      actions.push_back({Instant(40), [d, sig] { return Signal(*d, sig); }});
      break;
    }
    default: break;
  }
  if (!RunDoors({d}, {start}, std::move(actions))) Fail("the door did not end in time");
  CheckEnd("the door", door, sent);
  CheckProcesses("the door");
  if (WIFSIGNALED(door.status)) {
    // Killed while it was being loaded: the board must be as it was.
    CheckAgainst({before}, false);
    return;
  }
  // A console whose reader went away lost its later lines: the in-memory run says the rest.
  CheckBoard(before, event == Event::kReaderGone ? "" : door.output, node, "node", log_before);
  if (exact) CheckAgainst(reference, false);  // the one in-memory run, or either of two
}

// Two doors at once on the board: the second on the same node or on the other one.
void SeedRun::TwoDoors(bool same_node) {
  const Node& first = board_.node;
  const Node& second = same_node ? board_.second_call : board_.other_node;
  std::vector<Snapshot> orders = {ReferenceRun(root_, {{&first}, {&second}}),
                                  ReferenceRun(root_, {{&second}, {&first}})};
  if (same_node) {
    orders.push_back(ReferenceRun(root_, {{&first}, {&second, true}}));
    orders.push_back(ReferenceRun(root_, {{&second}, {&first, true}}));
  }
  DoorProcess a, b;
  const long long delay = Instant(30);
  if (!RunDoors(
          {&a, &b},
          {StartOf(first, Scenario(first, "node")), StartOf(second, Scenario(second, "second"))},
          {}, {0, delay})) {
    Fail("the doors did not end in time");
  }
  CheckEnd("the first door", a);
  CheckEnd("the second door (" + std::to_string(delay) + " ms later)", b);
  CheckProcesses("the two doors");
  CheckAgainst(orders, true);
}

// SIGKILL of the door at a random instant, then a second run of the same call.
void SeedRun::Killed() {
  const Node& node = board_.node;
  const Snapshot before = TreeSnapshot(root_);
  const Start start = StartOf(node, Scenario(node, "node"));
  const DiskIdentity log_before = LogOnDisk(node);
  DoorProcess killed;
  DoorProcess* d = &killed;
  const int instant = Instant(40);
  if (!RunDoors({d}, {start}, {{instant, [d] { return Signal(*d, SIGKILL); }}})) {
    Fail("the killed door did not end in time");
  }
  Note("the killed door (SIGKILL after " + std::to_string(instant) + " ms)", killed);
  CheckProcesses("the killed door", &kKillProcess);
  // What the killed run booked, it booked whole; the next run is an ordinary run on the board
  // the kill left, and is held to every rule of one.
  fixture::CheckOptions cut_short;
  cut_short.fault_injected = true;
  cut_short.config_restore_failed = true;
  // Its console ends wherever it was cut.
  const std::size_t failed_before = outcome_.failures.size();
  CheckBoard(before, "", node, "node", log_before, cut_short, true);
  std::vector<std::string> partial_kept;
  const auto first = outcome_.failures.begin() + static_cast<std::ptrdiff_t>(failed_before);
  const auto known =
      std::stable_partition(first, outcome_.failures.end(), [](const std::string& f) {
        return f.find("KO-VARN.SAV left that would not put") == std::string::npos;
      });
  partial_kept.assign(known, outcome_.failures.end());
  outcome_.failures.erase(known, outcome_.failures.end());
  for (const std::string& detail : partial_kept) Known(kKillPartialKept, detail);
  const Snapshot left = TreeSnapshot(root_);
  const DiskIdentity log_left = LogOnDisk(node);
  // The next call's program adds to the log, so that the door sees it written whatever the
  // killed one's program did to it an instant before.
  Node second = node;
  second.transfer.keep_log = true;
  DoorProcess again;
  if (!RunDoors({&again}, {StartOf(second, Scenario(second, "again"))}, {})) {
    Fail("the run after the kill did not end in time");
  }
  CheckEnd("the run after the kill", again);
  CheckProcesses("the run after the kill");
  fixture::CheckOptions ordinary;
  ordinary.config_restore_failed = true;  // held to the configuration before the kill below
  CheckBoard(left, again.output, second, "again", log_left, ordinary, true);
  const std::string config = Key("C:\\" + node.config_dir + "\\BIMODEM.CFG");
  const Snapshot now = TreeSnapshot(root_);
  const auto was = before.find(config);
  const auto is = now.find(config);
  if (was != before.end() && is != now.end() && was->second.bytes != is->second.bytes) {
    Known(kKillConfig, "BIMODEM.CFG is not as it was before the killed run, after the next run");
  }
}

// Copies a tree, links and FIFOs as what they are.
void CopyTree(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::create_directories(to, error);
  for (const fs::directory_entry& entry : fs::directory_iterator(from, error)) {
    const fs::path target = to / entry.path().filename();
    const fs::file_status status = entry.symlink_status(error);
    if (fs::is_symlink(status)) {
      fs::copy_symlink(entry.path(), target, error);
    } else if (fs::is_directory(status)) {
      CopyTree(entry.path(), target);
    } else if (fs::is_fifo(status)) {
      mkfifo(target.c_str(), 0644);
    } else {
      fs::copy_file(entry.path(), target, error);
    }
  }
}

std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The failing seed as it can be looked at and run again: the board before, the call, what the
// door left, and the soak's own command for the seed.
void SeedRun::SaveRepro() {
  const fs::path dir = fs::path(options_.out) /
                       ("seed-" + std::to_string(seed_) + "-" + KindOf(outcome_.event).name);
  std::error_code error;
  fs::remove_all(dir, error);
  fs::create_directories(dir / "ctl", error);
  fs::create_directories(dir / "before", error);
  std::string why;
  LayBoard(board_, (dir / "before").string(), options_.standin, &why);
  fs::rename(dir / "before" / "c", dir / "board", error);
  fs::remove_all(dir / "before", error);
  CopyTree(fs::path(root_) / "c", dir / "after");
  const std::string ctl = fs::absolute(dir / "ctl").string();
  const std::string scenario = WriteScenario(board_.node.transfer, ctl, "node");
  std::ofstream(dir / "failures.txt") << [this] {
    std::string text = "seed " + std::to_string(seed_) + ", event " + KindOf(outcome_.event).name +
                       ": " + KindOf(outcome_.event).what + "\n";
    for (const std::string& f : outcome_.failures) text += "FAIL " + f + "\n";
    for (const std::string& k : outcome_.known) text += "known " + k + "\n";
    return text + "\n" + outcome_.report;
  }();
  std::string args;
  for (const std::string& a : board_.node.args) args += " " + Quoted(a);
  std::ofstream script(dir / "run.sh");
  script << "#!/bin/sh\n"
         << "# The door's call of seed " << seed_
         << " on a fresh copy of board/ (without its event);\n"
         << "# board/ is drive C: as it was before the run, after/ what the door left.\n"
         << "here=$(cd \"$(dirname \"$0\")\" && pwd)\n"
         << "work=$(mktemp -d)\n"
         << "cp -a \"$here/board\" \"$work/c\"\n"
         << "cd \"$work\" && env KOVARN_DRIVE_C=\"$work/c\" BBS='C:\\BBS' KVCFG='C:\\"
         << board_.node.config_dir << "' KOVARN_STANDIN_SCENARIO=" << Quoted(scenario) << " "
         << Quoted(options_.door) << args << "\n"
         << "echo \"exit code $?; the board is in $work/c\"\n";
  script.close();
  std::ofstream(dir / "again.sh")
      << "#!/bin/sh\n# The soak's run of this seed, its event included.\n"
      << "exec " << Quoted(fs::read_symlink("/proc/self/exe", error).string()) << " --seed "
      << seed_ << " --event " << KindOf(outcome_.event).name << "\n";
  for (const char* script : {"run.sh", "again.sh"}) {
    fs::permissions(dir / script,
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, error);
  }
}

Outcome SeedRun::Run() {
  char pattern[] = "/tmp/kovarn-soak-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    Fail("no temporary directory: ", std::strerror(errno));
    return outcome_;
  }
  root_ = pattern;
  ctl_ = root_ + "/ctl";
  token_ = std::to_string(getpid()) + "-" + std::to_string(seed_);
  mkdir(ctl_.c_str(), 0755);
  std::string why;
  if (!LayBoard(board_, root_, options_.standin, &why)) {
    Fail("the board could not be laid: ", why);
  } else {
    switch (outcome_.event) {
      case Event::kSameNode: TwoDoors(true); break;
      case Event::kOtherNode: TwoDoors(false); break;
      case Event::kKill: Killed(); break;
      default: OneDoor(); break;
    }
  }
  if (!outcome_.failures.empty()) SaveRepro();
  if (options_.one_seed) {
    outcome_.report += "--- the board as the runs left it: " + root_ + "/c\n";
  } else {
    std::error_code error;
    fs::remove_all(root_, error);
  }
  return outcome_;
}

Event EventOf(std::uint64_t seed, int forced) {
  if (forced >= 0) return static_cast<Event>(forced);
  std::mt19937_64 dice(seed * 0x9E3779B97F4A7C15ULL + 7);
  int total = 0;
  for (const EventKind& k : kEvents) total += k.weight;
  int pick = static_cast<int>(dice() % static_cast<unsigned>(total));
  for (const EventKind& k : kEvents) {
    if (pick < k.weight) return k.event;
    pick -= k.weight;
  }
  return Event::kNone;
}

// --- The whole soak ---

struct Tally {
  std::mutex lock;
  struct Row {
    int runs = 0, failed = 0, known = 0;
  } rows[static_cast<int>(Event::kCount)];
  std::vector<std::string> failed_seeds;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (word == "--minutes") {
      options->minutes = std::atof(value().c_str());
    } else if (word == "--seeds") {
      options->seeds = std::strtoull(value().c_str(), nullptr, 10);
    } else if (word == "--workers") {
      options->workers = std::max(1, std::atoi(value().c_str()));
    } else if (word == "--first-seed") {
      options->first_seed = std::strtoull(value().c_str(), nullptr, 10);
    } else if (word == "--seed") {
      options->first_seed = std::strtoull(value().c_str(), nullptr, 10);
      options->one_seed = true;
      options->seeds = 1;
      options->workers = 1;
    } else if (word == "--event") {
      const std::string name = value();
      options->event = -1;
      for (const EventKind& k : kEvents) {
        if (name == k.name) options->event = static_cast<int>(k.event);
      }
      if (options->event < 0) {
        std::fprintf(stderr, "kovarn_soak: no event %s (see --list-events)\n", name.c_str());
        return false;
      }
    } else if (word == "--out") {
      options->out = value();
    } else if (word == "--strict") {
      options->strict = true;
    } else if (word == "--door") {
      options->door = value();
    } else if (word == "--standin") {
      options->standin = value();
    } else if (word == "--list-events") {
      for (const EventKind& k : kEvents) std::printf("%-18s %s\n", k.name, k.what);
      std::exit(0);
    } else {
      std::fprintf(stderr, "kovarn_soak: unknown option %s\n%.*s", word.c_str(),
                   static_cast<int>(kUsage.size()), kUsage.data());
      return false;
    }
  }
  return true;
}

int Soak(const Options& options) {
  Tally tally;
  std::atomic<std::uint64_t> next{options.first_seed};
  const long long deadline = NowMs() + static_cast<long long>(options.minutes * 60000);
  const std::uint64_t end = options.first_seed + options.seeds;
  auto worker = [&] {
    for (;;) {
      if (options.seeds == 0 && NowMs() >= deadline) return;
      const std::uint64_t seed = next++;
      if (options.seeds != 0 && seed >= end) return;
      const Event event = EventOf(seed, options.event);
      Outcome outcome = SeedRun(options, seed, event).Run();
      std::lock_guard<std::mutex> hold(tally.lock);
      Tally::Row& row = tally.rows[static_cast<int>(event)];
      ++row.runs;
      if (!outcome.known.empty()) ++row.known;
      if (!outcome.failures.empty()) {
        ++row.failed;
        tally.failed_seeds.push_back(std::to_string(seed));
        std::printf(
            "FAIL seed %llu (%s): %s%s\n", static_cast<unsigned long long>(seed),
            KindOf(event).name, outcome.failures.front().c_str(),
            outcome.failures.size() > 1
                ? (" (and " + std::to_string(outcome.failures.size() - 1) + " more)").c_str()
                : "");
      }
      if (options.one_seed) {
        for (const std::string& f : outcome.failures) std::printf("  FAIL %s\n", f.c_str());
        for (const std::string& k : outcome.known) std::printf("  known %s\n", k.c_str());
        std::printf("%s", outcome.report.c_str());
      }
      std::fflush(stdout);
    }
  };
  const long long started = NowMs();
  std::vector<std::thread> threads;
  for (int i = 0; i < options.workers; ++i) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();

  int runs = 0, failed = 0, known = 0;
  std::printf("%-18s %6s %6s %6s\n", "event", "runs", "failed", "known");
  for (const EventKind& k : kEvents) {
    const Tally::Row& row = tally.rows[static_cast<int>(k.event)];
    if (row.runs == 0) continue;
    std::printf("%-18s %6d %6d %6d\n", k.name, row.runs, row.failed, row.known);
    runs += row.runs;
    failed += row.failed;
    known += row.known;
  }
  std::printf("%-18s %6d %6d %6d   in %.1f s with %d workers\n", "all", runs, failed, known,
              (NowMs() - started) / 1000.0, options.workers);
  if (known > 0) {
    std::printf("known faults counted apart (--strict makes them failures):");
    for (const KnownFault* fault : {&kKillConfig, &kKillProcess, &kKillPartialKept}) {
      if (fault->expected) std::printf(" %s (%s);", fault->name, fault->what);
    }
    std::printf("\n");
  }
  if (failed > 0) std::printf("failing seeds kept in %s/\n", options.out.c_str());
  return failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace kovarn::soak

int main(int argc, char** argv) {
  const int code =
      StandardOptionExit(argc, argv, "kovarn_soak", kovarn::soak::kUsage,
                         {"--minutes", "--seeds", "--workers", "--first-seed", "--seed", "--event",
                          "--out", "--strict", "--door", "--standin", "--list-events"});
  if (code >= 0) return code;
  kovarn::soak::Options options;
  if (!kovarn::soak::ParseOptions(argc, argv, &options)) return 2;
  // A console pipe whose reader went away is the door's event, never the soak's end.
  signal(SIGPIPE, SIG_IGN);
  return kovarn::soak::Soak(options);
}
