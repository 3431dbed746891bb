#pragma once

// A complete small BBS laid on the in-memory host, and the checker of what a door run may do
// to it. Shared by the fault sweep and the fuzz targets, so it uses no test framework.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory/memory_platform.h"

namespace kovarn::fixture {

// Where the small BBS lies. BBS and KVCFG are set without their final backslash.
inline constexpr std::string_view kBbsEnv = "C:\\BBS";
inline constexpr std::string_view kConfigEnv = "C:\\BIM";
inline constexpr std::string_view kStatusName = "C:\\BBS\\STATUS.DAT";
inline constexpr std::string_view kLogName = "C:\\BBS\\SYSOP.LOG";
inline constexpr std::string_view kDataPath = "C:\\BBS\\DATA\\";
inline constexpr std::string_view kGeneralDir = "C:\\BBS\\DATA\\GENERAL.DIR";
inline constexpr std::string_view kUploadsDir = "C:\\BBS\\DATA\\UPLOADS.DIR";
inline constexpr std::string_view kUserName = "C:\\BBS\\DATA\\USER.LST";
inline constexpr std::string_view kZlogName = "C:\\BBS\\DATA\\ZLOG.DAT";
inline constexpr std::string_view kConfigName = "C:\\BIM\\BIMODEM.CFG";
inline constexpr std::string_view kBilogName = "C:\\BIM\\BILOG.BIN";
inline constexpr std::string_view kProgramName = "C:\\BIM\\BIMODEM.COM";
inline constexpr std::string_view kBimodemPth = "C:\\BIM\\BIMODEM.PTH";
inline constexpr std::string_view kBimodemCom = "C:\\BIM\\BIMODEM.COM";
inline constexpr std::string_view kNodeLockName = "C:\\BIM\\KO-VARN.LCK";
inline constexpr std::string_view kKeptName = "C:\\BIM\\KO-VARN.SAV";
inline constexpr std::string_view kKovarnPth = "C:\\BIM\\KO-VARN.PTH";
inline constexpr std::string_view kOldPth = "C:\\BIM\\BMPATH.OLD";
inline constexpr std::string_view kReceivePath = "C:\\UP\\";
inline constexpr std::string_view kAltReceivePath = "C:\\ALT\\";

// The caller: user 2, uploads into UPLOADS.DIR, the stored configuration kept ("U").
inline constexpr std::string_view kCommandLine = "Q 2 U C:\\BBS\\DATA\\UPLOADS.DIR 45 JOHN DOE";

// One file of the board as it lies before the door runs; a file that is not `present` is not
// laid at all.
struct BbsFile {
  std::string name;
  std::string bytes;
  bool present = true;
  bool read_only = false;
};

struct Bbs {
  std::string command_line = std::string(kCommandLine);
  std::map<std::string, std::string> environment = {{"BBS", std::string(kBbsEnv)},
                                                    {"KVCFG", std::string(kConfigEnv)}};
  // Keyed by a short role name: "status", "log", "config", "bilog", "program", "general", "uploads",
  // "user", "zlog", "bimodem.pth", "ko-varn.pth", and the received files "new.zip",
  // "alt.txt".
  std::map<std::string, BbsFile> files;
  // Directories laid whether or not a file lies in them: the receive directories.
  std::vector<std::string> directories = {"C:\\UP", "C:\\ALT"};
  // The transfer program (BIMODEM.COM, on launch) writes the log it is named back with the
  // records it holds: the log is this call's. False: it leaves the log as it lies, an earlier
  // call's.
  bool program_writes_log = true;

  BbsFile& operator[](const std::string& role) { return files.at(role); }
  BbsFile& Add(const std::string& role, std::string_view name, std::string bytes) {
    return files[role] = BbsFile{std::string(name), std::move(bytes)};
  }
  // On the in-memory host, with its command line and environment; the program, when
  // program_writes_log, played by the host's launch.
  void LayOn(MemoryPlatform& host) const;
  // On disk below root, drive C: standing for root: "C:\BBS\DATA\USER.LST" lies in
  // root/bbs/data/USER.LST (directories in lower case, as a POSIX board keeps them; the host
  // finds them whatever their case). A name without a drive is a path below root already. The
  // command line, the environment and the program are the run's to give.
  void LayIn(const std::string& root) const;
};

// Where a board file's name lies below the root of a board laid on disk.
std::string DiskPath(std::string_view name);

// The small board: STATUS.DAT (10 kilobytes a point, credit factor 2), SYSOP.LOG ending in an
// end-of-file mark, BIMODEM.CFG (receive directories C:\UP\ and C:\ALT\), an empty BILOG.BIN,
// GENERAL.DIR (3 entries), UPLOADS.DIR (2 counted entries and one left uncounted), USER.LST
// (4 users), ZLOG.DAT (2 records), both path files, and two received files: new.zip (3000
// bytes) in C:\UP\ and alt.txt (1500 bytes) in C:\ALT\, and BIMODEM.COM, which on launch
// rewrites BILOG.BIN (see program_writes_log).
Bbs SmallBbs();

// A log that books in every way: two uploads (one found in each receive directory), an aborted
// upload, three downloads of listed files (one of them twice), an aborted one, one of a file no
// directory lists, and a record that is not booked.
std::string MixedLog();

// The board as a run of user `user` killed while BIMODEM.CFG was patched leaves it: record 0
// holds an upload path, and KO-VARN.SAV ("kept") the record as that run found it.
void CutShort(Bbs& bbs, std::int16_t user);

// The small board with MixedLog as its BILOG.BIN, started with the caller's command line (the
// small board's own when it is empty).
Bbs BookingBbs(std::string_view command_line = {});

// --- What a door run may do ---

struct SnapshotFile {
  std::string name;
  std::string bytes;
  bool directory = false;
  FileIdentity identity;
};
// Every entry of the host by its folded name (upper case, "\" for "/").
using Snapshot = std::map<std::string, SnapshotFile>;
Snapshot TakeSnapshot(const MemoryPlatform& host);

struct CheckOptions {
  // A fault was injected: the statistics then need only agree with what the file base shows,
  // and SYSOP.LOG may keep its end-of-file mark.
  bool fault_injected = false;
  // The fault hit the write-back of BIMODEM.CFG after the launch: the patched receive
  // directory may stay.
  bool config_restore_failed = false;
  // The transfer program wrote to the same console (a whole run of real processes): its lines
  // are its own, so the console's rule for the door's texts is not looked at.
  bool program_shares_console = false;
};

// Checks a finished run against the board it started from: STATUS.DAT, BILOG.BIN and every
// file that is none of the board's stay as they were; BIMODEM.CFG ends as it began; SYSOP.LOG
// only grows by whole log lines (after the cut at its end-of-file mark); USER.LST and ZLOG.DAT
// keep their lengths and change only at the named fields of the one record, by the totals that
// the *.DIR changes show; a *.DIR file changes only by whole new entries behind its counted
// ones (and its count) and by the download counts of entries; path files are moved without
// losing their contents; nothing else is created or removed; every handle is closed. A run that
// launched nothing, or whose log the program left as it was, changes no *.DIR file.
// Returns one text for each violation, empty when the run kept them all.
std::vector<std::string> CheckRun(const Snapshot& before, const MemoryPlatform& after,
                                  const CheckOptions& options = {});

}  // namespace kovarn::fixture
