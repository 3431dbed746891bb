// The door run end to end on a BBS tree on disk: the stand-in, run as BIMODEM.COM, writes
// BILOG.BIN back with the records it held, and the door books them as this call's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "bbsfiles/statistics.h"
#include "tests/door_fixture.h"
#include "tests/door_process.h"
#include "tests/record_bytes.h"
#include "translog/booking_testing.h"
#include "tests/row_names.h"

namespace kovarn {
namespace {

using testing::Filler;
using testing::PutText;

using testing::EntryBytes;
using testing::ExampleEntry;
using testing::HeaderBytes;
using testing::LogBytes;
using testing::LogRecord;
using testing::ProcessResult;
using testing::RunProcess;
using testing::TempTree;

namespace fs = std::filesystem;

using Snapshot = std::map<std::string, std::string>;

// Treats width bytes at the offset as one little-endian integer, adds amount to it and writes the
// low bytes back. The sum is taken in unsigned 64-bit arithmetic, so a negative amount works by
// two's complement and a carry past width bytes is dropped. FF 00 plus 1 becomes 00 01; a two-byte
// 5 plus -12 becomes F9 FF, which reads as -7. The caller must make sure that the string reaches
// to at + width.
void AddLE(std::string& bytes, std::size_t at, int width, std::int64_t amount) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) {
    // The cast to an unsigned byte comes first because char may be signed: a byte such as 0xFF
    // would otherwise widen to a negative number and set the bits above it.
    value |= std::uint64_t{static_cast<std::uint8_t>(bytes[at + i])} << (8 * i);
  }
  value += static_cast<std::uint64_t>(amount);
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// A BBS on drive C: the directories lie in lower case on disk and are named in upper case,
// with "\" in the BBS's files and "/" in KVCFG.
class BookingRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::Bbs board;
    std::string status = Filler(kStatusRecordSize, 1);
    PutText(status, kDataPathAt, "C:\\BBS\\DATA\\");
    PutText(status, kLogPathAt, "c:\\bbs\\");
    // These settings give the points the tests expect: an upload of 100000 bytes counts as 97
    // whole kilobytes, 97 / 10 is 9, and the factor 2 makes it 18.
    testing::PutUploadSettings(status, 2, 10, 0);
    board.Add("status", fixture::kStatusName, status);
    board.Add("log", fixture::kLogName,
              "   \x03\x03"
              "an earlier line\r\n");

    std::string config = Filler(kBimodemConfigSize, 2);
    // The six characters of the path and 73 blanks make 79, so the directory is padded with blanks
    // as far as the field goes. Uploads laid in up/ are found only if the door drops those blanks.
    PutText(config, kReceiveDirAt, std::string("C:\\UP\\") + std::string(73, ' '));
    PutText(config, kAltReceiveDirAt, "C:/ALT/");
    board.Add("config", fixture::kConfigName, config);
    board.Add("lock", "C:\\BIM\\KO-VARN.LCK", "");  // the node's lock, as an earlier run left it

