#pragma once

#include <cstddef>
#include <cstdint>

#include "support/door_state.h"
#include "support/record_file.h"

namespace kovarn {

// StatusRecord: record 0 of STATUS.DAT, 5666 bytes; the door reads these fields only.
inline constexpr std::size_t kStatusRecordSize = 5666;
inline constexpr std::size_t kDataPathAt = 0;              // length-prefixed path
inline constexpr std::size_t kLogPathAt = 240;             // length-prefixed path
inline constexpr std::size_t kAlarmWindowStartAt = 687;    // i16, minutes after midnight
inline constexpr std::size_t kAlarmWindowEndAt = 689;      // i16
inline constexpr std::size_t kUploadCreditFactorAt = 2709; // u8
inline constexpr std::size_t kKBytesPerPointAt = 2710;     // u8
inline constexpr std::size_t kSkipUploadMarkAt = 2713;     // u8

// The door takes as many characters as a path's length byte gives, up to 255: even then they
// lie in the record.
static_assert(kLogPathAt + 1 + 255 <= kStatusRecordSize);
static_assert(kSkipUploadMarkAt < kStatusRecordSize);

// The status phase's working storage, part of the hand-off phase's.
struct StatusStorage {
  std::uint8_t StatusRecord[kStatusRecordSize];
  RecordFile StatusFile;
};

// The data directory as the door uses it: the stored path cut behind its last separator, as
// some boards store it with a file name behind it.
Text255 DataPathOf(const std::uint8_t* status);
// Takes DataPath, LogPath and the five settings from the record.
void TakeStatus(DoorState& door, const std::uint8_t* status);

// Reads STATUS.DAT, sets the data and log paths and the five settings, and opens SYSOP.LOG.
// Returns false after its console-only error stop: STATUS.DAT not opened, not read whole
// (a file shorter than one record), or SYSOP.LOG not opened.
bool ReadStatus(DoorState& door, StatusStorage& storage);

}  // namespace kovarn
