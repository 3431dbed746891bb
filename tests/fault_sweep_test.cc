// Whole door runs on the small board with one host operation failing: for every kind of
// operation, the first, the second, ... until a run no longer gets that far. Whatever fails, the
// door ends with 0 and leaves the board in a state the checker accepts: nothing written back that
// was not read whole, no file lengthened with garbage, no counted entry overwritten, statistics
// that agree with the file base, BIMODEM.CFG put back unless the write-back itself failed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/driver.h"
#include "platform/memory/memory_platform.h"
#include "tests/door_fixture.h"
#include "tests/record_bytes.h"
#include "tests/report_lines.h"

namespace kovarn {
namespace {

using fixture::Bbs;
using fixture::CheckOptions;
using fixture::CheckRun;
using testing::LogBytes;
using fixture::Snapshot;
using fixture::TakeSnapshot;
using Op = MemoryPlatform::Op;
using Fault = MemoryPlatform::Fault;

struct Scenario {
  const char* name;
  std::string command_line;
  std::string bilog;
  // A run killed while BIMODEM.CFG was patched left it so, and its KO-VARN.SAV.
  bool cut_short_before = false;
};

std::vector<Scenario> Scenarios() {
  std::string uploads = LogBytes({'R', "D:\\CALLER\\new.zip", 'N', "A new file"}) +
                        LogBytes({'R', "alt.txt", 'N', "From the other directory"}) +
                        LogBytes({'R', "new.zip", 'A', ""});
  std::string downloads =
      LogBytes({'S', "C:\\FILES\\GAME.ZIP", 'N', ""}) + LogBytes({'S', "readme.txt", 'N', ""}) +
      LogBytes({'S', "GAME.ZIP", 'N', ""}) + LogBytes({'S', "DOC.TXT", 'A', ""}) +
      LogBytes({'S', "NOWHERE.ARC", 'N', ""});
  return {
      {"upload", "Q 2 U C:\\BBS\\DATA\\UPLOADS.DIR 45 JOHN DOE", uploads},
      {"download", "Q 3 u C:\\BBS\\DATA\\UPLOADS.DIR 45 JOHN DOE", downloads},
      // Nothing transferred: the statistics are read and written back with zeros added.
      {"statistics", "Q 1 U C:\\BBS\\DATA\\UPLOADS.DIR 45 JOHN DOE", ""},
      // The configuration patched, the alarm played, path files moved, every kind of booking.
      {"patched", "A 2 C:\\UP\\ C:\\BBS\\DATA\\UPLOADS.DIR 45 JOHN DOE", fixture::MixedLog()},
      // The sysop's configuration put back from a killed run's KO-VARN.SAV first.
      {"cut-short", "Q 3 C:\\UP\\ C:\\BBS\\DATA\\UPLOADS.DIR 45 JOHN DOE", downloads, true},
  };
}

// One door run of the scenario; the fault, if any, is armed after the board is laid.
struct DoorRun {
  MemoryPlatform host;
  Snapshot before;
  int launch_counts[static_cast<int>(Op::kCount)] = {};
  bool launched = false;
  std::string config_at_launch;
  int exit_code = -1;

  DoorRun(const Scenario& scenario, Op op, int k, Fault fault) {
    Bbs bbs = fixture::SmallBbs();
    bbs.command_line = scenario.command_line;
    bbs["bilog"].bytes = scenario.bilog;
    if (scenario.cut_short_before) fixture::CutShort(bbs, 7);
    bbs.LayOn(host);
    host.hour = 23;
    host.minute = 30;
    host.on_launch = [this, program = host.on_launch](MemoryPlatform& h) {
      program(h);
      launched = true;
      for (int i = 0; i < static_cast<int>(Op::kCount); ++i) launch_counts[i] = h.Count(Op(i));
      config_at_launch = h.FileBytes(fixture::kConfigName);
    };
    before = TakeSnapshot(host);
    if (k > 0) host.FailAt(op, k, fault);
    exit_code = RunDoor(host);
  }

