#pragma once

#include <cstdint>
#include <string_view>

namespace kovarn {

// The BBS's character set, code page 437: the Unicode character that a byte 128..255 stands for,
// as UTF-8. Bytes 0..127 are ASCII and stand for themselves; they are not looked up here.
std::string_view Cp437ToUtf8(std::uint8_t byte);

}  // namespace kovarn
