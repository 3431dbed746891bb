/*
 * Checks the text rules of dosbox_setup with made-up paths and drives, which need not exist
 * because nothing here asks the host. Most tests walk a table or a row of calls on either side of
 * a limit, and compare the exact problem text as well as the result.
 */
#include "tools/dosbox_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovarn::dosbox {
namespace {

// Eight and three characters pass, nine and four fail, and a dot needs text on both sides and may
// stand only once.
TEST(DosboxSetup, PlainDosNames) {
  struct Case {
    const char* name;
    bool plain;
  } cases[] = {
      {"BIMODEM.COM", true}, {"bimodem.com", true},  {"A", true},          {"12345678.123", true},
      {"$~!#%&'(.)-@", true}, {"123456789", false},  {"NAME.1234", false}, {"NAME.", false},
      {".COM", false},        {"A.B.C", false},      {"MY PROG", false},   {"A+B", false},
      {"", false},            {"PRÜF.COM", false},   {"A[1].TXT", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlainDosName(c.name), c.plain) << c.name;
}

// The two paths that climb too far differ on purpose: the absolute one stops at "/", the relative
// one keeps its "..".
TEST(DosboxSetup, LexicalPaths) {
  EXPECT_EQ(LexicalPath("/srv//dos/./c/"), "/srv/dos/c");
  EXPECT_EQ(LexicalPath("/srv/x/../c"), "/srv/c");
  EXPECT_EQ(LexicalPath("/.."), "/");
  EXPECT_EQ(LexicalPath("a/../../b"), "../b");
  EXPECT_EQ(LexicalPath("./"), ".");
}

TEST(DosboxSetup, DosNamesBelowTheDrives) {
  // The roots are nested, so a path below D: also lies below C: and E:. As E: holds every absolute
  // path, the case of no drive at all needs its own list further down.
  const std::vector<Drive> drives = {{'C', "/srv/dos"}, {'D', "/srv/dos/d"}, {'E', "/"}};
  struct Case {
    const char* path;
    const char* name;  // nullptr: no DOS name
    const char* problem;
  } cases[] = {
      {"/srv/dos/bim/BIMODEM.COM", "C:\\BIM\\BIMODEM.COM", ""},
      {"/srv/dos/bim/bimodem.com", "C:\\BIM\\BIMODEM.COM", ""},
      {"/srv/dos/d/X.COM", "D:\\X.COM", ""},  // the deepest drive holding it
      {"/srv/dosx/X.COM", "E:\\SRV\\DOSX\\X.COM", ""},  // not below C: by a prefix of letters
      {"/srv/dos", nullptr, "it is the root of drive C:"},
      {"/srv/dos/bim/BIMODEM.COMX", nullptr,
       "\"BIMODEM.COMX\" below drive C: is not a plain 8.3 DOS name"},
      {"/srv/dos/com1", nullptr, "\"com1\" is the name of a DOS device"},
      {"/srv/dos/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG/HHHHHHHH/X.COM",
       nullptr,
       "its DOS name C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\"
       "HHHHHHHH\\X.COM is longer than 79 characters"},
  };
  // The longest name is 2 + 8 * 9 + 6 = 80 characters, one more than DOS names may have here.
  for (const Case& c : cases) {
    // Fresh for each case, so an expected "" also shows that success leaves the problem unwritten.
    std::string problem;
    std::optional<std::string> name = DosNameOf(c.path, drives, &problem);
    EXPECT_EQ(name.value_or("(none)"), c.name != nullptr ? c.name : "(none)") << c.path;
    EXPECT_EQ(problem, c.problem) << c.path;
  }
  std::string problem;
  EXPECT_FALSE(DosNameOf("/srv/X.COM", {{'C', "/srv/dos"}}, &problem));
  EXPECT_EQ(problem, "it lies on no drive that a KOVARN_DRIVE_X setting maps");
}

TEST(DosboxSetup, DirectoriesAndTheLoadersDrive) {
  EXPECT_EQ(DosDirectoryOf("C:\\BIM\\BIMODEM.COM"), "C:\\BIM");
  EXPECT_EQ(DosDirectoryOf("C:\\BIMODEM.COM"), "C:\\");

  const std::vector<Drive> drives = {{'C', "/c"}, {'Y', "/y"}};
  std::string problem;
  EXPECT_EQ(CurrentDirectory("c:", drives, &problem).value_or(""), "C:\\");
  EXPECT_EQ(CurrentDirectory("C:\\bbs\\files", drives, &problem).value_or(""), "C:\\BBS\\FILES");
  // Well formed, but refused because D: is not among the mapped drives.
  EXPECT_FALSE(CurrentDirectory("D:\\BBS", drives, &problem));
  EXPECT_EQ(problem, "it does not begin with a mapped drive, such as C:");
  EXPECT_FALSE(CurrentDirectory("C:BBS", drives, &problem));
  EXPECT_EQ(problem, "its path does not begin at the drive's root (\\)");
  EXPECT_FALSE(CurrentDirectory("C:\\MY BBS", drives, &problem));
  EXPECT_EQ(problem, "it holds a character that no DOS name holds");

  EXPECT_EQ(LoaderDrive(drives), 'X');
  std::vector<Drive> all;
  // Takes each letter LoaderDrive tries; C: is still free and must not be offered.
  for (char letter = 'D'; letter <= 'Y'; ++letter) all.push_back({letter, "/"});
  EXPECT_EQ(LoaderDrive(all), 0);
}

TEST(DosboxSetup, TailsRunFileAndReport) {
  // 126 bytes is the last length that fits, 127 the first that does not.
  EXPECT_FALSE(TailRefusal(std::string(126, 'x')));
  EXPECT_TRUE(TailRefusal(std::string(127, 'x')));
  EXPECT_TRUE(TailRefusal("a\rb"));
  // Control bytes and bytes above 127 pass; of single bytes, CR is the one refused.
  EXPECT_FALSE(TailRefusal("\x01\x10\x7f\xff"));

  // The lengths are given because a literal taken as a C string would end at its first NUL. The 23
  // bytes are 9 + 4 + 5 for the ended names, 1 for the count and 4 for the tail.
  EXPECT_EQ(RunFile("C:\\B.COM", "C:\\", "Y:\\R", std::string("/\x10\0x", 4)),
            std::string("C:\\B.COM\0C:\\\0Y:\\R\0\x04/\x10\0x", 23));

  struct Case {
    std::string bytes;
    bool parsed;
    Report::Kind kind;
    int code;
    Report::How how;
  } cases[] = {
      {std::string("R\xff\x00", 3), true, Report::kRan, 255, Report::kNormalEnd},
      {std::string("R\x00\x01", 3), true, Report::kRan, 0, Report::kCtrlBreak},
      {std::string("R\x00\x02", 3), true, Report::kRan, 0, Report::kCriticalError},
      {std::string("R\x00\x03", 3), true, Report::kRan, 0, Report::kStayedResident},
      {std::string("C\x03\x00", 3), true, Report::kNoDirectory, 3, Report::kNormalEnd},
      {std::string("X\x08\x00", 3), true, Report::kNotStarted, 8, Report::kNormalEnd},
      {"R", false, Report::kRan, 0, Report::kNormalEnd},
      {"Q\x01\x01", false, Report::kRan, 0, Report::kNormalEnd},
  };
  for (const Case& c : cases) {
    std::optional<Report> report = ParseReport(c.bytes);
    // Stops the test on a mismatch, so the fields below are never read from a missing report.
    ASSERT_EQ(report.has_value(), c.parsed) << c.bytes;
    if (!report) continue;
    EXPECT_EQ(report->kind, c.kind);
    EXPECT_EQ(report->code, c.code);
    EXPECT_EQ(report->how, c.how);
  }
}

}  // namespace
}  // namespace kovarn::dosbox
