// The door's download search held to the plain scan: on generated boards, the filebase phase
// run by the door and run with a reference that searches the *.DIR files anew for every
// download, entry by entry, must leave the same console, the same SYSOP.LOG and the same bytes
// in every file.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "bbsfiles/file_record.h"
#include "bbsfiles/sysop_log.h"
#include "support/bytes.h"
#include "support/console.h"
#include "support/file_names.h"
#include "support/sysop_report.h"
#include "translog/booking_testing.h"
#include "translog/download.h"
#include "translog/filebase.h"
#include "translog/transfer_log_record.h"
#include "translog/upload.h"
#include "tests/row_names.h"

namespace kovarn {
namespace {

using testing::EntryBytes;
using testing::HeaderBytes;
using testing::LogBytes;
using testing::LogRecord;

// --- The reference: the plain scan, one scan of every *.DIR file for each download ---

// Scans one *.DIR file entry by entry for CurrentName; a match is booked as the door books it.
void PlainSearchDir(DoorState& door, FilebaseStorage& storage) {
  Platform& host = *door.host;
  FullName name = JoinName(door.DataPath, storage.DirFileName);
  const Status opened = OpenRecordFile(host, name, kFileRecordSize, &storage.DirFile);
  if (opened != Status::kOk) {
    ReportHostFailure(host, name, opened);
    ReportFailure(door, {"ERROR...Couldnt reset ", door.DataPath, storage.DirFileName},
                  {"<<KO-VARN ERROR>> ", storage.DirFileName, " file not found."});
    return;
  }
  Text255 shown = Shown(storage.CurrentName);
  ConsoleLine(host, {"Searching ", storage.DirFileName, " for ", shown});
  std::uint64_t size = 0;
  Status failure = host.FileSize(storage.DirFile.handle, &size);
  bool read_whole = failure == Status::kOk;
  const std::uint64_t last = size / kFileRecordSize == 0 ? 0 : size / kFileRecordSize - 1;
  std::uint8_t entry[kFileRecordSize];
  for (std::uint32_t i = 1; read_whole && i <= last && storage.MatchFound == 0; ++i) {
    const Status read = ReadRecord(host, storage.DirFile, i, entry);
    if (read != Status::kOk) {
      failure = read;
      read_whole = false;
    } else if (FileNameMatches(entry, storage.CurrentName)) {
      BookMatch(door, storage, i, shown);
    }
  }
  if (!read_whole) {
    ReportHostFailure(host, name, failure);
    ReportFailure(door,
                  {"ERROR...Could not read ", door.DataPath, storage.DirFileName, " {SearchDir}"},
                  {"<<KO-VARN ERROR>> ", storage.DirFileName, " not read whole; ", shown,
                   " not looked up in all of it."});
  }
  CloseRecordFile(host, &storage.DirFile);
}

void PlainUpdateNacc(DoorState& door, FilebaseStorage& storage) {
  Platform& host = *door.host;
  storage.MatchFound = 0;
  SearchHandle search = kNoSearch;
  Text255 found;
  const Status listed = host.FindFirst(JoinName(door.DataPath, "*.DIR"), &search, &found);
  if (listed != Status::kOk) {
    ReportHostFailure(host, JoinName(door.DataPath, "*.DIR"), listed);
    ReportFailure(door, {"ERROR...Cant find any *.DIR files. {UpdateNacc}"},
                  {"<<KO-VARN ERROR>> No *.DIR files found."});
    return;
  }
  do {
    storage.DirFileName = found;
    PlainSearchDir(door, storage);
  } while (storage.MatchFound == 0 && host.FindNext(search, &found) == Status::kOk);
  host.FindClose(search);
}

void PlainUpdateDownload(DoorState& door, FilebaseStorage& storage) {
  // The name, the lines and the count of a download are the door's own; only the search differs.
  if (storage.LogEntry[kAbortMarkAt] == kAbortMarkAborted) return UpdateDownload(door, storage);
  storage.CurrentName = PathText(storage.LogEntry);
  StripPath(storage.CurrentName);
  PadFileName(storage.CurrentName);
  Text255 shown = Shown(storage.CurrentName);
  ConsoleLine(*door.host, {"Updating Download records for: ", shown});
  WriteLogLine(door, LogMark::kBooked, {"Downloaded ", shown, " via Bimodem."});
  door.Totals.DownloadCount = Raised(door.Totals.DownloadCount, 1);
  PlainUpdateNacc(door, storage);
}

bool PlainUpdateFilebase(DoorState& door) {
  Platform& host = *door.host;
  FilebaseStorage storage;
  ConsoleLine(host, {"Updating Filebase Records..."});
  if (!InitBinFile(door, storage)) return false;
  std::uint32_t count = RecordCount(host, storage.LogFile);
  if (count == 0) {
    ConsoleLine(host, {"Binary Log file was EMPTY!"});
    WriteLogLine(door, LogMark::kError, {"<<KO-VARN ERROR>>  Binary Log File EMPTY!"});
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    ConsoleLine(host, {"Reading BILOG.BIN..."});
    if (ReadRecord(host, storage.LogFile, i, storage.LogEntry) != Status::kOk) continue;
    std::uint8_t direction = storage.LogEntry[kDirectionAt];
    if (direction == kDirectionReceived) UploadFile(door, storage);
    if (direction == kDirectionSent) PlainUpdateDownload(door, storage);
  }
  CloseRecordFile(host, &storage.LogFile);
  return true;
}

// --- Generated boards ---

struct BoardFile {
  std::string name;
  std::string bytes;
  bool read_only = false;
  bool directory = false;
};

struct Board {
  std::vector<BoardFile> files;  // in the order the directory search lists them
  std::string bilog;
  std::string command_line;
};

// The shape of a generated board; the seed picks everything else.
struct Shape {
  const char* what;
  int dir_files;      // *.DIR files in DataPath
  int max_entries;    // entries in each, up to
  int log_records;
  int name_pool;      // names drawn from: few give many duplicates, many give misses
  bool unopenable;    // one match of *.DIR that cannot be opened: read-only, or a subdirectory
  unsigned seeds;     // boards of this shape
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.what; }

constexpr std::string_view kDataPath = "C:\\BBS\\DATA\\";

std::string PoolName(int n) {
  static const char* const kFixed[] = {"FOO.ZIP", "README.TXT", "GAME.ZIP", "A.B", "X",
                                       "LONGNAME1.ZIP", "DOC.TXT", "NEW.ZIP"};
  if (n < 8) return kFixed[n];
  return "F" + std::to_string(n) + ".ZIP";
}

std::string Padded(const std::string& name) {
  Text79 padded(name);
  PadFileName(padded);
  return std::string(padded.view());
}

Board MakeBoard(const Shape& shape, unsigned seed) {
  std::mt19937 random(seed);
  auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  Board board;
  const int unopenable_at = shape.unopenable ? below(shape.dir_files + 1) : -1;
  for (int f = 0; f <= shape.dir_files; ++f) {
    if (f == unopenable_at) {
      BoardFile bad{std::string(kDataPath) + "OLD" + std::to_string(f) + ".DIR", "", false, false};
      if (below(2) == 0) {
        bad.directory = true;
      } else {
        bad.read_only = true;
        bad.bytes = HeaderBytes(1) + EntryBytes(Padded(PoolName(0)), 1, 8);
      }
      board.files.push_back(bad);
      continue;
    }
    if (f == shape.dir_files) break;
    const int entries = below(shape.max_entries + 1);
    // Header counts that fall short of the entries leave uncounted ones that the search still
    // finds and that an upload writes over.
    std::string dir = HeaderBytes(static_cast<std::int16_t>(entries - below(3)));
    for (int e = 0; e < entries; ++e) {
      std::string name = Padded(PoolName(below(shape.name_pool)));
      // Some are stored in forms that never match: lower case, or not blank-filled.
      int form = below(10);
      if (form == 0) {
        for (char& c : name) c = static_cast<char>(std::tolower(c));
      }
      if (form == 1) name = PoolName(below(shape.name_pool));
      dir += EntryBytes(name, static_cast<std::int16_t>(below(40)),
                        static_cast<std::uint16_t>(below(3000)),
                        static_cast<std::int16_t>(below(100)));
    }
    if (below(5) == 0) dir += std::string(static_cast<std::size_t>(1 + below(145)), 'p');
    board.files.push_back({std::string(kDataPath) + "AREA" + std::to_string(f) + ".DIR", dir});
  }
  // The upload area is one of the directories searched, so a download may find an upload.
  board.command_line = "0 42 U " + std::string(kDataPath) + "AREA" +
                       std::to_string(below(shape.dir_files)) + ".DIR 60 first middle last";

  for (int r = 0; r < shape.log_records; ++r) {
    LogRecord record;
    std::string name = PoolName(below(shape.name_pool));
    int kind = below(20);
    if (kind < 4) {
      record.direction = 'R';
      record.path = "D:\\UP\\" + name;
      record.description = "upload " + std::to_string(r);
      if (kind == 0) record.abort = 'A';
      std::string received = "C:\\UP\\" + name;
      if (below(4) == 0) received = "C:\\ALT\\" + name;
      board.files.push_back({received, std::string(static_cast<std::size_t>(below(90000)), 'u')});
    } else if (kind == 4) {
      record.direction = 'X';
    } else {
      record.direction = 'S';
      record.path = (below(2) == 0 ? "C:\\FILES\\" : "") + name;
      if (below(3) == 0) {
        for (char& c : record.path) c = static_cast<char>(std::tolower(c));
      }
      if (kind == 5) record.abort = 'A';
    }
    board.bilog += LogBytes(record);
  }
  return board;
}

// What a run leaves: everything a sysop or the BBS can see afterwards.
struct Outcome {
  bool goes_on = false;
  std::string console;
  std::string console_trace;
  std::string errors;  // the host's detail on standard error
  std::map<std::string, std::string> files;
  TransferTotals totals;
  bool log_open = false;
  int open_handles = 0;
  std::map<std::string, std::uint64_t> bytes_read;
  int opens = 0;
};

Outcome RunBooking(const Board& board, bool plain) {
  MemoryPlatform host;
  DoorState door;
  EXPECT_TRUE(testing::SetUpBooking(host, door));
  host.command_line = board.command_line;
  for (const BoardFile& f : board.files) {
    if (f.directory) {
      host.AddDirectory(f.name);
    } else {
      host.AddFile(f.name, f.bytes, f.read_only);
    }
  }
  host.AddFile(testing::kBilog, board.bilog);
  Outcome out;
  out.goes_on = plain ? PlainUpdateFilebase(door) : UpdateFilebase(door);
  out.console = host.console;
  out.console_trace = host.console_trace;
  out.errors = host.errors;
  for (const std::string& name : host.Names()) out.files[name] = host.FileBytes(name);
  out.totals = door.Totals;
  out.log_open = door.SysopLog.open;
  out.open_handles = host.OpenHandles();
  out.bytes_read = host.bytes_read;
  out.opens = host.Count(MemoryPlatform::Op::kOpen);
  return out;
}

// The first line where two transcripts part, with its number; empty when they are the same.
std::string FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  std::size_t at = 0, line = 1;
  while (at < a.size() && at < b.size() && a[at] == b[at]) {
    if (a[at] == '\n') ++line;
    ++at;
  }
  auto line_at = [at](const std::string& s) {
    std::size_t start = s.rfind('\n', at == 0 ? 0 : at - 1);
    start = start == std::string::npos ? 0 : start + 1;
    return s.substr(start, s.find('\n', start) - start);
  };
  return "line " + std::to_string(line) + ":\n  door:  " + line_at(a) + "\n  plain: " + line_at(b);
}

// Runs the board both ways, expects the same outcome and returns the door's.
Outcome ExpectSameOutcome(const Board& board) {
  const Outcome door = RunBooking(board, false);
  const Outcome plain = RunBooking(board, true);
  EXPECT_EQ(door.goes_on, plain.goes_on);
  EXPECT_EQ(FirstDifference(door.console_trace, plain.console_trace), "");
  EXPECT_EQ(FirstDifference(door.errors, plain.errors), "");
  for (const auto& [name, bytes] : plain.files) {
    EXPECT_TRUE(door.files.at(name) == bytes) << name << " differs";
  }
  EXPECT_EQ(door.totals.DownloadCount, plain.totals.DownloadCount);
  EXPECT_EQ(door.totals.DownloadPoints, plain.totals.DownloadPoints);
  EXPECT_EQ(door.totals.DownloadKBytes, plain.totals.DownloadKBytes);
  EXPECT_EQ(door.totals.UploadCount, plain.totals.UploadCount);
  EXPECT_EQ(door.totals.UploadPoints, plain.totals.UploadPoints);
  EXPECT_EQ(door.totals.UploadKBytes, plain.totals.UploadKBytes);
  EXPECT_EQ(door.log_open, plain.log_open);
  EXPECT_EQ(door.open_handles, plain.open_handles);
  return door;
}

std::size_t CountOf(const std::string& text, std::string_view piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++n;
  }
  return n;
}

