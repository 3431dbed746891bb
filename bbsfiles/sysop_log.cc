#include "bbsfiles/sysop_log.h"

#include <cstdint>

#include "support/console.h"
#include "support/sysop_report.h"

namespace kovarn {

namespace {

inline constexpr std::size_t kEndMarkWindow = 128;
inline constexpr char kEndOfFileMark = 26;
// A lock on every byte the log can ever hold.
inline constexpr std::uint64_t kWholeFile = std::uint64_t{1} << 62;
// Room for the longest line the door writes: a mark, a fixed text and two 255-character texts.
inline constexpr std::size_t kLineRoom = 640;

}  // namespace

bool OpenSysopLog(DoorState& door, std::string_view name, Status* failure) {
  Platform& host = *door.host;
  FileHandle file = kNoFile;
  const Status opened = host.OpenForAppend(name, &file);
  if (opened != Status::kOk) {
    if (failure != nullptr) *failure = opened;
    return false;
  }
  door.SysopLog.handle = file;
  door.SysopLog.open = true;
  door.SysopLog.name.Assign(name);

  // Another node may be cutting the same mark: the look at the tail and the cut are one step
  // under the log's lock, so no node cuts off a line that another has appended meanwhile. A
  // host without locks still gets the cut: lines behind the mark would be hidden from the BBS's
  // own log readers. A lock that another holder kept past the wait gets no look at all: the
  // lines are appended as they are.
  Status lock = host.LockRange(file, 0, kWholeFile);
  std::uint64_t size = 0;
  if (lock != Status::kBusy && host.FileSize(file, &size) == Status::kOk) {
    std::uint64_t start = size > kEndMarkWindow ? size - kEndMarkWindow : 0;
    char tail[kEndMarkWindow];
    std::size_t moved = 0;
    // Only the run of marks that ends the file is the BBS's end mark: a mark with anything
    // behind it (a line another node appended after the BBS's mark, say) stays with it.
    if (host.ReadAt(file, start, tail, static_cast<std::size_t>(size - start), &moved) ==
            Status::kOk &&
        moved == size - start) {
      std::size_t cut = moved;
      while (cut > 0 && tail[cut - 1] == kEndOfFileMark) --cut;
      if (cut < moved) host.Truncate(file, start + cut);
    }
  }
  if (lock == Status::kOk) host.UnlockRange(file, 0, kWholeFile);
  if (lock == Status::kNotSupported) NoteLocksMissing(door, name);
  return true;
}

namespace {

std::string_view MarkText(LogMark mark) {
  switch (mark) {
    case LogMark::kError:
      return "   \x03\x07";
    case LogMark::kBooked:
      return "   \x03\x03";
    case LogMark::kAborted:
      return "   \x03\x07" "Aborted \x03\x03";
  }
  return "";
}

// A line that the disk or a file size limit cut off would have the next line, of this run or
// the next, glued onto its piece: the log is cut back to its length before the line, as an
// append to a *.DIR file is, unless another node has appended behind the piece meanwhile.
void AppendWholeLine(DoorState& door, const char* line, std::size_t n) {
  Platform& host = *door.host;
  const FileHandle log = door.SysopLog.handle;
  std::uint64_t before = 0;
  const bool measured = host.FileSize(log, &before) == Status::kOk;
  std::size_t moved = 0;
  const Status appended = host.Append(log, line, n, &moved);
  if (appended == Status::kOk) return;
  HostText words;
  words.Assign(moved == 0 ? "a log line could not be written (" : "a log line could not be written whole (");
  words.Append(ReasonOf(appended));
  std::uint64_t after = 0;
  if (moved == 0) {
    words.Append("); it is left out");
  } else if (measured && host.FileSize(log, &after) == Status::kOk && after == before + moved &&
             host.Truncate(log, before) == Status::kOk) {
    words.Append("); it is left out, the log cut back to its length before it");
  } else {
    words.Append("); the part written stays in the log");
  }
  ReportFileProblem(host, door.SysopLog.name.view(), words.view());
}

}  // namespace

void WriteLogLine(DoorState& door, LogMark mark, std::initializer_list<std::string_view> pieces) {
  if (!door.SysopLog.open) return;
  char line[kLineRoom];
  std::size_t n = 0;
  auto add = [&](std::string_view text) {
    for (char c : text) {
      if (n < kLineRoom - 2) line[n++] = c;
    }
  };
  add(MarkText(mark));
  for (std::string_view piece : pieces) add(piece);
  line[n++] = '\r';
  line[n++] = '\n';
  AppendWholeLine(door, line, n);
}

void CloseSysopLog(DoorState& door) {
  if (!door.SysopLog.open) return;
  door.host->Close(door.SysopLog.handle);
  door.SysopLog.open = false;
  door.SysopLog.handle = kNoFile;
}

void ReportFailure(DoorState& door, std::initializer_list<std::string_view> console_line,
                   std::initializer_list<std::string_view> log_line) {
  ConsoleLine(*door.host, console_line);
  WriteLogLine(door, LogMark::kError, log_line);
}

void NoteLocksMissing(DoorState& door, std::string_view name) {
  if (door.LocksMissing) return;
  door.LocksMissing = true;
  ReportFileProblem(*door.host, name,
                    "cannot be locked on this file system; going on without locks");
  ReportFailure(door, {"ERROR...This host cannot lock the BBS's files; going on without locks"},
                {"<<KO-VARN ERROR>> File locks not available; going on without them."});
}

bool ErrorStop(DoorState& door, std::initializer_list<std::string_view> console_line,
               std::initializer_list<std::string_view> log_line) {
  ReportFailure(door, console_line, log_line);
  CloseSysopLog(door);
  return false;
}

}  // namespace kovarn
