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
  std::uint64_t size = 0;
  status = host.FileSize(dir->handle, &size);
  if (status == Status::kOk && size < kFileRecordSize) status = Status::kShortRead;
  if (status != Status::kOk) CloseRecordFile(host, dir);
  return status;
}

Status AppendEntry(Platform& host, RecordFile& dir, const std::uint8_t* entry) {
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
  // The target may be an uncounted leftover that a download on another node still finds and
  // raises: under its lock too, no node writes an old entry back over the new one.
  status = LockRecord(host, dir, target);
  if (status != Status::kOk) {
    UnlockRecord(host, dir, 0);
    return status;
  }
  // What the entry replaces (an uncounted leftover, or a cut-off partial record at the end),
  // so that an append that does not get counted can be undone.
  const std::uint64_t at = std::uint64_t{target} * kFileRecordSize;
  const std::size_t kept =
      at >= size ? 0
                 : static_cast<std::size_t>(size - at < kFileRecordSize ? size - at
                                                                        : kFileRecordSize);
  std::uint8_t replaced[kFileRecordSize];
  std::size_t moved = 0;
  if (kept > 0) status = host.ReadAt(dir.handle, at, replaced, kept, &moved);
  if (status == Status::kOk && moved != kept) status = Status::kShortRead;
  if (status == Status::kOk) {
    status = WriteRecord(host, dir, target, entry);
    if (status == Status::kOk) {
      // The entry is written before the header, so a run cut short leaves it uncounted and
      // the next append reuses its place.
      PutU16(header + kBlocksAt, static_cast<std::uint16_t>(target));
      status = WriteRecord(host, dir, 0, header);
    }
    // Not counted: the entry is taken back, so that the file holds what the door reports and
    // no later download finds and charges for an upload that was not booked. A failed write at
    // the end may have left part of it behind: the file is cut back to its old length, so that
    // nothing but whole, counted entries lengthens it.
    if (status != Status::kOk) {
      if (kept > 0) host.WriteAt(dir.handle, at, replaced, kept, &moved);
      if (at + kFileRecordSize > size) host.Truncate(dir.handle, size);
    }
  }
  UnlockRecord(host, dir, target);
  UnlockRecord(host, dir, 0);
  return status;
}

Status CountEntries(Platform& host, const RecordFile& dir, std::uint32_t* entries) {
  std::uint32_t whole = 0;
  const Status status = WholeRecords(host, dir, &whole);
  *entries = whole == 0 ? 0 : whole - 1;
  return status;
}

Status RaiseTimesDownloaded(Platform& host, RecordFile& dir, std::uint32_t k,
                            std::string_view padded_name, std::uint8_t* record) {
  if (k == 0) return Status::kNotFound;  // the header is no entry
  Status status = LockRecord(host, dir, k);
  if (status != Status::kOk) return status;
  // Read again under the lock: another node may have raised the count since the search, or
  // appended a new upload over an uncounted leftover.
  status = ReadRecord(host, dir, k, record);
  if (status == Status::kOk && !FileNameMatches(record, padded_name)) status = Status::kNotFound;
  if (status == Status::kOk) {
    std::uint16_t times = GetU16(record + kTimesDownloadedAt);
    PutU16(record + kTimesDownloadedAt, static_cast<std::uint16_t>(times + 1));
    status = WriteRecord(host, dir, k, record);
  }
  UnlockRecord(host, dir, k);
  return status;
}

bool FileNameMatches(const std::uint8_t* entry, std::string_view padded_name) {
  if (padded_name.size() > kFileNameLength) return false;
  if (entry[kFileNameAt] != padded_name.size()) return false;
  for (std::size_t i = 0; i < padded_name.size(); ++i) {
    if (entry[kFileNameAt + 1 + i] != static_cast<std::uint8_t>(padded_name[i])) return false;
  }
  return true;
}

}  // namespace kovarn
