#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kovarn::testing {

struct ProcessResult {
  int exit_code = -1;  // the exit status; 128 + the signal's number for a killed program
  std::string output;  // standard output: the console
  std::string errors;  // standard error: the host detail for the sysop
};

// Runs program with args in directory cwd; env holds NAME=VALUE entries set on top of the
// current environment, and names listed in unset are removed (so BBS/KVCFG can be unset).
// A program without a slash is looked up on PATH. Standard input is /dev/null.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {},
                         const std::vector<std::string>& unset = {},
                         const std::string& cwd = "");

// A build path as Windows spells it: under Wine a POSIX path is a path on drive Z:. For the
// Windows tests only.
std::string WindowsPath(std::string path);

// A temporary directory removed at destruction, with file helpers.
struct TempTree {
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  std::string path;                                               // absolute, no trailing slash
  std::string Path(const std::string& rel) const;                 // path + "/" + rel
  void Write(const std::string& rel, const std::string& bytes);   // creates parent dirs
  std::string Read(const std::string& rel) const;                 // whole file, "" if missing
  bool Exists(const std::string& rel) const;
  void MakeDir(const std::string& rel);
  void SetMode(const std::string& rel, unsigned mode);
  // Sets the file's modification time a day back, as for a file an earlier call left: a write
  // the run makes shows in its times however soon it comes.
  void MakeOld(const std::string& rel) const {
    const std::filesystem::path file(Path(rel));
    std::filesystem::last_write_time(
        file, std::filesystem::last_write_time(file) - std::chrono::hours(24));
  }
};

}  // namespace kovarn::testing
