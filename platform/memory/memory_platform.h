#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/launcher.h"
#include "platform/platform.h"

namespace kovarn {

// An in-memory host for tests: a file system of named byte strings, a console that keeps a
// transcript, a fake clock that records sleeps, a speaker that records tones, a launcher that
// records what it ran and can play a scenario, and faults injected at the k-th operation.
// Names compare case-insensitively, with "/" and "\" alike, as DOS names do.
class MemoryPlatform final : public Platform {
 public:
  explicit MemoryPlatform(const HostOptions& options = HostOptions()) : Platform(options) {}

  enum class Op {
    kOpen, kRead, kWrite, kSize, kTruncate, kRemove, kClose, kCreate, kLock, kRename, kCount
  };
  // How an injected fault shows. kFail moves nothing. kShort moves the first half of the bytes and
  // fails on the rest: a read that stops short, a write that fills the disk. Operations that move
  // no bytes fail the same way with either. A failed read leaves 0xA5 in the bytes it did not
  // fill, as a failing device leaves whatever it had.
  enum class Fault { kFail, kShort };

  struct SoundEvent {
    enum Kind { kOn, kOff, kSleep } kind;
    int value;  // hertz for kOn, milliseconds for kSleep
    bool operator==(const SoundEvent&) const = default;
  };

  struct Launched {
    std::string program;
    std::string command_text;
  };

  // --- Set-up and inspection for tests ---
  std::string command_line;
  std::map<std::string, std::string> environment;
  // The fake clock: TimeOfDay gives hour and minute, LocalDateTime all of it.
  int hour = 12;
  int minute = 0;
  DateTime date = {2026, 12, 25, 0, 0, 0};
  bool scroll_lock = false;
  bool stop_requested = false;
  // Runs inside Launch, as the transfer program would: it may read and change files.
  std::function<void(MemoryPlatform&)> on_launch;
  std::vector<Launched> launches;
  // Runs at the start of every try for a lock (TryLockRange, and each of LockRange's tries), as
  // another node would just before the lock is granted: it may change files or let go of a
  // lock. Given the range asked for.
  std::function<void(MemoryPlatform&, std::uint64_t offset, std::uint64_t length)> on_lock;
  std::vector<SoundEvent> sound;
  // How the console takes bytes 128..255, as a host reports it.
  ConsoleCharset console_charset = ConsoleCharset::kAsciiOnly;
  // Plain console text, lines ending in CR LF.
  std::string console;
  // The same text with the console operations marked: {fg14} {bg1} {restore} {goto1,1}
  // {cls} {eol}.
  std::string console_trace;
  int time_reads = 0;
  // A file system whose times are too coarse to tell two writes apart (FAT): every file's
  // times stay as they were when it was made.
  bool coarse_times = false;
  // False for a host whose file system cannot lock at all: every lock is kNotSupported.
  bool locks_supported = true;
  int lock_count = 0;
  int unlock_count = 0;
  // The bytes read from each file, by the name it was first given.
  std::map<std::string, std::uint64_t> bytes_read;
  // The name of the file the injected fault hit; empty until it fired.
  std::string fault_file;
  // Drive letters (capitals) that stand for no directory, as a drive the host does not map:
  // a name on one of them is missing and has no host path.
  std::string unmapped_drives;
  // Every line written to standard error, each ending in "\n".
  std::string errors;

  void AddFile(std::string_view name, std::string_view bytes, bool read_only = false);
  void AddDirectory(std::string_view name);
  // The one spelling of a name that every spelling of it maps to, as the hosts map names.
  static std::string Key(std::string_view name);

  bool HasFile(std::string_view name) const;
  // The file's bytes, or "" for a missing one.
  std::string FileBytes(std::string_view name) const;
  void SetReadOnly(std::string_view name, bool read_only);
  // Another program rewrites an existing file: its bytes replaced, its attributes kept, a write
  // seen in its identity; no operation is counted and no fault fires.
  void RewriteFile(std::string_view name, std::string_view bytes);
  // What IdentifyFile reports for the name.
  FileIdentity IdentityOf(std::string_view name) const;
  // Another process holds a lock on every byte of the file, or on length bytes at offset: a
  // lock on any of them is kBusy until ReleaseElsewhere.
  void LockElsewhere(std::string_view name);
  void LockElsewhere(std::string_view name, std::uint64_t offset, std::uint64_t length);
  void ReleaseElsewhere(std::string_view name);
  // Names of all entries, in the order they were added.
  std::vector<std::string> Names() const;
  // Every handle still open.
  int OpenHandles() const;

