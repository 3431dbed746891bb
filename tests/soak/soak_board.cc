/*
 * Builds random bulletin-board file trees for a soak test and puts them on the host disk and into
 * an in-memory platform. MakeBoard turns a seed into a list of entries plus three calls, each with
 * its parameters and a transfer run. LayBoard creates those entries under a root, and LoadTree
 * afterwards copies the directories and regular files found there into a MemoryPlatform. A
 * transfer run likewise has two forms: WriteScenario writes it as a script with a log file beside
 * it, while PlayTransfer applies its log change straight to the in-memory host.
 */
#include "tests/soak/soak_board.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "bbsfiles/file_record.h"
#include "bbsfiles/statistics.h"
#include "bbsfiles/status_record.h"
#include "handoff/bimodem_config.h"
#include "handoff/transfer_program.h"
#include "support/bytes.h"
#include "tests/record_bytes.h"
#include "translog/transfer_log_record.h"

namespace kovarn::soak {

namespace {

using testing::PutText;

// The names the board's files and the caller's log draw from, so that listings and log records
// meet: some are listed twice, some in no area, some received and some not.
constexpr const char* kNames[] = {"GAME.ZIP", "README.TXT", "DOC",      "UTIL.ARJ",     "NEW.ZIP",
                                  "pic.gif",  "DATA.DAT",   "A.B",      "LONGNAME.LZH", "SRC.TAR",
                                  "X",        "NOTES.TXT",  "MUSIC.MOD"};
// Letter case is mixed here, while Parameters upper-cases the area it asks for, so "uploads.dir"
// on the board is requested as "UPLOADS.DIR".
constexpr const char* kAreas[] = {"GENERAL.DIR", "uploads.dir", "Games.Dir", "UTILS.DIR",
                                  "MISC.DIR"};

// The single source of randomness for a board. The engine's sequence is fixed by the C++ standard
// and is reduced by plain modulo, so results depend on the seed and the order of draws. Adding,
// dropping or moving a draw changes what later draws yield, and old seeds then stand for different
// boards.
class Dice {
 public:
  explicit Dice(std::uint64_t seed) : engine_(seed) {}
  // 0..n-1
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : engine_() % n; }
  // Both ends are included: Between(0, 3) takes Below(4). The span is converted to an unsigned
  // size, so high must not be less than low.
  int Between(int low, int high) { return low + static_cast<int>(Below(high - low + 1)); }
  bool Chance(int percent) { return Below(100) < static_cast<std::size_t>(percent); }
  // Picks by position, so a value repeated in the array is proportionally more likely. Returns a
  // reference into the caller's array.
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }
  // Uses one engine step per byte and keeps its low eight bits, so the length asked for also
  // decides how far the sequence advances.
  std::string Bytes(std::size_t n) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(engine_());
    return bytes;
  }
  std::string Printable(std::size_t n) {
    std::string text(n, ' ');
    for (char& c : text) c = static_cast<char>(Between(32, 126));
    return text;
  }

 private:
  std::mt19937_64 engine_;
};

// Changes ASCII letters only and ignores the locale; other bytes pass through untouched.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The listing's 12-character form of a name, "GAME    .ZIP"; a dotless name is padded.
std::string Padded(const std::string& name) {
  const std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  // resize cuts as well as pads, which keeps the result at 12 characters for longer names too.
  // "A.B" becomes "A", seven blanks, ".B" and two blanks.
  base.resize(8, ' ');
  if (dot == std::string::npos) return base + "    ";
  ext.resize(3, ' ');
  return base + "." + ext;
}

// A value that is often at a field's edge, where sums clamp.
std::int64_t EdgeValue(Dice& dice, std::int64_t max) {
  // For a max of 32767, one draw in five gives 32764 to 32767, one gives -40 to 0, one gives 0 to
  // 30, and the remaining two spread over 0 to 32766. max must be positive.
  switch (dice.Below(5)) {
    case 0: return max - dice.Between(0, 3);
    case 1: return -dice.Between(0, 40);
    case 2: return dice.Between(0, 30);
    default: return static_cast<std::int64_t>(dice.Below(static_cast<std::size_t>(max)));
  }
}

