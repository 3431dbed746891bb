// kovarn_bench: what a door run costs on a large file base, measured in one run.
//
//   kovarn_bench [--work DIR] [--repeat N] [--no-10x]
//
// Lays out a BBS with 64 *.DIR files of 2,000 entries each (about 18.7 MB) and three BILOG.BINs:
// 50 completed uploads followed by 200, or by 2,000, completed downloads of files that no
// directory lists, so that every download looks through the whole file base, or by 200 of
// names longer than 12 characters, which no entry can hold. Then it prints, side by side:
//   1. the door's booking time (a run with that log less a run with an empty log) at 200 and
//      at 2,000 downloads, against the time of reading the file base once, sequentially, with
//      fread into a 64 KB buffer; and the same bookings on a file base of as many *.DIR files
//      holding no entries, which is what the downloads' console lines and listings of the
//      *.DIR files cost without any reading; and the booking of the 200 long names;
//   2. heap allocations and the bytes read (through the preloaded libkovarn_alloc_count) and
//      peak resident memory (wait4 of the door's process) of a run on that file base and on one
//      10 times as large (640 *.DIR files of 2,000 entries).
// The door is the built executable, run as the BBS runs it; its console goes to /dev/null.
// Each time is the best of --repeat runs (default 5). The files stay in DIR with --work,
// otherwise they go to a temporary directory that is removed at the end.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bbsfiles/file_record.h"
#include "bbsfiles/statistics.h"
#include "bbsfiles/status_record.h"
#include "handoff/bimodem_config.h"
#include "platform/posix/posix_platform.h"
#include "support/bytes.h"
#include "support/door_state.h"
#include "support/file_names.h"
#include "translog/download.h"
#include "translog/download_table.h"
#include "translog/filebase.h"
#include "translog/transfer_log_record.h"

extern char** environ;

namespace {

using namespace kovarn;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kDirFiles = 64;
constexpr int kEntriesPerFile = 2000;
constexpr int kLargeFactor = 10;
constexpr int kFewDownloads = 200;
constexpr int kManyDownloads = 2000;
constexpr int kUploads = 50;
constexpr std::size_t kReadBuffer = 64 * 1024;
constexpr std::uint32_t kUploadBytes = 40 * 1024 + 17;

void Fail(const std::string& why) {
  std::cerr << "kovarn_bench: " << why << "\n";
  std::exit(1);
}

void Save(const fs::path& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + name.string());
}

