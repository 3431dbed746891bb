#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace kovarn {

// Host detail behind a console error line, on standard error and never on the console or in
// SYSOP.LOG: "2026-12-25 16:40:01 kovarn[user 2, C:\BIMODEM\NODE1\]: C:\BBS\DATA\USER.LST
// (/srv/dos/c/BBS/DATA/user.lst): Permission denied". A name that maps to no host path is given
// without one. The stamp in front tells the calls apart in a node's standard error file, which
// the node appends to call after call.

// Sets *line to the stamp: the local date and time, then "kovarn[user N, KVCFG]: ".
void StartReport(Platform& host, HostText* line);

// Text from the host (a host path, its own words) into a line for the sysop's terminal, each
// control byte shown as "?" so that none reaches the terminal raw.
void AppendVisible(HostText* line, std::string_view text);
// " (HOST PATH)" behind a DOS name: the one way a host line names the file a name stands for.
void AppendHostPath(HostText* line, std::string_view path);

// The host's own words for a failed service, about the file name; the kind's words where the
// host had none.
void ReportHostFailure(Platform& host, std::string_view name, const Status& failure);
// The door's reason, about a file that opened but is not fit ("5000 bytes, shorter than ...").
void ReportFileProblem(Platform& host, std::string_view name, std::string_view reason);
// A file that holds fewer bytes than the door needs of it: "5000 bytes; it needs 5666".
void ReportShortFile(Platform& host, std::string_view name, FileHandle file,
                     std::uint64_t needed);
// A user number that names no record of USER.LST: "user 7 is not among its 4 records".
void ReportUserNotListed(Platform& host, std::string_view name, std::int32_t user,
                         std::uint32_t records);
// A received file found in neither receive directory (or a name that is never looked for).
// receive_failure says why it was not had in receive_path, alt_failure why not in
// alt_receive_path. Two different reasons are each given with their directory: a file that is
// there but read-only is not told as missing.
void ReportNotReceived(Platform& host, std::string_view name, std::string_view receive_path,
                       const Status& receive_failure, std::string_view alt_receive_path,
                       const Status& alt_failure, bool looked_for);
// A transfer program that could not be started, with Launch's failure.
void ReportLaunchFailure(Platform& host, std::string_view program, const Status& failure);

// A first word that begins with "-" but is none of the program's options: the line that says
// so, behind the program's own start ("unknown option "--chek"; nothing was done (see kovarn
// --help)"). The word is given as it may be shown.
HostText UnknownOptionWords(std::string_view program, std::string_view shown_word);
// The door's line for it on standard error.
void ReportUnknownOption(Platform& host, std::string_view word);

// Words for a failure's kind, as the sysop reads them: "missing", "read-only", ...
std::string_view FailureWords(Status::Kind kind);
// A failure's words for the sysop: the host's own, or its kind's where the host had none.
std::string_view ReasonOf(const Status& failure);

}  // namespace kovarn
