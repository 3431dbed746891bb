#pragma once

#include <string_view>

#include "platform/platform.h"

namespace kovarn {

// On a board under DOSBox, the DOS name of the node's spool directory, which the node runner
// (kovarn_node) serves: set by it for the door and for `kovarn_node --check`.
inline constexpr std::string_view kNodeSpoolVariable = "KOVARN_NODE_SPOOL";
// The door's DOS half, which the BBS's menu command runs in DOSBox.
inline constexpr std::string_view kDosHalfName = "KOVARN.COM";

// `kovarn --check PARAMETERS...`: goes through every file and program that a door run with
// these parameters would touch, one console line each, and changes nothing: no file is
// written, created, cut or launched, and a lock is held only for a look.
// Returns 0 when a door run would get through, 1 otherwise.
int RunCheck(Platform& host, std::string_view parameters);

}  // namespace kovarn
