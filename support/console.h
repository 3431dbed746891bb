#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/platform.h"
#include "support/text.h"

namespace kovarn {

// Writes the pieces one after another and ends the line.
void ConsoleLine(Platform& host, std::initializer_list<std::string_view> pieces);

// A caller's file name or description as it may be shown on the console or in the sysop
// log: control bytes (0..31, 127) would move the cursor, paint the screen or forge a log
// line, so each one is shown as "?".
Text255 Shown(std::string_view caller_text);

}  // namespace kovarn
