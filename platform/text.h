#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace kovarn {

// A length-prefixed text of at most N characters, the form of every text in the BBS's
// files and of the door's own paths. Every change cuts at the capacity, so a joined text
// that would be longer simply keeps its first N characters. Texts of up to 255 characters
// keep their length in a byte, as the BBS's files do; the door's wider work texts (full file
// names, console lines) in two.
template <std::size_t N>
struct Text {
  static_assert(N >= 1 && N <= 65535, "a text's length fits in two bytes");
  static constexpr std::size_t kCapacity = N;
  using Length = std::conditional_t<(N <= 255), std::uint8_t, std::uint16_t>;

  Length length = 0;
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
    if (n < length) length = static_cast<Length>(n);
  }
  void Erase(std::size_t pos, std::size_t count) {
    if (pos >= length) return;
    if (count > length - pos) count = length - pos;
    for (std::size_t i = pos; i + count < length && i + count < N; ++i) chars[i] = chars[i + count];
    length = static_cast<Length>(length - count);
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

// Two texts compare by their characters; without this, a != b between two texts has two
// readings in C++20 (either side converted), which clang rejects.
template <std::size_t N, std::size_t M>
bool operator==(const Text<N>& a, const Text<M>& b) {
  return a.view() == b.view();
}

// A file's full name as the door forms it, a path and a bare name joined: room for the longest
// path the BBS's files or the environment can give (255) and the longest bare name (255), so
// no name is ever cut before the host sees it; the host's own limit is the only one.
inline constexpr std::size_t kFullNameLength = 2 * 255 + 2;
using FullName = Text<kFullNameLength>;

using Text255 = Text<255>;
using Text79 = Text<79>;
using Text45 = Text<45>;
using Text36 = Text<36>;
using Text12 = Text<12>;
using Text8 = Text<8>;

}  // namespace kovarn
