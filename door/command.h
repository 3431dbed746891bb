#pragma once

#include <string_view>

#include "platform/platform.h"

namespace kovarn {

// The door's program entry: a door run as the BBS starts it, or, when parameter 1 is one of the
// sysop's words ("--help", "--version", "--check"), what that word asks for. The BBS passes
// only "A" or "Q" there. Returns the exit code.
int RunCommand(Platform& host);

}  // namespace kovarn
