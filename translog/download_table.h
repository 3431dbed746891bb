#pragma once

#include <cstdint>
#include <string_view>

#include "bbsfiles/file_record.h"
#include "platform/platform.h"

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
  static_assert(kDirs < kNoMatch);

  struct Name {
    std::uint8_t field[1 + kFileNameLength];  // as FileName holds it; bytes behind the length 0
    std::uint8_t uploaded;  // an upload of the run has stored this name since the read
    std::uint16_t dir;      // the *.DIR file of the first entry holding it, or kNoMatch
    std::uint32_t record;   // that entry's record number
  };

  // What the read of the file base found of one *.DIR file.
  enum class DirRead : std::uint8_t { kWhole, kNotWhole, kNotOpened };

  bool valid = false;  // the file base has been read for these names and the listing stands
  std::uint32_t name_count = 0;
  std::uint32_t dir_count = 0;  // the *.DIR files noted, in the directory search's order
  // Only the first name_count names and dir_count files hold anything; the index is cleared
  // whenever the table is filled anew. Left uninitialised, so that a short log or a small
  // file base does not touch all of the table's memory.
  std::uint16_t index[kIndexSlots];  // 1 + the name's place, 0 for an empty slot
  Name names[kNames];
  std::uint32_t dir_hash[kDirs];  // of each file's bare name, to see that the listing stands
  DirRead dir_read[kDirs];
  Failure dir_failure[kDirs];  // the host's kind of failure of a file not read whole
};

// Empties the table; it holds no names and is not valid until the file base is read again.
void ClearTable(DownloadTable& table);
// Adds a padded name of at most 12 characters unless it is there; false when the table is
// full. A longer name needs no place: no entry can hold it.
bool AddName(DownloadTable& table, std::string_view padded_name);
// The place of the name that an entry's FileName field holds, or -1 when it is not there.
int FindName(const DownloadTable& table, const std::uint8_t* entry);
// The place of a padded name, or -1.
int FindName(const DownloadTable& table, std::string_view padded_name);
// Marks the name that a new entry's FileName field holds as stored by an upload of the run:
// the read of the file base no longer answers for it.
void NoteUpload(DownloadTable& table, const std::uint8_t* entry);
// A hash of a *.DIR file's bare name as the directory search returns it.
std::uint32_t DirNameHash(std::string_view name);

}  // namespace kovarn
