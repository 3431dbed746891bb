/*
 * Checks the two-way conversion between code page 437 and UTF-16, the mapping of DOS names to host
 * paths, and the splitting of the command line. Text goes in and out of the conversion functions
 * directly; two of the tests then repeat the point on real files, with drive C mapped to a
 * temporary tree and a Win32Platform opening and listing there.
 */
#include <algorithm>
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

// A failed mapping comes back as "<unmapped>", which no Windows path can be, so one comparison
// covers both outcomes. The result of DosFromWide is dropped: a lost letter would show as '?' in
// the compared text.
std::string Mapped(std::string_view name) {
  wchar_t host[kHostPathRoom];
  if (!MapDosName(name, host)) return "<unmapped>";
  std::string bytes;
  DosFromWide(host, &bytes);
  return bytes;
}

TEST(Win32Names, DrivesAreRealUnlessMappedAndEitherSeparatorWorks) {
  ScopedEnv c("KOVARN_DRIVE_C", "Z:\\srv\\dos\\c");
  // This root ends in a separator and C's does not: joining a component must give exactly one in
  // both cases.
  ScopedEnv d("KOVARN_DRIVE_D", "Z:\\srv\\dos\\d\\");
  // The Q cases expect the real root Q:\, so no variable may redirect that drive.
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
  // The length is spelled out because a plain literal would end at the NUL: C, :, \, A, NUL and B
  // make 6.
  EXPECT_EQ(Mapped(std::string_view("C:\\A\0B", 6)), "<unmapped>");
  EXPECT_EQ(Mapped("C:\\" + std::string(kHostPathRoom, 'A')), "<unmapped>");
}

// Code page 437 inside the door, UTF-16 on the host: the name on disk is the letter it shows.
TEST(Win32Names, CodePage437NamesAreTheirLettersOnTheHost) {
  wchar_t wide[16];
  // Byte 0x10 is expected as the control character U+0010, not as the arrow a DOS screen draws for
  // it.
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

// A letter that code page 437 lacks is never replaced by one it has (Windows' "best fit" makes
// \u0100 an A and \u0141 an L): such a name, from a listing, the environment or the command line,
// names no file, never the file of a look-alike name beside it.
TEST(Win32Names, NameWithoutCodePage437SpellingIsNoFile) {
  struct {
    const wchar_t* wide;
    const char* dos;
  } cases[] = {
      {L"\u0100PPLE.DIR", "?PPLE.DIR"},
      {L"\u0141\u00F3d\u017A.DIR", "?\xA2" "d?.DIR"},
  };
  for (const auto& c : cases) {
    std::string bytes;
    EXPECT_FALSE(DosFromWide(c.wide, &bytes)) << c.dos;
    EXPECT_EQ(bytes, c.dos);
  }

  TempTree tree;
  ScopedEnv c("KOVARN_DRIVE_C", tree.path.c_str());
  // The look-alikes exist first, so a best-fit conversion would find a file and fail the checks
  // below.
  tree.Write("ABBS/STATUS.DAT", "look-alike");
  tree.Write("DATA/APPLE.DIR", "");
  tree.Write("DATA/LODZ.DIR", "");
  const std::filesystem::path root(tree.path);
  std::filesystem::create_directories(root / L"\u0100BBS");
  for (const wchar_t* name : {L"\u0100BBS\\STATUS.DAT", L"DATA\\\u0100PPLE.DIR",
                              L"DATA\\\u0141\u00F3d\u017A.DIR"}) {
    HANDLE made = CreateFileW((root / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    CloseHandle(made);
  }
  SetEnvironmentVariableW(L"BBS", L"C:\\\u0100BBS");
  Win32Platform host;
  Text255 bbs;
  // The call succeeds although a letter was lost: the '?' in the value is what keeps it from
  // naming a file.
  EXPECT_TRUE(host.GetEnvironment("BBS", &bbs));
  SetEnvironmentVariableW(L"BBS", nullptr);
  EXPECT_EQ(bbs.view(), "C:\\?BBS");
  FullName status(bbs.view());
  status.Append("\\STATUS.DAT");
  FileHandle file = kNoFile;
  EXPECT_EQ(host.OpenExisting(status.view(), &file), Status::kNotFound);
  EXPECT_EQ(FindAll(host, status.view()), std::vector<std::string>{});
  // Taken as a wildcard, the '?' would match ABBS and find its STATUS.DAT.
  EXPECT_EQ(FindAll(host, "C:\\?BBS\\*.DAT"), std::vector<std::string>{});
  std::vector<std::string> dirs = FindAll(host, "C:\\DATA\\*.DIR");
  // Sorted because the order of a listing depends on the file system.
  std::sort(dirs.begin(), dirs.end());
  EXPECT_EQ(dirs, (std::vector<std::string>{"APPLE.DIR", "LODZ.DIR"}));
}

TEST(Win32Names, TheCommandLineIsTheWordsBehindTheProgram) {
  // Runs of blanks and tabs shrink to one space and those at the end vanish; a word may follow the
  // closing quote directly, as in kovarn"Q.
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
      // A letter without a code page 437 spelling is no letter of another name.
      {L"kovarn.exe Q 1 C:\\\u0100BBS\\UP\\", "Q 1 C:\\?BBS\\UP\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommandLineFrom(c.process), c.door);
  }
}

}  // namespace
}  // namespace kovarn
