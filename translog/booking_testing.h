#pragma once

// Fixtures shared by the filebase phase's unit tests: a small BBS on the in-memory host, and
// builders for BILOG.BIN records and *.DIR files.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "bbsfiles/file_record.h"
#include "bbsfiles/sysop_log.h"
#include "platform/memory/memory_platform.h"
#include "support/bytes.h"
#include "support/door_state.h"
#include "tests/record_bytes.h"
#include "translog/transfer_log_record.h"

namespace kovarn::testing {

inline constexpr std::string_view kLogName = "C:\\BBS\\SYSOP.LOG";
inline constexpr std::string_view kBilog = "C:\\BIM\\BILOG.BIN";
inline constexpr std::string_view kUploadDir = "C:\\BBS\\DATA\\UPLOADS.DIR";
inline constexpr std::string_view kEarlierLog = "earlier line\r\n";

struct LogRecord {
  std::uint8_t day = 7;
  std::uint8_t month = 3;
  std::int16_t year = 1994;
  char direction = 'R';
  std::string path = "D:\\UP\\foo.zip";
  char abort = 'N';
  std::string description;
};

// One BILOG.BIN record; the bytes the door never reads hold 0xEE, so a reader that strays
// into them shows.
inline std::string LogBytes(const LogRecord& r) {
  std::string bytes(kTransferLogRecordSize, '\xEE');
  auto* p = reinterpret_cast<std::uint8_t*>(bytes.data());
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

// A *.DIR entry with the given FileName field; every other byte is a recognisable filler.
inline std::string EntryBytes(std::string_view file_name, std::int16_t points = 0,
                              std::uint16_t blocks = 0, std::int16_t times = 0) {
  std::string bytes(kFileRecordSize, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0x40 + i % 32);
  auto* p = reinterpret_cast<std::uint8_t*>(bytes.data());
  p[kFileNameAt] = static_cast<std::uint8_t>(file_name.size());
  for (std::size_t i = 0; i < file_name.size() && i < 12; ++i) {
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
  PutI16(reinterpret_cast<std::uint8_t*>(bytes.data()) + kBlocksAt, n);
  return bytes;
}

// The entry the door writes for the example upload: 'D:\UP\foo.zip' of 100,000 bytes, 10
// kilobytes a point, uploaded by user 42 'first middle last'. Laid out by hand.
inline std::string ExampleEntry(std::string_view date, std::uint16_t day_number) {
  std::string e(kFileRecordSize, '\0');
  e.replace(0, 13,
            "\x0C"
            "FOO     .ZIP");
  e[74] = 9;
  e[79] = 0x0D;  // 781 blocks
  e[80] = 0x03;
  e[81] = 42;
  e.replace(83, 18,
            "\x11"
            "FIRST MIDDLE LAST");
  e[120] = 8;
  e.replace(121, 8, date);
  e[129] = static_cast<char>(day_number & 0xFF);
  e[130] = static_cast<char>(day_number >> 8);
  e.replace(131, 4, "\xFF\xFF\xFF\xFF");
  e[135] = 1;
  return e;
}

// A BBS in memory, as the hand-off phase leaves it: paths and settings known, SYSOP.LOG open,
// and BILOG.BIN written by the transfer program in this run. False when SYSOP.LOG could not be
// opened.
inline bool SetUpBooking(MemoryPlatform& host, DoorState& door) {
  door.host = &host;
  door.BbsPath.Assign("C:\\BBS\\");
  door.ConfigPath.Assign("C:\\BIM\\");
  door.DataPath.Assign("C:\\BBS\\DATA\\");
  door.LogPath.Assign("C:\\BBS\\");
  door.ReceivePath.Assign("C:\\UP\\");
  door.AltReceivePath.Assign("C:\\ALT\\");
  door.KBytesPerPoint = 10;
  door.UploadCreditFactor = 2;
  door.SkipUploadMark = 0;
  door.BilogOutcome = LogOutcome::kWritten;
  host.command_line = "0 42 U C:\\BBS\\DATA\\UPLOADS.DIR 60 first middle last";
  host.AddFile(kLogName, kEarlierLog);
  return OpenSysopLog(door, kLogName);
}

class BookingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SetUpBooking(host, door)); }

  void SetLog(std::initializer_list<LogRecord> records) {
    std::string bytes;
    for (const LogRecord& r : records) bytes += LogBytes(r);
    host.AddFile(kBilog, bytes);
  }

  // The lines the door added to SYSOP.LOG.
  std::string NewLogLines() const { return host.FileBytes(kLogName).substr(kEarlierLog.size()); }

  MemoryPlatform host;
  DoorState door;
};

}  // namespace kovarn::testing
