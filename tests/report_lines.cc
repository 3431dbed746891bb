/*
 * Splits captured error text into lines, measures the stamp at the head of each, and rebuilds the
 * text with that stamp either shortened or kept alone without its date and time.
 */
#include "tests/report_lines.h"

#include <cctype>

namespace kovarn::testing {

namespace {

// The length of the stamp that starts line, "YYYY-MM-DD HH:MM:SS kovarn[user N, KVCFG]: ",
// and of its date and time with the blank behind them; 0 when the line has no such stamp.
std::size_t StampLength(std::string_view line, std::size_t* clock_length) {
  // A '0' here accepts any digit and every other character must match exactly, so only the shape
  // is checked: month 99 passes.
  static constexpr std::string_view kClock = "0000-00-00 00:00:00 ";
  if (line.size() < kClock.size()) return 0;
  for (std::size_t i = 0; i < kClock.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (kClock[i] == '0' ? !digit : line[i] != kClock[i]) return 0;
  }
  std::string_view rest = line.substr(kClock.size());
  static constexpr std::string_view kCaller = "kovarn[user ";
  if (rest.substr(0, kCaller.size()) != kCaller) return 0;
  std::size_t i = kCaller.size();
  // A negative user number also counts as well-formed.
  if (i < rest.size() && rest[i] == '-') ++i;
  const std::size_t digits = i;
  while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i])) != 0) ++i;
  if (i == digits || rest.substr(i, 2) != ", ") return 0;
  // The first "]: " after the comma ends the stamp; a later one belongs to the message.
  const std::size_t end = rest.find("]: ", i + 2);
  if (end == std::string_view::npos) return 0;
  *clock_length = kClock.size();
  // end counts from rest, not line: for "kovarn[user 2, C:\BIM\]: " it is 22, giving 20 + 22 + 3 =
  // 45.
  return kClock.size() + end + 3;
}

// Newlines are copied only where the input has them, so a missing final newline stays missing and
// empty input gives empty output.
template <typename Each>
std::string EachLine(std::string_view errors, Each each) {
  std::string out;
  while (!errors.empty()) {
    const std::size_t end = errors.find('\n');
    const std::string_view line = errors.substr(0, end);
    each(line, out);
    if (end == std::string_view::npos) break;
    out += '\n';
    errors.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace

std::string Unstamped(std::string_view errors) {
  return EachLine(errors, [](std::string_view line, std::string& out) {
    std::size_t clock = 0;
    const std::size_t stamp = StampLength(line, &clock);
    if (stamp == 0) {
      out += line;
    } else {
      out += "kovarn: ";
      out += line.substr(stamp);
    }
  });
}

std::string StampCallers(std::string_view errors) {
  return EachLine(errors, [](std::string_view line, std::string& out) {
    std::size_t clock = 0;
    const std::size_t stamp = StampLength(line, &clock);
    out += stamp == 0 ? std::string_view("(no stamp)") : line.substr(clock, stamp - clock);
  });
}

}  // namespace kovarn::testing