std::string Numbered(const char* format, int n) {
  char text[64];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

// One board under root: bbs/ with its data directory of dir_files *.DIR files, cfg/ with the
// transfer program's files and the received uploads.
struct Board {
  fs::path root, bbs, data, cfg;
  int dir_files = 0;
  int entries = 0;  // in each *.DIR file
  Bytes upload_area;  // AREA000.DIR as laid out; restored before every run
  std::uint64_t base_bytes = 0;

  fs::path UploadArea() const { return data / "AREA000.DIR"; }
  std::vector<fs::path> DirFiles() const {
    std::vector<fs::path> names;
    for (int f = 0; f < dir_files; ++f) names.push_back(data / Numbered("AREA%03d.DIR", f));
    return names;
  }
};

Bytes DirFile(int file, int entries) {
  Bytes bytes(static_cast<std::size_t>(entries + 1) * kFileRecordSize, 0);
  PutU16(bytes.data() + kBlocksAt, static_cast<std::uint16_t>(entries));
  for (int i = 1; i <= entries; ++i) {
    std::uint8_t* e = bytes.data() + static_cast<std::size_t>(i) * kFileRecordSize;
    // Names unique over the whole base, none of them one the log asks for.
    PutString(e + kFileNameAt, kFileNameLength, Numbered("F%07d.ZIP", file * entries + i));
    PutString(e + kDescriptionAt, kDescriptionLength, "A file of the benchmark's file base");
    PutI16(e + kFilePointsAt, 3);
    PutI16(e + kTimesDownloadedAt, static_cast<std::int16_t>(i % 50));
    PutU16(e + kBlocksAt, static_cast<std::uint16_t>(8 * (1 + i % 400)));
    PutI16(e + kOwnerNumberAt, 1);
    PutString(e + kOwnerNameAt, kOwnerNameLength, "SYSOP");
    PutString(e + kDateTextAt, kDateTextLength, "03/07/94");
    PutI16(e + kDayNumberAt, 3351);
    PutI32(e + kExtPointerAt, -1);
    e[kStatusFlagsAt] = 1;
  }
  return bytes;
}

Bytes LogRecord(char direction, const std::string& path) {
  Bytes record(kTransferLogRecordSize, 0);
  record[kTransferDayAt] = 7;
  record[kTransferMonthAt] = 3;
  PutI16(record.data() + kTransferYearAt, 1994);
  record[kDirectionAt] = static_cast<std::uint8_t>(direction);
  std::memcpy(record.data() + kPathTextAt, path.data(), path.size());
  record[kAbortMarkAt] = '-';
  std::memcpy(record.data() + kDescTextAt, "benchmark upload", 16);
  return record;
}

// The log of the uploads followed by that many downloads, kept beside BILOG.BIN under its own
// name; with long_names, of names that no entry can hold.
fs::path LogOf(const Board& b, int downloads, bool long_names) {
  return b.cfg / Numbered(long_names ? "BILOG.L%d" : "BILOG.%d", downloads);
}

Board LayOut(const fs::path& root, int dir_files, int entries) {
  Board b;
  b.root = root;
  b.bbs = root / "bbs";
  b.data = b.bbs / "data";
  b.cfg = root / "cfg";
  b.dir_files = dir_files;
  b.entries = entries;
  fs::remove_all(root);
  fs::create_directories(b.data);
  fs::create_directories(b.cfg / "recv");

  const std::string data_path = b.data.string() + "/";
  const std::string log_path = b.bbs.string() + "/";
  Bytes status(kStatusRecordSize, 0);
  PutString(status.data() + kDataPathAt, 239, data_path);
  PutString(status.data() + kLogPathAt, 255, log_path);
  status[kUploadCreditFactorAt] = 2;
  status[kKBytesPerPointAt] = 10;
  Save(b.bbs / "STATUS.DAT", status);
  Save(b.bbs / "SYSOP.LOG", {});
  Save(b.data / "USER.LST", Bytes(2 * kUserRecordSize, 0));
  Save(b.data / "ZLOG.DAT", Bytes(kSystemRecordSize, 0));

  for (int f = 0; f < dir_files; ++f) {
    Bytes dir = DirFile(f, entries);
    b.base_bytes += dir.size();
    if (f == 0) b.upload_area = dir;
    Save(b.data / Numbered("AREA%03d.DIR", f), dir);
  }

  Bytes config(kBimodemConfigSize, 0);
  PutString(config.data() + kReceiveDirAt, 79, b.cfg.string() + "/recv/");
  Save(b.cfg / "BIMODEM.CFG", config);
  Bytes uploads;
  for (int u = 0; u < kUploads; ++u) {
    std::string name = Numbered("UPLD%04d.ZIP", u);
    Save(b.cfg / "recv" / name, Bytes(kUploadBytes, 'u'));
    Bytes r = LogRecord('R', "C:\\UPLOAD\\" + name);
    uploads.insert(uploads.end(), r.begin(), r.end());
  }
  for (int downloads : {kFewDownloads, kManyDownloads}) {
    for (bool long_names : {false, true}) {
      if (long_names && downloads != kFewDownloads) continue;
      Bytes log = uploads;
      for (int d = 0; d < downloads; ++d) {
        Bytes r = LogRecord('S', Numbered(long_names ? "D:\\FILES\\MISSINGNAME%04d.ZIP"
                                                     : "D:\\FILES\\MISS%04d.ZIP",
                                          d));
        log.insert(log.end(), r.begin(), r.end());
      }
      Save(LogOf(b, downloads, long_names), log);
    }
  }
  return b;
}

struct DoorRun {
  double seconds = 0;
  long max_rss_kb = 0;
  unsigned long long alloc_calls = 0, alloc_bytes = 0, bytes_read = 0;
  long long alloc_peak = 0;
  bool counted = false;
};

// Runs the door on the board as a node runs it, with the log of that many downloads (0: an
// empty log); with count_allocations, under the shim.
DoorRun RunDoor(const Board& b, int downloads, bool count_allocations, bool long_names = false) {
  Save(b.UploadArea(), b.upload_area);
  Save(b.bbs / "SYSOP.LOG", {});
  const fs::path log = b.cfg / "BILOG.BIN";
  fs::remove(log);
  if (downloads == 0) {
    Save(log, {});
  } else {
    fs::copy_file(LogOf(b, downloads, long_names), log);
  }
  const fs::path report = b.root / "alloc.txt";
  fs::remove(report);

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.rfind("BBS=", 0) == 0 || entry.rfind("KVCFG=", 0) == 0 ||
        entry.rfind("LD_PRELOAD=", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("BBS=" + b.bbs.string() + "/");
  env.push_back("KVCFG=" + b.cfg.string() + "/");
  env.push_back("NO_COLOR=1");
  if (count_allocations) {
    env.push_back(std::string("LD_PRELOAD=") + KOVARN_ALLOC_COUNT);
    env.push_back("KOVARN_ALLOC_REPORT=" + report.string());
  }
  std::vector<std::string> args = {KOVARN_EXE, "Q", "1", "U", b.UploadArea().string(), "60",
                                   "BENCH", "CALLER"};
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const auto start = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (child < 0) Fail("fork failed");
  int status = 0;
  rusage usage = {};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) Fail("wait4 failed");
  }
  DoorRun run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.max_rss_kb = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("the door did not end with code 0");

  if (downloads > 0) {
    // A run that booked nothing would measure nothing: every upload must be in the area.
    std::ifstream area(b.UploadArea(), std::ios::binary);
    std::uint8_t header[kFileRecordSize] = {};
    area.read(reinterpret_cast<char*>(header), sizeof header);
    if (GetU16(header + kBlocksAt) != b.entries + kUploads) {
      Fail("the door did not book the uploads; is the build complete?");
    }
  }
  if (count_allocations) {
    std::ifstream in(report);
    run.counted = static_cast<bool>(in >> run.alloc_calls >> run.alloc_bytes >> run.alloc_peak >>
                                    run.bytes_read);
  }
  return run;
}

