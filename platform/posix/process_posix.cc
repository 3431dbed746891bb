// The door's process: command line, environment, stop signals and the transfer program's launch.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "platform/launcher.h"
#include "platform/posix/posix_platform.h"

namespace kovarn {

namespace {

// Set by the stop signals' handler; the door looks at it between steps.
volatile sig_atomic_t g_stop_requested = 0;

void NoteStop(int) { g_stop_requested = 1; }

// Every word of KOVARN_LAUNCHER takes at least one character and one blank (or the end).
constexpr std::size_t kMaxLauncherWords = (kMaxLauncherText + 1) / 2;
// While no stop has been passed on, how often the wait looks at the program even without
// SIGCHLD; once it has ended, how often it looks whether what it started has ended too.
constexpr long kChildCheckMs = 1000;
constexpr long kGroupCheckMs = 20;
// How long a group that was sent SIGKILL is given to be gone before the door goes on.
constexpr long kKilledGoneMs = 2000;

// The door's stop requests: a hang-up, a stop of the node, Ctrl-C and Ctrl-\ at its console.
constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// Signals that would end the door at a failed write (a console pipe without a reader, a file
// size limit): ignored, so that the write fails like any other and the door goes on.
constexpr int kWriteSignals[] = {SIGPIPE, SIGXFSZ};

void CopyTerminated(std::string_view text, char* out, std::size_t size) {
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// KOVARN_LAUNCHER's words in args, each terminated in text: their count, 0 when the program
// runs directly, -1 when the setting is too long to be taken.
int LauncherSetting(char (&text)[kMaxLauncherText + 1], char** args) {
  const char* setting = std::getenv(kLauncherVariable);
  const Launcher<char> launcher = ParseLauncher(std::string_view(setting != nullptr ? setting : ""));
  if (launcher.use == LauncherUse::kTooLong) return -1;
  std::string_view words = launcher.words, word;
  char* at = text;
  int count = 0;
  while (NextLauncherWord(&words, &word)) {
    std::memcpy(at, word.data(), word.size());
    at[word.size()] = '\0';
    args[count++] = at;
    at += word.size() + 1;
  }
  return count;
}

// Whether no process of the group is left, ended ones not yet reaped included.
bool GroupGone(pid_t group) { return kill(-group, 0) != 0 && errno == ESRCH; }

// The door's console when it is the controlling terminal and the door's group has it in the
// foreground; -1 otherwise.
int ForegroundTerminal() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    const pid_t foreground = tcgetpgrp(fd);
    if (foreground >= 0 && foreground == getpgrp()) return fd;
  }
  return -1;
}

// Orphans of the program's group are adopted by the door, so that it can reap them and see
// the group gone; where the host cannot, the system's first process reaps them.
int BecomeSubreaper() {
  int was = 0;
#if defined(__linux__)
  prctl(PR_GET_CHILD_SUBREAPER, &was);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
  return was;
}

// A door that dies, however it dies, takes its run with it: the program is sent SIGTERM, which
// a launcher passes on to what it started (kovarn_dosbox to DOSBox, with its grace before
// SIGKILL). A program that ignores it still holds the node lock it inherited, so no new run
// on the node starts beside it. A door already gone before this took hold ends the child here.
void EndWithTheDoor(pid_t door) {
#if defined(__linux__)
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != door) _exit(127);
#else
  (void)door;
#endif
}

void EndSubreaper(int was) {
#if defined(__linux__)
  if (was == 0) prctl(PR_SET_CHILD_SUBREAPER, 0);
#else
  (void)was;
#endif
}

// Whether the host runs the file itself: a script ("#!") or an ELF program. A file that starts
// with "MZ", or a .COM of DOS (which has no header at all), runs only under an emulator: on a FAT
// mount every file has its run bit, so the bit alone does not tell.
bool RunsHere(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;  // the exec itself says why it cannot be run
  unsigned char head[4] = {};
  const ssize_t got = read(fd, head, sizeof head);
  close(fd);
  if (got >= 2 && head[0] == '#' && head[1] == '!') return true;
  return got == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}

}  // namespace

long long MonotonicMs() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

PosixPlatform::PosixPlatform(int argc, char** argv, const HostOptions& options)
    : Platform(options) {
  // Before anything else: a stop in the door's first instant is a stop like any later one, and
  // no file may be opened onto a closed standard stream.
  TakeSignals();
  OpenStandardStreams();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line_ += ' ';
    command_line_ += argv[i];
  }
  // NO_COLOR set to the empty text counts as not set: only a value turns the colours off.
  const char* no_color = std::getenv("NO_COLOR");
  console_buffered_ = isatty(STDOUT_FILENO) != 1;
  ansi_ = !console_buffered_ && (no_color == nullptr || no_color[0] == '\0');
}

