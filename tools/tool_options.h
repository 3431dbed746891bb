#pragma once

#include <initializer_list>
#include <iostream>
#include <string>
#include <string_view>

#include "support/sysop_report.h"

// The first word of a tool's command line, taken alike by every program of the door:
// "--help" (or "-h") and "--version" answer on standard output and touch no file; any other
// word that begins with "-" and is none of the tool's own options is refused with one line on
// standard error and exit code 2, before anything is opened. Returns the exit code to end
// with, or -1 when the tool goes on with its own arguments.
inline int StandardOptionExit(int argc, char** argv, std::string_view tool, std::string_view usage,
                              std::initializer_list<std::string_view> own_options = {}) {
  if (argc < 2) return -1;
  const std::string_view word = argv[1];
  if (word.empty() || word.front() != '-') return -1;
  if (word == "--help" || word == "-h") {
    std::cout << usage;
    return 0;
  }
  if (word == "--version") {
    std::cout << tool << " " << KOVARN_VERSION << "\n";
    return 0;
  }
  for (std::string_view option : own_options) {
    if (word == option) return -1;
  }
  // The word as the terminal may show it: no control byte reaches it raw.
  std::string shown(word);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127) c = '?';
  }
  std::cerr << tool << ": " << kovarn::UnknownOptionWords(tool, shown).view() << "\n";
  return 2;
}
