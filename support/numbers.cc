/*
 * Does arithmetic that stops at its limits, and converts between integers and text. The formatter
 * covers the whole signed 64-bit range, while the reader narrows to 16 bits. Since bad text also
 * reads as 0, a caller cannot tell it from a written zero.
 */
#include "support/numbers.h"

#include <limits>

namespace kovarn {

std::int64_t SaturatedSum(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // Only operands of the same sign can overflow, so the sign of b alone tells which end was
  // passed.
  return b < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

std::int64_t Clamped(std::int64_t value, std::int64_t low, std::int64_t high) {
  return value < low ? low : value > high ? high : value;
}

NumberText IntText(std::int64_t value, int width) {
  char digits[20];
  int n = 0;
  // Work on the magnitude as unsigned so that the most negative value is written correctly.
  std::uint64_t rest =
      value < 0 ? 0u - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // Digits come out lowest first and are appended in reverse below. The body runs once before the
  // test, so 0 still gives "0".
  do {
    digits[n++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0 || (n < width && n < static_cast<int>(sizeof digits)));
  NumberText text;
  if (value < 0) text.Append('-');
  while (n > 0) text.Append(digits[--n]);
  return text;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::int16_t TextInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i == text.size()) return 0;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    int digit = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return 0;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    // Checked at each digit, before value could wrap its 64 bits. The limit is on the magnitude,
    // so "-2147483648" gives 0.
    if (value > (hex ? 0xFFFFFFFFull : 2147483647ull)) return 0;
  }
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  if (negative) bits = 0u - bits;
  // 40000 is 0x9C40, which reads as -25536 in 16 signed bits.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
}

}  // namespace kovarn
