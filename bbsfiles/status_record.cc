#include "bbsfiles/status_record.h"

#include "bbsfiles/sysop_log.h"
#include "platform/dos_names.h"
#include "support/bytes.h"
#include "support/console.h"
#include "support/sysop_report.h"

namespace kovarn {

bool ReadStatus(DoorState& door, StatusStorage& storage) {
  Platform& host = *door.host;
  FullName name = JoinName(door.BbsPath, "STATUS.DAT");
  if (OpenRecordFile(host, name, kStatusRecordSize, &storage.StatusFile) != Status::kOk) {
    ConsoleLine(host, {"ERROR...Could not find STATUS.DAT!"});
    ReportHostFailure(host, name);
    return false;
  }

  // Settings taken from a record that is not all there would point the door at the wrong
  // directories, so a cut-off STATUS.DAT stops the door before anything is opened.
  Status read = ReadRecord(host, storage.StatusFile, 0, storage.StatusRecord);
  if (read != Status::kOk) {
    if (read == Status::kShortRead) {
      ReportShortFile(host, name, storage.StatusFile.handle, kStatusRecordSize);
    } else {
      ReportHostFailure(host, name);
    }
    CloseRecordFile(host, &storage.StatusFile);
    ConsoleLine(host, {read == Status::kShortRead ? "ERROR...STATUS.DAT is too short!"
                                                  : "ERROR...Could not read STATUS.DAT!"});
    return false;
  }

  const std::uint8_t* status = storage.StatusRecord;
  // The data directory is stored with a file name behind it on some boards; keep the
  // directory part only. A host path separates with "/" as a DOS path does with "\".
  door.DataPath = GetString<255>(status + kDataPathAt, 255);
  while (!door.DataPath.empty() && !IsSeparator(door.DataPath.back())) {
    door.DataPath.Cut(door.DataPath.size() - 1);
  }
  door.LogPath = GetString<255>(status + kLogPathAt, 255);
  door.UploadCreditFactor = status[kUploadCreditFactorAt];
  door.KBytesPerPoint = status[kKBytesPerPointAt];
  door.SkipUploadMark = status[kSkipUploadMarkAt];
  door.AlarmWindowStart = GetI16(status + kAlarmWindowStartAt);
  door.AlarmWindowEnd = GetI16(status + kAlarmWindowEndAt);

  if (!OpenSysopLog(door, JoinName(door.LogPath, "SYSOP.LOG"))) {
    CloseRecordFile(host, &storage.StatusFile);
    ConsoleLine(host, {"ERROR!  Could not find ", door.LogPath.view(), " SYSOP.LOG"});
    ReportHostFailure(host, JoinName(door.LogPath, "SYSOP.LOG"));
    return false;
  }
  CloseRecordFile(host, &storage.StatusFile);
  return true;
}

}  // namespace kovarn
