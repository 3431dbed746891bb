// Whole runs of kovarn.exe on boards laid out on disk: each must end byte for byte as the same
// board booked on the in-memory host, with the console's bytes the same too.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "door/driver.h"
#include "handoff/bimodem_config.h"
#include "platform/win32/win32_test_helpers.h"
// After windows.h, which the helpers bring.
#include <tlhelp32.h>
#include "tests/door_fixture.h"
#include "tests/door_process.h"
#include "tests/report_lines.h"

namespace kovarn {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::RunProcess;
using testing::TempTree;
using testing::WindowsPath;

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::string_view rest = line;
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    words.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  return words;
}

// The fixture's board on disk: drive C: is tree/c.
class DiskBoard {
 public:
  explicit DiskBoard(const fixture::Bbs& bbs) : bbs_(bbs) {
    tree.MakeDir("c\\UP");
    tree.MakeDir("c\\ALT");
    for (const auto& [role, file] : bbs.files) {
      if (!file.present) continue;
      tree.Write(Rel(file.name), file.bytes);
      // An earlier call's log: a write in the run shows in its times however soon it comes.
      if (file.name.ends_with("BILOG.BIN")) tree.MakeOld(Rel(file.name));
      if (file.read_only) tree.SetMode(Rel(file.name), 0444);
    }
    // The fixture's transfer program: the stand-in, writing back the log it is named.
    tree.Write("program.txt", "rewrite-log\n");
  }

  static std::string Rel(std::string_view dos_name) {
    return "c\\" + std::string(dos_name.substr(3));
  }

  // The fixture's transfer program unless more names another.
  std::vector<std::string> Env(std::vector<std::string> more = {}) const {
    if (std::none_of(more.begin(), more.end(),
                     [](const std::string& e) { return e.starts_with("KOVARN_LAUNCHER="); })) {
      more.push_back("KOVARN_LAUNCHER=" + WindowsPath(KOVARN_STANDIN));
      more.push_back("KOVARN_STANDIN_SCENARIO=" + tree.Path("program.txt"));
    }
    more.push_back("KOVARN_DRIVE_C=" + tree.Path("c"));
    for (const auto& [name, value] : bbs_.environment) more.push_back(name + "=" + value);
    return more;
  }

  ProcessResult Run(const std::vector<std::string>& env, std::string_view command_line) const {
    return RunProcess(WindowsPath(KOVARN_EXE), Words(command_line), env,
                      {"KOVARN_LAUNCHER", "KOVARN_STOP_EVENT", "NO_COLOR"}, tree.path);
  }
  ProcessResult Run() const { return Run(Env(), bbs_.command_line); }

  // Every file and directory under drive C:, as the in-memory host would hold them.
  fixture::Snapshot Snapshot() const {
    MemoryPlatform host;
    const fs::path root = fs::path(tree.Path("c"));
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      std::string name = "C:\\" + fs::relative(entry.path(), root).string();
      std::replace(name.begin(), name.end(), '/', '\\');
      if (entry.is_directory()) {
        host.AddDirectory(name);
      } else {
        host.AddFile(name, tree.Read(Rel(name)));
      }
    }
    return fixture::TakeSnapshot(host);
  }

  TempTree tree;

 private:
  const fixture::Bbs& bbs_;
};

// The board as the in-memory host leaves it after one door run, and the console's bytes.
struct MemoryRun {
  fixture::Snapshot after;
  std::string console;
};
MemoryRun RunInMemory(const fixture::Bbs& bbs, bool stop_requested = false) {
  MemoryPlatform host;
  bbs.LayOn(host);
  host.stop_requested = stop_requested;
  RunDoor(host);
  return {fixture::TakeSnapshot(host), host.console};
}

void ExpectSameFiles(const fixture::Snapshot& disk, const fixture::Snapshot& memory) {
  for (const auto& [key, file] : memory) {
    auto found = disk.find(key);
    if (found == disk.end()) {
      ADD_FAILURE() << file.name << " is missing on disk";
      continue;
    }
    EXPECT_EQ(found->second.directory, file.directory) << file.name;
    EXPECT_TRUE(found->second.bytes == file.bytes) << file.name << " differs";
  }
  // Directories on the way to the files are laid on disk only.
  for (const auto& [key, file] : disk) {
    EXPECT_TRUE(memory.count(key) == 1 || file.directory) << file.name << " is only on disk";
  }
}

