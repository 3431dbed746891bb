/*
 * Gives the launcher its hold on the host: settings from the environment, files, signals, a
 * temporary directory and a child process. Paths are made absolute or have their links resolved
 * here, then go to the text rules of dosbox_setup for their DOS names. Signals need an order of
 * calls: HoldStopSignals blocks them in the parent first, and StartChild lifts the block in the
 * child before exec.
 */
#include "tools/dosbox_host.h"

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "handoff/transfer_program.h"
#include <vector>

namespace kovarn::dosbox {

namespace {

std::string CurrentHostDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) != nullptr ? buffer : path;
}

// Returning 0 keeps nftw walking, so one entry that cannot be removed does not spare the others.
int RemoveEntry(const char* path, const struct stat*, int, FTW*) {
  remove(path);
  return 0;
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return LexicalPath(path);
  return LexicalPath(CurrentHostDirectory() + "/" + path);
}

// *bytes is assigned only once the whole file has been read, so a failed read leaves it as it was.
bool ReadHostFile(const std::string& name, std::string* bytes) {
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string all;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    all.append(buffer, static_cast<std::size_t>(n));
  }
  // The caller's line names the host's reason: errno stays the failed read's.
  const int saved = errno;
  close(fd);
  errno = saved;
  if (n < 0) return false;
  *bytes = std::move(all);
  return true;
}

bool WriteNewHostFile(const std::string& name, std::string_view bytes) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  // write may take fewer bytes than offered: after 4096 of 10000, the next call starts at 4096 and
  // offers 5904.
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  const int saved = errno;
  const bool closed = close(fd) == 0;
  errno = saved;
  return closed && ok;
}

// No mapping at all gives an empty list; nullopt is kept for a setting that is wrong.
std::optional<std::vector<Drive>> MappedDrives(std::string* problem) {
  std::vector<Drive> drives;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string variable = std::string("KOVARN_DRIVE_") + letter;
    const char* root = std::getenv(variable.c_str());
    if (root == nullptr || root[0] == '\0') continue;
    if (letter == 'Z') {
      *problem = variable + ": Z: is DOSBox's own drive and cannot be mapped";
      return std::nullopt;
    }
    struct stat info;
    if (stat(root, &info) != 0 || !S_ISDIR(info.st_mode)) {
      *problem = variable + "=" + root + " is not a directory";
      return std::nullopt;
    }
    drives.push_back({letter, AbsolutePath(root)});
  }
  return drives;
}

std::optional<std::string> HostDosName(const std::string& host_path,
                                       const std::vector<Drive>& drives, std::string* problem) {
  const std::string path = AbsolutePath(host_path);
  std::optional<std::string> name = DosNameOf(path, drives, problem);
  if (name) return name;
  // The second try resolves symbolic links in the directory and the drive roots but keeps the last
  // component's own name. With C: at /dos, a link to /srv/dos, the path /srv/dos/X.COM fails as
  // given and then becomes C:\X.COM.
  const std::size_t slash = path.rfind('/');
  const std::string real = LexicalPath(RealPath(path.substr(0, slash == 0 ? 1 : slash)) + "/" +
                                       path.substr(slash + 1));
  std::vector<Drive> real_drives = drives;
  for (Drive& drive : real_drives) drive.root = LexicalPath(RealPath(drive.root));
  // Dropped, so that *problem still gives the reason for the path as the caller wrote it.
  std::string real_problem;
  return DosNameOf(real, real_drives, &real_problem);
}

std::string OwnProgram() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = '\0';
  return self;
}

std::optional<std::string> OwnDataFile(std::string_view name) {
  std::string dir = OwnProgram();
  if (dir.empty()) return std::nullopt;
  dir.resize(dir.rfind('/'));
  const std::string file(name);
  for (std::string_view place : kOwnDataPlaces) {
    const std::string candidate = dir + "/" + std::string(place) + file;
    if (access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// A blocked signal stays pending instead of ending the process, and the returned set is the one to
// wait on. SIGCHLD is in it so that such a wait also wakes when the child ends.
sigset_t HoldStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGCHLD}) sigaddset(&signals, sig);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

ChildStarted StartChild(const ChildStart& start) {
  ChildStarted started;
  std::vector<std::string> args = start.args;
  std::vector<std::string> env = start.env;
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Tells the parent how exec went. A successful exec closes the write end, so the parent reads 0
  // bytes; a failed step before or at exec sends its errno through the pipe instead.
  int exec_pipe[2];
  if (null_fd < 0 || pipe2(exec_pipe, O_CLOEXEC) != 0) {
    started.error = errno;
    if (null_fd >= 0) close(null_fd);
    return started;
  }
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    if (start.own_group) setpgid(0, 0);
#if defined(__linux__)
    if (start.death_signal != 0) {
      prctl(PR_SET_PDEATHSIG, start.death_signal);
      // A parent that died before prctl took effect would never trigger the signal; the changed
      // parent id shows that case.
      if (getppid() != parent) _exit(127);
    }
#else
    (void)parent;
#endif
    // Ignored signals and the blocked mask both survive exec, so without this reset the new
    // program could not be stopped by them.
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGCHLD, SIGPIPE}) sigaction(sig, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if ((start.directory.empty() || chdir(start.directory.c_str()) == 0) &&
        dup2(null_fd, 0) == 0 && (start.output < 0 || dup2(start.output, 1) == 1) &&
        (start.errors < 0 || dup2(start.errors, 2) == 2)) {
      execvpe(argv[0], argv.data(), envp.data());
    }
    const int error = errno;
    ssize_t ignored = write(exec_pipe[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  const int fork_error = errno;
  // While the parent held this end open, the read below would never see end of file after a
  // successful exec.
  close(exec_pipe[1]);
  close(null_fd);
  if (child < 0) {
    close(exec_pipe[0]);
    started.error = fork_error;
    return started;
  }
  // Set here as well as in the child, so that neither side depends on which runs first.
  if (start.own_group) setpgid(child, child);
  started.pid = child;
  int exec_error = 0;
  ssize_t got = 0;
  while ((got = read(exec_pipe[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  close(exec_pipe[0]);
  if (got == sizeof exec_error) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    started.error = exec_error;
    started.exec_failed = true;
  }
  return started;
}

TempDir::~TempDir() {
  // FTW_DEPTH empties a directory before removing it. FTW_PHYS removes a symbolic link itself and
  // does not walk into its target, which keeps the mapped drives' contents out of the removal.
  if (!path.empty()) nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool MakeTempDir(std::string_view prefix, TempDir* dir) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = AbsolutePath(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/" +
                        std::string(prefix) + ".XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  dir->path = pattern;
  return true;
}

}  // namespace kovarn::dosbox