class DownloadSearchTest : public ::testing::TestWithParam<Shape> {};

TEST_P(DownloadSearchTest, BooksAsThePlainScan) {
  const Shape& shape = GetParam();
  std::size_t matches = 0;
  for (unsigned seed = 1; seed <= shape.seeds; ++seed) {
    SCOPED_TRACE(::testing::Message() << shape.what << ", seed " << seed);
    matches += CountOf(ExpectSameOutcome(MakeBoard(shape, seed)).console, "Found a Match...");
  }
  EXPECT_GT(matches, 0u) << "boards on which nothing is found compare little";
}

// An upload of the run writes its entry over an uncounted one that a download found before,
// and a later download of the uploaded name finds it ahead of the older entry further on.
TEST(DownloadSearchBoardTest, UploadsOfTheRunAreFoundAsThePlainScanFindsThem) {
  Board board;
  board.files = {
      {"C:\\BBS\\DATA\\AREA0.DIR", HeaderBytes(1) + EntryBytes("BAR     .ZIP", 1, 8)},
      {"C:\\BBS\\DATA\\AREA1.DIR", HeaderBytes(0) + EntryBytes("OLD     .ZIP", 2, 16)},
      {"C:\\BBS\\DATA\\AREA2.DIR",
       HeaderBytes(2) + EntryBytes("NEW     .ZIP", 3, 24) + EntryBytes("OLD     .ZIP", 4, 32)},
      {"C:\\UP\\NEW.ZIP", std::string(5000, 'n')},
  };
  board.command_line = "0 42 U C:\\BBS\\DATA\\AREA1.DIR 60 first middle last";
  auto record = [](char direction, const char* name) {
    LogRecord r;
    r.direction = direction;
    r.path = name;
    return LogBytes(r);
  };
  board.bilog = record('S', "old.zip") + record('S', "new.zip") + record('R', "new.zip") +
                record('S', "new.zip") + record('S', "old.zip") + record('S', "bar.zip");
  const std::string console = ExpectSameOutcome(board).console;
  EXPECT_EQ(CountOf(console,
                    "Found a Match...OLD     .ZIP located in AREA1.DIR...Updating...\r\n"
                    "Reading BILOG.BIN...\r\n"
                    "Updating Download records for: NEW     .ZIP\r\n"
                    "Searching AREA0.DIR for NEW     .ZIP\r\n"
                    "Searching AREA1.DIR for NEW     .ZIP\r\n"
                    "Searching AREA2.DIR for NEW     .ZIP\r\n"
                    "Found a Match...NEW     .ZIP located in AREA2.DIR"),
            1u);
  EXPECT_EQ(CountOf(console, "Found a Match...NEW     .ZIP located in AREA1.DIR"), 1u);
  EXPECT_EQ(CountOf(console, "Found a Match...OLD     .ZIP located in AREA2.DIR"), 1u);
}