TEST(DoorRunWin32, BooksTheBoardAsTheInMemoryHostDoes) {
  const fixture::Bbs bbs = fixture::BookingBbs();
  DiskBoard disk(bbs);
  const fixture::Snapshot before = disk.Snapshot();
  const ProcessResult result = disk.Run();
  const MemoryRun memory = RunInMemory(bbs);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, memory.console);
  const fixture::Snapshot after = disk.Snapshot();
  ExpectSameFiles(after, memory.after);
  MemoryPlatform after_host;
  after_host.command_line = bbs.command_line;
  after_host.console = result.output;
  for (const auto& [key, file] : after) {
    if (file.directory) {
      after_host.AddDirectory(file.name);
    } else {
      after_host.AddFile(file.name, file.bytes);
    }
  }
  // The stand-in ran and wrote its log back during the run.
  after_host.launches.push_back({std::string(fixture::kBimodemCom), ""});
  after_host.RewriteFile(fixture::kBilogName, after_host.FileBytes(fixture::kBilogName));
  EXPECT_EQ(fixture::CheckRun(before, after_host), std::vector<std::string>{});
}

// USER.LST, a *.DIR file and SYSOP.LOG that another program holds open a while (deny-write, as
// an editor or a backup does) are waited for: the run books as if they had been free.
TEST(DoorRunWin32, FilesThatAnotherProgramHoldsAWhileAreWaitedFor) {
  const fixture::Bbs bbs = fixture::BookingBbs();
  DiskBoard disk(bbs);
  const fs::path drive = fs::path(disk.tree.Path("c"));
  std::vector<std::unique_ptr<testing::HeldOpen>> held;
  for (std::string_view name : {fixture::kUserName, fixture::kGeneralDir, fixture::kLogName}) {
    held.push_back(std::make_unique<testing::HeldOpen>(drive / DiskBoard::Rel(name).substr(2), 2000));
    ASSERT_TRUE(held.back()->held()) << name;
  }
  const ProcessResult result = disk.Run();
  const MemoryRun memory = RunInMemory(bbs);
  EXPECT_EQ(result.output, memory.console);
  EXPECT_EQ(result.errors, "");
  ExpectSameFiles(disk.Snapshot(), memory.after);
}

// kovarn.exe --check tells by the program's binary type whether Windows can start it: a 16-bit
// DOS BIMODEM.COM (mov ax,4C00h; int 21h) cannot start on 64-bit Windows without a launcher,
// and a launcher that is not there is named, not the program it would run.
TEST(DoorRunWin32, CheckTellsWhetherWindowsCanStartTheProgram) {
  const fixture::Bbs bbs = fixture::BookingBbs();
  DiskBoard disk(bbs);
  disk.tree.Write(DiskBoard::Rel(fixture::kProgramName), std::string("\xB8\x00\x4C\xCD\x21", 5));
  std::vector<std::string> args = {"--check"};
  for (const std::string& word : Words(bbs.command_line)) args.push_back(word);
  auto check = [&](const std::vector<std::string>& env) {
    return RunProcess(WindowsPath(KOVARN_EXE), args, disk.Env(env),
                      {"KOVARN_LAUNCHER", "KOVARN_STOP_EVENT"}, disk.tree.path);
  };
  const std::string program = std::string(fixture::kProgramName) + " (" +
                              WindowsPath(disk.tree.Path("c")) + "\\BIM\\BIMODEM.COM)";

  ProcessResult result = check({"NO_COLOR=1", "KOVARN_LAUNCHER="});
  EXPECT_EQ(result.exit_code, 1) << result.output;
  EXPECT_NE(result.output.find("  FAIL  BIMODEM.COM    " + program +
                               ": not runnable (a 16-bit DOS program, which 64-bit Windows "
                               "cannot start: set KOVARN_LAUNCHER to a launcher that runs it, "
                               "or run the board on 32-bit Windows)\r\n"),
            std::string::npos)
      << result.output;

  result = check({"NO_COLOR=1", "KOVARN_LAUNCHER=Z:\\nowhere\\dos-run.exe"});
  EXPECT_EQ(result.exit_code, 1) << result.output;
  EXPECT_NE(result.output.find("  FAIL  KOVARN_LAUNCHER missing (Z:\\nowhere\\dos-run.exe: "),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("FAIL  BIMODEM.COM"), std::string::npos) << result.output;

  result = check({"NO_COLOR=1", "KOVARN_LAUNCHER=" + WindowsPath(KOVARN_STANDIN)});
  EXPECT_NE(result.output.find("  OK    BIMODEM.COM    " + program + ": runs as " +
                               WindowsPath(KOVARN_STANDIN) + "\r\n"),
            std::string::npos)
      << result.output;
}

