#pragma once

#include <iostream>
#include <string_view>

// `TOOL --help` and `TOOL --version`, alike on every tool: the usage or the version on standard
// output, touching no file. True when the one argument was one of them and was answered.
inline bool AnsweredStandardOption(int argc, char** argv, std::string_view tool,
                                   std::string_view usage) {
  if (argc != 2) return false;
  const std::string_view word = argv[1];
  if (word == "--help") {
    std::cout << usage;
    return true;
  }
  if (word == "--version") {
    std::cout << tool << " " << KOVARN_VERSION << "\n";
    return true;
  }
  return false;
}