PosixPlatform::~PosixPlatform() {
  ReleaseDevices();
  for (std::size_t i = 0; i < kTakenSignals; ++i) sigaction(kTaken[i], &started_[i], nullptr);
  sigprocmask(SIG_SETMASK, &started_mask_, nullptr);
}

void PosixPlatform::ReleaseDevices() {
  FlushConsole();
  for (SearchSlot& slot : searches_) ReleaseSlot(slot);
  if (speaker_fd_ >= 0) {
    SpeakerOff();
    close(speaker_fd_);
    speaker_fd_ = -1;
  }
}

// The stop signals' dispositions are not put back first: a stop in the door's last instant,
// after its last line, would otherwise end it by the signal instead of with its exit code.
void PosixPlatform::EndProcess(int exit_code) {
  ReleaseDevices();
  std::fflush(nullptr);
  std::exit(exit_code);
}

// The stop signals are held while the handlers go in, so that one arriving meanwhile is
// neither lost nor fatal. A signal the door was started with ignored (SIGHUP under nohup,
// SIGINT and SIGQUIT in a background job) stays ignored; one it was started with blocked is
// the door's to take all the same, while the program it launches gets the mask as it came.
void PosixPlatform::TakeSignals() {
  g_stop_requested = 0;
  sigset_t stops;
  sigemptyset(&stops);
  for (int sig : kStopSignals) sigaddset(&stops, sig);
  sigprocmask(SIG_BLOCK, &stops, &started_mask_);

  struct sigaction stop = {};
  stop.sa_handler = NoteStop;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (std::size_t i = 0; i < kTakenSignals; ++i) {
    sigaction(kTaken[i], nullptr, &started_[i]);
    if (started_[i].sa_handler == SIG_IGN) continue;
    for (int sig : kStopSignals) {
      if (sig == kTaken[i]) sigaction(sig, &stop, nullptr);
    }
    for (int sig : kWriteSignals) {
      if (sig == kTaken[i]) sigaction(sig, &ignore, nullptr);
    }
  }
  sigset_t mask = started_mask_;
  for (int sig : kStopSignals) sigdelset(&mask, sig);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
}

// A closed descriptor 0, 1 or 2 would be the next file's: console lines would be written into
// BILOG.BIN or a *.DIR file. Each closed one gets /dev/null, before any file is opened.
void PosixPlatform::OpenStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
}

std::string_view PosixPlatform::CommandLine() { return command_line_; }

bool PosixPlatform::GetEnvironment(std::string_view name, Text255* value) {
  value->Clear();
  char variable[256];
  if (name.size() >= sizeof variable || name.find('\0') != std::string_view::npos) return false;
  CopyTerminated(name, variable, sizeof variable);
  const char* found = std::getenv(variable);
  if (found == nullptr) return false;
  value->Assign(found);
  return true;
}

bool PosixPlatform::StopRequested() {
  if (g_stop_requested == 0) return false;
  // The lines so far are out before the door ends or waits out a stop.
  FlushConsole();
  return true;
}

