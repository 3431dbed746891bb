#pragma once

#include <string_view>

#include "platform/platform.h"

namespace kovarn {

// The door's program entry: a door run as the BBS starts it, or, when parameter 1 is one of the
// sysop's words ("--help" or "-h", "--version", "--check"), what that word asks for. The BBS
// passes only "A" or "Q" there: any other word that begins with "-" is refused with one line on
// standard error, and nothing is opened. Returns the exit code.
int RunCommand(Platform& host);

// The exit code for a first word that begins with "-" and is none of the sysop's words: the
// usage error of every program of the door.
inline constexpr int kExitUnknownOption = 2;

}  // namespace kovarn
