/*
 * Runs the launch step against an in-memory platform that records sounds, console output and
 * launches. The command text, the alarm window and the tune are first tested alone, then
 * CallBimodem is run whole to see which of its steps took place and in what order. Expected values
 * are written out as literals, so a change in the code's own tables or wording shows up here.
 * Tests that loop over cases through CallBimodem point the shared door at a new platform each
 * time, so recorded events do not add up between cases.
 */
#include "handoff/launch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbsfiles/sysop_log.h"
#include "platform/memory/memory_platform.h"
#include "tests/report_lines.h"

namespace kovarn {
namespace {

using Sound = MemoryPlatform::SoundEvent;

// An array and not a pointer, so that sizeof gives its length plus the closing zero, which the
// stop test takes off again.
constexpr char kCalling[] = "Calling Bimodem...Hello Bimodem?\r\n";

TEST(CommandTextTest, JoinsTheSixPiecesWhole) {
  // 154 characters, which makes a command text of 170: CommandText itself never cuts at the 126 of
  // the command tail.
  const std::string long_path = "C:\\" + std::string(150, 'P') + "\\";
  // Where "D:" follows byte 16 the literal is split in two, because D is a hex digit and would be
  // read as part of the \x10 escape. A backslash or a slash ends the escape by itself.
  struct Case {
    std::string time_left, config_path, expected;
  } cases[] = {
      {"45", "D:\\BIM\\", "/T45 /\x10" "D:\\BIM\\BILOG.BIN"},
      {"", "D:\\BIM\\", "/T /\x10" "D:\\BIM\\BILOG.BIN"},
      {"", "\\", "/T /\x10\\BILOG.BIN"},
      {"1x", "/srv/bbs/cfg/", "/T1x /\x10/srv/bbs/cfg/BILOG.BIN"},
      {"45", long_path, "/T45 /\x10" + long_path + "BILOG.BIN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("time left '" + c.time_left + "', config path '" + c.config_path + "'");
    CommandTextBuffer text = CommandText(c.time_left, c.config_path);
    EXPECT_EQ(text.view(), c.expected);
  }
  // "/T45 /" is 6, byte 16 is 1, the path is 7 and "BILOG.BIN" is 9.
  EXPECT_EQ(CommandText("45", "D:\\BIM\\").size(), 23u);
}

// Both ends of a window are outside it. For 1320..360 the end becomes 1800 and a time before 1320
// gains 1440: 02:00 turns into 1560 and is due, 12:00 into 2160 and is not, 06:00 into 1800 and
// just misses. Equal ends other than 0/0 leave no minute between them, so 600..600 is never due.
TEST(AlarmDueTest, Window) {
  struct Case {
    int start, end, now;
    bool due;
  } cases[] = {
      {1320, 360, 23 * 60 + 30, true},  {1320, 360, 2 * 60, true},   {1320, 360, 12 * 60, false},
      {1320, 360, 22 * 60, false},      {1320, 360, 6 * 60, false},  {1320, 360, 0, true},
      {480, 1020, 12 * 60, true},       {480, 1020, 8 * 60, false},  {480, 1020, 17 * 60, false},
      {480, 1020, 481, true},           {480, 1020, 1019, true},     {480, 1020, 23 * 60, false},
      {0, 0, 0, true},                  {0, 0, 12 * 60, true},       {0, 0, 1439, true},
      {600, 600, 600, false},           {600, 600, 601, false},      {600, 600, 0, false},
      {0, 1440, 0, false},              {0, 1440, 1, true},          {0, 1440, 1439, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AlarmDue(c.now, c.start, c.end), c.due)
        << "window " << c.start << ".." << c.end << " at " << c.now;
  }
}

// Written down from the note table: hertz and the note's milliseconds.
std::vector<Sound> ExpectedTune() {
  // The first note {165, 4} becomes 2 x 165 = 330 hertz for 80 x 4 = 320 milliseconds. The numbers
  // are not computed from AlarmTune, so a slip in the table or in Tone's factors fails the
  // comparison.
  const int notes[16][2] = {{330, 320}, {330, 160}, {392, 160}, {416, 160}, {660, 160}, {392, 160},
                            {416, 160}, {440, 320}, {440, 160}, {524, 160}, {556, 160}, {586, 80},
                            {586, 160}, {586, 80},  {622, 160}, {660, 160}};
  std::vector<Sound> tune;
  // Four events a note, in the order Tone makes them; the closing silence keeps two notes of the
  // same pitch apart.
  for (const auto& note : notes) {
    tune.push_back({Sound::kOn, note[0]});
    tune.push_back({Sound::kSleep, note[1]});
    tune.push_back({Sound::kOff, 0});
    tune.push_back({Sound::kSleep, 20});
  }
  return tune;
}

// Only sleeps count: the value of a kOn event is a pitch, not a time.
int SleptMs(const std::vector<Sound>& sound) {
  int ms = 0;
  for (const Sound& s : sound) ms += s.kind == Sound::kSleep ? s.value : 0;
  return ms;
}

TEST(AlarmTuneTest, SixteenNotesInThreeSecondsAndForty) {
  MemoryPlatform host;
  PlayAlarm(host);
  EXPECT_EQ(host.sound, ExpectedTune());
  // The lengths in the table add up to 34 units: 34 x 80 = 2720, plus 16 pauses of 20 = 320.
  EXPECT_EQ(SleptMs(host.sound), 3040);
}

TEST(AlarmTuneTest, ToneIsTwicePitchForEightyTimesLength) {
  MemoryPlatform host;
  Tone(host, 100, 3);
  EXPECT_EQ(host.sound, (std::vector<Sound>{
                            {Sound::kOn, 200}, {Sound::kSleep, 240}, {Sound::kOff, 0},
                            {Sound::kSleep, 20}}));
}

// By default the alarm is due: the window runs from 22:00 to 06:00 and the clock stands at 23:30.
// A test therefore has to silence it by parameter 1, the clock, scroll lock or a stop request.
// SetUp prepares only the fixture's own host; a test that brings another must set its clock and
// files itself and point door.host at it.
class CallBimodemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    door.host = &host;
    // The closing backslash matters: CommandText puts "BILOG.BIN" straight after the path.
    door.ConfigPath.Assign("D:\\BIM\\");
    host.AddFile("D:\\BIM\\BIMODEM.COM", "");
    door.AlarmWindowStart = 1320;
    door.AlarmWindowEnd = 360;
    host.hour = 23;
    host.minute = 30;
  }
  MemoryPlatform host;
  DoorState door;
};

TEST_F(CallBimodemTest, LaunchesTheProgramWithItsCommandText) {
  // Parameter 1 is the alarm switch, here quiet; parameter 5, "45", is the time left that must
  // turn up after "/T".
  host.command_line = "Q 7 D:\\UP\\ D:\\DIR\\UP.DIR 45 JOHN DOE";
  CallBimodem(door);
  ASSERT_EQ(host.launches.size(), 1u);
  EXPECT_EQ(host.launches[0].program, "D:\\BIM\\BIMODEM.COM");
  EXPECT_EQ(host.launches[0].command_text, "/T45 /\x10" "D:\\BIM\\BILOG.BIN");
}

// Only a log the program wrote while it ran is this call's. Where the host's times cannot tell
// two writes apart (FAT), the contents are the second look: a log rewritten with other bytes of
// the same size is this call's, one rewritten with the very same bytes cannot be told.
TEST_F(CallBimodemTest, OutcomeOfTheLogAsTheProgramLeftIt) {
  // Old and new contents are both 472 bytes long, so the size never gives a rewrite away; only the
  // times or the digest can.
  const std::string old_log(2 * 236, 'o');
  const struct {
    const char* what;
    bool coarse;
    const char* program;  // "alone", "same" or "other"
    LogOutcome outcome;
  } cases[] = {
      {"left alone", false, "alone", LogOutcome::kLeftAsItWas},
      {"rewritten with the same bytes", false, "same", LogOutcome::kWritten},
      {"rewritten with other bytes", false, "other", LogOutcome::kWritten},
      {"coarse times, left alone", true, "alone", LogOutcome::kLeftAsItWas},
      {"coarse times, the same bytes", true, "same", LogOutcome::kLeftAsItWas},
      {"coarse times, other bytes", true, "other", LogOutcome::kWritten},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform fresh;
    fresh.AddFile("D:\\BIM\\BIMODEM.COM", "");
    fresh.AddFile("D:\\BIM\\BILOG.BIN", old_log);
    fresh.coarse_times = c.coarse;
    fresh.command_line = "Q";
    const std::string program = c.program;
    // The rewrite has to happen during the launch, between CallBimodem's two looks at the log.
    // "alone" matches neither test and leaves the file untouched.
    fresh.on_launch = [&](MemoryPlatform& h) {
      if (program == "same") h.RewriteFile("D:\\BIM\\BILOG.BIN", old_log);
      if (program == "other") h.RewriteFile("D:\\BIM\\BILOG.BIN", std::string(2 * 236, 'n'));
    };
    door.host = &fresh;
    // No case expects this value, so a pass proves that CallBimodem set the outcome and that it is
    // not left from the case before.
    door.BilogOutcome = LogOutcome::kNotLaunched;
    CallBimodem(door);
    EXPECT_EQ(door.BilogOutcome, c.outcome);
  }
}

TEST_F(CallBimodemTest, ProgramPathIsUsedWhole) {
  // The command text comes to 5 + 114 + 9 = 128 characters, beyond the command tail. CallBimodem
  // does not test the length, so CommandTextFits has to be asked beforehand.
  std::string path = "D:\\" + std::string(110, 'B') + "\\";  // 114 characters
  door.ConfigPath.Assign(path);
  host.AddFile(path + "BIMODEM.COM", "the transfer program");
  host.command_line = "Q";
  CallBimodem(door);
  ASSERT_EQ(host.launches.size(), 1u);
  EXPECT_EQ(host.launches[0].program, path + "BIMODEM.COM");
  EXPECT_EQ(host.launches[0].command_text, "/T /\x10" + path + "BILOG.BIN");
}

// A command text longer than the command tail is never passed cut (it would name another log
// than the door reads): the door stops, with its console and SYSOP.LOG lines.
TEST(CommandTextFitsTest, StopsBeyondTheCommandTail) {
  // "/T45 /", byte 16 and "BILOG.BIN" take 16: a ConfigPath of 110 makes 126.
  for (std::size_t path_length : {110u, 111u}) {
    SCOPED_TRACE(path_length);
    MemoryPlatform host;
    DoorState door;
    door.host = &host;
    host.command_line = "Q 1 U X.DIR 45";
    // The 4 taken off are "D:\" and the closing backslash, so the path has exactly path_length
    // characters.
    door.ConfigPath.Assign("D:\\" + std::string(path_length - 4, 'B') + "\\");
    host.AddFile("C:\\SYSOP.LOG", "");
    // The log must be open before the check, as the stop writes its line there and then leaves it
    // closed.
    ASSERT_TRUE(OpenSysopLog(door, "C:\\SYSOP.LOG"));
    const bool fits = path_length == 110;
    // Confirms that the two cases lie on either side of the limit, at 126 and 127.
    ASSERT_EQ(CommandText("45", door.ConfigPath).size(), path_length + 16);
    EXPECT_EQ(CommandTextFits(door), fits);
    if (fits) {
      EXPECT_EQ(host.console, "");
      EXPECT_TRUE(door.SysopLog.open);
    } else {
      EXPECT_EQ(host.console,
                "ERROR!  Command text for BIMODEM.COM is longer than 126 characters!\r\n");
      const std::string program = std::string(door.ConfigPath.view()) + "BIMODEM.COM";
      EXPECT_EQ(testing::Unstamped(host.errors), "kovarn: " + program + " (" + program +
                                 "): its command text has 127 characters; a command tail "
                                 "holds 126\n");
      EXPECT_EQ(host.FileBytes("C:\\SYSOP.LOG"),
                "   \x03\x07KO-VARN ERROR: Command text for BIMODEM.COM longer than 126 "
                "characters.\r\n");
      EXPECT_FALSE(door.SysopLog.open);
    }
  }
}

// The switch is compared whole, so "AA" and "alarm" stay quiet. It is also tested before the clock
// is read, hence no time reads for a quiet switch, while the launch follows in every case.
TEST_F(CallBimodemTest, AlarmOnlyForExactlyAOrLowerA) {
  struct Case {
    const char* alarm_switch;
    bool plays;
  } cases[] = {{"A", true}, {"a", true}, {"Q", false}, {"AA", false}, {"alarm", false},
               {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "parameter 1 '" << c.alarm_switch << "'");
    MemoryPlatform fresh;
    fresh.hour = 23;
    fresh.minute = 30;
    fresh.AddFile("D:\\BIM\\BIMODEM.COM", "the transfer program");
    door.host = &fresh;
    fresh.command_line = c.alarm_switch;
    CallBimodem(door);
    EXPECT_EQ(fresh.time_reads, c.plays ? 1 : 0);
    EXPECT_EQ(fresh.sound, c.plays ? ExpectedTune() : std::vector<Sound>{});
    EXPECT_EQ(fresh.launches.size(), 1u);
  }
}

// 12:30 is minute 750, which the window past midnight turns into 2190, beyond its end at 1800. The
// single time read shows that the clock, not the switch, kept the alarm quiet.
TEST_F(CallBimodemTest, ClockDecidesWithTheWindowFromStatus) {
  host.command_line = "A";
  host.hour = 12;
  CallBimodem(door);
  EXPECT_EQ(host.time_reads, 1);
  EXPECT_TRUE(host.sound.empty());
}

TEST_F(CallBimodemTest, ScrollLockSilencesTheAlarm) {
  host.command_line = "A";
  host.scroll_lock = true;
  CallBimodem(door);
  EXPECT_TRUE(host.sound.empty());
  EXPECT_EQ(host.launches.size(), 1u);
}

// A hang-up (the host's stop request) before the launch: nobody is left to transfer with.
TEST_F(CallBimodemTest, StopRequestedLaunchesNothingAndCutsTheTune) {
  // With "A" and the window open the tune would play, so the silence comes from the stop request,
  // which PlayAlarm looks at before its first note too.
  host.command_line = "A 7 D:\\UP\\ D:\\DIR\\UP.DIR 45 JOHN DOE";
  host.stop_requested = true;
  CallBimodem(door);
  EXPECT_TRUE(host.launches.empty());
  EXPECT_TRUE(host.sound.empty());
  // The calling line is written before the stop request is first looked at, so it appears even
  // when nothing is launched.
  EXPECT_EQ(host.console.substr(0, sizeof(kCalling) - 1), kCalling);
}

// The last name is left out only when it equals the first exactly, case included. An empty one
// differs from "SYSOP", so its space is still written and the row has two. Parameter 8 is not
// used.
TEST_F(CallBimodemTest, StatusLineNamesTheCaller) {
  struct Case {
    const char* words;  // parameters 6, 7 and 8
    const char* row;
  } cases[] = {
      {"JOHN DOE", "JOHN DOE is using BIMODEM!"},
      {"SYSOP", "SYSOP  is using BIMODEM!"},
      {"BOB BOB", "BOB is using BIMODEM!"},
      {"BOB bob", "BOB bob is using BIMODEM!"},
      {"ANN LEE SMITH", "ANN LEE is using BIMODEM!"},
      // The caller's words go through the console rule: no control byte reaches the console,
      // and code page 437 shows as "?" on a console that cannot show it.
      {"JO\x7FHN D\x9B", "JO?HN D? is using BIMODEM!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    MemoryPlatform fresh;
    door.host = &fresh;
    fresh.command_line = std::string("Q 7 D:\\UP\\ D:\\UP.DIR 45 ") + c.words;
    CallBimodem(door);
    // The trace fixes the order as well as the text: the colours are set before the rest of the
    // row is cleared, so that the clearing fills it with blue, and they are restored after the
    // line ends.
    EXPECT_EQ(fresh.console_trace, std::string(kCalling) + "{goto1,1}{cls}{fg15}{bg1}{eol}" +
                                       c.row + "\r\n{restore}");
  }
}

// On a console that reads UTF-8 the caller's name shows in its own letters.
TEST_F(CallBimodemTest, StatusLineShowsCodePage437AsUnicodeOnAUtf8Console) {
  host.console_charset = ConsoleCharset::kUtf8;
  // In code page 437 byte 94 hex is an o with two dots and 9B the cent sign, which become two
  // UTF-8 bytes each. The control byte 7F still shows as "?".
  host.command_line = "Q 7 D:\\UP\\ D:\\UP.DIR 45 J\x94RG \x9B\x7F";
  CallBimodem(door);
  EXPECT_NE(host.console.find("J\xC3\xB6RG \xC2\xA2? is using BIMODEM!\r\n"), std::string::npos)
      << host.console;
}

}  // namespace
}  // namespace kovarn
