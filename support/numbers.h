#pragma once

#include <cstdint>

#include "platform/text.h"

namespace kovarn {

// a + b, kept to the 64-bit range instead of overflowing.
std::int64_t SaturatedSum(std::int64_t a, std::int64_t b);
// The value, kept to [low, high].
std::int64_t Clamped(std::int64_t value, std::int64_t low, std::int64_t high);

// Decimal text of a value, the one number formatter of the door's lines: "-" for negatives,
// and no leading zeros unless width asks for at least that many digits ("07").
using NumberText = Text<20>;
NumberText IntText(std::int64_t value, int width = 1);
// Reads decimal or "$"-hexadecimal text after leading blanks and an optional sign; the
// digits must reach the end. Invalid text gives 0; valid values keep their low 16 bits.
std::int16_t TextInt(std::string_view text);

}  // namespace kovarn
