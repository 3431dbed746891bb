#include "support/cp437.h"

#include <gtest/gtest.h>

namespace kovarn {
namespace {

TEST(Cp437, HighBytesAreTheirUnicodeCharacters) {
  const struct {
    std::uint8_t byte;
    std::string_view utf8;
  } kRows[] = {
      {0x80, "\xC3\x87"},      // C cedilla
      {0x9E, "\xE2\x82\xA7"},  // peseta sign
      {0xB0, "\xE2\x96\x91"},  // light shade
      {0xE1, "\xC3\x9F"},      // sharp s
      {0xFE, "\xE2\x96\xA0"},  // black square
      {0xFF, "\xC2\xA0"},      // no-break space
  };
  for (const auto& row : kRows) EXPECT_EQ(Cp437ToUtf8(row.byte), row.utf8) << int{row.byte};
  EXPECT_EQ(Cp437ToUtf8('A'), "");
}

}  // namespace
}  // namespace kovarn
