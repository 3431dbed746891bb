#pragma once

// The contract between the door and the transfer program (Bimodem), in one place: the names of
// the files that pass between them, the bytes that carry meaning, and what each side relies on.
// Every file named here lies in ConfigPath.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "handoff/bimodem_config.h"
#include "translog/transfer_log_record.h"

namespace kovarn {

// --- Before the launch ---

// The transfer program's configuration, record 0 of kBimodemConfigSize bytes. The door may write
// the caller's upload path into ReceiveDir (kReceiveDirAt) before the launch and puts the record
// back byte for byte after it, when it patched. ReceiveDir and AltReceiveDir (kAltReceiveDirAt),
// with their blanks removed, are the two directories where received files are looked for.
// No other byte of the file is interpreted.
inline constexpr std::string_view kBimodemConfigName = "BIMODEM.CFG";
// The node lock: the first byte of a file of the door's own, which only the door's user can
// open, held by a door run from the read of BIMODEM.CFG until its log is booked, so that a
// second node on the same ConfigPath stops. The transfer program inherits the lock's handle
// where the host can: the lock lasts while any process of the run lives, also one that
// outlives a door that was killed.
inline constexpr std::string_view kNodeLockName = "KO-VARN.LCK";
inline constexpr std::uint64_t kNodeLockAt = 0;

// The transfer program's path file. The door never reads or writes a path file's contents: it
// only moves them, as opaque bytes. An earlier BIMODEM.PTH goes to BMPATH.OLD (one generation,
// each move replaces it), then a prepared KO-VARN.PTH takes the name BIMODEM.PTH.
inline constexpr std::string_view kBimodemPathName = "BIMODEM.PTH";
inline constexpr std::string_view kDoorPathName = "KO-VARN.PTH";
inline constexpr std::string_view kOldPathName = "BMPATH.OLD";

// --- The launch ---

// The program launched from ConfigPath. The door waits for its end; how it ended is not
// examined, but a log is booked only when the program was started and the log was written
// while it ran (its identity, taken just before the launch, changed).
inline constexpr std::string_view kBimodemProgramName = "BIMODEM.COM";
// The command text: kTimeLimitSwitch, parameter 5 as it stands, a blank, kLogSwitch (a "/" and
// the byte 16, which the transfer program expects right in front of the log's full name), then
// ConfigPath + kBilogName.
inline constexpr std::string_view kTimeLimitSwitch = "/T";
inline constexpr std::string_view kLogSwitch = "/\x10";

// --- After the launch ---

// The transfer log kBilogName: records of kTransferLogRecordSize bytes, both named beside the
// record's layout (translog/transfer_log_record.h), read after the launch, never created,
// changed, emptied or deleted by the door. A part record at its end is never read.

// What the door relies on, and nothing more:
// - When the transfer program ends, the log holds one record for each file transferred in this
//   run. A log it left as it was holds an earlier run's records and is not booked.
// - Direction kDirectionReceived ('R') marks a file received from the caller, stored under the
//   name that ends its PathText in ReceiveDir or AltReceiveDir, where the door measures it.
// - Direction kDirectionSent ('S') marks one of the BBS's files sent to the caller, listed
//   under its padded name in one of the *.DIR files of DataPath.
// - AbortMark kAbortMarkAborted ('A') marks an aborted transfer: noted, never counted.
// - DescText holds a received file's description.
// What the transfer program relies on: the file names above, the patched ReceiveDir, and the
// command text; everything else in its files is its own.

// The DOSBox launcher, kovarn_dosbox, as the check looks at it: the DOSBox program it runs
// (a setting, else this name on PATH) and its DOS loader, found, like every data file of the
// door's tools, in one of these places below the tool's own directory.
inline constexpr std::string_view kDosboxProgramVariable = "KOVARN_DOSBOX";
inline constexpr std::string_view kDefaultDosboxProgram = "dosbox";
inline constexpr std::string_view kDosboxLoaderName = "kvload.com";
inline constexpr std::string_view kOwnDataPlaces[] = {"", "../share/kovarn/"};

}  // namespace kovarn
