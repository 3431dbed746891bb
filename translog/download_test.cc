#include "translog/download.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/report_lines.h"
#include "translog/booking_testing.h"
#include "translog/filebase.h"
#include "tests/row_names.h"

namespace kovarn {
namespace {

using testing::BookingTest;
using testing::EntryBytes;
using testing::HeaderBytes;
using testing::I16At;
using testing::LogRecord;

struct MatchCase {
  const char* what;
  std::string field;  // length byte and characters as stored
  const char* name;   // the padded name of the download
  bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* out) { *out << c.what; }

class FileNameMatchesTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(FileNameMatchesTest, ComparesLengthAndEveryCharacter) {
  const MatchCase& c = GetParam();
  std::string entry = EntryBytes("");
  entry.replace(0, c.field.size(), c.field);
  EXPECT_EQ(FileNameMatches(reinterpret_cast<const std::uint8_t*>(entry.data()), c.name), c.matches)
      << c.what;
}

INSTANTIATE_TEST_SUITE_P(Rows, FileNameMatchesTest,
                         ::testing::Values(MatchCase{"the padded form",
                                                     "\x0C"
                                                     "FOO     .ZIP",
                                                     "FOO     .ZIP", true},
                                           MatchCase{"lower case",
                                                     "\x0C"
                                                     "foo     .zip",
                                                     "FOO     .ZIP", false},
                                           MatchCase{"not blank-filled",
                                                     "\x07"
                                                     "FOO.ZIP",
                                                     "FOO     .ZIP", false},
                                           MatchCase{"same characters, length byte one short",
                                                     "\x0B"
                                                     "FOO     .ZIP",
                                                     "FOO     .ZI", true},
                                           MatchCase{"length byte longer than the name",
                                                     "\x0C"
                                                     "FOO     .ZI ",
                                                     "FOO     .ZI", false},
                                           MatchCase{"trailing blank differs",
                                                     "\x0C"
                                                     "FOO     .ZI ",
                                                     "FOO     .ZIX", false},
                                           MatchCase{"a name of 12 blanks",
                                                     "\x0C"
                                                     "            ",
                                                     "            ", true},
                                           MatchCase{"longer than the field never matches",
                                                     "\x0D"
                                                     "LONGFILENAME.",
                                                     "LONGFILENAME.", false}),
    testing::RowName());

struct BlocksCase {
  std::uint16_t blocks;
  std::int64_t kbytes;
};

void PrintTo(const BlocksCase& c, std::ostream* out) { *out << c.blocks << " blocks"; }

class KBytesOfBlocksTest : public ::testing::TestWithParam<BlocksCase> {};

TEST_P(KBytesOfBlocksTest, RoundsDown) {
  EXPECT_EQ(KBytesOfBlocks(GetParam().blocks), GetParam().kbytes) << GetParam().blocks;
}

INSTANTIATE_TEST_SUITE_P(Rows, KBytesOfBlocksTest,
                         ::testing::Values(BlocksCase{0, 0}, BlocksCase{7, 0}, BlocksCase{8, 1},
                                           BlocksCase{256, 32}, BlocksCase{1000, 125},
                                           BlocksCase{781, 97}, BlocksCase{65535, 8191}),
    testing::RowName());

// Two directories in DataPath, listed in this order: GENERAL.DIR, then GAMES.DIR.
class DownloadTest : public BookingTest {
 protected:
  void SetUp() override {
    BookingTest::SetUp();
    general =
        HeaderBytes(2) + EntryBytes("README  .TXT", 1, 16) + EntryBytes("OTHER   .ZIP", 2, 32);
    games = HeaderBytes(3) + EntryBytes("DOOM    .ZIP", 5, 2000) +
            EntryBytes("FOO     .ZIP", 9, 781, 4) + EntryBytes("FOO     .ZIP", 7, 100);
    host.AddFile(kGeneral, general);
    host.AddFile(kGames, games);
  }