// The booking times of one board, each the best of the repeats, taken in turns.
struct Bookings {
  double few = 1e30, many = 1e30, empty = 1e30, long_names = 1e30;
  double Few() const { return few - empty; }
  double Many() const { return many - empty; }
  double LongNames() const { return long_names - empty; }
};

void TimeBookings(const Board& b, int repeat, Bookings* t, double* sequential,
                  std::uint64_t* bytes_read);

// The file base read passes times from start to end, each file with fread into one buffer.
double ReadSequentially(const Board& b, int passes, std::uint64_t* bytes_read) {
  static char buffer[kReadBuffer];
  const std::vector<fs::path> names = b.DirFiles();
  std::uint64_t total = 0;
  unsigned checksum = 0;
  const auto start = Clock::now();
  for (int pass = 0; pass < passes; ++pass) {
    for (const fs::path& name : names) {
      std::FILE* file = std::fopen(name.c_str(), "rb");
      if (file == nullptr) Fail("cannot read " + name.string());
      std::size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        total += n;
        checksum += static_cast<unsigned char>(buffer[n - 1]);
      }
      std::fclose(file);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  *bytes_read = total + (checksum & 0);  // the checksum keeps the reads from being dropped
  return seconds;
}

struct Options {
  fs::path work;
  int repeat = 5;
  bool large = true;
};

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--work" && i + 1 < argc) {
      o.work = argv[++i];
    } else if (a == "--repeat" && i + 1 < argc) {
      o.repeat = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--no-10x") {
      o.large = false;
    } else {
      std::cerr << "usage: kovarn_bench [--work DIR] [--repeat N] [--no-10x]\n";
      std::exit(2);
    }
  }
  return o;
}

