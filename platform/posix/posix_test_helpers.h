#pragma once

// Small tools shared by the POSIX host's tests.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/posix_platform.h"

namespace kovarn::testing {

// The host as the door gets it, with a command line of its own.
struct TestHost {
  explicit TestHost(const HostOptions& options = HostOptions()) : platform(1, argv, options) {}
  char arg0[7] = "kovarn";
  char* argv[2] = {arg0, nullptr};
  PosixPlatform platform;
};

// Sets or removes an environment variable for the length of a test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Changes the current directory for the length of a test.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) {
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) != nullptr) old_ = here;
    if (chdir(dir.c_str()) != 0) std::perror("chdir");
  }
  ~ScopedCwd() {
    if (!old_.empty() && chdir(old_.c_str()) != 0) std::perror("chdir");
  }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::string old_;
};

struct ChildResult {
  int exit_code = -1;  // 128 + signal for a killed child
  std::string output;  // standard output and standard error, as they came
};

inline int ExitCodeOf(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Runs body in a forked process whose standard output and error are a pipe (so not a
// terminal) and whose standard input is /dev/null; the body's result is the exit code.
inline ChildResult RunInChild(const std::function<int()>& body) {
  ChildResult result;
  int out[2];
  if (pipe(out) != 0) return result;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    close(out[1]);
    const int code = body();
    std::fflush(nullptr);
    _exit(code);
  }
  close(out[1]);
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  if (child > 0) result.exit_code = ExitCodeOf(child);
  return result;
}

}  // namespace kovarn::testing
