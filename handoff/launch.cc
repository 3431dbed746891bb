#include "handoff/launch.h"

#include "bbsfiles/sysop_log.h"
#include "handoff/transfer_program.h"
#include "support/command_line.h"
#include "support/console.h"
#include "support/numbers.h"
#include "support/record_file.h"
#include "support/sysop_report.h"

namespace kovarn {

namespace {

inline constexpr int kMinutesPerDay = 1440;
inline constexpr int kNotePause = 20;
inline constexpr int kLengthUnit = 80;

// Row 1 white on blue names the caller while the transfer program has the line.
void PaintStatusLine(Platform& host, std::string_view first_name, std::string_view last_name) {
  host.MoveCursor(1, 1);
  host.ClearScreen();
  host.SetTextColor(kWhite);
  host.SetBackground(kBlue);
  host.ClearToEndOfLine();
  // The caller's own words: shown by the console rule for every caller's text.
  host.Write(OnConsole(host, first_name));
  if (last_name != first_name) {
    host.Write(" ");
    host.Write(OnConsole(host, last_name));
  }
  host.Write(" is using BIMODEM!");
  host.EndLine();
  host.RestoreColors();
}

// The log's contents as one 64-bit FNV-1a digest, read a block at a time; false when the log
// cannot be read.
bool LogDigest(Platform& host, std::string_view log_name, std::uint64_t* digest) {
  FileHandle file = kNoFile;
  if (host.OpenExisting(log_name, &file) != Status::kOk) return false;
  std::uint64_t hash = 14695981039346656037ull;
  std::uint8_t block[2048];
  Status status = Status::kOk;
  for (std::uint64_t at = 0; status == Status::kOk; at += sizeof block) {
    std::size_t moved = 0;
    status = host.ReadAt(file, at, block, sizeof block, &moved);
    for (std::size_t i = 0; i < moved; ++i) hash = (hash ^ block[i]) * 1099511628211ull;
  }
  host.Close(file);
  *digest = hash;
  return status == Status::kShortRead;
}

// What the launch knows of the log before the program runs: its identity, and on a host whose
// times are too coarse to tell two writes apart, its contents' digest as a second look.
struct LogBefore {
  bool known = false;
  FileIdentity identity;
  bool digested = false;
  std::uint64_t digest = 0;
};

LogBefore LookAtLog(Platform& host, std::string_view log_name) {
  LogBefore before;
  before.known = host.IdentifyFile(log_name, &before.identity) == Status::kOk;
  if (before.known && before.identity.exists && !before.identity.fine_times) {
    before.digested = LogDigest(host, log_name, &before.digest);
  }
  return before;
}

// Whether the log that the program was told to write was written while it ran. A host that
// cannot tell either time counts it as written: the log is then booked as it always was.
LogOutcome LaunchOutcome(Platform& host, bool started, const LogBefore& before,
                         std::string_view log_name) {
  if (!started) return LogOutcome::kNotLaunched;
  FileIdentity after;
  if (!before.known || host.IdentifyFile(log_name, &after) != Status::kOk) {
    return LogOutcome::kWritten;
  }
  // A log that is missing still is left to the filebase phase, which stops on it as ever.
  if (!before.identity.exists || after != before.identity) return LogOutcome::kWritten;
  std::uint64_t digest = 0;
  if (before.digested && (!LogDigest(host, log_name, &digest) || digest != before.digest)) {
    return LogOutcome::kWritten;
  }
  return LogOutcome::kLeftAsItWas;
}

}  // namespace

CommandTextBuffer CommandText(std::string_view time_left, std::string_view config_path) {
  CommandTextBuffer text(kTimeLimitSwitch);
  text.Append(time_left);
  text.Append(" ");
  text.Append(kLogSwitch);
  text.Append(config_path);
  text.Append(kBilogName);
  return text;
}

bool CommandTextFits(DoorState& door) {
  const std::size_t length =
      CommandText(ParamStr(door.host->CommandLine(), 5), door.ConfigPath).size();
  if (length <= kCommandTailLength) return true;
  Text255 reason("its command text has ");
  reason.Append(IntText(static_cast<std::int64_t>(length)).view());
  reason.Append(" characters; a command tail holds 126");
  ReportFileProblem(*door.host, JoinName(door.ConfigPath, kBimodemProgramName), reason);
  return ErrorStop(door, {"ERROR!  Command text for BIMODEM.COM is longer than 126 characters!"},
                   {"KO-VARN ERROR: Command text for BIMODEM.COM longer than 126 characters."});
}

bool AlarmAllowed(std::string_view alarm_switch) {
  return alarm_switch == "A" || alarm_switch == "a";
}

bool AlarmDue(int now, int start, int end) {
  if (start == 0 && end == 0) return true;
  if (end < start) {
    end += kMinutesPerDay;
    if (now < start) now += kMinutesPerDay;
  }
  return start < now && now < end;
}

void Tone(Platform& host, std::int16_t pitch, std::int16_t length) {
  host.SpeakerOn(2 * pitch);
  host.SleepMs(kLengthUnit * length);
  host.SpeakerOff();
  host.SleepMs(kNotePause);
}

void PlayAlarm(Platform& host) {
  for (const Note& note : AlarmTune) {
    // A caller who hung up is not waited for: the door goes straight on to its bookings.
    if (host.StopRequested()) return;
    Tone(host, note.Pitch, note.Length);
  }
}

bool ScrollLockOn(Platform& host) { return host.ScrollLockOn(); }

void CallBimodem(DoorState& door) {
  Platform& host = *door.host;
  std::string_view command_line = host.CommandLine();
  FullName program = JoinName(door.ConfigPath, kBimodemProgramName);
  CommandTextBuffer command_text = CommandText(ParamStr(command_line, 5), door.ConfigPath);

  ConsoleLine(host, {"Calling Bimodem...Hello Bimodem?"});

  if (AlarmAllowed(ParamStr(command_line, 1))) {
    int hour = 0;
    int minute = 0;
    host.TimeOfDay(&hour, &minute);
    if (AlarmDue(hour * 60 + minute, door.AlarmWindowStart, door.AlarmWindowEnd) &&
        !ScrollLockOn(host)) {
      PlayAlarm(host);
    }
  }

  // A hang-up before this point means nobody is there to transfer with; the caller's
  // configuration is still put back, and the log, which this call did not write, is not booked.
  // The host looks once more as it launches, with the stop signals held.
  if (host.StopRequested()) return;
  PaintStatusLine(host, ParamStr(command_line, 6), ParamStr(command_line, 7));
  // The log's identity just before the launch tells, after the program's end, whether this
  // run wrote it: records an earlier call left there are never booked to this caller.
  const FullName log_name = JoinName(door.ConfigPath, kBilogName);
  const LogBefore before = LookAtLog(host, log_name);
  // The console says nothing of a program that could not be started: the run goes on to put
  // BIMODEM.CFG back, and the filebase phase says that nothing is booked. The sysop learns why
  // on standard error.
  bool started = false;
  const Status launched = host.Launch(program, command_text, &started);
  if (launched != Status::kOk) ReportLaunchFailure(host, program, launched);
  door.BilogOutcome = LaunchOutcome(host, started, before, log_name);
}

}  // namespace kovarn
