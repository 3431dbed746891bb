/*
 * Turns the first record of STATUS.DAT into the door's settings and then opens SYSOP.LOG in the
 * directory that record names. ReadStatus loads the raw bytes and TakeStatus copies the fields
 * into DoorState; this has to come first, since the log's name is built from door.LogPath. Until
 * the log is open, failures can go only to the console and the host report. Once STATUS.DAT has
 * been opened, each way out of ReadStatus closes it.
 */
#include "bbsfiles/status_record.h"

#include "bbsfiles/bbs_files.h"
#include "bbsfiles/sysop_log.h"
#include "platform/dos_names.h"
#include "support/bytes.h"
#include "support/console.h"
#include "support/sysop_report.h"

namespace kovarn {

Text255 DataPathOf(const std::uint8_t* status) {
  // A host path separates with "/" as a DOS path does with "\".
  Text255 path = GetString<255>(status + kDataPathAt, 255);
  while (!path.empty() && !IsSeparator(path.back())) path.Cut(path.size() - 1);
  // A stored "DATA" has no separator and comes out empty; a path already ending in one is
  // unchanged.
  return path;
}

void TakeStatus(DoorState& door, const std::uint8_t* status) {
  door.DataPath = DataPathOf(status);
  // Not cut like DataPath: the log's name is joined straight onto this text, so it has to end in
  // its own separator.
  door.LogPath = GetString<255>(status + kLogPathAt, 255);
  door.UploadCreditFactor = status[kUploadCreditFactorAt];
  door.KBytesPerPoint = status[kKBytesPerPointAt];
  door.SkipUploadMark = status[kSkipUploadMarkAt];
  door.AlarmWindowStart = GetI16(status + kAlarmWindowStartAt);
  door.AlarmWindowEnd = GetI16(status + kAlarmWindowEndAt);
}

bool ReadStatus(DoorState& door, StatusStorage& storage) {
  Platform& host = *door.host;
  FullName name = JoinName(door.BbsPath, kStatusName);
  const Status opened = OpenRecordFile(host, name, kStatusRecordSize, &storage.StatusFile);
  if (opened != Status::kOk) {
    ConsoleLine(host, {"ERROR...Could not find STATUS.DAT!"});
    ReportHostFailure(host, name, opened);
    return false;
  }

  // Settings taken from a record that is not all there would point the door at the wrong
  // directories, so a cut-off STATUS.DAT stops the door before anything is opened.
  Status read = ReadRecord(host, storage.StatusFile, 0, storage.StatusRecord);
  if (read != Status::kOk) {
    if (read == Status::kShortRead) {
      // The report takes the open handle, so it has to run before the file is closed.
      ReportShortFile(host, name, storage.StatusFile.handle, kStatusRecordSize);
    } else {
      ReportHostFailure(host, name, read);
    }
    CloseRecordFile(host, &storage.StatusFile);
    ConsoleLine(host, {read == Status::kShortRead ? "ERROR...STATUS.DAT is too short!"
                                                  : "ERROR...Could not read STATUS.DAT!"});
    return false;
  }

  TakeStatus(door, storage.StatusRecord);

  // Left unset here: OpenSysopLog fills it before returning false, and only that branch reads it.
  Status log_failure;
  if (!OpenSysopLog(door, JoinName(door.LogPath, kSysopLogName), &log_failure)) {
    CloseRecordFile(host, &storage.StatusFile);
    ConsoleLine(host, {"ERROR!  Could not find ", OnConsole(host, door.LogPath), " SYSOP.LOG"});
    ReportHostFailure(host, JoinName(door.LogPath, kSysopLogName), log_failure);
    return false;
  }
  CloseRecordFile(host, &storage.StatusFile);
  return true;
}

}  // namespace kovarn
