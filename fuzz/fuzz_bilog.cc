// A fuzzed BILOG.BIN and command line on the well-formed board. Input: the command line
// (FuzzCommandLine); for new.zip and then alt.txt a Byte, 0 keeping the received file as the
// board has it, any other m making it a U16 times (1 + m % 16) bytes long; then the rest of the
// input is BILOG.BIN.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_door.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovarn;
  fuzz::Input in(data, size);
  fixture::Bbs bbs = fixture::SmallBbs();
  bbs.command_line = fuzz::FuzzCommandLine(in);
  for (const char* received : {"new.zip", "alt.txt"}) {
    std::uint8_t m = in.Byte();
    if (m != 0) bbs[received].bytes.assign(std::size_t{in.U16()} * (1 + m % 16), 'x');
  }
  bbs["bilog"].bytes = in.Rest();
  fuzz::RunAndCheck(bbs);
  return 0;
}
