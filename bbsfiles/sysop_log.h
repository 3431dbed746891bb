#pragma once

#include <initializer_list>
#include <string_view>

#include "support/door_state.h"

namespace kovarn {

// Every log line begins with a colour mark: three blanks, byte 3, and the colour.
inline constexpr std::string_view kErrorMark = "   \x03\x07";   // errors, aborted transfers
inline constexpr std::string_view kBookedMark = "   \x03\x03";  // transfers booked
inline constexpr std::string_view kAbortedMark = "\x03\x07" "Aborted \x03\x03";

// Opens an existing SYSOP.LOG for appending (never creates it) and cuts it before the first
// end-of-file mark (byte 26) among its last 128 bytes, so the door's lines follow the text.
bool OpenSysopLog(DoorState& door, std::string_view name);

// Appends one line (the pieces, then CR LF) in a single write: a door that is killed
// afterwards loses nothing of it. Does nothing when the log is not open.
void WriteLogLine(DoorState& door, std::initializer_list<std::string_view> pieces);

void CloseSysopLog(DoorState& door);

// A failure that belongs to one record of the transfer log: the console line and the log line
// behind the error mark. The log stays open and the door goes on with the next record.
void ReportFailure(DoorState& door, std::initializer_list<std::string_view> console_line,
                   std::initializer_list<std::string_view> log_line);

// An error stop after SYSOP.LOG is open: the console line, the log line behind the error
// mark, and the log closed. Returns false, so that the phase can return it: the door stops.
bool ErrorStop(DoorState& door, std::initializer_list<std::string_view> console_line,
               std::initializer_list<std::string_view> log_line);

}  // namespace kovarn
