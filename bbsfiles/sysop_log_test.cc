#include "bbsfiles/sysop_log.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory/memory_platform.h"

namespace kovarn {
namespace {

constexpr char kLog[] = "C:\\BBS\\SYSOP.LOG";

struct SysopLogFixture : ::testing::Test {
  MemoryPlatform host;
  DoorState door;
  SysopLogFixture() { door.host = &host; }
};

TEST_F(SysopLogFixture, EndMarkIsCutWithinTheLast128Bytes) {
  const std::string line = "   \x03\x03Uploaded X\r\n";
  const std::string text(200, 't');
  const struct {
    std::string before;
    std::string after;
  } cases[] = {
      {"", line},
      {"old\r\n", "old\r\n" + line},
      {"old\r\n\x1A", "old\r\n" + line},
      {"\x1A", line},
      {"old\r\n\x1A\x1A\x1A", "old\r\n" + line},
      {"old\x1Arest\x1A", "old" + line},  // cut at the first mark among the last 128 bytes
      // A mark exactly 128 bytes from the end is within the window ...
      {text + "\x1A" + std::string(127, 'r'), text + line},
      // ... one 129 bytes from the end stays, but a later one is still cut.
      {text + "\x1A" + std::string(128, 'r'), text + "\x1A" + std::string(128, 'r') + line},
      {text + "\x1A" + std::string(130, 'r') + "\x1A", text + "\x1A" + std::string(130, 'r') + line},
  };
  for (const auto& c : cases) {
    MemoryPlatform fresh;
    DoorState state;
    state.host = &fresh;
    fresh.AddFile(kLog, c.before);
    ASSERT_TRUE(OpenSysopLog(state, kLog));
    WriteLogLine(state, LogMark::kBooked, {"Uploaded X"});
    CloseSysopLog(state);
    EXPECT_EQ(fresh.FileBytes(kLog), c.after) << "log of " << c.before.size() << " bytes";
    // The look for the mark and the cut happen under the log's lock, which is then dropped.
    EXPECT_EQ(fresh.lock_count, 1);
    EXPECT_EQ(fresh.unlock_count, 1);
  }
}

TEST_F(SysopLogFixture, EndMarkIsCutAlsoWhenTheLogCannotBeLocked) {
  host.AddFile(kLog, "old\r\n\x1A");
  host.FailAt(MemoryPlatform::Op::kLock, 1);
  ASSERT_TRUE(OpenSysopLog(door, kLog));
  WriteLogLine(door, LogMark::kBooked, {"Uploaded X"});
  CloseSysopLog(door);
  EXPECT_EQ(host.FileBytes(kLog), "old\r\n   \x03\x03Uploaded X\r\n");
  EXPECT_EQ(host.unlock_count, 0);
}

TEST_F(SysopLogFixture, MissingLogIsNeverCreated) {
  EXPECT_FALSE(OpenSysopLog(door, kLog));
  EXPECT_FALSE(door.SysopLog.open);
  EXPECT_FALSE(host.HasFile(kLog));
  WriteLogLine(door, LogMark::kError, {"ignored"});
  EXPECT_FALSE(host.HasFile(kLog));
}

TEST_F(SysopLogFixture, EachLineReachesTheFileWhenWritten) {
  host.AddFile(kLog, "");
  ASSERT_TRUE(OpenSysopLog(door, kLog));
  // Each kind of line gets its mark in one place, so no caller can forget or misspell one.
  WriteLogLine(door, LogMark::kError, {"<<KO-VARN ERROR>> ", "X"});
  EXPECT_EQ(host.FileBytes(kLog), "   \x03\x07<<KO-VARN ERROR>> X\r\n");
  WriteLogLine(door, LogMark::kAborted, {"Upload of X"});
  WriteLogLine(door, LogMark::kBooked, {"Downloaded X"});
  EXPECT_EQ(host.FileBytes(kLog),
            "   \x03\x07<<KO-VARN ERROR>> X\r\n"
            "   \x03\x07" "Aborted \x03\x03Upload of X\r\n"
            "   \x03\x03" "Downloaded X\r\n");
}

TEST_F(SysopLogFixture, ErrorStopWritesBothLinesAndClosesTheLog) {
  host.AddFile(kLog, "");
  ASSERT_TRUE(OpenSysopLog(door, kLog));
  EXPECT_FALSE(ErrorStop(door, {"ERROR!  Could not find file ZLOG.DAT"},
                         {"<<KO-VARN ERROR>> ZLOG.DAT file not found."}));
  EXPECT_EQ(host.console, "ERROR!  Could not find file ZLOG.DAT\r\n");
  EXPECT_EQ(host.FileBytes(kLog), "   \x03\x07<<KO-VARN ERROR>> ZLOG.DAT file not found.\r\n");
  EXPECT_FALSE(door.SysopLog.open);
  EXPECT_EQ(host.OpenHandles(), 0);
}

}  // namespace
}  // namespace kovarn
