#pragma once

#include "support/door_state.h"

namespace kovarn {

// Builds the command text, plays the alarm when due, paints the status line and runs
// BIMODEM.COM, waiting for its end.
void CallBimodem(DoorState& door);

}  // namespace kovarn
