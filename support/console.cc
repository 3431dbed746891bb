/*
 * Writes lines to the host's console from pieces, and replaces what caller text may not show
 * there, byte by byte.
 */
#include "support/console.h"

#include "support/cp437.h"

namespace kovarn {

void ConsoleLine(Platform& host, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) host.Write(piece);
  host.EndLine();
}

void HostLine(Platform& host, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) host.Write(piece);
  host.EndHostLine();
}

Text255 Shown(std::string_view caller_text) {
  Text255 shown;
  for (char c : caller_text) {
    // Unsigned, because a signed char from 128 up would fall below 32 and turn into '?'.
    unsigned char byte = static_cast<unsigned char>(c);
    shown.Append(byte < 32 || byte == 127 ? '?' : c);
  }
  return shown;
}

ConsoleText OnConsole(Platform& host, std::string_view caller_text) {
  const ConsoleCharset charset = host.ConsoleCharacterSet();
  ConsoleText shown;
  for (char c : caller_text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 32 || byte == 127) {
      shown.Append('?');
    } else if (byte < 128 || charset == ConsoleCharset::kCodePage437) {
      shown.Append(c);
    } else if (charset == ConsoleCharset::kUtf8) {
      // One byte grows to several here (0x84 takes two in UTF-8), so the result can be longer than
      // the caller's text.
      shown.Append(Cp437ToUtf8(byte));
    } else {
      shown.Append('?');
    }
  }
  return shown;
}

}  // namespace kovarn
