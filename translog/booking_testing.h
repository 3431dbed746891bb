#pragma once

// Fixtures shared by the filebase phase's unit tests: a small BBS on the in-memory host, and
// the golden entry of the example upload (the record builders are tests/record_bytes.h's).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "bbsfiles/file_record.h"
#include "bbsfiles/sysop_log.h"
#include "platform/memory/memory_platform.h"
#include "support/bytes.h"
#include "support/door_state.h"
#include "tests/door_fixture.h"
#include "tests/record_bytes.h"
#include "translog/transfer_log_record.h"

namespace kovarn::testing {

// The test board's names (tests/door_fixture.h).
inline constexpr std::string_view kLogName = fixture::kLogName;
inline constexpr std::string_view kBilog = fixture::kBilogName;
inline constexpr std::string_view kUploadDir = fixture::kUploadsDir;
inline constexpr std::string_view kEarlierLog = "earlier line\r\n";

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
  // The board holds SYSOP.LOG; each test lays the files its booking reads.
  fixture::Bbs board;
  board.command_line = "0 42 U C:\\BBS\\DATA\\UPLOADS.DIR 60 first middle last";
  board.environment.clear();
  board.directories.clear();
  board.program_writes_log = false;
  board.Add("log", kLogName, std::string(kEarlierLog));
  board.LayOn(host);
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