// Stores the low byte first and drops bits beyond the width. In two bytes, 300 becomes 2C 01 and
// -40 becomes D8 FF. The string must already reach at + width, as nothing here grows it.
void PutWide(std::string& bytes, std::size_t at, int width, std::int64_t value) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::string StatusBytes(Dice& dice) {
  // Starts from noise and overwrites chosen fields, so bytes not set below hold arbitrary values.
  // The other record builders here work the same way.
  std::string status = dice.Bytes(kStatusRecordSize);
  PutText(status, kDataPathAt, dice.Chance(90) ? "C:\\BBS\\DATA\\" : "c:\\bbs\\data\\");
  PutText(status, kLogPathAt, dice.Chance(95) ? "C:\\BBS\\" : "C:\\NOLOG\\");
  // Start and end are drawn independently, so the window may start later than it ends.
  PutWide(status, kAlarmWindowStartAt, 2, dice.Between(0, 1439));
  PutWide(status, kAlarmWindowEndAt, 2, dice.Between(0, 1439));
  status[kUploadCreditFactorAt] = static_cast<char>(dice.Between(0, 5));
  status[kKBytesPerPointAt] = static_cast<char>(dice.Chance(10) ? 0 : dice.Between(1, 50));
  status[kSkipUploadMarkAt] = static_cast<char>(dice.Chance(70) ? 0 : dice.Between(1, 255));
  // Cuts the record to between 0 and one byte less than full size. This has to come last, because
  // the writes above use fixed offsets into a full-length string.
  if (dice.Chance(3)) status.resize(dice.Below(kStatusRecordSize));
  return status;
}

std::string SysopLogBytes(Dice& dice) {
  std::string log;
  for (int i = dice.Between(0, 4); i > 0; --i) log += "   \x03\x03" + dice.Printable(20) + "\r\n";
  // 0x1A is the DOS end-of-file character; one to three of them may follow the last line.
  if (dice.Chance(40)) log += std::string(static_cast<std::size_t>(dice.Between(1, 3)), '\x1a');
  return log;
}

// Half the draws give the usual directory. The others give an empty text, a directory MakeBoard
// never lays, a path lacking its final backslash, or the usual one with trailing blanks.
std::string ReceiveDirText(Dice& dice, const char* usual) {
  switch (dice.Below(8)) {
    case 0: return "";
    case 1: return "C:\\NOWHERE\\";
    case 2: return "C:\\UP";  // without its separator
    case 3: return std::string(usual) + "   ";
    default: return usual;
  }
}

std::string ConfigBytes(Dice& dice) {
  // Up to 59 bytes may follow the full record; the cut further down can instead leave it short.
  std::string config = dice.Bytes(kBimodemConfigSize + dice.Below(60));
  PutText(config, kReceiveDirAt, ReceiveDirText(dice, "C:\\UP\\"));
  PutText(config, kAltReceiveDirAt, ReceiveDirText(dice, "C:\\ALT\\"));
  if (dice.Chance(4)) config.resize(dice.Below(kBimodemConfigSize));
  return config;
}

std::string DirEntryBytes(Dice& dice, const std::string& name) {
  std::string entry = dice.Bytes(kFileRecordSize);
  // Four in five names are padded upper case; the rest split evenly between padded lower case and
  // unpadded upper case.
  std::string listed = dice.Chance(80)   ? Padded(Upper(name))
                       : dice.Chance(50) ? Lower(Padded(name))
                                         : Upper(name);
  PutText(entry, kFileNameAt, listed.substr(0, kFileNameLength));
  entry[kDescriptionAt] = static_cast<char>(dice.Below(kDescriptionLength + 1));
  PutWide(entry, kFilePointsAt, 2, EdgeValue(dice, 32767));
  PutWide(entry, kTimesDownloadedAt, 2, EdgeValue(dice, 32767));
  // 65535 fills both bytes with FF, which reads as -1 if the field is taken as signed.
  PutWide(entry, kBlocksAt, 2, dice.Chance(5) ? 65535 : dice.Between(0, 4000));
  return entry;
}

