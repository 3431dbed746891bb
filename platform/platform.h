#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/status.h"
#include "platform/text.h"

namespace kovarn {

// A host path, or the host's own words for a failure: for the sysop, never for a file. A host
// path may be longer than any DOS name; a longer text is cut at the capacity.
using HostText = Text<1024>;

// What tells one version of a file from another: a write changes its size or its times, a file
// put in its place its id. Times are the host's own units at its finest resolution; two
// identities are compared whole, never read for a date.
struct FileIdentity {
  bool exists = false;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // the last write of the contents
  std::int64_t changed = 0;   // the last change of the contents or the entry (a rename onto it)
  std::uint64_t volume = 0;
  std::uint64_t file_id = 0;
  // False when both times carry no part of a second (a FAT file system keeps 2 seconds): two
  // writes within one tick then look alike, and only the contents can tell them apart.
  bool fine_times = true;
  bool operator==(const FileIdentity&) const = default;
};

using FileHandle = int;
inline constexpr FileHandle kNoFile = -1;
using SearchHandle = int;
inline constexpr SearchHandle kNoSearch = -1;

// PC text colours 0..15 (+128 blinking) and background colours 0..7.
enum PcColor : int {
  kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5, kBrown = 6,
  kLightGray = 7, kDarkGray = 8, kLightBlue = 9, kLightGreen = 10, kLightCyan = 11,
  kLightRed = 12, kLightMagenta = 13, kYellow = 14, kWhite = 15, kBlink = 128,
};

// The local calendar date and time of day, to the second.
struct DateTime {
  int year = 0;
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;
  int second = 0;
};

// What the local console makes of text bytes 128..255.
enum class ConsoleCharset : std::uint8_t {
  kAsciiOnly,    // nothing: they may be control codes there (a C1 byte such as 0x9B)
  kUtf8,         // it reads UTF-8
  kCodePage437,  // the host shows them as code page 437 itself
};

// The host's waits, given once at its construction: the production values unless a test asks
// for shorter ones.
struct HostOptions {
  // How long a transfer program (or what it left running) that was asked to end may take before
  // it is killed.
  int kill_wait_ms = 10000;
  // How long LockRange waits for a lock that another process holds, and at most how much longer
  // once a stop has been requested.
  int lock_wait_ms = 30000;
  int stop_lock_wait_ms = 5000;
};

// Every host service the door uses. Names are DOS names ("C:\BBS\STATUS.DAT"); each host maps
// them to its own file system, and a name holding a NUL byte names no file (kNotFound). Every
// service that can fail returns a Status: its kind, and the host's own words for it. Besides
// the kinds each service names, any of them may fail with kIoError, and any that takes a name
// with kUnmapped (the name's drive stands for no host directory) or kNotFound (a name the host
// cannot hold). Every
// file opened turns out to be a regular file on its open handle, or the open fails as for a
// missing one (a directory, a FIFO, a device). Nothing above this layer includes a system header.
class Platform {
 public:
  explicit Platform(const HostOptions& options) : options_(options) {}
  virtual ~Platform() = default;
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  const HostOptions& Options() const { return options_; }

  // --- Command line and environment ---
  // The door's command line as one text: the words the host gave, joined by single blanks.
  virtual std::string_view CommandLine() = 0;
  // Sets *value to the variable's first 255 characters and returns true; false when not set.
  virtual bool GetEnvironment(std::string_view name, Text255* value) = 0;

