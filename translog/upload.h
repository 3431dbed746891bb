#pragma once

#include <cstdint>
#include <string_view>

#include "platform/text.h"
#include "support/door_state.h"
#include "translog/filebase.h"

namespace kovarn {

// Upload registration, for a log record whose Direction is 'R': measures the received file,
// notes it in the sysop log and, unless it was aborted, appends its entry to the *.DIR file of
// parameter 4 and credits the caller. A received file that cannot be found or measured, and a
// *.DIR file that cannot be opened, cost only this record its booking: they are reported, and
// the door goes on. ProcessUpload and GetSize return false when the record books nothing more.
void UploadFile(DoorState& door, FilebaseStorage& storage);
bool ProcessUpload(DoorState& door, FilebaseStorage& storage);
bool GetSize(DoorState& door, FilebaseStorage& storage);
void ExtUL(DoorState& door, FilebaseStorage& storage);

// The days before each month in a 365-day year, for months 1..12.
inline constexpr std::int16_t MonthStartDays[12] = {0,   31,  59,  90,  120, 151,
                                                    181, 212, 243, 273, 304, 334};

// The date text of a log record: MM/DD/YY, with YY the last two digits of the year.
Text255 UploadDateText(const std::uint8_t* log_entry);
// The day number of a MM/DD/YY text: 1 January 1985 is day 1 and every year has 365 days.
// A yy below 85 is read as 20yy. A month outside 1..12 adds no days for the month.
std::int16_t DateToDays(std::string_view date);

// A received file's true length in kilobytes, as the caller is credited for it, and in the
// entry's 16-bit Blocks field: a length beyond the field keeps the largest value it holds,
// so that a huge upload never lists as a small one.
std::int64_t KBytesOf(std::uint64_t length);
std::uint16_t BlocksOf(std::uint64_t length);

// The uploader's name for the entry: parameters 6 to 8 joined by blanks, each step kept to 36
// characters, then upper-cased.
Text36 OwnerNameOf(std::string_view first, std::string_view middle, std::string_view last);

// A file's points: its true kilobytes divided by the system's kilobytes per point, kept to the
// entry's 32767; no points when the system sets 0 kilobytes per point.
std::int16_t FilePointsOf(std::int64_t kbytes, std::uint8_t kbytes_per_point);

}  // namespace kovarn
