// The whole chain: build/kovarn on a board on drive C:, KOVARN_LAUNCHER naming kovarn_dosbox,
// and the DOS stand-in as BIMODEM.COM running under DOSBox.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbsfiles/statistics.h"
#include "handoff/bimodem_config.h"
#include "tests/door_process.h"
#include "tests/dosbox_testing.h"
#include "tests/record_bytes.h"
#include "translog/booking_testing.h"

namespace kovarn {
namespace {

using testing::EntryBytes;
using testing::Filler;
using testing::HeaderBytes;
using testing::I16At;
using testing::ProcessResult;
using testing::PutText;
using testing::RunProcess;
using testing::TempTree;

TEST(DosboxDoorRun, TheDosProgramSeesTheDoorsTextAndItsTransfersAreBooked) {
  KOVARN_NEED(testing::MissingForDosbox());
  TempTree tree;
  std::string status = Filler(kStatusRecordSize, 1);
  PutText(status, kDataPathAt, "C:\\BBS\\DATA\\");
  PutText(status, kLogPathAt, "C:\\BBS\\");
  status[kAlarmWindowStartAt] = status[kAlarmWindowStartAt + 1] = 0;
  status[kAlarmWindowEndAt] = status[kAlarmWindowEndAt + 1] = 0;
  status[kUploadCreditFactorAt] = 2;
  status[kKBytesPerPointAt] = 1;
  status[kSkipUploadMarkAt] = 0;
  tree.Write("c/bbs/STATUS.DAT", status);
  const std::string earlier = "   \x03\x03" "an earlier line\r\n";
  tree.Write("c/bbs/SYSOP.LOG", earlier);
  const std::string uploads = HeaderBytes(1) + EntryBytes("OLD1    .ZIP", 3, 80);
  tree.Write("c/bbs/data/UPLOADS.DIR", uploads);
  tree.Write("c/bbs/data/GENERAL.DIR", HeaderBytes(1) + EntryBytes("BIMODEM .ZIP", 20, 1600, 5));
  const std::string users = Filler(3 * kUserRecordSize, 3);
  tree.Write("c/bbs/data/USER.LST", users);
  tree.Write("c/bbs/data/ZLOG.DAT", Filler(kSystemRecordSize, 4));
  std::string config = Filler(kBimodemConfigSize, 2);
  PutText(config, kReceiveDirAt, "C:\\BIM\\IN\\");
  PutText(config, kAltReceiveDirAt, "C:\\ALT\\");
  tree.Write("c/bim/BIMODEM.CFG", config + "SETTINGS BEHIND RECORD 0");
  tree.Write("c/bim/BILOG.BIN", "");
  tree.Write("c/bim/BIMODEM.COM", testing::HostFile(testing::kDosStandin));
  tree.MakeDir("c/up");
  tree.MakeDir("tmp");

  ProcessResult result = RunProcess(
      KOVARN_EXE, {"Q", "2", "C:\\UP\\", "C:\\BBS\\DATA\\UPLOADS.DIR", "45", "JOHN", "DOE"},
      {"KOVARN_DRIVE_C=" + tree.Path("c"), "BBS=C:\\BBS", "KVCFG=C:\\BIM",
       "KOVARN_LAUNCHER=" + testing::kDosboxLauncher, "TMPDIR=" + tree.Path("tmp")},
      {"KOVARN_DOS_CWD", "KOVARN_DOSBOX_CONF", "NO_COLOR"}, tree.path);
  EXPECT_EQ(result.exit_code, 0);

  // What the DOS program was handed and saw: the exact text, byte 16 included, and the
  // caller's upload directory in BIMODEM.CFG.
  EXPECT_EQ(tree.Read("c/bim/STANDIN.TAL"), "/T45 /\x10" "C:\\BIM\\BILOG.BIN");
  std::string patched = config;
  PutText(patched, kReceiveDirAt, "C:\\UP\\" + std::string(79 - 6, ' '));
  EXPECT_EQ(tree.Read("c/bim/STANDIN.CFG"), patched);
  EXPECT_EQ(tree.Read("c/bim/BIMODEM.CFG"), config + "SETTINGS BEHIND RECORD 0");

  // Its upload booked into UPLOADS.DIR and its download counted in GENERAL.DIR.
  EXPECT_EQ(tree.Read("c/up/FROMDOS.ZIP").size(), 2000u);
  const std::string dir = tree.Read("c/bbs/data/UPLOADS.DIR");
  ASSERT_EQ(dir.size(), 3 * kFileRecordSize);
  EXPECT_EQ(I16At(dir, kBlocksAt), 2);
  const std::string entry = dir.substr(2 * kFileRecordSize);
  EXPECT_EQ(entry.substr(kFileNameAt, 13), "\x0c" "FROMDOS .ZIP");
  EXPECT_EQ(entry.substr(kDescriptionAt + 1, static_cast<unsigned char>(entry[kDescriptionAt])),
            "Received by the DOS stand-in");
  EXPECT_EQ(I16At(entry, kBlocksAt), 15);  // whole 128-byte blocks
  const std::string general = tree.Read("c/bbs/data/GENERAL.DIR");
  EXPECT_EQ(I16At(general.substr(kFileRecordSize), kTimesDownloadedAt), 6);
  EXPECT_EQ(tree.Read("c/bbs/SYSOP.LOG").substr(earlier.size()),
            "   \x03\x03Uploaded FROMDOS .ZIP via Bimodem.\r\n"
            "   \x03\x03" "Downloaded BIMODEM .ZIP via Bimodem.\r\n");
  const std::string user = tree.Read("c/bbs/data/USER.LST").substr(2 * kUserRecordSize, kUserRecordSize);
  const std::string before = users.substr(2 * kUserRecordSize, kUserRecordSize);
  EXPECT_EQ(I16At(user, kUserFilesUploadedAt), I16At(before, kUserFilesUploadedAt) + 1);
  EXPECT_EQ(I16At(user, kUserFilesDownloadedAt), I16At(before, kUserFilesDownloadedAt) + 1);

  // DOSBox's messages stayed off the console, and its run left nothing in TMPDIR.
  EXPECT_EQ((result.output + result.errors).find("DOSBox"), std::string::npos)
      << result.output << result.errors;
  EXPECT_NE(result.output.find("Returning to Telegard!"), std::string::npos) << result.output;
  EXPECT_EQ(testing::DirEntries(tree.Path("tmp")), std::vector<std::string>());
}

}  // namespace
}  // namespace kovarn
