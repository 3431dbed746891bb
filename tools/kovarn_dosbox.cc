// kovarn_dosbox: runs the DOS transfer program under DOSBox for the door, with the door's
// command text as its command tail, byte for byte.
//
//   KOVARN_LAUNCHER=kovarn_dosbox   the door then runs: kovarn_dosbox HOSTPROG COMMANDTEXT
//
// DOSBox's own shell cannot carry such a tail (it drops the byte 16 among others), so the tail
// goes into a file that a small loader of ours, KVLOAD.COM, reads inside DOSBox and hands to
// the program through DOS's program-start service. Everything the run needs lies in a private
// temporary directory, removed on every way out: DOSBox's settings, its log, one link for each
// mapped drive, and the loader's drive with the loader, its run file and its report.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "handoff/transfer_program.h"
#include "tools/dosbox_host.h"
#include "tools/dosbox_setup.h"
#include "tools/tool_options.h"

extern char** environ;

namespace {

using namespace kovarn::dosbox;

constexpr std::string_view kUsage =
    "Usage: kovarn_dosbox HOSTPROG COMMANDTEXT\n"
    "       kovarn_dosbox --help | --version\n"
    "\n"
    "Runs the DOS program HOSTPROG under DOSBox with COMMANDTEXT as its command tail, byte for\n"
    "byte, and ends with the program's return code. Set KOVARN_LAUNCHER=kovarn_dosbox and the\n"
    "door runs BIMODEM.COM this way. Each KOVARN_DRIVE_X directory is mounted as DOS drive X:;\n"
    "HOSTPROG must lie on one of them, below it by plain 8.3 names.\n"
    "\n"
    "Settings (environment):\n"
    "  KOVARN_DRIVE_X       the host directory of DOS drive X: (as for the door)\n"
    "  KOVARN_DOS_CWD       the DOS program's current directory, such as C:\\BBS (default: the\n"
    "                       program's own directory)\n"
    "  KOVARN_DOSBOX        the DOSBox program to run (default: dosbox)\n"
    "  KOVARN_DOSBOX_CONF   a DOSBox settings file read after the launcher's own, such as one\n"
    "                       with a [serial] section for the caller's line\n"
    "  TMPDIR               where the run's temporary directory is made (default: /tmp)\n"
    "\n"
    "Exit codes: the DOS program's return code, or one of the launcher's own:\n"
    "  120 wrong arguments                 124 DOSBox could not be started\n"
    "  121 command text over 126 bytes     125 DOSBox ended without running the program\n"
    "      or holding a CR                     (its messages follow on standard error)\n"
    "  122 HOSTPROG missing                126 DOS could not start the program\n"
    "  123 no DOS name for HOSTPROG, or    128+N stopped by signal N (SIGTERM, SIGHUP, SIGINT\n"
    "      a setting that cannot be used         are passed on to DOSBox)\n";

// How long DOSBox has to end after a stop was passed on; the door waits longer for the
// launcher, so the temporary files are still removed before the door gives up on it.
constexpr long long kStopWaitMs = 5000;
// Without SIGCHLD, how often the wait looks at DOSBox anyway.
constexpr long kCheckMs = 1000;

const char kReportName[] = "REPORT.BIN";  // DOS makes its files upper case on the host
const char kRunName[] = "KVLOAD.RUN";
const char kLoaderName[] = "KVLOAD.COM";

void Say(const std::string& line) { std::cerr << "kovarn_dosbox: " << line << "\n"; }

long long NowMs() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::vector<std::string> DosboxEnvironment(const std::string& home) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "HOME" ||
        name == "SDL_VIDEODRIVER" || name == "SDL_AUDIODRIVER") {
      continue;
    }
    env.push_back(entry);
  }
  // No window, no sound server, and nothing written to the caller's home.
  env.push_back("SDL_VIDEODRIVER=dummy");
  env.push_back("SDL_AUDIODRIVER=dummy");
  env.push_back("HOME=" + home);
  return env;
}