// Three *.DIR files of five entries each, named PoolName(8) to PoolName(22) in order.
Board ThreeAreas() {
  Board board;
  for (int f = 0; f < 3; ++f) {
    std::string dir = HeaderBytes(5);
    for (int e = 0; e < 5; ++e) dir += EntryBytes(Padded(PoolName(8 + 5 * f + e)), 1, 8);
    board.files.push_back({std::string(kDataPath) + "AREA" + std::to_string(f) + ".DIR", dir});
  }
  board.command_line = "0 42 U C:\\BBS\\DATA\\UPLOADS.DIR 60 first middle last";
  return board;
}

// However many downloads the log holds, each *.DIR file is read once for every tableful of
// names: a log of one name more than the table holds reads the file base twice.
TEST(DownloadSearchBoardTest, ReadsTheFileBaseOncePerTableful) {
  for (std::uint32_t downloads : {300u, DownloadTable::kNames + 1}) {
    SCOPED_TRACE(::testing::Message() << downloads << " downloads");
    Board board = ThreeAreas();
    for (std::uint32_t d = 0; d < downloads; ++d) {
      LogRecord r;
      r.direction = 'S';
      r.path = "M" + std::to_string(d) + ".ZIP";
      board.bilog += LogBytes(r);
    }
    const Outcome out = ExpectSameOutcome(board);
    const std::uint64_t passes = downloads > DownloadTable::kNames ? 2 : 1;
    for (const BoardFile& f : board.files) {
      EXPECT_EQ(out.bytes_read.at(f.name), passes * 5 * kFileRecordSize) << f.name;
    }
  }
}

