#include "door/check.h"

#include "bbsfiles/bbs_files.h"
#include "bbsfiles/file_record.h"
#include "bbsfiles/statistics.h"
#include "bbsfiles/status_record.h"
#include "door/driver.h"
#include "handoff/bimodem_config.h"
#include "handoff/kept_config.h"
#include "handoff/launch.h"
#include "handoff/path_files.h"
#include "handoff/transfer_program.h"
#include "platform/dos_names.h"
#include "platform/launcher.h"
#include "support/bytes.h"
#include "support/command_line.h"
#include "support/console.h"
#include "support/door_state.h"
#include "support/file_names.h"
#include "support/numbers.h"
#include "support/record_file.h"
#include "support/sysop_report.h"
#include "translog/upload.h"

namespace kovarn {

namespace {

// The check's working storage: the paths as a door run would form them, the parameters the
// sysop gave, and the count of problems found so far.
struct CheckStorage {
  DoorState door;
  std::string_view parameters;
  int problems = 0;
  bool status_read = false;
  // Bit n for drive 'A' + n: its root looked at, and found missing. A missing root gets one
  // line; the names below it get none.
  std::uint32_t drives_seen = 0;
  std::uint32_t drives_missing = 0;
  // The transfer program runs under DOSBox (the launcher, or a board that runs there): DOS's
  // own limits hold for its names.
  bool dos_route = false;
  // The board runs under DOSBox, the door on the host through the node runner.
  bool node_route = false;
};

enum class Mark { kOk, kProblem, kNote };

// The column that what is looked at fills, so that the DOS names line up.
inline constexpr std::size_t kWhatWidth = 14;

// The problem words for a host's failure: its kind, then the host's own words.
HostText FailureFinding(const Status& failure) {
  HostText finding;
  if (failure == Status::kUnmapped) {
    finding.Assign(failure.words());
    return finding;
  }
  finding.Assign(FailureWords(failure.kind()));
  if (!failure.words().empty()) {
    finding.Append(" (");
    finding.Append(failure.words());
    finding.Append(")");
  }
  return finding;
}

void Finding(CheckStorage& check, Mark mark, std::string_view what, std::string_view name,
             std::string_view finding);

// Whether the name lies on a drive whose root is missing. The first name on a drive has its
// root looked at; a missing one gets its own line.
bool OnMissingDrive(CheckStorage& check, std::string_view name) {
  const char drive = DosDrive(name);
  if (drive < 'A' || drive > 'Z') return false;
  const std::uint32_t bit = std::uint32_t{1} << (drive - 'A');
  if ((check.drives_seen & bit) == 0) {
    check.drives_seen |= bit;
    Platform& host = *check.door.host;
    const char root[] = {drive, ':', '\\'};
    const std::string_view root_name(root, sizeof root);
    HostText path;
    // An unmapped drive is said with each name, as a door run says it.
    const Status root_status =
        host.HostPath(root_name, &path) ? host.CheckDirectory(root_name) : Status(Status::kOk);
    if (root_status != Status::kOk) {
      HostText finding;
      finding.Assign(FailureFinding(root_status).view());
      finding.Append(": nothing below this drive is there");
      const char what[] = {'d', 'r', 'i', 'v', 'e', ' ', drive, ':'};
      Finding(check, Mark::kProblem, std::string_view(what, sizeof what), root_name,
              finding.view());
      check.drives_missing |= bit;
    }
  }
  return (check.drives_missing & bit) != 0;
}

// One line: the mark, what is looked at, its DOS name and host path, and the finding. Texts
// from the board's files reach it as the console shows a caller's text.
void Finding(CheckStorage& check, Mark mark, std::string_view what, std::string_view name,
             std::string_view finding) {
  Platform& host = *check.door.host;
  if (!name.empty() && OnMissingDrive(check, name)) return;
  if (mark == Mark::kProblem) ++check.problems;
  static constexpr std::string_view kMarks[] = {"  OK    ", "  FAIL  ", "  NOTE  "};
  HostText line;
  line.Assign(kMarks[static_cast<int>(mark)]);
  line.Append(what);
  for (std::size_t n = what.size(); n < kWhatWidth; ++n) line.Append(" ");
  if (!name.empty()) {
    line.Append(" ");
    line.Append(OnConsole(host, name).view());
    HostText path;
    // The in-memory host's path of a name is the name itself: said once.
    if (host.HostPath(name, &path) && path.view() != name) AppendHostPath(&line, path.view());
  }
  if (!finding.empty()) {
    line.Append(name.empty() ? " " : ": ");
    AppendVisible(&line, finding);
  }
  HostLine(host, {line.view()});
}


void AppendNumber(HostText* text, std::int64_t n) { text->Append(IntText(n)); }

// The program KOVARN_LAUNCHER runs the transfer program through: its first word, empty when
// the setting is unset or blank.
Text255 LauncherProgram(Platform& host) {
  Text255 setting;
  if (!host.GetEnvironment(kLauncherVariable, &setting)) return Text255();
  const Launcher<char> launcher = ParseLauncher(setting.view());
  std::string_view words = launcher.words, first;
  if (launcher.use != LauncherUse::kWords || !NextLauncherWord(&words, &first)) return Text255();
  return Text255(first);
}

// Whether that program is the DOSBox launcher that ships with the door, by its file name.
bool LauncherIsDosbox(Platform& host) {
  const Text255 program = LauncherProgram(host);
  std::string_view base = program.view();
  for (std::size_t i = base.size(); i > 0; --i) {
    if (IsSeparator(base[i - 1])) {
      base.remove_prefix(i);
      break;
    }
  }
  return base == "kovarn_dosbox" || SameDosName(base, "kovarn_dosbox.exe");
}

bool IsTimeOfDay(int minutes) { return minutes >= 0 && minutes < 24 * 60; }

// The most upload credit a board gives for a file's points: beyond it, the byte is more likely
// another version's field than the sysop's setting.
inline constexpr int kMostCreditFactor = 20;

// Minutes after midnight as the clock shows them: "22:05".
void AppendClock(HostText* text, int minutes) {
  if (!IsTimeOfDay(minutes)) {
    AppendNumber(text, minutes);
    text->Append(" minutes (not a time of day)");
    return;
  }
  text->Append(IntText(minutes / 60, 2));
  text->Append(":");
  text->Append(IntText(minutes % 60, 2));
}

// "1 entry", "3 entries".
void AppendCount(HostText* text, std::int64_t n, std::string_view one, std::string_view many) {
  AppendNumber(text, n);
  text->Append(" ");
  text->Append(n == 1 ? one : many);
}

// "5000 bytes, less than one 5666-byte record".
HostText ShortFinding(Platform& host, FileHandle file, std::size_t record_size) {
  std::uint64_t size = 0;
  host.FileSize(file, &size);
  HostText finding;
  AppendNumber(&finding, static_cast<std::int64_t>(size));
  finding.Append(" bytes, less than one ");
  AppendNumber(&finding, static_cast<std::int64_t>(record_size));
  finding.Append("-byte record");
  return finding;
}

// Two host files that one DOS name stands for ("USER.LST" and "user.lst" in one directory): the
// sysop may be editing the one the door does not use.
void NoteTwins(CheckStorage& check, std::string_view what, std::string_view name) {
  Platform& host = *check.door.host;
  SearchHandle search = kNoSearch;
  Text255 first;
  if (host.FindFirst(name, &search, &first) != Status::kOk) return;
  Text255 second;
  const bool twins = host.FindNext(search, &second) == Status::kOk;
  host.FindClose(search);
  HostText used;
  if (!twins || !host.HostPath(name, &used)) return;
  // In byte order, whatever order the host lists them in.
  const bool in_order = first.view() < second.view();
  HostText finding;
  finding.Assign("two host files for this DOS name, ");
  finding.Append(OnConsole(host, in_order ? first : second).view());
  finding.Append(" and ");
  finding.Append(OnConsole(host, in_order ? second : first).view());
  finding.Append(": the door uses ");
  finding.Append(used.view());
  Finding(check, Mark::kNote, what, name, finding.view());
}

// A file of another BBS version's format: not a whole number of records, or, where the BBS
// keeps one record (STATUS.DAT), not exactly one.
void NoteFormat(CheckStorage& check, std::string_view what, std::string_view name,
                FileHandle file, std::size_t record_size, std::string_view format,
                bool one_record) {
  Platform& host = *check.door.host;
  std::uint64_t size = 0;
  if (host.FileSize(file, &size) != Status::kOk) return;
  if (one_record ? size == record_size : size % record_size == 0) return;
  HostText finding;
  AppendNumber(&finding, static_cast<std::int64_t>(size));
  finding.Append(" bytes: this door reads the formats of Telegard 2.x: ");
  finding.Append(format);
  finding.Append(one_record ? " is one record of " : " is made of records of ");
  AppendNumber(&finding, static_cast<std::int64_t>(record_size));
  finding.Append(" bytes");
  Finding(check, Mark::kNote, what, name, finding.view());
}

// Opens a record file as the door does (for reading and writing) and reads its record 0 whole.
// Says the problem and returns false when either fails; the file is then closed.
bool OpenWhole(CheckStorage& check, std::string_view what, std::string_view name,
               std::size_t record_size, RecordFile* file, std::uint8_t* record0) {
  Platform& host = *check.door.host;
  const Status opened = OpenRecordFile(host, name, record_size, file);
  if (opened != Status::kOk) {
    Finding(check, Mark::kProblem, what, name, FailureFinding(opened).view());
    return false;
  }
  const Status read = ReadRecord(host, *file, 0, record0);
  if (read != Status::kOk) {
    Finding(check, Mark::kProblem, what, name,
            read == Status::kShortRead ? ShortFinding(host, file->handle, record_size).view()
                                       : FailureFinding(read).view());
    CloseRecordFile(host, file);
    return false;
  }
  return true;
}

// A look at the lock that a door run would take on record n: taken and dropped at once.
void LookAtLock(CheckStorage& check, std::string_view what, std::string_view name,
                const RecordFile& file, std::uint32_t n) {
  Platform& host = *check.door.host;
  const std::uint64_t at = std::uint64_t{n} * file.record_size;
  const Status lock = host.TryLockRange(file.handle, at, file.record_size);
  if (lock == Status::kOk) {
    host.UnlockRange(file.handle, at, file.record_size);
  } else if (lock == Status::kNotSupported) {
    Finding(check, Mark::kNote, what, name,
            "cannot be locked on this file system: the door goes on without the lock, fine "
            "for one node only");
  } else if (lock == Status::kBusy) {
    Finding(check, Mark::kNote, what, name,
            "locked by another process just now: a door run waits for it a while");
  } else {
    Finding(check, Mark::kNote, what, name, FailureFinding(lock).view());
  }
}

// A path that the transfer program is given (KVCFG, an upload or receive directory, its own
// name): within DOS's limits, and, under the DOSBox launcher, a DOS name on a mapped drive whose
// every component DOS shows as it stands. Says each problem; false when there was one.
bool CheckDosPath(CheckStorage& check, std::string_view what, std::string_view path,
                  bool directory) {
  Platform& host = *check.door.host;
  const bool drive_name = DosDrive(path) != 0;
  if (check.dos_route && !drive_name) {
    Finding(check, Mark::kProblem, what, path,
            "a host path: under kovarn_dosbox the DOS program knows only the mapped drives' "
            "DOS names, such as C:\\BIMODEM\\");
    return false;
  }
  std::string_view rest = drive_name ? path.substr(2) : path;
  std::string_view component;
  while (check.dos_route && NextComponent(rest, &component)) {
    if (IsPlainDosName(component) && !IsDeviceName(component)) continue;
    HostText finding;
    finding.Assign("\"");
    finding.Append(OnConsole(host, component).view());
    finding.Append(IsDeviceName(component) ? "\" is the name of a DOS device"
                                           : "\" is not a plain 8.3 DOS name");
    finding.Append(": under kovarn_dosbox the DOS program does not find it by that name");
    Finding(check, Mark::kProblem, what, path, finding.view());
    return false;
  }
  // DOS counts a directory from its first backslash to its last name, and a full name whole.
  std::string_view measured = path;
  if (directory) {
    measured = drive_name ? path.substr(2) : path;
    while (measured.size() > 1 && IsSeparator(measured.back())) measured.remove_suffix(1);
  }
  const std::size_t length = measured.size();
  const std::size_t limit = directory ? kDosPathLimit : kDosNameLimit;
  if (length <= limit) return true;
  HostText finding;
  AppendNumber(&finding, static_cast<std::int64_t>(length));
  finding.Append(" characters; DOS takes at most ");
  AppendNumber(&finding, static_cast<std::int64_t>(limit));
  finding.Append(directory ? " for a directory" : " for a full name");
  finding.Append(check.dos_route ? "" : " (this matters only to a DOS transfer program)");
  Finding(check, check.dos_route ? Mark::kProblem : Mark::kNote, what, path, finding.view());
  return !check.dos_route;
}

void CheckParameters(CheckStorage& check) {
  const Text255 alarm = ParamStr(check.parameters, 1);
  if (alarm.empty()) {
    Finding(check, Mark::kProblem, "parameters", "",
            "none given: the door would only show its parameter help. Give the line the BBS "
            "passes, such as: Q 1 C:\\BBS\\UPLOAD\\ C:\\BBS\\DATA\\UPLOADS.DIR 45 JOHN DOE");
    return;
  }
  HostText line;
  line.Assign(check.parameters.substr(ParamSpan(check.parameters, 1).start));
  Finding(check, Mark::kOk, "parameters", "", line.view());

  // The BBS passes the caller's record number; any other text books to the record TextInt
  // makes of it, record 0 for a word.
  const Text255 user = ParamStr(check.parameters, 2);
  bool decimal = !user.empty();
  for (char c : user.view()) decimal = decimal && c >= '0' && c <= '9';
  if (!decimal) {
    HostText finding;
    finding.Assign("\"");
    finding.Append(user.view());
    finding.Append("\" is not a decimal user number: the door would book to user ");
    AppendNumber(&finding, CallerNumber(check.parameters));
    Finding(check, Mark::kProblem, "parameter 2", "", finding.view());
  }
}

void CheckEnvironment(CheckStorage& check) {
  HostText line;
  line.Assign("BBS gives ");
  line.Append(check.door.BbsPath);
  line.Append(", KVCFG gives ");
  line.Append(check.door.ConfigPath);
  Finding(check, Mark::kOk, "environment", "", line.view());
  // Under DOSBox, through the launcher or on a board that runs there, the transfer program is
  // a DOS program: DOS's names and limits hold for what it is given.
  Text255 spool;
  check.node_route = check.door.host->GetEnvironment(kNodeSpoolVariable, &spool) && !spool.empty();
  check.dos_route = check.node_route || LauncherIsDosbox(*check.door.host);
  CheckDosPath(check, "KVCFG", check.door.ConfigPath, true);
}

void CheckStatus(CheckStorage& check) {
  DoorState& door = check.door;
  Platform& host = *door.host;
  const FullName name = JoinName(door.BbsPath, kStatusName);
  RecordFile file;
  StatusStorage storage;
  if (!OpenWhole(check, kStatusName, name, kStatusRecordSize, &file, storage.StatusRecord)) {
    return;
  }
  check.status_read = true;
  TakeStatus(door, storage.StatusRecord);
  Finding(check, Mark::kOk, kStatusName, name, "whole");
  NoteTwins(check, kStatusName, name);
  NoteFormat(check, kStatusName, name, file.handle, kStatusRecordSize, kStatusName, true);
  CloseRecordFile(host, &file);

  HostText paths;
  paths.Assign("data path \"");
  paths.Append(OnConsole(host, door.DataPath).view());
  paths.Append("\", log path \"");
  paths.Append(OnConsole(host, door.LogPath).view());
  paths.Append("\"");
  Finding(check, Mark::kOk, "  paths", "", paths.view());
  if (door.DataPath.empty()) {
    Finding(check, Mark::kNote, "  data path", "",
            "empty: USER.LST, ZLOG.DAT and the *.DIR files are looked for in the current "
            "directory");
  }
  if (!door.LogPath.empty() && !IsSeparator(door.LogPath.back())) {
    Finding(check, Mark::kNote, "  log path", "",
            "does not end with \\ or /: SYSOP.LOG's name is joined to it as it stands");
  }

  int hour = 0, minute = 0;
  host.TimeOfDay(&hour, &minute);
  const int start = door.AlarmWindowStart, end = door.AlarmWindowEnd;
  HostText alarm;
  alarm.Assign("alarm window ");
  AppendClock(&alarm, start);
  alarm.Append(" to ");
  AppendClock(&alarm, end);
  alarm.Append(": ");
  const bool due = AlarmDue(hour * 60 + minute, start, end);
  const bool allowed = AlarmAllowed(ParamStr(check.parameters, 1));
  alarm.Append(due ? "due now" : "not due now");
  alarm.Append(allowed ? (due ? ", and parameter 1 lets it play" : "")
                       : ", and parameter 1 keeps it silent");
  Finding(check, Mark::kOk, "  alarm", "", alarm.view());
  if (!IsTimeOfDay(start) || !IsTimeOfDay(end)) {
    HostText note;
    note.Assign("alarm window start ");
    AppendNumber(&note, start);
    note.Append(", end ");
    AppendNumber(&note, end);
    note.Append(": not minutes of a day (0 to 1439); STATUS.DAT may be another BBS version's");
    Finding(check, Mark::kNote, "  alarm", "", note.view());
  }

  HostText credit;
  credit.Assign("upload credit factor ");
  AppendNumber(&credit, door.UploadCreditFactor);
  credit.Append(", kilobytes per point ");
  AppendNumber(&credit, door.KBytesPerPoint);
  credit.Append(door.KBytesPerPoint == 0 ? " (every upload is worth 0 points)" : "");
  credit.Append(", skip upload mark ");
  AppendNumber(&credit, door.SkipUploadMark);
  Finding(check, Mark::kOk, "  credits", "", credit.view());
  if (door.UploadCreditFactor > kMostCreditFactor || door.SkipUploadMark > 1) {
    HostText note;
    note.Assign("upload credit factor ");
    AppendNumber(&note, door.UploadCreditFactor);
    note.Append(", skip upload mark ");
    AppendNumber(&note, door.SkipUploadMark);
    note.Append(": out of any usual range (a factor of 0 to ");
    AppendNumber(&note, kMostCreditFactor);
    note.Append(", a mark of 0 or 1); STATUS.DAT may be another BBS version's");
    Finding(check, Mark::kNote, "  credits", "", note.view());
  }
}

void CheckSysopLog(CheckStorage& check) {
  if (!check.status_read) return;
  DoorState& door = check.door;
  Platform& host = *door.host;
  const FullName name = JoinName(door.LogPath, kSysopLogName);
  FileHandle file = kNoFile;
  const Status opened = host.OpenForAppend(name, &file);
  if (opened != Status::kOk) {
    Finding(check, Mark::kProblem, kSysopLogName, name, FailureFinding(opened).view());
    return;
  }
  host.Close(file);
  Finding(check, Mark::kOk, kSysopLogName, name, "can be appended to");
  NoteTwins(check, kSysopLogName, name);
}

// A board under DOSBox: the menu command runs KOVARN.COM in the BBS's directory, and
// KOVARN.COM and the node runner both write into the spool.
void CheckNodeRoute(CheckStorage& check) {
  Platform& host = *check.door.host;
  Text255 spool;
  if (!host.GetEnvironment(kNodeSpoolVariable, &spool) || spool.empty()) return;
  const FullName dos_half = JoinName(check.door.BbsPath, kDosHalfName);
  if (FileExists(host, dos_half)) {
    Finding(check, Mark::kOk, kDosHalfName, dos_half, "there, in the BBS's directory");
  } else {
    Finding(check, Mark::kProblem, kDosHalfName, dos_half,
            "missing: the menu command runs it in the BBS's directory; copy it there from "
            "kovarn's share/kovarn/kovarn.com");
  }
  Text255 spool_dir = spool;
  if (!IsSeparator(spool_dir.back())) spool_dir.Append("\\");
  // Asked of the host, not tried with a file: the check creates nothing, the spool included.
  const Status writable = host.CheckDirectory(spool_dir);
  if (writable != Status::kOk) {
    Finding(check, Mark::kProblem, "node spool", spool, FailureFinding(writable).view());
    return;
  }
  Finding(check, Mark::kOk, "node spool", spool, "writable");
}

// A receive directory as the door and the transfer program will use it.
void CheckReceiveDir(CheckStorage& check, std::string_view what, std::string_view dir) {
  Platform& host = *check.door.host;
  if (dir.empty()) {
    Finding(check, Mark::kNote, what, "", "empty: received files are looked for in the current directory");
    return;
  }
  // The transfer program stores what it receives there: a directory it may write into.
  const Status writable = host.CheckDirectory(dir);
  if (writable != Status::kOk) {
    Finding(check, Mark::kProblem, what, dir, FailureFinding(writable).view());
  } else if (!IsSeparator(dir.back())) {
    Finding(check, Mark::kProblem, what, dir,
            "does not end with \\ or /: a received file's name is joined to it as it stands");
  } else if (CheckDosPath(check, what, dir, true)) {
    Finding(check, Mark::kOk, what, dir, "there, writable");
  }
}

// The node lock as a run would find it, changing nothing: a lock file not made yet is free.
Status LookAtNodeLock(Platform& host, std::string_view config_path) {
  FileHandle lock_file = kNoFile;
  if (host.OpenExisting(JoinName(config_path, kNodeLockName), &lock_file) != Status::kOk) {
    return Status::kOk;
  }
  const Status lock = host.TryLockRange(lock_file, kNodeLockAt, 1);
  if (lock == Status::kOk) host.UnlockRange(lock_file, kNodeLockAt, 1);
  host.Close(lock_file);
  return lock;
}

void CheckConfig(CheckStorage& check) {
  DoorState& door = check.door;
  Platform& host = *door.host;
  const FullName name = JoinName(door.ConfigPath, kBimodemConfigName);
  RecordFile file;
  std::uint8_t config[kBimodemConfigSize];
  if (!OpenWhole(check, kBimodemConfigName, name, kBimodemConfigSize, &file, config)) return;
  const Status lock = LookAtNodeLock(host, door.ConfigPath);
  if (lock == Status::kOk) {
    Finding(check, Mark::kOk, kBimodemConfigName, name, "whole, writable, not in use");
  } else if (lock == Status::kBusy) {
    Finding(check, Mark::kProblem, kBimodemConfigName, name,
            "in use by another node: each node needs a KVCFG directory of its own");
  } else {
    Finding(check, Mark::kOk, kBimodemConfigName, name, "whole, writable");
    LookAtLock(check, kBimodemConfigName, name, file, 0);
  }
  NoteTwins(check, kBimodemConfigName, name);
  CloseRecordFile(host, &file);

  const bool keeps = KeepsConfig(ParamStr(check.parameters, 3));
  Text255 receive = GetString<255>(config + kReceiveDirAt, kReceiveDirLength);
  Text255 alternate = GetString<255>(config + kAltReceiveDirAt, kReceiveDirLength);
  StripBlanks(receive);
  StripBlanks(alternate);
  if (keeps) CheckReceiveDir(check, "  receive dir", receive);
  CheckReceiveDir(check, "  alt receive", alternate);
}

void CheckUploadPath(CheckStorage& check) {
  const Text255 upload_path = ParamStr(check.parameters, 3);
  if (KeepsConfig(upload_path)) {
    Finding(check, Mark::kOk, "parameter 3", "",
            "U: BIMODEM.CFG's receive directory is used as it stands");
    return;
  }
  if (upload_path.empty()) {
    Finding(check, Mark::kProblem, "parameter 3", "",
            "empty: BIMODEM.CFG's receive directory would be emptied");
    return;
  }
  if (upload_path.size() > kReceiveDirLength) {
    HostText finding;
    AppendNumber(&finding, static_cast<std::int64_t>(upload_path.size()));
    finding.Append(" characters; BIMODEM.CFG's receive directory holds ");
    AppendNumber(&finding, kReceiveDirLength);
    Finding(check, Mark::kProblem, "parameter 3", upload_path, finding.view());
    return;
  }
  CheckReceiveDir(check, "parameter 3", upload_path);
}

void CheckProgram(CheckStorage& check) {
  DoorState& door = check.door;
  Platform& host = *door.host;
  const FullName name = JoinName(door.ConfigPath, kBimodemProgramName);
  HostText runs;
  const Status runnable = host.CheckLaunch(name, &runs);
  if (runnable != Status::kOk) {
    HostText finding;
    if (runnable == Status::kReadOnly || runnable == Status::kIoError) {
      // A program that may not be run (or that this host cannot run itself, a DOS program
      // without a launcher), not a file that may not be written.
      finding.Assign("not runnable (");
      finding.Append(runnable.words());
      finding.Append(")");
    } else {
      finding = FailureFinding(runnable);
    }
    // The host program that fails is the launcher's when it is not BIMODEM.COM itself.
    HostText program;
    if (host.HostPath(name, &program) && !runs.empty() && runs.view() != program.view()) {
      Finding(check, Mark::kProblem, "KOVARN_LAUNCHER", "", finding.view());
    } else {
      Finding(check, Mark::kProblem, kBimodemProgramName, name, finding.view());
    }
    return;
  }
  HostText finding;
  finding.Assign("runs as ");
  finding.Append(runs.view());
  Finding(check, Mark::kOk, kBimodemProgramName, name, finding.view());
  NoteTwins(check, kBimodemProgramName, name);
  CheckDosPath(check, kBimodemProgramName, name, false);
  const Text255 minutes = ParamStr(check.parameters, 5);
  const std::size_t length = CommandText(minutes, door.ConfigPath).size();
  if (length > kCommandTailLength) {
    HostText finding;
    finding.Assign("the command text is ");
    AppendNumber(&finding, static_cast<std::int64_t>(length));
    finding.Append(" characters; ");
    AppendNumber(&finding, kCommandTailLength);
    finding.Append(" is the most DOS hands a program: a shorter KVCFG or parameter 5 is needed");
    Finding(check, Mark::kProblem, "command text", "", finding.view());
  }
}

// Whether the DOSBox program the launcher runs is found: KOVARN_DOSBOX with a directory is
// looked at above; a bare name (dosbox by default) is looked for on PATH, as the launcher
// looks for it. A PATH longer than the 255 characters looked at counts as found.
bool DosboxOnPath(Platform& host) {
  Text255 program;
  if (!host.GetEnvironment(kDosboxProgramVariable, &program) || program.empty()) {
    program.Assign(kDefaultDosboxProgram);
  }
  if (program.view().find('/') != std::string_view::npos) return true;
  Text255 path;
  if (!host.GetEnvironment("PATH", &path)) return false;
  if (path.size() == Text255::kCapacity) return true;
  std::string_view rest = path.view();
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view directory = rest.substr(0, colon);
    HostText candidate;
    candidate.Assign(directory.empty() ? std::string_view(".") : directory);
    candidate.Append("/");
    candidate.Append(program.view());
    if (FileExists(host, candidate.view())) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

// The launcher the transfer program runs through. The DOSBox launcher's own settings are
// looked at; of another launcher the check cannot tell what it needs.
void CheckLauncher(CheckStorage& check) {
  Platform& host = *check.door.host;
  const Text255 program = LauncherProgram(host);
  // On a board under DOSBox the node runner is the launcher: the node's own lines say more.
  if (program.empty() || check.node_route) return;
  if (!check.dos_route) {
    Finding(check, Mark::kNote, "launcher", program,
            "not kovarn_dosbox: the DOSBox launcher's rules (8.3 names on mapped drives, DOS's "
            "lengths) were not applied");
    return;
  }
  // The launcher mounts every mapped drive: each must be a directory, named by a file or not.
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    const char root[] = {drive, ':', '\\'};
    OnMissingDrive(check, std::string_view(root, sizeof root));
  }
  Text255 setting;
  bool fit = true;
  for (std::string_view variable : {std::string_view("KOVARN_DOSBOX_CONF"), kDosboxProgramVariable}) {
    if (!host.GetEnvironment(variable, &setting) || setting.empty()) continue;
    // A program named without a directory is looked for on PATH by the launcher.
    if (variable == kDosboxProgramVariable && setting.view().find('/') == std::string_view::npos) continue;
    if (!FileExists(host, setting)) {
      HostText finding;
      finding.Assign(variable);
      finding.Append(" names nothing that is there");
      Finding(check, Mark::kProblem, "launcher", setting, finding.view());
      fit = false;
    }
  }
  if (!DosboxOnPath(host)) {
    Finding(check, Mark::kProblem, "launcher", "",
            "no dosbox on PATH: install DOSBox, or name its program in KOVARN_DOSBOX");
    fit = false;
  }
  // The launcher runs its loader, kvload.com, from beside itself or from ../share/kovarn/.
  HostText runs;
  if (host.CheckLaunch(JoinName(check.door.ConfigPath, kBimodemProgramName), &runs) ==
      Status::kOk) {
    std::string_view directory = runs.view();
    while (!directory.empty() && !IsSeparator(directory.back())) directory.remove_suffix(1);
    bool found = false;
    for (std::string_view place : kOwnDataPlaces) {
      HostText loader;
      loader.Assign(directory);
      loader.Append(place);
      loader.Append(kDosboxLoaderName);
      found = found || FileExists(host, loader.view());
    }
    if (!found) {
      Finding(check, Mark::kProblem, "launcher", runs.view(),
              "the loader kvload.com is neither beside it nor in ../share/kovarn/");
      fit = false;
    }
  }
  if (fit) {
    Finding(check, Mark::kOk, "launcher", program,
            "kovarn_dosbox: DOS's names and lengths are applied to what the program is given");
  }
}

void CheckTransferLog(CheckStorage& check) {
  DoorState& door = check.door;
  Platform& host = *door.host;
  const FullName name = JoinName(door.ConfigPath, kBilogName);
  RecordFile file;
  const Status opened = OpenRecordFile(host, name, kTransferLogRecordSize, &file);
  if (opened != Status::kOk) {
    if (opened == Status::kNotFound) {
      Finding(check, Mark::kOk, kBilogName, name,
              "not there yet: the transfer program writes it during the call");
    } else {
      Finding(check, Mark::kProblem, kBilogName, name, FailureFinding(opened).view());
    }
    return;
  }
  HostText finding;
  const std::uint32_t records = RecordCount(host, file);
  CloseRecordFile(host, &file);
  AppendCount(&finding, records, "record", "records");
  if (records == 0) {
    Finding(check, Mark::kOk, kBilogName, name, finding.view());
    return;
  }
  // A door run books the log only when the transfer program writes it during the call: a log
  // it leaves as it was is an earlier call's.
  finding.Append(records == 1 ? " left from an earlier run: booked only if the transfer "
                                "program writes the log in the call"
                              : " left from an earlier run: booked only if the transfer "
                                "program writes the log in the call");
  Finding(check, Mark::kNote, kBilogName, name, finding.view());
}

// A KO-VARN.SAV left by a run cut short between its patch and its restore: the next run puts
// BIMODEM.CFG back from it first, or reports one not written whole. Nothing left, nothing said.
void CheckKeptConfig(CheckStorage& check) {
  Platform& host = *check.door.host;
  const FullName name = JoinName(check.door.ConfigPath, kKeptConfigName);
  std::uint8_t kept[kKeptConfigSize];
  std::uint64_t size = 0;
  const Status read = ReadKeptConfig(host, name, kept, &size);
  if (read == Status::kNotFound) return;
  HostText finding;
  if (read != Status::kOk) {
    finding.Assign(FailureFinding(read).view());
    finding.Append(": the next run reports it and does not use it");
  } else if (const Text79 fault = KeptConfigFault(kept, size); !fault.empty()) {
    finding.Assign("not whole (");
    finding.Append(fault.view());
    finding.Append("): the next run reports it and does not use it; look at it and remove it");
  } else {
    finding.Assign("left by ");
    finding.Append(KeptCallText(kept).view());
    finding.Append(", cut short: the next run puts BIMODEM.CFG back from it first");
  }
  Finding(check, Mark::kProblem, kKeptConfigName, name, finding.view());
}

void CheckPathFiles(CheckStorage& check) {
  DoorState& door = check.door;
  Platform& host = *door.host;
  const FullName old_name = JoinName(door.ConfigPath, kBimodemPathName);
  const FullName prepared = JoinName(door.ConfigPath, kDoorPathName);
  if (FileExists(host, old_name)) {
    Finding(check, Mark::kOk, kBimodemPathName, old_name, "there: moved to BMPATH.OLD");
  } else {
    Finding(check, Mark::kOk, kBimodemPathName, old_name, "not there");
  }
  if (FileExists(host, prepared)) {
    Finding(check, Mark::kOk, kDoorPathName, prepared, "there: becomes BIMODEM.PTH for this call");
  } else {
    Finding(check, Mark::kNote, kDoorPathName, prepared,
            "not there: the transfer program gets no path file prepared for this call");
  }
}

void CheckUploadDir(CheckStorage& check) {
  Platform& host = *check.door.host;
  const Text255 dir_name = ParamStr(check.parameters, 4);
  if (dir_name.empty()) {
    Finding(check, Mark::kProblem, "parameter 4", "", "empty: no *.DIR file for the uploads");
    return;
  }
  RecordFile file;
  std::uint8_t header[kFileRecordSize];
  if (!OpenWhole(check, "parameter 4", dir_name, kFileRecordSize, &file, header)) return;
  HostText finding;
  finding.Assign("*.DIR file, header counts ");
  AppendCount(&finding, GetI16(header + kBlocksAt), "entry", "entries");
  Finding(check, Mark::kOk, "parameter 4", dir_name, finding.view());
  NoteTwins(check, "parameter 4", dir_name);
  NoteFormat(check, "parameter 4", dir_name, file.handle, kFileRecordSize, "a *.DIR file", false);
  LookAtLock(check, "parameter 4", dir_name, file, 0);
  CloseRecordFile(host, &file);
}

// Every *.DIR file of DataPath, where downloads are looked up.
void CheckDirFiles(CheckStorage& check) {
  DoorState& door = check.door;
  Platform& host = *door.host;
  const FullName pattern = JoinName(door.DataPath, kDirPattern);
  SearchHandle search = kNoSearch;
  Text255 found;
  const Status listed = host.FindFirst(pattern, &search, &found);
  if (listed != Status::kOk) {
    Finding(check, Mark::kProblem, "*.DIR files", pattern, FailureFinding(listed).view());
    return;
  }
  int count = 0;
  do {
    ++count;
    const FullName name = JoinName(door.DataPath, found);
    RecordFile file;
    std::uint8_t header[kFileRecordSize];
    if (OpenWhole(check, "  *.DIR file", name, kFileRecordSize, &file, header)) {
      HostText finding;
      finding.Assign("header counts ");
      AppendCount(&finding, GetI16(header + kBlocksAt), "entry", "entries");
      Finding(check, Mark::kOk, "  *.DIR file", name, finding.view());
      NoteFormat(check, "  *.DIR file", name, file.handle, kFileRecordSize, "a *.DIR file", false);
      CloseRecordFile(host, &file);
    }
  } while (host.FindNext(search, &found) == Status::kOk);
  host.FindClose(search);
}

void CheckUsers(CheckStorage& check) {
  DoorState& door = check.door;
  Platform& host = *door.host;
  const FullName name = JoinName(door.DataPath, kUserListName);
  RecordFile file;
  const Status opened = OpenRecordFile(host, name, kUserRecordSize, &file);
  if (opened != Status::kOk) {
    Finding(check, Mark::kProblem, kUserListName, name, FailureFinding(opened).view());
    return;
  }
  const std::uint32_t records = RecordCount(host, file);
  const std::int16_t user = CallerNumber(check.parameters);
  HostText finding;
  AppendCount(&finding, records, "record; user ", "records; user ");
  AppendNumber(&finding, user);
  std::uint8_t record[kUserRecordSize];
  if (user < 0 || static_cast<std::uint32_t>(user) >= records ||
      ReadRecord(host, file, static_cast<std::uint32_t>(user), record) != Status::kOk) {
    finding.Append(" (parameter 2) is not one of them");
    Finding(check, Mark::kProblem, kUserListName, name, finding.view());
  } else {
    const Text36 listed = GetString<kUserNameLength>(record + kUserNameAt, kUserNameLength);
    finding.Append(" is \"");
    finding.Append(OnConsole(host, listed).view());
    finding.Append("\"");
    Finding(check, Mark::kOk, kUserListName, name, finding.view());
    // The name the door books uploads under, from parameters 6 to 8, as the BBS keeps names.
    const Text36 given = OwnerNameOf(ParamStr(check.parameters, 6),
                                     ParamStr(check.parameters, 7), ParamStr(check.parameters, 8));
    if (UpperText(listed).view() != UpperText(given).view()) {
      HostText note;
      note.Assign("user ");
      AppendNumber(&note, user);
      note.Append(" is \"");
      note.Append(OnConsole(host, listed).view());
      note.Append("\", parameters 6 to 8 give \"");
      note.Append(OnConsole(host, given).view());
      note.Append("\": the uploads are booked under the parameters' name");
      Finding(check, Mark::kNote, kUserListName, name, note.view());
    }
    LookAtLock(check, kUserListName, name, file, static_cast<std::uint32_t>(user));
  }
  NoteTwins(check, kUserListName, name);
  NoteFormat(check, kUserListName, name, file.handle, kUserRecordSize, kUserListName, false);
  CloseRecordFile(host, &file);
}

void CheckSystem(CheckStorage& check) {
  DoorState& door = check.door;
  Platform& host = *door.host;
  const FullName name = JoinName(door.DataPath, kSystemLogName);
  RecordFile file;
  std::uint8_t record[kSystemRecordSize];
  if (!OpenWhole(check, kSystemLogName, name, kSystemRecordSize, &file, record)) return;
  Finding(check, Mark::kOk, kSystemLogName, name, "record 0 whole");
  NoteTwins(check, kSystemLogName, name);
  NoteFormat(check, kSystemLogName, name, file.handle, kSystemRecordSize, kSystemLogName, false);
  LookAtLock(check, kSystemLogName, name, file, 0);
  CloseRecordFile(host, &file);
}

// The files whose directories STATUS.DAT gives are looked at only once it was read.
void CheckDataFiles(CheckStorage& check) {
  if (!check.status_read) {
    Finding(check, Mark::kNote, "data files", "",
            "SYSOP.LOG, the *.DIR files, USER.LST and ZLOG.DAT are not looked at: their "
            "directories come from STATUS.DAT");
    return;
  }
  CheckDirFiles(check);
  CheckUsers(check);
  CheckSystem(check);
}

// The checks in the order a door run meets what they look at; each writes its own lines.
using CheckStep = void (*)(CheckStorage&);
inline constexpr CheckStep kChecks[] = {
    CheckParameters, CheckEnvironment, CheckNodeRoute,  CheckStatus,    CheckSysopLog,
    CheckUploadPath, CheckConfig,      CheckKeptConfig, CheckPathFiles, CheckProgram,
    CheckLauncher,   CheckTransferLog, CheckUploadDir,  CheckDataFiles,
};

}  // namespace

int RunCheck(Platform& host, std::string_view parameters) {
  CheckStorage check;
  check.door.host = &host;
  check.parameters = parameters;
  HostLine(host, {"KO-VARN set-up check, kovarn ", KOVARN_VERSION, ": nothing is changed"});
  ReadEnvironment(check.door);
  for (CheckStep step : kChecks) step(check);
  if (check.problems == 0) {
    HostLine(host, {"Verdict: a door run with these parameters would get through."});
    return 0;
  }
  HostText verdict;
  verdict.Assign("Verdict: ");
  AppendNumber(&verdict, check.problems);
  verdict.Append(check.problems == 1 ? " problem" : " problems");
  verdict.Append(": a door run with these parameters would not get through.");
  HostLine(host, {verdict.view()});
  return 1;
}

}  // namespace kovarn
