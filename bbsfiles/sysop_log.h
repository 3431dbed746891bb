#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "support/door_state.h"

namespace kovarn {

// The mark every log line begins with: three blanks, byte 3, and the colour. An aborted
// transfer's line carries the error colour, "Aborted ", and the booked colour.
enum class LogMark : std::uint8_t {
  kError,    // "   " {3}{7}: errors
  kBooked,   // "   " {3}{3}: transfers booked
  kAborted,  // "   " {3}{7} "Aborted " {3}{3}: aborted transfers
};

// Opens an existing SYSOP.LOG for appending (never creates it) and cuts off the run of
// end-of-file marks (byte 26) that ends it, looked for in its last 128 bytes, so the door's
// lines follow the text. False, with the host's failure in *failure when given, when it cannot
// be opened.
bool OpenSysopLog(DoorState& door, std::string_view name, Status* failure = nullptr);

// Appends one line (the mark, the pieces, then CR LF) in a single write: a door that is killed
// afterwards loses nothing of it. Does nothing when the log is not open.
void WriteLogLine(DoorState& door, LogMark mark, std::initializer_list<std::string_view> pieces);

void CloseSysopLog(DoorState& door);

// Says once a run, on the console and in the log, that the host cannot lock the BBS's files
// (a network file system without its lock service): the door goes on without locks, as on a
// board with one node. Standard error names the file that could not be locked.
void NoteLocksMissing(DoorState& door, std::string_view name);

// A failure the door reports and goes on from (one record of the transfer log, one statistics
// record): the console line and the log line behind the error mark. The log stays open.
void ReportFailure(DoorState& door, std::initializer_list<std::string_view> console_line,
                   std::initializer_list<std::string_view> log_line);

// An error stop after SYSOP.LOG is open: the console line, the log line behind the error
// mark, and the log closed. Returns false, so that the phase can return it: the door stops.
bool ErrorStop(DoorState& door, std::initializer_list<std::string_view> console_line,
               std::initializer_list<std::string_view> log_line);

}  // namespace kovarn