void PrintMemory(const char* label, const Board& b, int downloads, const DoorRun& r) {
  std::printf("  %-4s %5d files %7.1f MB %6d  %7llu %12llu %11lld %9ld %12llu %8.2f\n", label,
              b.dir_files, static_cast<double>(b.base_bytes) / 1e6, downloads, r.alloc_calls,
              r.alloc_bytes, r.alloc_peak, r.max_rss_kb, r.bytes_read,
              static_cast<double>(r.bytes_read) / static_cast<double>(b.base_bytes));
}

void TimeBookings(const Board& b, int repeat, Bookings* t, double* sequential,
                  std::uint64_t* bytes_read) {
  for (int i = 0; i < repeat; ++i) {
    t->few = std::min(t->few, RunDoor(b, kFewDownloads, false).seconds);
    t->many = std::min(t->many, RunDoor(b, kManyDownloads, false).seconds);
    t->empty = std::min(t->empty, RunDoor(b, 0, false).seconds);
    t->long_names = std::min(t->long_names, RunDoor(b, kFewDownloads, false, true).seconds);
    if (sequential != nullptr) {
      *sequential = std::min(*sequential, ReadSequentially(b, 1, bytes_read));
    }
  }
}

// The download search's one read of the file base by itself, in this process through the POSIX
// host: the table filled with that many names that no entry holds, then every *.DIR file read
// once. The best of the repeats.
double TimeFileBaseRead(const Board& b, int names, int repeat) {
  char arg0[] = "kovarn_bench";
  char* argv[] = {arg0, nullptr};
  PosixPlatform host(1, argv);
  DoorState door;
  door.host = &host;
  door.DataPath.Assign(b.data.string() + "/");
  auto storage = std::make_unique<FilebaseStorage>();
  double best = 1e30;
  for (int i = 0; i < repeat; ++i) {
    ClearTable(storage->Table);
    for (int d = 0; d < names; ++d) {
      Text79 name(Numbered("MISS%04d.ZIP", d));
      PadFileName(name);
      AddName(storage->Table, name);
    }
    const auto start = Clock::now();
    ReadFileBase(door, *storage);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    if (storage->Table.dir_count != static_cast<std::uint32_t>(b.dir_files)) {
      Fail("the search's read did not reach every *.DIR file");
    }
  }
  return best;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  Options options = Parse(argc, argv);
  bool temporary = options.work.empty();
  if (temporary) {
    char name[] = "/tmp/kovarn-bench-XXXXXX";
    if (mkdtemp(name) == nullptr) Fail("mkdtemp failed");
    options.work = name;
  }
  fs::create_directories(options.work);

  std::printf("KO-VARN benchmark: %d *.DIR files x %d entries, BILOG.BIN of %d uploads and %d or "
              "%d downloads that match nothing\n",
              kDirFiles, kEntriesPerFile, kUploads, kFewDownloads, kManyDownloads);
  const Board base = LayOut(options.work / "1x", kDirFiles, kEntriesPerFile);
  const Board bare = LayOut(options.work / "bare", kDirFiles, 0);

  std::uint64_t bytes_read = 0;
  ReadSequentially(base, 1, &bytes_read);  // warm the cache, as the door's runs find it warm
  Bookings full, lines;
  double sequential = 1e30;
  TimeBookings(bare, options.repeat, &lines, nullptr, nullptr);
  TimeBookings(base, options.repeat, &full, &sequential, &bytes_read);

  // The read alone takes a millisecond or two: more repeats keep the host's noise out of it.
  const int read_repeat = std::max(options.repeat, 20);
  const double read_few = TimeFileBaseRead(base, kFewDownloads, read_repeat);
  const double read_many = TimeFileBaseRead(base, kManyDownloads, read_repeat);
  for (int i = 0; i < read_repeat; ++i) {
    sequential = std::min(sequential, ReadSequentially(base, 1, &bytes_read));
  }

  const double few_ratio = full.Few() / sequential;
  const double many_ratio = full.Many() / full.Few();
  std::printf("\nTime (best of %d)                      %d downloads  %d downloads\n",
              options.repeat, kFewDownloads, kManyDownloads);
  std::printf("  file base read once, sequentially     %9.4f s  (%.1f MB, fread, 64 KB buffer)\n",
              sequential, static_cast<double>(bytes_read) / 1e6);
  std::printf("  the search's one read of it            %9.4f s   %9.4f s  (in process)\n",
              read_few, read_many);
  std::printf("  that read / sequential read            %9.2f     %9.2f     goal 1.2 or less: %s\n",
              read_few / sequential, read_many / sequential,
              Verdict(read_few / sequential <= 1.2 && read_many / sequential <= 1.2));
  std::printf("  door run, whole                        %9.4f s   %9.4f s\n", full.few, full.many);
  std::printf("  door run, empty log                    %9.4f s\n", full.empty);
  std::printf("  booking (whole - empty)                %9.4f s   %9.4f s\n", full.Few(),
              full.Many());
  std::printf("  booking, *.DIR files without entries   %9.4f s   %9.4f s  (lines and listings)\n",
              lines.Few(), lines.Many());
  std::printf("  booking / sequential read              %9.2f     %9.2f     goal 1.2 or less: %s\n",
              few_ratio, full.Many() / sequential, Verdict(few_ratio <= 1.2));
  std::printf("  booking at %d / at %d               %9.2f                 goal 1.2 or less: %s\n",
              kManyDownloads, kFewDownloads, many_ratio, Verdict(many_ratio <= 1.2));
  std::printf("  booking, names longer than 12         %9.4f s               (%.2f of the above)\n",
              full.LongNames(), full.LongNames() / full.Few());
  if (temporary) fs::remove_all(bare.root);

  std::printf("\nMemory and reading of one door run (heap and bytes read through LD_PRELOAD, "
              "peak RSS through wait4)\n");
  std::printf("  %-4s %11s %10s %6s  %7s %12s %11s %9s %12s %8s\n", "size", "", "", "log",
              "allocs", "bytes asked", "peak live B", "peak RSS KB", "bytes read", "x base");
  DoorRun small = RunDoor(base, kFewDownloads, true);
  if (!small.counted) Fail("no allocation count: is " KOVARN_ALLOC_COUNT " there?");
  PrintMemory("1x", base, kFewDownloads, small);
  DoorRun small_many = RunDoor(base, kManyDownloads, true);
  if (!small_many.counted) Fail("no allocation count for the long log");
  PrintMemory("1x", base, kManyDownloads, small_many);
  DoorRun small_long = RunDoor(base, kFewDownloads, true, true);
  if (!small_long.counted) Fail("no allocation count for the log of long names");
  PrintMemory("1x L", base, kFewDownloads, small_long);
  if (options.large) {
    fs::remove_all(base.root);
    const Board large = LayOut(options.work / "10x", kDirFiles * kLargeFactor, kEntriesPerFile);
    DoorRun big = RunDoor(large, kFewDownloads, true);
    if (!big.counted) Fail("no allocation count at 10x");
    PrintMemory("10x", large, kFewDownloads, big);
    bool same = big.alloc_calls == small.alloc_calls && big.alloc_peak == small.alloc_peak;
    std::printf("  10x run took %.3f s; allocations the same at both sizes: %s; peak RSS %+ld KB"
                "  goal unchanged: %s\n",
                big.seconds, same ? "yes" : "NO", big.max_rss_kb - small.max_rss_kb,
                Verdict(same && std::labs(big.max_rss_kb - small.max_rss_kb) <= 128));
  }
  if (temporary) fs::remove_all(options.work);
  return 0;
}
