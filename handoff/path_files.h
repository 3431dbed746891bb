#pragma once

#include <cstdint>
#include <string_view>

#include "support/door_state.h"

namespace kovarn {

// Moves an earlier BIMODEM.PTH aside to BMPATH.OLD and puts KO-VARN.PTH in its place.
void FixPathFiles(DoorState& door);
// True when a directory search for the name finds any entry; otherwise the search's failure
// goes to *failure when given.
bool FileExists(Platform& host, std::string_view name, Status* failure = nullptr);
// 0 copied, 1 same text, 2 source not opened, 3 destination not created (or not to be replaced),
// 4 short write. The copy is made beside the destination and renamed over it once complete, so
// on any failure the destination is as it was.
std::uint8_t CopyFileTo(Platform& host, std::string_view source, std::string_view dest);

}  // namespace kovarn
