#pragma once

// What kovarn_dosbox hands DOSBox and its loader, worked out without touching the host: the
// command tail's checks, the DOS names of host paths below the mapped drives, DOSBox's
// headless settings, the loader's run file and its report.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handoff/launch.h"
#include "platform/dos_names.h"

namespace kovarn::dosbox {

// The command tail's limit is the launch's (kCommandTailLength: the CR that ends the tail is
// DOS's own), the longest full DOS name the DOS name rule's (kDosNameLimit).

// The launcher's own exit codes; any other code is the DOS program's return code.
inline constexpr int kExitUsage = 120;          // not two arguments
inline constexpr int kExitTailRefused = 121;    // command text over 126 bytes or holding CR
inline constexpr int kExitNoProgram = 122;      // HOSTPROG missing or not a file
inline constexpr int kExitNoDosName = 123;      // no DOS name, or a setting that cannot be used
inline constexpr int kExitNoDosbox = 124;       // DOSBox could not be started
inline constexpr int kExitDosboxFailed = 125;   // DOSBox ended without the loader's report
inline constexpr int kExitNotStarted = 126;     // DOS could not start the program
inline constexpr int kExitSignalBase = 128;     // + the signal that stopped the run

// Why a command text cannot be handed over whole; nullopt when it can.
std::optional<std::string> TailRefusal(std::string_view command_text);

// The DOS-name rules every part of the door shares (platform/dos_names.h).
using ::kovarn::IsDeviceName;
using ::kovarn::IsDosNameChar;
using ::kovarn::IsPlainDosName;

// The path with "." and ".." components and repeated slashes taken out, without looking at
// the host; an absolute path stays absolute.
std::string LexicalPath(std::string_view path);

// A host directory that stands for a DOS drive (KOVARN_DRIVE_X).
struct Drive {
  char letter = 'C';
  std::string root;  // absolute and lexical
};

// The DOS name of a host path below one of the drives (the deepest that holds it), such as
// "C:\BIM\BIMODEM.COM"; path is absolute and lexical. On failure, *problem says why.
std::optional<std::string> DosNameOf(std::string_view path, const std::vector<Drive>& drives,
                                     std::string* problem);

// The directory part of a full DOS name: "C:\BIM\BIMODEM.COM" gives "C:\BIM", "C:\X.COM"
// gives "C:\".
std::string DosDirectoryOf(std::string_view dos_name);

// Checks a directory given as the DOS program's current one (KOVARN_DOS_CWD): a drive among
// the mapped ones, then a path from its root. Returns the directory as the loader takes it
// ("C:" becomes "C:\"), or nullopt with *problem set.
std::optional<std::string> CurrentDirectory(std::string_view setting,
                                            const std::vector<Drive>& drives,
                                            std::string* problem);

// The drive letter for the loader's own files: the last of D..Y that no mapping takes, or 0.
char LoaderDrive(const std::vector<Drive>& drives);

// DOSBox's settings for a run without a screen, sound or ports: the sysop's own settings
// file, read after it, can change any of them.
std::string HeadlessSettings();

// The loader's run file: the program, its current directory, the report's name, the tail.
std::string RunFile(std::string_view program, std::string_view current,
                    std::string_view report, std::string_view tail);

// What the loader reported.
struct Report {
  enum Kind { kRan, kNoDirectory, kNotStarted } kind = kRan;
  int code = 0;  // the program's return code, or the DOS error
  // For kRan, how the program ended, as DOS tells it (INT 21h 4Dh).
  enum How : unsigned char { kNormalEnd, kCtrlBreak, kCriticalError, kStayedResident };
  How how = kNormalEnd;
};
std::optional<Report> ParseReport(std::string_view bytes);

// A DOS error code in words, for the launcher's lines.
std::string DosErrorText(int code);

}  // namespace kovarn::dosbox
