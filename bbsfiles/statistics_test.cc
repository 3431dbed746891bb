/*
 * Books a run's totals into in-memory USER.LST and ZLOG.DAT files and compares the file bytes, the
 * console text and the SYSOP.LOG lines with the expected ones. A test fills the files with a byte
 * pattern, sets the fields it cares about, puts the totals into a DoorState and the user number
 * into the host's command line, then calls UpdateUser or UpdateSystem. Two kinds of failure are
 * told apart: a file that cannot be opened returns false and closes the log, while a record that
 * cannot be read or written is reported and returns true.
 */
#include "bbsfiles/statistics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bbsfiles/sysop_log.h"
#include "platform/memory/memory_platform.h"
#include "support/bytes.h"

namespace kovarn {
namespace {

constexpr char kUsers[] = "C:\\BBS\\DATA\\USER.LST";
constexpr char kZlog[] = "C:\\BBS\\DATA\\ZLOG.DAT";
constexpr char kLog[] = "C:\\BBS\\SYSOP.LOG";

// Neighbouring bytes differ by 7 and neighbouring records by 13 at the same offset, modulo 256, so
// a write at the wrong offset or in the wrong record shows up in a comparison of the whole file.
std::string Records(std::size_t size, int count) {
  std::string bytes;
  for (int n = 0; n < count; ++n) {
    std::string record(size, '\0');
    for (std::size_t i = 0; i < size; ++i) record[i] = static_cast<char>((i * 7 + n * 13) & 0xFF);
    bytes += record;
  }
  return bytes;
}

// Offsets count from the start of the file, so a field of record n needs n times the record size
// added.
void Put16(std::string& bytes, std::size_t at, std::int16_t value) {
  PutI16(reinterpret_cast<std::uint8_t*>(bytes.data()) + at, value);
}
void Put32(std::string& bytes, std::size_t at, std::int32_t value) {
  PutI32(reinterpret_cast<std::uint8_t*>(bytes.data()) + at, value);
}

// Gives a test a door with its data path set and an empty SYSOP.LOG already open, which stands for
// one open handle. Cases that need an untouched host build their own MemoryPlatform and DoorState
// instead.
struct StatisticsFixture : ::testing::Test {
  MemoryPlatform host;
  DoorState door;

