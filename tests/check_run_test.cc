// `kovarn --check` on the sample board and on boards with one set-up mistake each: the verdict,
// the line that names the file, its host path and the reason, and a board left as it was.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/door_process.h"

namespace kovarn {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::TempTree;

namespace fs = std::filesystem;

const std::vector<std::string> kParameters = {"Q", "2", "C:\\BBS\\UPLOAD\\",
                                              "C:\\BBS\\DATA\\UPLOADS.DIR", "45", "JOHN", "DOE"};

// Every entry of the tree: a file's bytes, a link's target, a directory and its mode.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(entry.path(), root).string();
    const auto mode = std::to_string(static_cast<unsigned>(entry.symlink_status().permissions()));
    if (entry.is_symlink()) {
      entries[rel] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[rel] = "directory " + mode;
    } else {
      std::string bytes;
      if (FILE* f = std::fopen(entry.path().c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
        std::fclose(f);
      }
      entries[rel] = mode + " " + bytes;
    }
  }
  return entries;
}

// The sample board with DOS names on drive C:, and the door's environment for it.
struct Board {
  TempTree tree;
  std::string c;  // the host directory of drive C:
  std::vector<std::string> env;

  Board() {
    const std::string sample = std::string(KOVARN_BUILD_DIR) + "/kovarn_sample";
    ProcessResult made = RunProcess(sample, {tree.path, "dos"});
    EXPECT_EQ(made.exit_code, 0) << made.errors;
    c = tree.path + "/c";
    env = {"KOVARN_DRIVE_C=" + c, "BBS=C:\\BBS", "KVCFG=C:\\BIMODEM", "NO_COLOR=1"};
  }

  ProcessResult Check(const std::vector<std::string>& parameters = kParameters,
                      const std::vector<std::string>& more_env = {}) {
    std::vector<std::string> args = {"--check"};
    args.insert(args.end(), parameters.begin(), parameters.end());
    std::vector<std::string> with;
    for (const std::string& entry : env) {
      const std::string name = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      for (const std::string& more : more_env) replaced = replaced || more.rfind(name, 0) == 0;
      if (!replaced) with.push_back(entry);
    }
    with.insert(with.end(), more_env.begin(), more_env.end());
    return RunProcess(KOVARN_EXE, args, with, {"KOVARN_LAUNCHER", "KOVARN_DRIVE_D"}, tree.path);
  }
};

struct CheckRun : ::testing::Test, Board {};

std::vector<std::string> Lines(const std::string& output) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < output.size();) {
    std::size_t end = output.find("\r\n", at);
    if (end == std::string::npos) end = output.size();
    lines.push_back(output.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TEST_F(CheckRun, GoodBoardIsOkLineByLineAndUnchanged) {
  const auto before = Snapshot(tree.path);
  ProcessResult result = Check();
  EXPECT_EQ(result.exit_code, 0) << result.output;
  const std::vector<std::string> lines = Lines(result.output);
  ASSERT_GE(lines.size(), 15u) << result.output;
  EXPECT_EQ(lines.front(), std::string("KO-VARN set-up check, kovarn ") + KOVARN_VERSION +
                               ": nothing is changed");
  EXPECT_EQ(lines.back(), "Verdict: a door run with these parameters would get through.");
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("  OK    ", 0), 0u) << lines[i];
  }
  for (const char* expected :
       {"  OK    STATUS.DAT     C:\\BBS\\STATUS.DAT (", "  OK    USER.LST       ",
        "4 records; user 2 is \"JOHN DOE\"", "/c/bimodem/BIMODEM.COM): runs as ",
        "  OK    BIMODEM.CFG    C:\\BIMODEM\\BIMODEM.CFG (", "whole, writable, not in use"}) {
    EXPECT_NE(result.output.find(expected), std::string::npos) << expected << "\n" << result.output;
  }
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(Snapshot(tree.path), before);
}

