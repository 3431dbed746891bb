#pragma once

// Standard error as the tests compare it. Every line the door writes there starts with its
// stamp, "2026-12-25 16:40:01 kovarn[user 2, C:\BIM\]: ": the date and time differ from run to
// run, so a test compares the rest of each line, or the stamp on its own.

#include <string>
#include <string_view>

namespace kovarn::testing {

// The lines with each well-formed stamp read as "kovarn: ", so that "kovarn: C:\BBS\... : why"
// can be compared whole. A line without a well-formed stamp stays as it is, and so fails the
// comparison.
std::string Unstamped(std::string_view errors);

// The stamp's part after the date and time, "kovarn[user 2, C:\BIM\]: ", of every line, one
// per line; a line without a well-formed stamp gives "(no stamp)".
std::string StampCallers(std::string_view errors);

}  // namespace kovarn::testing
