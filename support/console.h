#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/platform.h"
#include "support/text.h"

namespace kovarn {

// Writes the pieces one after another and ends the line.
void ConsoleLine(Platform& host, std::initializer_list<std::string_view> pieces);

// A caller's file name or description as the BBS shows it to others, in SYSOP.LOG and in a
// *.DIR entry's description: control bytes (0..31, 127) would move the cursor, paint the
// screen, remap a keyboard or forge a log line, so each one is shown as "?". Bytes 128..255
// stay: the BBS shows them in its own character set.
Text255 Shown(std::string_view caller_text);

}  // namespace kovarn
