// A fuzzed BIMODEM.CFG, command line and hand-off around a log that books in every way.
// Input: a Byte of flags (bits 0-2: the form of KVCFG; bits 3-4: BIMODEM.PTH there, absent, or
// a directory of that name; bit 5: no KO-VARN.PTH; bit 6: an earlier BMPATH.OLD; bit 7: the
// transfer program writes over record 0 of its configuration); a Byte of path-file states
// (bit 0: BMPATH.OLD read-only, bit 1: BMPATH.OLD a directory, bit 2: KO-VARN.PTH read-only,
// bit 3: BIMODEM.PTH read-only); a Byte for the hour (bit 7:
// Scroll Lock on) and one for the minute; the command line (FuzzCommandLine); then FuzzFile for
// BIMODEM.CFG; then a Byte of what came before and around the run (bits 0-1: 1 a KO-VARN.SAV
// that a run killed while BIMODEM.CFG was patched left, with the file patched, 2 the same and
// then FuzzFile for KO-VARN.SAV; bit 2: the transfer program leaves BILOG.BIN as it lies; bit
// 3: a stop before the launch).
//
// Besides the checks after the run, the configuration is checked while the transfer program
// runs: as it was, or with exactly the caller's upload path in its receive directory.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_door.h"
#include "handoff/kept_config.h"

namespace {

constexpr std::optional<std::string_view> kConfigPaths[] = {
    "C:\\BIM", "C:\\BIM\\", "c:/bim/", std::nullopt, "", "C:\\BIM\\\\", "C:\\bim", "C:\\BIM",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovarn;
  fuzz::Input in(data, size);
  fixture::Bbs bbs = fixture::SmallBbs();
  std::uint8_t flags = in.Byte();
  std::uint8_t path_states = in.Byte();
  std::uint8_t hour = in.Byte();
  std::uint8_t minute = in.Byte();
  bbs.command_line = fuzz::FuzzCommandLine(in);
  fuzz::FuzzFile(in, bbs["config"]);
  bbs["bilog"].bytes = fixture::MixedLog();

  if (std::optional<std::string_view> path = kConfigPaths[flags & 7]) {
    bbs.environment["KVCFG"] = std::string(*path);
  } else {
    bbs.environment.erase("KVCFG");
  }
  bool pth_directory = (flags >> 3 & 3) == 2;
  if ((flags >> 3 & 3) != 0) bbs["bimodem.pth"].present = false;
  if (flags & 32) bbs["ko-varn.pth"].present = false;
  bbs["ko-varn.pth"].read_only = path_states & 4;
  bbs["bimodem.pth"].read_only = path_states & 8;
  bool scribble = flags & 128;

  // What the run finds as BIMODEM.CFG once a whole leftover KO-VARN.SAV is put back.
  std::string expected = bbs["config"].bytes;
  const std::uint8_t around = in.Byte();
  if ((around & 3) != 0 && expected.size() >= kBimodemConfigSize) {
    fixture::CutShort(bbs, 7);
    if ((around & 3) == 2) fuzz::FuzzFile(in, bbs["kept"]);
    const fixture::BbsFile& kept = bbs["kept"];
    const auto* record = reinterpret_cast<const std::uint8_t*>(kept.bytes.data());
    const bool whole = kept.present && !kept.read_only && kept.bytes.size() == kKeptConfigSize &&
                       KeptConfigFault(record, kept.bytes.size()).empty();
    expected = whole ? kept.bytes.substr(kKeptConfigAt, kBimodemConfigSize) +
                           bbs["config"].bytes.substr(kBimodemConfigSize)
                     : bbs["config"].bytes;
  }
  bbs.program_writes_log = (around & 4) == 0;
  const bool stop = around & 8;

  std::string upload_path = fuzz::Word(bbs.command_line, 3);
  bool patched = upload_path != "U" && upload_path != "u";
  if (patched && expected.size() >= 200) {
    upload_path.resize(79, ' ');
    expected[120] = 79;
    expected.replace(121, 79, upload_path);
  }

  fuzz::RunAndCheck(bbs, [&](MemoryPlatform& host) {
    host.hour = hour % 24;
    host.minute = minute % 60;
    host.scroll_lock = hour & 128;
    host.stop_requested = stop;
    if (pth_directory) host.AddDirectory(fixture::kBimodemPth);
    if (path_states & 2) {
      host.AddDirectory(fixture::kOldPth);
    } else if (flags & 64 || path_states & 1) {
      host.AddFile(fixture::kOldPth, "an older path file", path_states & 1);
    }
    host.on_launch = [&, program = host.on_launch](MemoryPlatform& h) {
      if (program) program(h);
      std::string now = h.FileBytes(fixture::kConfigName);
      if (now != expected) {
        fuzz::Violation(patched ? "BIMODEM.CFG does not hold the upload path while Bimodem runs"
                                : "BIMODEM.CFG was changed before Bimodem runs",
                        h);
      }
      // Whatever the transfer program leaves in record 0, the kept image goes back over it.
      if (scribble && patched) {
        now.replace(0, 553, 553, '\x5A');
        h.AddFile(fixture::kConfigName, now);
      }
    };
  });
  return 0;
}
