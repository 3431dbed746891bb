// kovarn_bench: what a door run costs on a large file base, measured in one run.
//
//   kovarn_bench [--work DIR] [--repeat N] [--no-10x]
//
// Lays out a BBS with 64 *.DIR files of 2,000 entries each (about 18.7 MB) and a BILOG.BIN of
// 50 completed uploads followed by 200 completed downloads of files that no directory lists,
// so that every download scans the whole file base. Then it prints, side by side:
//   1. the door's booking time (a run with that log less a run with an empty log) against the
//      time of reading the same bytes sequentially: the file base 200 times with fread into a
//      64 KB buffer;
//   2. heap allocations (through the preloaded libkovarn_alloc_count) and peak resident memory
//      (wait4 of the door's process) of a run on that file base and on one 10 times as large
//      (640 *.DIR files of 2,000 entries).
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
#include <string>
#include <vector>

#include "bbsfiles/file_record.h"
#include "bbsfiles/statistics.h"
#include "bbsfiles/status_record.h"
#include "handoff/bimodem_config.h"
#include "support/bytes.h"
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
constexpr int kDownloads = 200;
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

Board LayOut(const fs::path& root, int dir_files) {
  Board b;
  b.root = root;
  b.bbs = root / "bbs";
  b.data = b.bbs / "data";
  b.cfg = root / "cfg";
  b.dir_files = dir_files;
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
    Bytes dir = DirFile(f, kEntriesPerFile);
    b.base_bytes += dir.size();
    if (f == 0) b.upload_area = dir;
    Save(b.data / Numbered("AREA%03d.DIR", f), dir);
  }

  Bytes config(kBimodemConfigSize, 0);
  PutString(config.data() + kReceiveDirAt, 79, b.cfg.string() + "/recv/");
  Save(b.cfg / "BIMODEM.CFG", config);
  Bytes log;
  for (int u = 0; u < kUploads; ++u) {
    std::string name = Numbered("UPLD%04d.ZIP", u);
    Save(b.cfg / "recv" / name, Bytes(kUploadBytes, 'u'));
    Bytes r = LogRecord('R', "C:\\UPLOAD\\" + name);
    log.insert(log.end(), r.begin(), r.end());
  }
  for (int d = 0; d < kDownloads; ++d) {
    Bytes r = LogRecord('S', Numbered("D:\\FILES\\MISS%04d.ZIP", d));
    log.insert(log.end(), r.begin(), r.end());
  }
  Save(b.cfg / "BILOG.BIN", log);
  return b;
}

struct DoorRun {
  double seconds = 0;
  long max_rss_kb = 0;
  unsigned long long alloc_calls = 0, alloc_bytes = 0;
  long long alloc_peak = 0;
  bool counted = false;
};

// Runs the door on the board as a node runs it; with count_allocations, under the shim.
DoorRun RunDoor(const Board& b, bool empty_log, bool count_allocations) {
  Save(b.UploadArea(), b.upload_area);
  Save(b.bbs / "SYSOP.LOG", {});
  fs::path log = b.cfg / "BILOG.BIN";
  fs::path kept = b.cfg / "BILOG.KEEP";
  if (empty_log) {
    fs::rename(log, kept);
    Save(log, {});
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

  if (empty_log) {
    fs::remove(log);
    fs::rename(kept, log);
  } else {
    // A run that booked nothing would measure nothing: every upload must be in the area.
    std::ifstream area(b.UploadArea(), std::ios::binary);
    std::uint8_t header[kFileRecordSize] = {};
    area.read(reinterpret_cast<char*>(header), sizeof header);
    if (GetU16(header + kBlocksAt) != kEntriesPerFile + kUploads) {
      Fail("the door did not book the uploads; is the build complete?");
    }
  }
  if (count_allocations) {
    std::ifstream in(report);
    run.counted = static_cast<bool>(in >> run.alloc_calls >> run.alloc_bytes >> run.alloc_peak);
  }
  return run;
}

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

void PrintMemory(const char* label, const Board& b, const DoorRun& r) {
  std::printf("  %-5s %4d files %8.1f MB  %10llu %14llu %14lld %12ld\n", label, b.dir_files,
              static_cast<double>(b.base_bytes) / 1e6, r.alloc_calls, r.alloc_bytes, r.alloc_peak,
              r.max_rss_kb);
}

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

  std::printf("KO-VARN benchmark: %d *.DIR files x %d entries, BILOG.BIN of %d uploads and %d "
              "downloads that match nothing\n",
              kDirFiles, kEntriesPerFile, kUploads, kDownloads);
  const Board base = LayOut(options.work / "1x", kDirFiles);

  // Booking time against sequential reading, each the best of the repeats, taken in turns.
  std::uint64_t bytes_read = 0;
  ReadSequentially(base, 1, &bytes_read);  // warm the cache, as the door's runs find it warm
  double door = 1e30, empty = 1e30, sequential = 1e30;
  for (int i = 0; i < options.repeat; ++i) {
    door = std::min(door, RunDoor(base, false, false).seconds);
    empty = std::min(empty, RunDoor(base, true, false).seconds);
    sequential = std::min(sequential, ReadSequentially(base, kDownloads, &bytes_read));
  }
  const double booking = door - empty;
  std::printf("\nTime (best of %d)\n", options.repeat);
  std::printf("  file base                      %10.1f MB\n", static_cast<double>(base.base_bytes) / 1e6);
  std::printf("  door run, whole                %10.3f s\n", door);
  std::printf("  door run, empty log            %10.3f s\n", empty);
  std::printf("  booking (whole - empty)        %10.3f s\n", booking);
  std::printf("  sequential read, %d passes    %10.3f s  (%.1f MB, fread, 64 KB buffer)\n",
              kDownloads, sequential, static_cast<double>(bytes_read) / 1e6);
  std::printf("  booking / sequential           %10.2f    goal 1.5 or less: %s\n",
              booking / sequential, booking / sequential <= 1.5 ? "met" : "MISSED");

  std::printf("\nMemory of one door run (heap through LD_PRELOAD, peak RSS through wait4)\n");
  std::printf("  %-5s %10s %11s  %10s %14s %14s %12s\n", "size", "", "", "allocs", "bytes asked",
              "peak live B", "peak RSS KB");
  DoorRun small = RunDoor(base, false, true);
  if (!small.counted) Fail("no allocation count: is " KOVARN_ALLOC_COUNT " there?");
  PrintMemory("1x", base, small);
  if (options.large) {
    fs::remove_all(base.root);
    const Board large = LayOut(options.work / "10x", kDirFiles * kLargeFactor);
    DoorRun big = RunDoor(large, false, true);
    if (!big.counted) Fail("no allocation count at 10x");
    PrintMemory("10x", large, big);
    bool same = big.alloc_calls == small.alloc_calls && big.alloc_peak == small.alloc_peak;
    std::printf("  10x run took %.3f s; allocations the same at both sizes: %s; peak RSS %+ld KB\n",
                big.seconds, same ? "yes" : "NO", big.max_rss_kb - small.max_rss_kb);
  }
  if (temporary) fs::remove_all(options.work);
  return 0;
}
