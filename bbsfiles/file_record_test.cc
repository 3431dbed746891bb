/*
 * Runs the directory's append, count and download-raise functions against an in-memory host and
 * compares the file bytes that result. DirBytes builds a file whose header count may disagree with
 * the records it holds; a test opens it, calls the function, closes it and reads the outcome back
 * through RecordAt and CountIn. Faults are armed with FailAt after the open, so that they hit the
 * step under test and not the opening. Loops over cases make a new MemoryPlatform for each one, so
 * that files, lock counts and armed faults do not carry over.
 */
#include "bbsfiles/file_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory/memory_platform.h"
#include "support/bytes.h"
#include "support/file_names.h"

namespace kovarn {
namespace {

constexpr char kDir[] = "C:\\BBS\\DATA\\UPLOADS.DIR";

// A record whose every byte tells which record it is, so that any overwrite shows.
std::string Filled(std::uint32_t n) {
  // The letter repeats after 26 records and byte 0 holds the low 8 bits of the number, so two
  // records are alike when their numbers differ by a multiple of 3328.
  std::string record(kFileRecordSize, static_cast<char>('a' + n % 26));
  // Byte 0 is also the length byte of the FileName field: record 1 bears the name "b" and record 2
  // the name "cc". The TimesDownloaded tests depend on these names.
  record[0] = static_cast<char>(n);
  return record;
}

// Record 0 with the count at offset 79, then records 1..whole-1, then `partial` bytes.
std::string DirBytes(std::int16_t count, std::uint32_t whole, std::size_t partial = 0) {
  std::string header(kFileRecordSize, 'H');
  // Low byte first, as GetI16 reads it back. The cast to unsigned keeps the sign out of the shift:
  // -1 is stored as FF FF.
  header[kBlocksAt] = static_cast<char>(static_cast<std::uint16_t>(count) & 0xFF);
  header[kBlocksAt + 1] = static_cast<char>(static_cast<std::uint16_t>(count) >> 8);
  std::string bytes = header;
  for (std::uint32_t n = 1; n < whole; ++n) bytes += Filled(n);
  // The partial length must stay below 146, or the file would hold another whole record and the
  // expected targets would shift.
  bytes += std::string(partial, 'p');
  return bytes;
}

std::string NewEntry() { return std::string(kFileRecordSize, 'N'); }

// A record cut off by the end of the file comes back shorter than 146 bytes; a start beyond the
// end makes substr throw.
std::string RecordAt(const std::string& bytes, std::uint32_t n) {
  return bytes.substr(std::size_t{n} * kFileRecordSize, kFileRecordSize);
}

std::int16_t CountIn(const std::string& bytes) {
  return GetI16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + kBlocksAt);
}

struct DirFixture : ::testing::Test {
  MemoryPlatform host;
  RecordFile dir;

