#pragma once

// The record builders every test uses: length-prefixed texts, recognisable fillers, and the
// STATUS.DAT, BIMODEM.CFG, BILOG.BIN and *.DIR records of a test board, each field put at the
// record header's named offset.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bbsfiles/file_record.h"
#include "bbsfiles/status_record.h"
#include "handoff/bimodem_config.h"
#include "support/bytes.h"
#include "translog/transfer_log_record.h"

namespace kovarn::testing {

// A length-prefixed text at `at`: the length byte, then the characters.
inline void PutText(std::string& bytes, std::size_t at, std::string_view text) {
  bytes[at] = static_cast<char>(text.size());
  bytes.replace(at + 1, text.size(), text);
}

// Bytes that differ from place to place and from seed to seed, so a byte moved or lost shows.
inline std::string Filler(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed * 31) % 251);
  return bytes;
}

inline std::int16_t I16At(const std::string& bytes, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                   static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

inline std::uint8_t* BytesOf(std::string& bytes) {
  return reinterpret_cast<std::uint8_t*>(bytes.data());
}

// STATUS.DAT with the data and log paths; every setting 0.
inline std::string StatusBytes(std::string_view data_path, std::string_view log_path) {
  std::string bytes(kStatusRecordSize, '\0');
  PutText(bytes, kDataPathAt, data_path);
  PutText(bytes, kLogPathAt, log_path);
  return bytes;
}

// The three upload settings of STATUS.DAT.
inline void PutUploadSettings(std::string& status, std::uint8_t credit_factor,
                              std::uint8_t kbytes_per_point, std::uint8_t skip_upload_mark) {
  status[kUploadCreditFactorAt] = static_cast<char>(credit_factor);
  status[kKBytesPerPointAt] = static_cast<char>(kbytes_per_point);
  status[kSkipUploadMarkAt] = static_cast<char>(skip_upload_mark);
}

// BIMODEM.CFG whose two receive directories are empty; the other settings are filler.
inline std::string ConfigBytes() {
  std::string bytes(kBimodemConfigSize, 'c');
  bytes[kReceiveDirAt] = 0;
  bytes[kAltReceiveDirAt] = 0;
  return bytes;
}

// One BILOG.BIN record as the transfer program writes it.
struct LogRecord {
  char direction = 'R';
  std::string path = "D:\\UP\\foo.zip";
  char abort = 'N';
  std::string description;
  std::uint8_t day = 7;
  std::uint8_t month = 3;
  std::int16_t year = 1994;
};

// One BILOG.BIN record; the bytes the door never reads hold 0xEE, so a reader that strays
// into them shows.
inline std::string LogBytes(const LogRecord& r) {
  std::string bytes(kTransferLogRecordSize, '\xEE');
  std::uint8_t* p = BytesOf(bytes);
  p[kTransferDayAt] = r.day;
  p[kTransferMonthAt] = r.month;
  PutI16(p + kTransferYearAt, r.year);
  p[kDirectionAt] = static_cast<std::uint8_t>(r.direction);
  for (std::size_t i = 0; i < kPathTextLength; ++i) {
    p[kPathTextAt + i] = i < r.path.size() ? static_cast<std::uint8_t>(r.path[i]) : 0;
  }
  p[kAbortMarkAt] = static_cast<std::uint8_t>(r.abort);
  for (std::size_t i = 0; i < kDescTextLength; ++i) {
    p[kDescTextAt + i] = i < r.description.size() ? static_cast<std::uint8_t>(r.description[i]) : 0;
  }
  return bytes;
}

// A *.DIR entry with the given FileName field (its first 12 characters; the length byte says
// the whole length); every other byte is a recognisable filler.
inline std::string EntryBytes(std::string_view file_name, std::int16_t points = 0,
                              std::uint16_t blocks = 0, std::int16_t times = 0) {
  std::string bytes(kFileRecordSize, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0x40 + i % 32);
  std::uint8_t* p = BytesOf(bytes);
  p[kFileNameAt] = static_cast<std::uint8_t>(file_name.size());
  for (std::size_t i = 0; i < file_name.size() && i < kFileNameLength; ++i) {
    p[kFileNameAt + 1 + i] = static_cast<std::uint8_t>(file_name[i]);
  }
  PutI16(p + kFilePointsAt, points);
  PutI16(p + kTimesDownloadedAt, times);
  PutU16(p + kBlocksAt, blocks);
  return bytes;
}

// A header record counting n entries; its other bytes are the BBS's and must survive.
inline std::string HeaderBytes(std::int16_t n) {
  std::string bytes(kFileRecordSize, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA0 + i % 16);
  PutI16(BytesOf(bytes) + kBlocksAt, n);
  return bytes;
}

}  // namespace kovarn::testing
