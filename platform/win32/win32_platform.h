#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace kovarn {

// The door on Windows. A DOS name is a Windows name: drive letters are real drives (unless
// KOVARN_DRIVE_<X> maps one elsewhere), either separator works and case never matters. Texts are
// code page 437 bytes inside the door and UTF-16 at the host. The console is the Windows console
// with text attributes, or raw bytes when standard output is a pipe or a file; the transfer
// program runs in a job object that takes its whole tree down with it. One instance per process:
// the console's stop events reach the whole process. Host handles are kept as void*, so that this
// header does not bring <windows.h> to the door's own sources.
class Win32Platform final : public Platform {
 public:
  explicit Win32Platform(const HostOptions& options = HostOptions());
  ~Win32Platform() override;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  std::string_view CommandLine() override;
  bool GetEnvironment(std::string_view name, Text255* value) override;

  Status OpenExisting(std::string_view name, FileHandle* file) override;
  Status OpenForAppend(std::string_view name, FileHandle* file) override;
  Status OpenExistingNoLink(std::string_view name, FileHandle* file) override;
  Status CreateOrEmpty(std::string_view name, FileHandle* file) override;
  Status CopyAccess(FileHandle from, FileHandle to) override;
  // Created or emptied, as CreateOrEmpty: the job that ends the program's whole tree with the
  // door keeps a run from outliving it, so the handle need not be inherited.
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

  bool HostPath(std::string_view name, HostText* path) override;
  void ReportLine(std::string_view line) override;

 private:
  struct FileSlot {
    void* handle = nullptr;  // reads, writes at an offset, size, locks
    void* append = nullptr;  // OpenForAppend only: a handle that writes at the end alone
    bool in_use = false;
  };
  struct SearchSlot {
    void* find = nullptr;  // the FindFirstFileExW handle; nullptr when the slot is free
    Text255 mask;
    unsigned long started = 0;  // FindFirst count when opened; the oldest is reused when full
  };
  static constexpr int kFileSlots = 64;
  static constexpr int kSearchSlots = 8;

  enum class Open : std::uint8_t { kExisting, kAppend, kNoLink, kCreate };
  Status OpenNamed(std::string_view name, Open how, FileHandle* file);
  void* HandleOf(FileHandle file) const;
  // A failed service's status: the kind the error maps to, or the one given, with the host's
  // words for the error.
  static Status Failed(unsigned long error);
  static Status Failed(unsigned long error, Status::Kind kind);
  static Status Unmapped(std::string_view name);
  static Status IsDirectory();
  static Status IsLink();
  static Status IsReadOnly();
  static Status NoMatch();
  bool NextMatch(SearchSlot& slot, Text255* name);
  void ReleaseSlot(SearchSlot& slot);
  void SetAttributes(unsigned short attributes);
  void FlushConsole();
  void FillFrom(int column, int row, int count);

  std::string command_line_;
  FileSlot files_[kFileSlots];
  SearchSlot searches_[kSearchSlots];
  unsigned long searches_started_ = 0;
  void* console_ = nullptr;  // standard output when it is a console, else nullptr
  bool colors_ = false;
  unsigned short saved_attributes_ = 7;
  unsigned short attributes_ = 7;
  int tone_hz_ = 0;
  void* stop_event_ = nullptr;  // KOVARN_STOP_EVENT, opened or made at the start
};

// --- Host helpers, shared by the Win32 sources and their tests ---

// Room for a host path in UTF-16 units, with its terminating NUL.
inline constexpr std::size_t kHostPathRoom = 1024;

// Milliseconds of the monotonic clock, for the host's deadlines.
long long MonotonicMs();

// Whether a console control event asks the door to stop. While the transfer program runs,
// Ctrl-C and Ctrl-Break are the program's, as a POSIX terminal's are its foreground group's; a
// console close, logoff and shutdown are a hang-up, and every event is a stop at other times.
bool ConsoleEventIsStop(unsigned long event, bool program_running);

// The one place where the host's error codes become a Status: its kind and the system's words.
Status StatusFromWin32Error(unsigned long error);

// Code page 437 bytes to UTF-16 and back. WideFromDos always terminates out and returns false
// when the text does not fit; DosFromWide returns false when a character has no code page 437
// byte: a '?' stands in for it, never a look-alike letter, so that the text names no file.
bool WideFromDos(std::string_view text, wchar_t* out, std::size_t room);
bool DosFromWide(std::wstring_view text, std::string* out);

// Maps a DOS name to a host path (always terminated). False for a name holding a NUL byte or a
// result that does not fit.
bool MapDosName(std::string_view name, wchar_t (&host)[kHostPathRoom]);

// The door's command line from the process's own: the words behind the program's name, joined
// by single blanks, in code page 437.
std::string CommandLineFrom(std::wstring_view process_command_line);

}  // namespace kovarn