Status PosixPlatform::Launch(std::string_view program, std::string_view command_text,
                             bool* started) {
  *started = false;
  char path[PATH_MAX];
  if (!MapDosName(program, path)) return Unmapped(program);
  if (!CommandTextFits(command_text)) {
    char words[PATH_MAX + 128];
    std::snprintf(words, sizeof words, "%s: %.*s", path,
                  static_cast<int>(kCommandTextTooLongWords.size()), kCommandTextTooLongWords.data());
    return Status(Status::kIoError, words);
  }
  char tail[kMaxCommandText + 1];
  CopyTerminated(command_text, tail, sizeof tail);

  // Every argument is ready before the fork, so the child only execs.
  char launcher[kMaxLauncherText + 1];
  char* args[kMaxLauncherWords + 3] = {};
  int count = LauncherSetting(launcher, args);
  if (count < 0) return Status(Status::kIoError, kLauncherTooLongWords);
  const bool use_launcher = count > 0;
  args[count++] = path;
  args[count++] = tail;
  args[count] = nullptr;

  FlushConsole();
  std::fflush(stderr);

  // The stop signals are held from here and taken synchronously by the wait, so one that comes
  // after the look at the stop flag below is passed on to the program, never lost. One the door
  // was started with ignored (SIGHUP under nohup) is not held: a held signal is kept for the
  // wait to take even while it is ignored, and it stays ignored for the whole run. SIGCHLD must
  // not be ignored, or the program could not be waited for; SIGTTOU is held so that the door
  // can hand its terminal over and take it back while the program's group has it.
  sigset_t held;
  sigemptyset(&held);
  for (std::size_t i = 0; i < kTakenSignals; ++i) {
    if ((kTaken[i] == SIGTERM || kTaken[i] == SIGHUP) && started_[i].sa_handler != SIG_IGN) {
      sigaddset(&held, kTaken[i]);
    }
  }
  for (int sig : {SIGCHLD, SIGTTOU}) sigaddset(&held, sig);
  sigset_t saved_mask;
  sigprocmask(SIG_BLOCK, &held, &saved_mask);
  sigset_t stop_signals = held;
  sigdelset(&stop_signals, SIGTTOU);

  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction standard = ignore;
  standard.sa_handler = SIG_DFL;
  struct sigaction saved_int = {}, saved_quit = {}, saved_chld = {};
  sigaction(SIGINT, &ignore, &saved_int);
  sigaction(SIGQUIT, &ignore, &saved_quit);
  sigaction(SIGCHLD, &standard, &saved_chld);

  const bool stopped = g_stop_requested != 0;
  const int error = stopped ? 0 : RunProgram(use_launcher, path, args, stop_signals);
  *started = !stopped && error == 0;

  sigaction(SIGINT, &saved_int, nullptr);
  sigaction(SIGQUIT, &saved_quit, nullptr);
  sigaction(SIGCHLD, &saved_chld, nullptr);
  // A stop signal that came after the program's end reaches the door's own handler now.
  sigprocmask(SIG_SETMASK, &saved_mask, nullptr);

  if (error == 0) return Status::kOk;
  if (error == ENOEXEC && !use_launcher && !RunsHere(path)) return NotAHostProgram(path);
  char words[PATH_MAX + 128];
  std::snprintf(words, sizeof words, "%s: %s", args[0], std::strerror(error));
  return Status(StatusFromErrno(error).kind(), words);
}

Status PosixPlatform::NotAHostProgram(const char* path) {
  char words[PATH_MAX + 128];
  std::snprintf(words, sizeof words,
                "%s: a DOS program, which this host does not run itself: it needs "
                "KOVARN_LAUNCHER=kovarn_dosbox",
                path);
  return Status(Status::kIoError, words);
}

Status PosixPlatform::CheckLaunch(std::string_view program, HostText* runs) {
  runs->Assign("");
  char path[PATH_MAX];
  if (!MapDosName(program, path)) return Unmapped(program);
  runs->Assign(path);
  struct stat info;
  if (stat(path, &info) != 0) return Failed(errno);
  if (S_ISDIR(info.st_mode)) return Failed(EISDIR);
  char launcher[kMaxLauncherText + 1];
  char* args[kMaxLauncherWords + 3] = {};
  const int count = LauncherSetting(launcher, args);
  if (count < 0) return Status(Status::kIoError, kLauncherTooLongWords);
  // A DOS program has no run bit: through a launcher it need only be there.
  if (count == 0) {
    if (access(path, X_OK) != 0) return Failed(errno);
    return RunsHere(path) ? Status::kOk : NotAHostProgram(path);
  }
  // The launcher is found as execvp finds it: as it stands when it holds a "/", else on PATH.
  runs->Assign(args[0]);
  int error = ENOENT;
  if (std::strchr(args[0], '/') != nullptr) {
    if (stat(args[0], &info) != 0) {
      error = errno;
    } else if (S_ISDIR(info.st_mode)) {
      error = EISDIR;
    } else if (access(args[0], X_OK) != 0) {
      error = errno;
    } else {
      return Status::kOk;
    }
    char words[PATH_MAX + 64];
    std::snprintf(words, sizeof words, "%s: %s", args[0], std::strerror(error));
    return Status(StatusFromErrno(error).kind(), words);
  }
  const char* search = std::getenv("PATH");
  for (const char* dir = search != nullptr ? search : "/bin:/usr/bin"; ; ++dir) {
    const char* end = std::strchr(dir, ':');
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - dir) : std::strlen(dir);
    char candidate[PATH_MAX];
    if (std::snprintf(candidate, sizeof candidate, "%.*s%s%s", static_cast<int>(length), dir,
                      length > 0 ? "/" : "", args[0]) < static_cast<int>(sizeof candidate) &&
        stat(candidate, &info) == 0 && !S_ISDIR(info.st_mode)) {
      if (access(candidate, X_OK) == 0) {
        runs->Assign(candidate);
        return Status::kOk;
      }
      error = EACCES;
    }
    if (end == nullptr) break;
    dir = end;
  }
  char words[PATH_MAX + 64];
  std::snprintf(words, sizeof words, "%s: %s", args[0], std::strerror(error));
  return Status(StatusFromErrno(error).kind(), words);
}

