#include "bbsfiles/file_record.h"

#include "support/bytes.h"

namespace kovarn {

namespace {

// The header's count is 16 bits wide, so in a directory of more than 65535 entries it holds
// the low 16 bits of the true count.
inline constexpr std::uint32_t kCountWrap = 65536;

// The record a new entry goes to, given the header's count and the whole records held
// (header included). A count that is negative or claims more entries than the file holds
// cannot be trusted: the entry goes right after the last whole record, so that no counted
// entry is overwritten and no gap is left. Otherwise the count names the last counted entry
// (of the true counts it may stand for, the largest the file can hold), and the entry goes
// behind it, over a record left uncounted by a run cut short.
std::uint32_t NewEntryRecord(std::int16_t count, std::uint32_t whole_records) {
  std::uint32_t entries = whole_records - 1;
  if (count < 0 || static_cast<std::uint32_t>(count) > entries) return whole_records;
  std::uint32_t low = static_cast<std::uint32_t>(count);
  return low + (entries - low) / kCountWrap * kCountWrap + 1;
}

}  // namespace

Status OpenDirFile(Platform& host, std::string_view name, RecordFile* dir) {
  Status status = OpenRecordFile(host, name, kFileRecordSize, dir);
  if (status != Status::kOk) return status;
  if (RecordCount(host, *dir) == 0) {
    CloseRecordFile(host, dir);
    return Status::kNotFound;
  }
  return Status::kOk;
}

Status AppendEntry(Platform& host, const RecordFile& dir, const std::uint8_t* entry) {
  Status status = LockRecord(host, dir, 0);
  if (status != Status::kOk) return status;

  std::uint8_t header[kFileRecordSize];
  std::uint64_t size = 0;
  status = ReadRecord(host, dir, 0, header);
  if (status == Status::kOk) status = host.FileSize(dir.handle, &size);
  std::uint64_t whole = size / kFileRecordSize;
  if (status == Status::kOk && (whole == 0 || whole >= 0xFFFFFFFFu)) status = Status::kIoError;
  if (status != Status::kOk) {
    UnlockRecord(host, dir, 0);
    return status;
  }

  std::uint32_t target = NewEntryRecord(GetI16(header + kBlocksAt), static_cast<std::uint32_t>(whole));
  status = WriteRecord(host, dir, target, entry);
  if (status != Status::kOk) {
    // A failed write at the end may have left part of the entry behind: cut the file back
    // to its old length, so that no half entry lengthens it.
    if (std::uint64_t{target} * kFileRecordSize + kFileRecordSize > size) host.Truncate(dir.handle, size);
    UnlockRecord(host, dir, 0);
    return status;
  }
  // The entry is written before the header, so a run cut short leaves it uncounted and the
  // next append reuses its place.
  PutU16(header + kBlocksAt, static_cast<std::uint16_t>(target));
  status = WriteRecord(host, dir, 0, header);
  UnlockRecord(host, dir, 0);
  return status;
}

std::uint32_t CountEntries(Platform& host, const RecordFile& dir) {
  std::uint32_t whole = RecordCount(host, dir);
  return whole == 0 ? 0 : whole - 1;
}

Status RaiseTimesDownloaded(Platform& host, const RecordFile& dir, std::uint32_t k,
                            std::uint8_t* record) {
  if (k == 0) return Status::kNotFound;  // the header is no entry
  Status status = LockRecord(host, dir, k);
  if (status != Status::kOk) return status;
  // Read again under the lock: another node may have raised the count since the search.
  status = ReadRecord(host, dir, k, record);
  if (status == Status::kOk) {
    std::uint16_t times = GetU16(record + kTimesDownloadedAt);
    PutU16(record + kTimesDownloadedAt, static_cast<std::uint16_t>(times + 1));
    status = WriteRecord(host, dir, k, record);
  }
  UnlockRecord(host, dir, k);
  return status;
}

}  // namespace kovarn
