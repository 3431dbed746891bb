#include "handoff/bimodem_config.h"

#include <cstring>

#include "bbsfiles/sysop_log.h"
#include "handoff/transfer_program.h"
#include "support/bytes.h"
#include "support/command_line.h"
#include "support/console.h"
#include "support/file_names.h"
#include "support/numbers.h"
#include "support/sysop_report.h"

namespace kovarn {

bool PrepareConfig(DoorState& door, ConfigStorage& storage) {
  Platform& host = *door.host;
  storage.Patched = false;
  storage.ConfigName = JoinName(door.ConfigPath, kBimodemConfigName);

  // The receive directory holds 79 characters: a longer upload path, cut, would send the
  // caller's uploads somewhere else than the door looks for them.
  Text255 upload_path = ParamStr(host.CommandLine(), 3);
  if (!KeepsConfig(upload_path) && upload_path.size() > kReceiveDirLength) {
    Text255 reason("the upload path (parameter 3) has ");
    reason.Append(IntText(static_cast<std::int32_t>(upload_path.size())).view());
    reason.Append(" characters; its receive directory holds 79");
    ReportFileProblem(host, storage.ConfigName, reason);
    return ErrorStop(door, {"ERROR!  Upload path is longer than 79 characters!"},
                     {"KO-VARN ERROR: Upload path longer than 79 characters."});
  }

  RecordFile config;
  if (OpenRecordFile(host, storage.ConfigName, kBimodemConfigSize, &config) != Status::kOk) {
    ReportHostFailure(host, storage.ConfigName);
    return ErrorStop(door, {"ERROR!  Could not find BIMODEM.CFG!"},
                     {"KO-VARN ERROR: BIMODEM.CFG file not found."});
  }

  // Two runs on one configuration directory would save each other's patched image as the
  // original and book each other's BILOG.BIN. The lock is held until this run's log is booked;
  // another node's run is never waited for.
  Status lock = host.TryLockRange(config.handle, kNodeLockAt, 1);
  if (lock == Status::kBusy) {
    ReportHostFailure(host, storage.ConfigName);
    CloseRecordFile(host, &config);
    return ErrorStop(door, {"ERROR!  BIMODEM.CFG is in use by another node!"},
                     {"KO-VARN ERROR: BIMODEM.CFG in use by another node."});
  }
  if (lock == Status::kNotSupported) NoteLocksMissing(door, storage.ConfigName);

  // An image not read whole is never written back: the write would lengthen a short file
  // with whatever the buffer held, and Bimodem would read that as its settings.
  Status read = ReadRecord(host, config, 0, storage.BimodemConfig);
  if (read != Status::kOk) {
    if (read == Status::kShortRead) {
      ReportShortFile(host, storage.ConfigName, config.handle, kBimodemConfigSize);
    } else {
      ReportHostFailure(host, storage.ConfigName);
    }
    CloseRecordFile(host, &config);
    if (read == Status::kShortRead) {
      return ErrorStop(door, {"ERROR!  BIMODEM.CFG is shorter than 553 bytes!"},
                       {"KO-VARN ERROR: BIMODEM.CFG shorter than 553 bytes."});
    }
    return ErrorStop(door, {"ERROR!  Could not read BIMODEM.CFG!"},
                     {"KO-VARN ERROR: BIMODEM.CFG could not be read."});
  }
  std::memcpy(storage.SavedConfig, storage.BimodemConfig, kBimodemConfigSize);

  if (KeepsConfig(upload_path)) {
    ConsoleLine(host, {"Using BIMODEM.CFG as it is..."});
  } else if (host.StopRequested()) {
    // Nothing will be launched: the file is left as it is, and only the receive paths are taken.
  } else {
    ConsoleLine(host, {"Updating BIMODEM.CFG..."});
    storage.WorkText.Assign(upload_path);
    while (storage.WorkText.size() < kReceiveDirLength) storage.WorkText.Append(' ');
    PutString(storage.BimodemConfig + kReceiveDirAt, kReceiveDirLength, storage.WorkText);
    // Marked before the write: even a write that failed half-way is undone afterwards.
    storage.Patched = true;
    WriteRecord(host, config, 0, storage.BimodemConfig);
  }

  door.ReceivePath = GetString<255>(storage.BimodemConfig + kReceiveDirAt, kReceiveDirLength);
  door.AltReceivePath =
      GetString<255>(storage.BimodemConfig + kAltReceiveDirAt, kReceiveDirLength);
  StripBlanks(door.ReceivePath);
  StripBlanks(door.AltReceivePath);

  door.ConfigLock.handle = config.handle;
  return true;
}

bool KeepsConfig(std::string_view upload_path) { return upload_path == "U" || upload_path == "u"; }

void ReleaseConfig(DoorState& door) {
  if (door.ConfigLock.handle == kNoFile) return;
  door.host->Close(door.ConfigLock.handle);
  door.ConfigLock.handle = kNoFile;
}

void RestoreConfig(DoorState& door, ConfigStorage& storage) {
  Platform& host = *door.host;
  RecordFile config;
  Status status = OpenRecordFile(host, storage.ConfigName, kBimodemConfigSize, &config);
  if (status == Status::kOk) status = WriteRecord(host, config, 0, storage.SavedConfig);
  if (status != Status::kOk) ReportHostFailure(host, storage.ConfigName);
  CloseRecordFile(host, &config);
  // Left patched, the file would give the transfer program's next run this caller's upload
  // path as the sysop's receive directory, and the next patch would keep it as the original:
  // the sysop is told, so that the file can be put right by hand.
  if (status != Status::kOk) {
    ReportFailure(door, {"ERROR!  Could not write BIMODEM.CFG back!"},
                  {"KO-VARN ERROR: BIMODEM.CFG not written back; it holds the upload path."});
  }
}

}  // namespace kovarn
