#pragma once

// KO-VARN.SAV in ConfigPath: BIMODEM.CFG's record 0 as the door found it, kept on disk from
// just before the patch until the restore, with the caller's number and the time of the call.
// A run cut short between the two (a power cut, a node killed by hand) leaves it behind, and
// the next run on the node puts BIMODEM.CFG back from it before anything else.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "handoff/bimodem_config.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace kovarn {

inline constexpr std::string_view kKeptConfigName = "KO-VARN.SAV";
// KO-VARN.SAV is written under this name first and then given its own in one step, so a run
// killed while it writes leaves no KO-VARN.SAV in part, only this file, which the next patch
// writes anew.
inline constexpr std::string_view kKeptConfigNewName = "KO-VARN.NEW";

// The file is one record of kKeptConfigSize bytes, little-endian.
inline constexpr std::size_t kKeptMarkAt = 0;     // kKeptMark
inline constexpr std::size_t kKeptConfigAt = 8;   // BIMODEM.CFG's record 0, 553 bytes
inline constexpr std::size_t kKeptUserAt = kKeptConfigAt + kBimodemConfigSize;  // i16
inline constexpr std::size_t kKeptYearAt = kKeptUserAt + 2;                      // u16
inline constexpr std::size_t kKeptMonthAt = kKeptYearAt + 2;  // then day, hour, minute, second
inline constexpr std::size_t kKeptCheckAt = kKeptMonthAt + 5;  // u32 over every byte before it
inline constexpr std::size_t kKeptConfigSize = kKeptCheckAt + 4;
inline constexpr std::string_view kKeptMark = "KO-VARN\x1A";
static_assert(kKeptMark.size() == kKeptConfigAt);
static_assert(kKeptConfigSize == 574);

// The record for the caller's original configuration, taken at when.
void BuildKeptConfig(const std::uint8_t* config, std::int16_t user, const DateTime& when,
                     std::uint8_t* record);

// Why a file of size bytes whose first bytes are record is not a whole kept configuration;
// empty when it is. A file not written whole (a run cut short while it was written) is never
// used.
Text79 KeptConfigFault(const std::uint8_t* record, std::uint64_t size);

// "user 2's call of 12/25/26 18:20", from a whole record.
Text79 KeptCallText(const std::uint8_t* record);

// Reads the file: kOk with *size its length and record its first bytes (as many as there are,
// the rest zero); kNotFound when there is none; another failure when it cannot be read.
Status ReadKeptConfig(Platform& host, std::string_view name, std::uint8_t* record,
                      std::uint64_t* size);

}  // namespace kovarn
