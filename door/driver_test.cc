#include "door/driver.h"

#include <gtest/gtest.h>

#include <string>

#include "bbsfiles/statistics.h"
#include "bbsfiles/status_record.h"
#include "handoff/bimodem_config.h"
#include "platform/memory/memory_platform.h"
#include "support/bytes.h"
#include "tests/door_fixture.h"
#include "tests/record_bytes.h"
#include "tests/report_lines.h"

namespace kovarn {
namespace {

using testing::ConfigBytes;
using testing::StatusBytes;

const std::string kBannerLine = "KO-VARN  Bimodem Interface for Telegard Version 1.4\r\n";
const std::string kHelp =
    "\r\n"
    "Parameters:\r\n"
    "\r\n"
    "            %1 = \" A\"  Alarm Enabled ( \"Q\" = Quiet)\r\n"
    "            %2 = \"@R\"  User Number\r\n"
    "            %3 = \"@D\"  Upload Path\r\n"
    "            %4 = \"@I\"  *.DIR File Path\r\n"
    "            %5 = \"@T\"  Time Left\r\n"
    "            %6 = \"@N\"  User Name\r\n";

// A whole board for one door run: the BBS in `bbs`, Bimodem's files in `config`, a transfer
// program that empties its log, and three users.
void AddBoard(MemoryPlatform& host, const std::string& bbs, const std::string& config) {
  // Laid as the test has set the host up: its command line and environment stay.
  fixture::Bbs board;
  board.command_line = host.command_line;
  board.environment = host.environment;
  board.directories.clear();
  board.Add("status", bbs + "STATUS.DAT", StatusBytes(bbs + "DATA\\", bbs));
  board.Add("log", bbs + "SYSOP.LOG", "earlier line\r\n\x1A");
  board.Add("config", config + "BIMODEM.CFG", ConfigBytes());
  board.Add("program", config + "BIMODEM.COM", "the transfer program");
  board.Add("bilog", config + "BILOG.BIN", "");
  board.Add("user", bbs + "DATA\\USER.LST", std::string(3 * kUserRecordSize, 'u'));
  board.Add("zlog", bbs + "DATA\\ZLOG.DAT", std::string(kSystemRecordSize, 'z'));
  // The program empties the log it is named: this call's log, with nothing to book.
  board.program_writes_log = false;
  board.LayOn(host);
  host.on_launch = [log = config + "BILOG.BIN"](MemoryPlatform& h) { h.RewriteFile(log, ""); };
}

struct DriverFixture : ::testing::Test {
  MemoryPlatform host;
  DriverFixture() {
    host.environment["BBS"] = "C:\\BBS";
    host.environment["KVCFG"] = "C:\\BIM\\";
    AddBoard(host, "C:\\BBS\\", "C:\\BIM\\");
  }
};

TEST(DriverHelp, NoParametersShowBannerAndHelpAndTouchNoFile) {
  for (const std::string line : {"", "   ", "\t \r\n"}) {
    MemoryPlatform host;
    AddBoard(host, "C:\\BBS\\", "\\");
    host.command_line = line;
    EXPECT_EQ(RunDoor(host), 0);
    EXPECT_EQ(host.console, "\r\n" + kBannerLine + kHelp) << "line '" << line << "'";
    EXPECT_EQ(host.Count(MemoryPlatform::Op::kOpen), 0);
    EXPECT_EQ(host.FileBytes("C:\\BBS\\SYSOP.LOG"), "earlier line\r\n\x1A");
    EXPECT_TRUE(host.launches.empty());
  }
}

TEST_F(DriverFixture, BannerSegmentsAreColouredThenTheColoursRestored) {
  host.command_line = "Q";
  EXPECT_EQ(RunDoor(host), 0);
  const std::string banner =
      "\r\n{fg14}KO-VARN{fg2}  {fg15}Bimodem{fg2} Interface for {fg15}Telegard{fg14} "
      "{fg15}Version 1.4\r\n{restore}";
  EXPECT_EQ(host.console_trace.substr(0, banner.size()), banner);
}

TEST_F(DriverFixture, PhasesRunInOrderAndTheDoorSaysGoodbyeLast) {
  host.command_line = "Q 1 C:\\UP\\ C:\\BBS\\DATA\\UP.DIR 30 JOHN DOE";
  EXPECT_EQ(RunDoor(host), 0);
  const char* order[] = {"KO-VARN  Bimodem", "Updating BIMODEM.CFG...", "Searching for pesky",
                         "Updating Filebase Records...", "Binary Log file was EMPTY!",
                         "Updating User Records...", "Updating System Records...",
                         "Returning to Telegard!\r\n"};
  std::size_t at = 0;
  for (const char* line : order) {
    std::size_t found = host.console.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " after " << at << " in\n" << host.console;
    at = found;
  }
  const std::string last = "Updating System Records...\r\nReturning to Telegard!\r\n";
  EXPECT_EQ(host.console.substr(host.console.size() - last.size()), last);
  EXPECT_EQ(host.launches.size(), 1u);
  EXPECT_EQ(host.OpenHandles(), 0);  // SYSOP.LOG closed at the end
  EXPECT_EQ(host.FileBytes("C:\\BBS\\SYSOP.LOG"),
            "earlier line\r\n   \x03\x07<<KO-VARN ERROR>>  Binary Log File EMPTY!\r\n");
  EXPECT_EQ(host.FileBytes("C:\\BIM\\BIMODEM.CFG"), ConfigBytes());  // restored
}

TEST_F(DriverFixture, ConfigIsRestoredExactlyWhenParameterThreePatchedIt) {
  const struct {
    std::string upload_path;
    bool restored;
  } cases[] = {{"U", false}, {"u", false}, {"UP", true}, {"Uu", true}, {"C:\\UP\\", true}};
  for (const auto& c : cases) {
    MemoryPlatform fresh;
    fresh.environment["BBS"] = "C:\\BBS\\";
    fresh.environment["KVCFG"] = "C:\\BIM";
    AddBoard(fresh, "C:\\BBS\\", "C:\\BIM\\");
    fresh.command_line = "Q 1 " + c.upload_path;
    // The transfer program changes record 0: only a restore puts it back.
    std::string changed = ConfigBytes();
    changed[0] = 'B';
    fresh.on_launch = [&changed](MemoryPlatform& h) { h.AddFile("C:\\BIM\\BIMODEM.CFG", changed); };
    EXPECT_EQ(RunDoor(fresh), 0);
    EXPECT_EQ(fresh.FileBytes("C:\\BIM\\BIMODEM.CFG"), c.restored ? ConfigBytes() : changed)
        << "parameter 3 '" << c.upload_path << "'";
  }
}

TEST(DriverEnvironment, PathsGetTheirDefaultsAndOneFinalSeparator) {
  const struct {
    const char* bbs;     // nullptr: not set
    const char* kvcfg;
    std::string bbs_path;
    std::string config_path;
  } cases[] = {
      {nullptr, nullptr, "c:\\BBS\\", "\\"},
      {"", "", "c:\\BBS\\", "\\"},
      {"D:\\BOARD", "C:\\BIMODEM", "D:\\BOARD\\", "C:\\BIMODEM\\"},
      {"D:\\BOARD\\", "C:\\BIMODEM\\", "D:\\BOARD\\", "C:\\BIMODEM\\"},
      {"/srv/bbs/", "/srv/bbs/cfg/", "/srv/bbs/", "/srv/bbs/cfg/"},
      {"/srv/bbs", "/srv/bbs/cfg", "/srv/bbs\\", "/srv/bbs/cfg\\"},
      {"d:\\board", "\\", "d:\\board\\", "\\"},
  };
  for (const auto& c : cases) {
    MemoryPlatform host;
    if (c.bbs != nullptr) host.environment["BBS"] = c.bbs;
    if (c.kvcfg != nullptr) host.environment["KVCFG"] = c.kvcfg;
    AddBoard(host, c.bbs_path, c.config_path);
    host.command_line = "Q";
    SCOPED_TRACE(std::string("BBS '") + (c.bbs ? c.bbs : "(unset)") + "', KVCFG '" +
                 (c.kvcfg ? c.kvcfg : "(unset)") + "'");
    EXPECT_EQ(RunDoor(host), 0);
    EXPECT_NE(host.console.find("Returning to Telegard!"), std::string::npos) << host.console;
    ASSERT_EQ(host.launches.size(), 1u);
    EXPECT_EQ(host.launches[0].program, c.config_path + "BIMODEM.COM");
  }
}

TEST_F(DriverFixture, OnlyParameterOneRunsEveryPhaseWithEmptyParameters) {
  host.command_line = "Q";
  EXPECT_EQ(RunDoor(host), 0);
  EXPECT_NE(host.console.find("Updating BIMODEM.CFG..."), std::string::npos);  // empty path
  EXPECT_NE(host.console.find("Returning to Telegard!"), std::string::npos);
  EXPECT_EQ(host.FileBytes("C:\\BIM\\BIMODEM.CFG"), ConfigBytes());
}

TEST_F(DriverFixture, StoppingPhaseEndsTheRunWithoutGoodbye) {
  const struct {
    const char* what;
    const char* missing;
    std::string last_line;
  } cases[] = {
      {"status", "C:\\BBS\\STATUS.DAT", "ERROR...Could not find STATUS.DAT!\r\n"},
      {"log", "C:\\BBS\\SYSOP.LOG", "ERROR!  Could not find C:\\BBS\\ SYSOP.LOG\r\n"},
      {"users", "C:\\BBS\\DATA\\USER.LST", "ERROR...Could not reset C:\\BBS\\DATA\\ USER.LST\r\n"},
      {"system", "C:\\BBS\\DATA\\ZLOG.DAT", "ERROR!  Could not find file ZLOG.DAT\r\n"},
  };
  for (const auto& c : cases) {
    MemoryPlatform fresh;
    fresh.environment["BBS"] = "C:\\BBS";
    fresh.environment["KVCFG"] = "C:\\BIM\\";
    AddBoard(fresh, "C:\\BBS\\", "C:\\BIM\\");
    fresh.RemoveFile(c.missing);
    fresh.command_line = "Q 1 U";
    EXPECT_EQ(RunDoor(fresh), 0) << c.what;
    ASSERT_GE(fresh.console.size(), c.last_line.size()) << c.what;
    EXPECT_EQ(fresh.console.substr(fresh.console.size() - c.last_line.size()), c.last_line)
        << c.what;
    EXPECT_EQ(fresh.console.find("Returning to Telegard!"), std::string::npos) << c.what;
  }
}

// Each line of standard error is one report: none is split by a text it names.
void ExpectWholeReportLines(const std::string& errors) {
  const std::string lines = testing::Unstamped(errors);
  EXPECT_EQ(lines.find('\r'), std::string::npos) << lines;
  for (std::size_t at = 0; at < lines.size(); at = lines.find('\n', at) + 1) {
    EXPECT_EQ(lines.compare(at, 8, "kovarn: "), 0) << lines.substr(at);
  }
}

// The booking board laid on the host, with the text stored in the role's file at the field.
void BoardWithText(MemoryPlatform& host, const char* role, std::size_t at, std::string_view text) {
  fixture::Bbs bbs = fixture::BookingBbs();
  std::string& bytes = bbs[role].bytes;
  bytes[at] = static_cast<char>(text.size());
  bytes.replace(at + 1, text.size(), text);
  bbs.LayOn(host);
}

// A path stored in STATUS.DAT is the board's text, shown on the console by the rule for a
// caller's text: a CR LF in it splits no line and forges none (here a "Processing Upload:"
// line, which a reader of the console would take for a booking), and a byte above 127 shows
// as "?" on a console that cannot take it. The log's lines and the bookings are as before.
TEST(BoardTextOnTheConsole, StoredPathSplitsNoLine) {
  MemoryPlatform host;
  BoardWithText(host, "status", kDataPathAt, "C:\\BBS\x9A\r\nProcessing Upload: FORGED.ZIP\\");
  const fixture::Snapshot before = fixture::TakeSnapshot(host);
  EXPECT_EQ(RunDoor(host), 0);
  const std::string line = "ERROR...Could not reset C:\\BBS???Processing Upload: FORGED.ZIP\\ USER.LST\r\n";
  ASSERT_GE(host.console.size(), line.size());
  EXPECT_EQ(host.console.substr(host.console.size() - line.size()), line) << host.console;
  EXPECT_EQ(fixture::CheckRun(before, host), std::vector<std::string>{});
  ExpectWholeReportLines(host.errors);
}

// Standard error names BIMODEM.CFG's receive directories where a received file is in neither
// (as the door uses them, blanks taken out): by the same rule, so that a CR LF stored there
// splits no line of it either.
TEST(BoardTextOnTheConsole, ReceiveDirectorySplitsNoReportLine) {
  MemoryPlatform host;
  BoardWithText(host, "config", kReceiveDirAt, "C:\\UP\r\nProcessing Upload: FORGED.ZIP\\");
  EXPECT_EQ(RunDoor(host), 0);
  EXPECT_NE(testing::Unstamped(host.errors)
                .find(": not in C:\\UP??ProcessingUpload:FORGED.ZIP\\ ("),
            std::string::npos)
      << host.errors;
  ExpectWholeReportLines(host.errors);
}

TEST_F(DriverFixture, OutOfRangeUserStillUpdatesTheSystemRecord) {
  host.command_line = "Q 9 U";
  std::string users = host.FileBytes("C:\\BBS\\DATA\\USER.LST");
  EXPECT_EQ(RunDoor(host), 0);
  EXPECT_EQ(host.FileBytes("C:\\BBS\\DATA\\USER.LST"), users);
  EXPECT_NE(host.console.find("ERROR...User number 9 is not in USER.LST\r\n"
                              "Updating System Records...\r\nReturning to Telegard!\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace kovarn
