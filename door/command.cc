/*
 * Decides from parameter 1 alone what a start of the program does. The sysop's words are compared
 * exactly and answered first, then any other option word is refused, and what remains goes to the
 * door run. That order matters: the sysop's words begin with "-" themselves, so the refusal would
 * catch them if it came earlier.
 */
#include "door/command.h"

#include "door/check.h"
#include "door/driver.h"
#include "support/command_line.h"
#include "support/console.h"
#include "support/sysop_report.h"

namespace kovarn {

namespace {

// Each entry is printed as one console line, so an empty entry gives a blank line.
inline constexpr std::string_view kUsageLines[] = {
    "Usage: kovarn A|Q USER UPLOADDIR DIRFILE MINUTES NAME...",
    "       kovarn --check A|Q USER UPLOADDIR DIRFILE MINUTES NAME...",
    "       kovarn -h | --help | --version",
    "",
    "The Bimodem door for Telegard: patches BIMODEM.CFG with the caller's upload directory,",
    "runs BIMODEM.COM, and books its transfer log into the BBS's files. The BBS starts it",
    "with its parameter line, for example:",
    "  kovarn Q 1 C:\\BBS\\UPLOAD\\ C:\\BBS\\DATA\\UPLOADS.DIR 45 JOHN DOE",
    "",
    "  --check    goes through every file and program a door run with these parameters",
    "             would touch, says for each whether it is fit, and changes nothing;",
    "             exit code 0 when a door run would get through, 1 otherwise",
    "  --help     shows this text",
    "  --version  shows the version",
    "",
    "Environment: BBS (where STATUS.DAT lies), KVCFG (the Bimodem directory),",
    "KOVARN_DRIVE_X (the host directory of DOS drive X:), KOVARN_LAUNCHER (runs",
    "BIMODEM.COM under an emulator), NO_COLOR (non-empty: no colours).",
    "Host detail of every failure (host path and reason) goes to standard error.",
    "See kovarn(1).",
};

}  // namespace

int RunCommand(Platform& host) {
  const Text255 first = ParamStr(host.CommandLine(), 1);
  if (first == "--help" || first == "-h") {
    for (std::string_view line : kUsageLines) HostLine(host, {line});
    return 0;
  }
  if (first == "--version") {
    HostLine(host, {"kovarn ", KOVARN_VERSION});
    return 0;
  }
  if (first == "--check") return RunCheck(host, DoorParameters(host.CommandLine()));
  // A mistyped option would run the door for real: patch BIMODEM.CFG with a wrong word, use
  // up KO-VARN.PTH, launch the program and book to the wrong user. It runs nothing.
  if (IsOptionWord(first)) {
    ReportUnknownOption(host, first);
    // Differs from RunDoor's 0, which it returns even at its error stops, so a refusal can be told
    // from a run.
    return kExitUnknownOption;
  }
  // An empty first word comes here too: RunDoor then shows its parameter help and returns 0.
  return RunDoor(host);
}

}  // namespace kovarn
