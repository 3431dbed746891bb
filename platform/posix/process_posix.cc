// The door's process: command line, environment, stop signals and the transfer program's launch.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/posix_platform.h"

namespace kovarn {

namespace {

// Set by the stop signals' handler; the door looks at it between steps.
volatile sig_atomic_t g_stop_requested = 0;

void NoteStop(int) { g_stop_requested = 1; }

// The transfer program's command text; the door cuts it to 126 characters before this.
constexpr std::size_t kMaxCommandText = 1024;
// Room for KOVARN_LAUNCHER's words; a longer setting is cut at these limits.
constexpr std::size_t kMaxLauncherText = 4096;
constexpr std::size_t kMaxLauncherWords = 32;
// While no stop has been passed on, how often the wait looks at the child even without SIGCHLD.
constexpr long kChildCheckMs = 1000;

void CopyTerminated(std::string_view text, char* out, std::size_t size) {
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

void WaitUntilGone(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

long long MonotonicMs() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

PosixPlatform::PosixPlatform(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line_ += ' ';
    command_line_ += argv[i];
  }
  // NO_COLOR set to the empty text counts as not set: only a value turns the colours off.
  const char* no_color = std::getenv("NO_COLOR");
  ansi_ = isatty(STDOUT_FILENO) == 1 && (no_color == nullptr || no_color[0] == '\0');

  g_stop_requested = 0;
  struct sigaction stop = {};
  stop.sa_handler = NoteStop;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &stop, &saved_term_);
  sigaction(SIGHUP, &stop, &saved_hup_);
  sigaction(SIGINT, &stop, &saved_int_);
}

PosixPlatform::~PosixPlatform() {
  std::fflush(stdout);
  for (SearchSlot& slot : searches_) ReleaseSlot(slot);
  if (speaker_fd_ >= 0) {
    SpeakerOff();
    close(speaker_fd_);
  }
  sigaction(SIGTERM, &saved_term_, nullptr);
  sigaction(SIGHUP, &saved_hup_, nullptr);
  sigaction(SIGINT, &saved_int_, nullptr);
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

bool PosixPlatform::StopRequested() { return g_stop_requested != 0; }

void PosixPlatform::Launch(std::string_view program, std::string_view command_text) {
  char path[PATH_MAX];
  if (!MapDosName(program, path)) return;
  char tail[kMaxCommandText];
  CopyTerminated(command_text, tail, sizeof tail);

  // Every argument is ready before the fork, so the child only execs.
  char launcher[kMaxLauncherText];
  char* args[kMaxLauncherWords + 3] = {};
  std::size_t count = 0;
  const char* launcher_setting = std::getenv("KOVARN_LAUNCHER");
  const bool use_launcher = launcher_setting != nullptr && launcher_setting[0] != '\0';
  if (use_launcher) {
    CopyTerminated(launcher_setting, launcher, sizeof launcher);
    for (char* p = launcher; *p != '\0' && count < kMaxLauncherWords;) {
      while (*p == ' ' || *p == '\t') *p++ = '\0';
      if (*p == '\0') break;
      args[count++] = p;
      while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    }
    if (count == 0) return;
    args[count++] = path;
  } else {
    args[count++] = path;
  }
  args[count++] = tail;
  args[count] = nullptr;

  std::fflush(stdout);
  std::fflush(stderr);

  // The stop signals are taken synchronously by the wait below; SIGCHLD must not be ignored,
  // or the child could not be waited for.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  sigaddset(&stop_signals, SIGCHLD);
  sigset_t saved_mask;
  sigprocmask(SIG_BLOCK, &stop_signals, &saved_mask);

  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction standard = ignore;
  standard.sa_handler = SIG_DFL;
  struct sigaction saved_int = {}, saved_quit = {}, saved_chld = {};
  sigaction(SIGINT, &ignore, &saved_int);
  sigaction(SIGQUIT, &ignore, &saved_quit);
  sigaction(SIGCHLD, &standard, &saved_chld);

  const pid_t child = fork();
  if (child == 0) {
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) sigaction(sig, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (use_launcher) {
      execvp(args[0], args);
    } else {
      execv(path, args);
    }
    _exit(127);
  }
  if (child > 0) WaitForChild(child, stop_signals);

  sigaction(SIGINT, &saved_int, nullptr);
  sigaction(SIGQUIT, &saved_quit, nullptr);
  sigaction(SIGCHLD, &saved_chld, nullptr);
  // A stop signal that came after the child's end reaches the door's own handler now.
  sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
}

void PosixPlatform::WaitForChild(pid_t child, const sigset_t& stop_signals) {
  bool passed_on = false;
  long long kill_at = 0;
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) return;

    long wait_ms = kChildCheckMs;
    if (passed_on) {
      const long long left = kill_at - MonotonicMs();
      if (left <= 0) {
        kill(child, SIGKILL);
        WaitUntilGone(child);
        return;
      }
      if (left < wait_ms) wait_ms = static_cast<long>(left);
    }
    timespec timeout = {wait_ms / 1000, (wait_ms % 1000) * 1000000L};
    const int sig = sigtimedwait(&stop_signals, nullptr, &timeout);
    if (sig == SIGTERM || sig == SIGHUP) {
      g_stop_requested = 1;
      kill(child, sig);
      if (!passed_on) {
        passed_on = true;
        kill_at = MonotonicMs() + kill_wait_ms;
      }
    }
    // SIGCHLD, a timeout or an interruption: the next round looks at the child again.
  }
}

}  // namespace kovarn
