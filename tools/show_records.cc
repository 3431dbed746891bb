// kovarn_inspect: prints the BBS's and the transfer program's files as the door reads them.
//
//   kovarn_inspect dir FILE          a *.DIR file directory: the header's count and every entry
//   kovarn_inspect user FILE [N]     USER.LST: each record's user name and the door's fields,
//                                    of record N or of every record
//   kovarn_inspect zlog FILE         ZLOG.DAT record 0: the system's transfer statistics
//   kovarn_inspect bilog FILE        BILOG.BIN: every transfer log record
//   kovarn_inspect status FILE       STATUS.DAT: the paths and settings the door takes from it
//   kovarn_inspect cfg FILE          BIMODEM.CFG: the two receive directories
//   kovarn_inspect log FILE [BYTE]   SYSOP.LOG from byte BYTE on
//   kovarn_inspect log FILE --tail N SYSOP.LOG's last N lines
//
// FILE is a name as the door takes it: a DOS name (a drive through KOVARN_DRIVE_X, either
// separator, letters matched without regard to case) or a host path. Text fields are shown
// between quotes, control bytes in them as {n}, the BBS's code page 437 as Unicode on a UTF-8
// console ('?' on any other). A file that is not a whole number of records of its kind is said
// so before anything else; one too short for a single record shows nothing more.

#if defined(_WIN32)
#include "platform/win32/win32_host.h"
#else
#include <langinfo.h>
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
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bbsfiles/file_record.h"
#include "bbsfiles/statistics.h"
#include "bbsfiles/status_record.h"
#include "handoff/bimodem_config.h"
#include "support/bytes.h"
#include "support/cp437.h"
#include "tools/tool_options.h"
#include "translog/transfer_log_record.h"

namespace {

using namespace kovarn;
namespace fs = std::filesystem;

// Whether the console takes UTF-8; set once from the locale.
bool g_utf8_console = false;

bool Utf8Console() {
#if defined(_WIN32)
  return false;
#else
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
#endif
}

std::string Visible(std::string_view text) {
  std::string shown;
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      shown += "{" + std::to_string(byte) + "}";
    } else if (byte >= 128) {
      shown += g_utf8_console ? Cp437ToUtf8(byte) : std::string_view("?");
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

bool Load(const std::string& name, std::string* bytes) {
  fs::path path;
  if (!HostName(name, &path)) {
    std::cerr << "kovarn_inspect: " << name << ": its drive is not mapped (set KOVARN_DRIVE_"
              << static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))) << ")\n";
    return false;
  }
  std::error_code error;
  if (fs::is_directory(path, error)) {
    std::cerr << "kovarn_inspect: " << name << " (" << path.string() << "): a directory\n";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "kovarn_inspect: " << name << " (" << path.string()
              << "): cannot be read: " << std::strerror(errno) << "\n";
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  *bytes = all.str();
  return true;
}

// Says first whether the file holds whole records of its kind. 0 when it does; 1 when it does
// not, and *nothing_more when it is too short for a single record.
int SayRecords(const std::string& file, std::size_t record_size, const char* kind,
               bool* nothing_more) {
  *nothing_more = file.size() < record_size;
  if (*nothing_more) {
    std::cout << "not " << kind << ": " << file.size() << " bytes, less than one "
              << record_size << "-byte record\n";
    return 1;
  }
  if (file.size() % record_size != 0) {
    std::cout << "not a whole number of " << record_size << "-byte records, as " << kind
              << " is: " << file.size() / record_size << " records and "
              << file.size() % record_size << " bytes more\n";
    return 1;
  }
  return 0;
}

