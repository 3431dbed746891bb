#pragma once

#include <cstdint>
#include <string_view>

#include "support/door_state.h"
#include "translog/filebase.h"

namespace kovarn {

// Download accounting, for a log record whose Direction is 'S': notes the download and, unless
// it was aborted, counts it and raises the download count of the first matching entry among the
// *.DIR files of DataPath. Each returns false after an error stop.
bool UpdateDownload(DoorState& door, FilebaseStorage& storage);
bool UpdateNacc(DoorState& door, FilebaseStorage& storage);
bool SearchDir(DoorState& door, FilebaseStorage& storage);

// Whether an entry's FileName field (length byte and characters) is exactly the padded name.
// Case counts and nothing is trimmed; a name longer than the field never matches.
bool FileNameMatches(const std::uint8_t* entry, std::string_view padded_name);

// The kilobytes of an entry of that many 128-byte blocks, rounded down.
std::int16_t KBytesOfBlocks(std::uint16_t blocks);

}  // namespace kovarn
