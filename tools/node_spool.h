#pragma once

// What passes between the node runner (kovarn_node) and the door's DOS half (KOVARN.COM) in a
// node's spool directory, and between the runner and its launcher, worked out without touching
// the host: the request's and the report's bytes, the messages' names and bytes, the door's
// parameters and environment, and the settings the runner puts before the sysop's DOSBox
// settings. KOVARN.COM's header comment gives the same layout from the DOS side.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dosbox_setup.h"

namespace kovarn::node {

// DOS writes each file under a temporary name and renames it into place: the host reacts to
// the final names only.
inline constexpr std::string_view kRequestName = "REQUEST.KV";
inline constexpr std::string_view kReportName = "REPORT.KV";
inline constexpr std::uint8_t kRequestVersion = 1;
// The most text one message carries; KOVARN.COM reads a little more than this.
inline constexpr std::size_t kMaxTextMessage = 4096;
// DOSBox's environment variable that names the spool to KOVARN.COM.
inline constexpr std::string_view kSpoolVariable = "KVSPOOL";

// A DOS environment variable as the request carries it.
struct Variable {
  bool set = false;
  std::string value;  // at most 255 characters
};

struct Request {
  std::uint16_t sequence = 0;
  std::string tail;  // the command tail as DOS handed it over, without the CR
  Variable bbs;
  Variable kvcfg;
};

// The request's bytes as KOVARN.COM writes them; nullopt, with *problem saying what is wrong,
// for anything else (another version of KOVARN.COM, a cut or lengthened file).
std::optional<Request> ParseRequest(std::string_view bytes, std::string* problem);

// The sequence number of a request that cannot be parsed, when its header still shows one, so
// that the refusal reaches the DOS half that waits for it.
std::optional<std::uint16_t> RequestSequence(std::string_view bytes);

// The door's parameters in a command tail: the words split as the door splits its command line.
std::vector<std::string> ParameterWords(std::string_view tail);

// The n-th message's name, which KOVARN.COM opens ("M002A.KV"), and the name the host writes it
// under before the rename: lower case, which DOS never sees.
std::string MessageName(unsigned index);
std::string MessageTempName(unsigned index);

// Whether a spool entry is one of the hand-off's files (in any letter case), as an earlier
// run may have left it: the request, the report, a message, or one of their temporary names.
bool IsSpoolFile(std::string_view name);

// The messages: text for the DOS screen (at most kMaxTextMessage bytes), a launch, the end.
std::string TextMessage(std::uint16_t sequence, std::string_view text);
std::string LaunchMessage(std::uint16_t sequence, std::string_view dos_program,
                          std::string_view tail);
std::string DoneMessage(std::uint16_t sequence);

// Why a launch cannot be handed to the DOS half; nullopt when it can.
std::optional<std::string> LaunchRefusal(std::string_view dos_program, std::string_view tail);

// What KOVARN.COM reported after a launch.
struct LaunchReport {
  bool started = false;
  int code = 0;  // the return code, or the DOS error when not started
  int how = 0;   // INT 21h 4Dh: 0 normal end, 1 Ctrl-C, 2 critical error, 3 stayed resident
};
// nullopt for bytes that are no report of the request with this sequence number.
std::optional<LaunchReport> ParseLaunchReport(std::string_view bytes, std::uint16_t sequence);

// The launcher's hand-off to the runner: the host program and the command text.
struct HandOff {
  std::string host_program;
  std::string command_text;
};
std::string HandOffBytes(const HandOff& hand_off);
std::optional<HandOff> ParseHandOff(std::string_view bytes);

// The environment with the settings (each "NAME=value") in place of what it held of them.
std::vector<std::string> WithSettings(const std::vector<std::string>& environment,
                                      const std::vector<std::string>& settings);

// The door's environment for a request: the runner's own, without what the request or the
// runner decides, then BBS and KVCFG as DOS had them and the runner's settings (each
// "NAME=value").
std::vector<std::string> DoorEnvironment(const std::vector<std::string>& runner_environment,
                                         const Request& request,
                                         const std::vector<std::string>& settings);

// Whether a host path can stand in a DOSBox settings line as it is: no blank, quote or other
// byte that DOSBox's shell would take apart.
bool PlainForDosbox(std::string_view host_path);

// The settings file the runner puts before the sysop's: its [autoexec] lines, run before the
// sysop's own, mount each drive from mounts_dir/X (a link to KOVARN_DRIVE_X's directory) and
// name the spool to KOVARN.COM.
std::string RunnerSettings(const std::vector<dosbox::Drive>& drives, std::string_view mounts_dir,
                           std::string_view spool_dos_name);

}  // namespace kovarn::node