  // One full round of open, append and close. The caller gets the status of the append alone; a
  // failed open is reported here. The file's bytes stay in the host for the test to read.
  Status Append(const std::string& before) {
    host.AddFile(kDir, before);
    Status status = OpenDirFile(host, kDir, &dir);
    EXPECT_EQ(status, Status::kOk);
    std::string entry = NewEntry();
    status = AppendEntry(host, dir, reinterpret_cast<const std::uint8_t*>(entry.data()));
    CloseRecordFile(host, &dir);
    return status;
  }
};

// A usable count puts the entry at count + 1: count 3 in six records (5 entries) gives record 4. A
// negative count, or one above the entries held, gives the number of whole records: count 10 in
// four records gives record 4 as well, but there that is the end of the file.
TEST_F(DirFixture, AppendGoesBehindTheCountOrBehindTheLastWholeRecord) {
  const struct {
    const char* what;
    std::int16_t count;
    std::uint32_t whole;
    std::size_t partial;
    std::uint32_t target;
  } cases[] = {
      {"header only", 0, 1, 0, 1},
      {"count 5, six records", 5, 6, 0, 6},
      {"count 3, six records: reuses the uncounted record 4", 3, 6, 0, 4},
      {"negative count", -1, 4, 0, 4},
      {"most negative count", -32768, 2, 0, 2},
      {"count beyond the records", 10, 4, 0, 4},
      {"count one beyond the records", 4, 4, 0, 4},
      {"partial last record is overwritten", 2, 3, 50, 3},
      {"count 1 with a partial record: reuses record 2", 1, 3, 50, 2},
      {"too large count with a partial record", 9, 3, 145, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform fresh;
    std::string before = DirBytes(c.count, c.whole, c.partial);
    fresh.AddFile(kDir, before);
    RecordFile file;
    ASSERT_EQ(OpenDirFile(fresh, kDir, &file), Status::kOk);
    std::string entry = NewEntry();
    EXPECT_EQ(AppendEntry(fresh, file, reinterpret_cast<const std::uint8_t*>(entry.data())),
              Status::kOk);
    CloseRecordFile(fresh, &file);

    std::string after = fresh.FileBytes(kDir);
    std::size_t end = std::size_t{c.target + 1} * kFileRecordSize;
    // The file grows only when the new record reaches past the old end. With count 1, three whole
    // records and 50 more bytes, the entry ends at 438 and the length stays 488; with count 2 it
    // ends at 584 and the file grows to that.
    EXPECT_EQ(after.size(), std::max(before.size(), end));
    EXPECT_EQ(RecordAt(after, c.target), entry);
    EXPECT_EQ(CountIn(after), static_cast<std::int16_t>(c.target));
    // Record 0 changes at the count only; every other record stays as it was.
    std::string header = RecordAt(after, 0);
    std::string header_before = RecordAt(before, 0);
    header.replace(kBlocksAt, 2, "..");
    header_before.replace(kBlocksAt, 2, "..");
    EXPECT_EQ(header, header_before);
    // For target 1 both ranges are empty: substr may start exactly at the end of a 146-byte file.
    EXPECT_EQ(after.substr(kFileRecordSize, (c.target - 1) * kFileRecordSize),
              before.substr(kFileRecordSize, (c.target - 1) * kFileRecordSize));
    if (after.size() > end) {
      EXPECT_EQ(after.substr(end), before.substr(end));
    }
    // One lock for the header and one for the target record.
    EXPECT_EQ(fresh.lock_count, 2);
    EXPECT_EQ(fresh.unlock_count, 2);
    EXPECT_EQ(fresh.OpenHandles(), 0);
  }
}

TEST_F(DirFixture, CountBeyond32767IsStoredAsItsLow16BitsAndStillAppendsAtTheEnd) {
  // Count 32767 matches the 32767 entries held, so the target is record 32768. Its low 16 bits,
  // 0x8000, read back as -32768.
  ASSERT_EQ(Append(DirBytes(32767, 32768)), Status::kOk);
  std::string after = host.FileBytes(kDir);
  EXPECT_EQ(after.size(), 32769u * kFileRecordSize);
  EXPECT_EQ(CountIn(after), -32768);
  EXPECT_EQ(RecordAt(after, 32768), NewEntry());

  // Read back negative, the count still puts the next entry at the end.
  ASSERT_EQ(Append(after), Status::kOk);
  // The negative count sends the entry behind the 32769 whole records, to record 32769, which is
  // stored as 0x8001 and reads as -32767.
  after = host.FileBytes(kDir);
  EXPECT_EQ(after.size(), 32770u * kFileRecordSize);
  EXPECT_EQ(CountIn(after), -32767);
  EXPECT_EQ(RecordAt(after, 32768), NewEntry());
  EXPECT_EQ(RecordAt(after, 32769), NewEntry());
}

TEST_F(DirFixture, CountThatWrappedPast65535DoesNotOverwriteCountedEntries) {
  // 65538 entries: the header holds 2, the low 16 bits of the true count.
  ASSERT_EQ(Append(DirBytes(2, 65539)), Status::kOk);
  // The count 2 may stand for 2 or 65538, and the file can hold the larger: 2 + (65538 - 2) /
  // 65536 * 65536 + 1 gives record 65539. Taken literally, the count would have put the entry over
  // record 3.
  std::string after = host.FileBytes(kDir);
  EXPECT_EQ(after.size(), 65540u * kFileRecordSize);
  EXPECT_EQ(RecordAt(after, 3), Filled(3));
  EXPECT_EQ(RecordAt(after, 65539), NewEntry());
  EXPECT_EQ(CountIn(after), 3);
}

TEST_F(DirFixture, FileWithoutWholeHeaderIsRefused) {
  // From an empty file to one byte short of a header. The open itself succeeds and the size check
  // refuses the file, so the handle count shows that it was closed again.
  for (std::size_t size : {0u, 1u, 145u}) {
    MemoryPlatform fresh;
    fresh.AddFile(kDir, std::string(size, 'x'));
    RecordFile file;
    EXPECT_EQ(OpenDirFile(fresh, kDir, &file), Status::kShortRead) << size << " bytes";
    EXPECT_EQ(fresh.OpenHandles(), 0);
    EXPECT_EQ(fresh.FileBytes(kDir), std::string(size, 'x'));
  }
  MemoryPlatform fresh;
  RecordFile file;
  EXPECT_EQ(OpenDirFile(fresh, kDir, &file), Status::kNotFound);
  // The last argument marks the file read-only. A directory is opened for reading and writing, so
  // this fails at the open.
  fresh.AddFile(kDir, DirBytes(0, 1), true);
  EXPECT_EQ(OpenDirFile(fresh, kDir, &file), Status::kReadOnly);
}

TEST_F(DirFixture, FailedHeaderReadOrEntryWriteLeavesTheFileAsItWas) {
  for (MemoryPlatform::Op op : {MemoryPlatform::Op::kRead, MemoryPlatform::Op::kWrite,
                                MemoryPlatform::Op::kSize}) {
    MemoryPlatform fresh;
    // The entry's target is record 3, where 20 bytes of a partial record lie. The failed write
    // must leave those bytes and the length of 458 as they were.
    std::string before = DirBytes(2, 3, 20);
    fresh.AddFile(kDir, before);
    RecordFile file;
    ASSERT_EQ(OpenDirFile(fresh, kDir, &file), Status::kOk);
    // The first read is the header's, the first write is the entry's, and the size query comes
    // between them. Armed before the open, the size fault would hit OpenDirFile's own query.
    fresh.FailAt(op, 1);
    std::string entry = NewEntry();
    EXPECT_NE(AppendEntry(fresh, file, reinterpret_cast<const std::uint8_t*>(entry.data())),
              Status::kOk);
    CloseRecordFile(fresh, &file);
    EXPECT_EQ(fresh.FileBytes(kDir), before);
    EXPECT_EQ(fresh.lock_count, fresh.unlock_count);
  }
}

// An entry whose header write fails is taken back: the bytes it replaced (an uncounted
// leftover) are restored, or the file is cut back to its old length. What the door then reports
// as not written is not in the file for a later download to find and charge for.
TEST_F(DirFixture, FailedHeaderWriteTakesTheEntryBack) {
  // In all three cases the entry goes to record 2, but undoing it differs: 146 bytes are written
  // back, the file is cut to 292 bytes, or 30 bytes are written back and the file is cut to 322.
  const struct {
    const char* what;
    std::string before;
  } cases[] = {
      {"over an uncounted leftover", DirBytes(1, 3)},
      {"at the end", DirBytes(1, 2)},
      {"at the end, behind a partial record", DirBytes(1, 2, 30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform fresh;
    fresh.AddFile(kDir, c.before);
    RecordFile file;
    ASSERT_EQ(OpenDirFile(fresh, kDir, &file), Status::kOk);
    fresh.FailAt(MemoryPlatform::Op::kWrite, 2);  // the header, written after the entry
    std::string first(kFileRecordSize, '1');
    EXPECT_NE(AppendEntry(fresh, file, reinterpret_cast<const std::uint8_t*>(first.data())),
              Status::kOk);
    EXPECT_EQ(fresh.FileBytes(kDir), c.before);
    EXPECT_EQ(fresh.lock_count, fresh.unlock_count);

    // The header still says 1, so the second entry goes to record 2 again. Its own fill character
    // tells it from a remnant of the first.
    std::string second(kFileRecordSize, '2');
    EXPECT_EQ(AppendEntry(fresh, file, reinterpret_cast<const std::uint8_t*>(second.data())),
              Status::kOk);
    CloseRecordFile(fresh, &file);
    std::string after = fresh.FileBytes(kDir);
    EXPECT_EQ(RecordAt(after, 2), second);
    EXPECT_EQ(CountIn(after), 2);
  }
}

// The append holds the header's lock and the lock of the record it writes, so that a download
// on another node raising an uncounted leftover there never writes it back over the new entry.
TEST_F(DirFixture, AppendLocksTheHeaderAndTheRecordItWrites) {
  std::vector<std::uint64_t> locked;
  host.on_lock = [&locked](MemoryPlatform&, std::uint64_t offset, std::uint64_t length) {
    EXPECT_EQ(length, kFileRecordSize);
    locked.push_back(offset / kFileRecordSize);
  };
  EXPECT_EQ(Append(DirBytes(1, 3)), Status::kOk);
  // The order matters as well as the set: the header's lock comes first, so two appends meet there
  // before either holds an entry's lock.
  EXPECT_EQ(locked, (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(host.lock_count, host.unlock_count);
}

// The expected offsets are plain numbers, not the constants, so that a changed constant fails here
// instead of moving both sides together.
TEST(FileRecordLayout, NewEntryFieldsLandOnTheirGoldenBytes) {
  std::uint8_t entry[kFileRecordSize] = {};
  Text79 name("foo.zip");
  PadFileName(name);
  PutString(entry + kFileNameAt, kFileNameLength, name.view());
  PutU16(entry + kBlocksAt, 300);
  PutI16(entry + kOwnerNumberAt, 42);
  PutI32(entry + kExtPointerAt, -1);
  entry[kStatusFlagsAt] = 1;

  // The name is raised to capitals and filled with five spaces before the dot, which makes 12
  // characters. Below, 300 is 0x012C and is stored as 2C 01.
  const std::uint8_t file_name[] = {12, 'F', 'O', 'O', ' ', ' ', ' ', ' ', ' ', '.', 'Z', 'I', 'P'};
  EXPECT_EQ(std::string(entry, entry + 13), std::string(file_name, file_name + 13));
  EXPECT_EQ(entry[79], 0x2C);
  EXPECT_EQ(entry[80], 0x01);
  EXPECT_EQ(entry[81], 42);
  EXPECT_EQ(entry[82], 0);
  EXPECT_EQ(std::string(entry + 131, entry + 135), std::string(4, '\xFF'));
  EXPECT_EQ(entry[135], 1);

  // A name without a dot gets its spaces in front: six, then README.
  Text79 readme("readme");
  PadFileName(readme);
  PutString(entry + kFileNameAt, kFileNameLength, readme.view());
  EXPECT_EQ(std::string(entry, entry + 13), std::string("\x0C      README"));
}

TEST_F(DirFixture, CountEntriesReadsWholeRecordsOnly) {
  // Whole records less the header: 291 bytes hold one record and so no entry, 292 hold two and so
  // one, and 1122 hold seven and so six.
  const struct {
    std::size_t size;
    std::uint32_t entries;
  } cases[] = {{0, 0}, {145, 0}, {146, 0}, {291, 0}, {292, 1}, {146 * 7 + 100, 6}};
  for (const auto& c : cases) {
    MemoryPlatform fresh;
    fresh.AddFile(kDir, std::string(c.size, 'x'));
    RecordFile file;
    // OpenRecordFile is used because OpenDirFile would refuse the sizes 0 and 145.
    ASSERT_EQ(OpenRecordFile(fresh, kDir, kFileRecordSize, &file), Status::kOk);
    std::uint32_t entries = 99;
    EXPECT_EQ(CountEntries(fresh, file, &entries), Status::kOk);
    EXPECT_EQ(entries, c.entries) << c.size << " bytes";
    CloseRecordFile(fresh, &file);
  }
}

TEST_F(DirFixture, RaiseTimesDownloadedChangesBytes76And77Only) {
  // 255 to 256 carries from byte 76 into byte 77, -1 (FF FF) wraps to 0, and 32767 turns to
  // -32768: this count wraps, unlike the totals in USER.LST, which stop at their limits.
  const struct {
    std::int16_t before;
    std::int16_t after;
  } cases[] = {{0, 1}, {255, 256}, {-1, 0}, {32767, -32768}};
  for (const auto& c : cases) {
    MemoryPlatform fresh;
    std::string bytes = DirBytes(3, 4);
    std::string record = Filled(2);
    record[kTimesDownloadedAt] = static_cast<char>(static_cast<std::uint16_t>(c.before) & 0xFF);
    record[kTimesDownloadedAt + 1] = static_cast<char>(static_cast<std::uint16_t>(c.before) >> 8);
    bytes.replace(2 * kFileRecordSize, kFileRecordSize, record);
    fresh.AddFile(kDir, bytes);
    RecordFile file;
    ASSERT_EQ(OpenDirFile(fresh, kDir, &file), Status::kOk);
    std::uint8_t buffer[kFileRecordSize];
    // The name passed is record 2's own, the two characters after its length byte; any other would
    // be refused with kNotFound.
    EXPECT_EQ(RaiseTimesDownloaded(fresh, file, 2, RecordAt(bytes, 2).substr(1, 2), buffer), Status::kOk);
    CloseRecordFile(fresh, &file);

    std::string expected = bytes;
    expected[2 * kFileRecordSize + 76] = static_cast<char>(static_cast<std::uint16_t>(c.after) & 0xFF);
    expected[2 * kFileRecordSize + 77] = static_cast<char>(static_cast<std::uint16_t>(c.after) >> 8);
    EXPECT_EQ(fresh.FileBytes(kDir), expected) << "times " << c.before;
    EXPECT_EQ(GetI16(buffer + kTimesDownloadedAt), c.after);
    EXPECT_EQ(fresh.lock_count, 1);
    EXPECT_EQ(fresh.unlock_count, 1);
  }
}

TEST_F(DirFixture, RecordNotReadWholeIsNotWrittenBack) {
  // Records 0 to 2 are whole and record 3 has 100 bytes.
  std::string bytes = DirBytes(3, 3, 100);
  host.AddFile(kDir, bytes);
  ASSERT_EQ(OpenDirFile(host, kDir, &dir), Status::kOk);
  std::uint8_t buffer[kFileRecordSize];
  EXPECT_EQ(RaiseTimesDownloaded(host, dir, 3, "b", buffer), Status::kShortRead);  // the partial one
  EXPECT_EQ(RaiseTimesDownloaded(host, dir, 9, "b", buffer), Status::kShortRead);  // beyond the end
  EXPECT_EQ(RaiseTimesDownloaded(host, dir, 0, "b", buffer), Status::kNotFound);   // the header
  // Record 2 holds another name now: another node appended over it since the search.
  EXPECT_EQ(RaiseTimesDownloaded(host, dir, 2, "b", buffer), Status::kNotFound);
  // Record 1 does bear the name "b", so the failed read is the one thing that stops this raise.
  host.FailAt(MemoryPlatform::Op::kRead, 1);
  EXPECT_EQ(RaiseTimesDownloaded(host, dir, 1, "b", buffer), Status::kIoError);
  CloseRecordFile(host, &dir);
  EXPECT_EQ(host.FileBytes(kDir), bytes);
  EXPECT_EQ(host.Count(MemoryPlatform::Op::kWrite), 0);
  EXPECT_EQ(host.lock_count, host.unlock_count);
}

}  // namespace
}  // namespace kovarn