// kovarn_inspect.exe takes its arguments from the process's UTF-16 command line in code page
// 437, as the door does: "\u00C4RGER.DIR" on the command line is the file the door names
// "\x8ERGER.DIR", and shows as the same records as a plain name.
TEST(DoorRunWin32, InspectTakesCodePage437NamesFromTheCommandLine) {
  const fixture::Bbs bbs = fixture::BookingBbs();
  TempTree tree;
  tree.Write("c\\DATA\\GENERAL.DIR", bbs.files.at("general").bytes);
  const fs::path umlaut = fs::path(tree.Path("c")) / "DATA" / L"\u00C4RGER.DIR";
  fs::copy_file(fs::path(tree.Path("c")) / "DATA" / "GENERAL.DIR", umlaut);
  auto inspect = [&](const std::string& name) {
    return RunProcess(WindowsPath(std::string(KOVARN_BUILD_DIR) + "/kovarn_inspect.exe"),
                      {"dir", name}, {"KOVARN_DRIVE_C=" + tree.Path("c")}, {}, tree.path);
  };
  const ProcessResult plain = inspect("C:\\DATA\\GENERAL.DIR");
  ASSERT_EQ(plain.exit_code, 0) << plain.errors;
  // The test's own narrow text reaches the command line in the ANSI code page (1252 here).
  const std::string name = "C:\\DATA\\\xC4RGER.DIR";
  ASSERT_EQ(fs::path(name).wstring(), L"C:\\DATA\\\u00C4RGER.DIR");
  const ProcessResult letters = inspect(name);
  EXPECT_EQ(letters.exit_code, 0) << letters.errors;
  EXPECT_EQ(letters.output, plain.output);
}

// The hand-off: the stand-in sees BIMODEM.CFG with the caller's upload directory and the path
// files in place, is given the command text with byte 16, and BIMODEM.CFG is put back after it.
TEST(DoorRunWin32, TheTransferProgramSeesThePatchedConfigurationAndItIsPutBack) {
  fixture::Bbs bbs = fixture::SmallBbs();
  bbs.command_line = "Q 2 C:\\UPLOAD\\ C:\\BBS\\DATA\\UPLOADS.DIR 45 JOHN DOE";
  DiskBoard disk(bbs);
  disk.tree.Write("scenario.txt", "record " + disk.tree.Path("seen") + "\nkeep-log\n");
  const ProcessResult result =
      disk.Run(disk.Env({"KOVARN_LAUNCHER=" + WindowsPath(KOVARN_STANDIN),
                         "KOVARN_STANDIN_SCENARIO=" + disk.tree.Path("scenario.txt")}),
               bbs.command_line);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.output.find("Returning to Telegard!\r\n"), std::string::npos) << result.output;

  EXPECT_EQ(disk.tree.Read("seen"), "/T45 /\x10" "C:\\BIM\\BILOG.BIN");
  const std::string seen_cfg = disk.tree.Read("seen.cfg");
  ASSERT_EQ(seen_cfg.size(), kBimodemConfigSize);
  EXPECT_EQ(seen_cfg.substr(kReceiveDirAt + 1, 10), "C:\\UPLOAD\\");
  EXPECT_EQ(disk.tree.Read("seen.pth"), "BIMODEM.PTH\nBMPATH.OLD\n");
  EXPECT_EQ(disk.tree.Read(DiskBoard::Rel(fixture::kConfigName)), bbs.files.at("config").bytes);
}

