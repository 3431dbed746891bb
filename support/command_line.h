#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "platform/text.h"

namespace kovarn {

// Where word n (from 1) of a command line starts and how many bytes it has: the words split
// at every run of bytes 0..32, no quoting. A word that is not there starts at the line's end
// and is empty. The one split of every command line: the door's, the check's, the fuzzers'.
struct WordSpan {
  std::size_t start = 0;
  std::size_t length = 0;
};
WordSpan ParamSpan(std::string_view command_line, int n);

// Parameter n (from 1) of the door's command line; a word that is not there is the empty text.
Text255 ParamStr(std::string_view command_line, int n);

// The caller's user number as the door books to it: parameter 2 of the door's parameters read
// by TextInt (a word that is no number gives 0).
std::int16_t CallerNumber(std::string_view parameters);

// Whether a first word is one of the sysop's options ("--check", "--help", a mistyped one): a
// word that begins with "-". The BBS passes a literal such as "A" or "Q" as parameter 1, never
// such a word.
bool IsOptionWord(std::string_view word);

// The parameters of a door run in the command line: all of it, or what follows a first word
// that is an option ("--check" looks at the run those parameters would make).
std::string_view DoorParameters(std::string_view command_line);

// A directory named by an environment variable, as the door uses it: ending with its separator
// (a host path's "/" counts as one), fallback when the variable is unset or empty.
Text255 DirectoryVariable(Platform& host, std::string_view variable, std::string_view fallback);

}  // namespace kovarn
