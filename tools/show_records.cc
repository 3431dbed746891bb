// kovarn_inspect: prints the BBS's and the transfer program's files as the door reads them.
//
//   kovarn_inspect dir FILE          a *.DIR file directory: the header's count and every entry
//   kovarn_inspect user FILE [N]     USER.LST: each record's user name and the door's fields,
//                                    of record N or of every record
//   kovarn_inspect zlog FILE         ZLOG.DAT record 0: the system's transfer statistics
//   kovarn_inspect bilog FILE        BILOG.BIN: every transfer log record
//   kovarn_inspect status FILE       STATUS.DAT: the paths and settings the door takes from it
//   kovarn_inspect cfg FILE          BIMODEM.CFG: the two receive directories
//   kovarn_inspect kept FILE         KO-VARN.SAV: the call cut short and what it puts back
//   kovarn_inspect log FILE [BYTE]   SYSOP.LOG from byte BYTE on
//   kovarn_inspect log FILE --tail N SYSOP.LOG's last N lines
//
// FILE is a name as the door takes it: a DOS name (a drive through KOVARN_DRIVE_X, either
// separator, letters matched without regard to case) or a host path. Text fields are shown
// between quotes, control bytes in them as {n}, the BBS's code page 437 as Unicode on a UTF-8
// console and on a Windows console ('?' on any other). A file that is not a whole number of records of its kind is said
// so before anything else; one too short for a single record shows nothing more. Only a regular
// file is read, and only the records shown: a FIFO or a device is refused, and a file of any
// size is shown a record at a time.

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#include "platform/win32/win32_host.h"
#include <shellapi.h>
#else
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/posix/posix_platform.h"
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bbsfiles/file_record.h"
#include "bbsfiles/statistics.h"
#include "bbsfiles/status_record.h"
#include "handoff/bimodem_config.h"
#include "handoff/kept_config.h"
#include "support/bytes.h"
#include "support/cp437.h"
#include "tools/tool_options.h"
#include "translog/transfer_log_record.h"

namespace {

using namespace kovarn;
namespace fs = std::filesystem;

// What the console makes of code page 437's bytes 128..255; set once at the start.
ConsoleCharset g_console = ConsoleCharset::kAsciiOnly;

#if defined(_WIN32)
// A Windows console is written in UTF-16 (WriteConsoleW), so that code page 437 shows as its
// letters whatever the console's code page; the text inside stays code page 437 bytes.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    const char byte = static_cast<char>(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    wchar_t wide[1024];
    for (std::streamsize done = 0; done < count;) {
      const int n = static_cast<int>(std::min<std::streamsize>(count - done, 1024));
      const int units = MultiByteToWideChar(437, 0, bytes + done, n, wide, 1024);
      DWORD written = 0;
      if (units <= 0 || !WriteConsoleW(console_, wide, static_cast<DWORD>(units), &written, nullptr)) {
        return done;
      }
      done += n;
    }
    return count;
  }

 private:
  HANDLE console_;
};

// Standard output and error on a console get a ConsoleBuffer; kCodePage437 when standard output
// is one.
ConsoleCharset TakeConsole() {
  static ConsoleBuffer* buffers[2] = {};
  const DWORD handles[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  std::ostream* streams[2] = {&std::cout, &std::cerr};
  for (int i = 0; i < 2; ++i) {
    HANDLE handle = GetStdHandle(handles[i]);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
      continue;
    }
    buffers[i] = new ConsoleBuffer(handle);
    streams[i]->rdbuf(buffers[i]);
  }
  return buffers[0] != nullptr ? ConsoleCharset::kCodePage437 : ConsoleCharset::kAsciiOnly;
}

// A host path in code page 437, as the names inside are held.
std::string ShownPath(const fs::path& path) {
  std::string bytes;
  DosFromWide(path.wstring(), &bytes);
  return bytes;
}
#else
ConsoleCharset TakeConsole() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0 ? ConsoleCharset::kUtf8
                                                                   : ConsoleCharset::kAsciiOnly;
}

std::string ShownPath(const fs::path& path) { return path.string(); }
#endif

std::string Visible(std::string_view text) {
  std::string shown;
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      shown += "{" + std::to_string(byte) + "}";
    } else if (byte >= 128) {
      if (g_console == ConsoleCharset::kUtf8) {
        shown += Cp437ToUtf8(byte);
      } else {
        shown += g_console == ConsoleCharset::kCodePage437 ? c : '?';
      }
    } else {
      shown += c;
    }
  }
  return shown;
}

const std::uint8_t* At(const std::string& bytes, std::size_t offset) {
  return reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset;
}

