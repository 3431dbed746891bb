/*
 * Splits command lines into words and reads the door's parameters from them. ParamSpan does the
 * split, and the parameter functions build on the span it returns. DirectoryVariable works on the
 * environment instead.
 */
#include "support/command_line.h"

#include "platform/dos_names.h"
#include "support/numbers.h"

namespace kovarn {

namespace {

// Compared unsigned: where char is signed, bytes from 128 up would be negative and count as
// separators.
bool Separates(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

WordSpan ParamSpan(std::string_view command_line, int n) {
  std::size_t i = 0;
  // With n below 1 no word ever matches, so the loop runs to the line's end and returns the empty
  // span.
  for (int word = 1;; ++word) {
    while (i < command_line.size() && Separates(command_line[i])) ++i;
    if (i == command_line.size()) return {i, 0};
    const std::size_t start = i;
    while (i < command_line.size() && !Separates(command_line[i])) ++i;
    if (word == n) return {start, i - start};
  }
}

Text255 ParamStr(std::string_view command_line, int n) {
  const WordSpan word = ParamSpan(command_line, n);
  return Text255(command_line.substr(word.start, word.length));
}

std::int16_t CallerNumber(std::string_view parameters) {
  return TextInt(ParamStr(parameters, 2));
}

bool IsOptionWord(std::string_view word) { return !word.empty() && word.front() == '-'; }

std::string_view DoorParameters(std::string_view command_line) {
  const WordSpan first = ParamSpan(command_line, 1);
  if (!IsOptionWord(command_line.substr(first.start, first.length))) return command_line;
  // The rest keeps its leading blank, which the next split skips: "--check A 7" leaves " A 7",
  // whose parameter 2 is "7".
  return command_line.substr(first.start + first.length);
}

Text255 DirectoryVariable(Platform& host, std::string_view variable, std::string_view fallback) {
  Text255 path;
  if (!host.GetEnvironment(variable, &path) || path.empty()) path.Assign(fallback);
  // A full text has no room left and stays as it is.
  if (path.empty() || !IsSeparator(path.back())) path.Append('\\');
  return path;
}

}  // namespace kovarn
