#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text.h"

namespace kovarn {

// Little-endian fields of the BBS's and the transfer program's packed records.
inline std::uint16_t GetU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::int16_t GetI16(const std::uint8_t* p) { return static_cast<std::int16_t>(GetU16(p)); }
inline void PutU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutI16(std::uint8_t* p, std::int16_t v) { PutU16(p, static_cast<std::uint16_t>(v)); }

inline std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::int32_t GetI32(const std::uint8_t* p) { return static_cast<std::int32_t>(GetU32(p)); }
inline void PutU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void PutI32(std::uint8_t* p, std::int32_t v) { PutU32(p, static_cast<std::uint32_t>(v)); }

// A length-prefixed string field of `capacity` characters (capacity + 1 bytes). A length byte
// above the capacity is read as the capacity: the field never reads past its own bytes.
template <std::size_t N>
Text<N> GetString(const std::uint8_t* p, std::size_t capacity) {
  std::size_t n = p[0];
  if (n > capacity) n = capacity;
  return Text<N>(std::string_view(reinterpret_cast<const char*>(p + 1), n));
}

// Stores at most `capacity` characters of s; bytes behind the length are left as they were.
inline void PutString(std::uint8_t* p, std::size_t capacity, std::string_view s) {
  std::size_t n = s.size() < capacity ? s.size() : capacity;
  p[0] = static_cast<std::uint8_t>(n);
  for (std::size_t i = 0; i < n; ++i) p[1 + i] = static_cast<std::uint8_t>(s[i]);
}

}  // namespace kovarn
