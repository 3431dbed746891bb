#pragma once

#include <cstdint>

#include "support/text.h"

namespace kovarn {

// Decimal text of a 32-bit value: no leading zeros, "-" for negatives.
Text12 IntText(std::int32_t value);
// Reads decimal or "$"-hexadecimal text after leading blanks and an optional sign; the
// digits must reach the end. Invalid text gives 0; valid values keep their low 16 bits.
std::int16_t TextInt(std::string_view text);

}  // namespace kovarn