  // --- Files, addressed by byte position ---
  // Opens an existing file for reading and writing; never creates. kReadOnly for a file
  // without write permission, kNotFound for a missing one (or one that is no regular file),
  // kDirectory for a directory of that name.
  virtual Status OpenExisting(std::string_view name, FileHandle* file) = 0;
  // Like OpenExisting, but every Append goes to the file's end, also when other programs
  // append to the same file meanwhile.
  virtual Status OpenForAppend(std::string_view name, FileHandle* file) = 0;
  // Like OpenExisting, but a symbolic link at the last component counts as a missing file: for
  // names that come from the caller's side.
  virtual Status OpenExistingNoLink(std::string_view name, FileHandle* file) = 0;
  // Creates a file, or empties an existing one, for reading and writing; never through a
  // symbolic link at the last component (kNotFound), never one that other names share
  // (kReadOnly), never a directory (kDirectory). A file it creates may be read and written by
  // the door's user alone until CopyAccess (on Windows: by those its directory passes its
  // permissions on to).
  virtual Status CreateOrEmpty(std::string_view name, FileHandle* file) = 0;
  // Gives the file to the permissions of the file from (who may read it and write it), so that
  // a copy is open to no more users than its source. Windows keeps what the directory gave.
  virtual Status CopyAccess(FileHandle from, FileHandle to) = 0;
  // Opens the node lock's file, creating it if need be, so that only the door's own user can
  // open (and so lock) it; never through a link at the last component. The transfer program
  // inherits the handle where the host can, so a lock on it lasts while any process of the
  // run holds it. kReadOnly for a file another user owns.
  virtual Status OpenNodeLock(std::string_view name, FileHandle* file) = 0;
  // Reads up to count bytes at offset; *moved is what was read. kShortRead when fewer.
  virtual Status ReadAt(FileHandle file, std::uint64_t offset, void* data, std::size_t count,
                        std::size_t* moved) = 0;
  // Writes count bytes at offset; *moved is what was written. kIoError when fewer.
  virtual Status WriteAt(FileHandle file, std::uint64_t offset, const void* data,
                         std::size_t count, std::size_t* moved) = 0;
  // Writes count bytes at the end of a file opened with OpenForAppend, in one piece: another
  // process's append never lands inside them. *moved is what was written; kIoError when fewer
  // (a full disk, a file size limit), the part written left at the end.
  virtual Status Append(FileHandle file, const void* data, std::size_t count,
                        std::size_t* moved) = 0;
  // Sets *size to the file's length in bytes.
  virtual Status FileSize(FileHandle file, std::uint64_t* size) = 0;
  // Cuts the file to size bytes.
  virtual Status Truncate(FileHandle file, std::uint64_t size) = 0;
  // Writes the file's data through to the disk, so that it survives a power cut.
  virtual Status Sync(FileHandle file) = 0;
  // Releases the handle (and any lock it holds).
  virtual Status Close(FileHandle file) = 0;
  // Removes a file by name: kNotFound, kDirectory or kReadOnly (as under DOS) when it is not
  // removed.
  virtual Status RemoveFile(std::string_view name) = 0;
  // Gives the file from the name to in one step, replacing a file of that name (a link there is
  // replaced, not followed): kNotFound when from is missing, kDirectory when either is a
  // directory, kReadOnly when the file at to is read-only.
  virtual Status RenameFile(std::string_view from, std::string_view to) = 0;
  // Takes an advisory write lock on length bytes at offset, so that two nodes never interleave
  // one read-modify-write of the same bytes, or answers at once: kBusy while another handle or
  // process holds any of the bytes, kNotSupported when the host cannot lock the file at all.
  // Nothing to lock (length 0) is kOk. The lock belongs to this handle alone; closing the
  // handle releases it.
  virtual Status TryLockRange(FileHandle file, std::uint64_t offset, std::uint64_t length) = 0;
  virtual Status UnlockRange(FileHandle file, std::uint64_t offset, std::uint64_t length) = 0;
  // TryLockRange, waited for as WaitWhileHeld waits: kBusy when not had in time. Every host
  // waits this one way; no host queues the request in its kernel, whose waiters are not served
  // in turn anyway.
  Status LockRange(FileHandle file, std::uint64_t offset, std::uint64_t length);
  // Sets *identity to what the name stands for now, opening nothing for writing; kOk with
  // exists false when there is no such entry, a failure when the host cannot tell.
  virtual Status IdentifyFile(std::string_view name, FileIdentity* identity) = 0;

  // --- Directory search ---
  // Starts a search for a pattern such as "C:\BBS\DATA\*.DIR": every entry (files,
  // directories, hidden files) whose name matches, in the order the host lists them.
  // On success *name is the bare name of the first match. kNoMatch when nothing matches (a
  // directory that is there but holds no match), kNotFound when the directory is missing.
  virtual Status FindFirst(std::string_view pattern, SearchHandle* search, Text255* name) = 0;
  // The next match's bare name; kNoMatch, no failure, at the listing's end.
  virtual Status FindNext(SearchHandle search, Text255* name) = 0;
  virtual void FindClose(SearchHandle search) = 0;

  // --- Local console ---
  virtual void Write(std::string_view text) = 0;
  // Ends the line: carriage return and line feed. A terminal shows it at once; on a pipe or a
  // file the host may hold lines in a bounded buffer, written out before it sleeps, sounds the
  // speaker, waits for a lock, launches, sees a stop, writes to standard error, or ends.
  virtual void EndLine() = 0;
  // Ends a line of the sysop's own commands (--check, --help, --version) as the host's text
  // files end theirs: a line feed on POSIX, carriage return and line feed on Windows. Shown as
  // EndLine's lines are.
  virtual void EndHostLine() = 0;
  // Foreground 0..15, +128 blinking; the background stays.
  virtual void SetTextColor(int color) = 0;
  virtual void SetBackground(int color) = 0;
  // Back to the colours the console had when the door started.
  virtual void RestoreColors() = 0;
  // Column and row count from 1.
  virtual void MoveCursor(int column, int row) = 0;
  virtual void ClearScreen() = 0;
  virtual void ClearToEndOfLine() = 0;
  // How the console takes bytes 128..255: kUtf8 when its locale's character set is UTF-8,
  // kCodePage437 when the host shows code page 437 itself, kAsciiOnly otherwise.
  virtual ConsoleCharset ConsoleCharacterSet() = 0;

