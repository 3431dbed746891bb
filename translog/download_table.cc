/*
 * Keeps a hash index of padded file names, so that a directory entry or a download's name is
 * matched without comparing it to the whole list. AddName fills it after ClearTable; FindName then
 * answers from a filter word first and the index second. An index slot packs a hash tag with the
 * name's place plus one, so zero means empty. TableAnswers relies on the valid and read_through
 * flags, which are only cleared here and must be set by the code that reads the file base.
 */
#include "translog/download_table.h"

#include <bit>
#include <cstring>

#include "support/bytes.h"

namespace kovarn {

namespace {

// Holds only while kIndexSlots is a power of two, as the wrap in SlotOf also needs; 1024 slots
// would give 10 bits.
constexpr int kIndexBits = std::countr_zero(DownloadTable::kIndexSlots);

constexpr std::uint32_t kPlaceMask = (1u << DownloadTable::kPlaceBits) - 1;

// Takes the hash bits just below those that pick the slot, so names that collide on a slot can
// still differ in tag; the cast drops the slot's bits.
std::uint32_t TagOf(std::uint64_t hash) {
  return static_cast<std::uint32_t>(hash >> (64 - kIndexBits - (32 - DownloadTable::kPlaceBits)))
         << DownloadTable::kPlaceBits;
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

// The index slot that holds the field, or the empty slot where it would go; *tag is the tag
// the field's slot carries.
std::uint32_t SlotOf(const DownloadTable& table, const std::uint8_t* field, std::uint64_t hash,
                     std::uint32_t* tag) {
  *tag = TagOf(hash);
  std::uint32_t slot = static_cast<std::uint32_t>(hash >> (64 - kIndexBits));
  // Ends only at the name or an empty slot, so the index must have more slots than kNames.
  for (;; slot = (slot + 1) & (DownloadTable::kIndexSlots - 1)) {
    const std::uint32_t held = table.index[slot];
    if (held == 0) return slot;
    if ((held & ~kPlaceMask) == *tag && SameField(table.names[(held & kPlaceMask) - 1].field, field)) {
      return slot;
    }
  }
}

// The place of the name a FileName field (length byte, then the characters) holds, or -1.
int FindField(const DownloadTable& table, const std::uint8_t* field) {
  // Checked before hashing, since a longer length would send the comparison past the field.
  if (field[0] > kFileNameLength) return -1;
  const std::uint64_t hash = FieldHash(field);
  if (!InFilter(table, hash)) return -1;
  std::uint32_t tag = 0;
  const std::uint32_t held = table.index[SlotOf(table, field, hash, &tag)];
  // An empty slot gives 0 - 1 = -1, the first name 1 - 1 = 0.
  return static_cast<int>(held & kPlaceMask) - 1;
}

}  // namespace

void ClearTable(DownloadTable& table) {
  table.valid = false;
  table.long_names = false;
  table.read_through = false;
  table.name_count = 0;
  table.dir_count = 0;
  // The names themselves may stay: nothing reaches them once the index is zero.
  std::memset(table.index, 0, sizeof table.index);
  std::memset(table.filter, 0, sizeof table.filter);
}

bool AddName(DownloadTable& table, std::string_view padded_name) {
  if (padded_name.size() > kFileNameLength) {
    table.long_names = true;
    return true;
  }
  std::uint8_t field[1 + kFileNameLength];
  FieldOf(padded_name, field);
  const std::uint64_t hash = FieldHash(field);
  std::uint32_t tag = 0;
  const std::uint32_t slot = SlotOf(table, field, hash, &tag);
  // Tested before the limit, so a duplicate succeeds even in a full table.
  if (table.index[slot] != 0) return true;
  if (table.name_count == DownloadTable::kNames) return false;
  DownloadTable::Name& name = table.names[table.name_count];
  std::memcpy(name.field, field, sizeof field);
  name.uploaded = 0;
  name.dir = DownloadTable::kNoMatch;
  name.record = 0;
  table.index[slot] = tag | ++table.name_count;
  table.filter[FilterWord(hash)] |= FilterBit(hash);
  return true;
}

int FindName(const DownloadTable& table, const std::uint8_t* entry) {
  return FindField(table, entry + kFileNameAt);
}

int FindName(const DownloadTable& table, std::string_view padded_name) {
  if (padded_name.size() > kFileNameLength) return -1;
  std::uint8_t field[1 + kFileNameLength];
  FieldOf(padded_name, field);
  return FindField(table, field);
}

bool TableAnswers(const DownloadTable& table, std::string_view padded_name) {
  if (!table.valid) return false;
  // Such a name has no place to look up.
  if (padded_name.size() > kFileNameLength) return table.read_through;
  return FindName(table, padded_name) >= 0;
}

bool NotedAs(const DownloadTable& table, std::uint32_t n, std::string_view dir_name) {
  return n < table.dir_count && table.dir_hash[n] == DirNameHash(dir_name);
}

// Only marks the name; the match noted for it stays as it was.
void NoteUpload(DownloadTable& table, const std::uint8_t* entry) {
  if (!table.valid) return;  // the next download reads the file base anew
  const int at = FindName(table, entry);
  if (at >= 0) table.names[at].uploaded = 1;
}

std::uint32_t DirNameHash(std::string_view name) {
  std::uint32_t h = 2166136261u;
  // The cast keeps characters above 127 from being sign-extended into the upper bits.
  for (char c : name) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return h;
}

}  // namespace kovarn
