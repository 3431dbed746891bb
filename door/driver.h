#pragma once

#include "platform/platform.h"
#include "support/door_state.h"

namespace kovarn {

// One whole door run on the given host: the phases in their fixed order. Returns the exit
// code, which is 0 at the normal end, at the help stop and at every error stop.
int RunDoor(Platform& host);

// BbsPath and ConfigPath from the environment variables BBS and KVCFG, each ending in its
// separator; BBS defaults to "c:\BBS\", KVCFG to nothing (the root, "\").
void ReadEnvironment(DoorState& door);

}  // namespace kovarn