struct Ended {
  int status = 0;
  int stop_signal = 0;  // the stop passed on to DOSBox, if any
};

// Waits for DOSBox, passing SIGTERM, SIGHUP and SIGINT on to it; one that does not end within
// kStopWaitMs of the first is killed.
Ended WaitForDosbox(pid_t child, const sigset_t& signals) {
  Ended ended;
  long long kill_at = 0;
  for (;;) {
    const pid_t done = waitpid(child, &ended.status, WNOHANG);
    if (done == child) return ended;
    if (done < 0 && errno != EINTR) return ended;
    long wait_ms = kCheckMs;
    if (ended.stop_signal != 0) {
      const long long left = kill_at - NowMs();
      if (left <= 0) {
        kill(child, SIGKILL);
        while (waitpid(child, &ended.status, 0) < 0 && errno == EINTR) {
        }
        return ended;
      }
      if (left < wait_ms) wait_ms = static_cast<long>(left);
    }
    timespec timeout = {wait_ms / 1000, (wait_ms % 1000) * 1000000L};
    const int sig = sigtimedwait(&signals, nullptr, &timeout);
    if (sig == SIGTERM || sig == SIGHUP || sig == SIGINT) {
      kill(child, sig);
      if (ended.stop_signal == 0) {
        ended.stop_signal = sig;
        kill_at = NowMs() + kStopWaitMs;
      }
    }
  }
}

// A stop that came before DOSBox was started.
int PendingStop() {
  sigset_t pending;
  sigpending(&pending);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    if (sigismember(&pending, sig)) return sig;
  }
  return 0;
}

void ShowLog(const std::string& log_name) {
  std::string log;
  if (!ReadHostFile(log_name, &log) || log.empty()) return;
  std::cerr << "--- DOSBox's messages:\n" << log;
  if (log.back() != '\n') std::cerr << "\n";
  std::cerr << "---\n";
}

struct Run {
  std::string host_program;
  std::string dos_program;
  std::string current;
  std::string tail;
  std::vector<Drive> drives;
  std::string loader;
  std::string dosbox{kovarn::kDefaultDosboxProgram};
  std::string sysop_settings;  // empty: none
};

