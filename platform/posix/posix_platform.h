#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace kovarn {

// The door on a POSIX host. DOS names are mapped onto the host's file system (drive letters
// through KOVARN_DRIVE_<X>, case-insensitive lookup of each component), the console is
// standard output with ANSI escapes when it is a terminal, and the transfer program is a
// host executable run as a child process. One instance per process: the stop flag that the
// signal handlers set is shared by the whole process.
class PosixPlatform final : public Platform {
 public:
  PosixPlatform(int argc, char** argv, const HostOptions& options = HostOptions());
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  std::string_view CommandLine() override;
  bool GetEnvironment(std::string_view name, Text255* value) override;

  Status OpenExisting(std::string_view name, FileHandle* file) override;
  Status OpenForAppend(std::string_view name, FileHandle* file) override;
  Status OpenExistingNoLink(std::string_view name, FileHandle* file) override;
  Status CreateOrEmpty(std::string_view name, FileHandle* file) override;
  Status CopyAccess(FileHandle from, FileHandle to) override;
  Status OpenNodeLock(std::string_view name, FileHandle* file) override;
  Status ReadAt(FileHandle file, std::uint64_t offset, void* data, std::size_t count,
                std::size_t* moved) override;
  Status WriteAt(FileHandle file, std::uint64_t offset, const void* data, std::size_t count,
                 std::size_t* moved) override;
  Status Append(FileHandle file, const void* data, std::size_t count,
                std::size_t* moved) override;
  Status FileSize(FileHandle file, std::uint64_t* size) override;
  Status Truncate(FileHandle file, std::uint64_t size) override;
  Status Sync(FileHandle file) override;
  Status Close(FileHandle file) override;
  Status RemoveFile(std::string_view name) override;
  Status RenameFile(std::string_view from, std::string_view to) override;
  Status TryLockRange(FileHandle file, std::uint64_t offset, std::uint64_t length) override;
  Status UnlockRange(FileHandle file, std::uint64_t offset, std::uint64_t length) override;
  Status IdentifyFile(std::string_view name, FileIdentity* identity) override;

  Status FindFirst(std::string_view pattern, SearchHandle* search, Text255* name) override;
  Status FindNext(SearchHandle search, Text255* name) override;
  void FindClose(SearchHandle search) override;

  void Write(std::string_view text) override;
  void EndLine() override;
  void EndHostLine() override;
  void SetTextColor(int color) override;
  void SetBackground(int color) override;
  void RestoreColors() override;
  void MoveCursor(int column, int row) override;
  void ClearScreen() override;
  void ClearToEndOfLine() override;
  ConsoleCharset ConsoleCharacterSet() override;

  void TimeOfDay(int* hour, int* minute) override;
  void LocalDateTime(DateTime* now) override;
  void SleepMs(int milliseconds) override;
  void SpeakerOn(int hertz) override;
  void SpeakerOff() override;
  bool ScrollLockOn() override;

  Status Launch(std::string_view program, std::string_view command_text, bool* started) override;
  Status CheckLaunch(std::string_view program, HostText* runs) override;
  Status CheckDirectory(std::string_view name) override;
  bool StopRequested() override;

  // Ends the door's process with exit_code, its stop signals still taken to the last instant.
  // The destructor, which puts the signals back as they were found, is for a host that does
  // not end its process.
  [[noreturn]] void EndProcess(int exit_code);

  bool HostPath(std::string_view name, HostText* path) override;
  void ReportLine(std::string_view line) override;

 private:
  struct SearchSlot {
    DIR* dir = nullptr;
    Text255 mask;
    unsigned long started = 0;  // FindFirst count when opened; the oldest is reused when full
  };
  static constexpr int kSearchSlots = 8;

  enum class Speaker : std::uint8_t { kUnopened, kNone, kConsole, kToneEvent };

  Status OpenFile(std::string_view name, int flags, FileHandle* file);
  Status SetLock(int fd, short type, std::uint64_t offset, std::uint64_t length);
  // A failed service's status: the kind the error maps to, or the one given, with the host's
  // words for the error.
  static Status Failed(int error);
  static Status Failed(int error, Status::Kind kind);
  // The failure of a name that maps to no host path: its drive is not mapped, or it is too long.
  Status Unmapped(std::string_view name);
  // A program the host cannot exec, for the DOS program it is.
  Status NotAHostProgram(const char* path);
  bool NextMatch(SearchSlot& slot, Text255* name);
  void ReleaseSlot(SearchSlot& slot);
  void Escape(const char* sequence);
  void FlushConsole();
  void OpenSpeaker();
  // The console flushed, the searches closed and the speaker silenced and closed.
  void ReleaseDevices();
  void TakeSignals();
  void OpenStandardStreams();
  // 0 once the program ran; the errno when it could not be started.
  int RunProgram(bool use_launcher, const char* path, char** args, const sigset_t& stop_signals);
  void WaitForGroup(pid_t group, const sigset_t& stop_signals);

  std::string command_line_;
  bool ansi_ = false;
  bool console_buffered_ = false;  // standard output is no terminal
  SearchSlot searches_[kSearchSlots];
  unsigned long searches_started_ = 0;
  Speaker speaker_ = Speaker::kUnopened;
  int speaker_fd_ = -1;
  // The signals the door takes or passes on, with the dispositions and the mask it was started
  // with: put back at its end, and what the transfer program starts with.
  static constexpr int kTaken[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGCHLD};
  static constexpr std::size_t kTakenSignals = sizeof kTaken / sizeof kTaken[0];
  struct sigaction started_[kTakenSignals] = {};
  sigset_t started_mask_ = {};
};

// --- Host helpers, shared by the POSIX sources and their tests ---

// Milliseconds of the monotonic clock, for the host's deadlines.
long long MonotonicMs();

// The one place where the host's error codes become a Status: its kind and the host's words.
Status StatusFromErrno(int error);

// Maps a DOS name to a host path in host (always terminated). False for an unmapped drive, a
// name holding a NUL byte or a result that does not fit; nothing is allocated, whatever the name's length.
bool MapDosName(std::string_view name, char (&host)[PATH_MAX]);

// ANSI SGR codes for a PC text colour (0..15; other bits ignored) and background (0..7).
int AnsiForeground(int pc_color);
int AnsiBackground(int pc_color);

}  // namespace kovarn
