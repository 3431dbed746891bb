#include "support/command_line.h"

#include "platform/dos_names.h"

namespace kovarn {

namespace {

bool Separates(char c) { return static_cast<unsigned char>(c) <= 32; }

// The index just behind the first word.
std::size_t AfterFirstWord(std::string_view command_line) {
  std::size_t i = 0;
  while (i < command_line.size() && Separates(command_line[i])) ++i;
  while (i < command_line.size() && !Separates(command_line[i])) ++i;
  return i;
}

}  // namespace

Text255 ParamStr(std::string_view command_line, int n) {
  std::size_t i = 0;
  for (int word = 1;; ++word) {
    while (i < command_line.size() && Separates(command_line[i])) ++i;
    if (i == command_line.size()) return Text255();
    std::size_t start = i;
    while (i < command_line.size() && !Separates(command_line[i])) ++i;
    if (word == n) return Text255(command_line.substr(start, i - start));
  }
}

std::string_view DoorParameters(std::string_view command_line) {
  if (ParamStr(command_line, 1) != "--check") return command_line;
  return command_line.substr(AfterFirstWord(command_line));
}

Text255 DirectoryVariable(Platform& host, std::string_view variable, std::string_view fallback) {
  Text255 path;
  if (!host.GetEnvironment(variable, &path) || path.empty()) path.Assign(fallback);
  // A full text has no room left and stays as it is.
  if (path.empty() || !IsSeparator(path.back())) path.Append('\\');
  return path;
}

}  // namespace kovarn
