#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kovarn {

// The DOS name rule, one for every host: which bytes separate, how letters compare, and what
// a search pattern fits. The hosts map names with it and the door splits names with it, so a
// name means the same on the in-memory host as on a real one.

// Both "\" and "/" separate directories.
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Capitals for "a".."z" only; every other byte (code page 437 letters included) stays, as
// DOS compares names.
inline char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// A name holding a NUL byte names no file: a host would end the name there and open another.
inline bool NamesNoFile(std::string_view name) { return name.find('\0') != std::string_view::npos; }

// Whether a byte may stand in a DOS file or directory name: letters, digits and !#$%&'()-@^_`{}~.
bool IsDosNameChar(char c);
// Whether a file or directory name reads the same in DOS: 1 to 8 characters, optionally a dot
// and 1 to 3 more, of the characters DOS allows in names. Any other name shows under a made-up
// NAME~N in DOSBox, or not at all.
bool IsPlainDosName(std::string_view name);
// Whether DOS opens the name as a device (CON, NUL, COM1, ...), in any directory and with any
// extension.
bool IsDeviceName(std::string_view name);

// DOS's limits: a directory's path (after "X:\") and a full name (drive, path and name).
inline constexpr std::size_t kDosPathLimit = 64;
inline constexpr std::size_t kDosNameLimit = 79;

// Whether two names are the same letters without regard to case.
bool SameDosName(std::string_view a, std::string_view b);

// The drive letter of a name that starts with "X:", in capitals; 0 for any other name.
char DosDrive(std::string_view name);

// Takes the next directory or file name off the front of rest and sets *component to it;
// empty components (doubled or trailing separators) are skipped. False when none is left.
bool NextComponent(std::string_view& rest, std::string_view* component);

// The one spelling of a name that every spelling of it folds to: capitals, "\" for either
// separator, runs of separators as one and none at the end, a drive's root for "X:". Two names
// of one file fold alike; the in-memory host keys its files by it.
std::string FoldedDosName(std::string_view name);

// Whether a bare name fits a DOS pattern with * and ?, letters compared without case.
// A pattern ending in ".*" also fits a name without any dot, as "*.*" fits "README".
bool DosNameMatches(std::string_view pattern, std::string_view name);

// Splits a search pattern such as "C:\BBS\DATA\*.DIR" into the directory to list ("C:\BBS\DATA\",
// with its separator or drive) and the bare pattern ("*.DIR"). Trailing separators are skipped,
// so "C:\BBS\DATA\" looks for the entry DATA in "C:\BBS\".
void SplitDosPattern(std::string_view pattern, std::string_view* directory, std::string_view* mask);

}  // namespace kovarn
