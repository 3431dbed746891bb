#pragma once

// What the fuzz targets share: an input read front to back in simple pieces, fuzzed variants of
// the small board's files, and a whole door run that traps on any broken invariant.
//
// Every target's input is a sequence of pieces read in a fixed order; a piece past the end of
// the input reads as zero bytes, so any input is valid. fuzz/make_corpus.py writes the seeds in
// the same order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/memory/memory_platform.h"
#include "tests/door_fixture.h"

namespace kovarn::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte();
  std::uint16_t U16();  // little-endian
  // Up to n bytes; fewer at the end of the input.
  std::string Bytes(std::size_t n);
  // A U16 length, then that many bytes.
  std::string Piece() { return Bytes(U16()); }
  std::string Rest() { return Bytes(size_ - at_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Changes one file of the board as the next input says, by a mode byte:
//   0 as the board has it;
//   1 replaced by a Piece;
//   2 cut or lengthened to a U16 size, new bytes all one Byte;
//   3 up to 7 patches, a Byte count, then each a U16 offset, a Byte length (below 64) and the
//     bytes, written over the file (lengthening it when they reach past its end);
//   4 absent;
//   5 read-only.
void FuzzFile(Input& in, fixture::BbsFile& file);

// The command line from the input: a Byte length and that many bytes, or the board's own
// command line for length 0. Its fourth word (the upload area's directory) is then replaced by
// one of the board's names, chosen by a Byte, so that the door never appends to a file that
// is no directory because a fuzzed word told it to; the other words and every separator stay.
std::string FuzzCommandLine(Input& in);

// Word n (from 1) of a command line, split at every run of bytes 0..32.
std::string Word(std::string_view command_line, int n);

// Lays the board, lets `setup` change the host, runs the door and checks the run; on exit code
// other than 0 or any broken invariant it prints what broke and traps.
void RunAndCheck(const fixture::Bbs& bbs,
                 const std::function<void(MemoryPlatform&)>& setup = nullptr);

// Prints the message and traps: for checks a target makes of its own.
[[noreturn]] void Violation(std::string_view what, const MemoryPlatform& host);

}  // namespace kovarn::fuzz