bool Ended(const std::string& pid_text) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(pid_text)));
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// Wine cannot deliver console stop events to a process; the named event asks the same.
class StopEvent {
 public:
  StopEvent() {
    name_ = "kovarn-test-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount64());
    event_ = CreateEventA(nullptr, TRUE, FALSE, name_.c_str());
  }
  ~StopEvent() { CloseHandle(event_); }
  std::string Setting() const { return "KOVARN_STOP_EVENT=" + name_; }
  void Set() { SetEvent(event_); }

 private:
  std::string name_;
  HANDLE event_;
};

// The log holds an earlier call's transfers: nothing of it is booked, as on the in-memory host.
TEST(DoorRunWin32, AStopBeforeTheLaunchLaunchesNothingAndBooksNothing) {
  const fixture::Bbs bbs = fixture::BookingBbs();
  DiskBoard disk(bbs);
  disk.tree.Write("scenario.txt", "record " + disk.tree.Path("seen") + "\n");
  StopEvent stop;
  stop.Set();
  const ProcessResult result = disk.Run(
      disk.Env({stop.Setting(), "KOVARN_LAUNCHER=" + WindowsPath(KOVARN_STANDIN),
                "KOVARN_STANDIN_SCENARIO=" + disk.tree.Path("scenario.txt")}),
      bbs.command_line);
  const MemoryRun memory = RunInMemory(bbs, /*stop_requested=*/true);
  // Standard error says why nothing was booked.
  EXPECT_EQ(result.output, memory.console);
  EXPECT_EQ(testing::Unstamped(result.errors).rfind("kovarn: C:\\BIM\\BILOG.BIN (", 0), 0u)
      << result.errors;
  EXPECT_FALSE(disk.tree.Exists("seen"));
  ExpectSameFiles(disk.Snapshot(), memory.after);
}

// A transfer program that leaves BILOG.BIN as it was, and one that cannot be started: the log,
// an earlier call's, is not booked: the file base and the statistics stay as they were and
// SYSOP.LOG gets the one line.
TEST(DoorRunWin32, ALogThisCallDidNotWriteIsNotBooked) {
  const fixture::Bbs bbs = fixture::BookingBbs();
  const struct {
    const char* what;
    std::string launcher;
    std::string reason;
  } cases[] = {
      {"the program leaves the log alone", WindowsPath(KOVARN_STANDIN),
       "the transfer program left it as it was"},
      {"the launcher is not there", "C:\\NOWHERE\\DOSBOX.EXE",
       "no transfer program ran in this call"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DiskBoard disk(bbs);
    disk.tree.Write("scenario.txt", "keep-log\n");
    fixture::Snapshot expected = disk.Snapshot();
    const ProcessResult result = disk.Run(
        disk.Env({"KOVARN_LAUNCHER=" + c.launcher,
                  "KOVARN_STANDIN_SCENARIO=" + disk.tree.Path("scenario.txt")}),
        bbs.command_line);
    EXPECT_NE(result.output.find("Updating Filebase Records...\r\nERROR...BILOG.BIN was not "
                                 "written by this call: nothing booked.\r\n"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.errors.find("BILOG.BIN): " + c.reason), std::string::npos) << result.errors;
    std::string& log = expected.at(MemoryPlatform::Key(fixture::kLogName)).bytes;
    log.erase(log.find('\x1a'));
    log += "   \x03\x07<<KO-VARN ERROR>> BILOG.BIN not written by this call; nothing booked.\r\n";
    const fixture::Snapshot after = disk.Snapshot();
    for (std::string_view name : {fixture::kGeneralDir, fixture::kUploadsDir, fixture::kUserName,
                                  fixture::kZlogName, fixture::kBilogName, fixture::kLogName}) {
      const std::string key = MemoryPlatform::Key(name);
      EXPECT_TRUE(after.at(key).bytes == expected.at(key).bytes) << name << " differs";
    }
  }
}

// A stop while the transfer program runs is passed on; a program that does not end is ended
// with its whole job after the wait, and the door books what the log holds.
TEST(DoorRunWin32, AStopThroughTheNamedEventWhileTheTransferProgramRuns) {
  fixture::Bbs bbs = fixture::BookingBbs();
  bbs.command_line = "Q 2 C:\\UPLOAD\\ C:\\BBS\\DATA\\UPLOADS.DIR 45 JOHN DOE";
  DiskBoard disk(bbs);
  disk.tree.Write("scenario.txt",
                  "keep-log\nignore-term\nrecord " + disk.tree.Path("seen") + "\nsleep 60000\n");
  StopEvent stop;
  ProcessResult result;
  std::thread door([&] {
    result = disk.Run(
        disk.Env({stop.Setting(), "KOVARN_LAUNCHER=" + WindowsPath(KOVARN_STANDIN),
                  "KOVARN_STANDIN_SCENARIO=" + disk.tree.Path("scenario.txt")}),
        bbs.command_line);
  });
  for (int i = 0; i < 400 && !disk.tree.Exists("seen"); ++i) Sleep(50);
  const auto asked = std::chrono::steady_clock::now();
  stop.Set();
  door.join();
  const auto took = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(disk.tree.Exists("seen"));
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.output.find("Returning to Telegard!\r\n"), std::string::npos) << result.output;
  EXPECT_EQ(disk.tree.Read(DiskBoard::Rel(fixture::kConfigName)), bbs.files.at("config").bytes);
  EXPECT_TRUE(Ended(disk.tree.Read("seen.pid")));  // the stand-in did not outlive the door
}

// The process that started the one given, as the system lists it; 0 when it is not listed.
DWORD ParentOf(DWORD pid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID == pid) parent = entry.th32ParentProcessID;
  }
  CloseHandle(snapshot);
  return parent;
}

