/*
 * Packs a configuration, a user number and a time into one record of fixed layout, and reads,
 * judges and describes such a record. ReadKeptConfig comes first, since KeptConfigFault needs both
 * the bytes and the file size it delivers. KeptCallText tests nothing itself, so it is meant for a
 * record whose fault text came back empty.
 */
#include "handoff/kept_config.h"

#include <cstring>

#include "support/bytes.h"
#include "support/numbers.h"

namespace kovarn {

namespace {

// FNV-1a: a record cut off or written over in part does not match its check.
std::uint32_t Check(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

// Keeps the last two digits, with a leading zero: 7 gives "07". The value must not be negative, or
// the characters fall below '0'.
void TwoDigits(Text79& text, int value) {
  text.Append(static_cast<char>('0' + value / 10 % 10));
  text.Append(static_cast<char>('0' + value % 10));
}

}  // namespace

void BuildKeptConfig(const std::uint8_t* config, std::int16_t user, const DateTime& when,
                     std::uint8_t* record) {
  std::memset(record, 0, kKeptConfigSize);
  std::memcpy(record + kKeptMarkAt, kKeptMark.data(), kKeptMark.size());
  std::memcpy(record + kKeptConfigAt, config, kBimodemConfigSize);
  PutI16(record + kKeptUserAt, user);
  PutU16(record + kKeptYearAt, static_cast<std::uint16_t>(when.year));
  const int parts[] = {when.month, when.day, when.hour, when.minute, when.second};
  for (int i = 0; i < 5; ++i) record[kKeptMonthAt + i] = static_cast<std::uint8_t>(parts[i]);
  // The check goes in last because it covers the 570 bytes before it; a field changed afterwards
  // needs it worked out again.
  PutU32(record + kKeptCheckAt, Check(record, kKeptCheckAt));
}

Text79 KeptConfigFault(const std::uint8_t* record, std::uint64_t size) {
  Text79 fault;
  // The size is judged first: a longer file could still begin with 574 bytes whose mark and check
  // are right.
  if (size != kKeptConfigSize) {
    // The cap keeps the 64-bit size within what the 32-bit cast below can hold.
    if (size > 99999) {
      fault.Assign("more than 99999");
    } else {
      fault.Assign(IntText(static_cast<std::int32_t>(size)).view());
    }
    fault.Append(" bytes; a kept configuration has 574");
  } else if (std::memcmp(record + kKeptMarkAt, kKeptMark.data(), kKeptMark.size()) != 0) {
    fault.Assign("not begun with the door's mark");
  } else if (GetU32(record + kKeptCheckAt) != Check(record, kKeptCheckAt)) {
    fault.Assign("its check does not match: written in part");
  }
  return fault;
}

Text79 KeptCallText(const std::uint8_t* record) {
  Text79 text("user ");
  text.Append(IntText(GetI16(record + kKeptUserAt)).view());
  text.Append("'s call of ");
  // Month, day, hour and minute are at[0] to at[3]; the second in at[4] is kept but not shown.
  const std::uint8_t* at = record + kKeptMonthAt;
  TwoDigits(text, at[0]);
  text.Append('/');
  TwoDigits(text, at[1]);
  text.Append('/');
  TwoDigits(text, GetU16(record + kKeptYearAt) % 100);
  text.Append(' ');
  TwoDigits(text, at[2]);
  text.Append(':');
  TwoDigits(text, at[3]);
  return text;
}

Status ReadKeptConfig(Platform& host, std::string_view name, std::uint8_t* record,
                      std::uint64_t* size) {
  // Cleared before the open, so a missing file leaves zeros and size 0, not an earlier record.
  std::memset(record, 0, kKeptConfigSize);
  *size = 0;
  FileHandle file = kNoFile;
  Status status = host.OpenExisting(name, &file);
  if (status != Status::kOk) return status;
  status = host.FileSize(file, size);
  std::size_t moved = 0;
  if (status == Status::kOk) status = host.ReadAt(file, 0, record, kKeptConfigSize, &moved);
  // A shorter file is said so by its size.
  if (status == Status::kShortRead) status = Status::kOk;
  // Reached after a failed size or read as well, so an opened handle is closed on every path.
  host.Close(file);
  return status;
}

}  // namespace kovarn
