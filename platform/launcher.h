#pragma once

// The launch rules every host follows: how KOVARN_LAUNCHER is read, and what command text a
// host passes on.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kovarn {

// KOVARN_LAUNCHER names a command that starts the transfer program in its place: its words,
// separated by blanks or tabs, run with the program's host path and the command text behind.
inline constexpr char kLauncherVariable[] = "KOVARN_LAUNCHER";
// The longest setting taken. A longer one is not cut, since a cut command is another command:
// nothing is launched.
inline constexpr std::size_t kMaxLauncherText = 4095;
inline constexpr std::string_view kLauncherTooLongWords =
    "KOVARN_LAUNCHER: longer than 4095 characters";

// The longest command text a host passes on; a longer one, or one holding a NUL byte, is never
// passed cut: nothing is launched. The door itself passes at most 126 characters.
inline constexpr std::size_t kMaxCommandText = 1023;
inline constexpr std::string_view kCommandTextTooLongWords =
    "the command text is longer than 1023 characters or holds a NUL byte";

enum class LauncherUse : std::uint8_t {
  kNone,     // not set, or blanks only: the program is run directly
  kWords,    // the program is run through the setting's words
  kTooLong,  // longer than kMaxLauncherText: nothing is launched
};

template <typename Char>
struct Launcher {
  LauncherUse use = LauncherUse::kNone;
  // The setting without the blanks around its words.
  std::basic_string_view<Char> words;
};

template <typename Char>
constexpr bool IsLauncherBlank(Char c) {
  return c == Char(' ') || c == Char('\t');
}

// What a KOVARN_LAUNCHER setting asks for; a setting that is not there is the empty one. In the
// host's own characters, so that a host with wide names reads it as it is.
template <typename Char>
constexpr Launcher<Char> ParseLauncher(std::basic_string_view<Char> setting) {
  Launcher<Char> launcher;
  if (setting.size() > kMaxLauncherText) {
    launcher.use = LauncherUse::kTooLong;
    return launcher;
  }
  std::size_t start = 0, end = setting.size();
  while (start < end && IsLauncherBlank(setting[start])) ++start;
  while (end > start && IsLauncherBlank(setting[end - 1])) --end;
  launcher.words = setting.substr(start, end - start);
  launcher.use = launcher.words.empty() ? LauncherUse::kNone : LauncherUse::kWords;
  return launcher;
}

// Takes the first word from *words into *word; false when no word is left.
template <typename Char>
constexpr bool NextLauncherWord(std::basic_string_view<Char>* words,
                                std::basic_string_view<Char>* word) {
  std::size_t start = 0;
  while (start < words->size() && IsLauncherBlank((*words)[start])) ++start;
  std::size_t end = start;
  while (end < words->size() && !IsLauncherBlank((*words)[end])) ++end;
  *word = words->substr(start, end - start);
  words->remove_prefix(end);
  return !word->empty();
}

// Whether a host passes the command text on.
constexpr bool CommandTextFits(std::string_view command_text) {
  return command_text.size() <= kMaxCommandText &&
         command_text.find('\0') == std::string_view::npos;
}

}  // namespace kovarn