// A name longer than a FileName after its path is stripped matches no entry: the table answers
// for it, so that a log of such downloads, alone or among others, reads the file base once.
TEST(DownloadSearchBoardTest, NamesThatCanNeverMatchReadTheFileBaseOnce) {
  for (bool among_others : {false, true}) {
    SCOPED_TRACE(among_others ? "among downloads found" : "alone");
    Board board = ThreeAreas();
    LogRecord r;
    r.direction = 'S';
    for (int d = 0; d < 200; ++d) {
      r.path = "D:\\FILES\\LONGNAME" + std::to_string(1000 + d) + ".ZIP";
      board.bilog += LogBytes(r);
      if (among_others && d % 50 == 0) {
        r.path = PoolName(8 + d % 15);
        board.bilog += LogBytes(r);
      }
    }
    const Outcome out = ExpectSameOutcome(board);
    EXPECT_EQ(CountOf(out.console, "Found a Match..."), among_others ? 4u : 0u);
    // Each match reads its entry once more, under its lock: AREA0 holds two, the others one.
    const std::uint64_t matched[] = {2, 1, 1};
    for (std::size_t f = 0; f < board.files.size(); ++f) {
      EXPECT_EQ(out.bytes_read.at(board.files[f].name),
                (5 + (among_others ? matched[f] : 0)) * kFileRecordSize)
          << board.files[f].name;
    }
  }
}

