/*
 * Turns the fixed-width text fields of one log record into bounded strings, never reading past the
 * field's end.
 */
#include "translog/transfer_log_record.h"

namespace kovarn {

Text79 PathText(const std::uint8_t* record) {
  Text79 path;
  for (std::size_t i = 0; i < kPathTextLength; ++i) {
    std::uint8_t byte = record[kPathTextAt + i];
    if (byte == 0 && i > 0) break;
    // The NUL test matters only at i = 0; a later NUL has already left the loop.
    if (byte != 0 && byte != ' ') path.Append(static_cast<char>(byte));
  }
  return path;
}

Text45 DescText(const std::uint8_t* record) {
  Text45 description;
  for (std::size_t i = 0; i < kDescTextLength; ++i) {
    std::uint8_t byte = record[kDescTextAt + i];
    if (byte == 0) break;
    description.Append(static_cast<char>(byte));
  }
  return description;
}

}  // namespace kovarn