// The door ended from outside (TerminateProcess, as the task manager or a crash ends it) while
// the transfer program runs: the program's job goes with the door, so nothing of the run is left
// to write into the board after it.
TEST(DoorRunWin32, NoProcessOfTheRunOutlivesADoorThatIsEnded) {
  fixture::Bbs bbs = fixture::BookingBbs();
  DiskBoard disk(bbs);
  disk.tree.Write("scenario.txt",
                  "keep-log\nrecord " + disk.tree.Path("seen") + "\nsleep 60000\n");
  ProcessResult result;
  std::thread door([&] {
    result = disk.Run(disk.Env({"KOVARN_LAUNCHER=" + WindowsPath(KOVARN_STANDIN),
                                "KOVARN_STANDIN_SCENARIO=" + disk.tree.Path("scenario.txt")}),
                      bbs.command_line);
  });
  // The stand-in writes "seen" last, so once it is there "seen.pid" is whole.
  for (int i = 0; i < 400 && !disk.tree.Exists("seen"); ++i) Sleep(50);
  ASSERT_TRUE(disk.tree.Exists("seen"));
  const std::string program = disk.tree.Read("seen.pid");
  const DWORD door_pid = ParentOf(static_cast<DWORD>(std::stoul(program)));
  HANDLE door_process = OpenProcess(PROCESS_TERMINATE, FALSE, door_pid);
  ASSERT_NE(door_process, nullptr);
  TerminateProcess(door_process, 9);
  CloseHandle(door_process);
  door.join();
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i, Sleep(50)) ended = Ended(program);
  EXPECT_TRUE(ended) << "the transfer program outlived the door";
  if (!ended) {
    HANDLE left = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(std::stoul(program)));
    if (left != nullptr) TerminateProcess(left, 1);
    if (left != nullptr) CloseHandle(left);
  }
}

// The transfer program's job: the door waits for what the program left running, and a stop
// ends all of it.
TEST(DoorRunWin32, TheWholeTreeOfTheTransferProgramIsWaitedForAndEnded) {
  fixture::Bbs bbs = fixture::BookingBbs();
  DiskBoard disk(bbs);
  const std::string launcher = "KOVARN_LAUNCHER=" + WindowsPath(KOVARN_STANDIN);
  const std::string scenario = "KOVARN_STANDIN_SCENARIO=" + disk.tree.Path("scenario.txt");

  disk.tree.Write("scenario.txt", "keep-log\nspawn " + disk.tree.Path("late.txt") + "\n");
  disk.tree.Write("late.txt", "keep-log\nsleep 1500\nrecord " + disk.tree.Path("late") + "\n");
  ProcessResult result = disk.Run(disk.Env({launcher, scenario}), bbs.command_line);
  EXPECT_TRUE(disk.tree.Exists("late")) << result.output;
  EXPECT_NE(result.output.find("Returning to Telegard!\r\n"), std::string::npos) << result.output;

  disk.tree.Write("late.txt", "keep-log\nignore-term\nrecord " + disk.tree.Path("stuck") +
                                  "\nsleep 60000\n");
  StopEvent stop;
  std::thread door([&] { result = disk.Run(disk.Env({stop.Setting(), launcher, scenario}),
                                          bbs.command_line); });
  for (int i = 0; i < 400 && !disk.tree.Exists("stuck"); ++i) Sleep(50);
  stop.Set();
  door.join();
  ASSERT_TRUE(disk.tree.Exists("stuck"));
  EXPECT_TRUE(Ended(disk.tree.Read("stuck.pid")));
  EXPECT_NE(result.output.find("Returning to Telegard!\r\n"), std::string::npos) << result.output;
}

