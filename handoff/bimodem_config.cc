#include "handoff/bimodem_config.h"

#include <cstring>

#include "bbsfiles/sysop_log.h"
#include "handoff/kept_config.h"
#include "handoff/kept_config.h"
#include "handoff/transfer_program.h"
#include "support/bytes.h"
#include "support/command_line.h"
#include "support/console.h"
#include "support/file_names.h"
#include "support/numbers.h"
#include "support/sysop_report.h"

namespace kovarn {

namespace {

// Two runs on one configuration directory would save each other's patched image as the
// original and book each other's BILOG.BIN. The lock is held until this run's log is booked;
// another node's run is never waited for.
bool TakeNodeLock(DoorState& door) {
  Platform& host = *door.host;
  const FullName name = JoinName(door.ConfigPath, kNodeLockName);
  FileHandle lock_file = kNoFile;
  const Status opened = host.OpenNodeLock(name, &lock_file);
  if (opened != Status::kOk) {
    ReportHostFailure(host, name, opened);
    return ErrorStop(door, {"ERROR!  Could not open KO-VARN.LCK, the node's lock!"},
                     {"KO-VARN ERROR: KO-VARN.LCK could not be opened."});
  }
  const Status lock = host.TryLockRange(lock_file, kNodeLockAt, 1);
  if (lock == Status::kBusy) {
    ReportHostFailure(host, name, lock);
    host.Close(lock_file);
    return ErrorStop(door, {"ERROR!  BIMODEM.CFG is in use by another node!"},
                     {"KO-VARN ERROR: BIMODEM.CFG in use by another node."});
  }
  if (lock == Status::kNotSupported) NoteLocksMissing(door, name);
  door.ConfigLock.handle = lock_file;
  return true;
}

// A run cut short between its patch and its restore left KO-VARN.SAV: BIMODEM.CFG is put back
// from it before this run reads it, or this run would keep the caller's upload path as the
// sysop's receive directory for good. One not written whole is said so and never used (its run
// was cut short before it patched). False after the error stop of a put-back that failed.
bool PutBackCutShortRun(DoorState& door, const RecordFile& config) {
  Platform& host = *door.host;
  const FullName name = JoinName(door.ConfigPath, kKeptConfigName);
  std::uint8_t kept[kKeptConfigSize];
  std::uint64_t size = 0;
  const Status read = ReadKeptConfig(host, name, kept, &size);
  if (read == Status::kNotFound) return true;
  Text79 fault;
  if (read != Status::kOk) {
    ReportHostFailure(host, name, read);
  } else {
    fault = KeptConfigFault(kept, size);
    if (!fault.empty()) ReportFileProblem(host, name, fault);
  }
  if (read != Status::kOk || !fault.empty()) {
    ReportFailure(door, {"ERROR!  KO-VARN.SAV is not whole: not used!"},
                  {"KO-VARN ERROR: KO-VARN.SAV not whole; not used."});
    return true;
  }
  const Text79 call = KeptCallText(kept);
  const Status put_back = WriteRecord(host, config, 0, kept + kKeptConfigAt);
  if (put_back != Status::kOk) {
    ReportHostFailure(host, JoinName(door.ConfigPath, kBimodemConfigName), put_back);
    return ErrorStop(door, {"ERROR!  Could not put BIMODEM.CFG back from KO-VARN.SAV!"},
                     {"KO-VARN ERROR: BIMODEM.CFG not put back from KO-VARN.SAV."});
  }
  Text255 reason("left by ");
  reason.Append(call.view());
  reason.Append(", cut short between the patch of BIMODEM.CFG and its restore; BIMODEM.CFG "
                "put back from it");
  ReportFileProblem(host, name, reason);
  ReportFailure(door,
                {"ERROR!  The ", call.view(),
                 " was cut short: BIMODEM.CFG put back; its transfers may not all be booked!"},
                {"KO-VARN ERROR: The ", call.view(),
                 " was cut short; BIMODEM.CFG put back, its transfers may not all be booked."});
  // One that stays is put back once more by the next run: the same image, the sysop's own.
  host.RemoveFile(name);
  return true;
}

// The image as read goes to KO-VARN.SAV, whole and on the disk, before the patch: a run cut
// short from here to the restore is put right by the next one. False after the error stop of
// a file that could not be written: nothing is patched.
bool KeepConfig(DoorState& door, const ConfigStorage& storage) {
  Platform& host = *door.host;
  const FullName name = JoinName(door.ConfigPath, kKeptConfigName);
  const FullName written = JoinName(door.ConfigPath, kKeptConfigNewName);
  std::uint8_t kept[kKeptConfigSize];
  DateTime now;
  host.LocalDateTime(&now);
  BuildKeptConfig(storage.SavedConfig, TextInt(ParamStr(host.CommandLine(), 2)), now, kept);
  FileHandle file = kNoFile;
  Status status = host.CreateOrEmpty(written, &file);
  std::size_t moved = 0;
  if (status == Status::kOk) status = host.WriteAt(file, 0, kept, kKeptConfigSize, &moved);
  if (status == Status::kOk) status = host.Sync(file);
  if (status != Status::kOk) ReportHostFailure(host, written, status);
  if (file != kNoFile) host.Close(file);
  if (status == Status::kOk) {
    status = host.RenameFile(written, name);
    if (status != Status::kOk) ReportHostFailure(host, name, status);
  }
  if (status == Status::kOk) return true;
  host.RemoveFile(written);
  return ErrorStop(door, {"ERROR!  Could not keep BIMODEM.CFG in KO-VARN.SAV!"},
                   {"KO-VARN ERROR: BIMODEM.CFG not kept in KO-VARN.SAV; not patched."});
}

bool PrepareLockedConfig(DoorState& door, ConfigStorage& storage);

}  // namespace

// A stop after the node lock was taken drops it at once: nothing of the run is left to guard.
bool PrepareConfig(DoorState& door, ConfigStorage& storage) {
  if (PrepareLockedConfig(door, storage)) return true;
  ReleaseConfig(door);
  return false;
}

namespace {

bool PrepareLockedConfig(DoorState& door, ConfigStorage& storage) {
  Platform& host = *door.host;
  storage.Patched = false;
  storage.ConfigName = JoinName(door.ConfigPath, kBimodemConfigName);

  // The receive directory holds 79 characters: a longer upload path, cut, would send the
  // caller's uploads somewhere else than the door looks for them.
  Text255 upload_path = ParamStr(host.CommandLine(), 3);
  if (!KeepsConfig(upload_path) && upload_path.size() > kReceiveDirLength) {
    Text255 reason("the upload path (parameter 3) has ");
    reason.Append(IntText(static_cast<std::int64_t>(upload_path.size())).view());
    reason.Append(" characters; its receive directory holds 79");
    ReportFileProblem(host, storage.ConfigName, reason);
    return ErrorStop(door, {"ERROR!  Upload path is longer than 79 characters!"},
                     {"KO-VARN ERROR: Upload path longer than 79 characters."});
  }

  RecordFile config;
  const Status opened = OpenRecordFile(host, storage.ConfigName, kBimodemConfigSize, &config);
  if (opened != Status::kOk) {
    ReportHostFailure(host, storage.ConfigName, opened);
    return ErrorStop(door, {"ERROR!  Could not find BIMODEM.CFG!"},
                     {"KO-VARN ERROR: BIMODEM.CFG file not found."});
  }

  if (!TakeNodeLock(door) || !PutBackCutShortRun(door, config)) {
    CloseRecordFile(host, &config);
    return false;
  }

  // An image not read whole is never written back: the write would lengthen a short file
  // with whatever the buffer held, and Bimodem would read that as its settings.
  Status read = ReadRecord(host, config, 0, storage.BimodemConfig);
  if (read != Status::kOk) {
    if (read == Status::kShortRead) {
      ReportShortFile(host, storage.ConfigName, config.handle, kBimodemConfigSize);
    } else {
      ReportHostFailure(host, storage.ConfigName, read);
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
    if (!KeepConfig(door, storage)) {
      CloseRecordFile(host, &config);
      return false;
    }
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

  CloseRecordFile(host, &config);
  return true;
}

}  // namespace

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
  if (status != Status::kOk) ReportHostFailure(host, storage.ConfigName, status);
  CloseRecordFile(host, &config);
  // Left patched, the file would give the transfer program's next run this caller's upload
  // path as the sysop's receive directory, and the next patch would keep it as the original:
  // the sysop is told, so that the file can be put right by hand.
  if (status != Status::kOk) {
    ReportFailure(door, {"ERROR!  Could not write BIMODEM.CFG back!"},
                  {"KO-VARN ERROR: BIMODEM.CFG not written back; it holds the upload path."});
    return;
  }
  // Put right: a later run finds no leftover. One that cannot be removed would have the next
  // run put back this very image and report this call as cut short: the sysop is told.
  const FullName kept = JoinName(door.ConfigPath, kKeptConfigName);
  const Status removed = host.RemoveFile(kept);
  if (removed != Status::kOk) {
    ReportHostFailure(host, kept, removed);
    ReportFailure(door, {"ERROR!  Could not remove KO-VARN.SAV!"},
                  {"KO-VARN ERROR: KO-VARN.SAV not removed; the next call puts BIMODEM.CFG "
                   "back from it."});
  }
}

}  // namespace kovarn