// Where the read of the file base answers, a download opens only the *.DIR file that holds its
// match: 300 misses before two hits open no more files than one miss does.
TEST(DownloadSearchBoardTest, OpensOnlyTheFileThatHoldsTheMatch) {
  int opens[2] = {};
  for (int run = 0; run < 2; ++run) {
    const int misses = run == 0 ? 1 : 300;
    Board board = ThreeAreas();
    LogRecord r;
    r.direction = 'S';
    for (int d = 0; d < misses; ++d) {
      r.path = "M" + std::to_string(d) + ".ZIP";
      board.bilog += LogBytes(r);
    }
    r.path = PoolName(8 + 5 * 2 + 3);
    board.bilog += LogBytes(r) + LogBytes(r);
    opens[run] = ExpectSameOutcome(board).opens;
  }
  EXPECT_EQ(opens[1], opens[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, DownloadSearchTest,
    ::testing::Values(
        Shape{"one directory, many duplicates", 1, 12, 30, 6, false, 12},
        Shape{"several directories, names in several", 5, 25, 60, 10, false, 12},
        Shape{"a directory that cannot be opened", 4, 10, 30, 8, true, 12},
        Shape{"many misses", 6, 40, 80, 60, false, 12},
        // More downloads than the search's table of names holds, uploads among them.
        Shape{"a long log", 3, 60, 5000, 3000, false, 2}),
    testing::RowName());

}  // namespace
}  // namespace kovarn
