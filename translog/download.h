#pragma once

#include <cstdint>
#include <string_view>

#include "support/door_state.h"
#include "translog/filebase.h"

namespace kovarn {

// Download accounting, for a log record whose Direction is 'S': notes the download and, unless
// it was aborted, counts it and raises the download count of the first matching entry among the
// *.DIR files of DataPath. A directory that cannot be found, opened or read costs only this
// download its booking: it is reported, and the door goes on.
void UpdateDownload(DoorState& door, FilebaseStorage& storage);
void UpdateNacc(DoorState& door, FilebaseStorage& storage);
void SearchDir(DoorState& door, FilebaseStorage& storage);
// Raises entry k of the open DirFile, which matched in the search, and books its points and
// size; sets MatchFound unless the entry no longer holds the name.
void BookMatch(DoorState& door, FilebaseStorage& storage, std::uint32_t k,
               std::string_view shown);

// The kilobytes of an entry of that many 128-byte blocks, rounded down.
std::int64_t KBytesOfBlocks(std::uint16_t blocks);

}  // namespace kovarn