  // The fault hit BIMODEM.CFG after the launch: the write-back of the kept image failed.
  bool RestoreFailed(Op op, int k) const {
    return launched && k > launch_counts[static_cast<int>(op)] &&
           host.fault_file == fixture::kConfigName;
  }
};

std::string Joined(const std::vector<std::string>& errors) {
  std::string text;
  for (const std::string& e : errors) text += "\n  " + e;
  return text;
}

const char* OpName(Op op) {
  static const char* const kNames[] = {"open",   "read",  "write",  "size", "truncate",
                                       "remove", "close", "create", "lock", "rename"};
  return kNames[static_cast<int>(op)];
}

std::uint16_t U16At(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

// The console lines that report a failure; each has its line of host detail on standard error.
int ErrorLines(const std::string& console) {
  int count = 0;
  for (std::size_t at = 0; at < console.size();) {
    std::size_t end = console.find("\r\n", at);
    if (end == std::string::npos) end = console.size();
    const std::string_view line = std::string_view(console).substr(at, end - at);
    if (line.find("ERROR") != std::string_view::npos || line.find("{ExtUL}") != std::string_view::npos ||
        line == "Binary Log file was EMPTY!") {
      ++count;
    }
    at = end + 2;
  }
  return count;
}

// Every line of host detail names the file and says why: "kovarn: NAME (PATH): REASON". A
// SYSOP.LOG line that could not be written has no console line beside it: only its own.
void ExpectOneReportEach(const MemoryPlatform& host, const std::string& where) {
  int reports = 0;
  const std::string errors = testing::Unstamped(host.errors);
  for (std::size_t at = 0; at < errors.size();) {
    const std::size_t end = errors.find('\n', at);
    const std::string line = errors.substr(at, end - at);
    EXPECT_EQ(line.rfind("kovarn: ", 0), 0u) << where << ": " << line;
    EXPECT_NE(line.find("): "), std::string::npos) << where << ": " << line;
    if (line.find("): a log line could not be written") == std::string::npos) ++reports;
    at = end + 1;
  }
  EXPECT_EQ(reports, ErrorLines(host.console))
      << where << "\nconsole:\n" << host.console << "standard error:\n" << host.errors;
}

// Without a fault every scenario books what its log holds, to its normal end: the checker then
// holds the statistics to the exact totals. A few bytes pin down that the bookings happened.
TEST(FaultSweepTest, EveryScenarioBooksItsLogWithoutAFault) {
  struct Expect {
    const char* scenario;
    std::string_view file;
    std::size_t at;
    std::uint16_t value;
  };
  const Expect kExpected[] = {
      {"upload", fixture::kUploadsDir, 79, 4},              // two new entries, over LEFT first
      {"upload", fixture::kUploadsDir, 4 * 146 + 79, 11},   // alt.txt: 1500 bytes, 11 blocks
      {"download", fixture::kGeneralDir, 2 * 146 + 76, 1},  // GAME: 65535, raised twice
      {"download", fixture::kGeneralDir, 1 * 146 + 76, 6},  // README: 5, raised once
      {"patched", fixture::kUploadsDir, 3 * 146 + 76, 1},   // the new NEW.ZIP, downloaded
      {"cut-short", fixture::kGeneralDir, 1 * 146 + 76, 6},  // README: 5, raised once
  };
  for (const Scenario& scenario : Scenarios()) {
    SCOPED_TRACE(scenario.name);
    DoorRun run(scenario, Op::kOpen, 0, Fault::kFail);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.host.console.find("Returning to Telegard!\r\n"), std::string::npos)
        << run.host.console;
    std::vector<std::string> errors = CheckRun(run.before, run.host);
    EXPECT_TRUE(errors.empty()) << Joined(errors);
    ExpectOneReportEach(run.host, scenario.name);
    EXPECT_EQ(run.host.HasFile(fixture::kKeptName), false);
    for (const Expect& e : kExpected) {
      if (std::string_view(e.scenario) != scenario.name) continue;
      EXPECT_EQ(U16At(run.host.FileBytes(e.file), e.at), e.value) << e.file << " at " << e.at;
    }
  }
  // While the transfer program runs, its configuration names the caller's upload path.
  DoorRun patched(Scenarios()[3], Op::kOpen, 0, Fault::kFail);
  ASSERT_TRUE(patched.launched);
  EXPECT_EQ(patched.config_at_launch.substr(120, 8), std::string("\x4F") + "C:\\UP\\ ");
}

// The old BIMODEM.PTH is moved aside before the prepared file takes its name. When it could not
// be saved as BMPATH.OLD, copying KO-VARN.PTH over it would destroy its only copy.
TEST(FaultSweepTest, PathFileThatCouldNotBeMovedAsideIsNotOverwritten) {
  struct Case {
    const char* what;
    bool old_read_only;
    bool old_directory;
    bool create_fails;
  };
  const Case kCases[] = {
      {"BMPATH.OLD read-only", true, false, false},
      {"BMPATH.OLD a directory", false, true, false},
      {"BMPATH.OLD cannot be created", false, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform host;
    fixture::SmallBbs().LayOn(host);
    if (c.old_read_only) host.AddFile(fixture::kOldPth, "an older path file", true);
    if (c.old_directory) host.AddDirectory(fixture::kOldPth);
    if (c.create_fails) host.FailAt(Op::kCreate, 1);
    std::string previous = host.FileBytes(fixture::kBimodemPth);
    std::string prepared = host.FileBytes(fixture::kKovarnPth);
    EXPECT_EQ(RunDoor(host), 0);
    bool kept = host.FileBytes(fixture::kBimodemPth) == previous ||
                host.FileBytes(fixture::kOldPth) == previous;
    EXPECT_TRUE(kept) << "BIMODEM.PTH now holds " << host.FileBytes(fixture::kBimodemPth).size()
                      << " bytes";
    EXPECT_TRUE(host.FileBytes(fixture::kBimodemPth) == prepared ||
                host.FileBytes(fixture::kKovarnPth) == prepared);
  }
}

// A lock the host refuses is said on standard error with the file it was for.
TEST(FaultSweepTest, RefusedLockIsReportedWithItsFile) {
  for (int k = 1; k < 20; ++k) {
    DoorRun run(Scenarios()[2], Op::kLock, k, Fault::kFail);
    if (run.host.fault_file != fixture::kUserName) continue;
    EXPECT_NE(run.host.console.find("ERROR...Could not update user 1 in USER.LST\r\n"),
              std::string::npos);
    EXPECT_EQ(testing::Unstamped(run.host.errors),
              "kovarn: C:\\BIM\\BILOG.BIN (C:\\BIM\\BILOG.BIN): no transfer logged\n"
              "kovarn: C:\\BBS\\DATA\\USER.LST (C:\\BBS\\DATA\\USER.LST): Input/output error\n");
    return;
  }
  ADD_FAILURE() << "no run locked USER.LST";
}

TEST(FaultSweepTest, NoSingleFailureBreaksTheBoard) {
  int runs = 0;
  for (const Scenario& scenario : Scenarios()) {
    for (int o = 0; o < static_cast<int>(Op::kCount); ++o) {
      Op op = static_cast<Op>(o);
      for (Fault fault : {Fault::kFail, Fault::kShort}) {
        if (fault == Fault::kShort && op != Op::kRead && op != Op::kWrite) continue;
        for (int k = 1; k < 10000; ++k) {
          DoorRun run(scenario, op, k, fault);
          if (run.host.Count(op) < k) break;  // the run no longer gets that far
          ++runs;
          std::string where = std::string(scenario.name) + ": " +
                              (fault == Fault::kShort ? "short " : "failed ") + OpName(op) + " #" +
                              std::to_string(k) + " on " + run.host.fault_file;
          EXPECT_EQ(run.exit_code, 0) << where;
          CheckOptions options;
          options.fault_injected = true;
          options.config_restore_failed = run.RestoreFailed(op, k);
          std::vector<std::string> errors = CheckRun(run.before, run.host, options);
          EXPECT_TRUE(errors.empty()) << where << Joined(errors) << "\nconsole:\n"
                                      << run.host.console;
          ExpectOneReportEach(run.host, where);
        }
      }
    }
  }
  EXPECT_GT(runs, 100);
}

}  // namespace
}  // namespace kovarn
