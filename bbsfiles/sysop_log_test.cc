#include "bbsfiles/sysop_log.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory/memory_platform.h"
#include "tests/report_lines.h"

namespace kovarn {
namespace {

constexpr char kLog[] = "C:\\BBS\\SYSOP.LOG";

struct SysopLogFixture : ::testing::Test {
  MemoryPlatform host;
  DoorState door;
  SysopLogFixture() { door.host = &host; }
};

// Only the run of end-of-file marks that ends the log is cut (within its last 128 bytes): a
// mark with text behind it, such as a line another node appended behind the BBS's mark, stays
// with that text.
TEST_F(SysopLogFixture, OnlyTheEndMarkThatEndsTheLogIsCut) {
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
      {"ab\x1A" "cd\x1A", "ab\x1A" "cd" + line},
      {"\x1A" "old", "\x1A" "old" + line},
      {"old\x1A\r\n", "old\x1A\r\n" + line},
      {text + "\x1A" + std::string(127, 'r'), text + "\x1A" + std::string(127, 'r') + line},
      {text + "\x1A" + std::string(130, 'r') + "\x1A", text + "\x1A" + std::string(130, 'r') + line},
      // A run of marks longer than the window: only the last 128 bytes are looked at and cut.
      {text + std::string(200, '\x1A'), text + std::string(72, '\x1A') + line},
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

// A full disk in the middle of a line: the piece written is cut off again, so that the next
// line (of this run or the next) starts a line of its own, and standard error says what
// became of the line. A line of which nothing was written leaves nothing to cut.
TEST_F(SysopLogFixture, LineNotWrittenWholeIsTakenBack) {
  const struct {
    const char* what;
    MemoryPlatform::Fault fault;
    const char* said;
  } cases[] = {
      {"half written", MemoryPlatform::Fault::kShort,
       "a log line could not be written whole (Input/output error); it is left out, the log cut "
       "back to its length before it"},
      {"nothing written", MemoryPlatform::Fault::kFail,
       "a log line could not be written (Input/output error); it is left out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform fresh;
    DoorState state;
    state.host = &fresh;
    fresh.AddFile(kLog, "old\r\n");
    ASSERT_TRUE(OpenSysopLog(state, kLog));
    fresh.FailAt(MemoryPlatform::Op::kWrite, 1, c.fault);
    WriteLogLine(state, LogMark::kBooked, {"Uploaded NEWGAME .ZIP via Bimodem."});
    EXPECT_EQ(fresh.FileBytes(kLog), "old\r\n");
    EXPECT_EQ(testing::Unstamped(fresh.errors),
              std::string("kovarn: C:\\BBS\\SYSOP.LOG (C:\\BBS\\SYSOP.LOG): ") + c.said + "\n");
    WriteLogLine(state, LogMark::kBooked, {"Downloaded X"});
    CloseSysopLog(state);
    EXPECT_EQ(fresh.FileBytes(kLog), "old\r\n   \x03\x03" "Downloaded X\r\n");
  }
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
