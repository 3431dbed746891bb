// Whole door runs of the built executable on a temporary BBS tree.

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bbsfiles/statistics.h"
#include "tests/door_fixture.h"
#include "tests/door_process.h"
#include "tests/record_bytes.h"
#include "tests/report_lines.h"

namespace kovarn {
namespace {

using testing::ConfigBytes;
using testing::StatusBytes;

using testing::ProcessResult;
using testing::RunProcess;
using testing::TempTree;

const std::string kBanner = "\r\nKO-VARN  Bimodem Interface for Telegard Version 1.4\r\n";

// Every file of the tree with its bytes: the run's whole effect shows as the difference.
std::map<std::string, std::string> Snapshot(const TempTree& tree) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.path)) {
    if (!entry.is_regular_file()) continue;
    std::string rel = std::filesystem::relative(entry.path(), tree.path).string();
    files[rel] = tree.Read(rel);
  }
  return files;
}

std::string LastLine(const std::string& output) {
  std::size_t end = output.size() >= 2 ? output.size() - 2 : 0;
  std::size_t start = output.rfind("\r\n", end > 0 ? end - 1 : 0);
  return start == std::string::npos ? output : output.substr(start + 2);
}

// What SYSOP.LOG gets from a run whose transfer program did not write BILOG.BIN.
const std::string kNotWrittenLine =
    "   \x03\x07<<KO-VARN ERROR>> BILOG.BIN not written by this call; nothing booked.\r\n";

// A board laid out with host paths: BBS, data and log directories under bbs/, Bimodem's
// files under cfg/. The transfer program itself is absent: its launch fails silently, and the
// log, which no program wrote, is not booked.
struct DoorRun : ::testing::Test {
  TempTree tree;
  std::string bbs;
  std::string cfg;
  std::vector<std::string> env;

  DoorRun() {
    bbs = tree.Path("bbs") + "/";
    cfg = tree.Path("cfg") + "/";
    fixture::Bbs board;
    board.directories.clear();
    board.Add("status", "bbs/STATUS.DAT", StatusBytes(bbs + "data/", bbs));
    board.Add("log", "bbs/SYSOP.LOG", "earlier line\r\n");
    board.Add("config", "cfg/BIMODEM.CFG", ConfigBytes());
    board.Add("lock", "cfg/KO-VARN.LCK", "");  // the node's lock, as an earlier run left it
    board.Add("bilog", "cfg/BILOG.BIN", "");
    board.Add("user", "bbs/data/USER.LST", std::string(2 * kUserRecordSize, 'u'));
    board.Add("zlog", "bbs/data/ZLOG.DAT", std::string(kSystemRecordSize, 'z'));
    board.LayIn(tree.path);
    env = {"BBS=" + bbs, "KVCFG=" + cfg, "NO_COLOR=1"};
  }

  ProcessResult Run(const std::vector<std::string>& args) {
    return RunProcess(KOVARN_EXE, args, env, {}, tree.path);
  }
};

TEST_F(DoorRun, NoParametersShowTheHelpAndTouchNothing) {
  tree.Write("bbs/SYSOP.LOG", "earlier line\r\n\x1A");
  auto before = Snapshot(tree);
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               std::vector<std::string>{" ", "\t"}}) {
    ProcessResult result = Run(args);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, kBanner +
                                 "\r\n"
                                 "Parameters:\r\n"
                                 "\r\n"
                                 "            %1 = \" A\"  Alarm Enabled ( \"Q\" = Quiet)\r\n"
                                 "            %2 = \"@R\"  User Number\r\n"
                                 "            %3 = \"@D\"  Upload Path\r\n"
                                 "            %4 = \"@I\"  *.DIR File Path\r\n"
                                 "            %5 = \"@T\"  Time Left\r\n"
                                 "            %6 = \"@N\"  User Name\r\n");
  }
  EXPECT_EQ(Snapshot(tree), before);
}

