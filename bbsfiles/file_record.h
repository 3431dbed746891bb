#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "support/record_file.h"

namespace kovarn {

// FileRecord: one entry of a *.DIR file directory, 146 bytes, packed, little-endian.
// Record 0 is the header; of it the door uses only the entry count at kBlocksAt.
inline constexpr std::size_t kFileRecordSize = 146;
inline constexpr std::size_t kFileNameAt = 0;            // length byte + 12 characters
inline constexpr std::size_t kFileNameLength = 12;
inline constexpr std::size_t kDescriptionAt = 13;        // length byte + 60 characters
inline constexpr std::size_t kDescriptionLength = 60;
inline constexpr std::size_t kFilePointsAt = 74;         // i16
inline constexpr std::size_t kTimesDownloadedAt = 76;    // i16
inline constexpr std::size_t kSpareByteAt = 78;          // u8
inline constexpr std::size_t kBlocksAt = 79;             // u16; in record 0 the entry count (i16)
inline constexpr std::size_t kOwnerNumberAt = 81;        // i16
inline constexpr std::size_t kOwnerNameAt = 83;          // length byte + 36 characters
inline constexpr std::size_t kOwnerNameLength = 36;
inline constexpr std::size_t kDateTextAt = 120;          // length byte + 8 characters
inline constexpr std::size_t kDateTextLength = 8;
inline constexpr std::size_t kDayNumberAt = 129;         // i16
inline constexpr std::size_t kExtPointerAt = 131;        // i32
inline constexpr std::size_t kStatusFlagsAt = 135;       // u8, bit 0 the lowest
inline constexpr std::size_t kFileRecordRestAt = 136;    // 10 bytes, the BBS's

static_assert(kFileNameAt + 1 + kFileNameLength == kDescriptionAt);
static_assert(kDescriptionAt + 1 + kDescriptionLength == kFilePointsAt);
static_assert(kOwnerNameAt + 1 + kOwnerNameLength == kDateTextAt);
static_assert(kDateTextAt + 1 + kDateTextLength == kDayNumberAt);
static_assert(kStatusFlagsAt + 1 == kFileRecordRestAt);
static_assert(kFileRecordRestAt + 10 == kFileRecordSize);

// Opens an existing *.DIR file for reading and writing. A file without a whole header record
// is refused, with kShortRead, and closed again: the door never writes to it.
Status OpenDirFile(Platform& host, std::string_view name, RecordFile* dir);

// Appends a new entry: under the locks of the header and of the record it writes, reads
// record 0, writes the entry behind the last counted one, then the header with the count
// raised. The entry is written before the header, so a run cut short leaves it uncounted and
// the next append reuses its place.
// A header count that is negative or claims more entries than the file's whole records hold
// puts the entry right after the last whole record instead, and the count is set to match:
// no counted entry is overwritten and no gap is left. Counts are stored as their low 16 bits.
// A failed read or write returns its status and leaves the file as it was: an entry whose
// header write failed is taken back (the bytes it replaced restored, or the file cut back to
// its old length).
Status AppendEntry(Platform& host, RecordFile& dir, const std::uint8_t* entry);

// The number of entries a search reads, which is also the last entry's record number: whole
// records less the header; the header's count is not consulted. At most 0xFFFFFFFE, so that
// the record after the last still has a 32-bit number. The host's status when the size cannot
// be had.
Status CountEntries(Platform& host, const RecordFile& dir, std::uint32_t* entries);

// Raises TimesDownloaded of entry k (from 1) by 1 in place: under the entry's lock, reads
// record k into *record, raises bytes 76-77 (wrapping at 16 bits) and writes the whole record
// back. A record not read whole is not written back; record 0, and an entry that no longer
// holds the padded name (another node appended over it), are refused (kNotFound).
Status RaiseTimesDownloaded(Platform& host, RecordFile& dir, std::uint32_t k,
                            std::string_view padded_name, std::uint8_t* record);

// Whether an entry's FileName field (length byte and characters) is exactly the padded name.
// Case counts and nothing is trimmed; a name longer than the field never matches.
bool FileNameMatches(const std::uint8_t* entry, std::string_view padded_name);

}  // namespace kovarn
