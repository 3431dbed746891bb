#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kovarn {

// A length-prefixed text of at most N characters, the form of every text in the BBS's
// files and of the door's own paths. Every change cuts at the capacity, so a joined text
// that would be longer simply keeps its first N characters.
template <std::size_t N>
struct Text {
  static_assert(N >= 1 && N <= 255, "a length byte holds at most 255");
  static constexpr std::size_t kCapacity = N;

  std::uint8_t length = 0;
  char chars[N] = {};

  Text() = default;
  Text(std::string_view s) { Assign(s); }  // NOLINT: texts convert like the strings they stand for

  std::size_t size() const { return length; }
  bool empty() const { return length == 0; }
  std::string_view view() const { return std::string_view(chars, length); }
  operator std::string_view() const { return view(); }  // NOLINT
  char operator[](std::size_t i) const { return chars[i]; }
  char& operator[](std::size_t i) { return chars[i]; }
  char back() const { return chars[length - 1]; }

  void Clear() { length = 0; }
  void Assign(std::string_view s) {
    length = 0;
    Append(s);
  }
  void Append(std::string_view s) {
    for (char c : s) {
      if (length == N) return;
      chars[length++] = c;
    }
  }
  void Append(char c) {
    if (length < N) chars[length++] = c;
  }
  // Drops characters from the end until at most n remain.
  void Cut(std::size_t n) {
    if (n < length) length = static_cast<std::uint8_t>(n);
  }
  void Erase(std::size_t pos, std::size_t count) {
    if (pos >= length) return;
    if (count > length - pos) count = length - pos;
    for (std::size_t i = pos; i + count < length && i + count < N; ++i) chars[i] = chars[i + count];
    length = static_cast<std::uint8_t>(length - count);
  }
  // Inserts c before position pos; a full text loses its last character.
  void Insert(std::size_t pos, char c) {
    if (pos > length) pos = length;
    std::size_t last = length < N ? length : N - 1;
    for (std::size_t i = last; i > pos; --i) chars[i] = chars[i - 1];
    if (pos < N) chars[pos] = c;
    if (length < N) ++length;
  }
};

template <std::size_t N>
bool operator==(const Text<N>& a, std::string_view b) {
  return a.view() == b;
}

using Text255 = Text<255>;
using Text79 = Text<79>;
using Text45 = Text<45>;
using Text36 = Text<36>;
using Text12 = Text<12>;
using Text8 = Text<8>;

}  // namespace kovarn