  StatisticsFixture() {
    door.host = &host;
    door.DataPath = Text255("C:\\BBS\\DATA\\");
    host.AddFile(kLog, "");
    // EXPECT and not ASSERT: a fatal assertion returns from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(OpenSysopLog(door, kLog));
  }
};

// Each field gets its old value plus the total, kept to the field's own limits: a total that
// reaches a limit exactly stops there, one beyond it stays there, and none turns a field over.
TEST_F(StatisticsFixture, UserRecordGetsTheTotalsKeptToEachFieldsLimits) {
  std::string users = Records(kUserRecordSize, 3);
  std::size_t at = kUserRecordSize;  // record 1
  Put32(users, at + kUserKBytesUploadedAt, 1000);
  Put32(users, at + kUserKBytesDownloadedAt, 2147483000);
  Put16(users, at + kUserFilesUploadedAt, 32767);
  Put16(users, at + kUserFilesDownloadedAt, 32760);
  Put16(users, at + kUserPointCreditAt, 3);
  host.AddFile(kUsers, users);
  host.command_line = "Q 1";
  door.Totals.UploadKBytes = 100;
  door.Totals.DownloadKBytes = 647;  // reaches 2147483647 exactly
  door.Totals.UploadCount = 2;       // beyond 32767: stays there
  door.Totals.DownloadCount = 7;     // reaches 32767 exactly
  door.Totals.UploadPoints = 10;
  door.Totals.DownloadPoints = 4;

  // The locks are counted from here, so that any taken while the log was opened do not matter. The
  // unlocks are measured from the same number, which also requires that the two were level before
  // the call.
  int locks_before = host.lock_count;
  ASSERT_TRUE(UpdateUser(door));
  // Starting from a copy of the old bytes makes the comparison cover the other records and the
  // unnamed fields of record 1 too.
  std::string expected = users;
  Put32(expected, at + kUserKBytesUploadedAt, 1100);
  Put32(expected, at + kUserKBytesDownloadedAt, 2147483647);
  Put16(expected, at + kUserFilesUploadedAt, 32767);
  Put16(expected, at + kUserFilesDownloadedAt, 32767);
  // 3 + 10 - 4: both point totals go into the one field.
  Put16(expected, at + kUserPointCreditAt, 9);
  EXPECT_EQ(host.FileBytes(kUsers), expected);
  EXPECT_EQ(host.console, "Updating User Records...\r\n");
  EXPECT_EQ(host.FileBytes(kLog), "");
  EXPECT_EQ(host.lock_count - locks_before, 1);
  EXPECT_EQ(host.unlock_count - locks_before, 1);
  EXPECT_EQ(host.OpenHandles(), 1);  // only SYSOP.LOG
}

// The credit may go negative, but never past its limits either way: uploads worth more than it
// holds leave it at 32767, downloads costing more leave it at -32768.
TEST_F(StatisticsFixture, PointCreditMayGoNegativeAndStopsAtItsLimits) {
  // The case 5, 40000, 40000 shows that the net change is added in one step. Added and then
  // subtracted with a limit at each step, the credit would go to 32767 and end at -7233 instead of
  // 5. The case -32768 with 65535 crosses the whole range and lands on 32767 exactly.
  const struct {
    std::int16_t credit;
    std::int64_t up, down;
    std::int16_t after;
  } cases[] = {{0, 0, 5, -5},           {-32768, 0, 1, -32768},  {32767, 1, 0, 32767},
               {0, 0, 32768, -32768},   {100, 32768, 0, 32767},  {100, 0, 100000, -32768},
               {32766, 1, 0, 32767},    {-32767, 0, 1, -32768},  {5, 40000, 40000, 5},
               {-32768, 65535, 0, 32767}};
  for (const auto& c : cases) {
    MemoryPlatform fresh;
    // With no data path the file is plain USER.LST, and with no command line set the number is 0,
    // which picks the single record. No log is open here; a successful update writes nothing to
    // it.
    DoorState state;
    state.host = &fresh;
    std::string users = Records(kUserRecordSize, 1);
    Put16(users, kUserPointCreditAt, c.credit);
    fresh.AddFile("USER.LST", users);
    state.Totals.UploadPoints = c.up;
    state.Totals.DownloadPoints = c.down;
    ASSERT_TRUE(UpdateUser(state));
    std::string expected = users;
    Put16(expected, kUserPointCreditAt, c.after);
    EXPECT_EQ(fresh.FileBytes("USER.LST"), expected)
        << c.credit << " + " << c.up << " - " << c.down;
  }
}

TEST_F(StatisticsFixture, UserNumberPicksTheRecord) {
  // A missing number or one that is not numeric counts as 0, $2 is read as hexadecimal, and 65538
  // keeps its low 16 bits, which are 2.
  const struct {
    std::string line;
    int record;
  } cases[] = {{"Q 1", 1}, {"Q", 0}, {"Q abc", 0}, {"Q 0", 0}, {"Q $2", 2}, {"Q 65538", 2}};
  for (const auto& c : cases) {
    MemoryPlatform fresh;
    DoorState state;
    state.host = &fresh;
    state.DataPath = door.DataPath;
    std::string users = Records(kUserRecordSize, 3);
    fresh.AddFile(kUsers, users);
    fresh.command_line = c.line;
    state.Totals.UploadCount = 1;
    ASSERT_TRUE(UpdateUser(state));
    std::string after = fresh.FileBytes(kUsers);
    ASSERT_EQ(after.size(), users.size());
    // All three records are checked, so an update that also touched a neighbour would fail. The
    // pattern makes this field negative in each of them, far from the upper limit, so adding 1 is
    // never held back.
    for (int n = 0; n < 3; ++n) {
      std::size_t at = n * kUserRecordSize + kUserFilesUploadedAt;
      std::int16_t was = GetI16(reinterpret_cast<const std::uint8_t*>(users.data()) + at);
      std::int16_t now = GetI16(reinterpret_cast<const std::uint8_t*>(after.data()) + at);
      EXPECT_EQ(now - was, n == c.record ? 1 : 0) << "line '" << c.line << "', record " << n;
    }
  }
}

TEST_F(StatisticsFixture, UserNumberNamingNoRecordChangesNothingAndTheRunGoesOn) {
  // Records 2 and 7 are locked and then read short. -1 is turned away before any lock is taken,
  // and so is 40000, which becomes 40000 - 65536 = -25536 in 16 bits; the messages show the number
  // after that conversion.
  const struct {
    std::string line;
    std::string number;
  } cases[] = {{"Q 2", "2"}, {"Q 7", "7"}, {"Q -1", "-1"}, {"Q 40000", "-25536"}};
  for (const auto& c : cases) {
    MemoryPlatform fresh;
    DoorState state;
    state.host = &fresh;
    state.DataPath = door.DataPath;
    fresh.AddFile(kLog, "");
    ASSERT_TRUE(OpenSysopLog(state, kLog));
    // Two whole records and a partial third: record 2 is not there whole either.
    std::string users = Records(kUserRecordSize, 2) + std::string(100, 'u');
    fresh.AddFile(kUsers, users);
    fresh.command_line = c.line;
    state.Totals.UploadCount = 1;
    EXPECT_TRUE(UpdateUser(state));
    EXPECT_EQ(fresh.FileBytes(kUsers), users);
    EXPECT_EQ(fresh.Count(MemoryPlatform::Op::kWrite), 1);  // the log line only
    EXPECT_EQ(fresh.console, "Updating User Records...\r\nERROR...User number " + c.number +
                                 " is not in USER.LST\r\n");
    EXPECT_EQ(fresh.FileBytes(kLog),
              "   \x03\x07<<KO-VARN ERROR>> User number " + c.number + " not in USER.LST.\r\n");
    // The log stays open because the run goes on and may still have lines to write.
    EXPECT_TRUE(state.SysopLog.open);
    EXPECT_EQ(fresh.lock_count, fresh.unlock_count);
  }
}

TEST_F(StatisticsFixture, MissingOrReadOnlyUserFileIsAnErrorStop) {
  // First without the file, then with a read-only one. The update needs to write, so both fail at
  // the open and give the same two messages.
  for (bool read_only : {false, true}) {
    MemoryPlatform fresh;
    DoorState state;
    state.host = &fresh;
    state.DataPath = door.DataPath;
    fresh.AddFile(kLog, "");
    ASSERT_TRUE(OpenSysopLog(state, kLog));
    if (read_only) fresh.AddFile(kUsers, Records(kUserRecordSize, 1), true);
    EXPECT_FALSE(UpdateUser(state));
    EXPECT_EQ(fresh.console,
              "Updating User Records...\r\nERROR...Could not reset C:\\BBS\\DATA\\ USER.LST\r\n");
    EXPECT_EQ(fresh.FileBytes(kLog), "   \x03\x07<<KO-VARN ERROR>> USER.LST file not found.\r\n");
    // The error stop closes the log, in contrast to a record that could not be updated. No handle
    // at all is left.
    EXPECT_FALSE(state.SysopLog.open);
    EXPECT_EQ(fresh.OpenHandles(), 0);
  }
}

TEST_F(StatisticsFixture, FailedUserReadOrWriteIsReportedAndTheRunGoesOn) {
  for (MemoryPlatform::Op op : {MemoryPlatform::Op::kRead, MemoryPlatform::Op::kWrite}) {
    MemoryPlatform fresh;
    DoorState state;
    state.host = &fresh;
    fresh.AddFile("SYSOP.LOG", "");
    ASSERT_TRUE(OpenSysopLog(state, "SYSOP.LOG"));
    std::string users = Records(kUserRecordSize, 2);
    fresh.AddFile("USER.LST", users);
    fresh.command_line = "Q 1";
    state.Totals.UploadCount = 1;
    // Armed after the log is open, so the fault hits the user record: its read, or the write that
    // follows. It strikes once, which lets the log line, a later write, go through.
    fresh.FailAt(op, 1);
    EXPECT_TRUE(UpdateUser(state));
    EXPECT_EQ(fresh.FileBytes("USER.LST"), users);
    EXPECT_EQ(fresh.console,
              "Updating User Records...\r\nERROR...Could not update user 1 in USER.LST\r\n");
    EXPECT_EQ(fresh.FileBytes("SYSOP.LOG"),
              "   \x03\x07<<KO-VARN ERROR>> User 1 not updated in USER.LST.\r\n");
    // A failed read must drop the lock on its own path, since the write that would otherwise
    // release it is never reached.
    EXPECT_EQ(fresh.lock_count, fresh.unlock_count);
  }
}

TEST_F(StatisticsFixture, SystemRecordGetsTheTotalsAndNoOtherRecordChanges) {
  // Two more records and four stray bytes follow record 0; the comparison below shows that neither
  // they nor the file's length change.
  std::string zlog = Records(kSystemRecordSize, 3) + "tail";
  Put16(zlog, kSystemFilesUploadedAt, -1);
  Put16(zlog, kSystemFilesDownloadedAt, 100);
  Put32(zlog, kSystemKBytesUploadedAt, 2147483647);
  Put32(zlog, kSystemKBytesDownloadedAt, 0);
  host.AddFile(kZlog, zlog);
  door.Totals.UploadCount = 1;
  // A negative total is added like any other: 100 - 100 gives 0.
  door.Totals.DownloadCount = -100;
  door.Totals.UploadKBytes = 1;  // the 32-bit field stays at its limit too
  // More than 32 bits can hold signed: the sum is formed in 64 bits and then cut to 2147483647.
  // Narrowed first, it would turn negative.
  door.Totals.DownloadKBytes = 3000000000;

  int locks_before = host.lock_count;
  ASSERT_TRUE(UpdateSystem(door));
  std::string expected = zlog;
  Put16(expected, kSystemFilesUploadedAt, 0);
  Put16(expected, kSystemFilesDownloadedAt, 0);
  Put32(expected, kSystemKBytesUploadedAt, 2147483647);
  Put32(expected, kSystemKBytesDownloadedAt, 2147483647);
  EXPECT_EQ(host.FileBytes(kZlog), expected);
  EXPECT_EQ(host.console, "Updating System Records...\r\n");
  EXPECT_EQ(host.FileBytes(kLog), "");
  EXPECT_EQ(host.lock_count - locks_before, 1);
  EXPECT_EQ(host.unlock_count - locks_before, 1);
}

// Totals of zero are no reason to skip the work: each record is read and written back once, which
// makes the two writes, and the arbitrary field values of the pattern must survive the trip.
TEST_F(StatisticsFixture, ZeroTotalsRewriteBothRecordsUnchanged) {
  std::string users = Records(kUserRecordSize, 2);
  std::string zlog = Records(kSystemRecordSize, 1);
  host.AddFile(kUsers, users);
  host.AddFile(kZlog, zlog);
  host.command_line = "Q 1";
  ASSERT_TRUE(UpdateUser(door));
  ASSERT_TRUE(UpdateSystem(door));
  EXPECT_EQ(host.FileBytes(kUsers), users);
  EXPECT_EQ(host.FileBytes(kZlog), zlog);
  EXPECT_EQ(host.Count(MemoryPlatform::Op::kWrite), 2);
}

TEST_F(StatisticsFixture, ZlogWithoutWholeRecordZeroChangesNothingAndTheRunGoesOn) {
  // An empty file and one a single byte short of the 45-byte record: both read short, so nothing
  // is written back.
  for (std::size_t size : {0u, 44u}) {
    MemoryPlatform fresh;
    DoorState state;
    state.host = &fresh;
    fresh.AddFile("SYSOP.LOG", "");
    ASSERT_TRUE(OpenSysopLog(state, "SYSOP.LOG"));
    fresh.AddFile("ZLOG.DAT", std::string(size, 'z'));
    state.Totals.UploadCount = 1;
    EXPECT_TRUE(UpdateSystem(state));
    EXPECT_EQ(fresh.FileBytes("ZLOG.DAT"), std::string(size, 'z'));
    EXPECT_EQ(fresh.console,
              "Updating System Records...\r\nERROR...ZLOG.DAT holds no system record\r\n");
    EXPECT_EQ(fresh.FileBytes("SYSOP.LOG"),
              "   \x03\x07<<KO-VARN ERROR>> ZLOG.DAT holds no system record.\r\n");
    EXPECT_TRUE(state.SysopLog.open);
  }
}

// The fixture adds no ZLOG.DAT, so the open fails. The log line must be written before the stop
// closes SYSOP.LOG.
TEST_F(StatisticsFixture, MissingZlogIsAnErrorStop) {
  EXPECT_FALSE(UpdateSystem(door));
  EXPECT_EQ(host.console, "Updating System Records...\r\nERROR!  Could not find file ZLOG.DAT\r\n");
  EXPECT_EQ(host.FileBytes(kLog), "   \x03\x07<<KO-VARN ERROR>> ZLOG.DAT file not found.\r\n");
  EXPECT_FALSE(door.SysopLog.open);
  EXPECT_EQ(host.OpenHandles(), 0);
}

TEST_F(StatisticsFixture, FailedSystemWriteIsReported) {
  std::string zlog = Records(kSystemRecordSize, 1);
  host.AddFile(kZlog, zlog);
  door.Totals.UploadCount = 1;
  // The first write is the record's. The log line is the second and succeeds, so the failure can
  // still be read in SYSOP.LOG.
  host.FailAt(MemoryPlatform::Op::kWrite, 1);
  EXPECT_TRUE(UpdateSystem(door));
  EXPECT_EQ(host.FileBytes(kZlog), zlog);
  EXPECT_EQ(host.console, "Updating System Records...\r\nERROR...Could not update ZLOG.DAT\r\n");
  EXPECT_EQ(host.FileBytes(kLog), "   \x03\x07<<KO-VARN ERROR>> ZLOG.DAT not updated.\r\n");
}

}  // namespace
}  // namespace kovarn
