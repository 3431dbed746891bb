/*
 * Runs the log booking from end to end on an in-memory host: a test sets up BILOG.BIN or leaves it
 * out, calls UpdateFilebase, then checks the console and, where it matters, the new sysop log
 * lines and the open handles. Aborted downloads serve as probe records, because booking one prints
 * its name. SYSOP.LOG stays open unless the door stops, so one open handle is the normal end of a
 * run and none is the end of an error stop.
 */
#include "translog/filebase.h"

#include <gtest/gtest.h>

#include <string>

#include "translog/booking_testing.h"

namespace kovarn {
namespace {

using testing::BookingTest;
using testing::kBilog;
using testing::LogRecord;

// The search resumes one byte past the start of each match, so overlapping matches count too: "aa"
// is found twice in "aaa".
std::size_t CountOf(const std::string& text, std::string_view piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++n;
  }
  return n;
}

// An aborted download: it shows on the console and needs no file.
LogRecord AbortedDownload(const char* name) {
  LogRecord r;
  r.direction = 'S';
  r.abort = 'A';
  r.path = name;
  return r;
}

class FilebaseTest : public BookingTest {};

TEST_F(FilebaseTest, MissingOrReadOnlyLogStopsTheDoor) {
  // The missing case has to come first: the second pass adds the log and nothing takes it away
  // again.
  for (bool present : {false, true}) {
    SCOPED_TRACE(present ? "read-only" : "missing");
    host.console.clear();
    if (present) host.AddFile(kBilog, testing::LogBytes(LogRecord{}), /*read_only=*/true);
    // The error stop of the first pass closed the sysop log, so the second pass must open it again
    // before its line can be checked.
    if (!door.SysopLog.open) {
      ASSERT_TRUE(OpenSysopLog(door, testing::kLogName));
    }
    std::size_t log_before = host.FileBytes(testing::kLogName).size();
    EXPECT_FALSE(UpdateFilebase(door));
    EXPECT_EQ(host.console,
              "Updating Filebase Records...\r\n"
              "ERROR...Could not find C:\\BIM\\BILOG.BIN {Procedure InitBinFile}\r\n");
    EXPECT_EQ(host.FileBytes(testing::kLogName).substr(log_before),
              "   \x03\x07<<KO-VARN ERROR>> BILOG.BIN file not found.\r\n");
    EXPECT_FALSE(door.SysopLog.open);
    EXPECT_EQ(host.OpenHandles(), 0);
  }
}

// No whole record: the two EMPTY lines, and the door goes on.
TEST_F(FilebaseTest, LogWithoutAWholeRecordIsEmpty) {
  // 235 bytes are one short of a record. They hold 'R' at the direction byte, so a partial record
  // taken as whole would be booked as an upload.
  for (std::size_t size : {0, 235}) {
    SCOPED_TRACE(size);
    host.console.clear();
    host.AddFile(kBilog, std::string(size, 'R'));
    std::size_t log_before = host.FileBytes(testing::kLogName).size();
    EXPECT_TRUE(UpdateFilebase(door));
    EXPECT_EQ(host.console, "Updating Filebase Records...\r\nBinary Log file was EMPTY!\r\n");
    EXPECT_EQ(host.FileBytes(testing::kLogName).substr(log_before),
              "   \x03\x07<<KO-VARN ERROR>>  Binary Log File EMPTY!\r\n");
    EXPECT_TRUE(door.SysopLog.open);
    EXPECT_EQ(host.OpenHandles(), 1);
  }
}

// Each record is announced; only an exact 'R' or 'S' is booked; a trailing part is ignored.
TEST_F(FilebaseTest, DispatchesOnTheExactDirection) {
  LogRecord upload_lower = AbortedDownload("up.zip");
  upload_lower.direction = 'r';
  LogRecord other = AbortedDownload("x.zip");
  other.direction = 'X';
  LogRecord download_lower = AbortedDownload("s.zip");
  download_lower.direction = 's';
  // Four whole records, then 28 bytes of a fifth. Those reach past the direction at byte 8 and the
  // name from byte 9, so reading the part as a record would show TWO on the console.
  std::string bytes = testing::LogBytes(upload_lower) + testing::LogBytes(other) +
                      testing::LogBytes(download_lower) +
                      testing::LogBytes(AbortedDownload("one.zip")) +
                      testing::LogBytes(AbortedDownload("two.zip")).substr(0, 28);
  host.AddFile(kBilog, bytes);
  EXPECT_TRUE(UpdateFilebase(door));
  EXPECT_EQ(host.console,
            "Updating Filebase Records...\r\n"
            "Reading BILOG.BIN...\r\n"
            "Reading BILOG.BIN...\r\n"
            "Reading BILOG.BIN...\r\n"
            "Reading BILOG.BIN...\r\n"
            "Download of ONE     .ZIP was an ABORT\r\n");
  EXPECT_EQ(host.FileBytes(kBilog), bytes) << "the log is never changed";
  EXPECT_EQ(host.OpenHandles(), 1);
}

// A record not read whole is never booked; the records after it still are.
TEST_F(FilebaseTest, RecordNotReadWholeIsNotBooked) {
  SetLog({AbortedDownload("one.zip"), AbortedDownload("two.zip")});
  // The record count comes from the file's size, so the first read is that of record 0. The
  // announcement is printed before the read, which is why both records still show it.
  host.FailAt(MemoryPlatform::Op::kRead, 1);
  EXPECT_TRUE(UpdateFilebase(door));
  EXPECT_EQ(CountOf(host.console, "Reading BILOG.BIN...\r\n"), 2u);
  EXPECT_EQ(host.console.find("ONE"), std::string::npos);
  EXPECT_NE(host.console.find("Download of TWO     .ZIP was an ABORT"), std::string::npos);
  // The sysop learns of the record that was passed over.
  EXPECT_NE(host.console.find("Reading BILOG.BIN...\r\nERROR...Could not read record 0 of "
                              "BILOG.BIN\r\nReading BILOG.BIN...\r\n"),
            std::string::npos)
      << host.console;
  // Only the start is compared; what the booking of record 1 may log after it is not checked here.
  EXPECT_TRUE(NewLogLines().starts_with(
      "   \x03\x07<<KO-VARN ERROR>> BILOG.BIN record 0 not read; not booked.\r\n"))
      << NewLogLines();
}

// Record numbers are not limited to 16 bits: a log beyond 32768 records is booked whole.
TEST_F(FilebaseTest, LongLogIsBookedWhole) {
  LogRecord skipped = AbortedDownload("x.zip");
  skipped.direction = 'X';
  std::string bytes;
  // The last record has number 32769, beyond the 32767 a signed 16-bit counter can hold, and it
  // alone prints a download line.
  const std::size_t count = 32770;
  bytes.reserve(count * kTransferLogRecordSize);
  std::string one = testing::LogBytes(skipped);
  for (std::size_t i = 0; i + 1 < count; ++i) bytes += one;
  bytes += testing::LogBytes(AbortedDownload("last.zip"));
  host.AddFile(kBilog, bytes);
  EXPECT_TRUE(UpdateFilebase(door));
  EXPECT_EQ(CountOf(host.console, "Reading BILOG.BIN...\r\n"), count);
  EXPECT_NE(host.console.find("Download of LAST    .ZIP was an ABORT\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kovarn