std::string DirBytes(Dice& dice) {
  const int entries = dice.Between(0, 10);
  // The first record is a header. Its kBlocksAt field, a block count in the entries, carries the
  // number of entries here.
  std::string dir = dice.Bytes(kFileRecordSize);
  int count = entries;
  // The stated count may disagree with the records that follow: with 4 entries it can be anything
  // from 0 to 7. Rarely it is negative instead.
  if (dice.Chance(25)) count = dice.Between(0, entries + 3);
  if (dice.Chance(3)) count = -dice.Between(1, 5);
  PutWide(dir, kBlocksAt, 2, count);
  for (int i = 0; i < entries; ++i) dir += DirEntryBytes(dice, dice.Pick(kNames));
  // Adds 1 to kFileRecordSize - 1 bytes, so the tail is never empty and never a whole record.
  if (dice.Chance(12)) dir += dice.Bytes(dice.Below(kFileRecordSize - 1) + 1);
  if (dice.Chance(3)) dir.resize(dice.Below(kFileRecordSize));
  return dir;
}

// Each pair in fields is an offset and a width in bytes. Width 2 draws around the signed 16-bit
// maximum, and other widths around the signed 32-bit one.
std::string StatisticsBytes(Dice& dice, std::size_t record_size, int records,
                            std::initializer_list<std::pair<std::size_t, int>> fields) {
  std::string bytes;
  for (int r = 0; r < records; ++r) {
    std::string record = dice.Bytes(record_size);
    for (const auto& [at, width] : fields) {
      PutWide(record, at, width, EdgeValue(dice, width == 2 ? 32767 : 2147483647LL));
    }
    bytes += record;
  }
  if (dice.Chance(10)) bytes += dice.Bytes(dice.Below(record_size - 1) + 1);
  return bytes;
}

// A name as the caller's side writes it in a log record: bare, with a path of its own, in
// another letter case, or something odd.
std::string LoggedName(Dice& dice, const std::string& name) {
  switch (dice.Below(12)) {
    case 0: return "D:\\CALLER\\" + name;
    case 1: return "C:\\UP\\" + name;
    case 2: return Lower(name);
    case 3: return "/home/caller/" + name;
    case 4: return "";
    case 5: return std::string(79, 'N');
    case 6: return "..\\..\\" + name;
    case 7: return "*.ZIP";
    case 8: return "NAME WITH BLANK.ZIP";
    default: return name;
  }
}

std::string LogRecordBytes(Dice& dice) {
  std::string record = dice.Bytes(kTransferLogRecordSize);
  // Day and month each reach one step past the calendar at both ends: day 0 and 32, month 0 and
  // 13.
  record[kTransferDayAt] = static_cast<char>(dice.Between(0, 32));
  record[kTransferMonthAt] = static_cast<char>(dice.Between(0, 13));
  PutWide(record, kTransferYearAt, 2,
          dice.Chance(90) ? dice.Between(1980, 2030) : dice.Between(-5, 30000));
  const char kDirections[] = {'R', 'R', 'R', 'S', 'S', 'S', 'S', 'X', 'r', 's', '\0'};
  // Repeated letters weight the draw: of eleven entries, three are 'R' and four are 'S'. The other
  // four occur once each.
  record[kDirectionAt] = dice.Pick(kDirections);
  const std::string path = LoggedName(dice, dice.Pick(kNames));
  // Fills the whole field, clearing the noise behind a short path. A path as long as the field or
  // longer is cut and leaves no terminating NUL.
  for (std::size_t i = 0; i < kPathTextLength; ++i) {
    record[kPathTextAt + i] = i < path.size() ? path[i] : '\0';
  }
  // The second draw applies only to the 80% left by the first, giving 20% 'A', about 72% 'N' and
  // about 8% an arbitrary byte.
  record[kAbortMarkAt] = dice.Chance(20)   ? 'A'
                         : dice.Chance(90) ? 'N'
                                           : static_cast<char>(dice.Below(256));
  std::string description = dice.Printable(dice.Below(kDescTextLength + 1));
  if (dice.Chance(5) && !description.empty()) description[0] = '\x07';
  for (std::size_t i = 0; i < kDescTextLength; ++i) {
    record[kDescTextAt + i] = i < description.size() ? description[i] : '\0';
  }
  return record;
}