    // A header record that counts four entries, then the entries. UPLOADS.DIR is therefore five
    // records long, and a booked upload becomes the record at index 5.
    upload_dir = HeaderBytes(4);
    for (int i = 1; i <= 4; ++i) upload_dir += EntryBytes("OLD" + std::to_string(i) + "    .ZIP");
    board.Add("uploads", fixture::kUploadsDir, upload_dir);
    // Records count from 0, so 43 of them make user 42 the last record in the file. Filler bytes
    // instead of zeros let a write to a wrong place show up in the snapshot.
    board.Add("user", fixture::kUserName, Filler(43 * kUserRecordSize, 3));
    board.Add("zlog", fixture::kZlogName, Filler(kSystemRecordSize, 4));
    board.LayIn(tree.path);
    ASSERT_EQ(symlink(KOVARN_STANDIN, tree.Path("bim/BIMODEM.COM").c_str()), 0);
    tree.Write("scenario.txt", "rewrite-log\n");
  }

  // The log as the transfer program leaves it in this call: laid as an earlier call's, then
  // written back by the stand-in.
  void SetLog(std::initializer_list<LogRecord> records) {
    std::string bytes;
    for (const LogRecord& r : records) bytes += LogBytes(r);
    WriteLog(bytes);
  }
  // Writes raw log bytes, for tests that build their records in a loop and so cannot use SetLog's
  // initializer list. MakeOld comes after the write, because writing the file again would undo it.
  void WriteLog(const std::string& bytes) {
    tree.Write("bim/BILOG.BIN", bytes);
    tree.MakeOld("bim/BILOG.BIN");
  }

  // Maps each regular file's path below the tree to its bytes. Tests take one snapshot before the
  // run, edit that copy into the expected result and compare it with a second one, so a file left
  // behind, removed or changed by mistake fails the test too. This covers BIMODEM.CFG and the lock
  // file, which have to come out of the run as they went in.
  Snapshot Take() const {
    Snapshot files;
    for (const auto& entry : fs::recursive_directory_iterator(tree.path)) {
      if (!entry.is_regular_file() || entry.is_symlink()) continue;
      std::string rel = fs::relative(entry.path(), tree.path).string();
      files[rel] = tree.Read(rel);
    }
    return files;
  }

  // Drive C is the root of the tree. KVCFG is a host path that ends in BIM while the directory on
  // disk is bim, so the door has to match names without regard to case in host paths as well.
  std::vector<std::string> Env() const {
    return {"KOVARN_DRIVE_C=" + tree.path, "BBS=C:\\BBS", "KVCFG=" + tree.path + "/BIM/",
            "KOVARN_STANDIN_SCENARIO=" + tree.Path("scenario.txt")};
  }

  // Starts the door for user 42, the record that Book changes, with C:\BBS\DATA\UPLOADS.DIR as the
  // upload area. A test that needs another upload area calls RunProcess itself. LC_ALL is added to
  // the environment only when a locale is given.
  ProcessResult Run(const std::string& locale = "", const std::string& first = "first") {
    std::vector<std::string> env = Env();
    if (!locale.empty()) env.push_back("LC_ALL=" + locale);
    return RunProcess(
        KOVARN_EXE, {"Q", "42", "U", "C:\\BBS\\DATA\\UPLOADS.DIR", "60", first, "middle", "last"},
        env, {"KOVARN_LAUNCHER", "KOVARN_DRIVE_D"}, tree.path);
  }

  // The filebase phase's part of the console: from its first line up to the statistics.
  static std::string FilebaseLines(const std::string& output) {
    // If the phase did not start, a readable marker is returned, so a failed comparison says so.
    // If it started but the statistics did not follow, the text runs on to the end of the output
    // and the comparison shows what came instead.
    std::size_t from = output.find("Updating Filebase Records...\r\n");
    if (from == std::string::npos) return "(no filebase phase)";
    std::size_t to = output.find("Updating User Records...\r\n", from);
    return output.substr(from, to == std::string::npos ? std::string::npos : to - from);
  }

  // The statistics as the totals change them: USER.LST record 42 and ZLOG.DAT record 0.
  void Book(Snapshot& files, int up_points, int up_count, int up_kb, int down_points,
            int down_count, int down_kb) {
    // Both files must already be in the snapshot: operator[] would create an empty string for a
    // missing one, and AddLE would then index past its end.
    std::string& user = files["bbs/data/USER.LST"];
    std::size_t at = 42 * kUserRecordSize;
    AddLE(user, at + kUserKBytesUploadedAt, 4, up_kb);
    AddLE(user, at + kUserKBytesDownloadedAt, 4, down_kb);
    AddLE(user, at + kUserFilesUploadedAt, 2, up_count);
    AddLE(user, at + kUserFilesDownloadedAt, 2, down_count);
    // Credit moves by the net of both directions in one step: 18 points earned and 500 spent
    // change it by -482. AddLE wraps at 16 bits, so Book suits only totals that keep the credit
    // within its range; the test for the limits works out its own values.
    AddLE(user, at + kUserPointCreditAt, 2, up_points - down_points);
    std::string& system = files["bbs/data/ZLOG.DAT"];
    AddLE(system, kSystemFilesUploadedAt, 2, up_count);
    AddLE(system, kSystemFilesDownloadedAt, 2, down_count);
    AddLE(system, kSystemKBytesUploadedAt, 4, up_kb);
    AddLE(system, kSystemKBytesDownloadedAt, 4, down_kb);
  }

  TempTree tree;
  // The bytes of UPLOADS.DIR as SetUp laid it. Tests cut off its first record and put a new header
  // in front to get the directory they expect after an upload.
  std::string upload_dir;
};

