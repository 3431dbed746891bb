#pragma once

#include "support/door_state.h"

namespace kovarn {

// The filebase phase: books every BILOG.BIN record. Returns false after an error stop.
bool UpdateFilebase(DoorState& door);

}  // namespace kovarn