  // Makes the k-th (from 1) operation of that kind fail, counted from now; 0 turns it off.
  void FailAt(Op op, int k, Fault fault = Fault::kFail);
  // How many operations of that kind ran so far.
  int Count(Op op) const { return counts_[static_cast<int>(op)]; }

  // --- Platform ---
  std::string_view CommandLine() override { return command_line; }
  bool GetEnvironment(std::string_view name, Text255* value) override;
  Status OpenExisting(std::string_view name, FileHandle* file) override;
  Status OpenForAppend(std::string_view name, FileHandle* file) override;
  Status OpenExistingNoLink(std::string_view name, FileHandle* file) override;
  Status CreateOrEmpty(std::string_view name, FileHandle* file) override;
  Status CopyAccess(FileHandle from, FileHandle to) override;
  // Created or emptied, as CreateOrEmpty.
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
  // Its times are a count of the writes, truncations and renames onto it, so that every one
  // shows, as the real hosts' times at their finest resolution do.
  Status IdentifyFile(std::string_view name, FileIdentity* identity) override;
  Status FindFirst(std::string_view pattern, SearchHandle* search, Text255* name) override;
  Status FindNext(SearchHandle search, Text255* name) override;
  void FindClose(SearchHandle search) override;
  void Write(std::string_view text) override;
  void EndLine() override;
  // The POSIX host's convention: a line feed.
  void EndHostLine() override;
  void SetTextColor(int color) override;
  void SetBackground(int color) override;
  void RestoreColors() override;
  void MoveCursor(int column, int row) override;
  void ClearScreen() override;
  void ClearToEndOfLine() override;
  ConsoleCharset ConsoleCharacterSet() override { return console_charset; }
  void TimeOfDay(int* h, int* m) override;
  void LocalDateTime(DateTime* now) override;
  void SleepMs(int milliseconds) override;
  void SpeakerOn(int hertz) override;
  void SpeakerOff() override;
  bool ScrollLockOn() override { return scroll_lock; }
  // The program is runnable when it is a file of this host; with KOVARN_LAUNCHER set in
  // environment, *runs names its first word, a launcher this host always finds. Launch runs
  // on_launch for what it starts.
  Status Launch(std::string_view program, std::string_view command_text, bool* started) override;
  Status CheckLaunch(std::string_view program, HostText* runs) override;
  // A drive's root is always there; any other name must be a directory entry, not read-only.
  Status CheckDirectory(std::string_view name) override;
  bool StopRequested() override { return stop_requested; }
  bool HostPath(std::string_view name, HostText* path) override;
  void ReportLine(std::string_view line) override { (errors += line) += '\n'; }

 private:
  // A range of a file's bytes that a handle holds, or another process (kNoFile).
  struct HeldRange {
    std::string key;
    FileHandle holder = kNoFile;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };
  void DropLocks(FileHandle holder, const std::string& key, std::uint64_t offset,
                 std::uint64_t length);
  struct Entry {
    std::string name;  // as first given
    std::string bytes;
    bool read_only = false;
    bool directory = false;
    std::uint64_t id = 0;
    std::uint64_t version = 0;
  };
  struct OpenFile {
    std::string key;
    bool in_use = false;
  };
  struct Search {
    std::vector<std::string> matches;
    std::size_t next = 0;
    bool in_use = false;
  };

  Entry* Find(std::string_view name);
  const Entry* Find(std::string_view name) const;
  Entry* EntryOf(FileHandle file);
  bool Fails(Op op, std::string_view file);
  bool Short(Op op) const { return fault_[static_cast<int>(op)] == Fault::kShort; }
  Status Open(std::string_view name, FileHandle* file);
  // A failure of that kind, in the POSIX host's words for it.
  static Status Failed(Status::Kind kind);
  Launcher<char> LauncherSetting() const;
  bool Unmapped(std::string_view name) const;
  Status FailedUnmapped(std::string_view name);

  std::vector<std::string> order_;  // keys in the order they were added
  std::uint64_t last_id_ = 0;
  std::map<std::string, Entry> entries_;
  std::vector<HeldRange> held_;
  std::vector<OpenFile> open_;
  std::vector<Search> searches_;
  int counts_[static_cast<int>(Op::kCount)] = {};
  int fail_at_[static_cast<int>(Op::kCount)] = {};
  Fault fault_[static_cast<int>(Op::kCount)] = {};
};

}  // namespace kovarn