// One calendar day in two years, with the date text and the day number that the new entry must
// hold. The day numbers lie 11680 apart, which is 32 times 365, so leap days between the years are
// not counted.
struct ExampleYear {
  std::int16_t year;
  const char* date;
  std::uint16_t day_number;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ExampleYear. Without it a failing row would be shown as raw bytes.
void PrintTo(const ExampleYear& c, std::ostream* out) { *out << c.year; }

class ExampleUploadRunTest : public BookingRunTest,
                             public ::testing::WithParamInterface<ExampleYear> {};

// A LogRecord is by default an upload of foo.zip; the test sets just the year. The file in up/
// must be there before the run, since its size gives the kilobytes and the points.
TEST_P(ExampleUploadRunTest, BooksTheUploadIntoEveryFile) {
  LogRecord r;
  r.year = GetParam().year;
  SetLog({r});
  tree.Write("up/foo.zip", std::string(100000, 'u'));
  Snapshot expected = Take();

  ProcessResult result = Run();

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(FilebaseLines(result.output),
            "Updating Filebase Records...\r\n"
            "Reading BILOG.BIN...\r\n"
            "Processing Upload: FOO     .ZIP\r\n"
            "Writing new file data to: C:\\BBS\\DATA\\UPLOADS.DIR\r\n");
  EXPECT_NE(result.output.find("Updating System Records...\r\nReturning to Telegard!\r\n"),
            std::string::npos)
      << result.output;

  std::string header = HeaderBytes(5);
  // The four old entries stay as they were, the header now counts five, and the new entry goes to
  // the end.
  expected["bbs/data/UPLOADS.DIR"] = header + upload_dir.substr(kFileRecordSize) +
                                     ExampleEntry(GetParam().date, GetParam().day_number);
  expected["bbs/SYSOP.LOG"] += "   \x03\x03Uploaded FOO     .ZIP via Bimodem.\r\n";
  // 100000 bytes are 97 whole kilobytes, worth 18 points, for one upload; the download side stays
  // at 0.
  Book(expected, 18, 1, 97, 0, 0, 0);
  EXPECT_EQ(Take(), expected);
}

INSTANTIATE_TEST_SUITE_P(Years, ExampleUploadRunTest,
                         ::testing::Values(ExampleYear{2026, "03/07/26", 15031},
                                           ExampleYear{1994, "03/07/94", 3351}),
    testing::RowName());

// Aborted transfers are noted and change nothing else: the statistics stay byte for byte.
TEST_F(BookingRunTest, AbortedUploadAndDownloadChangeNoRecord) {
  // The download is a copy of the aborted upload, so both carry the abort mark. No call to Book
  // follows: leaving USER.LST and ZLOG.DAT alone in expected is what checks that an abort books
  // nothing.
  LogRecord upload;
  upload.abort = 'A';
  upload.year = 2026;
  LogRecord download = upload;
  download.direction = 'S';
  download.path = "C:\\FILES\\BAR.ZIP";
  SetLog({upload, download});
  // The partial file lies in the alternate receive directory. It has to exist: an aborted upload
  // whose file is not there takes the "Could not open" path instead of being noted as an abort.
  tree.Write("alt/FOO.ZIP", "partial");
  Snapshot expected = Take();

  ProcessResult result = Run();

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(FilebaseLines(result.output),
            "Updating Filebase Records...\r\n"
            "Reading BILOG.BIN...\r\n"
            "Processing Upload: FOO     .ZIP\r\n"
            "Reading BILOG.BIN...\r\n"
            "Download of BAR     .ZIP was an ABORT\r\n");
  // The two lines are worded differently on purpose of the comparison: "Upload" has a capital and
  // stops after the name, "download" has none and goes on with "via Bimodem."
  expected["bbs/SYSOP.LOG"] +=
      "   \x03\x07"
      "Aborted \x03\x03Upload of FOO     .ZIP\r\n"
      "   \x03\x07"
      "Aborted \x03\x03"
      "download of BAR     .ZIP via Bimodem.\r\n";
  EXPECT_EQ(Take(), expected);
}

// The log exists but has no bytes. The door notes that and still goes on to its normal end, unlike
// a log that is not there, which stops it before the statistics.
TEST_F(BookingRunTest, EmptyLogChangesNoRecord) {
  SetLog({});
  Snapshot expected = Take();
  ProcessResult result = Run();
  EXPECT_EQ(FilebaseLines(result.output),
            "Updating Filebase Records...\r\nBinary Log file was EMPTY!\r\n");
  expected["bbs/SYSOP.LOG"] += "   \x03\x07<<KO-VARN ERROR>>  Binary Log File EMPTY!\r\n";
  EXPECT_EQ(Take(), expected);
  EXPECT_NE(result.output.find("Returning to Telegard!\r\n"), std::string::npos);
}

// Two directories in the host's listing order: a file only the second lists is found there;
// a file both list is counted in the first only.
TEST_F(BookingRunTest, DownloadsSearchTheDirectoriesInListingOrder) {
  // With UPLOADS.DIR gone, the two files made next are the only directories to search, and their
  // names also show that the extension matches in either case.
  fs::remove(tree.Path("bbs/data/UPLOADS.DIR"));
  tree.Write("bbs/data/general.dir", "");
  tree.Write("bbs/data/GAMES.DIR", "");
  std::vector<std::string> listed;
  // The order in which a host lists a directory is not specified. Both files are created empty
  // first, the order is read from the disk, and the contents are then given out by position, so
  // the test holds whichever name comes first.
  for (const auto& entry : fs::directory_iterator(tree.Path("bbs/data"))) {
    std::string name = entry.path().filename().string();
    if (name == "general.dir" || name == "GAMES.DIR") listed.push_back(name);
  }
  ASSERT_EQ(listed.size(), 2u);
  // The first directory's BAR costs 3 points and has 80 blocks of 128 bytes, or 10 kilobytes. The
  // second lists BAR at 4 points and 16 blocks, so counting the wrong one would show in the totals
  // as well as in the counters.
  tree.Write("bbs/data/" + listed[0], HeaderBytes(1) + EntryBytes("BAR     .ZIP", 3, 80, 1));
  tree.Write("bbs/data/" + listed[1], HeaderBytes(2) + EntryBytes("BAR     .ZIP", 4, 16) +
                                          EntryBytes("FOO     .ZIP", 9, 781, 6));

  LogRecord foo;
  foo.direction = 'S';
  // One path has a drive and a directory, the other is a bare name, and neither file is on disk: a
  // download is looked up by its name in the directories alone.
  foo.path = "D:\\FILES\\foo.zip";
  LogRecord bar = foo;
  bar.path = "bar.zip";
  SetLog({foo, bar});
  Snapshot expected = Take();

  ProcessResult result = Run();

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(FilebaseLines(result.output),
            "Updating Filebase Records...\r\n"
            "Reading BILOG.BIN...\r\n"
            "Updating Download records for: FOO     .ZIP\r\n"
            "Searching " +
                listed[0] +
                " for FOO     .ZIP\r\n"
                "Searching " +
                listed[1] +
                " for FOO     .ZIP\r\n"
                "Found a Match...FOO     .ZIP located in " +
                listed[1] +
                "...Updating...\r\n"
                "Reading BILOG.BIN...\r\n"
                "Updating Download records for: BAR     .ZIP\r\n"
                "Searching " +
                listed[0] +
                " for BAR     .ZIP\r\n"
                "Found a Match...BAR     .ZIP located in " +
                listed[0] + "...Updating...\r\n");
  // Record 0 is the header, so BAR is record 1 of the first directory and FOO, the second entry of
  // the other one, is record 2.
  AddLE(expected["bbs/data/" + listed[0]], kFileRecordSize + kTimesDownloadedAt, 2, 1);
  AddLE(expected["bbs/data/" + listed[1]], 2 * kFileRecordSize + kTimesDownloadedAt, 2, 1);
  expected["bbs/SYSOP.LOG"] +=
      "   \x03\x03"
      "Downloaded FOO     .ZIP via Bimodem.\r\n"
      "   \x03\x03"
      "Downloaded BAR     .ZIP via Bimodem.\r\n";
  // FOO costs 9 points and its 781 blocks are 97 whole kilobytes; BAR adds 3 points and 10
  // kilobytes. The credit falls by 12.
  Book(expected, 0, 0, 0, 9 + 3, 2, 97 + 10);
  EXPECT_EQ(Take(), expected);
}

// A record's failure costs only that record: a caller's upload that is not found (a blank or a
// separator in its name, an aborted upload whose partial file is gone) does not make the
// download before it free. The totals of what was booked reach USER.LST and ZLOG.DAT.
TEST_F(BookingRunTest, RecordThatFailsCostsOnlyItsOwnBooking) {
  tree.Write("bbs/data/GAMES.DIR", HeaderBytes(1) + EntryBytes("PRIZE   .ZIP", 500, 800));
  // The file is on disk under the very name in the log, yet the door reports myfile.zip: it takes
  // the blank out of the name before it looks, and so does not find it.
  tree.Write("up/my file.zip", std::string(5000, 'm'));
  tree.Write("up/foo.zip", std::string(100000, 'u'));
  LogRecord download;
  download.direction = 'S';
  download.path = "D:\\FILES\\PRIZE.ZIP";
  LogRecord blank;
  blank.path = "D:\\CALLER\\my file.zip";
  LogRecord colon;
  // up/foo.zip exists, so this record and the next would reach a real file if a drive or a
  // directory in the name were followed. Both must end as not found, under the name the log gave.
  colon.path = "C:foo.zip";
  LogRecord slash;
  slash.path = "../up/foo.zip";
  LogRecord gone;
  gone.path = "partial.zip";
  gone.abort = 'A';
  // The good upload comes last to show that the four failures before it do not end the reading of
  // the log.
  LogRecord found;
  found.year = 2026;
  SetLog({download, blank, colon, slash, gone, found});
  Snapshot expected = Take();

  ProcessResult result = Run();

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(FilebaseLines(result.output),
            "Updating Filebase Records...\r\n"
            "Reading BILOG.BIN...\r\n"
            "Updating Download records for: PRIZE   .ZIP\r\n"
            "Searching GAMES.DIR for PRIZE   .ZIP\r\n"
            "Found a Match...PRIZE   .ZIP located in GAMES.DIR...Updating...\r\n"
            "Reading BILOG.BIN...\r\n"
            "ERROR...Could not open myfile.zip {Procedure GetSize}\r\n"
            "Reading BILOG.BIN...\r\n"
            "ERROR...Could not open C:foo.zip {Procedure GetSize}\r\n"
            "Reading BILOG.BIN...\r\n"
            "ERROR...Could not open ../up/foo.zip {Procedure GetSize}\r\n"
            "Reading BILOG.BIN...\r\n"
            "ERROR...Could not open partial.zip {Procedure GetSize}\r\n"
            "Reading BILOG.BIN...\r\n"
            "Processing Upload: FOO     .ZIP\r\n"
            "Writing new file data to: C:\\BBS\\DATA\\UPLOADS.DIR\r\n")
      << result.output;
  EXPECT_TRUE(result.output.ends_with("Updating System Records...\r\nReturning to Telegard!\r\n"))
      << result.output;
  AddLE(expected["bbs/data/GAMES.DIR"], kFileRecordSize + kTimesDownloadedAt, 2, 1);
  expected["bbs/data/UPLOADS.DIR"] = HeaderBytes(5) + upload_dir.substr(kFileRecordSize) +
                                     ExampleEntry("03/07/26", 15031);
  expected["bbs/SYSOP.LOG"] +=
      "   \x03\x03"
      "Downloaded PRIZE   .ZIP via Bimodem.\r\n"
      "   \x03\x07<<KO-VARN ERROR>> myfile.zip file not found.\r\n"
      "   \x03\x07<<KO-VARN ERROR>> C:foo.zip file not found.\r\n"
      "   \x03\x07<<KO-VARN ERROR>> ../up/foo.zip file not found.\r\n"
      "   \x03\x07<<KO-VARN ERROR>> partial.zip file not found.\r\n"
      "   \x03\x03Uploaded FOO     .ZIP via Bimodem.\r\n";
  // The download costs 500 points and its 800 blocks are 100 kilobytes; the one good upload earns
  // 18 points for 97 kilobytes. The four failed uploads add nothing to any total.
  Book(expected, 18, 1, 97, 500, 1, 100);
  EXPECT_EQ(Take(), expected);
}

// No *.DIR file at all: the upload area cannot be opened and the download finds no directory.
// Each record says so, and the run ends normally with the download counted.
TEST_F(BookingRunTest, MissingDirectoriesCostEachRecordItsBooking) {
  fs::remove(tree.Path("bbs/data/UPLOADS.DIR"));
  // The upload itself is found, so it gets as far as the missing UPLOADS.DIR. SYSOP.LOG then has
  // the "Uploaded" line first and the error after it.
  tree.Write("up/foo.zip", std::string(100000, 'u'));
  LogRecord upload;
  LogRecord download;
  download.direction = 'S';
  SetLog({upload, download});
  Snapshot expected = Take();

  ProcessResult result = Run();

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(FilebaseLines(result.output),
            "Updating Filebase Records...\r\n"
            "Reading BILOG.BIN...\r\n"
            "Processing Upload: FOO     .ZIP\r\n"
            "Could not find C:\\BBS\\DATA\\UPLOADS.DIR {ExtUL}\r\n"
            "Reading BILOG.BIN...\r\n"
            "Updating Download records for: FOO     .ZIP\r\n"
            "ERROR...Cant find any *.DIR files. {UpdateNacc}\r\n");
  EXPECT_TRUE(result.output.ends_with("Returning to Telegard!\r\n")) << result.output;
  expected["bbs/SYSOP.LOG"] +=
      "   \x03\x03Uploaded FOO     .ZIP via Bimodem.\r\n"
      "   \x03\x07<<KO-VARN ERROR>> C:\\BBS\\DATA\\UPLOADS.DIR file not found.\r\n"
      "   \x03\x03"
      "Downloaded FOO     .ZIP via Bimodem.\r\n"
      "   \x03\x07<<KO-VARN ERROR>> No *.DIR files found.\r\n";
  // The upload is not counted, as no entry was written for it. The download counts as one file
  // with no points and no kilobytes, because those come from a directory entry and none was found.
  Book(expected, 0, 0, 0, 0, 1, 0);
  EXPECT_EQ(Take(), expected);
}

// Host paths are used whole: a data directory deeper than 79 characters and a *.DIR file with a
// long name are searched, the upload area is appended to, and the statistics are booked.
TEST_F(BookingRunTest, LongHostNamesAreUsedWhole) {
  const std::string data = "board/" + std::string(80, 'd') + "/";
  const std::string long_dir = "FILES-OF-THE-MONTH-" + std::string(90, 'x') + ".DIR";
  std::string status = tree.Read("bbs/STATUS.DAT");
  // The data path becomes a host path in place of C:\BBS\DATA\. The files under bbs/data stay
  // where they are, and the snapshot checks that the door leaves those copies alone.
  PutText(status, 0, tree.Path(data));
  tree.Write("bbs/STATUS.DAT", status);
  tree.Write(data + long_dir, HeaderBytes(1) + EntryBytes("PRIZE   .ZIP", 5, 80));
  tree.Write(data + "UPLOADS.DIR", upload_dir);
  tree.Write(data + "USER.LST", tree.Read("bbs/data/USER.LST"));
  tree.Write(data + "ZLOG.DAT", tree.Read("bbs/data/ZLOG.DAT"));
  tree.Write("up/foo.zip", std::string(100000, 'u'));
  LogRecord upload;
  upload.year = 2026;
  LogRecord download;
  download.direction = 'S';
  download.path = "prize.zip";
  SetLog({upload, download});
  Snapshot expected = Take();

  // Calls RunProcess directly because Run has the upload area on drive C built in, while this one
  // lies in the long directory.
  ProcessResult result = RunProcess(
      KOVARN_EXE,
      {"Q", "42", "U", tree.Path(data + "UPLOADS.DIR"), "60", "first", "middle", "last"},
      Env(), {"KOVARN_LAUNCHER", "KOVARN_DRIVE_D"}, tree.path);

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.output.find("Found a Match...PRIZE   .ZIP located in " + long_dir +
                               "...Updating...\r\n"),
            std::string::npos)
      << result.output;
  EXPECT_TRUE(result.output.ends_with("Returning to Telegard!\r\n")) << result.output;
  expected[data + "UPLOADS.DIR"] = HeaderBytes(5) + upload_dir.substr(kFileRecordSize) +
                                   ExampleEntry("03/07/26", 15031);
  AddLE(expected[data + long_dir], kFileRecordSize + kTimesDownloadedAt, 2, 1);
  expected["bbs/SYSOP.LOG"] +=
      "   \x03\x03Uploaded FOO     .ZIP via Bimodem.\r\n"
      "   \x03\x03"
      "Downloaded PRIZE   .ZIP via Bimodem.\r\n";
  // Book knows only the paths under bbs/data. The long directory's files are put under those names
  // in a copy, booked there and moved back, so expected still holds the old bbs/data files
  // unchanged.
  Snapshot booked = expected;
  booked["bbs/data/USER.LST"] = expected[data + "USER.LST"];
  booked["bbs/data/ZLOG.DAT"] = expected[data + "ZLOG.DAT"];
  Book(booked, 18, 1, 97, 5, 1, 10);
  expected[data + "USER.LST"] = booked["bbs/data/USER.LST"];
  expected[data + "ZLOG.DAT"] = booked["bbs/data/ZLOG.DAT"];
  EXPECT_EQ(Take(), expected);
}

