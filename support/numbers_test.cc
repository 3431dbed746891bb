#include "support/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kovarn {
namespace {

TEST(IntText, DecimalWithoutPaddingOverTheWholeRange) {
  const struct {
    std::int32_t value;
    std::string text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {-45, "-45"},
      {94, "94"},
      {2147483647, "2147483647"},
      {-2147483647 - 1, "-2147483648"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IntText(c.value).view(), c.text) << "value " << c.value;
  }
}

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