int Dir(const std::string& file) {
  bool nothing_more = false;
  const int code = SayRecords(file, kFileRecordSize, "a *.DIR file", &nothing_more);
  if (nothing_more) return code;
  std::size_t records = file.size() / kFileRecordSize;
  std::cout << "header: " << GetI16(At(file, kBlocksAt)) << " entries counted, " << records - 1
            << " entries present\n";
  for (std::size_t k = 1; k < records; ++k) {
    std::string entry = file.substr(k * kFileRecordSize, kFileRecordSize);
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

void UserRecord(const std::string& file, std::size_t n) {
  const std::string record = file.substr(n * kUserRecordSize, kUserRecordSize);
  const std::uint8_t* u = At(record, 0);
  std::cout << "  user " << n << " " << Field(record, kUserNameAt, kUserNameLength)
            << ": uploaded " << GetI16(u + kUserFilesUploadedAt) << " files, "
            << GetI32(u + kUserKBytesUploadedAt) << " KB; downloaded "
            << GetI16(u + kUserFilesDownloadedAt) << " files, "
            << GetI32(u + kUserKBytesDownloadedAt) << " KB; point credit "
            << GetI16(u + kUserPointCreditAt) << "\n";
}

int User(const std::string& file, const char* number) {
  bool nothing_more = false;
  const int code = SayRecords(file, kUserRecordSize, "a USER.LST", &nothing_more);
  if (nothing_more) return code;
  std::size_t records = file.size() / kUserRecordSize;
  if (number != nullptr) {
    std::size_t n = std::strtoul(number, nullptr, 10);
    if (n >= records) {
      std::cout << "no record " << n << " (" << records << " records)\n";
      return 1;
    }
    UserRecord(file, n);
    return code;
  }
  for (std::size_t n = 0; n < records; ++n) UserRecord(file, n);
  return code;
}

int Zlog(const std::string& file) {
  bool nothing_more = false;
  const int code = SayRecords(file, kSystemRecordSize, "a ZLOG.DAT", &nothing_more);
  if (nothing_more) return code;
  const std::uint8_t* z = At(file, 0);
  std::cout << "  system: uploaded " << GetI16(z + kSystemFilesUploadedAt) << " files, "
            << GetI32(z + kSystemKBytesUploadedAt) << " KB; downloaded "
            << GetI16(z + kSystemFilesDownloadedAt) << " files, "
            << GetI32(z + kSystemKBytesDownloadedAt) << " KB\n";
  return code;
}

int Bilog(const std::string& file) {
  // An empty log is a log of a run without transfers, not a file too short.
  bool nothing_more = false;
  const int code =
      file.empty() ? 0 : SayRecords(file, kTransferLogRecordSize, "a BILOG.BIN", &nothing_more);
  if (nothing_more) return code;
  std::size_t records = file.size() / kTransferLogRecordSize;
  std::cout << records << " records\n";
  for (std::size_t i = 0; i < records; ++i) {
    std::string record = file.substr(i * kTransferLogRecordSize, kTransferLogRecordSize);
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

int StatusDat(const std::string& file) {
  bool nothing_more = false;
  const int code = SayRecords(file, kStatusRecordSize, "a STATUS.DAT", &nothing_more);
  if (nothing_more) return code;
  const std::uint8_t* s = At(file, 0);
  int start = GetI16(s + kAlarmWindowStartAt);
  int end = GetI16(s + kAlarmWindowEndAt);
  std::cout << "  data path " << Field(file, kDataPathAt, 255) << "\n"
            << "  log path " << Field(file, kLogPathAt, 255) << "\n"
            << "  alarm window " << start << ".." << end << " (" << Clock(start) << " to "
            << Clock(end) << ")\n"
            << "  upload credit factor " << int{s[kUploadCreditFactorAt]}
            << ", KB per point " << int{s[kKBytesPerPointAt]} << ", skip upload mark "
            << int{s[kSkipUploadMarkAt]} << "\n";
  return code;
}

int Cfg(const std::string& file) {
  // Bytes behind record 0 are the transfer program's own settings: a longer file is whole.
  if (file.size() < kBimodemConfigSize) {
    std::cout << "not a BIMODEM.CFG: " << file.size() << " bytes, less than one "
              << kBimodemConfigSize << "-byte record: the door stops\n";
    return 1;
  }
  std::cout << "  receive dir " << Field(file, kReceiveDirAt, kReceiveDirLength) << "\n"
            << "  alt receive dir " << Field(file, kAltReceiveDirAt, kReceiveDirLength) << "\n";
  return 0;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

int Log(const std::string& file, const char* from, const char* tail) {
  std::size_t start = from == nullptr ? 0 : std::strtoul(from, nullptr, 10);
  if (start > file.size()) start = file.size();
  const std::vector<std::string> lines = LinesOf(file.substr(start));
  std::size_t first = 0;
  if (tail != nullptr) {
    const std::size_t wanted = std::strtoul(tail, nullptr, 10);
    if (wanted < lines.size()) first = lines.size() - wanted;
  }
  for (std::size_t i = first; i < lines.size(); ++i) std::cout << "  " << Visible(lines[i]) << "\n";
  return 0;
}

constexpr std::string_view kUsage =
    "Usage: kovarn_inspect dir|user|zlog|bilog|status|cfg|log FILE [N]\n"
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
    "  log FILE [BYTE]   SYSOP.LOG from byte BYTE on, control bytes shown as {n}\n"
    "  log FILE --tail N SYSOP.LOG's last N lines\n"
    "FILE is a DOS name as the door takes it (C:\\BBS\\DATA\\USER.LST, through KOVARN_DRIVE_C)\n"
    "or a host path. Code page 437 shows as Unicode on a UTF-8 console.\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = StandardOptionExit(argc, argv, "kovarn_inspect", kUsage); code >= 0) {
    return code;
  }
  if (argc < 3) return Usage();
  g_utf8_console = Utf8Console();
  std::string what = argv[1];
  static constexpr std::string_view kKinds[] = {"dir", "user", "zlog", "bilog", "status", "cfg", "log"};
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
  std::string bytes;
  if (!Load(argv[2], &bytes)) return 1;
  if (what == "dir") return Dir(bytes);
  if (what == "user") return User(bytes, extra);
  if (what == "zlog") return Zlog(bytes);
  if (what == "bilog") return Bilog(bytes);
  if (what == "status") return StatusDat(bytes);
  if (what == "cfg") return Cfg(bytes);
  if (what == "log") return Log(bytes, extra, tail);
  return Usage();
}
