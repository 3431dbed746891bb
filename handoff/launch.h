#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "platform/text.h"
#include "support/door_state.h"

namespace kovarn {

// The launch service hands the program at most this much of its command tail.
inline constexpr std::size_t kCommandTailLength = 126;
// Room for the command text built whole: "/T", a 255-character time left, " /" and byte 16,
// a 255-character ConfigPath and "BILOG.BIN".
inline constexpr std::size_t kCommandTextRoom = 2 + 255 + 3 + 255 + 9;
using CommandTextBuffer = Text<kCommandTextRoom>;

// One note of the alarm tune: 2 x Pitch hertz for 80 x Length milliseconds.
struct Note {
  std::int16_t Pitch;
  std::int16_t Length;
};
inline constexpr int kAlarmNotes = 16;
inline constexpr Note AlarmTune[kAlarmNotes] = {
    {165, 4}, {165, 2}, {196, 2}, {208, 2}, {330, 2}, {196, 2}, {208, 2}, {220, 4},
    {220, 2}, {262, 2}, {278, 2}, {293, 1}, {293, 2}, {293, 1}, {311, 2}, {330, 2},
};

// Builds the command text, plays the alarm when due, paints the status line and runs
// BIMODEM.COM, waiting for its end. Launches nothing once the host asked the door to end.
void CallBimodem(DoorState& door);

// "/T" + time left + " /" + byte 16 + the full name of BILOG.BIN, whole.
CommandTextBuffer CommandText(std::string_view time_left, std::string_view config_path);
// Whether the command text fits the command tail. A longer one would reach the transfer
// program cut, naming another log than the door reads: the door stops before anything is
// patched, moved or launched, with its console and SYSOP.LOG lines. False after that stop.
bool CommandTextFits(DoorState& door);
// Whether parameter 1 lets the alarm play: "A" or "a"; any other text keeps it quiet.
bool AlarmAllowed(std::string_view alarm_switch);
// Whether the alarm is due at now (minutes after midnight) in the sysop's window; a window
// whose end lies before its start runs past midnight, and 0/0 means always.
bool AlarmDue(int now, int start, int end);

// Plays AlarmTune note by note; stops between notes once the host asked the door to end.
void PlayAlarm(Platform& host);
// Sounds 2 x pitch hertz for 80 x length milliseconds, then 20 milliseconds of silence.
void Tone(Platform& host, std::int16_t pitch, std::int16_t length);
bool ScrollLockOn(Platform& host);

}  // namespace kovarn