// A length-prefixed field as stored: its text and, when the length byte says more than the
// field holds, that too.
std::string Field(const std::string& record, std::size_t at, std::size_t capacity) {
  std::size_t stored = static_cast<std::uint8_t>(record[at]);
  std::string shown =
      "'" + Visible(std::string_view(record).substr(at + 1, std::min(stored, capacity))) + "'";
  if (stored > capacity) shown += " (length byte " + std::to_string(stored) + ")";
  return shown;
}

// Characters up to the first NUL or the end of the field.
std::string Chars(const std::string& record, std::size_t at, std::size_t length) {
  std::string_view field = std::string_view(record).substr(at, length);
  return "'" + Visible(field.substr(0, field.find('\0'))) + "'";
}

// The host file a name stands for, mapped as the door maps it.
bool HostName(const std::string& name, fs::path* path) {
#if defined(_WIN32)
  wchar_t host[kHostPathRoom];
#else
  char host[PATH_MAX];
#endif
  if (!MapDosName(name, host)) return false;
  *path = fs::path(host);
  return true;
}

// The file shown, open for reading.
struct Input {
  std::FILE* file = nullptr;
  std::uint64_t size = 0;
  ~Input() {
    if (file != nullptr) std::fclose(file);
  }
};

// What a name that is no regular file stands for, in the sysop's words.
const char* NotRegular(unsigned mode) {
#if defined(_WIN32)
  return (mode & _S_IFMT) == _S_IFDIR ? "a directory" : "not a regular file (a device)";
#else
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "not a regular file (a FIFO)";
  if (S_ISSOCK(mode)) return "not a regular file (a socket)";
  return "not a regular file (a device)";
#endif
}

// Opens the file for reading when it is a regular file, as the open file itself says: a FIFO
// would wait for a writer and a device never ends.
bool Open(const std::string& name, Input* in) {
  fs::path path;
  if (!HostName(name, &path)) {
    std::cerr << "kovarn_inspect: " << name << ": its drive is not mapped (set KOVARN_DRIVE_"
              << static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))) << ")\n";
    return false;
  }
  const std::string shown = "kovarn_inspect: " + name + " (" + ShownPath(path) + "): ";
#if defined(_WIN32)
  std::error_code error;
  if (fs::is_directory(path, error)) {
    std::cerr << shown << "a directory\n";
    return false;
  }
  in->file = _wfopen(path.c_str(), L"rb");
  struct _stat64 info = {};
  const bool known = in->file != nullptr && _fstat64(_fileno(in->file), &info) == 0;
  const bool regular = (info.st_mode & _S_IFMT) == _S_IFREG;
#else
  // Not waiting for a FIFO's writer; on a regular file the flag changes nothing.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info = {};
  const bool known = fd >= 0 && fstat(fd, &info) == 0;
  const bool regular = known && S_ISREG(info.st_mode);
  if (regular) in->file = fdopen(fd, "rb");
  if (fd >= 0 && in->file == nullptr) close(fd);
#endif
  if (known && !regular) {
    std::cerr << shown << NotRegular(static_cast<unsigned>(info.st_mode)) << "\n";
    return false;
  }
  if (!known || in->file == nullptr) {
    std::cerr << shown << "cannot be read: " << std::strerror(errno) << "\n";
    return false;
  }
  in->size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

