/*
 * Pins both directions of the number conversion with tables of literal results. Formatting is
 * checked at the ends of the 64-bit range and with a minimum width; reading is checked for its
 * syntax, for the limit on the digits and for what is left after the cut to 16 bits.
 */
#include "support/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kovarn {
namespace {

// The width is a minimum: 7 at width 2 gains a zero, while 123 at width 2 keeps its three digits.
TEST(IntText, DecimalWithoutPaddingOverTheWholeRange) {
  const struct {
    std::int64_t value;
    int width;
    std::string text;
  } cases[] = {
      {0, 1, "0"},
      {7, 1, "7"},
      {-45, 1, "-45"},
      {94, 1, "94"},
      {2147483647, 1, "2147483647"},
      {-2147483647 - 1, 1, "-2147483648"},
      {5368709120, 1, "5368709120"},  // a 5 GB file's size
      {INT64_MAX, 1, "9223372036854775807"},
      {INT64_MIN, 1, "-9223372036854775808"},
      {7, 2, "07"},
      {2026, 4, "2026"},
      {0, 2, "00"},
      {123, 2, "123"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IntText(c.value, c.width).view(), c.text) << "value " << c.value << ", width " << c.width;
  }
}

// 70000 is accepted and keeps 70000 - 65536 = 4464, but 2147483648 is past the decimal limit and
// gives 0, as invalid text does.
TEST(TextInt, ReadsValidTextAndGivesZeroForTheRest) {
  const struct {
    std::string text;
    std::int16_t value;
  } cases[] = {
      {"", 0},
      {"12", 12},
      {"  12", 12},
      {"12 ", 0},
      {"+7", 7},
      {"-7", -7},
      {"007", 7},
      {"$1F", 31},
      {"$1f", 31},
      {"-$10", -16},
      {"-", 0},
      {"$", 0},
      {"+$", 0},
      {"   ", 0},
      {"- 7", 0},
      {"1x", 0},
      {"\t12", 0},  // a tab is no blank
      {"32767", 32767},
      {"32768", -32768},
      {"40000", -25536},
      {"65536", 0},
      {"70000", 4464},
      {"2147483647", -1},
      {"2147483648", 0},
      {"-2147483648", 0},
      {"$FFFFFFFF", -1},
      {"$80000000", 0},
      {"$100000000", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextInt(c.text), c.value) << "text '" << c.text << "'";
  }
}

}  // namespace
}  // namespace kovarn