// One set-up mistake a case: the check ends with 1, one FAIL line names the file, where it lies
// on the host and why, and nothing of the board changes.
TEST_F(CheckRun, EachMistakeIsNamedWithItsHostPathAndReason) {
  struct Case {
    const char* what;
    std::function<void(Board&)> spoil;
    std::vector<std::string> parameters;
    std::vector<std::string> env;
    std::function<std::string(const Board&)> line;
  };
  const Case cases[] = {
      {"STATUS.DAT missing", [](Board& t) { fs::remove(t.c + "/bbs/STATUS.DAT"); }, kParameters, {},
       [](const Board& t) {
         return "  FAIL  STATUS.DAT     C:\\BBS\\STATUS.DAT (" + t.c +
                "/bbs/STATUS.DAT): missing (No such file or directory)";
       }},
      {"STATUS.DAT short", [](Board& t) { fs::resize_file(t.c + "/bbs/STATUS.DAT", 5000); },
       kParameters, {},
       [](const Board& t) {
         return "  FAIL  STATUS.DAT     C:\\BBS\\STATUS.DAT (" + t.c +
                "/bbs/STATUS.DAT): 5000 bytes, less than one 5666-byte record";
       }},
      {"SYSOP.LOG missing", [](Board& t) { fs::remove(t.c + "/bbs/SYSOP.LOG"); }, kParameters, {},
       [](const Board& t) {
         return "  FAIL  SYSOP.LOG      C:\\BBS\\SYSOP.LOG (" + t.c +
                "/bbs/SYSOP.LOG): missing (No such file or directory)";
       }},
      {"USER.LST read-only",
       [](Board& t) { fs::permissions(t.c + "/bbs/data/USER.LST", fs::perms::owner_read); },
       kParameters, {},
       [](const Board& t) {
         return "  FAIL  USER.LST       C:\\BBS\\DATA\\USER.LST (" + t.c +
                "/bbs/data/USER.LST): read-only (Permission denied)";
       }},
      {"a directory for ZLOG.DAT",
       [](Board& t) {
         fs::remove(t.c + "/bbs/data/ZLOG.DAT");
         fs::create_directory(t.c + "/bbs/data/ZLOG.DAT");
       },
       kParameters, {},
       [](const Board& t) {
         return "  FAIL  ZLOG.DAT       C:\\BBS\\DATA\\ZLOG.DAT (" + t.c +
                "/bbs/data/ZLOG.DAT): a directory (Is a directory)";
       }},
      {"a drive not mapped", [](Board&) {}, kParameters, {"KVCFG=D:\\BIMODEM"},
       [](const Board&) {
         return "  FAIL  BIMODEM.CFG    D:\\BIMODEM\\BIMODEM.CFG: drive D: is not mapped (set "
                "KOVARN_DRIVE_D)";
       }},
      {"BIMODEM.COM missing", [](Board& t) { fs::remove(t.c + "/bimodem/BIMODEM.COM"); },
       kParameters, {},
       [](const Board& t) {
         return "  FAIL  BIMODEM.COM    C:\\BIMODEM\\BIMODEM.COM (" + t.c +
                "/bimodem/BIMODEM.COM): missing (No such file or directory)";
       }},
      {"BIMODEM.COM not runnable",
       [](Board& t) {
         fs::remove(t.c + "/bimodem/BIMODEM.COM");
         std::FILE* f = std::fopen((t.c + "/bimodem/BIMODEM.COM").c_str(), "w");
         std::fclose(f);
       },
       kParameters, {},
       [](const Board& t) {
         return "  FAIL  BIMODEM.COM    C:\\BIMODEM\\BIMODEM.COM (" + t.c +
                "/bimodem/BIMODEM.COM): not runnable (Permission denied)";
       }},
      {"a launcher that is not there", [](Board&) {}, kParameters,
       {"KOVARN_LAUNCHER=/nonexistent/dosbox-run"},
       [](const Board&) {
         return "  FAIL  KOVARN_LAUNCHER missing (/nonexistent/dosbox-run: No such file or "
                "directory)";
       }},
      {"an upload directory that is not there", [](Board&) {},
       {"Q", "2", "C:\\BBS\\NOWHERE\\", "C:\\BBS\\DATA\\UPLOADS.DIR", "45", "JOHN", "DOE"}, {},
       [](const Board& t) {
         return "  FAIL  parameter 3    C:\\BBS\\NOWHERE\\ (" + t.c + "/bbs/NOWHERE): missing";
       }},
      {"an upload directory too long for BIMODEM.CFG", [](Board&) {},
       {"Q", "2", "C:\\" + std::string(80, 'U') + "\\", "C:\\BBS\\DATA\\UPLOADS.DIR", "45"}, {},
       [](const Board& t) {
         return "  FAIL  parameter 3    C:\\" + std::string(80, 'U') + "\\ (" + t.c + "/" +
                std::string(80, 'U') +
                "): longer than the 79 characters of BIMODEM.CFG's receive directory";
       }},
      {"a *.DIR file without a whole header",
       [](Board& t) { fs::resize_file(t.c + "/bbs/data/UPLOADS.DIR", 100); }, kParameters, {},
       [](const Board& t) {
         return "  FAIL  parameter 4    C:\\BBS\\DATA\\UPLOADS.DIR (" + t.c +
                "/bbs/data/UPLOADS.DIR): 100 bytes, less than one 146-byte record";
       }},
      {"a user who is not in USER.LST", [](Board&) {},
       {"Q", "9", "C:\\BBS\\UPLOAD\\", "C:\\BBS\\DATA\\UPLOADS.DIR", "45", "JOHN", "DOE"}, {},
       [](const Board& t) {
         return "  FAIL  USER.LST       C:\\BBS\\DATA\\USER.LST (" + t.c +
                "/bbs/data/USER.LST): 4 records; user 9 (parameter 2) is not one of them";
       }},
      {"no parameters", [](Board&) {}, {}, {},
       [](const Board&) {
         return "  FAIL  parameters     none given: the door would only show its parameter help. "
                "Give the line the BBS passes, such as: Q 1 C:\\BBS\\UPLOAD\\ "
                "C:\\BBS\\DATA\\UPLOADS.DIR 45 JOHN DOE";
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Board board;
    k.spoil(board);
    const auto before = Snapshot(board.tree.path);
    ProcessResult result = board.Check(k.parameters, k.env);
    EXPECT_EQ(result.exit_code, 1);
    const std::vector<std::string> lines = Lines(result.output);
    EXPECT_NE(std::find(lines.begin(), lines.end(), k.line(board)), lines.end())
        << k.line(board) << "\n" << result.output;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Verdict: ", 0), 0u);
    EXPECT_NE(lines.back().find(": a door run with these parameters would not get through."),
              std::string::npos);
    EXPECT_EQ(Snapshot(board.tree.path), before);
  }
}

// Records an earlier run left in the transfer log are booked again by the next run: a note, not
// a promise that the transfer program empties the log.
TEST_F(CheckRun, RecordsLeftInTheLogAreSaidToBeBookedAgain) {
  const std::string log = c + "/bimodem/BILOG.BIN";
  for (const auto& [records, finding] :
       {std::pair<int, std::string>{1, "1 record left from an earlier run: a door run books it again"},
        {3, "3 records left from an earlier run: a door run books them again"}}) {
    std::FILE* f = std::fopen(log.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string bytes(236 * records + 17, '\0');
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    const auto before = Snapshot(tree.path);
    ProcessResult result = Check();
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find("  NOTE  BILOG.BIN      C:\\BIMODEM\\BILOG.BIN (" + log + "): " +
                                 finding + "\r\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(Snapshot(tree.path), before);
  }
}

// While another node's run holds BIMODEM.CFG, the check says so; its look takes nothing away.
TEST_F(CheckRun, ConfigurationHeldByAnotherNodeIsInUse) {
  const std::string config = c + "/bimodem/BIMODEM.CFG";
  const int fd = open(config.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(std::uint64_t{1} << 40);
  lock.l_len = 1;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
  const auto before = Snapshot(tree.path);
  ProcessResult result = Check();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.output.find("  FAIL  BIMODEM.CFG    C:\\BIMODEM\\BIMODEM.CFG (" + config +
                               "): in use by another node: each node needs a KVCFG directory "
                               "of its own\r\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(Snapshot(tree.path), before);
  close(fd);
}

}  // namespace
}  // namespace kovarn
