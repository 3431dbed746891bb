#include "support/command_line.h"

namespace kovarn {

namespace {

bool Separates(char c) { return static_cast<unsigned char>(c) <= 32; }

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

}  // namespace kovarn
