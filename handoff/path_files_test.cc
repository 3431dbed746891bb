/*
 * Drives FixPathFiles, CopyFileTo and FileExists against an in-memory host and checks the return
 * code, the console text, what each file holds afterwards and that no handle stays open. The
 * fixture joins a DoorState to its host and sets ConfigPath to C:\BIM\, so the full names below
 * must stay in step with that directory and with the names in transfer_program.h. Failures come
 * either from the files themselves, read-only or a directory, or from FailAt, which makes a chosen
 * read, write or close go wrong.
 */
#include "handoff/path_files.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory/memory_platform.h"

namespace kovarn {
namespace {

using Op = MemoryPlatform::Op;

constexpr char kBimodemPth[] = "C:\\BIM\\BIMODEM.PTH";
constexpr char kKovarnPth[] = "C:\\BIM\\KO-VARN.PTH";
constexpr char kOldPth[] = "C:\\BIM\\BMPATH.OLD";
// The line ends belong to the expected text, because the tests compare the whole console output
// and not just its words.
constexpr char kSearching[] = "Searching for pesky BIMODEM.PTH files\r\n";
constexpr char kRenamingOld[] = "Renaming BIMODEM.PTH to BMPATH.OLD\r\n";
constexpr char kRenamingNew[] = "Found KO-VARN.PTH...Renaming to Bimodem.pth\r\n";

// The pattern repeats after 251 bytes, which does not divide the 2048-byte copy block. The second
// block therefore starts with 2048 % 251 = 40 and not 0, so a block written twice or at the wrong
// offset changes the compared bytes.
std::string Bytes(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

class PathFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    door.host = &host;
    door.ConfigPath.Assign("C:\\BIM\\");
  }
  MemoryPlatform host;
  DoorState door;
};

// The order matters when both files are there: were KO-VARN.PTH moved first, it would overwrite
// the earlier BIMODEM.PTH, and the second move would then carry the prepared file off to
// BMPATH.OLD.
TEST_F(PathFilesTest, MovesBothFilesInOrder) {
  struct Case {
    bool old_pth, prepared_pth;
    std::string console;
  } cases[] = {
      {false, false, kSearching},
      {true, false, std::string(kSearching) + kRenamingOld},
      {false, true, std::string(kSearching) + kRenamingNew},
      {true, true, std::string(kSearching) + kRenamingOld + kRenamingNew},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "BIMODEM.PTH " << c.old_pth << ", KO-VARN.PTH "
                                    << c.prepared_pth);
    // A new host for each case keeps files and console text of the case before out of the
    // comparison; door must point at it before FixPathFiles runs.
    MemoryPlatform fresh;
    door.host = &fresh;
    fresh.AddFile(kOldPth, "generation before");
    if (c.old_pth) fresh.AddFile(kBimodemPth, "earlier run");
    if (c.prepared_pth) fresh.AddFile(kKovarnPth, "for this door");

    FixPathFiles(door);
    EXPECT_EQ(fresh.console, c.console);
    // BMPATH.OLD holds one generation: it is replaced when a BIMODEM.PTH was moved aside and left
    // alone otherwise.
    EXPECT_EQ(fresh.FileBytes(kOldPth), c.old_pth ? "earlier run" : "generation before");
    EXPECT_EQ(fresh.FileBytes(kBimodemPth), c.prepared_pth ? "for this door" : "");
    // FileBytes gives an empty string for a missing file too, so presence is checked on its own.
    EXPECT_EQ(fresh.HasFile(kBimodemPth), c.prepared_pth);
    EXPECT_FALSE(fresh.HasFile(kKovarnPth));
    EXPECT_EQ(fresh.OpenHandles(), 0);
  }
}

// A path file that could not be copied is never deleted: read-only, it cannot be opened for
// reading and writing (2); a read-only destination cannot be emptied (3).
TEST_F(PathFilesTest, FailedCopyKeepsItsSource) {
  host.AddFile(kBimodemPth, "sysop's own", /*read_only=*/true);
  host.AddFile(kKovarnPth, "for this door");
  host.AddFile(kOldPth, "generation before");

  FixPathFiles(door);
  // Both messages appear although nothing moves. Each is printed once its file is found, before
  // the move is tried; the failed first move then sets old_kept, which skips the second.
  EXPECT_EQ(host.console, std::string(kSearching) + kRenamingOld + kRenamingNew);
  EXPECT_EQ(host.FileBytes(kBimodemPth), "sysop's own");
  EXPECT_EQ(host.FileBytes(kKovarnPth), "for this door");
  EXPECT_EQ(host.FileBytes(kOldPth), "generation before");
  EXPECT_EQ(host.OpenHandles(), 0);
}