// May return an empty log, or one holding nothing but a partial record; MakeTransfer replaces the
// empty case.
std::string LogBytes(Dice& dice, int most) {
  std::string log;
  for (int i = dice.Between(0, most); i > 0; --i) log += LogRecordBytes(dice);
  if (dice.Chance(10)) log += dice.Bytes(dice.Below(kTransferLogRecordSize - 1) + 1);
  return log;
}

TransferRun MakeTransfer(Dice& dice) {
  TransferRun run;
  run.keep_log = dice.Chance(25);
  // Zero means no pause: WriteScenario then leaves the sleep line out.
  run.sleep_before_ms = dice.Chance(50) ? dice.Between(0, 20) : 0;
  // Never empty: a run that leaves the log as it was, to the byte and to the host's timestamp
  // resolution, books nothing, and whether it did is a matter of the instant.
  run.log_bytes = LogBytes(dice, 10);
  if (run.log_bytes.empty()) run.log_bytes = LogRecordBytes(dice);
  run.sleep_after_ms = dice.Chance(50) ? dice.Between(0, 30) : 0;
  return run;
}

// The position of each argument matters: alarm letter, user number, upload directory, area file, a
// number, then up to three name words. users must be at least 1, as it bounds the valid user
// numbers.
std::vector<std::string> Parameters(Dice& dice, const std::vector<std::string>& areas, int users) {
  std::vector<std::string> args;
  if (dice.Chance(1)) return args;  // no parameters: the help
  const char* kAlarm[] = {"Q", "q", "X", "0"};
  args.push_back(dice.Pick(kAlarm));
  // Includes values past the 16-bit range, where 65537 would wrap to 1, and a number two beyond
  // the board's last user.
  const std::string kUsers[] = {"0", "-1", "abc", "70000", "65537", std::to_string(users + 2)};
  args.push_back(dice.Chance(85) ? std::to_string(dice.Between(1, users)) : dice.Pick(kUsers));
  const char* kUploads[] = {"U",      "u",           "C:\\UP\\",  "C:\\UP\\",
                            "C:\\UP", "C:\\NEWUP\\", "C:\\ALT\\", "c:\\up\\"};
  args.push_back(dice.Chance(3) ? "C:\\" + std::string(100, 'P') + "\\" : dice.Pick(kUploads));
  // With no areas there is nothing to index, so a name that is not on the board stands in.
  const std::string area = areas.empty() ? "NONE.DIR" : areas[dice.Below(areas.size())];
  args.push_back(dice.Chance(8) ? "C:\\BBS\\DATA\\MISSING.DIR" : "C:\\BBS\\DATA\\" + Upper(area));
  args.push_back(dice.Chance(3) ? std::string(120, '9') : std::to_string(dice.Between(0, 999)));
  const char* kWords[] = {"JOHN", "DOE", "mary", "Q.", "VON", "X"};
  for (int i = dice.Between(0, 3); i > 0; --i) args.push_back(dice.Pick(kWords));
  return args;
}

}  // namespace

