#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "platform/text.h"

namespace kovarn {

// A file of fixed-size records numbered from 0; a part record at the end does not count.
struct RecordFile {
  FileHandle handle = kNoFile;
  std::size_t record_size = 0;
  // Set when the host could not lock the file at all; its records were changed without locks.
  bool lock_missing = false;
};

// The name of a file as the door forms it: path and bare name joined, used whole.
FullName JoinName(std::string_view path, std::string_view name);

// Opens an existing file for reading and writing; never creates one.
Status OpenRecordFile(Platform& host, std::string_view name, std::size_t record_size,
                      RecordFile* file);
// Reads record n whole; kShortRead when the file does not hold all of it.
Status ReadRecord(Platform& host, const RecordFile& file, std::uint32_t n, std::uint8_t* record);
Status WriteRecord(Platform& host, const RecordFile& file, std::uint32_t n,
                   const std::uint8_t* record);
// The number of whole records, at most 0xFFFFFFFF; the host's status when the size cannot be
// had.
Status WholeRecords(Platform& host, const RecordFile& file, std::uint32_t* count);
// The number of whole records; 0 when the size cannot be had.
std::uint32_t RecordCount(Platform& host, const RecordFile& file);
// Takes or drops the advisory lock on record n, for one read-modify-write. A host that cannot
// lock the file at all gives kOk and sets lock_missing: the record is changed without the lock,
// as on a board with one node.
Status LockRecord(Platform& host, RecordFile& file, std::uint32_t n);
Status UnlockRecord(Platform& host, const RecordFile& file, std::uint32_t n);
void CloseRecordFile(Platform& host, RecordFile* file);

}  // namespace kovarn
