// kovarn_inspect: prints the BBS's and the transfer program's files as the door reads them.
//
//   kovarn_inspect dir FILE          a *.DIR file directory: the header's count and every entry
//   kovarn_inspect user FILE [N]     USER.LST: the door's fields of record N, or of every record
//   kovarn_inspect zlog FILE         ZLOG.DAT record 0: the system's transfer statistics
//   kovarn_inspect bilog FILE        BILOG.BIN: every transfer log record
//   kovarn_inspect status FILE       STATUS.DAT: the paths and settings the door takes from it
//   kovarn_inspect cfg FILE          BIMODEM.CFG: the two receive directories
//   kovarn_inspect log FILE [BYTE]   SYSOP.LOG from byte BYTE on, control bytes shown as {n}
//
// FILE is a host path. Text fields are shown between quotes, control bytes in them as {n}.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "bbsfiles/file_record.h"
#include "bbsfiles/statistics.h"
#include "bbsfiles/status_record.h"
#include "handoff/bimodem_config.h"
#include "support/bytes.h"
#include "tools/tool_options.h"
#include "translog/transfer_log_record.h"

namespace {

using namespace kovarn;

std::string Visible(std::string_view text) {
  std::string shown;
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      shown += "{" + std::to_string(byte) + "}";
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

bool Load(const char* name, std::string* bytes) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    std::cerr << "kovarn_inspect: cannot open " << name << "\n";
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  *bytes = all.str();
  return true;
}

int Dir(const std::string& file) {
  if (file.size() < kFileRecordSize) {
    std::cout << "no header record (" << file.size() << " bytes)\n";
    return 1;
  }
  std::size_t records = file.size() / kFileRecordSize;
  std::cout << "header: " << GetI16(At(file, kBlocksAt)) << " entries counted, " << records - 1
            << " entries present";
  if (file.size() % kFileRecordSize != 0) {
    std::cout << ", " << file.size() % kFileRecordSize << " bytes of a part record";
  }
  std::cout << "\n";
  for (std::size_t k = 1; k < records; ++k) {
    std::string entry = file.substr(k * kFileRecordSize, kFileRecordSize);
    const std::uint8_t* e = At(entry, 0);
    std::cout << "  " << k << ": " << Field(entry, kFileNameAt, kFileNameLength) << " "
              << Field(entry, kDescriptionAt, kDescriptionLength) << ": points " << GetI16(e + kFilePointsAt) << ", downloaded "
              << GetI16(e + kTimesDownloadedAt) << " times, " << GetU16(e + kBlocksAt)
              << " blocks, owner " << GetI16(e + kOwnerNumberAt) << " "
              << Field(entry, kOwnerNameAt, kOwnerNameLength) << ", date "
              << Field(entry, kDateTextAt, kDateTextLength) << " (day "
              << GetI16(e + kDayNumberAt) << "), flags " << int{e[kStatusFlagsAt]}
              << ", ext pointer " << GetI32(e + kExtPointerAt) << "\n";
  }
  return 0;
}

void UserRecord(const std::string& file, std::size_t n) {
  const std::uint8_t* u = At(file, n * kUserRecordSize);
  std::cout << "  user " << n << ": uploaded " << GetI16(u + kUserFilesUploadedAt) << " files, "
            << GetI32(u + kUserKBytesUploadedAt) << " KB; downloaded "
            << GetI16(u + kUserFilesDownloadedAt) << " files, "
            << GetI32(u + kUserKBytesDownloadedAt) << " KB; point credit "
            << GetI16(u + kUserPointCreditAt) << "\n";
}

int User(const std::string& file, const char* number) {
  std::size_t records = file.size() / kUserRecordSize;
  if (number != nullptr) {
    std::size_t n = std::strtoul(number, nullptr, 10);
    if (n >= records) {
      std::cout << "no record " << n << " (" << records << " records)\n";
      return 1;
    }
    UserRecord(file, n);
    return 0;
  }
  for (std::size_t n = 0; n < records; ++n) UserRecord(file, n);
  return 0;
}

int Zlog(const std::string& file) {
  if (file.size() < kSystemRecordSize) {
    std::cout << "no record 0 (" << file.size() << " bytes)\n";
    return 1;
  }
  const std::uint8_t* z = At(file, 0);
  std::cout << "  system: uploaded " << GetI16(z + kSystemFilesUploadedAt) << " files, "
            << GetI32(z + kSystemKBytesUploadedAt) << " KB; downloaded "
            << GetI16(z + kSystemFilesDownloadedAt) << " files, "
            << GetI32(z + kSystemKBytesDownloadedAt) << " KB\n";
  return 0;
}

int Bilog(const std::string& file) {
  std::size_t records = file.size() / kTransferLogRecordSize;
  std::cout << records << " records";
  if (file.size() % kTransferLogRecordSize != 0) {
    std::cout << ", " << file.size() % kTransferLogRecordSize << " bytes of a part record";
  }
  std::cout << "\n";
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
  return 0;
}

int StatusDat(const std::string& file) {
  if (file.size() < kStatusRecordSize) std::cout << "(shorter than one record)\n";
  std::string record = file;
  record.resize(kStatusRecordSize, '\0');
  const std::uint8_t* s = At(record, 0);
  int start = GetI16(s + kAlarmWindowStartAt);
  int end = GetI16(s + kAlarmWindowEndAt);
  std::cout << "  data path " << Field(record, kDataPathAt, 255) << "\n"
            << "  log path " << Field(record, kLogPathAt, 255) << "\n"
            << "  alarm window " << start << ".." << end << " (" << start / 60 << ":"
            << (start % 60 < 10 ? "0" : "") << start % 60 << " to " << end / 60 << ":"
            << (end % 60 < 10 ? "0" : "") << end % 60 << ")\n"
            << "  upload credit factor " << int{s[kUploadCreditFactorAt]}
            << ", KB per point " << int{s[kKBytesPerPointAt]} << ", skip upload mark "
            << int{s[kSkipUploadMarkAt]} << "\n";
  return 0;
}

int Cfg(const std::string& file) {
  if (file.size() < kBimodemConfigSize) {
    std::cout << "shorter than one record (" << file.size() << " bytes): the door stops\n";
    return 1;
  }
  std::cout << "  receive dir " << Field(file, kReceiveDirAt, kReceiveDirLength) << "\n"
            << "  alt receive dir " << Field(file, kAltReceiveDirAt, kReceiveDirLength) << "\n";
  return 0;
}

int Log(const std::string& file, const char* from) {
  std::size_t start = from == nullptr ? 0 : std::strtoul(from, nullptr, 10);
  if (start > file.size()) start = file.size();
  std::istringstream lines(file.substr(start));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << "  " << Visible(line) << "\n";
  }
  return 0;
}

