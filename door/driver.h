#pragma once

#include "platform/platform.h"

namespace kovarn {

// One whole door run on the given host: the phases in their fixed order. Returns the exit
// code, which is 0 at the normal end, at the help stop and at every error stop.
int RunDoor(Platform& host);

}  // namespace kovarn
