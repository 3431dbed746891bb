#include "handoff/bimodem_config.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "bbsfiles/sysop_log.h"
#include "handoff/kept_config.h"
#include "platform/memory/memory_platform.h"
#include "tests/report_lines.h"

namespace kovarn {
namespace {

constexpr char kCfg[] = "C:\\BIM\\BIMODEM.CFG";
constexpr char kLog[] = "C:\\BBS\\SYSOP.LOG";

// A record 0 whose every uninterpreted byte differs from its neighbours, so any stray
// change shows.
std::string ConfigImage(std::string_view receive_dir, std::string_view alt_dir) {
  std::string image(kBimodemConfigSize, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + 1);
  image[kReceiveDirAt] = static_cast<char>(receive_dir.size());
  image.replace(kReceiveDirAt + 1, receive_dir.size(), receive_dir);
  image[kAltReceiveDirAt] = static_cast<char>(alt_dir.size());
  image.replace(kAltReceiveDirAt + 1, alt_dir.size(), alt_dir);
  return image;
}

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    door.host = &host;
    door.ConfigPath.Assign("C:\\BIM\\");
    host.AddFile(kLog, "");
    ASSERT_TRUE(OpenSysopLog(door, kLog));
  }
  void Params(std::string_view third) {
    host.command_line = "A 1";
    if (!third.empty()) host.command_line += " " + std::string(third);
  }
  std::string ReceiveDirBytes() const {
    return host.FileBytes(kCfg).substr(kReceiveDirAt, 1 + kReceiveDirLength);
  }

  MemoryPlatform host;
  DoorState door;
  ConfigStorage storage;
};

struct PatchCase {
  const char* param3;
  const char* stored;       // the text the patched ReceiveDir holds, before the blank fill
  const char* receive_path;
};
void PrintTo(const PatchCase& c, std::ostream* os) { *os << "parameter 3 '" << c.param3 << "'"; }

class PatchTable : public ConfigTest, public ::testing::WithParamInterface<PatchCase> {};

TEST_P(PatchTable, StoresUploadPathBlankFilledAndRestoresAfterwards) {
  const PatchCase& c = GetParam();
  std::string original = ConfigImage("D:\\BIMODEM\\IN\\", "E:\\ALT IN\\") + "TAIL";
  host.AddFile(kCfg, original);
  Params(c.param3);

  ASSERT_TRUE(PrepareConfig(door, storage));
  EXPECT_TRUE(storage.Patched);
  EXPECT_EQ(host.console, "Updating BIMODEM.CFG...\r\n");
  std::string expected_field = std::string(1, '\x4F') + c.stored;
  expected_field.resize(1 + kReceiveDirLength, ' ');
  EXPECT_EQ(ReceiveDirBytes(), expected_field);
  EXPECT_EQ(door.ReceivePath, std::string_view(c.receive_path));
  EXPECT_EQ(door.AltReceivePath, std::string_view("E:\\ALTIN\\"));
  // Only the field changed; the bytes behind record 0 are never touched.
  std::string patched = host.FileBytes(kCfg);
  EXPECT_EQ(patched.substr(0, kReceiveDirAt), original.substr(0, kReceiveDirAt));
  EXPECT_EQ(patched.substr(kReceiveDirAt + 80), original.substr(kReceiveDirAt + 80));
  EXPECT_EQ(host.OpenHandles(), 2);  // SYSOP.LOG, and BIMODEM.CFG with the node lock

  RestoreConfig(door, storage);
  EXPECT_EQ(host.FileBytes(kCfg), original);
  EXPECT_EQ(host.OpenHandles(), 2);
  ReleaseConfig(door);
  EXPECT_EQ(host.OpenHandles(), 1);
}

const std::string k79(79, 'x');

