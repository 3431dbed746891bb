#pragma once

// Small builders of record bytes shared by the tests: length-prefixed texts, recognisable
// fillers, and the STATUS.DAT and BIMODEM.CFG records of a test board.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bbsfiles/status_record.h"
#include "handoff/bimodem_config.h"

namespace kovarn::testing {

// A length-prefixed text at `at`: the length byte, then the characters.
inline void PutText(std::string& bytes, std::size_t at, std::string_view text) {
  bytes[at] = static_cast<char>(text.size());
  bytes.replace(at + 1, text.size(), text);
}

// Bytes that differ from place to place and from seed to seed, so a byte moved or lost shows.
inline std::string Filler(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed * 31) % 251);
  return bytes;
}

inline std::int16_t I16At(const std::string& bytes, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                   static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

// STATUS.DAT with the data and log paths; every setting 0.
inline std::string StatusBytes(std::string_view data_path, std::string_view log_path) {
  std::string bytes(kStatusRecordSize, '\0');
  PutText(bytes, kDataPathAt, data_path);
  PutText(bytes, kLogPathAt, log_path);
  return bytes;
}

// BIMODEM.CFG whose two receive directories are empty; the other settings are filler.
inline std::string ConfigBytes() {
  std::string bytes(kBimodemConfigSize, 'c');
  bytes[kReceiveDirAt] = 0;
  bytes[kAltReceiveDirAt] = 0;
  return bytes;
}

}  // namespace kovarn::testing
