// The local console: the Windows console with text attributes, or raw bytes on a pipe or file.

#include <cstdio>

#include "platform/win32/win32_host.h"

namespace kovarn {

void Win32Platform::Write(std::string_view text) {
  if (console_ == nullptr) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return;
  }
  // Code page 437 shown as it is on DOS, whatever the console's code page: the console's code
  // page is never changed, since the change would outlive the door.
  while (!text.empty()) {
    const std::size_t piece = text.size() < 256 ? text.size() : 256;
    wchar_t wide[257];
    DWORD written = 0;
    if (WideFromDos(text.substr(0, piece), wide, 257)) {
      WriteConsoleW(console_, wide, static_cast<DWORD>(std::wcslen(wide)), &written, nullptr);
    }
    text.remove_prefix(piece);
  }
}

void Win32Platform::EndLine() {
  // A console shows each line as it comes. A pipe or a file gets the lines in stdio's bounded
  // buffer, a host write for each bufferful instead of each line; FlushConsole empties it
  // before anything that waits or hands over, and before a line on standard error.
  Write("\r\n");
}

void Win32Platform::EndHostLine() { EndLine(); }

// A write that fails (a closed pipe) is dropped, as it is on every line.
void Win32Platform::FlushConsole() {
  if (console_ == nullptr) std::fflush(stdout);
}

void Win32Platform::SetAttributes(unsigned short attributes) {
  attributes_ = attributes;
  if (colors_) SetConsoleTextAttribute(console_, attributes);
}

// The PC colour byte is the console's attribute byte. Its bit 7 is a bright background on
// Windows where it blinks on a PC.
void Win32Platform::SetTextColor(int color) {
  SetAttributes(static_cast<unsigned short>((attributes_ & 0x70) | (color & 0x8F)));
}

void Win32Platform::SetBackground(int color) {
  SetAttributes(static_cast<unsigned short>((attributes_ & 0x8F) | ((color & 7) << 4)));
}

void Win32Platform::RestoreColors() { SetAttributes(saved_attributes_); }

// Cursor and clearing are relative to the visible window, as on a PC's screen.
void Win32Platform::MoveCursor(int column, int row) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!colors_ || !GetConsoleScreenBufferInfo(console_, &info)) return;
  COORD at = {static_cast<SHORT>(info.srWindow.Left + column - 1),
              static_cast<SHORT>(info.srWindow.Top + row - 1)};
  SetConsoleCursorPosition(console_, at);
}

void Win32Platform::FillFrom(int column, int row, int count) {
  if (count <= 0) return;
  COORD at = {static_cast<SHORT>(column), static_cast<SHORT>(row)};
  DWORD done = 0;
  FillConsoleOutputCharacterW(console_, L' ', static_cast<DWORD>(count), at, &done);
  FillConsoleOutputAttribute(console_, attributes_, static_cast<DWORD>(count), at, &done);
}

void Win32Platform::ClearScreen() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!colors_ || !GetConsoleScreenBufferInfo(console_, &info)) return;
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  for (int row = info.srWindow.Top; row <= info.srWindow.Bottom; ++row) {
    FillFrom(info.srWindow.Left, row, width);
  }
  SetConsoleCursorPosition(console_, COORD{info.srWindow.Left, info.srWindow.Top});
}

void Win32Platform::ClearToEndOfLine() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!colors_ || !GetConsoleScreenBufferInfo(console_, &info)) return;
  FillFrom(info.dwCursorPosition.X, info.dwCursorPosition.Y,
           info.srWindow.Right - info.dwCursorPosition.X + 1);
}

// Write shows code page 437 on the console itself; raw bytes to a pipe or a file may reach a
// terminal that reads some of them as control codes.
ConsoleCharset Win32Platform::ConsoleCharacterSet() {
  return console_ != nullptr ? ConsoleCharset::kCodePage437 : ConsoleCharset::kAsciiOnly;
}

}  // namespace kovarn