INSTANTIATE_TEST_SUITE_P(
    Parameter3, PatchTable,
    ::testing::Values(PatchCase{"D:\\UPLOAD\\", "D:\\UPLOAD\\", "D:\\UPLOAD\\"},
                      PatchCase{"UP", "UP", "UP"}, PatchCase{"Uu", "Uu", "Uu"},
                      PatchCase{"U:\\", "U:\\", "U:\\"},
                      PatchCase{"", "", ""},  // missing: 79 blanks, an empty receive path
                      PatchCase{k79.c_str(), k79.c_str(), k79.c_str()}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(ConfigTest, UpperOrLowerUKeepsTheFileAsItIs) {
  for (const char* keep : {"U", "u"}) {
    SCOPED_TRACE(keep);
    std::string original = ConfigImage("D:\\UP LOAD\\ ", "  ");
    host.AddFile(kCfg, original);
    host.console.clear();
    Params(keep);
    int writes = host.Count(MemoryPlatform::Op::kWrite);

    ASSERT_TRUE(PrepareConfig(door, storage));
    EXPECT_FALSE(storage.Patched);
    EXPECT_EQ(host.console, "Using BIMODEM.CFG as it is...\r\n");
    EXPECT_EQ(host.Count(MemoryPlatform::Op::kWrite), writes);
    EXPECT_EQ(host.FileBytes(kCfg), original);
    EXPECT_EQ(door.ReceivePath, std::string_view("D:\\UPLOAD\\"));
    EXPECT_EQ(door.AltReceivePath, std::string_view(""));
    ReleaseConfig(door);  // the node lock, as the run's end lets go of it
  }
}

TEST_F(ConfigTest, LengthBytesAboveTheFieldReadAsSeventyNine) {
  std::string image = ConfigImage("", "");
  image.replace(kReceiveDirAt + 1, 79, std::string(79, 'R'));
  image[kReceiveDirAt] = static_cast<char>(200);
  image.replace(kAltReceiveDirAt + 1, 79, std::string(79, 'A'));
  image[kAltReceiveDirAt] = static_cast<char>(255);
  host.AddFile(kCfg, image);
  Params("U");
  ASSERT_TRUE(PrepareConfig(door, storage));
  EXPECT_EQ(door.ReceivePath, std::string_view(std::string(79, 'R')));
  EXPECT_EQ(door.AltReceivePath, std::string_view(std::string(79, 'A')));
}

TEST_F(ConfigTest, MissingOrReadOnlyFileIsAnErrorStop) {
  for (bool present : {false, true}) {
    SCOPED_TRACE(present ? "read-only" : "missing");
    host.console.clear();
    if (present) host.AddFile(kCfg, ConfigImage("", ""), /*read_only=*/true);
    ASSERT_TRUE(door.SysopLog.open || OpenSysopLog(door, kLog));
    Params("D:\\UP\\");
    std::string log_before = host.FileBytes(kLog);

    EXPECT_FALSE(PrepareConfig(door, storage));
    EXPECT_FALSE(storage.Patched);
    EXPECT_EQ(host.console, "ERROR!  Could not find BIMODEM.CFG!\r\n");
    EXPECT_EQ(host.FileBytes(kLog).substr(log_before.size()),
              "   \x03\x07KO-VARN ERROR: BIMODEM.CFG file not found.\r\n");
    EXPECT_FALSE(door.SysopLog.open);
    EXPECT_EQ(host.OpenHandles(), 0);
  }
}

// An image not read whole is never written back, whatever parameter 3 says.
TEST_F(ConfigTest, ShortFileIsAnErrorStopAndNeverWritten) {
  for (std::size_t size : {std::size_t{0}, std::size_t{200}, kBimodemConfigSize - 1}) {
    for (const char* param3 : {"D:\\UP\\", "U"}) {
      SCOPED_TRACE(std::to_string(size) + " " + param3);
      std::string short_file = ConfigImage("D:\\IN\\", "").substr(0, size);
      host.AddFile(kCfg, short_file);
      host.console.clear();
      if (!door.SysopLog.open) {
        ASSERT_TRUE(OpenSysopLog(door, kLog));
      }
      std::string log_before = host.FileBytes(kLog);
      Params(param3);

      EXPECT_FALSE(PrepareConfig(door, storage));
      EXPECT_FALSE(storage.Patched);
      EXPECT_EQ(host.FileBytes(kCfg), short_file);
      EXPECT_EQ(host.console, "ERROR!  BIMODEM.CFG is shorter than 553 bytes!\r\n");
      EXPECT_EQ(host.FileBytes(kLog).substr(log_before.size()),
                "   \x03\x07KO-VARN ERROR: BIMODEM.CFG shorter than 553 bytes.\r\n");
      EXPECT_FALSE(door.SysopLog.open);
      EXPECT_EQ(host.OpenHandles(), 0);
    }
  }
}

TEST_F(ConfigTest, FailedReadIsAnErrorStopAndNeverWritten) {
  std::string original = ConfigImage("D:\\IN\\", "");
  host.AddFile(kCfg, original);
  Params("D:\\UP\\");
  host.FailAt(MemoryPlatform::Op::kRead, 1);
  EXPECT_FALSE(PrepareConfig(door, storage));
  EXPECT_FALSE(storage.Patched);
  EXPECT_EQ(host.FileBytes(kCfg), original);
  EXPECT_EQ(host.console, "ERROR!  Could not read BIMODEM.CFG!\r\n");
  EXPECT_EQ(host.FileBytes(kLog), "   \x03\x07KO-VARN ERROR: BIMODEM.CFG could not be read.\r\n");
}

// The kept image is written under another name and renamed whole: a KO-VARN.SAV is there whole
// or not at all, whatever becomes of the run while it is written. One that cannot be given its
// name stops the door before the patch, and nothing is left of it.
TEST_F(ConfigTest, KeptImageIsThereWholeOrNotAtAll) {
  const std::string original = ConfigImage("D:\\IN\\", "");
  for (const bool rename_fails : {false, true}) {
    SCOPED_TRACE(rename_fails ? "rename fails" : "written");
    host.AddFile(kCfg, original);
    Params("D:\\UP\\");
    if (rename_fails) host.FailAt(MemoryPlatform::Op::kRename, 1);
    EXPECT_EQ(PrepareConfig(door, storage), !rename_fails);
    EXPECT_FALSE(host.HasFile("C:\\BIM\\KO-VARN.NEW"));
    if (rename_fails) {
      EXPECT_FALSE(host.HasFile("C:\\BIM\\KO-VARN.SAV"));
      EXPECT_EQ(host.FileBytes(kCfg), original);
    } else {
      EXPECT_EQ(host.FileBytes("C:\\BIM\\KO-VARN.SAV").size(), kKeptConfigSize);
      RestoreConfig(door, storage);
      ReleaseConfig(door);
    }
  }
}

// Whatever happened to record 0 while the transfer program ran, or when it never started,
// the image as first read goes back; the bytes behind it stay as the program left them.
TEST_F(ConfigTest, RestorePutsBackTheImageAsRead) {
  std::string original = ConfigImage("D:\\IN\\", "E:\\ALT\\");
  host.AddFile(kCfg, original + "TAIL");
  Params("D:\\UP\\");
  ASSERT_TRUE(PrepareConfig(door, storage));
  std::string changed_by_program(kBimodemConfigSize, 'B');
  host.AddFile(kCfg, changed_by_program + "NEWTAIL");

  RestoreConfig(door, storage);
  EXPECT_EQ(host.FileBytes(kCfg), original + "NEWTAIL");
}

// A write-back that fails leaves the caller's upload path in the file: the next patch would
// keep it as the sysop's own. The console, SYSOP.LOG and standard error say so, nothing is
// created, and the run goes on.
TEST_F(ConfigTest, RestoreThatFailsIsReported) {
  const struct {
    const char* what;
    std::string reason;
  } cases[] = {
      {"vanished", "No such file or directory"},
      {"read-only", "Permission denied"},
      {"write fails", "Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string what = c.what;
    host.AddFile(kCfg, ConfigImage("D:\\IN\\", ""));
    host.console.clear();
    host.errors.clear();
    const std::size_t log_before = host.FileBytes(kLog).size();
    Params("D:\\UP\\");
    ASSERT_TRUE(PrepareConfig(door, storage));
    const std::string patched = host.FileBytes(kCfg);
    if (what == "vanished") {
      ASSERT_EQ(host.RemoveFile(kCfg), Status::kOk);
    }
    if (what == "read-only") host.SetReadOnly(kCfg, true);
    if (what == "write fails") host.FailAt(MemoryPlatform::Op::kWrite, 1);

    RestoreConfig(door, storage);
    EXPECT_EQ(host.console, "Updating BIMODEM.CFG...\r\nERROR!  Could not write BIMODEM.CFG back!\r\n");
    EXPECT_EQ(host.FileBytes(kLog).substr(log_before),
              "   \x03\x07KO-VARN ERROR: BIMODEM.CFG not written back; it holds the upload path.\r\n");
    EXPECT_EQ(testing::Unstamped(host.errors), std::string("kovarn: ") + kCfg + " (" + kCfg + "): " + c.reason + "\n");
    EXPECT_TRUE(door.SysopLog.open);
    if (what == "vanished") {
      EXPECT_FALSE(host.HasFile(kCfg));
    } else {
      EXPECT_EQ(host.FileBytes(kCfg), patched);
    }
    // The kept image stays for the next run to put BIMODEM.CFG right.
    EXPECT_EQ(host.FileBytes("C:\\BIM\\KO-VARN.SAV").substr(kKeptConfigAt, kBimodemConfigSize),
              ConfigImage("D:\\IN\\", "").substr(0, kBimodemConfigSize));
    host.RemoveFile("C:\\BIM\\KO-VARN.SAV");
    ReleaseConfig(door);
    EXPECT_EQ(host.OpenHandles(), 1);
    host.SetReadOnly(kCfg, false);
  }
}

// A host path of any length names the file it names: nothing is cut at 79 characters.
TEST_F(ConfigTest, FileNameIsUsedWhole) {
  door.ConfigPath.Assign("/" + std::string(200, 'P') + "/");
  const std::string name = "/" + std::string(200, 'P') + "/BIMODEM.CFG";
  host.AddFile(name.substr(0, 79), ConfigImage("", ""));
  host.AddFile(name, ConfigImage("", ""));
  Params("D:\\UP\\");
  ASSERT_TRUE(PrepareConfig(door, storage));
  EXPECT_EQ(storage.ConfigName, std::string_view(name));
  EXPECT_EQ(host.FileBytes(name).substr(kReceiveDirAt + 1, 6), "D:\\UP\\");
  EXPECT_EQ(host.FileBytes(name.substr(0, 79)), ConfigImage("", ""));
}

// An upload path longer than the receive directory's 79 characters is never stored cut: the
// door stops before BIMODEM.CFG is opened, with its console and SYSOP.LOG lines.
TEST_F(ConfigTest, UploadPathLongerThanTheReceiveDirectoryStops) {
  std::string original = ConfigImage("C:\\STORED\\", "");
  host.AddFile(kCfg, original);
  Params(std::string(79, 'y') + "Z");
  int opens_before = host.Count(MemoryPlatform::Op::kOpen);
  EXPECT_FALSE(PrepareConfig(door, storage));
  EXPECT_EQ(host.console, "ERROR!  Upload path is longer than 79 characters!\r\n");
  EXPECT_EQ(testing::Unstamped(host.errors), "kovarn: " + std::string(kCfg) + " (" + std::string(kCfg) +
                             "): the upload path (parameter 3) has 80 characters; its receive "
                             "directory holds 79\n");
  EXPECT_EQ(host.FileBytes(kLog),
            "   \x03\x07KO-VARN ERROR: Upload path longer than 79 characters.\r\n");
  EXPECT_FALSE(door.SysopLog.open);
  EXPECT_EQ(host.Count(MemoryPlatform::Op::kOpen), opens_before);
  EXPECT_EQ(host.FileBytes(kCfg), original);
  EXPECT_FALSE(storage.Patched);
}

}  // namespace
}  // namespace kovarn
