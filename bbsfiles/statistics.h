#pragma once

#include <cstddef>

#include "support/door_state.h"

namespace kovarn {

// UserRecord: one 893-byte record of USER.LST, record n for user number n.
inline constexpr std::size_t kUserRecordSize = 893;
inline constexpr std::size_t kUserNameAt = 0;               // length byte + 36 characters
inline constexpr std::size_t kUserNameLength = 36;
inline constexpr std::size_t kUserKBytesUploadedAt = 743;    // i32
inline constexpr std::size_t kUserKBytesDownloadedAt = 749;  // i32
inline constexpr std::size_t kUserFilesUploadedAt = 755;     // i16
inline constexpr std::size_t kUserFilesDownloadedAt = 757;   // i16
inline constexpr std::size_t kUserPointCreditAt = 771;       // i16

// SystemRecord: record 0 of ZLOG.DAT, 45-byte records.
inline constexpr std::size_t kSystemRecordSize = 45;
inline constexpr std::size_t kSystemFilesUploadedAt = 33;     // i16
inline constexpr std::size_t kSystemFilesDownloadedAt = 35;   // i16
inline constexpr std::size_t kSystemKBytesUploadedAt = 37;    // i32
inline constexpr std::size_t kSystemKBytesDownloadedAt = 41;  // i32

// Add the run's totals into the caller's USER.LST record and ZLOG.DAT record 0. Each
// returns false after its error stop.
bool UpdateUser(DoorState& door);
bool UpdateSystem(DoorState& door);

}  // namespace kovarn
