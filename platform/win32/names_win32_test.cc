#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32/win32_test_helpers.h"
#include "tests/door_process.h"

namespace kovarn {
namespace {

using testing::FindAll;
using testing::ScopedEnv;
using testing::TempTree;

std::string Mapped(std::string_view name) {
  wchar_t host[kHostPathRoom];
  if (!MapDosName(name, host)) return "<unmapped>";
  std::string bytes;
  DosFromWide(host, &bytes);
  return bytes;
}

TEST(Win32Names, DrivesAreRealUnlessMappedAndEitherSeparatorWorks) {
  ScopedEnv c("KOVARN_DRIVE_C", "Z:\\srv\\dos\\c");
  ScopedEnv d("KOVARN_DRIVE_D", "Z:\\srv\\dos\\d\\");
  ScopedEnv q("KOVARN_DRIVE_Q", nullptr);
  struct {
    std::string dos;
    std::string host;
  } cases[] = {
      {"C:\\BBS\\DATA\\STATUS.DAT", "Z:\\srv\\dos\\c\\BBS\\DATA\\STATUS.DAT"},
      {"c:/bbs//data\\status.dat\\", "Z:\\srv\\dos\\c\\bbs\\data\\status.dat"},
      {"C:BBS", "Z:\\srv\\dos\\c\\BBS"},
      {"C:", "Z:\\srv\\dos\\c"},
      {"d:\\BBS", "Z:\\srv\\dos\\d\\BBS"},
      {"Q:\\BBS\\STATUS.DAT", "Q:\\BBS\\STATUS.DAT"},
      {"q:/bbs/", "Q:\\bbs"},
      {"BBS\\DATA\\STATUS.DAT", "BBS\\DATA\\STATUS.DAT"},
      {"/BBS/DATA", "\\BBS\\DATA"},
      {"\\\\server\\share\\BBS", "\\\\server\\share\\BBS"},
      {"C:\\BBS\\\x8ERGER.TXT", "Z:\\srv\\dos\\c\\BBS\\\x8ERGER.TXT"},
  };
  for (const auto& c : cases) EXPECT_EQ(Mapped(c.dos), c.host) << c.dos;
  EXPECT_EQ(Mapped(std::string_view("C:\\A\0B", 6)), "<unmapped>");
  EXPECT_EQ(Mapped("C:\\" + std::string(kHostPathRoom, 'A')), "<unmapped>");
}

// Code page 437 inside the door, UTF-16 on the host: the name on disk is the letter it shows.
TEST(Win32Names, CodePage437NamesAreTheirLettersOnTheHost) {
  wchar_t wide[16];
  ASSERT_TRUE(WideFromDos("\x8E\x84\x81\xE1\x10", wide, 16));
  EXPECT_EQ(std::wstring(wide), L"\u00C4\u00E4\u00FC\u00DF\u0010");
  std::string bytes;
  EXPECT_TRUE(DosFromWide(L"\u00C4rger", &bytes));
  EXPECT_EQ(bytes, "\x8Erger");
  EXPECT_FALSE(DosFromWide(L"\u4E2D", &bytes));

  TempTree tree;
  ScopedEnv c("KOVARN_DRIVE_C", tree.path.c_str());
  Win32Platform host;
  FileHandle file = kNoFile;
  ASSERT_EQ(host.CreateOrEmpty("C:\\\x8ERGER.TXT", &file), Status::kOk);
  host.Close(file);
  EXPECT_NE(GetFileAttributesW((std::filesystem::path(tree.path) / L"\u00C4RGER.TXT").c_str()),
            INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(FindAll(host, "C:\\*.TXT"), std::vector<std::string>{"\x8ERGER.TXT"});
  // Case never matters on Windows, as on DOS.
  ASSERT_EQ(host.OpenExisting("c:\\\x8Erger.txt", &file), Status::kOk);
  host.Close(file);
}

TEST(Win32Names, TheCommandLineIsTheWordsBehindTheProgram) {
  struct {
    const wchar_t* process;
    const char* door;
  } cases[] = {
      {L"kovarn.exe Q 42 C:\\UP\\ C:\\BBS\\DATA\\UPLOADS.DIR 45 JOHN DOE",
       "Q 42 C:\\UP\\ C:\\BBS\\DATA\\UPLOADS.DIR 45 JOHN DOE"},
      {L"\"C:\\Program Files\\KO-VARN\\kovarn.exe\"  A\t1   x ", "A 1 x"},
      {L"\"C:\\door dir\\kovarn\"Q 1", "Q 1"},
      {L"kovarn.exe", ""},
      {L"kovarn.exe Q 1 \u00C4RGER", "Q 1 \x8E" "RGER"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommandLineFrom(c.process), c.door);
  }
}

}  // namespace
}  // namespace kovarn