// Lays out the temporary directory; false with *problem set when the host refused.
bool LayOut(const Run& run, const TempDir& dir, char loader_drive, std::string* problem) {
  for (const Drive& drive : run.drives) {
    const std::string link = dir.path + "/" + drive.letter;
    if (symlink(drive.root.c_str(), link.c_str()) != 0) {
      *problem = "cannot make " + link + ": " + std::strerror(errno);
      return false;
    }
  }
  const std::string loader_dir = dir.path + "/" + loader_drive;
  std::string loader;
  if (mkdir(loader_dir.c_str(), 0700) != 0 || !ReadHostFile(run.loader, &loader) ||
      !WriteNewHostFile(loader_dir + "/" + kLoaderName, loader) ||
      !WriteNewHostFile(loader_dir + "/" + kRunName,
                        RunFile(run.dos_program, run.current,
                                std::string(1, loader_drive) + ":\\" + kReportName, run.tail)) ||
      !WriteNewHostFile(dir.path + "/dosbox.conf", HeadlessSettings())) {
    *problem = "cannot write the run's files in " + dir.path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::vector<std::string> DosboxArguments(const Run& run, const TempDir& dir, char loader_drive) {
  std::vector<std::string> args = {run.dosbox, "-conf", dir.path + "/dosbox.conf"};
  if (!run.sysop_settings.empty()) {
    args.push_back("-conf");
    args.push_back(run.sysop_settings);
  }
  // Each drive is mounted by its link's name, relative to DOSBox's directory (the temporary
  // one), so no host path passes through DOSBox's shell; the sysop's [autoexec] lines, if any,
  // have run before these.
  for (const Drive& drive : run.drives) {
    args.push_back("-c");
    args.push_back(std::string("mount ") + drive.letter + " " + drive.letter);
  }
  const std::string loader(1, loader_drive);
  args.push_back("-c");
  args.push_back("mount " + loader + " " + loader);
  args.push_back("-c");
  args.push_back(loader + ":\\" + kLoaderName + " " + loader + ":\\" + kRunName);
  args.push_back("-c");
  args.push_back("exit");
  return args;
}

// Starts DOSBox in the temporary directory, its output into log_name; false with *exit_code
// set when it could not be started (or a stop came first).
bool StartDosbox(const Run& run, const TempDir& dir, char loader_drive,
                 const std::string& log_name, pid_t* child, int* exit_code) {
  ChildStart start;
  start.args = DosboxArguments(run, dir, loader_drive);
  start.env = DosboxEnvironment(dir.path);
  start.directory = dir.path;
  // The door's death reaches this launcher as SIGTERM and is passed on above; this launcher
  // killed outright passes nothing on, so DOSBox is sent SIGTERM by the system itself.
  start.death_signal = SIGTERM;
  const int log_fd = open(log_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (log_fd < 0) {
    Say(std::string("cannot prepare DOSBox's run: ") + std::strerror(errno));
    *exit_code = kExitDosboxFailed;
    return false;
  }
  start.output = start.errors = log_fd;
  if (const int sig = PendingStop()) {
    close(log_fd);
    *exit_code = kExitSignalBase + sig;
    return false;
  }
  const ChildStarted started = StartChild(start);
  close(log_fd);
  if (started.exec_failed) {
    Say("cannot start DOSBox (" + run.dosbox + "): " + std::strerror(started.error) +
        "; KOVARN_DOSBOX names another DOSBox program");
    *exit_code = kExitNoDosbox;
    return false;
  }
  if (started.error != 0) {
    Say(std::string("cannot start DOSBox: ") + std::strerror(started.error));
    *exit_code = kExitNoDosbox;
    return false;
  }
  *child = started.pid;
  return true;
}

// The loader's report, if DOSBox ran the loader far enough to write one.
std::optional<Report> LoaderReport(const TempDir& dir, char loader_drive) {
  std::string bytes;
  if (!ReadHostFile(dir.path + "/" + loader_drive + "/" + kReportName, &bytes)) {
    return std::nullopt;
  }
  return ParseReport(bytes);
}

// The launcher's exit code, and its lines, for a DOSBox that was started and has ended.
int Outcome(const Run& run, const std::optional<Report>& report, const Ended& ended,
            const std::string& log_name) {
  if (!report) {
    if (ended.stop_signal != 0) {
      Say(std::string("stopped by ") + strsignal(ended.stop_signal) + "; DOSBox ended");
      return kExitSignalBase + ended.stop_signal;
    }
    if (WIFSIGNALED(ended.status)) {
      Say(std::string("DOSBox was ended by ") + strsignal(WTERMSIG(ended.status)) +
          " before it ran " + run.dos_program);
    } else {
      Say("DOSBox ended (status " + std::to_string(WEXITSTATUS(ended.status)) +
          ") without running " + run.dos_program);
    }
    ShowLog(log_name);
    return kExitDosboxFailed;
  }
  if (!WIFEXITED(ended.status) || WEXITSTATUS(ended.status) != 0) {
    Say("DOSBox did not end cleanly after " + run.dos_program + " ran");
    ShowLog(log_name);
  }
  switch (report->kind) {
    case Report::kNoDirectory:
      Say("DOS cannot make " + run.current + " the current directory: " +
          DosErrorText(report->code));
      return kExitNotStarted;
    case Report::kNotStarted:
      Say("DOS cannot start " + run.dos_program + ": " + DosErrorText(report->code));
      return kExitNotStarted;
    case Report::kRan:
      break;
  }
  if (report->how == Report::kCtrlBreak) Say(run.dos_program + " was ended by Ctrl-Break");
  if (report->how == Report::kCriticalError) {
    Say(run.dos_program + " was ended after a critical error");
  }
  return report->code;
}

int RunDosbox(const Run& run, const sigset_t& signals) {
  TempDir dir;
  if (!MakeTempDir("kovarn_dosbox", &dir)) {
    Say(std::string("cannot make a temporary directory: ") + std::strerror(errno));
    return kExitDosboxFailed;
  }
  const char loader_drive = LoaderDrive(run.drives);
  if (loader_drive == 0) {
    Say("no drive letter of D: to Y: is left for the loader");
    return kExitNoDosName;
  }
  std::string problem;
  if (!LayOut(run, dir, loader_drive, &problem)) {
    Say(problem);
    return kExitDosboxFailed;
  }
  const std::string log_name = dir.path + "/dosbox.log";
  pid_t child = -1;
  int exit_code = 0;
  if (!StartDosbox(run, dir, loader_drive, log_name, &child, &exit_code)) return exit_code;
  const Ended ended = WaitForDosbox(child, signals);
  return Outcome(run, LoaderReport(dir, loader_drive), ended, log_name);
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = StandardOptionExit(argc, argv, "kovarn_dosbox", kUsage); code >= 0) {
    return code;
  }
  if (argc != 3) {
    std::cerr << kUsage;
    return kExitUsage;
  }

  // Taken synchronously from here on: a stop at any point still removes the temporary files.
  const sigset_t signals = HoldStopSignals();

  Run run;
  run.host_program = argv[1];
  run.tail = argv[2];
  if (std::optional<std::string> refusal = TailRefusal(run.tail)) {
    Say("refused: " + *refusal);
    return kExitTailRefused;
  }
  struct stat info;
  if (stat(run.host_program.c_str(), &info) != 0) {
    Say(run.host_program + ": " + std::strerror(errno));
    return kExitNoProgram;
  }
  if (!S_ISREG(info.st_mode)) {
    Say(run.host_program + ": not a file");
    return kExitNoProgram;
  }

  std::string problem;
  std::optional<std::vector<Drive>> drives = MappedDrives(&problem);
  if (!drives) {
    Say(problem);
    return kExitNoDosName;
  }
  run.drives = *drives;
  std::optional<std::string> dos_program = HostDosName(run.host_program, run.drives, &problem);
  if (!dos_program) {
    Say(run.host_program + " has no DOS name: " + problem);
    return kExitNoDosName;
  }
  run.dos_program = *dos_program;
  run.current = DosDirectoryOf(run.dos_program);
  if (const char* cwd = std::getenv("KOVARN_DOS_CWD"); cwd != nullptr && cwd[0] != '\0') {
    std::optional<std::string> current = CurrentDirectory(cwd, run.drives, &problem);
    if (!current) {
      Say(std::string("KOVARN_DOS_CWD=") + cwd + " cannot be used: " + problem);
      return kExitNoDosName;
    }
    run.current = *current;
  }
  if (const char* dosbox = std::getenv(std::string(kovarn::kDosboxProgramVariable).c_str()); dosbox != nullptr && dosbox[0] != '\0') {
    run.dosbox = std::strchr(dosbox, '/') != nullptr ? AbsolutePath(dosbox) : dosbox;
  }
  if (const char* conf = std::getenv("KOVARN_DOSBOX_CONF"); conf != nullptr && conf[0] != '\0') {
    run.sysop_settings = AbsolutePath(conf);
    std::ifstream readable(run.sysop_settings);
    if (stat(run.sysop_settings.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !readable) {
      Say(std::string("KOVARN_DOSBOX_CONF=") + conf + " is not a readable file");
      return kExitNoDosName;
    }
  }
  std::optional<std::string> loader = OwnDataFile(kovarn::kDosboxLoaderName);
  if (!loader) {
    Say("the loader kvload.com is neither beside kovarn_dosbox nor in ../share/kovarn/");
    return kExitDosboxFailed;
  }
  run.loader = *loader;
  return RunDosbox(run, signals);
}
