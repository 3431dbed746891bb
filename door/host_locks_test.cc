// Whole door runs on the in-memory host where the host's locks are not what a one-node board
// gives: another node's run holds the configuration directory, a holder keeps the log's lock past
// the wait, or the file system cannot lock at all.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/driver.h"
#include "platform/memory/memory_platform.h"
#include "tests/door_fixture.h"
#include "tests/report_lines.h"

namespace kovarn {
namespace {

constexpr std::string_view kPatchingCommandLine =
    "Q 2 C:\\UP\\ C:\\BBS\\DATA\\UPLOADS.DIR 45 JOHN DOE";
const std::string kLogBefore =
    "   \x03\x03Uploaded EARLIER.ZIP via Bimodem.\r\n"
    "   \x03\x07<<KO-VARN ERROR>> an earlier error.\r\n";

class HostLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::BookingBbs(kPatchingCommandLine).LayOn(host);
    before = fixture::TakeSnapshot(host);
  }

  std::string Before(std::string_view name) const { return before.at(std::string(name)).bytes; }
  std::size_t Count(const std::string& text, const std::string& part) const {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  MemoryPlatform host;
  fixture::Snapshot before;
};

// The configuration directory belongs to another node's run: its patched BIMODEM.CFG and its
// BILOG.BIN are left to it. Nothing is patched, moved, launched or booked.
TEST_F(HostLocksTest, AnotherNodesRunOnTheSameConfigurationStopsThisOne) {
  for (const char* command_line : {"Q 2 C:\\UP\\ C:\\BBS\\DATA\\UPLOADS.DIR 45 JOHN DOE",
                                   "Q 2 U C:\\BBS\\DATA\\UPLOADS.DIR 45 JOHN DOE"}) {
    SCOPED_TRACE(command_line);
    MemoryPlatform node;
    fixture::BookingBbs(command_line).LayOn(node);
    const fixture::Snapshot start = fixture::TakeSnapshot(node);
    node.LockElsewhere(fixture::kNodeLockName);

    EXPECT_EQ(RunDoor(node), 0);
    EXPECT_TRUE(node.console.ends_with("ERROR!  BIMODEM.CFG is in use by another node!\r\n"))
        << node.console;
    EXPECT_TRUE(node.launches.empty());
    EXPECT_EQ(testing::Unstamped(node.errors),
              "kovarn: C:\\BIM\\KO-VARN.LCK (C:\\BIM\\KO-VARN.LCK): in use by another process "
              "(locked)\n");
    EXPECT_EQ(node.FileBytes(fixture::kLogName),
              kLogBefore + "   \x03\x07KO-VARN ERROR: BIMODEM.CFG in use by another node.\r\n");
    for (const auto& [key, file] : start) {
      if (key == "C:\\BBS\\SYSOP.LOG") continue;
      EXPECT_EQ(node.FileBytes(file.name), file.bytes) << file.name;
    }
    EXPECT_EQ(node.OpenHandles(), 0);
  }
}

// A lock that another holder kept past the wait: the log's lines are appended without the look
// at its end-of-file mark, and the record it guards is reported and left alone.
TEST_F(HostLocksTest, LocksNotHadInTimeCostOnlyWhatTheyGuard) {
  host.LockElsewhere(fixture::kLogName);
  host.LockElsewhere(fixture::kUserName);
  EXPECT_EQ(RunDoor(host), 0);
  const std::string log = host.FileBytes(fixture::kLogName);
  EXPECT_TRUE(log.starts_with(kLogBefore + "\x1a   \x03\x03")) << log;
  EXPECT_EQ(host.FileBytes(fixture::kUserName), Before(fixture::kUserName));
  EXPECT_NE(host.console.find("ERROR...Could not update user 2 in USER.LST\r\n"), std::string::npos);
  EXPECT_NE(host.FileBytes(fixture::kZlogName), Before(fixture::kZlogName));
  EXPECT_TRUE(host.console.ends_with("Returning to Telegard!\r\n")) << host.console;
}

// A file system that cannot lock at all (NFS without its lock service): the door books as a
// one-node board does, exactly as it books with locks, and says so once.
TEST_F(HostLocksTest, AHostWithoutLocksBooksAsWithThemAndSaysSoOnce) {
  MemoryPlatform locked;
  fixture::BookingBbs(kPatchingCommandLine).LayOn(locked);
  EXPECT_EQ(RunDoor(locked), 0);

  host.locks_supported = false;
  EXPECT_EQ(RunDoor(host), 0);
  EXPECT_EQ(fixture::CheckRun(before, host), std::vector<std::string>{});
  const std::string note = "ERROR...This host cannot lock the BBS's files; going on without locks\r\n";
  const std::string log_note =
      "   \x03\x07<<KO-VARN ERROR>> File locks not available; going on without them.\r\n";
  EXPECT_EQ(Count(host.console, note), 1u) << host.console;
  EXPECT_EQ(Count(host.FileBytes(fixture::kLogName), log_note), 1u);
  // Standard error names the first file that could not be locked: SYSOP.LOG, as it is opened.
  EXPECT_EQ(Count(testing::Unstamped(host.errors), "kovarn: C:\\BBS\\SYSOP.LOG (C:\\BBS\\SYSOP.LOG): cannot be "
                               "locked on this file system; going on without locks\n"),
            1u)
      << host.errors;
  for (const std::string& name : locked.Names()) {
    if (name == fixture::kLogName) continue;
    EXPECT_EQ(host.FileBytes(name), locked.FileBytes(name)) << name;
  }
  std::string log = host.FileBytes(fixture::kLogName);
  log.erase(log.find(log_note), log_note.size());
  EXPECT_EQ(log, locked.FileBytes(fixture::kLogName));
  EXPECT_TRUE(host.console.ends_with("Returning to Telegard!\r\n")) << host.console;
}

}  // namespace
}  // namespace kovarn