// FileExists accepts any entry the search reports, a directory included, but CopyFileTo cannot
// open one as its source. The move aside fails, and KO-VARN.PTH keeps its name.
TEST_F(PathFilesTest, DirectoryNamedBimodemPthCountsAsPresentAndStays) {
  host.AddDirectory(kBimodemPth);
  host.AddFile(kKovarnPth, "for this door");

  FixPathFiles(door);
  EXPECT_EQ(host.console, std::string(kSearching) + kRenamingOld + kRenamingNew);
  EXPECT_FALSE(host.HasFile(kOldPth));
  EXPECT_FALSE(host.HasFile(kBimodemPth));  // still the directory
  EXPECT_EQ(host.FileBytes(kKovarnPth), "for this door");
}

// The name is searched whole: one that only begins like an existing file's is not there.
TEST_F(PathFilesTest, FileExistsSearchesTheWholeName) {
  // 3 + 72 + 4 characters make 79, the limit kDosNameLimit. A search that cut its name there would
  // look for A.B when asked for A.BCDE, and wrongly find it.
  std::string name = "C:\\" + std::string(72, 'D') + "\\A.B";  // 79 characters
  host.AddFile(name, "x");
  host.AddFile(name + "CDE.PTH", "x");
  EXPECT_TRUE(FileExists(host, name));
  EXPECT_TRUE(FileExists(host, name + "CDE.PTH"));
  EXPECT_FALSE(FileExists(host, name + "CDE"));
  EXPECT_FALSE(FileExists(host, "C:\\BIM\\NONE.PTH"));
  host.AddDirectory("C:\\BIM\\SUB");
  EXPECT_TRUE(FileExists(host, "C:\\BIM\\SUB"));
}