  // --- Time, speaker, keyboard ---
  virtual void TimeOfDay(int* hour, int* minute) = 0;
  // The local date and time now: for the stamp of each line on standard error.
  virtual void LocalDateTime(DateTime* now) = 0;
  virtual void SleepMs(int milliseconds) = 0;
  virtual void SpeakerOn(int hertz) = 0;
  virtual void SpeakerOff() = 0;
  virtual bool ScrollLockOn() = 0;

  // --- The transfer program ---
  // Runs the program with the command text as its command tail, through KOVARN_LAUNCHER's
  // words when they are set (the rules in launcher.h), and waits for its end. What it leaves
  // running when it ends would still change the board's files: it gets the host's kill_wait_ms
  // to end as well and is then killed, and Launch returns once nothing of the program's run is
  // left. A stop is passed on to the program and all it started, killed after kill_wait_ms. A
  // command text that does not fit (CommandTextFits) is never passed cut: nothing is run.
  // Launches nothing once a stop has been requested. kOk once it ran, however it ended, or when
  // nothing was to be launched; a failure when it could not be started, its words naming the
  // host program that could not be run (kNotFound, kDirectory, kReadOnly for one that may not
  // be run, kIoError), or kUnmapped for a name that maps to none. *started tells whether the
  // program was started at all.
  virtual Status Launch(std::string_view program, std::string_view command_text,
                        bool* started) = 0;
  // Whether Launch(program) could start it, changing nothing and running nothing: the host
  // program it would run is there and may be run. *runs names that host program (the launcher,
  // when the host runs the program through one). The failures are Launch's.
  virtual Status CheckLaunch(std::string_view program, HostText* runs) = 0;
  // Whether the name is a directory in which the door's user may create files, changing
  // nothing: kOk; kNotFound when nothing, or no directory, is there; kReadOnly when the
  // directory may not be written to, with the host's words.
  virtual Status CheckDirectory(std::string_view name) = 0;
  // True once the host has asked the door to end (the caller hung up, the node is stopped):
  // the door then launches nothing more but finishes its bookings.
  virtual bool StopRequested() = 0;

  // --- Host detail for the sysop, apart from the console ---
  // Sets *path to the host path that a DOS name stands for and returns true; false, with
  // *path empty, when the name maps to none (its drive stands for no host directory).
  virtual bool HostPath(std::string_view name, HostText* path) = 0;
  // Writes one line to standard error, where the host's detail goes: never to the console.
  virtual void ReportLine(std::string_view line) = 0;

 private:
  HostOptions options_;
};

// The pace of a wait for what another process holds: the first try at once, then sleeps that
// double from 1 ms up to kHeldTickMs, so that a lock held for one record's update is had within
// milliseconds and a long wait costs a look every kHeldTickMs.
inline constexpr int kHeldTickMs = 50;

// The one bounded wait for what another process holds: attempt() is tried until it answers
// anything but kBusy, for at most the host's lock_wait_ms of sleeps, and at most
// stop_lock_wait_ms more once a stop has been requested, so that a holder that never lets go
// (any local user can lock a file they may read) cannot keep a node up. Returns attempt()'s
// last answer: its kBusy when the wait ran out.
template <typename Attempt>
Status WaitWhileHeld(Platform& host, Attempt attempt) {
  const HostOptions& options = host.Options();
  int wait_ms = options.lock_wait_ms;
  int waited_ms = 0;
  int tick_ms = 1;
  bool stop_seen = false;
  for (;;) {
    const Status status = attempt();
    if (status != Status::kBusy) return status;
    if (!stop_seen && host.StopRequested()) {
      stop_seen = true;
      wait_ms = std::min(wait_ms, waited_ms + options.stop_lock_wait_ms);
    }
    if (waited_ms >= wait_ms) return status;
    const int sleep_ms = std::min(tick_ms, wait_ms - waited_ms);
    host.SleepMs(sleep_ms);
    waited_ms += sleep_ms;
    tick_ms = std::min(2 * tick_ms, kHeldTickMs);
  }
}

inline Status Platform::LockRange(FileHandle file, std::uint64_t offset, std::uint64_t length) {
  return WaitWhileHeld(*this, [&] { return TryLockRange(file, offset, length); });
}

}  // namespace kovarn
