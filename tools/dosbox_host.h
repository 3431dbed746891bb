#pragma once

// The host's side of what the DOSBox tools share: the drives that KOVARN_DRIVE_X settings map,
// host paths made absolute and given their DOS names, the tools' own files beside them, and a
// private temporary directory. One implementation per host.

#include <signal.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dosbox_setup.h"

namespace kovarn::dosbox {

// The host path made absolute (from the current directory) and lexical.
std::string AbsolutePath(const std::string& path);

// A whole file's bytes; false, with errno the host's reason, when it cannot be read.
bool ReadHostFile(const std::string& name, std::string* bytes);
// Writes a new file (never one that is there); false, with errno the host's reason, when it
// cannot be written whole.
bool WriteNewHostFile(const std::string& name, std::string_view bytes);

// Every KOVARN_DRIVE_X setting, each an existing directory; on failure *problem says which.
std::optional<std::vector<Drive>> MappedDrives(std::string* problem);

// The DOS name of a host file or directory below a mapped drive; a path that reaches a drive
// only through links is followed. On failure *problem says why.
std::optional<std::string> HostDosName(const std::string& host_path,
                                       const std::vector<Drive>& drives, std::string* problem);

// One of the tool's own files: beside the running program (the build) or in ../share/kovarn/
// (an installation); nullopt when it is in neither.
std::optional<std::string> OwnDataFile(std::string_view name);

// Holds the stop signals (SIGTERM, SIGHUP, SIGINT) and SIGCHLD for the tool to take when it
// waits, so that a stop at any point still ends its children and removes its files. Returns
// the set held, for the tool's sigtimedwait.
sigset_t HoldStopSignals();

// The running program's own host path; empty when the host cannot say.
std::string OwnProgram();

// How a tool starts DOSBox or the door as its child.
struct ChildStart {
  std::vector<std::string> args;  // args[0] is the program, looked for on PATH without a "/"
  std::vector<std::string> env;   // each "NAME=value"
  std::string directory;          // its current directory; empty: the tool's
  int output = -1;                // its standard output; -1: the tool's
  int errors = -1;                // its standard error; -1: the tool's
  bool own_group = false;         // a process group of its own, apart from the tool's
  int death_signal = 0;           // what the host sends it when the tool dies first; 0: nothing
};
struct ChildStarted {
  int pid = -1;              // the child, once forked
  int error = 0;             // the host's reason when it could not be started
  bool exec_failed = false;  // forked, but the program could not be run (it has ended)
};
// Starts the child with standard input from /dev/null, every signal at its default and none
// held; an exec that fails is reported through a pipe and the child waited for.
ChildStarted StartChild(const ChildStart& start);

// A private directory under TMPDIR (default /tmp), removed with all it holds (links not
// followed) when this goes.
struct TempDir {
  std::string path;
  TempDir() = default;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
};
// Makes the directory, named prefix.XXXXXX; false when the host refused.
bool MakeTempDir(std::string_view prefix, TempDir* dir);

}  // namespace kovarn::dosbox
