#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "platform/text.h"

namespace kovarn {

// The six counters of one door run. They are kept wide, so that no run's total wraps: a
// wrapped total would lower the caller's and the system's fields instead of raising them.
// Each field then takes its old value plus the total, kept to the field's own limits.
struct TransferTotals {
  std::int64_t UploadPoints = 0;
  std::int64_t DownloadPoints = 0;
  std::int64_t UploadCount = 0;
  std::int64_t UploadKBytes = 0;
  std::int64_t DownloadCount = 0;
  std::int64_t DownloadKBytes = 0;
};

// SYSOP.LOG, open for appending from the status phase until the end of the run.
struct SysopLogFile {
  FileHandle handle = kNoFile;
  bool open = false;
  FullName name;  // for the sysop's detail on standard error
};

// BIMODEM.CFG held open from PrepareConfig until BILOG.BIN has been booked, with the lock that
// keeps a second node on the same configuration directory out.
struct ConfigLockFile {
  FileHandle handle = kNoFile;
};

// What the transfer program did to BILOG.BIN in this run, as the launch saw it: only a log
// that was written while the program ran is booked; any other holds an earlier call's records.
enum class LogOutcome : std::uint8_t {
  kNotLaunched,  // no program ran: a stop before the launch, a launch that failed
  kLeftAsItWas,  // the program ran and the log's identity did not change
  kWritten,      // the log was written, or the host could not tell
};

// Program-wide state. Each value is set once by the phase that owns it and only read after;
// the totals are the only values that change along the run.
struct DoorState {
  Platform* host = nullptr;

  Text255 BbsPath;
  Text255 ConfigPath;
  Text255 DataPath;
  Text255 LogPath;
  Text255 ReceivePath;
  Text255 AltReceivePath;

  std::int16_t AlarmWindowStart = 0;
  std::int16_t AlarmWindowEnd = 0;
  std::uint8_t UploadCreditFactor = 0;
  std::uint8_t KBytesPerPoint = 0;
  std::uint8_t SkipUploadMark = 0;

  SysopLogFile SysopLog;
  ConfigLockFile ConfigLock;
  // Set once the host turned out to be unable to lock a file: the door said so, and goes on
  // without locks, as on a board with one node.
  bool LocksMissing = false;
  // Set by the launch; nothing was launched until it says otherwise.
  LogOutcome BilogOutcome = LogOutcome::kNotLaunched;
  TransferTotals Totals;
};

}  // namespace kovarn
