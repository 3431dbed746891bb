// The local console: standard output, with ANSI escapes only on a terminal.

#include <cstdio>
#include <cstdlib>

#include "platform/posix/posix_platform.h"

namespace kovarn {

namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, light gray) to ANSI's
// (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

int AnsiForeground(int pc_color) {
  const int base = kAnsiOfPc[pc_color & 7];
  return (pc_color & 8) != 0 ? 90 + base : 30 + base;
}

int AnsiBackground(int pc_color) { return 40 + kAnsiOfPc[pc_color & 7]; }

void PosixPlatform::Escape(const char* sequence) {
  if (ansi_) std::fputs(sequence, stdout);
}

void PosixPlatform::Write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void PosixPlatform::EndLine() {
  // A terminal shows each line as it comes. A pipe or a file gets the lines in stdio's bounded
  // buffer, a host write for each bufferful instead of each line; FlushConsole empties it
  // before anything that waits or hands over, and before a line on standard error.
  std::fwrite("\r\n", 1, 2, stdout);
  if (!console_buffered_) std::fflush(stdout);
}

void PosixPlatform::EndHostLine() {
  std::fwrite("\n", 1, 1, stdout);
  if (!console_buffered_) std::fflush(stdout);
}

// A write that fails (a closed pipe: SIGPIPE is ignored) is dropped, as it is on every line.
void PosixPlatform::FlushConsole() { std::fflush(stdout); }

void PosixPlatform::SetTextColor(int color) {
  char sequence[32];
  std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dm", AnsiForeground(color),
                (color & kBlink) != 0 ? 5 : 25);
  Escape(sequence);
}

void PosixPlatform::SetBackground(int color) {
  char sequence[32];
  std::snprintf(sequence, sizeof sequence, "\x1b[%dm", AnsiBackground(color));
  Escape(sequence);
}

void PosixPlatform::RestoreColors() { Escape("\x1b[0m"); }

void PosixPlatform::MoveCursor(int column, int row) {
  char sequence[32];
  std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row, column);
  Escape(sequence);
}

void PosixPlatform::ClearScreen() { Escape("\x1b[2J"); }

void PosixPlatform::ClearToEndOfLine() { Escape("\x1b[K"); }

// The console reads text in the character set of the door's locale, found as the C library
// finds it (LC_ALL, then LC_CTYPE, then LANG): UTF-8 when its codeset says so ("C.UTF-8",
// "de_DE.utf8@euro"). Any other one may read bytes 128..255 as control codes.
ConsoleCharset PosixPlatform::ConsoleCharacterSet() {
  const char* locale = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') {
      locale = value;
      break;
    }
  }
  if (locale == nullptr) return ConsoleCharset::kAsciiOnly;
  std::string_view name(locale);
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return ConsoleCharset::kAsciiOnly;
  std::string_view codeset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
  char folded[8];
  std::size_t n = 0;
  for (char c : codeset) {
    if (c == '-' || c == '_') continue;
    if (n == sizeof folded) return ConsoleCharset::kAsciiOnly;
    folded[n++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return std::string_view(folded, n) == "utf8" ? ConsoleCharset::kUtf8
                                                : ConsoleCharset::kAsciiOnly;
}

}  // namespace kovarn