std::vector<std::string> Pieces(const std::string& bytes, std::size_t size) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < bytes.size(); at += size) pieces.push_back(bytes.substr(at, size));
  std::sort(pieces.begin(), pieces.end());
  return pieces;
}

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find("\r\n", at);
    end = end == std::string::npos ? bytes.size() : end + 2;
    lines.push_back(bytes.substr(at, end - at));
    at = end;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Two nodes book into one board at once: what they book together is what they book one after
// the other, whichever order their records took.
TEST(DoorRunWin32, TwoNodesBookIntoOneBoardAtOnce) {
  fixture::Bbs bbs = fixture::BookingBbs();
  // The second node's transfer program directory, and its caller (user 3).
  for (const char* role : {"config", "bimodem.com", "bilog", "bimodem.pth", "ko-varn.pth"}) {
    fixture::BbsFile copy = bbs.files.at(role);
    copy.name.replace(0, 6, "C:\\BI2");
    bbs.files[std::string(role) + "2"] = copy;
  }
  DiskBoard disk(bbs);
  const std::string second_line = "Q 3 U C:\\BBS\\DATA\\UPLOADS.DIR 45 MARY ANN";
  ProcessResult first, second;
  std::thread one([&] { first = disk.Run(); });
  std::thread two([&] { second = disk.Run(disk.Env({"KVCFG=C:\\BI2"}), second_line); });
  one.join();
  two.join();
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(second.exit_code, 0);

  // Each node books a record in one step under its lock, so the board ends as after the two
  // runs in one order or the other (the second node may find the first one's upload).
  fixture::Snapshot orders[2];
  for (int order = 0; order < 2; ++order) {
    MemoryPlatform host;
    bbs.LayOn(host);
    for (int node = 0; node < 2; ++node) {
      const bool second_node = (node == 1) != (order == 1);
      host.command_line = second_node ? second_line : bbs.command_line;
      host.environment["KVCFG"] = second_node ? "C:\\BI2" : std::string(fixture::kConfigEnv);
      RunDoor(host);
    }
    orders[order] = fixture::TakeSnapshot(host);
  }
  const fixture::Snapshot after = disk.Snapshot();
  auto same = [&](std::string_view name, auto&& view) {
    const std::string key = MemoryPlatform::Key(name);
    const auto now = view(after.at(key).bytes);
    EXPECT_TRUE(now == view(orders[0].at(key).bytes) || now == view(orders[1].at(key).bytes))
        << name;
  };
  auto whole = [](const std::string& bytes) { return bytes; };
  same(fixture::kGeneralDir, whole);
  same(fixture::kUserName, whole);
  same(fixture::kZlogName, whole);
  same(fixture::kUploadsDir, [](const std::string& bytes) { return Pieces(bytes, 146); });
  same(fixture::kLogName, Lines);
  if (::testing::Test::HasFailure()) {
    const std::string key = MemoryPlatform::Key(fixture::kLogName);
    std::string shown;
    for (const auto& line : Lines(after.at(key).bytes)) shown += "  now: " + line;
    for (int order = 0; order < 2; ++order) {
      for (const auto& line : Lines(orders[order].at(key).bytes)) {
        shown += "  order " + std::to_string(order) + ": " + line;
      }
    }
    ADD_FAILURE() << "SYSOP.LOG's lines:\n" << shown;
  }
}

}  // namespace
}  // namespace kovarn
