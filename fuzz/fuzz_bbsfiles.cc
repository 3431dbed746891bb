// The BBS's own files fuzzed under a log that books in every way. Input: a Byte choosing the
// user number; a Byte of flags (bit 0: a subdirectory SUB.DIR lies among the *.DIR files;
// bit 1: the upload area is GENERAL.DIR); then FuzzFile for STATUS.DAT, SYSOP.LOG, GENERAL.DIR,
// UPLOADS.DIR, USER.LST and ZLOG.DAT, in that order.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz/fuzz_door.h"

namespace {

// Numbers of records in USER.LST and around it, and texts that read as numbers or not.
constexpr std::string_view kUserNumbers[] = {"2",   "0",  "3",     "4",    "-1",
                                             "abc", "$1", "65538", "32767"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovarn;
  fuzz::Input in(data, size);
  fixture::Bbs bbs = fixture::SmallBbs();
  std::string_view user = kUserNumbers[in.Byte() % std::size(kUserNumbers)];
  std::uint8_t flags = in.Byte();
  std::string_view dir = flags & 2 ? fixture::kGeneralDir : fixture::kUploadsDir;
  bbs.command_line = "Q " + std::string(user) + " U " + std::string(dir) + " 45 JOHN DOE";
  for (const char* role : {"status", "log", "general", "uploads", "user", "zlog"}) {
    fuzz::FuzzFile(in, bbs[role]);
  }
  bbs["bilog"].bytes = fixture::MixedLog();
  fuzz::RunAndCheck(bbs, [flags](MemoryPlatform& host) {
    if (flags & 1) host.AddDirectory("C:\\BBS\\DATA\\SUB.DIR");
  });
  return 0;
}