void PosixPlatform::ReportLine(std::string_view line) {
  // After the console lines before it, where both streams go to one file.
  FlushConsole();
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// The program runs in a process group of its own, so that a stop and the final kill reach
// whatever it started (a wrapper script's emulator), and the door goes on only once the whole
// group is gone. On the door's foreground terminal the group gets the terminal for the run
// (an emulator reads the keyboard); the terminal's settings, which an emulator killed in raw
// mode would leave behind, are put back afterwards.
int PosixPlatform::RunProgram(bool use_launcher, const char* path, char** args,
                              const sigset_t& stop_signals) {
  // The child's exec closes this pipe; an exec that fails sends its errno through it first,
  // so the door learns why the program could not be started.
  int exec_pipe[2];
  if (pipe2(exec_pipe, O_CLOEXEC) != 0) return errno;
  termios saved_terminal[2];
  const int terminals[2] = {STDIN_FILENO, STDOUT_FILENO};
  bool saved[2] = {};
  for (int i = 0; i < 2; ++i) saved[i] = tcgetattr(terminals[i], &saved_terminal[i]) == 0;
  const int foreground = ForegroundTerminal();
  const int was_subreaper = BecomeSubreaper();
  const pid_t door = getpid();

  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    EndWithTheDoor(door);
    if (foreground >= 0) tcsetpgrp(foreground, getpid());
    // The program starts with the dispositions and the mask the door was started with: what
    // was ignored stays ignored, everything else is at its default.
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kTakenSignals; ++i) {
      action.sa_handler = started_[i].sa_handler == SIG_IGN ? SIG_IGN : SIG_DFL;
      sigaction(kTaken[i], &action, nullptr);
    }
    sigprocmask(SIG_SETMASK, &started_mask_, nullptr);
    if (use_launcher) {
      execvp(args[0], args);
    } else {
      execv(path, args);
    }
    const int error = errno;
    ssize_t sent = write(exec_pipe[1], &error, sizeof error);
    (void)sent;
    _exit(127);
  }
  int error = child < 0 ? errno : 0;
  close(exec_pipe[1]);
  if (child > 0) {
    ssize_t n;
    while ((n = read(exec_pipe[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(sizeof error)) error = 0;
    // Set here as well as in the child, so that neither side depends on which runs first.
    setpgid(child, child);
    if (foreground >= 0) tcsetpgrp(foreground, child);
    WaitForGroup(child, stop_signals);
    if (foreground >= 0) tcsetpgrp(foreground, getpgrp());
    for (int i = 0; i < 2; ++i) {
      // TCSANOW: a terminal held up by flow control must not keep the door from its booking.
      if (saved[i]) tcsetattr(terminals[i], TCSANOW, &saved_terminal[i]);
    }
  }
  close(exec_pipe[0]);
  EndSubreaper(was_subreaper);
  return error;
}

void PosixPlatform::WaitForGroup(pid_t group, const sigset_t& stop_signals) {
  bool program_running = true;
  bool waiting_out = false;
  bool killed = false;
  long long deadline = 0;
  for (;;) {
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(-group, &status, WNOHANG)) > 0) {
      if (ended == group) program_running = false;
    }
    if (ended < 0 && errno == ECHILD) program_running = false;
    if (!program_running) {
      if (GroupGone(group)) return;
      // What the program left running would still change the board's files after the
      // restore: it gets the kill wait to end as well, then it is killed.
      if (!waiting_out) {
        waiting_out = true;
        deadline = MonotonicMs() + Options().kill_wait_ms;
      }
    }

    long wait_ms = program_running && !waiting_out ? kChildCheckMs : kGroupCheckMs;
    if (waiting_out) {
      const long long left = deadline - MonotonicMs();
      if (left <= 0) {
        if (killed) return;
        kill(-group, SIGKILL);
        killed = true;
        deadline = MonotonicMs() + kKilledGoneMs;
        continue;
      }
      if (left < wait_ms) wait_ms = static_cast<long>(left);
    }
    timespec timeout = {wait_ms / 1000, (wait_ms % 1000) * 1000000L};
    const int sig = sigtimedwait(&stop_signals, nullptr, &timeout);
    if (sig == SIGTERM || sig == SIGHUP) {
      g_stop_requested = 1;
      if (!killed) kill(-group, sig);
      if (!waiting_out) {
        waiting_out = true;
        deadline = MonotonicMs() + Options().kill_wait_ms;
      }
    }
    // SIGCHLD, a timeout or an interruption: the next round looks at the group again.
  }
}

}  // namespace kovarn
