#include "translog/upload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/report_lines.h"
#include "translog/booking_testing.h"
#include "translog/filebase.h"
#include "tests/row_names.h"

namespace kovarn {
namespace {

using testing::BookingTest;
using testing::EntryBytes;
using testing::ExampleEntry;
using testing::HeaderBytes;
using testing::I16At;
using testing::kBilog;
using testing::kUploadDir;
using testing::LogRecord;

// --- Dates ---

struct DateCase {
  int day, month, year;
  const char* text;
  std::int16_t days;
};

void PrintTo(const DateCase& c, std::ostream* out) {
  *out << c.year << "-" << c.month << "-" << c.day;
}

class UploadDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(UploadDateTest, TextAndDayNumber) {
  const DateCase& c = GetParam();
  LogRecord r;
  r.day = static_cast<std::uint8_t>(c.day);
  r.month = static_cast<std::uint8_t>(c.month);
  r.year = static_cast<std::int16_t>(c.year);
  std::string bytes = testing::LogBytes(r);
  Text255 text = UploadDateText(reinterpret_cast<const std::uint8_t*>(bytes.data()));
  EXPECT_EQ(text.view(), c.text) << c.year << "-" << c.month << "-" << c.day;
  EXPECT_EQ(DateToDays(text), c.days) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UploadDateTest,
    ::testing::Values(DateCase{7, 3, 2026, "03/07/26", 15031},  // today's transfers
                      DateCase{1, 1, 2026, "01/01/26", 14966},
                      DateCase{31, 12, 2026, "12/31/26", 15330},
                      DateCase{1, 1, 2000, "01/01/00", 5476},
                      DateCase{31, 12, 2084, "12/31/84", 36500 - 65536},  // 16 bits wrap
                      DateCase{7, 3, 1994, "03/07/94", 3351}, DateCase{1, 1, 1985, "01/01/85", 1},
                      DateCase{31, 12, 1999, "12/31/99", 5475},
                      DateCase{5, 12, 1994, "12/05/94", 3624},
                      DateCase{17, 3, 1994, "03/17/94", 3361},
                      // two digits always; the day number then reads the year as 2005
                      DateCase{7, 3, 1905, "03/07/05", 66 + 365 * 20},
                      // a month outside 1..12 adds no days for the month
                      DateCase{7, 13, 2026, "13/07/26", 7 + 365 * 41},
                      DateCase{7, 0, 2026, "00/07/26", 7 + 365 * 41}),
    testing::RowName());

struct DaysCase {
  const char* text;
  std::int16_t days;
};

void PrintTo(const DaysCase& c, std::ostream* out) { *out << c.text; }

class DateToDaysTest : public ::testing::TestWithParam<DaysCase> {};

TEST_P(DateToDaysTest, ReadsTheThreePieces) {
  EXPECT_EQ(DateToDays(GetParam().text), GetParam().days) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Rows, DateToDaysTest,
                         ::testing::Values(DaysCase{"03/07/26", 15031}, DaysCase{"03/07/94", 3351},
                                           DaysCase{"03/07/85", 66},
                                           DaysCase{"03/07/5", 66 + 365 * 20},  // yy 5 is 2005
                                           DaysCase{"xx/07/94", 7 + 365 * 9},
                                           DaysCase{"03/07", 66 + 365 * 15}),
    testing::RowName());

// --- Sizes, points, names ---

struct SizeCase {
  std::uint64_t length;
  std::int64_t kbytes;
  std::uint16_t blocks;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.length << " bytes"; }

class SizeTest : public ::testing::TestWithParam<SizeCase> {};

// The kilobytes are the file's true ones; the entry's Blocks keep their largest value.
TEST_P(SizeTest, KiloBytesAreTrueAndBlocksSaturate) {
  EXPECT_EQ(KBytesOf(GetParam().length), GetParam().kbytes) << GetParam().length;
  EXPECT_EQ(BlocksOf(GetParam().length), GetParam().blocks) << GetParam().length;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SizeTest,
    ::testing::Values(SizeCase{0, 0, 0}, SizeCase{127, 0, 0}, SizeCase{1023, 0, 7},
                      SizeCase{1024, 1, 8}, SizeCase{38400, 37, 300}, SizeCase{100000, 97, 781},
                      SizeCase{8388607, 8191, 65535}, SizeCase{8388608, 8192, 65535},
                      SizeCase{33554431, 32767, 65535}, SizeCase{33554432, 32768, 65535},
                      SizeCase{0x100000000ull + 1024, 4194305, 65535}),
    testing::RowName());

struct PointsCase {
  std::int64_t kbytes;
  std::uint8_t per_point;
  std::int16_t points;
};

void PrintTo(const PointsCase& c, std::ostream* out) {
  *out << c.kbytes << " KB at " << +c.per_point;
}

class FilePointsTest : public ::testing::TestWithParam<PointsCase> {};

TEST_P(FilePointsTest, DropsTheRemainder) {
  const PointsCase& c = GetParam();
  EXPECT_EQ(FilePointsOf(c.kbytes, c.per_point), c.points) << c.kbytes << " / " << +c.per_point;
}

INSTANTIATE_TEST_SUITE_P(Rows, FilePointsTest,
                         ::testing::Values(PointsCase{97, 10, 9}, PointsCase{5, 10, 0},
                                           PointsCase{0, 10, 0}, PointsCase{97, 0, 0},
                                           PointsCase{32767, 1, 32767},
                                           PointsCase{32767, 255, 128},
                                           PointsCase{32768, 1, 32767},
                                           PointsCase{65536, 2, 32767},
                                           PointsCase{8355585, 255, 32767},
                                           PointsCase{4194305, 255, 16448}),
    testing::RowName());

struct OwnerCase {
  const char* first;
  const char* middle;
  const char* last;
  const char* owner;
};

void PrintTo(const OwnerCase& c, std::ostream* out) {
  *out << c.first << " " << c.middle << " " << c.last;
}

class OwnerNameTest : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(OwnerNameTest, JoinsKeepsThirtySixAndUpperCases) {
  const OwnerCase& c = GetParam();
  EXPECT_EQ(OwnerNameOf(c.first, c.middle, c.last).view(), c.owner) << c.owner;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OwnerNameTest,
    ::testing::Values(OwnerCase{"first", "middle", "last", "FIRST MIDDLE LAST"},
                      OwnerCase{"first", "", "", "FIRST"},
                      OwnerCase{"first", "", "last", "FIRST LAST"}, OwnerCase{"", "", "", ""},
                      OwnerCase{"abcdefghijklmnopqrst", "uvwxyzabcdefghij", "k",
                                "ABCDEFGHIJKLMNOPQRST UVWXYZABCDEFGHI"},
                      // the middle word fills the 36 exactly: the blank before the last is cut
                      OwnerCase{"abcdefghijklmnopqrst", "uvwxyzabcdefghi", "k",
                                "ABCDEFGHIJKLMNOPQRST UVWXYZABCDEFGHI"},
                      OwnerCase{"j\x81rgen", "o'neil", "", "J\x81RGEN O'NEIL"}),
    testing::RowName());

// --- One upload booked ---

class UploadTest : public BookingTest {
 protected:
  void SetUp() override {
    BookingTest::SetUp();
    dir_before = HeaderBytes(4);
    for (int i = 1; i <= 4; ++i) dir_before += EntryBytes("OLD" + std::to_string(i) + "    .ZIP");
    host.AddFile(kUploadDir, dir_before);
    host.AddFile("C:\\UP\\foo.zip", std::string(100000, 'x'));
  }

