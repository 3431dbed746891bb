#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text.h"

namespace kovarn {

// The transfer log in ConfigPath: what the contract with the transfer program
// (handoff/transfer_program.h) says of it holds.
inline constexpr std::string_view kBilogName = "BILOG.BIN";

// TransferLogRecord: one record of BILOG.BIN, 236 bytes, packed, little-endian, written by the
// transfer program. The door reads the fields below and nothing else.
inline constexpr std::size_t kTransferLogRecordSize = 236;
inline constexpr std::size_t kTransferDayAt = 0;    // u8, day of the month
inline constexpr std::size_t kTransferMonthAt = 1;  // u8, 1..12
inline constexpr std::size_t kTransferYearAt = 2;   // i16, the full year, such as 1994
inline constexpr std::size_t kDirectionAt = 8;      // character, see below
inline constexpr std::size_t kPathTextAt = 9;       // characters, no length byte
inline constexpr std::size_t kPathTextLength = 79;
inline constexpr std::size_t kAbortMarkAt = 88;  // character, see below
inline constexpr std::size_t kDescTextAt = 89;   // characters, no length byte
inline constexpr std::size_t kDescTextLength = 45;
inline constexpr std::size_t kTransferLogUnreadAt = 134;  // 102 bytes the door never reads

static_assert(kTransferYearAt + 2 <= kDirectionAt);
static_assert(kPathTextAt + kPathTextLength == kAbortMarkAt);
static_assert(kAbortMarkAt + 1 == kDescTextAt);
static_assert(kDescTextAt + kDescTextLength == kTransferLogUnreadAt);
static_assert(kTransferLogUnreadAt + 102 == kTransferLogRecordSize);

// Direction: the transfer program received the file (the caller uploaded it) or sent it (the
// caller downloaded it). Any other byte, lower case included, is not booked.
inline constexpr std::uint8_t kDirectionReceived = 'R';
inline constexpr std::uint8_t kDirectionSent = 'S';
// AbortMark: the transfer was aborted; any other byte means it completed.
inline constexpr std::uint8_t kAbortMarkAborted = 'A';

// The file's path from PathText: bytes 9..87 up to the first NUL among bytes 10..87, with every
// blank and NUL dropped. Byte 9 never ends the text, so a NUL there is skipped.
Text79 PathText(const std::uint8_t* record);

// The uploaded file's description from DescText: bytes 89..133 up to the first NUL, blanks kept.
Text45 DescText(const std::uint8_t* record);

}  // namespace kovarn
