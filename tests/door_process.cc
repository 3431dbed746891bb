/*
 * Runs a child program with its output captured, and keeps throwaway directory trees, through
 * POSIX calls. RunProcess builds the environment and argument arrays before fork, so the child
 * only wires its streams, changes directory and calls execvp. The parent drains both pipes before
 * it reaps the child, then turns the wait status into an exit code. TempTree's file helpers take
 * names relative to the directory made at construction. A failed pipe, fork or directory creation
 * is reported with ADD_FAILURE, and the call returns.
 */
#include "tests/door_process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace kovarn::testing {

namespace {

// Cuts at the first '=', so "A=b=c" gives "A"; an entry without '=' is its own name.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

bool Listed(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names) {
    if (n == name) return true;
  }
  return false;
}

// Reads both pipes to their end together, so a child that fills one of them never stalls.
void Drain(int out_fd, int err_fd, std::string* out, std::string* err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a hang-up without data must reach the read
      // that returns 0 and closes the pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips negative descriptors, so the ended stream keeps its slot without waking the
        // loop.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
}

int ClearPermissions(const char* path, const struct stat* info, int type, FTW*) {
  // Adds owner read, write and search, so a 0500 directory becomes 0700. Files are left alone,
  // because unlinking depends on the directory's mode.
  if (type == FTW_D || type == FTW_DNR) chmod(path, (info->st_mode & 07777) | 0700);
  return 0;
}

// Returns 0 even when remove fails, as any other value would stop the walk.
int RemoveEntry(const char* path, const struct stat*, int, FTW*) {
  remove(path);
  return 0;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const std::vector<std::string>& unset,
                         const std::string& cwd) {
  ProcessResult result;

  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = NameOf(entry);
    // Inherited entries that env sets again are dropped too, so no name appears twice through the
    // additions below.
    bool replaced = Listed(unset, name);
    for (const std::string& added : env) replaced = replaced || NameOf(added) == name;
    if (!replaced) entries.push_back(entry);
  }
  for (const std::string& added : env) entries.push_back(added);
  std::vector<char*> envp;
  // Pointers are taken once entries is complete; a later push_back could move the strings and
  // leave them dangling.
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // The child's dup2 copies lose the close-on-exec flag and survive execvp, while the original
  // ends close there.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd < 0 || dup2(null_fd, STDIN_FILENO) < 0 || dup2(out_pipe[1], STDOUT_FILENO) < 0 ||
        dup2(err_pipe[1], STDERR_FILENO) < 0) {
      _exit(127);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    // The signal mask survives exec, so signals blocked in the test runner would stay blocked in
    // the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // execvp reads PATH from environ, so a PATH given in env also decides where the program is
    // found.
    environ = envp.data();
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // While the parent holds a write end, its reads would never see the end of the stream.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (child < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }

  // Must come before waitpid: a child blocked on a full pipe would never exit.
  Drain(out_pipe[0], err_pipe[0], &result.output, &result.errors);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);
  return result;
}

TempTree::TempTree() {
  // A writable array, since mkdtemp replaces the X's in place. On failure path stays empty, which
  // the destructor checks.
  char name[] = "/tmp/kovarn-XXXXXX";
  if (mkdtemp(name) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return;
  }
  path = name;
}

TempTree::~TempTree() {
  if (path.empty()) return;
  // Directories the test made unreadable or unwritable must still be emptied.
  nftw(path.c_str(), ClearPermissions, 16, FTW_PHYS);
  // FTW_DEPTH visits contents before their directory, which must be empty to be removed; FTW_PHYS
  // keeps symbolic links from being followed out of the tree.
  nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempTree::Path(const std::string& rel) const { return path + "/" + rel; }

void TempTree::Write(const std::string& rel, const std::string& bytes) {
  const std::size_t slash = rel.rfind('/');
  if (slash != std::string::npos) MakeDir(rel.substr(0, slash));
  const std::string full = Path(rel);
  const int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    ADD_FAILURE() << "cannot write " << full << ": " << std::strerror(errno);
    return;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the bytes, so each round continues at done.
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ADD_FAILURE() << "short write to " << full << ": " << std::strerror(errno);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

std::string TempTree::Read(const std::string& rel) const {
  std::string bytes;
  const int fd = open(Path(rel).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes;
}

bool TempTree::Exists(const std::string& rel) const {
  struct stat info;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(Path(rel).c_str(), &info) == 0;
}

void TempTree::MakeDir(const std::string& rel) {
  std::string partial = path;
  std::size_t start = 0;
  while (start <= rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    // Empty parts are skipped: "bbs//data" makes bbs, then bbs/data.
    if (end > start) {
      partial += "/" + rel.substr(start, end - start);
      if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
        ADD_FAILURE() << "mkdir " << partial << ": " << std::strerror(errno);
        return;
      }
    }
    start = end + 1;
  }
}

void TempTree::SetMode(const std::string& rel, unsigned mode) {
  if (chmod(Path(rel).c_str(), static_cast<mode_t>(mode)) != 0) {
    ADD_FAILURE() << "chmod " << Path(rel) << ": " << std::strerror(errno);
  }
}

}  // namespace kovarn::testing
