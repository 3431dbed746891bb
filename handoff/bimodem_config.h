#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/door_state.h"
#include "support/record_file.h"

namespace kovarn {

// BimodemConfig: record 0 of BIMODEM.CFG, 553 bytes; the door interprets two fields.
inline constexpr std::size_t kBimodemConfigSize = 553;
inline constexpr std::size_t kReceiveDirAt = 120;     // length byte + 79 characters
inline constexpr std::size_t kAltReceiveDirAt = 473;  // length byte + 79 characters
inline constexpr std::size_t kReceiveDirLength = 79;
static_assert(kReceiveDirAt + 1 + kReceiveDirLength <= kAltReceiveDirAt);
static_assert(kAltReceiveDirAt + 1 + kReceiveDirLength == kBimodemConfigSize);

// The configuration's part of the hand-off phase's working storage.
struct ConfigStorage {
  std::uint8_t BimodemConfig[kBimodemConfigSize];
  std::uint8_t SavedConfig[kBimodemConfigSize];
  Text79 WorkText;
  FullName ConfigName;
  // Set once record 0 was (or was about to be) rewritten: the kept image must go back, also
  // after a write that failed half-way.
  bool Patched = false;
};

// Reads BIMODEM.CFG under the node lock, puts it back first from what a run cut short kept
// (KO-VARN.SAV), keeps its image, and unless parameter 3 is "U" or "u" or a stop has been
// requested writes the image to KO-VARN.SAV and then patches the receive directory with the
// upload path; sets the two receive paths. The node lock stays held (see ReleaseConfig). False
// after its error stop: the file cannot be opened, another node holds its lock, its record 0
// cannot be read whole (a file shorter than 553 bytes included), or the kept image cannot be
// written or put back; nothing is patched then.
bool PrepareConfig(DoorState& door, ConfigStorage& storage);
// Parameter 3 exactly "U" or "u" leaves BIMODEM.CFG as the sysop set it up: no patch.
bool KeepsConfig(std::string_view upload_path);
// Drops the node lock that PrepareConfig took, once BILOG.BIN has been booked.
void ReleaseConfig(DoorState& door);
// Writes the kept image back as record 0; the bytes behind it are not touched; then removes
// KO-VARN.SAV. A file that can no longer be opened or written is left as it is, and the
// console, SYSOP.LOG and standard error say so; KO-VARN.SAV stays for the next run to put it
// right, and this run goes on.
void RestoreConfig(DoorState& door, ConfigStorage& storage);

}  // namespace kovarn
