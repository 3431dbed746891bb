/*
 * Turns fuzz input into altered board files and command lines, then runs the door on an in-memory
 * host and checks what it left. FuzzFile and FuzzCommandLine draw from one forward-moving Input
 * cursor, so the order of reads decides what each byte means. RunAndCheck compares the host before
 * and after the run and ends in Violation if anything broke.
 */
#include "fuzz/fuzz_door.h"

#include <cstdio>
#include <iterator>
#include <vector>

#include "door/driver.h"
#include "support/command_line.h"

namespace kovarn::fuzz {

namespace {

// Upload areas the fuzzed command line may name: the board's two, spelt in other ways, and one
// that is not there.
constexpr std::string_view kUploadDirs[] = {
    fixture::kUploadsDir,
    fixture::kGeneralDir,
    "c:/bbs/data/uploads.dir",
    "C:\\BBS\\DATA\\NOSUCH.DIR",
};

}  // namespace

std::uint8_t Input::Byte() { return at_ < size_ ? data_[at_++] : 0; }

std::uint16_t Input::U16() {
  // Read in its own statement: the operands of | have no fixed evaluation order, so two Byte()
  // calls there could swap.
  std::uint16_t low = Byte();
  return static_cast<std::uint16_t>(low | Byte() << 8);
}

std::string Input::Bytes(std::size_t n) {
  // at_ never passes size_, so the subtraction cannot wrap.
  if (n > size_ - at_) n = size_ - at_;
  std::string bytes(reinterpret_cast<const char*>(data_ + at_), n);
  at_ += n;
  return bytes;
}

void FuzzFile(Input& in, fixture::BbsFile& file) {
  switch (in.Byte() % 6) {
    case 0:
      break;
    case 1:
      file.bytes = in.Piece();
      break;
    case 2: {
      std::size_t size = in.U16();
      char fill = static_cast<char>(in.Byte());
      // The fill reaches only added bytes; a smaller size just cuts.
      file.bytes.resize(size, fill);
      break;
    }
    case 3: {
      int patches = in.Byte() % 8;
      for (int p = 0; p < patches; ++p) {
        // The + 1 allows an offset right at the end and avoids a modulo by zero on an empty file.
        std::size_t at = in.U16() % (file.bytes.size() + 1);
        std::string bytes = in.Bytes(in.Byte() % 64);
        // Grown first so the replace overwrites equal lengths: 5 bytes at 8 in a 10-byte file make
        // it 13.
        if (file.bytes.size() < at + bytes.size()) file.bytes.resize(at + bytes.size());
        file.bytes.replace(at, bytes.size(), bytes);
      }
      break;
    }
    case 4:
      file.present = false;
      break;
    case 5:
      file.read_only = true;
      break;
  }
}

std::string Word(std::string_view command_line, int n) {
  const WordSpan word = ParamSpan(command_line, n);
  return std::string(command_line.substr(word.start, word.length));
}

std::string FuzzCommandLine(Input& in) {
  std::string line = in.Bytes(in.Byte());
  if (line.empty()) line = std::string(fixture::kCommandLine);
  std::string_view dir = kUploadDirs[in.Byte() % std::size(kUploadDirs)];
  const WordSpan word = ParamSpan(line, 4);
  // A line with fewer than four words stays as it is, though its choice byte is still consumed.
  if (word.length > 0) line.replace(word.start, word.length, dir);
  return line;
}

void Violation(std::string_view what, const MemoryPlatform& host) {
  std::fprintf(stderr, "door run broke an invariant:\n%.*s\ncommand line: %s\nconsole:\n%s\n",
               static_cast<int>(what.size()), what.data(), host.command_line.c_str(),
               host.console.c_str());
  __builtin_trap();
}

void RunAndCheck(const fixture::Bbs& bbs, const std::function<void(MemoryPlatform&)>& setup) {
  MemoryPlatform host;
  bbs.LayOn(host);
  if (setup) setup(host);
  // Taken after setup, so its changes count as the starting state, not as the door's doing.
  fixture::Snapshot before = fixture::TakeSnapshot(host);
  int exit_code = RunDoor(host);
  std::vector<std::string> errors = fixture::CheckRun(before, host);
  if (exit_code != 0) errors.push_back("exit code " + std::to_string(exit_code));
  if (errors.empty()) return;
  std::string what;
  for (const std::string& e : errors) what += "  " + e + "\n";
  Violation(what, host);
}

}  // namespace kovarn::fuzz
