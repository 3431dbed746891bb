#include "translog/filebase.h"

#include "bbsfiles/sysop_log.h"
#include "support/console.h"
#include "support/numbers.h"
#include "translog/download.h"
#include "translog/upload.h"
#include "support/sysop_report.h"

namespace kovarn {

namespace {

// A log this run did not write holds an earlier call's records: booked to this caller they
// would list the files again, count their downloads again and charge this caller for them.
// The run goes on as after an empty log.
void NoteLogNotWritten(DoorState& door) {
  ReportFileProblem(*door.host, JoinName(door.ConfigPath, kBilogName),
                    door.BilogOutcome == LogOutcome::kNotLaunched
                        ? "no transfer program ran in this call; its records are not booked"
                        : "the transfer program left it as it was; its records are not booked");
  ReportFailure(door, {"ERROR...BILOG.BIN was not written by this call: nothing booked."},
                {"<<KO-VARN ERROR>> BILOG.BIN not written by this call; nothing booked."});
}

}  // namespace

bool UpdateFilebase(DoorState& door) {
  FilebaseStorage storage;
  ConsoleLine(*door.host, {"Updating Filebase Records..."});
  if (door.BilogOutcome != LogOutcome::kWritten) {
    NoteLogNotWritten(door);
    return true;
  }
  return ReadBinLog(door, storage);
}

bool ReadBinLog(DoorState& door, FilebaseStorage& storage) {
  Platform& host = *door.host;
  if (!InitBinFile(door, storage)) return false;

  // Counted with 32 bits: a long log is booked whole.
  std::uint32_t count = RecordCount(host, storage.LogFile);
  storage.LogRecords = count;
  if (count == 0) {
    ReportFileProblem(host, JoinName(door.ConfigPath, kBilogName), "no transfer logged");
    ConsoleLine(host, {"Binary Log file was EMPTY!"});
    WriteLogLine(door, LogMark::kError, {"<<KO-VARN ERROR>>  Binary Log File EMPTY!"});
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    storage.LogRecordNumber = i;
    ConsoleLine(host, {"Reading BILOG.BIN..."});
    // A record not read whole is never booked: its direction and name are not to be trusted.
    const Status read = ReadRecord(host, storage.LogFile, i, storage.LogEntry);
    if (read != Status::kOk) {
      ReportHostFailure(host, JoinName(door.ConfigPath, kBilogName), read);
      NumberText number = IntText(i);
      ReportFailure(door, {"ERROR...Could not read record ", number, " of BILOG.BIN"},
                    {"<<KO-VARN ERROR>> BILOG.BIN record ", number,
                          " not read; not booked."});
      continue;
    }
    // A record's failure is its own: the bookings report it and the next record follows.
    std::uint8_t direction = storage.LogEntry[kDirectionAt];
    if (direction == kDirectionReceived) {
      UploadFile(door, storage);
    } else if (direction == kDirectionSent) {
      UpdateDownload(door, storage);
    }
  }
  CloseRecordFile(host, &storage.LogFile);
  return true;
}

bool InitBinFile(DoorState& door, FilebaseStorage& storage) {
  FullName name = JoinName(door.ConfigPath, kBilogName);
  const Status opened = OpenRecordFile(*door.host, name, kTransferLogRecordSize, &storage.LogFile);
  if (opened == Status::kOk) return true;
  ReportHostFailure(*door.host, name, opened);
  return ErrorStop(
      door, {"ERROR...Could not find ", door.ConfigPath, kBilogName, " {Procedure InitBinFile}"},
      {"<<KO-VARN ERROR>> BILOG.BIN file not found."});
}

}  // namespace kovarn