// The run's totals never wrap into the caller's record: big uploads raise the kilobytes and the
// credit by what they are worth, and many downloads of a dear file lower the credit to its
// limit, never past it into a raise.
TEST_F(BookingRunTest, TotalsNeverWrapIntoTheStatistics) {
  // Each row gives the settings, the transfers and the change they are worth before any limit. Two
  // files of 32768 kilobytes at 10 a point earn 3276 points each, doubled by the factor: 13104 in
  // all. The second row earns 32768, one more than a signed 16-bit number holds. The third spends
  // 100000; from 100 that would wrap to 31172, a raise, where -32768 is expected.
  const struct {
    const char* what;
    std::uint8_t per_point, factor;
    int uploads;
    std::uint64_t bytes;
    int downloads;
    std::int64_t kbytes, credit;  // the change in KBytesUploaded, PointCredit from 100
  } cases[] = {
      {"two 32 MiB uploads", 10, 2, 2, 32u << 20, 0, 65536, 2 * 2 * 3276},
      {"a 16 MiB upload, 1 kilobyte a point, factor 2", 1, 2, 1, 16u << 20, 0, 16384, 32768},
      {"five downloads of a 20,000-point file", 10, 2, 0, 0, 5, 0, -100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one tree, so the settings, the starting credit and both directories are laid
    // anew for each. UPLOADS.DIR in particular would otherwise keep the entries of the row before.
    std::string status = tree.Read("bbs/STATUS.DAT");
    status[kUploadCreditFactorAt] = static_cast<char>(c.factor);
    status[kKBytesPerPointAt] = static_cast<char>(c.per_point);
    tree.Write("bbs/STATUS.DAT", status);
    std::string users = tree.Read("bbs/data/USER.LST");
    // Sets the credit to 100 as a little-endian pair, the base that the expected values count
    // from, in place of the filler.
    users[42 * kUserRecordSize + kUserPointCreditAt] = 100;
    users[42 * kUserRecordSize + kUserPointCreditAt + 1] = 0;
    tree.Write("bbs/data/USER.LST", users);
    tree.Write("bbs/data/UPLOADS.DIR", upload_dir);
    tree.Write("bbs/data/PRIZE.DIR", HeaderBytes(1) + EntryBytes("PRIZE   .ZIP", 20000, 8));
    std::vector<LogRecord> log;
    for (int i = 0; i < c.uploads; ++i) {
      LogRecord r;
      r.path = "big" + std::to_string(i) + ".zip";
      tree.Write("up/" + r.path, "");
      fs::resize_file(tree.Path("up/" + r.path), c.bytes);  // sparse: nothing is written
      log.push_back(r);
    }
    for (int i = 0; i < c.downloads; ++i) {
      LogRecord r;
      r.direction = 'S';
      r.path = "prize.zip";
      log.push_back(r);
    }
    std::string bytes;
    for (const LogRecord& r : log) bytes += LogBytes(r);
    WriteLog(bytes);
    Snapshot expected = Take();

    ProcessResult result = Run();

    EXPECT_TRUE(result.output.ends_with("Returning to Telegard!\r\n")) << result.output;
    Snapshot now = Take();
    // The views point into the strings held by the two snapshots, so now and expected must outlive
    // them.
    std::string_view user = std::string_view(now["bbs/data/USER.LST"]).substr(42 * kUserRecordSize);
    auto i16 = [&](std::size_t at) {
      return static_cast<std::int16_t>(static_cast<std::uint8_t>(user[at]) |
                                       static_cast<std::uint8_t>(user[at + 1]) << 8);
    };
    std::string_view was =
        std::string_view(expected["bbs/data/USER.LST"]).substr(42 * kUserRecordSize);
    std::uint32_t kb_was = 0;
    std::uint32_t kb_now = 0;
    // Goes from the highest byte down, shifting what it has so far, which reads the four
    // little-endian bytes as one number.
    for (int i = 3; i >= 0; --i) {
      kb_was = kb_was << 8 | static_cast<std::uint8_t>(was[kUserKBytesUploadedAt + i]);
      kb_now = kb_now << 8 | static_cast<std::uint8_t>(user[kUserKBytesUploadedAt + i]);
    }
    EXPECT_EQ(std::int64_t{kb_now} - kb_was, c.kbytes);
    EXPECT_EQ(i16(kUserPointCreditAt), std::clamp<std::int64_t>(100 + c.credit, -32768, 32767));
    // Each new entry keeps its fields' limits: 65535 blocks for a file of 8 MiB or more.
    std::string dir = now["bbs/data/UPLOADS.DIR"];
    ASSERT_EQ(dir.size(), (5 + c.uploads) * kFileRecordSize);
    for (int i = 0; i < c.uploads; ++i) {
      std::size_t at = (5 + i) * kFileRecordSize;
      // A 16 MiB file has 131072 blocks of 128 bytes. Kept to 16 bits by cutting, that would be 0;
      // the entry must hold the limit instead.
      EXPECT_EQ(static_cast<std::uint8_t>(dir[at + kBlocksAt]), 0xFF);
      EXPECT_EQ(static_cast<std::uint8_t>(dir[at + kBlocksAt + 1]), 0xFF);
    }
    // The big files take no room on disk, but Take reads them in full, so they go before the next
    // row's snapshots.
    for (int i = 0; i < c.uploads; ++i) {
      fs::remove(tree.Path("up/big" + std::to_string(i) + ".zip"));
    }
  }
}

// A caller's text on the console: code page 437 as its Unicode characters on a UTF-8 locale,
// as "?" on any other (raw, 0x9B would start a control sequence there); never a control byte.
// SYSOP.LOG keeps the BBS's own bytes.
TEST_F(BookingRunTest, CallersTextOnTheConsoleFollowsTheLocale) {
  // 0x94 and 0x9B have characters in code page 437, so they differ between the rows. 0x7F is a
  // control byte and becomes "?" in both.
  const struct {
    const char* locale;
    std::string name, file;  // as the console shows them
  } cases[] = {
      {"C", "J?RG? middle", "?GAME   .ZIP"},
      {"C.UTF-8", "J\xC3\xB6RG? middle", "\xC2\xA2GAME   .ZIP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    LogRecord download;
    download.direction = 'S';
    download.path = "D:\\FILES\\\x9Bgame.zip";
    SetLog({download});
    // The log grows from row to row, so only what this run appended is compared.
    std::string log_before = tree.Read("bbs/SYSOP.LOG");

    ProcessResult result = Run(c.locale, "J\x94RG\x7F");

    EXPECT_NE(result.output.find(c.name + " is using BIMODEM!\r\n"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("Updating Download records for: " + c.file + "\r\n"),
              std::string::npos)
        << result.output;
    // These searches hold for the UTF-8 row as well: the characters shown there are the bytes C3
    // B6 and C2 A2, and none of them is one of the three raw bytes.
    EXPECT_EQ(result.output.find('\x9B'), std::string::npos);
    EXPECT_EQ(result.output.find('\x94'), std::string::npos);
    EXPECT_EQ(result.output.find('\x7F'), std::string::npos);
    EXPECT_EQ(tree.Read("bbs/SYSOP.LOG").substr(log_before.size()),
              "   \x03\x03"
              "Downloaded \x9BGAME   .ZIP via Bimodem.\r\n");
  }
}

// BILOG.BIN that cannot be opened still stops the door: no record, no statistics.
TEST_F(BookingRunTest, MissingLogStopsTheDoor) {
  // SetUp lays no BILOG.BIN and this test does not call SetLog, so the log is missing when the
  // door looks for it.
  Snapshot expected = Take();
  ProcessResult result = Run();
  // The exit code is 0 here too, so it cannot tell this end from a normal one. The error line and
  // the two missing console lines do that.
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.output.find("ERROR...Could not find " + tree.path +
                               "/BIM/BILOG.BIN {Procedure InitBinFile}\r\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("Updating User Records..."), std::string::npos);
  EXPECT_EQ(result.output.find("Returning to Telegard!"), std::string::npos);
  expected["bbs/SYSOP.LOG"] += "   \x03\x07<<KO-VARN ERROR>> BILOG.BIN file not found.\r\n";
  EXPECT_EQ(Take(), expected);
}

}  // namespace
}  // namespace kovarn
