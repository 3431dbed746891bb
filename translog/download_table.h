#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bbsfiles/file_record.h"
#include "platform/platform.h"
#include "support/bytes.h"

namespace kovarn {

// The download search's table, part of the filebase phase's working storage: the names that
// the log's completed downloads look for, each with the first entry of the file base that
// holds it, found in one read of the file base; and what that read found of each *.DIR file.
// Its size is fixed: a log with more names than it holds takes one read for each tableful, a
// DataPath with more *.DIR files than it notes has the rest searched by every download.
struct DownloadTable {
  static constexpr std::uint32_t kNames = 2048;
  static constexpr std::uint32_t kIndexSlots = 2 * kNames;  // a power of two
  static constexpr std::uint32_t kDirs = 2048;
  static constexpr std::uint16_t kNoMatch = 0xFFFF;  // the dir of a name that no entry holds
  static_assert((kIndexSlots & (kIndexSlots - 1)) == 0);
  static constexpr std::uint32_t kPlaceBits = 12;  // holds 1 + the last place, kNames
  static_assert(kNames < (1u << kPlaceBits));
  static_assert(kDirs < kNoMatch);

  struct Name {
    std::uint8_t field[1 + kFileNameLength];  // as FileName holds it; bytes behind the length 0
    std::uint8_t uploaded;  // an upload of the run has stored this name since the read
    std::uint16_t dir;      // the *.DIR file of the first entry holding it, or kNoMatch
    std::uint32_t record;   // that entry's record number
  };

  // What the read of the file base found of one *.DIR file.
  enum class DirRead : std::uint8_t { kWhole, kNotWhole, kNotOpened };

  static constexpr std::uint32_t kFilterBits = 16;

  bool valid = false;  // the file base has been read for these names and the listing stands
  // A download of the tableful looks for a name longer than a FileName, which no entry holds:
  // the read then goes on through the whole listing, so that the table answers for it too.
  bool long_names = false;
  // The read went on to the end of the listing (or noted as many files as the table holds):
  // it answers for a name that no entry can hold.
  bool read_through = false;
  std::uint32_t name_count = 0;
  std::uint32_t dir_count = 0;  // the *.DIR files noted, in the directory search's order
  // Only the first name_count names and dir_count files hold anything; the index and the
  // filter are cleared whenever the table is filled anew. Left uninitialised, so that a short
  // log or a small file base does not touch all of the table's memory.
  // The index: 1 + the name's place in the low bits (0 for an empty slot), more bits of its
  // hash above, so that a slot held by another name is passed over without a comparison.
  std::uint32_t index[kIndexSlots];
  // One bit for each of 65,536 hash values, set for those of the names: nearly every entry of
  // the file base is no name of the table, and is told so by one bit.
  std::uint64_t filter[(std::size_t{1} << kFilterBits) / 64];
  Name names[kNames];
  std::uint32_t dir_hash[kDirs];  // of each file's bare name, to see that the listing stands
  DirRead dir_read[kDirs];
  Status::Kind dir_failure[kDirs];  // the host's kind of failure of a file not read whole
};

// --- The filter, inline: every entry of the file base passes through it while it is read ---

// The hash of a FileName field (length byte, then the characters; bytes behind the length
// count for nothing), the characters taken eight and four at a time.
inline std::uint64_t FieldHash(const std::uint8_t* field) {
  const std::uint32_t length = field[0];
  std::uint64_t low = GetU32(field + 1) | std::uint64_t{GetU32(field + 5)} << 32;
  std::uint64_t high = GetU32(field + 9);
  if (length < 8) {
    low &= (std::uint64_t{1} << (8 * length)) - 1;
    high = 0;
  } else if (length < 12) {
    high &= (std::uint64_t{1} << (8 * (length - 8))) - 1;
  }
  // Names of a file base differ mostly in a few characters, anywhere in the name: the filter
  // bit, the slot and the tag are taken from the top bits of the product, which every
  // character reaches. Fields that fold alike only cost a comparison more.
  return (low ^ std::rotl(high | std::uint64_t{length} << 32, 20)) * 0x9E3779B97F4A7C15u;
}

inline std::uint64_t FilterBit(std::uint64_t hash) {
  return std::uint64_t{1} << (hash >> (64 - DownloadTable::kFilterBits) & 63);
}

inline std::size_t FilterWord(std::uint64_t hash) {
  return static_cast<std::size_t>(hash >> (64 - DownloadTable::kFilterBits + 6));
}

inline bool InFilter(const DownloadTable& table, std::uint64_t hash) {
  return (table.filter[FilterWord(hash)] & FilterBit(hash)) != 0;
}

// False when the entry's FileName is certainly no name of the table; true when it may be one.
inline bool MayHoldName(const DownloadTable& table, const std::uint8_t* entry) {
  return entry[kFileNameAt] <= kFileNameLength && InFilter(table, FieldHash(entry + kFileNameAt));
}

// Empties the table; it holds no names and is not valid until the file base is read again.
void ClearTable(DownloadTable& table);
// Adds a padded name of at most 12 characters unless it is there; false when the table is
// full. A longer name needs no place: no entry can hold it, and long_names is set.
bool AddName(DownloadTable& table, std::string_view padded_name);
// The place of the name that an entry's FileName field holds, or -1 when it is not there.
int FindName(const DownloadTable& table, const std::uint8_t* entry);
// The place of a padded name, or -1.
int FindName(const DownloadTable& table, std::string_view padded_name);
// Whether the read of the file base answers for a padded name: the table is valid and holds
// the name, or the name is one that no entry can hold and the read went through the listing.
bool TableAnswers(const DownloadTable& table, std::string_view padded_name);
// Whether the read noted the n-th file of the directory search's order under this name.
bool NotedAs(const DownloadTable& table, std::uint32_t n, std::string_view dir_name);
// Marks the name that a new entry's FileName field holds as stored by an upload of the run:
// the read of the file base no longer answers for it.
void NoteUpload(DownloadTable& table, const std::uint8_t* entry);
// A hash of a *.DIR file's bare name as the directory search returns it.
std::uint32_t DirNameHash(std::string_view name);

}  // namespace kovarn