TEST_F(DoorRun, NormalEndReturnsToTheBbsAndChangesOnlyTheLog) {
  tree.Write("bbs/SYSOP.LOG", "earlier line\r\n\x1A");
  auto before = Snapshot(tree);
  ProcessResult result = Run({"Q", "1", "U", bbs + "data/UP.DIR", "30", "JOHN", "DOE"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output.substr(0, kBanner.size()), kBanner);
  EXPECT_EQ(LastLine(result.output), "Returning to Telegard!\r\n") << result.output;
  EXPECT_NE(result.output.find("Updating User Records...\r\nUpdating System Records...\r\n"),
            std::string::npos)
      << result.output;

  auto after = Snapshot(tree);
  // The end mark is gone and the door's line follows the earlier text directly.
  EXPECT_EQ(after["bbs/SYSOP.LOG"], "earlier line\r\n" + kNotWrittenLine);
  after.erase("bbs/SYSOP.LOG");
  before.erase("bbs/SYSOP.LOG");
  EXPECT_EQ(after, before);  // zero totals: USER.LST and ZLOG.DAT rewritten as they were
}

TEST_F(DoorRun, PatchedConfigIsRestoredAfterTheTransferProgram) {
  ProcessResult result = Run({"Q", "1", tree.Path("up") + "/"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.output.find("Updating BIMODEM.CFG...\r\n"), std::string::npos);
  EXPECT_EQ(LastLine(result.output), "Returning to Telegard!\r\n") << result.output;
  EXPECT_EQ(tree.Read("cfg/BIMODEM.CFG"), ConfigBytes());
}

TEST_F(DoorRun, EndMarkMoreThan128BytesFromTheEndStays) {
  const std::string old = "old\x1A" + std::string(200, 'x') + "\r\n";
  tree.Write("bbs/SYSOP.LOG", old);
  ProcessResult result = Run({"Q", "1", "U"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(tree.Read("bbs/SYSOP.LOG"), old + kNotWrittenLine);
}

TEST_F(DoorRun, DosPathsOnAMappedDriveAndDefaults) {
  // BBS unset: c:\BBS\ on drive C, found case-insensitively. KVCFG unset: "\", the host's
  // root, which holds no BIMODEM.CFG: the configuration's stop shows where it looked.
  TempTree drive;
  drive.Write("bbs/status.dat", StatusBytes("C:\\BBS\\DATA\\", "C:\\BBS\\LOGS\\"));
  drive.Write("bbs/logs/sysop.log", "");
  ProcessResult result = RunProcess(KOVARN_EXE, {"Q", "1", "U"},
                                    {"KOVARN_DRIVE_C=" + drive.path, "NO_COLOR=1"},
                                    {"BBS", "KVCFG"}, drive.path);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(LastLine(result.output), "ERROR!  Could not find BIMODEM.CFG!\r\n") << result.output;
  EXPECT_EQ(drive.Read("bbs/logs/sysop.log"),
            "   \x03\x07KO-VARN ERROR: BIMODEM.CFG file not found.\r\n");

  // BBS given without its final backslash; KVCFG on the same drive.
  drive.Write("board/STATUS.DAT", StatusBytes("C:\\BOARD\\DATA\\", "C:\\BOARD\\"));
  drive.Write("board/SYSOP.LOG", "");
  drive.Write("bim/BIMODEM.CFG", ConfigBytes());
  drive.Write("bim/BILOG.BIN", "");
  drive.Write("board/data/USER.LST", std::string(893, 'u'));
  drive.Write("board/data/ZLOG.DAT", std::string(45, 'z'));
  result = RunProcess(KOVARN_EXE, {"Q"},
                      {"KOVARN_DRIVE_C=" + drive.path, "BBS=C:\\BOARD", "KVCFG=c:\\bim",
                       "NO_COLOR=1"},
                      {}, drive.path);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(LastLine(result.output), "Returning to Telegard!\r\n") << result.output;
}

TEST_F(DoorRun, StatusFileMissingReadOnlyOrShortStopsBeforeAnyChange) {
  const std::string status = tree.Read("bbs/STATUS.DAT");
  const std::string host_path = "kovarn: " + bbs + "STATUS.DAT (" + bbs + "STATUS.DAT): ";
  const struct {
    const char* what;
    std::string line;
    std::string errors;
  } cases[] = {
      {"missing", "ERROR...Could not find STATUS.DAT!\r\n",
       host_path + "No such file or directory\n"},
      {"read-only", "ERROR...Could not find STATUS.DAT!\r\n", host_path + "Permission denied\n"},
      {"short", "ERROR...STATUS.DAT is too short!\r\n", host_path + "5665 bytes; it needs 5666\n"},
  };
  tree.Write("bbs/SYSOP.LOG", "earlier line\r\n\x1A");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(tree.Path("bbs/STATUS.DAT"));
    if (std::string(c.what) == "read-only") {
      tree.Write("bbs/STATUS.DAT", status);
      tree.SetMode("bbs/STATUS.DAT", 0444);
    } else if (std::string(c.what) == "short") {
      tree.Write("bbs/STATUS.DAT", status.substr(0, 5665));
    }
    auto before = Snapshot(tree);
    ProcessResult result = Run({"Q", "1", tree.Path("up") + "/"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output.substr(0, kBanner.size()), kBanner);
    EXPECT_EQ(result.output.substr(kBanner.size()), c.line);
    EXPECT_EQ(testing::Unstamped(result.errors), c.errors);
    EXPECT_EQ(Snapshot(tree), before);
  }
}

TEST_F(DoorRun, MissingSysopLogStopsWithItsPathAndIsNotCreated) {
  std::filesystem::remove(tree.Path("bbs/SYSOP.LOG"));
  auto before = Snapshot(tree);
  ProcessResult result = Run({"Q", "1", tree.Path("up") + "/"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output.substr(kBanner.size()), "ERROR!  Could not find " + bbs + " SYSOP.LOG\r\n");
  EXPECT_EQ(testing::Unstamped(result.errors), "kovarn: " + bbs + "SYSOP.LOG (" + bbs + "SYSOP.LOG): No such file or directory\n");
  EXPECT_FALSE(tree.Exists("bbs/SYSOP.LOG"));
  EXPECT_EQ(Snapshot(tree), before);
}

// Each line on standard error is stamped with the local time, the caller's user number and the
// node's KVCFG, so that a node's appended standard error file tells the calls apart.
TEST_F(DoorRun, StandardErrorLinesCarryTheTimeTheUserAndTheNode) {
  std::filesystem::remove(tree.Path("bbs/SYSOP.LOG"));
  const auto clock = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text);
  };
  const std::string start = clock();
  ProcessResult result = Run({"Q", "2", tree.Path("up") + "/"});
  const std::string end = clock();
  EXPECT_EQ(testing::StampCallers(result.errors), "kovarn[user 2, " + cfg + "]: \n");
  const std::string stamped = result.errors.substr(0, start.size());
  EXPECT_LE(start, stamped);
  EXPECT_LE(stamped, end);
  EXPECT_EQ(result.errors[start.size()], ' ');
}

// A stored path holding a NUL byte names no file: the host would cut the name there, and the
// door's SYSOP.LOG lines would go into UPLOADS.DIR. On the console the NUL shows as "?".
TEST_F(DoorRun, StoredPathHoldingANulNamesNoFile) {
  tree.Write("bbs/data/UPLOADS.DIR", std::string(2 * 146, 'd'));
  const std::string log_path = bbs + "data/UPLOADS.DIR" + std::string(1, '\0');
  tree.Write("bbs/STATUS.DAT", StatusBytes(bbs + "data/", log_path));
  auto before = Snapshot(tree);
  ProcessResult result = Run({"Q", "1", tree.Path("up") + "/"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output.substr(kBanner.size()),
            "ERROR!  Could not find " + bbs + "data/UPLOADS.DIR? SYSOP.LOG\r\n");
  EXPECT_EQ(Snapshot(tree), before);
}

// Beside the console's lines, which stay as they are, standard error says which host file a
// name was and why it failed; a transfer program that could not be started is said there only.
TEST_F(DoorRun, EveryFailureNamesItsHostPathAndReasonOnStandardError) {
  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::string errors;
  };
  tree.Write("cfg/BILOG.BIN", std::string(236, '\0'));  // one record of no direction
  tree.Write("bbs/data/user.lst", std::string(893, 'u'));
  std::filesystem::remove(tree.Path("bbs/data/USER.LST"));
  tree.SetMode("bbs/data/user.lst", 0444);
  tree.Write("bbs/data/DATA.DIR", "");
  const std::string users = "kovarn: " + bbs + "data/USER.LST (" + bbs +
                            "data/user.lst): Permission denied\n";
  const std::string not_run = "kovarn: " + cfg + "BILOG.BIN (" + cfg +
                              "BILOG.BIN): no transfer program ran in this call; its records are "
                              "not booked\n";
  const Case cases[] = {
      {"no BIMODEM.COM", {},
       "kovarn: could not run " + cfg + "BIMODEM.COM: No such file or directory\n" + not_run +
           users},
      {"a launcher that is not there", {"KOVARN_LAUNCHER=/nonexistent/dosbox-run -q"},
       "kovarn: could not run /nonexistent/dosbox-run: No such file or directory\n" + not_run +
           users},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> with = env;
    with.insert(with.end(), c.env.begin(), c.env.end());
    ProcessResult result = RunProcess(KOVARN_EXE, {"Q", "1", "U"}, with, {"KOVARN_LAUNCHER"},
                                      tree.path);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.output.find("ERROR...BILOG.BIN was not written by this call: nothing "
                                 "booked.\r\nUpdating User Records...\r\n"
                                 "ERROR...Could not reset " + bbs + "data/ USER.LST\r\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(testing::Unstamped(result.errors), c.errors);
  }

  // BIMODEM.COM there but not runnable; then Bimodem's directory on a drive nobody mapped.
  tree.Write("cfg/BIMODEM.COM", "#!/bin/sh\n");
  tree.SetMode("cfg/BIMODEM.COM", 0644);
  ProcessResult result = Run({"Q", "1", "U"});
  EXPECT_EQ(testing::Unstamped(result.errors),
            "kovarn: could not run " + cfg + "BIMODEM.COM: Permission denied\n" + not_run + users);
  {
    std::vector<std::string> unmapped = env;
    unmapped[1] = "KVCFG=D:\\BIMODEM";
    result = RunProcess(KOVARN_EXE, {"Q", "1", "U"}, unmapped, {"KOVARN_DRIVE_D"}, tree.path);
    EXPECT_EQ(LastLine(result.output), "ERROR!  Could not find BIMODEM.CFG!\r\n");
    EXPECT_EQ(testing::Unstamped(result.errors),
              "kovarn: D:\\BIMODEM\\BIMODEM.CFG: drive D: is not mapped (set KOVARN_DRIVE_D)\n");
  }
}

}  // namespace
}  // namespace kovarn
