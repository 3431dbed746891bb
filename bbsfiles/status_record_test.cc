/*
 * Runs ReadStatus on an in-memory host whose STATUS.DAT and SYSOP.LOG are made up by each test.
 * The tests cover the values taken from the record, the handling of the two paths, and the stops
 * for a file that cannot be opened or read whole. Besides the result, they look at the console
 * text, the file contents and the count of open handles, so a stop that leaks a handle or touches
 * the log shows up.
 */
#include "bbsfiles/status_record.h"

#include <gtest/gtest.h>

#include <string>

#include "bbsfiles/sysop_log.h"
#include "platform/memory/memory_platform.h"
#include "tests/record_bytes.h"

namespace kovarn {
namespace {

using testing::PutText;
using testing::StatusBytes;

struct StatusFixture : ::testing::Test {
  MemoryPlatform host;
  DoorState door;
  // Tests that loop make a new host and DoorState for each case but share this storage, so each
  // successful read has to replace the record left by the case before.
  StatusStorage storage;

  StatusFixture() {
    door.host = &host;
    door.BbsPath = Text255("C:\\BBS\\");
  }
  bool Run() { return ReadStatus(door, storage); }
};

TEST_F(StatusFixture, TakesTheSevenValuesAndOpensTheLog) {
  std::string status = StatusBytes("C:\\BBS\\DATA\\", "C:\\BBS\\LOGS\\");
  // The low byte comes first: 0x05 * 256 + 0x28 = 1280 + 40 = 1320.
  status[kAlarmWindowStartAt] = 0x28;  // 1320 = 22:00
  status[kAlarmWindowStartAt + 1] = 0x05;
  status[kAlarmWindowEndAt] = static_cast<char>(0xFF);  // -1
  status[kAlarmWindowEndAt + 1] = static_cast<char>(0xFF);
  status[kUploadCreditFactorAt] = 2;
  status[kKBytesPerPointAt] = 0;  // taken unchanged
  // A value above 127 shows that the byte is taken as unsigned; as a signed byte it would come out
  // as -56.
  status[kSkipUploadMarkAt] = static_cast<char>(200);
  // A file longer than one record is accepted; only a shorter one stops the door.
  status += "beyond the record";
  host.AddFile("C:\\BBS\\STATUS.DAT", status);
  host.AddFile("C:\\BBS\\LOGS\\SYSOP.LOG", "earlier\r\n");

  ASSERT_TRUE(Run());
  EXPECT_EQ(door.DataPath.view(), "C:\\BBS\\DATA\\");
  EXPECT_EQ(door.LogPath.view(), "C:\\BBS\\LOGS\\");
  EXPECT_EQ(door.AlarmWindowStart, 1320);
  EXPECT_EQ(door.AlarmWindowEnd, -1);
  EXPECT_EQ(door.UploadCreditFactor, 2);
  EXPECT_EQ(door.KBytesPerPoint, 0);
  EXPECT_EQ(door.SkipUploadMark, 200);
  EXPECT_TRUE(door.SysopLog.open);
  EXPECT_EQ(host.OpenHandles(), 1);  // STATUS.DAT closed, SYSOP.LOG open
  EXPECT_EQ(host.FileBytes("C:\\BBS\\STATUS.DAT"), status);
  // The log has no end mark to cut, so opening it leaves its bytes as they were.
  EXPECT_EQ(host.FileBytes("C:\\BBS\\LOGS\\SYSOP.LOG"), "earlier\r\n");
  EXPECT_EQ(host.console, "");
  EXPECT_EQ(host.Count(MemoryPlatform::Op::kWrite), 0);
}

TEST_F(StatusFixture, DataPathIsCutBackToItsLastSeparator) {
  const struct {
    std::string stored;
    std::string data_path;
  } cases[] = {
      {"C:\\BBS\\DATA\\", "C:\\BBS\\DATA\\"},
      {"C:\\BBS\\DATA\\STATUS", "C:\\BBS\\DATA\\"},
      {"DATA", ""},
      {"", ""},
      {"\\", "\\"},
      {"/srv/bbs/data/", "/srv/bbs/data/"},
      {"/srv/bbs/data/status", "/srv/bbs/data/"},
      {"C:\\BBS/DATA", "C:\\BBS/"},
      {"D:/BBS\\DATA", "D:/BBS\\"},
  };
  for (const auto& c : cases) {
    MemoryPlatform fresh;
    // The log path stays valid in every case, so ReadStatus succeeds and only the data path
    // varies.
    fresh.AddFile("C:\\BBS\\STATUS.DAT", StatusBytes(c.stored, "C:\\BBS\\"));
    fresh.AddFile("C:\\BBS\\SYSOP.LOG", "");
    DoorState state;
    state.host = &fresh;
    state.BbsPath = Text255("C:\\BBS\\");
    ASSERT_TRUE(ReadStatus(state, storage)) << "stored '" << c.stored << "'";
    EXPECT_EQ(state.DataPath.view(), c.data_path) << "stored '" << c.stored << "'";
  }
}

TEST_F(StatusFixture, LogPathIsUsedAsStored) {
  // Without its final backslash the log path runs into the file name.
  host.AddFile("C:\\BBS\\STATUS.DAT", StatusBytes("", "C:\\BBS\\LOGS"));
  host.AddFile("C:\\BBS\\LOGSSYSOP.LOG", "");
  ASSERT_TRUE(Run());
  EXPECT_EQ(door.LogPath.view(), "C:\\BBS\\LOGS");
  EXPECT_TRUE(door.SysopLog.open);
}

TEST_F(StatusFixture, FullLengthPathsAreTakenWholeAndNamesUsedWhole) {
  // The data path's field ends where the log path's begins: 239 characters at most.
  std::string data_path = "C:\\" + std::string(235, 'D') + "\\";
  // 3 + 252 = 255 characters, the most a length byte can give. With the 9 of SYSOP.LOG the full
  // name has 264, more than a Text255 holds. The data path above has 3 + 235 + 1 = 239 and fills
  // bytes 1 to 239, right up to the log path's length byte at 240.
  std::string log_path = "C:\\" + std::string(252, 'L');
  host.AddFile("C:\\BBS\\STATUS.DAT", StatusBytes(data_path, log_path));
  // The log name is LogPath + "SYSOP.LOG", whole: a file of the first 79 characters is
  // another one.
  host.AddFile(log_path.substr(0, 79), "");
  host.AddFile(log_path + "SYSOP.LOG", "");
  ASSERT_TRUE(Run());
  EXPECT_EQ(door.DataPath.view(), data_path);
  EXPECT_EQ(door.LogPath.view(), log_path);
  EXPECT_TRUE(door.SysopLog.open);
  // An open log alone does not tell which file was opened; a written line does, as it has to land
  // in the long-named file and leave the other one empty.
  WriteLogLine(door, LogMark::kBooked, {"x"});
  EXPECT_EQ(host.FileBytes(log_path + "SYSOP.LOG"), "   \x03\x03x\r\n");
  EXPECT_EQ(host.FileBytes(log_path.substr(0, 79)), "");
}

TEST_F(StatusFixture, StatusFileMissingOrReadOnlyStopsOnTheConsoleOnly) {
  for (bool read_only : {false, true}) {
    MemoryPlatform fresh;
    // The log is there in both cases, so the stop can only come from STATUS.DAT.
    fresh.AddFile("C:\\BBS\\SYSOP.LOG", "log\r\n");
    if (read_only) fresh.AddFile("C:\\BBS\\STATUS.DAT", StatusBytes("", "C:\\BBS\\"), true);
    DoorState state;
    state.host = &fresh;
    state.BbsPath = Text255("C:\\BBS\\");
    EXPECT_FALSE(ReadStatus(state, storage));
    // A read-only file gives the same line as a missing one, because ReadStatus has one console
    // text for every failed open.
    EXPECT_EQ(fresh.console, "ERROR...Could not find STATUS.DAT!\r\n");
    EXPECT_FALSE(state.SysopLog.open);
    EXPECT_EQ(fresh.FileBytes("C:\\BBS\\SYSOP.LOG"), "log\r\n");
    EXPECT_EQ(fresh.OpenHandles(), 0);
  }
}

TEST_F(StatusFixture, ShortStatusFileStopsBeforeTheLogIsOpened) {
  std::string status = StatusBytes("C:\\BBS\\", "C:\\BBS\\");
  // One byte short, 5665 of 5666, is the longest file that still has to be refused.
  status.resize(kStatusRecordSize - 1);
  host.AddFile("C:\\BBS\\STATUS.DAT", status);
  // OpenSysopLog would cut this end mark, so finding it afterwards proves that the log was not
  // opened.
  host.AddFile("C:\\BBS\\SYSOP.LOG", "log\x1A");
  EXPECT_FALSE(Run());
  EXPECT_EQ(host.console, "ERROR...STATUS.DAT is too short!\r\n");
  EXPECT_FALSE(door.SysopLog.open);
  EXPECT_EQ(host.FileBytes("C:\\BBS\\SYSOP.LOG"), "log\x1A");  // not even trimmed
  EXPECT_EQ(host.FileBytes("C:\\BBS\\STATUS.DAT"), status);
  EXPECT_EQ(host.OpenHandles(), 0);
}

TEST_F(StatusFixture, FailedReadStopsWithItsOwnLine) {
  host.AddFile("C:\\BBS\\STATUS.DAT", StatusBytes("C:\\BBS\\", "C:\\BBS\\"));
  host.AddFile("C:\\BBS\\SYSOP.LOG", "");
  // The file is whole, so the failure is not kShortRead and ReadStatus picks its other console
  // line.
  host.FailAt(MemoryPlatform::Op::kRead, 1);
  EXPECT_FALSE(Run());
  EXPECT_EQ(host.console, "ERROR...Could not read STATUS.DAT!\r\n");
  EXPECT_FALSE(door.SysopLog.open);
  EXPECT_EQ(host.OpenHandles(), 0);
}

TEST_F(StatusFixture, MissingOrReadOnlyLogStopsWithThePathInTheLine) {
  for (bool read_only : {false, true}) {
    MemoryPlatform fresh;
    fresh.AddFile("C:\\BBS\\STATUS.DAT", StatusBytes("C:\\BBS\\", "C:\\BBS\\LOGS\\"));
    if (read_only) fresh.AddFile("C:\\BBS\\LOGS\\SYSOP.LOG", "log", true);
    DoorState state;
    state.host = &fresh;
    state.BbsPath = Text255("C:\\BBS\\");
    EXPECT_FALSE(ReadStatus(state, storage));
    // The blank before SYSOP.LOG belongs to the message only; the name that was tried is the path
    // and the file name without a gap.
    EXPECT_EQ(fresh.console, "ERROR!  Could not find C:\\BBS\\LOGS\\ SYSOP.LOG\r\n");
    EXPECT_FALSE(state.SysopLog.open);
    EXPECT_EQ(fresh.HasFile("C:\\BBS\\LOGS\\SYSOP.LOG"), read_only);  // never created
    EXPECT_EQ(fresh.Count(MemoryPlatform::Op::kWrite), 0);
    // STATUS.DAT was open and already read when the log failed, so a count of zero shows that this
    // branch closes it too.
    EXPECT_EQ(fresh.OpenHandles(), 0);
  }
}

}  // namespace
}  // namespace kovarn
