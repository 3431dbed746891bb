#pragma once

#include <cstdint>
#include <string_view>

#include "bbsfiles/file_record.h"
#include "platform/text.h"
#include "support/door_state.h"
#include "support/numbers.h"
#include "support/record_file.h"
#include "translog/download_table.h"
#include "translog/transfer_log_record.h"

namespace kovarn {

// How one download looks for CurrentName: set at the start of its search from what the read of
// the file base noted, and turned to a scan for the rest of the search where the notes no
// longer answer (the listing has changed, or the noted entry no longer holds the name).
struct DownloadSearch {
  enum class Mode : std::uint8_t {
    kScan,     // every *.DIR file is read entry by entry
    kFoundAt,  // the read found the name in file `dir` of the listing, entry `record`
    kNowhere,  // the read found the name in no entry it could read
  };
  Mode mode = Mode::kScan;
  std::uint32_t dir = 0;  // for kFoundAt: the file's place in the directory search's order
  std::uint32_t record = 0;
};

// The filebase phase's working storage, shared by the log reading, the upload registration and
// the download accounting. It lives exactly as long as UpdateFilebase runs.
struct FilebaseStorage {
  std::uint8_t TransferOk = 0;   // 1: the current record's transfer completed; 0: aborted
  std::int64_t SizeKBytes = 0;   // the received file's true length in kilobytes
  std::uint16_t SizeBlocks = 0;  // ... and in 128-byte blocks, at most 65535
  std::uint8_t LogEntry[kTransferLogRecordSize] = {};  // the record being booked
  std::uint8_t DirRecord[kFileRecordSize] = {};        // one *.DIR entry
  RecordFile LogFile;                                  // BILOG.BIN
  RecordFile DirFile;                                  // the one *.DIR file open at a time
  Text45 CurrentDescription;
  Text79 CurrentName;

  // One upload's storage: the entry being built and its date text (MM/DD/YY).
  std::uint8_t NewEntry[kFileRecordSize] = {};
  Text255 UploadDate;

  // One download's storage: the *.DIR file being searched (as the directory search gives its
  // name, whole) and its place in the directory search's order, and whether an entry matched.
  Text255 DirFileName;
  std::uint32_t DirNumber = 0;
  std::uint8_t MatchFound = 0;
  DownloadSearch Search;
  // The search reads a directory's entries a block at a time: one read of the host for each
  // 146-byte entry would make a scan of a large file base many times slower than reading it.
  static constexpr std::uint32_t kDirBlockEntries = 448;
  std::uint8_t DirBlock[kDirBlockEntries * kFileRecordSize] = {};

  // The names the downloads look for and where the one read of the file base found them,
  // filled from the log's whole record count and the record being booked; the log's later
  // records are read for their names a block at a time.
  std::uint32_t LogRecords = 0;
  std::uint32_t LogRecordNumber = 0;
  DownloadTable Table;
  static constexpr std::uint32_t kLogBlockRecords = 128;
  std::uint8_t LogBlock[kLogBlockRecords * kTransferLogRecordSize] = {};
};

// The filebase phase: books every BILOG.BIN record. Returns false after an error stop.
bool UpdateFilebase(DoorState& door);

// Reads every whole record of BILOG.BIN in order and hands it to the booking of its direction.
bool ReadBinLog(DoorState& door, FilebaseStorage& storage);
// Opens BILOG.BIN in ConfigPath as LogFile, or takes the error stop.
bool InitBinFile(DoorState& door, FilebaseStorage& storage);

// A total raised by an amount; the run's totals are wide and never wrap.
inline std::int64_t Raised(std::int64_t total, std::int64_t amount) {
  return SaturatedSum(total, amount);
}

}  // namespace kovarn
