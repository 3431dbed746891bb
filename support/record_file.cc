/*
 * Maps record numbers to byte ranges of an open file, starting at n times record_size, for
 * reading, writing and locking. OpenRecordFile fills the struct that the other calls use;
 * record_size must not be 0, because the count divides by it. Reading and writing take no lock, so
 * a caller that changes a shared record must put LockRecord and UnlockRecord around both.
 */
#include "support/record_file.h"

namespace kovarn {

FullName JoinName(std::string_view path, std::string_view name) {
  FullName joined(path);
  joined.Append(name);
  return joined;
}

Status OpenRecordFile(Platform& host, std::string_view name, std::size_t record_size,
                      RecordFile* file) {
  file->record_size = record_size;
  file->handle = kNoFile;
  // A reused struct must not carry over the lock result of an earlier file.
  file->lock_missing = false;
  return host.OpenExisting(name, &file->handle);
}

Status ReadRecord(Platform& host, const RecordFile& file, std::uint32_t n, std::uint8_t* record) {
  std::size_t moved = 0;
  Status status = host.ReadAt(file.handle, std::uint64_t{n} * file.record_size, record,
                              file.record_size, &moved);
  // Success with fewer bytes moved becomes a failure, so a caller that checks only the status does
  // not take a partly filled buffer for a record.
  if (status == Status::kOk && moved != file.record_size) status = Status::kShortRead;
  return status;
}

Status WriteRecord(Platform& host, const RecordFile& file, std::uint32_t n,
                   const std::uint8_t* record) {
  std::size_t moved = 0;
  Status status = host.WriteAt(file.handle, std::uint64_t{n} * file.record_size, record,
                               file.record_size, &moved);
  if (status == Status::kOk && moved != file.record_size) status = Status::kIoError;
  return status;
}

Status WholeRecords(Platform& host, const RecordFile& file, std::uint32_t* count) {
  std::uint64_t size = 0;
  *count = 0;
  const Status status = host.FileSize(file.handle, &size);
  if (status != Status::kOk) return status;
  // The division drops a part record: 1000 bytes at 300 each give 3.
  const std::uint64_t whole = size / file.record_size;
  *count = whole > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(whole);
  return Status::kOk;
}

std::uint32_t RecordCount(Platform& host, const RecordFile& file) {
  std::uint32_t count = 0;
  WholeRecords(host, file, &count);
  return count;
}

Status LockRecord(Platform& host, RecordFile& file, std::uint32_t n) {
  Status status = host.LockRange(file.handle, std::uint64_t{n} * file.record_size, file.record_size);
  // Any other status goes back unchanged; only a host without locking is let through.
  if (status != Status::kNotSupported) return status;
  file.lock_missing = true;
  return Status::kOk;
}

Status UnlockRecord(Platform& host, const RecordFile& file, std::uint32_t n) {
  return host.UnlockRange(file.handle, std::uint64_t{n} * file.record_size, file.record_size);
}

void CloseRecordFile(Platform& host, RecordFile* file) {
  // The handle is reset after closing, so a second call does nothing.
  if (file->handle == kNoFile) return;
  host.Close(file->handle);
  file->handle = kNoFile;
}

}  // namespace kovarn