constexpr std::string_view kUsage =
    "Usage: kovarn_inspect dir|user|zlog|bilog|status|cfg|log FILE [N]\n"
    "       kovarn_inspect --help | --version\n"
    "\n"
    "Prints the board's and Bimodem's files as the door reads them:\n"
    "  dir FILE          a *.DIR file: the header's count and every entry\n"
    "  user FILE [N]     USER.LST: the door's fields of record N, or of every record\n"
    "  zlog FILE         ZLOG.DAT record 0: the system's transfer statistics\n"
    "  bilog FILE        BILOG.BIN: every transfer log record\n"
    "  status FILE       STATUS.DAT: the paths and settings the door takes from it\n"
    "  cfg FILE          BIMODEM.CFG: the two receive directories\n"
    "  log FILE [BYTE]   SYSOP.LOG from byte BYTE on, control bytes shown as {n}\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnsweredStandardOption(argc, argv, "kovarn_inspect", kUsage)) return 0;
  if (argc < 3) return Usage();
  std::string what = argv[1];
  std::string bytes;
  if (!Load(argv[2], &bytes)) return 1;
  const char* extra = argc > 3 ? argv[3] : nullptr;
  if (what == "dir") return Dir(bytes);
  if (what == "user") return User(bytes, extra);
  if (what == "zlog") return Zlog(bytes);
  if (what == "bilog") return Bilog(bytes);
  if (what == "status") return StatusDat(bytes);
  if (what == "cfg") return Cfg(bytes);
  if (what == "log") return Log(bytes, extra);
  return Usage();
}