// Up to count bytes from offset on; fewer at the end of the file.
std::string ReadAt(Input& in, std::uint64_t offset, std::size_t count) {
  std::string bytes(count, '\0');
#if defined(_WIN32)
  const bool placed = _fseeki64(in.file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
  const bool placed = fseeko(in.file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
  bytes.resize(placed ? std::fread(bytes.data(), 1, count, in.file) : 0);
  return bytes;
}

// Says first whether the file holds whole records of its kind. 0 when it does; 1 when it does
// not, and *nothing_more when it is too short for a single record.
int SayRecords(std::uint64_t size, std::size_t record_size, const char* kind,
               bool* nothing_more) {
  *nothing_more = size < record_size;
  if (*nothing_more) {
    std::cout << "not " << kind << ": " << size << " bytes, less than one " << record_size
              << "-byte record\n";
    return 1;
  }
  if (size % record_size != 0) {
    std::cout << "not a whole number of " << record_size << "-byte records, as " << kind
              << " is: " << size / record_size << " records and " << size % record_size
              << " bytes more\n";
    return 1;
  }
  return 0;
}

// Record n of a file of whole records.
std::string Record(Input& in, std::uint64_t n, std::size_t record_size) {
  return ReadAt(in, n * record_size, record_size);
}

int Dir(Input& in) {
  bool nothing_more = false;
  const int code = SayRecords(in.size, kFileRecordSize, "a *.DIR file", &nothing_more);
  if (nothing_more) return code;
  const std::uint64_t records = in.size / kFileRecordSize;
  const std::string header = Record(in, 0, kFileRecordSize);
  std::cout << "header: " << GetI16(At(header, kBlocksAt)) << " entries counted, "
            << records - 1 << " entries present\n";
  for (std::uint64_t k = 1; k < records; ++k) {
    const std::string entry = Record(in, k, kFileRecordSize);
    if (entry.size() != kFileRecordSize) break;  // the file was cut meanwhile
    const std::uint8_t* e = At(entry, 0);
    std::cout << "  " << k << ": " << Field(entry, kFileNameAt, kFileNameLength) << " "
              << Field(entry, kDescriptionAt, kDescriptionLength) << ": points "
              << GetI16(e + kFilePointsAt) << ", downloaded " << GetI16(e + kTimesDownloadedAt)
              << " times, " << GetU16(e + kBlocksAt) << " blocks, owner "
              << GetI16(e + kOwnerNumberAt) << " " << Field(entry, kOwnerNameAt, kOwnerNameLength)
              << ", date " << Field(entry, kDateTextAt, kDateTextLength) << " (day "
              << GetI16(e + kDayNumberAt) << "), flags " << int{e[kStatusFlagsAt]}
              << ", ext pointer " << GetI32(e + kExtPointerAt) << "\n";
  }
  return code;
}

// The BBS keeps each user's name as the record's first field: up to 36 characters.
inline constexpr std::size_t kUserNameAt = 0;
inline constexpr std::size_t kUserNameLength = 36;

bool UserRecord(Input& in, std::uint64_t n) {
  const std::string record = Record(in, n, kUserRecordSize);
  if (record.size() != kUserRecordSize) return false;
  const std::uint8_t* u = At(record, 0);
  std::cout << "  user " << n << " " << Field(record, kUserNameAt, kUserNameLength)
            << ": uploaded " << GetI16(u + kUserFilesUploadedAt) << " files, "
            << GetI32(u + kUserKBytesUploadedAt) << " KB; downloaded "
            << GetI16(u + kUserFilesDownloadedAt) << " files, "
            << GetI32(u + kUserKBytesDownloadedAt) << " KB; point credit "
            << GetI16(u + kUserPointCreditAt) << "\n";
  return true;
}

int User(Input& in, const char* number) {
  bool nothing_more = false;
  const int code = SayRecords(in.size, kUserRecordSize, "a USER.LST", &nothing_more);
  if (nothing_more) return code;
  const std::uint64_t records = in.size / kUserRecordSize;
  if (number != nullptr) {
    const std::uint64_t n = std::strtoull(number, nullptr, 10);
    if (n >= records) {
      std::cout << "no record " << n << " (" << records << " records)\n";
      return 1;
    }
    UserRecord(in, n);
    return code;
  }
  for (std::uint64_t n = 0; n < records && UserRecord(in, n); ++n) {
  }
  return code;
}

int Zlog(Input& in) {
  bool nothing_more = false;
  const int code = SayRecords(in.size, kSystemRecordSize, "a ZLOG.DAT", &nothing_more);
  if (nothing_more) return code;
  const std::string record = Record(in, 0, kSystemRecordSize);
  if (record.size() != kSystemRecordSize) return 1;
  const std::uint8_t* z = At(record, 0);
  std::cout << "  system: uploaded " << GetI16(z + kSystemFilesUploadedAt) << " files, "
            << GetI32(z + kSystemKBytesUploadedAt) << " KB; downloaded "
            << GetI16(z + kSystemFilesDownloadedAt) << " files, "
            << GetI32(z + kSystemKBytesDownloadedAt) << " KB\n";
  return code;
}

int Bilog(Input& in) {
  // An empty log is a log of a run without transfers, not a file too short.
  bool nothing_more = false;
  const int code =
      in.size == 0 ? 0 : SayRecords(in.size, kTransferLogRecordSize, "a BILOG.BIN", &nothing_more);
  if (nothing_more) return code;
  const std::uint64_t records = in.size / kTransferLogRecordSize;
  std::cout << records << " records\n";
  for (std::uint64_t i = 0; i < records; ++i) {
    const std::string record = Record(in, i, kTransferLogRecordSize);
    if (record.size() != kTransferLogRecordSize) break;  // the file was cut meanwhile
    const std::uint8_t* r = At(record, 0);
    char date[32];
    std::snprintf(date, sizeof date, "%02d.%02d.%d", r[kTransferDayAt], r[kTransferMonthAt],
                  GetI16(r + kTransferYearAt));
    char direction = static_cast<char>(r[kDirectionAt]);
    std::cout << "  " << i << ": " << date << " "
              << (direction == 'R'   ? "received"
                  : direction == 'S' ? "sent"
                                     : "direction " + Visible(std::string(1, direction)))
              << " " << Chars(record, kPathTextAt, kPathTextLength)
              << (r[kAbortMarkAt] == kAbortMarkAborted ? " ABORTED" : "") << " "
              << Chars(record, kDescTextAt, kDescTextLength) << "\n";
  }
  return code;
}

std::string Clock(int minutes) {
  char text[16];
  std::snprintf(text, sizeof text, "%d:%02d", minutes / 60, minutes % 60);
  return text;
}

int StatusDat(Input& in) {
  bool nothing_more = false;
  const int code = SayRecords(in.size, kStatusRecordSize, "a STATUS.DAT", &nothing_more);
  if (nothing_more) return code;
  const std::string record = Record(in, 0, kStatusRecordSize);
  if (record.size() != kStatusRecordSize) return 1;
  const std::uint8_t* s = At(record, 0);
  int start = GetI16(s + kAlarmWindowStartAt);
  int end = GetI16(s + kAlarmWindowEndAt);
  std::cout << "  data path " << Field(record, kDataPathAt, 255) << "\n"
            << "  log path " << Field(record, kLogPathAt, 255) << "\n"
            << "  alarm window " << start << ".." << end << " (" << Clock(start) << " to "
            << Clock(end) << ")\n"
            << "  upload credit factor " << int{s[kUploadCreditFactorAt]}
            << ", KB per point " << int{s[kKBytesPerPointAt]} << ", skip upload mark "
            << int{s[kSkipUploadMarkAt]} << "\n";
  return code;
}

int Cfg(Input& in) {
  // Bytes behind record 0 are the transfer program's own settings: a longer file is whole.
  const std::string record = in.size < kBimodemConfigSize ? std::string()
                                                          : ReadAt(in, 0, kBimodemConfigSize);
  if (record.size() < kBimodemConfigSize) {
    std::cout << "not a BIMODEM.CFG: " << in.size << " bytes, less than one "
              << kBimodemConfigSize << "-byte record: the door stops\n";
    return 1;
  }
  std::cout << "  receive dir " << Field(record, kReceiveDirAt, kReceiveDirLength) << "\n"
            << "  alt receive dir " << Field(record, kAltReceiveDirAt, kReceiveDirLength) << "\n";
  return 0;
}

// KO-VARN.SAV, what a run cut short between its patch and its restore left: whose call, when,
// and the receive directories it puts back. One not whole is said so, as the door says it.
int Kept(Input& in) {
  const std::string record = ReadAt(in, 0, in.size < kKeptConfigSize ? in.size : kKeptConfigSize);
  std::string padded = record;
  padded.resize(kKeptConfigSize, '\0');
  const Text79 fault = KeptConfigFault(At(padded, 0), in.size);
  if (!fault.empty()) {
    std::cout << "not a whole KO-VARN.SAV: " << fault.view() << ": the door does not use it\n";
    return 1;
  }
  std::cout << "  left by " << KeptCallText(At(padded, 0)).view()
            << ", cut short: the next run puts this record 0 back into BIMODEM.CFG\n"
            << "  receive dir " << Field(padded, kKeptConfigAt + kReceiveDirAt, kReceiveDirLength)
            << "\n"
            << "  alt receive dir "
            << Field(padded, kKeptConfigAt + kAltReceiveDirAt, kReceiveDirLength) << "\n";
  return 0;
}

// How much of the log is read at a time; a line may be longer than that.
inline constexpr std::size_t kLogChunk = 65536;

// Where the last wanted lines begin, looked for from the end: a line ends at a line feed or
// at the end of the file.
std::uint64_t StartOfLastLines(Input& in, std::uint64_t start, std::uint64_t wanted) {
  std::uint64_t at = in.size;
  bool last_byte = true;
  while (at > start) {
    const std::size_t n = static_cast<std::size_t>(at - start < kLogChunk ? at - start : kLogChunk);
    const std::string chunk = ReadAt(in, at - n, n);
    if (chunk.size() != n) return start;
    for (std::size_t i = n; i > 0; --i, last_byte = false) {
      // The line feed that ends the file ends its last line; it starts none.
      if (chunk[i - 1] != '\n' || last_byte) continue;
      if (wanted-- == 0) return at - n + i;
    }
    at -= n;
  }
  return start;
}

// The lines from byte start on, each shown as it is read: "  ", its bytes made visible, and
// the end of the line, a carriage return before the line feed dropped.
int Log(Input& in, const char* from, const char* tail) {
  std::uint64_t start = from == nullptr ? 0 : std::strtoull(from, nullptr, 10);
  if (start > in.size) start = in.size;
  if (tail != nullptr) {
    const std::uint64_t wanted = std::strtoull(tail, nullptr, 10);
    if (wanted == 0) return 0;
    start = StartOfLastLines(in, start, wanted - 1);
  }
  bool in_line = false;
  bool carriage_return = false;
  for (std::uint64_t at = start; at < in.size;) {
    const std::string chunk = ReadAt(in, at, kLogChunk);
    if (chunk.empty()) break;
    at += chunk.size();
    std::string shown;
    for (char c : chunk) {
      if (!in_line) shown += "  ";
      in_line = true;
      if (c == '\n') {
        shown += "\n";
        in_line = carriage_return = false;
        continue;
      }
      if (carriage_return) shown += Visible("\r");
      carriage_return = c == '\r';
      if (!carriage_return) shown += Visible(std::string_view(&c, 1));
    }
    std::cout << shown;
  }
  if (in_line) std::cout << "\n";
  return 0;
}

constexpr std::string_view kUsage =
    "Usage: kovarn_inspect dir|user|zlog|bilog|status|cfg|kept|log FILE [N]\n"
    "       kovarn_inspect log FILE --tail N\n"
    "       kovarn_inspect --help | --version\n"
    "\n"
    "Prints the board's and Bimodem's files as the door reads them:\n"
    "  dir FILE          a *.DIR file: the header's count and every entry\n"
    "  user FILE [N]     USER.LST: each user's name and the door's fields, of record N or all\n"
    "  zlog FILE         ZLOG.DAT record 0: the system's transfer statistics\n"
    "  bilog FILE        BILOG.BIN: every transfer log record\n"
    "  status FILE       STATUS.DAT: the paths and settings the door takes from it\n"
    "  cfg FILE          BIMODEM.CFG: the two receive directories\n"
    "  kept FILE         KO-VARN.SAV: whose call was cut short, when, what it puts back\n"
    "  log FILE [BYTE]   SYSOP.LOG from byte BYTE on, control bytes shown as {n}\n"
    "  log FILE --tail N SYSOP.LOG's last N lines\n"
    "FILE is a DOS name as the door takes it (C:\\BBS\\DATA\\USER.LST, through KOVARN_DRIVE_C)\n"
    "or a host path. Code page 437 shows as Unicode on a UTF-8 console and a Windows console.\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}


int Inspect(int argc, char** argv) {
  if (const int code = StandardOptionExit(argc, argv, "kovarn_inspect", kUsage); code >= 0) {
    return code;
  }
  if (argc < 3) return Usage();
  g_console = TakeConsole();
  std::string what = argv[1];
  static constexpr std::string_view kKinds[] = {"dir", "user",  "zlog", "bilog",
                                                "status", "cfg", "kept", "log"};
  if (std::find(std::begin(kKinds), std::end(kKinds), what) == std::end(kKinds)) return Usage();
  const char* extra = argc > 3 ? argv[3] : nullptr;
  const char* tail = nullptr;
  if (what == "log" && extra != nullptr && std::string_view(extra) == "--tail") {
    if (argc != 5) return Usage();
    tail = argv[4];
    extra = nullptr;
  } else if (argc > 4) {
    return Usage();
  }
  Input in;
  if (!Open(argv[2], &in)) return 1;
  if (what == "dir") return Dir(in);
  if (what == "user") return User(in, extra);
  if (what == "zlog") return Zlog(in);
  if (what == "bilog") return Bilog(in);
  if (what == "status") return StatusDat(in);
  if (what == "cfg") return Cfg(in);
  if (what == "kept") return Kept(in);
  if (what == "log") return Log(in, extra, tail);
  return Usage();
}

}  // namespace

// On Windows the arguments are read from the process's own UTF-16 command line and taken in
// code page 437, as the door takes its parameters: the narrow arguments would be in the ANSI
// code page, where a code page 437 name is another name.
int main(int argc, char** argv) {
#if defined(_WIN32)
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    std::vector<std::string> words(static_cast<std::size_t>(count));
    std::vector<char*> args;
    for (int i = 0; i < count; ++i) {
      DosFromWide(wide[i], &words[static_cast<std::size_t>(i)]);
      args.push_back(words[static_cast<std::size_t>(i)].data());
    }
    args.push_back(nullptr);
    LocalFree(wide);
    return Inspect(count, args.data());
  }
#endif
  return Inspect(argc, argv);
}
