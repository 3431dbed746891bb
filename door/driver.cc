#include "door/driver.h"

#include <string_view>

#include "bbsfiles/statistics.h"
#include "bbsfiles/status_record.h"
#include "bbsfiles/sysop_log.h"
#include "handoff/bimodem_config.h"
#include "handoff/launch.h"
#include "handoff/path_files.h"
#include "platform/dos_names.h"
#include "support/command_line.h"
#include "support/console.h"
#include "support/door_state.h"
#include "translog/filebase.h"

namespace kovarn {

namespace {

// The hand-off phase's working storage: it lives exactly as long as RunTransfer runs.
struct TransferStorage {
  StatusStorage Status;
  ConfigStorage Config;
};

struct BannerSegment {
  int color;
  std::string_view text;
};

inline constexpr BannerSegment kBanner[] = {
    {kYellow, "KO-VARN"},  {kGreen, "  "},       {kWhite, "Bimodem"},     {kGreen, " Interface for "},
    {kWhite, "Telegard"},  {kYellow, " "},       {kWhite, "Version 1.4"},
};

inline constexpr std::string_view kHelpLines[] = {
    "            %1 = \" A\"  Alarm Enabled ( \"Q\" = Quiet)",
    "            %2 = \"@R\"  User Number",
    "            %3 = \"@D\"  Upload Path",
    "            %4 = \"@I\"  *.DIR File Path",
    "            %5 = \"@T\"  Time Left",
    "            %6 = \"@N\"  User Name",
};

void ShowBanner(DoorState& door) {
  Platform& host = *door.host;
  host.EndLine();
  for (const BannerSegment& segment : kBanner) {
    host.SetTextColor(segment.color);
    host.Write(segment.text);
  }
  host.EndLine();
  host.RestoreColors();
}

// Whether the BBS gave the door its parameters; without them the door shows its help and ends.
bool ParametersGiven(const DoorState& door) { return !ParamStr(door.host->CommandLine(), 1).empty(); }

void ShowParameters(DoorState& door) {
  Platform& host = *door.host;
  host.EndLine();
  ConsoleLine(host, {"Parameters:"});
  host.EndLine();
  for (std::string_view line : kHelpLines) ConsoleLine(host, {line});
}

}  // namespace

void ReadEnvironment(DoorState& door) {
  door.BbsPath = DirectoryVariable(*door.host, "BBS", "c:\\BBS\\");
  // No default: an unset KVCFG gives "\", the root of the current drive.
  door.ConfigPath = DirectoryVariable(*door.host, "KVCFG", "");
}

namespace {

// The hand-off phase. False after a step's error stop.
bool RunTransfer(DoorState& door) {
  TransferStorage storage;
  if (!ReadStatus(door, storage.Status)) return false;
  if (!CommandTextFits(door)) return false;
  if (!PrepareConfig(door, storage.Config)) return false;
  // A caller who is gone already (a hang-up, a stopped node) gets no path file moved and no
  // program launched; BILOG.BIN then holds no transfer of this call and is not booked.
  if (!door.host->StopRequested()) {
    FixPathFiles(door);
    CallBimodem(door);
  }
  if (storage.Config.Patched) RestoreConfig(door, storage.Config);
  return true;
}

}  // namespace

int RunDoor(Platform& host) {
  DoorState door;
  door.host = &host;
  door.Totals = TransferTotals{};

  ShowBanner(door);
  if (!ParametersGiven(door)) {
    ShowParameters(door);
    return 0;
  }
  ReadEnvironment(door);
  // A phase that returns false has taken its own error stop; the door simply ends.
  if (!RunTransfer(door)) {
    ReleaseConfig(door);
    return 0;
  }
  const bool booked = UpdateFilebase(door);
  // BILOG.BIN is booked: another node's run on this configuration directory may begin.
  ReleaseConfig(door);
  if (!booked) return 0;
  if (!UpdateUser(door)) return 0;
  if (!UpdateSystem(door)) return 0;
  CloseSysopLog(door);
  ConsoleLine(host, {"Returning to Telegard!"});
  return 0;
}

}  // namespace kovarn
