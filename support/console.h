#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/platform.h"
#include "platform/text.h"

namespace kovarn {

// Writes the pieces one after another and ends the line.
void ConsoleLine(Platform& host, std::initializer_list<std::string_view> pieces);
// The same for a line of the sysop's own commands (--check, --help, --version), ended as the
// host's text files end their lines; the door's run keeps the console's CR LF.
void HostLine(Platform& host, std::initializer_list<std::string_view> pieces);

// A caller's file name or description as the BBS shows it to others, in SYSOP.LOG and in a
// *.DIR entry's description: control bytes (0..31, 127) would move the cursor, paint the
// screen, remap a keyboard or forge a log line, so each one is shown as "?". Bytes 128..255
// stay: the BBS shows them in its own character set.
Text255 Shown(std::string_view caller_text);

// Room for a 255-character text on the console: a byte of code page 437 is at most three
// bytes of UTF-8.
using ConsoleText = Text<3 * 255>;

// The one rule for a caller's text on the local console: control bytes (0..31, 127) as "?",
// and bytes 128..255, the BBS's code page 437, as their characters where the console can show
// them (in UTF-8, or as code page 437), else as "?": raw, a C1 byte such as 0x9B would start
// a control sequence on the Linux console and in some terminals.
ConsoleText OnConsole(Platform& host, std::string_view caller_text);

}  // namespace kovarn
