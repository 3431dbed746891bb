#include "translog/download_table.h"

#include <cstring>

#include "support/bytes.h"

namespace kovarn {

namespace {

// The index place of a FileName field (length byte, then the characters; bytes behind the
// length count for nothing). Every entry of the file base passes through here while it is
// read, so the characters are taken eight and four at a time.
std::uint32_t FieldHash(const std::uint8_t* field) {
  const std::uint32_t length = field[0];
  std::uint64_t low = GetU32(field + 1) | std::uint64_t{GetU32(field + 5)} << 32;
  std::uint64_t high = GetU32(field + 9);
  if (length < 8) {
    low &= (std::uint64_t{1} << (8 * length)) - 1;
    high = 0;
  } else if (length < 12) {
    high &= (std::uint64_t{1} << (8 * (length - 8))) - 1;
  }
  std::uint64_t h = low * 0x9E3779B97F4A7C15u ^ (high | std::uint64_t{length} << 32) * 0xC2B2AE3D27D4EB4Fu;
  h ^= h >> 29;
  return static_cast<std::uint32_t>(h) & (DownloadTable::kIndexSlots - 1);
}

bool SameField(const std::uint8_t* a, const std::uint8_t* b) {
  return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0;
}

// The field of a padded name of at most 12 characters, zero behind its length.
void FieldOf(std::string_view padded_name, std::uint8_t* field) {
  std::memset(field, 0, 1 + kFileNameLength);
  field[0] = static_cast<std::uint8_t>(padded_name.size());
  std::memcpy(field + 1, padded_name.data(), padded_name.size());
}

// The index slot that holds the field, or the empty slot where it would go.
std::uint32_t SlotOf(const DownloadTable& table, const std::uint8_t* field) {
  std::uint32_t slot = FieldHash(field);
  while (table.index[slot] != 0 && !SameField(table.names[table.index[slot] - 1].field, field)) {
    slot = (slot + 1) & (DownloadTable::kIndexSlots - 1);
  }
  return slot;
}

}  // namespace

void ClearTable(DownloadTable& table) {
  table.valid = false;
  table.name_count = 0;
  table.dir_count = 0;
  std::memset(table.index, 0, sizeof table.index);
}

bool AddName(DownloadTable& table, std::string_view padded_name) {
  if (padded_name.size() > kFileNameLength) return true;
  std::uint8_t field[1 + kFileNameLength];
  FieldOf(padded_name, field);
  const std::uint32_t slot = SlotOf(table, field);
  if (table.index[slot] != 0) return true;
  if (table.name_count == DownloadTable::kNames) return false;
  DownloadTable::Name& name = table.names[table.name_count];
  std::memcpy(name.field, field, sizeof field);
  name.uploaded = 0;
  name.dir = DownloadTable::kNoMatch;
  name.record = 0;
  table.index[slot] = static_cast<std::uint16_t>(++table.name_count);
  return true;
}

int FindName(const DownloadTable& table, const std::uint8_t* entry) {
  if (entry[kFileNameAt] > kFileNameLength) return -1;
  const std::uint32_t slot = SlotOf(table, entry + kFileNameAt);
  return table.index[slot] - 1;
}

int FindName(const DownloadTable& table, std::string_view padded_name) {
  if (padded_name.size() > kFileNameLength) return -1;
  std::uint8_t field[1 + kFileNameLength];
  FieldOf(padded_name, field);
  return FindName(table, field);
}

void NoteUpload(DownloadTable& table, const std::uint8_t* entry) {
  if (!table.valid) return;  // the next download reads the file base anew
  const int at = FindName(table, entry);
  if (at >= 0) table.names[at].uploaded = 1;
}

std::uint32_t DirNameHash(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return h;
}

}  // namespace kovarn
