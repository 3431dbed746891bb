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

using testing::I16At;
using testing::ProcessResult;
using testing::PutText;
using testing::RunProcess;
using testing::TempTree;

TEST(DosboxDoorRun, TheDosProgramSeesTheDoorsTextAndItsTransfersAreBooked) {
  KOVARN_NEED(testing::MissingForDosbox());
  TempTree tree;
  const std::string config = testing::DosBoardConfig();
  testing::LayOutDosBoard(tree, config);
  const std::string& earlier = testing::kDosBoardEarlierLog;
  const std::string users = tree.Read("c/bbs/data/USER.LST");

  ProcessResult result = RunProcess(
      KOVARN_EXE, {"Q", "2", "C:\\UP\\", "C:\\BBS\\DATA\\UPLOADS.DIR", "45", "JOHN", "DOE"},
      {"KOVARN_DRIVE_C=" + tree.Path("c"), "BBS=C:\\BBS", "KVCFG=C:\\BIM",
       "KOVARN_LAUNCHER=" + testing::kDosboxLauncher, "TMPDIR=" + tree.Path("tmp")},
      {"KOVARN_DOS_CWD", "KOVARN_DOSBOX_CONF", "NO_COLOR"}, tree.path);
  EXPECT_EQ(result.exit_code, 0);

  // What the DOS program was handed and saw: the exact text, byte 16 included, and the
  // caller's upload directory in BIMODEM.CFG.
  EXPECT_EQ(tree.Read("c/bim/STANDIN.TAL"), "/T45 /\x10" "C:\\BIM\\BILOG.BIN");
  std::string patched = config.substr(0, kBimodemConfigSize);
  PutText(patched, kReceiveDirAt, "C:\\UP\\" + std::string(79 - 6, ' '));
  EXPECT_EQ(tree.Read("c/bim/STANDIN.CFG"), patched);
  EXPECT_EQ(tree.Read("c/bim/BIMODEM.CFG"), config);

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