Board MakeBoard(std::uint64_t seed) {
  Dice dice(seed);
  Board board;
  board.seed = seed;
  auto dir = [&board](std::string path) {
    board.entries.push_back({BoardEntry::kDirectory, std::move(path), ""});
  };
  auto file = [&board](std::string path, std::string bytes) {
    board.entries.push_back({BoardEntry::kFile, std::move(path), std::move(bytes)});
  };
  dir("BBS");
  // Must stay the second entry, because entries[1].path is read back below as the data directory.
  // Directories come before their contents, since LayBoard creates entries in list order.
  dir(dice.Chance(50) ? "BBS/DATA" : "BBS/data");
  dir("BIM");
  dir("BIM2");
  if (dice.Chance(90)) dir("UP");
  if (dice.Chance(80)) dir("ALT");

  if (dice.Chance(97)) file("BBS/STATUS.DAT", StatusBytes(dice));
  if (dice.Chance(96)) file("BBS/SYSOP.LOG", SysopLogBytes(dice));
  std::vector<std::string> areas;
  for (const char* area : kAreas) {
    if (dice.Chance(60)) areas.push_back(area);
  }
  const std::string data = board.entries[1].path + "/";
  for (const std::string& area : areas) file(data + area, DirBytes(dice));
  // Kept in a variable because the parameters drawn at the end need the same count of user
  // records.
  const int users = dice.Between(1, 8);
  file(data + (dice.Chance(50) ? "USER.LST" : "user.lst"),
       StatisticsBytes(dice, kUserRecordSize, users,
                       {{kUserKBytesUploadedAt, 4},
                        {kUserKBytesDownloadedAt, 4},
                        {kUserFilesUploadedAt, 2},
                        {kUserFilesDownloadedAt, 2},
                        {kUserPointCreditAt, 2}}));
  if (dice.Chance(97)) {
    file(data + "ZLOG.DAT", StatisticsBytes(dice, kSystemRecordSize, dice.Between(1, 3),
                                            {{kSystemFilesUploadedAt, 2},
                                             {kSystemFilesDownloadedAt, 2},
                                             {kSystemKBytesUploadedAt, 4},
                                             {kSystemKBytesDownloadedAt, 4}}));
  }

  for (const char* node : {"BIM", "BIM2"}) {
    const std::string at = std::string(node) + "/";
    if (dice.Chance(96)) file(at + "BIMODEM.CFG", ConfigBytes(dice));
    if (dice.Chance(50)) file(at + "BIMODEM.PTH", dice.Bytes(dice.Below(3000)));
    if (dice.Chance(50)) file(at + "KO-VARN.PTH", dice.Bytes(dice.Below(3000)));
    if (dice.Chance(30)) file(at + "BMPATH.OLD", dice.Bytes(dice.Below(300)));
    if (dice.Chance(70)) file(at + "BILOG.BIN", LogBytes(dice, 4));
  }

  // Received files where the caller's uploads may be looked for, of every kind.
  const char* kReceiveDirs[] = {"UP", "ALT", "UP", "NEWUP"};
  for (int i = dice.Between(0, 6); i > 0; --i) {
    const std::string where = dice.Pick(kReceiveDirs);
    // NEWUP is never laid, though a call may name it as its upload directory; such a draw places
    // no file.
    if (where == "NEWUP") continue;
    std::string name = dice.Pick(kNames);
    if (dice.Chance(30)) name = Lower(name);
    const std::string path = where + "/" + name;
    bool taken = false;
    // Compared without regard to case, because "DOC" and "doc" are one name to DOS but two files
    // on a case-sensitive host.
    for (const BoardEntry& e : board.entries) taken = taken || Upper(e.path) == Upper(path);
    bool laid_dir = false;
    // UP and ALT are optional, and an entry inside a directory that was not laid would make
    // LayBoard fail.
    for (const BoardEntry& e : board.entries) laid_dir = laid_dir || e.path == where;
    if (taken || !laid_dir) continue;
    // One draw in ten each gives a directory, a link to /dev/zero, a FIFO or an empty file.
    // Reading /dev/zero never reaches an end, and a blocking open of a FIFO for reading waits for
    // a writer.
    switch (dice.Below(10)) {
      case 0: dir(path); break;
      case 1: board.entries.push_back({BoardEntry::kSymlink, path, "/dev/zero"}); break;
      case 2: board.entries.push_back({BoardEntry::kFifo, path, ""}); break;
      case 3: file(path, ""); break;
      default: file(path, dice.Bytes(dice.Below(dice.Chance(10) ? 600000 : 40000))); break;
    }
  }

  // Braced initializers are evaluated left to right, so the parameters are drawn before the
  // transfer. The first and second calls share node BIM, while the other runs on BIM2.
  board.node = {"BIM", Parameters(dice, areas, users), MakeTransfer(dice)};
  board.other_node = {"BIM2", Parameters(dice, areas, users), MakeTransfer(dice)};
  board.second_call = {"BIM", Parameters(dice, areas, users), MakeTransfer(dice)};
  return board;
}

