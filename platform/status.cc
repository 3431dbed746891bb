/*
 * Prints a status for test failure messages and the like: the kind's name, then the host's words
 * in brackets if there are any.
 */
#include "platform/status.h"

#include <ostream>

namespace kovarn {

void PrintTo(Status::Kind kind, std::ostream* out) {
  // Indexed by the enum's value, so the names must stay in the order of Status::Kind.
  static constexpr const char* kNames[] = {"kOk",       "kNotFound", "kNoMatch",  "kDirectory",
                                           "kUnmapped", "kReadOnly", "kIoError",  "kShortRead",
                                           "kBusy",     "kNotSupported"};
  if (kind < sizeof kNames / sizeof kNames[0]) {
    *out << kNames[kind];
  } else {
    *out << "kind " << static_cast<int>(kind);
  }
}

void PrintTo(const Status& status, std::ostream* out) {
  PrintTo(status.kind(), out);
  if (!status.words().empty()) *out << " (" << status.words() << ")";
}

}  // namespace kovarn