// Reads are counted from the copy's start: one per 2048-byte block, and the last read finds 0.
TEST_F(PathFilesTest, CopiesInBlocksOf2048) {
  struct Case {
    std::size_t size;
    // The loop ends on a read of 0 bytes, not on a short block: 5000 bytes take reads of 2048,
    // 2048, 904 and 0, and exactly 2048 still take a second read. An empty file is a complete copy
    // after one read.
    int reads;
  } cases[] = {{0, 1}, {1, 2}, {2047, 2}, {2048, 2}, {2049, 3}, {5000, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string bytes = Bytes(c.size);
    host.AddFile("C:\\A.PTH", bytes);
    // Longer than the largest source, so any tail left from the old contents would show in the
    // comparison.
    host.AddFile("C:\\B.PTH", "an earlier, longer destination that is emptied first" + Bytes(6000));
    // The host's count runs on from case to case, so the reads of one copy are the difference.
    int reads = host.Count(Op::kRead);

    EXPECT_EQ(CopyFileTo(host, "C:\\A.PTH", "C:\\B.PTH"), 0);
    EXPECT_EQ(host.Count(Op::kRead) - reads, c.reads);
    EXPECT_EQ(host.FileBytes("C:\\B.PTH"), bytes);
    EXPECT_EQ(host.FileBytes("C:\\A.PTH"), bytes);
    EXPECT_EQ(host.OpenHandles(), 0);
  }
}

// The two names are compared before anything is opened. Going on would end in replacing a file by
// a copy of itself.
TEST_F(PathFilesTest, SameTextIsCode1AndTouchesNothing) {
  host.AddFile("C:\\A.PTH", "abc");
  int opens = host.Count(Op::kOpen);
  int creates = host.Count(Op::kCreate);
  EXPECT_EQ(CopyFileTo(host, "C:\\A.PTH", "C:\\A.PTH"), 1);
  EXPECT_EQ(host.Count(Op::kOpen), opens);
  EXPECT_EQ(host.Count(Op::kCreate), creates);
  EXPECT_EQ(host.FileBytes("C:\\A.PTH"), "abc");
}

// The source is opened before the copy beside the destination is created, so a refused source
// leaves no new file.
TEST_F(PathFilesTest, SourceNotOpenedIsCode2AndCreatesNothing) {
  host.AddFile("C:\\RO.PTH", "abc", /*read_only=*/true);
  host.AddDirectory("C:\\DIR.PTH");
  for (const char* source : {"C:\\MISSING.PTH", "C:\\RO.PTH", "C:\\DIR.PTH"}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(CopyFileTo(host, source, "C:\\NEW.PTH"), 2);
    EXPECT_FALSE(host.HasFile("C:\\NEW.PTH"));
  }
  EXPECT_EQ(host.FileBytes("C:\\RO.PTH"), "abc");
  EXPECT_EQ(host.OpenHandles(), 0);
}

// The bytes go to a neighbouring name first, C:\RO.PT$ or C:\DIR.PT$. The read-only file or the
// directory is met at the final rename, whose refusal also gives 3.
TEST_F(PathFilesTest, DestinationNotCreatedIsCode3AndCopiesNothing) {
  host.AddFile("C:\\A.PTH", "abc");
  host.AddFile("C:\\RO.PTH", "kept", /*read_only=*/true);
  host.AddDirectory("C:\\DIR.PTH");
  for (const char* dest : {"C:\\RO.PTH", "C:\\DIR.PTH"}) {
    SCOPED_TRACE(dest);
    EXPECT_EQ(CopyFileTo(host, "C:\\A.PTH", dest), 3);
  }
  EXPECT_EQ(host.FileBytes("C:\\RO.PTH"), "kept");
  EXPECT_EQ(host.FileBytes("C:\\A.PTH"), "abc");
  EXPECT_EQ(host.OpenHandles(), 0);
}

// A write that moves nothing (a full disk, a failed device) ends the copy with what was
// written until then; a block that cannot be read ends it the same way.
// A copy that stops short (a full disk, a failed read or close) leaves the destination as it
// was, never a cut-off one in use, and leaves no half copy behind.
TEST_F(PathFilesTest, CopyStoppedShortIsCode4AndLeavesTheDestinationAsItWas) {
  std::string bytes = Bytes(5000);
  host.AddFile("C:\\A.PTH", bytes);
  host.AddFile("C:\\C.PTH", "an earlier copy");
  const struct {
    Op op;
    // Which call of that kind fails. With 5000 bytes the second write and the second read fall in
    // the middle of the copy; the second close is that of the new file, since CopyFileTo closes
    // the source first.
    int k;
  } faults[] = {{Op::kWrite, 2}, {Op::kRead, 2}, {Op::kClose, 2}};
  for (const auto& fault : faults) {
    // B.PTH does not exist beforehand and C.PTH does, so both a destination that must stay absent
    // and one that must keep its bytes are covered.
    for (const char* dest : {"C:\\B.PTH", "C:\\C.PTH"}) {
      SCOPED_TRACE(std::string(dest) + " after fault " + std::to_string(static_cast<int>(fault.op)));
      const std::string earlier = host.FileBytes(dest);
      const bool existed = host.HasFile(dest);
      host.FailAt(fault.op, fault.k);
      EXPECT_EQ(CopyFileTo(host, "C:\\A.PTH", dest), 4);
      // Takes the fault away again, so that the next round meets just its own.
      host.FailAt(fault.op, 0);
      EXPECT_EQ(host.HasFile(dest), existed);
      EXPECT_EQ(host.FileBytes(dest), earlier);
      EXPECT_EQ(host.FileBytes("C:\\A.PTH"), bytes);
      // The full list of names would also show a leftover B.PT$ or C.PT$.
      EXPECT_EQ(host.Names(), (std::vector<std::string>{"C:\\A.PTH", "C:\\C.PTH"}));
      EXPECT_EQ(host.OpenHandles(), 0);
    }
  }
}

// With no BIMODEM.PTH in the way the move is really tried; the failed first write makes CopyFileTo
// return 4, and MovePathFile returns before it deletes the source.
TEST_F(PathFilesTest, ShortCopyKeepsTheSourceOfAMove) {
  host.AddFile(kKovarnPth, Bytes(3000));
  host.FailAt(Op::kWrite, 1);
  FixPathFiles(door);
  EXPECT_EQ(host.FileBytes(kKovarnPth), Bytes(3000));
}

}  // namespace
}  // namespace kovarn