namespace {

bool WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

bool LayBoard(const Board& board, const std::string& root, const std::string& standin,
              std::string* error) {
  const std::string c = root + "/c";
  // An existing c directory is accepted, but directories among the entries are not, so a root
  // already holding a board is refused. The root itself must exist.
  if (mkdir(c.c_str(), 0755) != 0 && errno != EEXIST) {
    *error = c + ": " + std::strerror(errno);
    return false;
  }
  for (const BoardEntry& entry : board.entries) {
    const std::string path = c + "/" + entry.path;
    bool done = true;
    switch (entry.kind) {
      case BoardEntry::kDirectory: done = mkdir(path.c_str(), 0755) == 0; break;
      case BoardEntry::kFile: done = WriteHostFile(path, entry.bytes); break;
      // For a symlink, bytes holds the link's target rather than file contents.
      case BoardEntry::kSymlink: done = symlink(entry.bytes.c_str(), path.c_str()) == 0; break;
      case BoardEntry::kFifo: done = mkfifo(path.c_str(), 0644) == 0; break;
    }
    if (!done) {
      *error = path + ": " + std::strerror(errno);
      return false;
    }
  }
  // Runs after the entries, as the links go inside the node directories. A relative standin would
  // resolve against the link's own directory, not the current one.
  for (const char* node : {"BIM", "BIM2"}) {
    const std::string program = c + "/" + node + "/BIMODEM.COM";
    if (symlink(standin.c_str(), program.c_str()) != 0) {
      *error = program + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// Writes name.log and name.txt into dir and returns the path of the latter. The commands run in
// order: record, optional keep-log, optional sleep, log-bytes, optional sleep. The log is passed
// by path because its bytes are binary and would not fit a line-based script.
std::string WriteScenario(const TransferRun& run, const std::string& dir, const std::string& name) {
  const std::string log = dir + "/" + name + ".log";
  WriteHostFile(log, run.log_bytes);
  std::ostringstream scenario;
  // The first thing the program does, so that the soak knows it ran.
  scenario << "record " << dir << "/" << name << ".ran\n";
  if (run.keep_log) scenario << "keep-log\n";
  if (run.sleep_before_ms > 0) scenario << "sleep " << run.sleep_before_ms << "\n";
  scenario << "log-bytes " << log << "\n";
  if (run.sleep_after_ms > 0) scenario << "sleep " << run.sleep_after_ms << "\n";
  const std::string path = dir + "/" + name + ".txt";
  WriteHostFile(path, scenario.str());
  return path;
}

namespace {

void LoadDirectory(const std::string& host_dir, const std::string& dos_dir, MemoryPlatform& host) {
  DIR* dir = opendir(host_dir.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.push_back(entry->d_name);
    }
  }
  // Names are gathered first so that the handle is closed before recursing; nested levels then
  // hold no extra descriptors.
  closedir(dir);
  for (const std::string& name : names) {
    const std::string host_path = host_dir + "/" + name;
    const std::string dos_name = dos_dir + "\\" + name;
    struct stat info = {};
    // lstat does not follow links, so the /dev/zero links and the BIMODEM.COM links match neither
    // branch below, nor do FIFOs. They are left out of the in-memory tree without being opened.
    if (lstat(host_path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      host.AddDirectory(dos_name);
      LoadDirectory(host_path, dos_name, host);
    } else if (S_ISREG(info.st_mode)) {
      std::ifstream in(host_path, std::ios::binary);
      std::ostringstream bytes;
      // Inserting an empty file's buffer sets the failbit on bytes, yet str() still returns the
      // empty string that is wanted.
      bytes << in.rdbuf();
      host.AddFile(dos_name, bytes.str());
    }
  }
}

}  // namespace

// Makes root/c the C: drive. Names keep their host letter case, and a c directory that cannot be
// opened loads nothing and reports nothing.
void LoadTree(const std::string& root, MemoryPlatform& host) {
  LoadDirectory(root + "/c", "C:", host);
}

void PlayTransfer(const TransferRun& run, std::string_view log_name, MemoryPlatform& host) {
  // With keep_log the new records follow the existing ones; otherwise they replace them. The run's
  // sleep times play no part here.
  const std::string log = (run.keep_log ? host.FileBytes(log_name) : "") + run.log_bytes;
  if (host.HasFile(log_name)) {
    host.RewriteFile(log_name, log);  // a write the door sees in the log's identity
  } else {
    host.AddFile(log_name, log);
  }
}

}  // namespace kovarn::soak
