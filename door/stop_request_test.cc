#include <gtest/gtest.h>

#include <string>

#include "door/driver.h"
#include "handoff/bimodem_config.h"
#include "platform/memory/memory_platform.h"
#include "tests/door_fixture.h"
#include "tests/report_lines.h"

namespace kovarn {
namespace {

using MemorySound = MemoryPlatform::SoundEvent;

// The caller asks for the alarm and a patched configuration, at a time inside the board's
// alarm window (22:00 to 06:00), so a stop can fall before, during or after the tune.
constexpr std::string_view kPatchingCommandLine =
    "A 2 C:\\UP\\ C:\\BBS\\DATA\\UPLOADS.DIR 45 JOHN DOE";

class StopRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::BookingBbs(kPatchingCommandLine).LayOn(host);
    host.hour = 23;
    host.minute = 30;
    before = fixture::TakeSnapshot(host);
  }

  // The run ended as usual: the configuration back as it was found, every transfer booked,
  // and the closing line last.
  void ExpectFinishedRun() {
    EXPECT_EQ(RunDoor(host), 0);
    EXPECT_EQ(fixture::CheckRun(before, host), std::vector<std::string>{});
    EXPECT_EQ(host.FileBytes(fixture::kConfigName), before.at("C:\\BIM\\BIMODEM.CFG").bytes);
    EXPECT_NE(host.FileBytes(fixture::kLogName).find("Downloaded "), std::string::npos);
    EXPECT_TRUE(host.console.ends_with("Updating System Records...\r\nReturning to Telegard!\r\n"))
        << host.console;
  }

  MemoryPlatform host;
  fixture::Snapshot before;
};

TEST_F(StopRequestTest, WithoutAStopTheTunePlaysAndTheProgramRuns) {
  ExpectFinishedRun();
  EXPECT_EQ(host.launches.size(), 1u);
  EXPECT_EQ(host.sound.size(), 16u * 4);
}

// The log holds an earlier call's transfers: none is booked to a caller who is gone before the
// launch, and the run says so in the place of its bookings.
TEST_F(StopRequestTest, StopBeforeTheLaunchRunsNothingAndBooksNothing) {
  host.stop_requested = true;
  EXPECT_EQ(RunDoor(host), 0);
  EXPECT_EQ(fixture::CheckRun(before, host), std::vector<std::string>{});
  EXPECT_EQ(host.FileBytes(fixture::kUploadsDir), before.at("C:\\BBS\\DATA\\UPLOADS.DIR").bytes);
  EXPECT_EQ(host.FileBytes(fixture::kGeneralDir), before.at("C:\\BBS\\DATA\\GENERAL.DIR").bytes);
  EXPECT_TRUE(host.FileBytes(fixture::kLogName)
                  .ends_with("   \x03\x07<<KO-VARN ERROR>> BILOG.BIN not written by this call; "
                             "nothing booked.\r\n"));
  EXPECT_NE(host.console.find("Updating Filebase Records...\r\nERROR...BILOG.BIN was not written "
                              "by this call: nothing booked.\r\nUpdating User Records...\r\n"),
            std::string::npos)
      << host.console;
  EXPECT_EQ(testing::Unstamped(host.errors),
            "kovarn: C:\\BIM\\BILOG.BIN (C:\\BIM\\BILOG.BIN): no transfer program ran in this "
            "call; its records are not booked\n");
  EXPECT_TRUE(host.console.ends_with("Returning to Telegard!\r\n"));
  EXPECT_TRUE(host.launches.empty());
  EXPECT_TRUE(host.sound.empty()) << "a caller who is gone is not played the tune";
  // Nothing of the hand-off happens: no patch, no path file moved, no status screen.
  EXPECT_EQ(host.console.find("BIMODEM.CFG..."), std::string::npos) << host.console;
  EXPECT_EQ(host.console.find("pesky"), std::string::npos) << host.console;
  EXPECT_EQ(host.console.find("is using BIMODEM!"), std::string::npos) << host.console;
  EXPECT_EQ(host.FileBytes(fixture::kBimodemPth), before.at("C:\\BIM\\BIMODEM.PTH").bytes);
  EXPECT_EQ(host.FileBytes(fixture::kKovarnPth), before.at("C:\\BIM\\KO-VARN.PTH").bytes);
}

TEST_F(StopRequestTest, StopWhileTheProgramRunsLetsTheDoorFinish) {
  std::string config_while_running;
  host.on_launch = [&, program = host.on_launch](MemoryPlatform& h) {
    program(h);
    config_while_running = h.FileBytes(fixture::kConfigName);
    h.stop_requested = true;  // the caller hangs up mid-transfer
  };
  ExpectFinishedRun();
  ASSERT_EQ(host.launches.size(), 1u);
  // The patch was in place while the program ran, and is gone afterwards.
  std::string patched_dir = "\x4F" "C:\\UP\\" + std::string(79 - 6, ' ');
  EXPECT_EQ(config_while_running.substr(kReceiveDirAt, 80), patched_dir);
}

}  // namespace
}  // namespace kovarn
