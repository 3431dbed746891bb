#include "bbsfiles/statistics.h"

#include "bbsfiles/bbs_files.h"
#include "bbsfiles/sysop_log.h"
#include "support/bytes.h"
#include "support/command_line.h"
#include "support/console.h"
#include "support/numbers.h"
#include "support/record_file.h"
#include "support/sysop_report.h"

namespace kovarn {

namespace {

static_assert(kUserPointCreditAt + 2 <= kUserRecordSize);
static_assert(kSystemKBytesDownloadedAt + 4 == kSystemRecordSize);

// A total into a field: the old value plus the total, kept to the field's own signed limits
// instead of wrapping, so that a total never turns a field over.
void AddTo16(std::uint8_t* field, std::int64_t total) {
  PutI16(field, static_cast<std::int16_t>(Clamped(SaturatedSum(GetI16(field), total),
                                                  INT16_MIN, INT16_MAX)));
}

void AddTo32(std::uint8_t* field, std::int64_t total) {
  PutI32(field, static_cast<std::int32_t>(Clamped(SaturatedSum(GetI32(field), total),
                                                  INT32_MIN, INT32_MAX)));
}

// Takes record n's lock and reads the record under it, so that two nodes never interleave
// their updates of one record. On failure the lock is dropped again and the record must not
// be written back: it was not read whole.
Status LockAndRead(Platform& host, RecordFile& file, std::uint32_t n,
                   std::uint8_t* record) {
  Status status = LockRecord(host, file, n);
  if (status != Status::kOk) return status;
  status = ReadRecord(host, file, n, record);
  if (status != Status::kOk) UnlockRecord(host, file, n);
  return status;
}

Status WriteAndUnlock(Platform& host, const RecordFile& file, std::uint32_t n,
                      const std::uint8_t* record) {
  Status status = WriteRecord(host, file, n, record);
  UnlockRecord(host, file, n);
  return status;
}

void AddUserTotals(std::uint8_t* user, const TransferTotals& totals) {
  AddTo32(user + kUserKBytesUploadedAt, totals.UploadKBytes);
  AddTo32(user + kUserKBytesDownloadedAt, totals.DownloadKBytes);
  AddTo16(user + kUserFilesUploadedAt, totals.UploadCount);
  AddTo16(user + kUserFilesDownloadedAt, totals.DownloadCount);
  // One step, up and down: the credit is kept to its limits once, for the run's net change.
  AddTo16(user + kUserPointCreditAt, SaturatedSum(totals.UploadPoints, -totals.DownloadPoints));
}

void AddSystemTotals(std::uint8_t* system, const TransferTotals& totals) {
  AddTo16(system + kSystemFilesUploadedAt, totals.UploadCount);
  AddTo16(system + kSystemFilesDownloadedAt, totals.DownloadCount);
  AddTo32(system + kSystemKBytesUploadedAt, totals.UploadKBytes);
  AddTo32(system + kSystemKBytesDownloadedAt, totals.DownloadKBytes);
}

}  // namespace

bool UpdateUser(DoorState& door) {
  Platform& host = *door.host;
  ConsoleLine(host, {"Updating User Records..."});
  RecordFile users;
  const FullName name = JoinName(door.DataPath, kUserListName);
  const Status opened = OpenRecordFile(host, name, kUserRecordSize, &users);
  if (opened != Status::kOk) {
    ReportHostFailure(host, name, opened);
    return ErrorStop(door, {"ERROR...Could not reset ", OnConsole(host, door.DataPath), " USER.LST"},
                     {"<<KO-VARN ERROR>> USER.LST file not found."});
  }

  std::int16_t n = CallerNumber(host.CommandLine());
  std::uint8_t record[kUserRecordSize];
  // A negative number names no record; one at or beyond the end reads short.
  Status status = Status::kShortRead;
  if (n >= 0) {
    std::uint32_t at = static_cast<std::uint32_t>(n);
    status = LockAndRead(host, users, at, record);
    if (status == Status::kOk) {
      AddUserTotals(record, door.Totals);
      status = WriteAndUnlock(host, users, at, record);
    }
  }
  if (status == Status::kShortRead) {
    ReportUserNotListed(host, name, n, RecordCount(host, users));
  } else if (status != Status::kOk) {
    ReportHostFailure(host, name, status);
  }
  CloseRecordFile(host, &users);
  if (users.lock_missing) NoteLocksMissing(door, name);

  // The caller's totals could not be booked; the system's still can, so the run goes on.
  NumberText number = IntText(n);
  if (status == Status::kShortRead) {
    ReportFailure(door, {"ERROR...User number ", number.view(), " is not in USER.LST"},
                  {"<<KO-VARN ERROR>> User number ", number.view(),
                        " not in USER.LST."});
  } else if (status != Status::kOk) {
    ReportFailure(door, {"ERROR...Could not update user ", number.view(), " in USER.LST"},
                  {"<<KO-VARN ERROR>> User ", number.view(),
                        " not updated in USER.LST."});
  }
  return true;
}

bool UpdateSystem(DoorState& door) {
  Platform& host = *door.host;
  ConsoleLine(host, {"Updating System Records..."});
  RecordFile zlog;
  const FullName name = JoinName(door.DataPath, kSystemLogName);
  const Status opened = OpenRecordFile(host, name, kSystemRecordSize, &zlog);
  if (opened != Status::kOk) {
    ReportHostFailure(host, name, opened);
    return ErrorStop(door, {"ERROR!  Could not find file ZLOG.DAT"},
                     {"<<KO-VARN ERROR>> ZLOG.DAT file not found."});
  }

  std::uint8_t record[kSystemRecordSize];
  Status status = LockAndRead(host, zlog, 0, record);
  if (status == Status::kOk) {
    AddSystemTotals(record, door.Totals);
    status = WriteAndUnlock(host, zlog, 0, record);
  }
  if (status == Status::kShortRead) {
    ReportShortFile(host, name, zlog.handle, kSystemRecordSize);
  } else if (status != Status::kOk) {
    ReportHostFailure(host, name, status);
  }
  CloseRecordFile(host, &zlog);
  if (zlog.lock_missing) NoteLocksMissing(door, name);

  if (status == Status::kShortRead) {
    ReportFailure(door, {"ERROR...ZLOG.DAT holds no system record"},
                  {"<<KO-VARN ERROR>> ZLOG.DAT holds no system record."});
  } else if (status != Status::kOk) {
    ReportFailure(door, {"ERROR...Could not update ZLOG.DAT"},
                  {"<<KO-VARN ERROR>> ZLOG.DAT not updated."});
  }
  return true;
}

}  // namespace kovarn