  // Books a log of one record and returns the new entry (record 5).
  std::string BookOne(const LogRecord& r) {
    SetLog({r});
    EXPECT_TRUE(UpdateFilebase(door));
    std::string dir = host.FileBytes(kUploadDir);
    EXPECT_EQ(dir.size(), 6 * kFileRecordSize);
    return dir.size() == 6 * kFileRecordSize ? dir.substr(5 * kFileRecordSize) : std::string();
  }

  std::string dir_before;
};

struct ExampleCase {
  std::int16_t year;
  const char* date;
  std::uint16_t day_number;
};

void PrintTo(const ExampleCase& c, std::ostream* out) { *out << c.year; }

class UploadExampleTest : public UploadTest, public ::testing::WithParamInterface<ExampleCase> {};

TEST_P(UploadExampleTest, BooksTheEntryByteForByte) {
  const ExampleCase& c = GetParam();
  LogRecord r;
  r.year = c.year;
  std::string entry = BookOne(r);

  EXPECT_EQ(entry, ExampleEntry(c.date, c.day_number));
  std::string dir = host.FileBytes(kUploadDir);
  std::string header_after = HeaderBytes(5);
  EXPECT_EQ(dir.substr(0, kFileRecordSize), header_after);
  EXPECT_EQ(dir.substr(kFileRecordSize, 4 * kFileRecordSize), dir_before.substr(kFileRecordSize));

  EXPECT_EQ(host.console,
            "Updating Filebase Records...\r\n"
            "Reading BILOG.BIN...\r\n"
            "Processing Upload: FOO     .ZIP\r\n"
            "Writing new file data to: C:\\BBS\\DATA\\UPLOADS.DIR\r\n");
  EXPECT_EQ(NewLogLines(), "   \x03\x03Uploaded FOO     .ZIP via Bimodem.\r\n");
  EXPECT_EQ(door.Totals.UploadPoints, 18);
  EXPECT_EQ(door.Totals.UploadCount, 1);
  EXPECT_EQ(door.Totals.UploadKBytes, 97);
  EXPECT_EQ(door.Totals.DownloadCount + door.Totals.DownloadPoints + door.Totals.DownloadKBytes, 0);
  EXPECT_TRUE(door.SysopLog.open);
  EXPECT_EQ(host.OpenHandles(), 1);  // SYSOP.LOG only
}

INSTANTIATE_TEST_SUITE_P(Years, UploadExampleTest,
                         ::testing::Values(ExampleCase{2026, "03/07/26", 15031},
                                           ExampleCase{1994, "03/07/94", 3351}),
    testing::RowName());

// Settings and parameters that change single fields of the entry.
TEST_F(UploadTest, FieldsFollowSettingsAndParameters) {
  door.SkipUploadMark = 1;
  door.KBytesPerPoint = 0;
  host.command_line = "0 4x2 U C:\\BBS\\DATA\\UPLOADS.DIR 60 sam";
  LogRecord r;
  r.year = 2026;
  r.description = "A fine file  ";
  std::string entry = BookOne(r);
  ASSERT_FALSE(entry.empty());
  EXPECT_EQ(entry[kStatusFlagsAt], 0) << "SkipUploadMark set";
  EXPECT_EQ(I16At(entry, kFilePointsAt), 0) << "KBytesPerPoint 0";
  EXPECT_EQ(I16At(entry, kOwnerNumberAt), 0) << "parameter 2 is no number";
  EXPECT_EQ(entry.substr(kOwnerNameAt, 4), "\x03SAM") << "no blank behind a lone name";
  EXPECT_EQ(entry.substr(kOwnerNameAt + 4, 33), std::string(33, '\0'));
  EXPECT_EQ(entry.substr(kDescriptionAt, 14),
            "\x0D"
            "A fine file  ");
  EXPECT_EQ(door.Totals.UploadPoints, 0);
  EXPECT_EQ(door.Totals.UploadCount, 1);
  EXPECT_EQ(door.Totals.UploadKBytes, 97);
}

TEST_F(UploadTest, SmallFileCountsWithoutPoints) {
  host.AddFile("C:\\UP\\foo.zip", std::string(1023, 'x'));
  std::string entry = BookOne(LogRecord{});
  EXPECT_EQ(GetU16(reinterpret_cast<const std::uint8_t*>(entry.data()) + kBlocksAt), 7);
  EXPECT_EQ(I16At(entry, kFilePointsAt), 0);
  EXPECT_EQ(door.Totals.UploadCount, 1);
  EXPECT_EQ(door.Totals.UploadPoints, 0);
  EXPECT_EQ(door.Totals.UploadKBytes, 0);
}

TEST_F(UploadTest, FoundOnlyInAltReceivePath) {
  host.RemoveFile("C:\\UP\\foo.zip");
  host.AddFile("C:\\ALT\\FOO.ZIP", std::string(38400, 'x'));
  std::string entry = BookOne(LogRecord{});
  EXPECT_EQ(GetU16(reinterpret_cast<const std::uint8_t*>(entry.data()) + kBlocksAt), 300);
  EXPECT_EQ(door.Totals.UploadKBytes, 37);
}

// The run's totals are wide, and a big upload is credited for its true kilobytes; the entry
// keeps its fields' limits, and the points credited are the stored points times the factor.
TEST_F(UploadTest, BigUploadsAreCreditedWithoutWrapping) {
  const struct {
    const char* what;
    std::uint64_t bytes;
    std::uint8_t per_point, factor;
    std::int64_t kbytes, points, credit;
  } cases[] = {
      {"16 MiB, 1 kilobyte a point, factor 2", 16u << 20, 1, 2, 16384, 16384, 32768},
      {"32 MiB, 10 kilobytes a point", 32u << 20, 10, 2, 32768, 3276, 6552},
      {"32 MiB, 1 kilobyte a point, factor 255", 32u << 20, 1, 255, 32768, 32767, 32767 * 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host.AddFile(kUploadDir, dir_before);
    host.AddFile("C:\\UP\\foo.zip", std::string(c.bytes, 'x'));
    door.KBytesPerPoint = c.per_point;
    door.UploadCreditFactor = c.factor;
    door.Totals = TransferTotals{};
    door.Totals.UploadKBytes = 32700;  // a 16-bit total would wrap here
    std::string entry = BookOne(LogRecord{});
    EXPECT_EQ(door.Totals.UploadKBytes, 32700 + c.kbytes);
    EXPECT_EQ(door.Totals.UploadPoints, c.credit);
    EXPECT_EQ(door.Totals.UploadCount, 1);
    EXPECT_EQ(I16At(entry, kFilePointsAt), c.points);
    EXPECT_EQ(static_cast<std::uint16_t>(I16At(entry, kBlocksAt)), c.bytes >= (8u << 20) ? 65535 : c.bytes / 128);
  }
}

TEST_F(UploadTest, AbortedUploadIsMeasuredAndNotedOnly) {
  LogRecord r;
  r.abort = 'A';
  SetLog({r});
  EXPECT_TRUE(UpdateFilebase(door));
  EXPECT_EQ(host.console,
            "Updating Filebase Records...\r\nReading BILOG.BIN...\r\n"
            "Processing Upload: FOO     .ZIP\r\n");
  EXPECT_EQ(NewLogLines(),
            "   \x03\x07"
            "Aborted \x03\x03Upload of FOO     .ZIP\r\n");
  EXPECT_EQ(host.FileBytes(kUploadDir), dir_before);
  EXPECT_EQ(door.Totals.UploadCount + door.Totals.UploadPoints + door.Totals.UploadKBytes, 0);
}

// A received file that is not there costs only its own record: the lines name the bare name
// as the log gave it (an aborted upload is measured too, and a blank in the caller's name is
// dropped from the path), and the next record is booked.
TEST_F(UploadTest, MissingReceivedFileCostsOnlyItsRecord) {
  LogRecord aborted;
  aborted.path = "D:\\UP\\gone.zip";
  aborted.abort = 'A';
  LogRecord blank;
  blank.path = "my file.zip";
  host.AddFile("C:\\UP\\my file.zip", "x");
  SetLog({aborted, blank, LogRecord{}});
  EXPECT_TRUE(UpdateFilebase(door));
  EXPECT_EQ(host.console,
            "Updating Filebase Records...\r\nReading BILOG.BIN...\r\n"
            "ERROR...Could not open gone.zip {Procedure GetSize}\r\n"
            "Reading BILOG.BIN...\r\n"
            "ERROR...Could not open myfile.zip {Procedure GetSize}\r\n"
            "Reading BILOG.BIN...\r\n"
            "Processing Upload: FOO     .ZIP\r\n"
            "Writing new file data to: C:\\BBS\\DATA\\UPLOADS.DIR\r\n");
  EXPECT_EQ(NewLogLines(),
            "   \x03\x07<<KO-VARN ERROR>> gone.zip file not found.\r\n"
            "   \x03\x07<<KO-VARN ERROR>> myfile.zip file not found.\r\n"
            "   \x03\x03Uploaded FOO     .ZIP via Bimodem.\r\n");
  EXPECT_TRUE(door.SysopLog.open);
  EXPECT_EQ(I16At(host.FileBytes(kUploadDir), kBlocksAt), I16At(dir_before, kBlocksAt) + 1);
  EXPECT_EQ(door.Totals.UploadCount, 1);
  EXPECT_EQ(door.Totals.UploadKBytes, 97);
  EXPECT_EQ(host.OpenHandles(), 1) << "SYSOP.LOG only";
}

// Standard error says why the received file was had in neither receive directory: a file that
// is there but cannot be opened is not told as a missing one.
TEST_F(UploadTest, NotReceivedSaysWhyForEachDirectory) {
  const struct {
    const char* what;
    bool read_only, directory, unmapped;
    std::string errors;
  } cases[] = {
      {"missing in both", false, false, false,
       "kovarn: foo.zip: not in C:\\UP\\ (C:\\UP) nor in C:\\ALT\\ (C:\\ALT): "
       "No such file or directory\n"},
      {"read-only in the first", true, false, false,
       "kovarn: foo.zip: not in C:\\UP\\ (C:\\UP): Permission denied; nor in C:\\ALT\\ "
       "(C:\\ALT): No such file or directory\n"},
      {"a directory in the first", false, true, false,
       "kovarn: foo.zip: not in C:\\UP\\ (C:\\UP): Is a directory; nor in C:\\ALT\\ (C:\\ALT): "
       "No such file or directory\n"},
      {"the first on a drive nobody mapped", false, false, true,
       "kovarn: foo.zip: not in Q:\\UP\\: drive Q: is not mapped (set KOVARN_DRIVE_Q); nor in "
       "C:\\ALT\\ (C:\\ALT): No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host.AddFile("C:\\UP\\foo.zip", "x");  // a plain file again, so that it can be removed
    host.RemoveFile("C:\\UP\\foo.zip");
    if (c.read_only) host.AddFile("C:\\UP\\foo.zip", "x", true);
    if (c.directory) host.AddDirectory("C:\\UP\\foo.zip");
    door.ReceivePath.Assign(c.unmapped ? "Q:\\UP\\" : "C:\\UP\\");
    host.unmapped_drives = c.unmapped ? "Q" : "";
    host.errors.clear();
    SetLog({LogRecord{}});
    EXPECT_TRUE(UpdateFilebase(door));
    EXPECT_EQ(testing::Unstamped(host.errors), c.errors);
    EXPECT_EQ(host.FileBytes(kUploadDir), dir_before);
  }
}

// The caller's name on standard error, which the sysop reads on the same screen, follows the
// console's rule: a C1 byte such as 0x9B would start a control sequence there.
TEST_F(UploadTest, NotReceivedNameOnStandardErrorFollowsTheConsoleRule) {
  const struct {
    ConsoleCharset charset;
    std::string name;
  } cases[] = {{ConsoleCharset::kAsciiOnly, "a??.zip"}, {ConsoleCharset::kUtf8, "a?\xC2\xA2.zip"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.console_charset = c.charset;
    host.errors.clear();
    LogRecord r;
    r.path = "D:\\UP\\a\x1b\x9b.zip";
    SetLog({r});
    EXPECT_TRUE(UpdateFilebase(door));
    EXPECT_EQ(testing::Unstamped(host.errors), "kovarn: " + c.name + ": not in C:\\UP\\ (C:\\UP) nor in C:\\ALT\\ " +
                               "(C:\\ALT): No such file or directory\n");
  }
}

// A caller's name that would leave the receive directories is no received file, even when
// something of that name exists there.
TEST_F(UploadTest, NameThatLeavesTheReceiveDirectoryIsNotFound) {
  host.AddFile("C:\\UP\\sub\\x.zip", "abc");
  host.AddFile("C:\\secret.zip", "abc");
  for (const char* path :
       {"D:\\UP\\sub/x.zip", "D:\\UP\\../secret.zip", "D:\\UP\\..", ".", "C:secret.zip"}) {
    SCOPED_TRACE(path);
    host.console.clear();
    LogRecord r;
    r.path = path;
    SetLog({r});
    int opens_before = host.Count(MemoryPlatform::Op::kOpen);
    EXPECT_TRUE(UpdateFilebase(door));
    EXPECT_EQ(host.Count(MemoryPlatform::Op::kOpen), opens_before + 1) << "BILOG.BIN only";
    EXPECT_NE(host.console.find("ERROR...Could not open "), std::string::npos);
    EXPECT_EQ(host.FileBytes(kUploadDir), dir_before);
  }
}

// Control bytes of the caller's name never reach the console or the log raw; the entry keeps
// the name as the log gave it.
TEST_F(UploadTest, ControlBytesAreShownAsStandIns) {
  host.AddFile("C:\\UP\\a\x1b[2J.zip", std::string(2048, 'x'));
  LogRecord r;
  r.path = "a\x1b[2J.zip";
  std::string entry = BookOne(r);
  EXPECT_NE(host.console.find("Processing Upload: A?[2J   .ZIP\r\n"), std::string::npos);
  EXPECT_EQ(NewLogLines(), "   \x03\x03Uploaded A?[2J   .ZIP via Bimodem.\r\n");
  EXPECT_EQ(entry.substr(0, 13),
            "\x0C"
            "A\x1b[2J   .ZIP");
}

// The description goes to every caller who lists the area: an ESC sequence there would remap
// their keyboards (ANSI.SYS) and byte 3 paint the BBS's colours, so control bytes (0..31, 127)
// are stored as "?". Bytes 128..255 are the BBS's own character set and stay.
TEST_F(UploadTest, DescriptionIsStoredWithoutControlBytes) {
  LogRecord r;
  r.description = "\x1b[0;65;\"rm\";13p \x03\x04red \x7f\x01\x1f end \x80\xff\x9b";
  std::string entry = BookOne(r);
  std::string stored = "?[0;65;\"rm\";13p ??red ??? end \x80\xff\x9b";
  EXPECT_EQ(entry.substr(kDescriptionAt, 1 + stored.size()),
            static_cast<char>(stored.size()) + stored);
}

// An upload area that cannot be opened costs each upload its entry and its credit, after its
// "Uploaded " line; the door goes on with the next record.
TEST_F(UploadTest, MissingReadOnlyOrShortDirectoryCostsEachUploadItsBooking) {
  const std::string host_path =
      "kovarn: C:\\BBS\\DATA\\UPLOADS.DIR (C:\\BBS\\DATA\\UPLOADS.DIR): ";
  const struct {
    const char* what;
    std::string errors;  // standard error for each of the two uploads
  } cases[] = {
      {"missing", host_path + "No such file or directory\n"},
      {"read-only", host_path + "Permission denied\n"},
      {"shorter than its header", host_path + "shorter than its 146-byte header record\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host.console.clear();
    host.errors.clear();
    std::size_t log_before = host.FileBytes(testing::kLogName).size();
    const std::string what = c.what;
    if (what == "read-only") {
      host.SetReadOnly(kUploadDir, true);
    } else if (what == "missing") {
      host.RemoveFile(kUploadDir);
    } else {
      host.AddFile(kUploadDir, HeaderBytes(0).substr(0, kFileRecordSize - 1));
    }
    const std::string dir = host.FileBytes(kUploadDir);
    SetLog({LogRecord{}, LogRecord{}});
    EXPECT_TRUE(UpdateFilebase(door));
    EXPECT_EQ(host.console,
              "Updating Filebase Records...\r\nReading BILOG.BIN...\r\n"
              "Processing Upload: FOO     .ZIP\r\n"
              "Could not find C:\\BBS\\DATA\\UPLOADS.DIR {ExtUL}\r\n"
              "Reading BILOG.BIN...\r\n"
              "Processing Upload: FOO     .ZIP\r\n"
              "Could not find C:\\BBS\\DATA\\UPLOADS.DIR {ExtUL}\r\n");
    EXPECT_EQ(testing::Unstamped(host.errors), c.errors + c.errors);
    std::string lines =
        "   \x03\x03Uploaded FOO     .ZIP via Bimodem.\r\n"
        "   \x03\x07<<KO-VARN ERROR>> C:\\BBS\\DATA\\UPLOADS.DIR file not found.\r\n";
    EXPECT_EQ(host.FileBytes(testing::kLogName).substr(log_before), lines + lines);
    EXPECT_EQ(host.FileBytes(kUploadDir), dir);
    EXPECT_TRUE(door.SysopLog.open);
    EXPECT_EQ(door.Totals.UploadCount + door.Totals.UploadPoints + door.Totals.UploadKBytes, 0);
    EXPECT_EQ(host.OpenHandles(), 1) << "SYSOP.LOG only";
    host.AddFile(kUploadDir, dir_before);
  }
}

// A directory that holds only its header counting 0: the entry becomes record 1.
TEST_F(UploadTest, FirstEntryOfAnEmptyDirectory) {
  host.AddFile(kUploadDir, HeaderBytes(0));
  SetLog({LogRecord{}});
  EXPECT_TRUE(UpdateFilebase(door));
  std::string dir = host.FileBytes(kUploadDir);
  ASSERT_EQ(dir.size(), 2 * kFileRecordSize);
  EXPECT_EQ(I16At(dir, kBlocksAt), 1);
  EXPECT_EQ(dir.substr(kFileRecordSize, 13),
            "\x0C"
            "FOO     .ZIP");
}

// A failed write books nothing: the caller is not credited for an entry the file base lacks.
TEST_F(UploadTest, FailedWriteBooksNothing) {
  SetLog({LogRecord{}});
  // The first write is the "Uploaded " line, the second the new entry.
  host.FailAt(MemoryPlatform::Op::kWrite, 2);
  EXPECT_TRUE(UpdateFilebase(door));
  EXPECT_EQ(host.FileBytes(kUploadDir), dir_before);
  EXPECT_EQ(door.Totals.UploadCount + door.Totals.UploadPoints + door.Totals.UploadKBytes, 0);
  EXPECT_EQ(host.console.find("Writing new file data to: "), std::string::npos);
  EXPECT_NE(
      host.console.find("ERROR...Could not write new file data to: C:\\BBS\\DATA\\UPLOADS.DIR"),
      std::string::npos);
  EXPECT_EQ(NewLogLines(),
            "   \x03\x03Uploaded FOO     .ZIP via Bimodem.\r\n"
            "   \x03\x07<<KO-VARN ERROR>> C:\\BBS\\DATA\\UPLOADS.DIR not written; FOO     .ZIP not "
            "booked.\r\n");
  EXPECT_TRUE(door.SysopLog.open);
}

// A received file whose size cannot be had is not booked with a made-up size: it counts as
// not found.
TEST_F(UploadTest, FileThatCannotBeMeasuredIsNotBooked) {
  SetLog({LogRecord{}});
  host.FailAt(MemoryPlatform::Op::kSize, 2);  // the first is BILOG.BIN's
  EXPECT_TRUE(UpdateFilebase(door));
  EXPECT_NE(host.console.find("ERROR...Could not open foo.zip {Procedure GetSize}\r\n"),
            std::string::npos)
      << host.console;
  EXPECT_EQ(host.FileBytes(kUploadDir), dir_before);
  EXPECT_EQ(door.Totals.UploadCount, 0);
}

}  // namespace
}  // namespace kovarn