  LogRecord Sent(const char* path, char abort = 'N') {
    LogRecord r;
    r.direction = 'S';
    r.path = path;
    r.abort = abort;
    return r;
  }

  static constexpr std::string_view kGeneral = "C:\\BBS\\DATA\\GENERAL.DIR";
  static constexpr std::string_view kGames = "C:\\BBS\\DATA\\GAMES.DIR";
  std::string general;
  std::string games;
};

TEST_F(DownloadTest, FoundInTheSecondDirectory) {
  SetLog({Sent("C:\\FILES\\foo.zip")});
  EXPECT_TRUE(UpdateFilebase(door));

  EXPECT_EQ(host.console,
            "Updating Filebase Records...\r\n"
            "Reading BILOG.BIN...\r\n"
            "Updating Download records for: FOO     .ZIP\r\n"
            "Searching GENERAL.DIR for FOO     .ZIP\r\n"
            "Searching GAMES.DIR for FOO     .ZIP\r\n"
            "Found a Match...FOO     .ZIP located in GAMES.DIR...Updating...\r\n");
  EXPECT_EQ(NewLogLines(),
            "   \x03\x03"
            "Downloaded FOO     .ZIP via Bimodem.\r\n");
  EXPECT_EQ(host.FileBytes(kGeneral), general);
  // Only the first matching entry changes, and only in bytes 76-77.
  std::string expected = games;
  expected[2 * kFileRecordSize + kTimesDownloadedAt] = 5;
  EXPECT_EQ(host.FileBytes(kGames), expected);
  EXPECT_EQ(door.Totals.DownloadCount, 1);
  EXPECT_EQ(door.Totals.DownloadPoints, 9);
  EXPECT_EQ(door.Totals.DownloadKBytes, 97);
  EXPECT_EQ(host.OpenHandles(), 1);
}

TEST_F(DownloadTest, ListedTwiceCountsInTheFirstListedOnly) {
  host.AddFile(kGeneral, general + EntryBytes("FOO     .ZIP", 3, 8));
  SetLog({Sent("foo.zip"), Sent("FOO.ZIP")});
  EXPECT_TRUE(UpdateFilebase(door));
  std::string dir = host.FileBytes(kGeneral);
  EXPECT_EQ(I16At(dir, 3 * kFileRecordSize + kTimesDownloadedAt), 2);
  EXPECT_EQ(host.FileBytes(kGames), games);
  EXPECT_EQ(host.console.find("Searching GAMES.DIR"), std::string::npos);
  EXPECT_EQ(door.Totals.DownloadCount, 2);
  EXPECT_EQ(door.Totals.DownloadPoints, 6);
  EXPECT_EQ(door.Totals.DownloadKBytes, 2);
}

// A file no directory lists is still counted; points and kilobytes stay.
TEST_F(DownloadTest, UnlistedFileIsCountedOnly) {
  for (const char* path : {"C:\\MY FILES\\A B.ZIP", "longfilename.zip", "C:\\X\\foo.zi"}) {
    SCOPED_TRACE(path);
    host.console.clear();
    door.Totals = TransferTotals{};
    SetLog({Sent(path)});
    EXPECT_TRUE(UpdateFilebase(door));
    EXPECT_EQ(host.console.find("Found a Match"), std::string::npos);
    EXPECT_NE(host.console.find("Searching GAMES.DIR for "), std::string::npos);
    EXPECT_EQ(door.Totals.DownloadCount, 1);
    EXPECT_EQ(door.Totals.DownloadPoints + door.Totals.DownloadKBytes, 0);
  }
  EXPECT_NE(host.console.find("Searching GAMES.DIR for FOO      .ZI\r\n"), std::string::npos);
  EXPECT_EQ(host.FileBytes(kGeneral), general);
  EXPECT_EQ(host.FileBytes(kGames), games);
}

TEST_F(DownloadTest, BlanksInThePathVanish) {
  host.AddFile(kGeneral, general + EntryBytes("AB      .ZIP", 1, 8));
  SetLog({Sent("C:\\MY FILES\\A B.ZIP")});
  EXPECT_TRUE(UpdateFilebase(door));
  EXPECT_NE(host.console.find("Found a Match...AB      .ZIP located in GENERAL.DIR"),
            std::string::npos);
}

// An aborted download is noted in blinking red and never looks at a directory.
TEST_F(DownloadTest, AbortedDownloadIsNotedOnly) {
  host.RemoveFile(kGeneral);
  host.RemoveFile(kGames);
  SetLog({Sent("C:\\FILES\\foo.zip", 'A')});
  int opens_before = host.Count(MemoryPlatform::Op::kOpen);
  EXPECT_TRUE(UpdateFilebase(door));
  EXPECT_EQ(host.console_trace,
            "Updating Filebase Records...\r\n"
            "Reading BILOG.BIN...\r\n"
            "Download of FOO     .ZIP was an {fg132}ABORT\r\n{restore}");
  EXPECT_EQ(NewLogLines(),
            "   \x03\x07"
            "Aborted \x03\x03"
            "download of FOO     .ZIP via Bimodem.\r\n");
  EXPECT_EQ(host.Count(MemoryPlatform::Op::kOpen), opens_before + 1) << "BILOG.BIN only";
  EXPECT_EQ(door.Totals.DownloadCount, 0);
}

// No *.DIR file to look in costs each download its points and size, not the run its booking.
TEST_F(DownloadTest, NoDirectoryFilesCostsEachDownloadItsPoints) {
  host.RemoveFile(kGeneral);
  host.RemoveFile(kGames);
  host.AddFile("C:\\BBS\\DATA\\USER.LST", "x");
  SetLog({Sent("foo.zip"), Sent("foo.zip")});
  EXPECT_TRUE(UpdateFilebase(door));
  std::string one =
      "Reading BILOG.BIN...\r\n"
      "Updating Download records for: FOO     .ZIP\r\n"
      "ERROR...Cant find any *.DIR files. {UpdateNacc}\r\n";
  EXPECT_EQ(host.console, "Updating Filebase Records...\r\n" + one + one);
  std::string lines =
      "   \x03\x03"
      "Downloaded FOO     .ZIP via Bimodem.\r\n"
      "   \x03\x07<<KO-VARN ERROR>> No *.DIR files found.\r\n";
  EXPECT_EQ(NewLogLines(), lines + lines);
  EXPECT_TRUE(door.SysopLog.open);
  EXPECT_EQ(door.Totals.DownloadCount, 2);
  EXPECT_EQ(door.Totals.DownloadPoints + door.Totals.DownloadKBytes, 0);
  EXPECT_EQ(host.OpenHandles(), 1) << "SYSOP.LOG only";
}

// A match of "*.DIR" that cannot be opened (read-only, or a subdirectory) is said so, and the
// search goes on in the next one.
TEST_F(DownloadTest, UnopenableDirectoryIsReportedAndTheSearchGoesOn) {
  for (bool subdirectory : {false, true}) {
    SCOPED_TRACE(subdirectory ? "a subdirectory" : "read-only");
    host.console.clear();
    std::size_t log_before = host.FileBytes(testing::kLogName).size();
    door.Totals = TransferTotals{};
    host.AddFile(kGames, games);
    if (subdirectory) {
      host.RemoveFile(kGeneral);
      host.AddDirectory(kGeneral);
    } else {
      host.SetReadOnly(kGeneral, true);
    }
    SetLog({Sent("foo.zip")});
    EXPECT_TRUE(UpdateFilebase(door));
    EXPECT_EQ(host.console,
              "Updating Filebase Records...\r\nReading BILOG.BIN...\r\n"
              "Updating Download records for: FOO     .ZIP\r\n"
              "ERROR...Couldnt reset C:\\BBS\\DATA\\GENERAL.DIR\r\n"
              "Searching GAMES.DIR for FOO     .ZIP\r\n"
              "Found a Match...FOO     .ZIP located in GAMES.DIR...Updating...\r\n");
    EXPECT_EQ(host.FileBytes(testing::kLogName).substr(log_before),
              "   \x03\x03"
              "Downloaded FOO     .ZIP via Bimodem.\r\n"
              "   \x03\x07<<KO-VARN ERROR>> GENERAL.DIR file not found.\r\n");
    EXPECT_TRUE(door.SysopLog.open);
    EXPECT_EQ(door.Totals.DownloadPoints, 9);
    EXPECT_EQ(host.OpenHandles(), 1) << "SYSOP.LOG only";
  }
}

// Another node appends a new upload over the uncounted leftover that the search just found:
// under the entry's lock the name no longer matches, the new entry stays as that node wrote
// it, and the search goes on.
TEST_F(DownloadTest, EntryAppendedOverSinceTheSearchIsLeftAlone) {
  host.AddFile(kGeneral, HeaderBytes(1) + EntryBytes("OTHER   .ZIP", 2, 32) +
                             EntryBytes("FOO     .ZIP", 50, 800));
  const std::string appended = HeaderBytes(2) + EntryBytes("OTHER   .ZIP", 2, 32) +
                               EntryBytes("NEW     .ZIP", 40, 640);
  bool done = false;
  host.on_lock = [&](MemoryPlatform& h, std::uint64_t offset, std::uint64_t) {
    if (done || offset != 2 * kFileRecordSize) return;
    done = true;
    h.AddFile(kGeneral, appended);
  };
  SetLog({Sent("foo.zip")});
  EXPECT_TRUE(UpdateFilebase(door));
  EXPECT_TRUE(done);
  EXPECT_EQ(host.FileBytes(kGeneral), appended);
  EXPECT_NE(host.console.find("Searching GENERAL.DIR for FOO     .ZIP\r\n"
                              "Searching GAMES.DIR for FOO     .ZIP\r\n"
                              "Found a Match...FOO     .ZIP located in GAMES.DIR...Updating...\r\n"),
            std::string::npos)
      << host.console;
  EXPECT_EQ(door.Totals.DownloadPoints, 9);
  EXPECT_EQ(door.Totals.DownloadKBytes, 97);
}

// Empty, header-only and cut-short directories are searched; nothing beyond whole entries is.
TEST_F(DownloadTest, ShortDirectoriesListNothing) {
  std::string cut = HeaderBytes(1) + EntryBytes("FOO     .ZIP", 1, 8).substr(0, 145);
  host.AddFile(kGeneral, "");
  host.AddFile(kGames, HeaderBytes(0));
  host.AddFile("C:\\BBS\\DATA\\CUT.DIR", cut);
  SetLog({Sent("foo.zip")});
  EXPECT_TRUE(UpdateFilebase(door));
  EXPECT_EQ(host.console,
            "Updating Filebase Records...\r\nReading BILOG.BIN...\r\n"
            "Updating Download records for: FOO     .ZIP\r\n"
            "Searching GENERAL.DIR for FOO     .ZIP\r\n"
            "Searching GAMES.DIR for FOO     .ZIP\r\n"
            "Searching CUT.DIR for FOO     .ZIP\r\n");
  EXPECT_EQ(host.FileBytes("C:\\BBS\\DATA\\CUT.DIR"), cut);
  EXPECT_EQ(host.FileBytes(kGeneral), "");
  EXPECT_EQ(door.Totals.DownloadCount, 1);
}

// The scan goes by the file's size, not by the header's count.
TEST_F(DownloadTest, HeaderCountIsNotConsulted) {
  host.AddFile(kGeneral,
               HeaderBytes(0) + EntryBytes("X       .ZIP") + EntryBytes("FOO     .ZIP", 4, 16));
  SetLog({Sent("foo.zip")});
  EXPECT_TRUE(UpdateFilebase(door));
  EXPECT_EQ(I16At(host.FileBytes(kGeneral), 2 * kFileRecordSize + kTimesDownloadedAt), 1);
  EXPECT_EQ(door.Totals.DownloadPoints, 4);
  EXPECT_EQ(door.Totals.DownloadKBytes, 2);
}

// A long directory is read a block of entries at a time: a match on either side of a block's
// border is found and raised in place, and a read that stops short ends the scan with the
// entries it did not bring whole left uncompared.
TEST_F(DownloadTest, LongDirectoryIsSearchedBlockByBlock) {
  constexpr std::uint32_t kBlock = FilebaseStorage::kDirBlockEntries;
  constexpr std::uint32_t kEntries = 2 * kBlock + 10;
  host.RemoveFile(kGames);
  const struct {
    std::uint32_t at;     // the matching entry
    bool short_read;      // the directory's second block read stops short
    bool found;
  } cases[] = {
      {1, false, true},          {kBlock, false, true},       {kBlock + 1, false, true},
      {2 * kBlock, false, true}, {kEntries, false, true},     {kBlock + 1, true, true},
      {2 * kBlock, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "entry " << c.at << (c.short_read ? ", short read" : ""));
    std::string dir = HeaderBytes(static_cast<std::int16_t>(kEntries));
    for (std::uint32_t i = 1; i <= kEntries; ++i) {
      dir += EntryBytes(i == c.at ? "FOO     .ZIP" : "FOO     .ZIX", 3, 16);
    }
    host.AddFile(kGeneral, dir);
    door.Totals = TransferTotals{};
    SetLog({Sent("foo.zip")});
    const int reads_before = host.Count(MemoryPlatform::Op::kRead);
    // The first read is the log record's, the second the directory's first block.
    if (c.short_read) host.FailAt(MemoryPlatform::Op::kRead, 3, MemoryPlatform::Fault::kShort);
    EXPECT_TRUE(UpdateFilebase(door));
    host.FailAt(MemoryPlatform::Op::kRead, 0);

    std::string expected = dir;
    if (c.found) expected[c.at * kFileRecordSize + kTimesDownloadedAt] = 1;
    EXPECT_EQ(host.FileBytes(kGeneral), expected);
    EXPECT_EQ(door.Totals.DownloadPoints, c.found ? 3 : 0);
    EXPECT_EQ(host.console.find("Found a Match") != std::string::npos, c.found);
    // The log record, three blocks at most and the entry again under its lock.
    EXPECT_LE(host.Count(MemoryPlatform::Op::kRead) - reads_before, 5);
    host.console.clear();
  }
}

// The run's totals are wide: five downloads of a 20,000-point file cost 100,000 points.
TEST_F(DownloadTest, TotalsNeverWrap) {
  host.AddFile(kGeneral, HeaderBytes(1) + EntryBytes("FOO     .ZIP", 20000, 65535, 32767));
  door.Totals.DownloadKBytes = 30000;
  SetLog({Sent("foo.zip"), Sent("foo.zip"), Sent("foo.zip"), Sent("foo.zip"), Sent("foo.zip")});
  EXPECT_TRUE(UpdateFilebase(door));
  EXPECT_EQ(door.Totals.DownloadPoints, 100000);
  EXPECT_EQ(door.Totals.DownloadKBytes, 30000 + 5 * 8191);
  EXPECT_EQ(door.Totals.DownloadCount, 5);
  // The entry's own count is the BBS's 16-bit field and wraps as it always did.
  EXPECT_EQ(I16At(host.FileBytes(kGeneral), kFileRecordSize + kTimesDownloadedAt), -32764);
}

TEST_F(DownloadTest, ControlBytesAreShownAsStandIns) {
  SetLog({Sent("C:\\x\\\x07\x1b.zip")});
  EXPECT_TRUE(UpdateFilebase(door));
  EXPECT_NE(host.console.find("Updating Download records for: ??      .ZIP\r\n"),
            std::string::npos);
  EXPECT_EQ(NewLogLines(),
            "   \x03\x03"
            "Downloaded ??      .ZIP via Bimodem.\r\n");
}

// A *.DIR file's own name is the board's text: on the console it follows the rule for a
// caller's text (a byte above 127 as its code page 437 letter on a UTF-8 console, as "?" on one
// that takes no such bytes; a control byte as "?"), in SYSOP.LOG it stays as it is but for
// its control bytes.
TEST_F(DownloadTest, DirectoryNamesFollowTheConsoleRule) {
  const struct {
    const char* what;
    ConsoleCharset charset;
    const char* letter;
  } cases[] = {
      {"ASCII console", ConsoleCharset::kAsciiOnly, "?"},
      {"UTF-8 console", ConsoleCharset::kUtf8, "\xC3\x9C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host.console.clear();
    const std::size_t log_before = host.FileBytes(testing::kLogName).size();
    host.console_charset = c.charset;
    host.RemoveFile(kGames);
    host.RemoveFile("C:\\BBS\\DATA\\\x9AGAMES.DIR");
    host.AddFile("C:\\BBS\\DATA\\BAD\r\nX.DIR", general, true);
    host.AddFile("C:\\BBS\\DATA\\\x9AGAMES.DIR", games);
    SetLog({Sent("foo.zip")});
    EXPECT_TRUE(UpdateFilebase(door));
    const std::string u = c.letter;
    EXPECT_EQ(host.console,
              "Updating Filebase Records...\r\nReading BILOG.BIN...\r\n"
              "Updating Download records for: FOO     .ZIP\r\n"
              "Searching GENERAL.DIR for FOO     .ZIP\r\n"
              "ERROR...Couldnt reset C:\\BBS\\DATA\\BAD??X.DIR\r\n"
              "Searching " + u + "GAMES.DIR for FOO     .ZIP\r\n"
              "Found a Match...FOO     .ZIP located in " + u + "GAMES.DIR...Updating...\r\n");
    EXPECT_EQ(host.FileBytes(testing::kLogName).substr(log_before),
              "   \x03\x03"
              "Downloaded FOO     .ZIP via Bimodem.\r\n"
              "   \x03\x07<<KO-VARN ERROR>> BAD??X.DIR file not found.\r\n");
    host.RemoveFile("C:\\BBS\\DATA\\BAD\r\nX.DIR");
  }
}

// A directory that cannot be read whole is said so, and the search goes on in the next one.
TEST_F(DownloadTest, UnreadableDirectoryIsReportedAndTheSearchGoesOn) {
  SetLog({Sent("C:\\FILES\\foo.zip")});
  host.FailAt(MemoryPlatform::Op::kRead, 2);  // GENERAL.DIR's entries; the first is BILOG.BIN's
  EXPECT_TRUE(UpdateFilebase(door));
  EXPECT_NE(host.console.find("Searching GENERAL.DIR for FOO     .ZIP\r\n"
                              "ERROR...Could not read C:\\BBS\\DATA\\GENERAL.DIR {SearchDir}\r\n"
                              "Searching GAMES.DIR for FOO     .ZIP\r\n"
                              "Found a Match..."),
            std::string::npos)
      << host.console;
  EXPECT_NE(NewLogLines().find("   \x03\x07<<KO-VARN ERROR>> GENERAL.DIR not read whole; "
                               "FOO     .ZIP not looked up in all of it.\r\n"),
            std::string::npos);
  EXPECT_EQ(door.Totals.DownloadPoints, 9);
}

// A matching entry that cannot be written back books no points or size, and says so.
TEST_F(DownloadTest, EntryThatCannotBeUpdatedIsReported) {
  SetLog({Sent("C:\\FILES\\foo.zip")});
  host.FailAt(MemoryPlatform::Op::kWrite, 2);  // the first is the "Downloaded" log line
  EXPECT_TRUE(UpdateFilebase(door));
  EXPECT_TRUE(host.console.ends_with(
      "Searching GAMES.DIR for FOO     .ZIP\r\n"
      "ERROR...Could not update FOO     .ZIP in C:\\BBS\\DATA\\GAMES.DIR {SearchDir}\r\n"))
      << host.console;
  EXPECT_TRUE(NewLogLines().ends_with(
      "   \x03\x07<<KO-VARN ERROR>> FOO     .ZIP not updated in GAMES.DIR.\r\n"));
  EXPECT_EQ(host.FileBytes(kGames), games);
  EXPECT_EQ(door.Totals.DownloadCount, 1);
  EXPECT_EQ(door.Totals.DownloadPoints, 0);
  EXPECT_EQ(door.Totals.DownloadKBytes, 0);
}

// The file base is read once for the downloads of a run: a directory that could not be read
// whole then is reported to every download that the read answers for and that reaches it.
TEST_F(DownloadTest, DirectoryNotReadWholeIsReportedToEveryDownload) {
  SetLog({Sent("foo.zip"), Sent("FOO.ZIP")});
  // GENERAL.DIR's entries: the first two reads are the log record's and the names after it.
  host.FailAt(MemoryPlatform::Op::kRead, 3);
  EXPECT_TRUE(UpdateFilebase(door));
  const std::string one =
      "Updating Download records for: FOO     .ZIP\r\n"
      "Searching GENERAL.DIR for FOO     .ZIP\r\n"
      "ERROR...Could not read C:\\BBS\\DATA\\GENERAL.DIR {SearchDir}\r\n"
      "Searching GAMES.DIR for FOO     .ZIP\r\n"
      "Found a Match...FOO     .ZIP located in GAMES.DIR...Updating...\r\n";
  EXPECT_EQ(host.console, "Updating Filebase Records...\r\nReading BILOG.BIN...\r\n" + one +
                              "Reading BILOG.BIN...\r\n" + one);
  // Standard error says, for each, that the failure was met when the file base was read.
  const std::string reason =
      "kovarn: C:\\BBS\\DATA\\GENERAL.DIR (C:\\BBS\\DATA\\GENERAL.DIR): failed when the file base "
      "was read for this run's downloads\n";
  EXPECT_EQ(testing::Unstamped(host.errors), reason + reason);
  EXPECT_EQ(I16At(host.FileBytes(kGames), 2 * kFileRecordSize + kTimesDownloadedAt), 6);
  EXPECT_EQ(door.Totals.DownloadPoints, 18);
}

// A listing that changed after the file base was read (a directory removed and put back, so
// that it now comes last) is not answered for by what the read noted: the download searches as
// the scan would, and the next one reads the file base anew.
TEST_F(DownloadTest, ListingChangedSinceTheReadIsScanned) {
  SetLog({Sent("readme.txt"), Sent("foo.zip")});
  FilebaseStorage storage;
  ASSERT_TRUE(InitBinFile(door, storage));
  storage.LogRecords = 2;
  ASSERT_EQ(ReadRecord(host, storage.LogFile, 0, storage.LogEntry), Status::kOk);
  UpdateDownload(door, storage);
  ASSERT_TRUE(storage.Table.valid);

  const std::string moved = general + EntryBytes("FOO     .ZIP", 3, 8);
  host.RemoveFile(kGeneral);
  host.AddFile(kGeneral, moved);
  host.console.clear();
  storage.LogRecordNumber = 1;
  ASSERT_EQ(ReadRecord(host, storage.LogFile, 1, storage.LogEntry), Status::kOk);
  UpdateDownload(door, storage);
  CloseRecordFile(host, &storage.LogFile);

  EXPECT_EQ(host.console,
            "Updating Download records for: FOO     .ZIP\r\n"
            "Searching GAMES.DIR for FOO     .ZIP\r\n"
            "Found a Match...FOO     .ZIP located in GAMES.DIR...Updating...\r\n");
  EXPECT_EQ(I16At(host.FileBytes(kGames), 2 * kFileRecordSize + kTimesDownloadedAt), 5);
  EXPECT_EQ(host.FileBytes(kGeneral), moved);
  EXPECT_FALSE(storage.Table.valid);
}

}  // namespace
}  // namespace kovarn
