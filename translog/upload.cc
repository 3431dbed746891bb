#include "translog/upload.h"

#include <cstring>

#include "bbsfiles/file_record.h"
#include "bbsfiles/sysop_log.h"
#include "support/bytes.h"
#include "support/command_line.h"
#include "support/console.h"
#include "support/file_names.h"
#include "support/numbers.h"
#include "translog/transfer_log_record.h"
#include "support/sysop_report.h"

namespace kovarn {

namespace {

inline constexpr std::uint64_t kMaxBlocks = 65535;
inline constexpr std::int64_t kMaxFilePoints = 32767;

// The bare name comes from the caller's side of the line. One that could climb out of the
// receive directories or name one of them is no received file, so no other file of the BBS is
// ever measured in its place: "/" separates on some hosts, and a drive prefix such as "C:"
// starts from another directory.
bool IsReceivedFileName(std::string_view name) {
  return name.find_first_of("/:") == std::string_view::npos && name != "." && name != "..";
}

// Opens path + name as an existing file, measures it and closes it again; false when either
// fails.
Status Measure(Platform& host, std::string_view path, std::string_view name,
               std::uint64_t* length) {
  // The caller's side names the file, not the sysop: a link in its place (to /etc/shadow, to a
  // device) is no received file.
  FileHandle file = kNoFile;
  const Status opened = host.OpenExistingNoLink(JoinName(path, name), &file);
  if (opened != Status::kOk) return opened;
  // A file that cannot be measured is not booked with a made-up size.
  const Status measured = host.FileSize(file, length);
  host.Close(file);
  return measured;
}

void TwoDigits(Text255& text, int value) {
  if (value < 10) text.Append('0');
  text.Append(IntText(value).view());
}

}  // namespace

void UploadFile(DoorState& door, FilebaseStorage& storage) {
  if (ProcessUpload(door, storage)) ExtUL(door, storage);
}

bool ProcessUpload(DoorState& door, FilebaseStorage& storage) {
  storage.CurrentName = PathText(storage.LogEntry);
  StripPath(storage.CurrentName);
  // Measured before the abort mark is looked at: an aborted upload's file must be there too.
  if (!GetSize(door, storage)) return false;
  PadFileName(storage.CurrentName);
  ConsoleLine(*door.host, {"Processing Upload: ", OnConsole(*door.host, storage.CurrentName)});
  storage.CurrentDescription = DescText(storage.LogEntry);
  storage.UploadDate = UploadDateText(storage.LogEntry);
  if (storage.LogEntry[kAbortMarkAt] == kAbortMarkAborted) {
    storage.TransferOk = 0;
  } else {
    storage.TransferOk = 1;
    // Logged before the directory is opened, so it stands also when ExtUL cannot open it.
    WriteLogLine(door, LogMark::kBooked,
                 {"Uploaded ", Shown(storage.CurrentName), " via Bimodem."});
  }
  return true;
}

bool GetSize(DoorState& door, FilebaseStorage& storage) {
  Platform& host = *door.host;
  std::uint64_t length = 0;
  bool found = false;
  Status receive_failure, alt_failure;
  if (IsReceivedFileName(storage.CurrentName)) {
    receive_failure = Measure(host, door.ReceivePath, storage.CurrentName, &length);
    found = receive_failure == Status::kOk;
    if (!found) {
      alt_failure = Measure(host, door.AltReceivePath, storage.CurrentName, &length);
      found = alt_failure == Status::kOk;
    }
  }
  // A file that is not there costs only its own record the booking: the caller chose its name.
  if (!found) {
    // The sysop reads standard error on the console's screen: the caller's name keeps its rule.
    ReportNotReceived(host, OnConsole(host, storage.CurrentName), door.ReceivePath,
                      receive_failure, door.AltReceivePath, alt_failure,
                      IsReceivedFileName(storage.CurrentName));
    ReportFailure(
        door,
        {"ERROR...Could not open ", OnConsole(host, storage.CurrentName), " {Procedure GetSize}"},
        {"<<KO-VARN ERROR>> ", Shown(storage.CurrentName), " file not found."});
    return false;
  }
  storage.SizeKBytes = KBytesOf(length);
  storage.SizeBlocks = BlocksOf(length);
  return true;
}

void ExtUL(DoorState& door, FilebaseStorage& storage) {
  Platform& host = *door.host;
  if (storage.TransferOk == 0) {
    WriteLogLine(door, LogMark::kAborted, {"Upload of ", Shown(storage.CurrentName)});
    return;
  }

  Text255 dir_name = ParamStr(host.CommandLine(), 4);
  const Status opened = OpenDirFile(host, dir_name, &storage.DirFile);
  if (opened != Status::kOk) {
    if (opened == Status::kShortRead) {
      ReportFileProblem(host, dir_name, "shorter than its 146-byte header record");
    } else {
      ReportHostFailure(host, dir_name, opened);
    }
    ReportFailure(door, {"Could not find ", OnConsole(host, dir_name), " {ExtUL}"},
                  {"<<KO-VARN ERROR>> ", Shown(dir_name), " file not found."});
    return;
  }

  // A clean entry: the bytes the door gives no value, and those behind each text, are zero.
  std::uint8_t* entry = storage.NewEntry;
  std::memset(entry, 0, kFileRecordSize);
  entry[kStatusFlagsAt] = door.SkipUploadMark != 0 ? 0 : 1;
  PutString(entry + kFileNameAt, kFileNameLength, storage.CurrentName);
  // Every later caller who lists the area is shown the description: no control byte of it
  // reaches their screen.
  PutString(entry + kDescriptionAt, kDescriptionLength, Shown(storage.CurrentDescription));
  PutU16(entry + kBlocksAt, storage.SizeBlocks);
  std::int16_t points = FilePointsOf(storage.SizeKBytes, door.KBytesPerPoint);
  PutI16(entry + kFilePointsAt, points);
  PutI16(entry + kTimesDownloadedAt, 0);
  PutString(entry + kDateTextAt, kDateTextLength, storage.UploadDate);
  PutI16(entry + kDayNumberAt, DateToDays(storage.UploadDate));
  entry[kSpareByteAt] = 0;
  PutI16(entry + kOwnerNumberAt, CallerNumber(host.CommandLine()));
  Text36 owner = OwnerNameOf(ParamStr(host.CommandLine(), 6), ParamStr(host.CommandLine(), 7),
                             ParamStr(host.CommandLine(), 8));
  PutString(entry + kOwnerNameAt, kOwnerNameLength, owner);
  PutI32(entry + kExtPointerAt, -1);

  // The caller is credited only for an entry that is in the directory: a failed write books
  // nothing, so the statistics never count an upload the file base does not list. The entry
  // may be one a later download of the run must find ahead of what the download search's
  // table noted, so its name is marked there, whether or not the append succeeded.
  Status appended = AppendEntry(host, storage.DirFile, entry);
  if (storage.DirFile.lock_missing) NoteLocksMissing(door, dir_name);
  NoteUpload(storage.Table, entry);
  if (appended == Status::kOk) {
    TransferTotals& totals = door.Totals;
    // Credited for the points the entry stores, so a download of it later costs the same.
    totals.UploadPoints =
        Raised(totals.UploadPoints, std::int64_t{door.UploadCreditFactor} * points);
    totals.UploadCount = Raised(totals.UploadCount, 1);
    totals.UploadKBytes = Raised(totals.UploadKBytes, storage.SizeKBytes);
    ConsoleLine(host, {"Writing new file data to: ", OnConsole(host, dir_name)});
  } else {
    ReportHostFailure(host, dir_name, appended);
    ReportFailure(door, {"ERROR...Could not write new file data to: ", OnConsole(host, dir_name),
                         " {ExtUL}"},
                  {"<<KO-VARN ERROR>> ", Shown(dir_name), " not written; ",
                        Shown(storage.CurrentName), " not booked."});
  }
  CloseRecordFile(host, &storage.DirFile);
}

Text255 UploadDateText(const std::uint8_t* log_entry) {
  int day = log_entry[kTransferDayAt];
  int month = log_entry[kTransferMonthAt];
  int year = GetI16(log_entry + kTransferYearAt);
  Text255 date;
  TwoDigits(date, month);
  date.Append('/');
  TwoDigits(date, day);
  date.Append('/');
  // The last two digits of the year, so the text keeps its MM/DD/YY form from 2000 on.
  TwoDigits(date, ((year % 100) + 100) % 100);
  return date;
}

std::int16_t DateToDays(std::string_view date) {
  auto piece = [date](std::size_t at) {
    return at < date.size() ? TextInt(date.substr(at, 2)) : std::int16_t{0};
  };
  int month = piece(0);
  int day = piece(3);
  int yy = piece(6);
  int year = yy >= 0 && yy < 85 ? 2000 + yy : 1900 + yy;
  int month_days = month >= 1 && month <= 12 ? MonthStartDays[month - 1] : 0;
  return static_cast<std::int16_t>(month_days + day + 365 * (year - 1985));
}

std::int64_t KBytesOf(std::uint64_t length) { return static_cast<std::int64_t>(length / 1024); }

std::uint16_t BlocksOf(std::uint64_t length) {
  std::uint64_t blocks = length / 128;
  return static_cast<std::uint16_t>(blocks > kMaxBlocks ? kMaxBlocks : blocks);
}

Text36 OwnerNameOf(std::string_view first, std::string_view middle, std::string_view last) {
  Text36 name(first);
  if (!middle.empty()) {
    name.Append(' ');
    name.Append(middle);
  }
  if (!last.empty()) {
    name.Append(' ');
    name.Append(last);
  }
  return Text36(UpperText(name).view());
}

std::int16_t FilePointsOf(std::int64_t kbytes, std::uint8_t kbytes_per_point) {
  if (kbytes_per_point == 0 || kbytes <= 0) return 0;
  return static_cast<std::int16_t>(Clamped(kbytes / kbytes_per_point, 0, kMaxFilePoints));
}

}  // namespace kovarn
