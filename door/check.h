#pragma once

#include <string_view>

#include "platform/platform.h"

namespace kovarn {

// `kovarn --check PARAMETERS...`: goes through every file and program that a door run with
// these parameters would touch, one console line each, and changes nothing: no file is
// written, created, cut or launched, and a lock is held only for a look. Returns 0 when a
// door run would get through, 1 otherwise.
int RunCheck(Platform& host, std::string_view parameters);

}  // namespace kovarn
