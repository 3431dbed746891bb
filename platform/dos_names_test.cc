/*
 * Checks the DOS name rules with tables of inputs and expected results; no host is needed, since
 * the functions work on text alone. Each table loop prints its input on failure, so a broken case
 * can be told from its neighbours. The tables mix ordinary names with the edges: doubled and
 * trailing separators, bare drives, empty names and bytes above ASCII.
 */
#include "platform/dos_names.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kovarn {
namespace {

struct PatternCase {
  const char* pattern;
  const char* name;
  bool matches;
};

// Some cases pin one rule each: "?" must take exactly one character, so "?.TXT" does not fit
// ".txt"; "*.DIR" needs its dot, so "dir" fails; and ".*" may stand for no extension at all.
TEST(DosNames, PatternsMatchLikeDos) {
  const PatternCase cases[] = {
      {"*.DIR", "general.dir", true},
      {"*.DIR", "GENERAL.DIR", true},
      {"*.DIR", ".hidden.dir", true},
      {"*.DIR", "general.dirx", false},
      {"*.DIR", "dir", false},
      {"STATUS.DAT", "status.dat", true},
      {"STATUS.DAT", "status.da", false},
      {"?.TXT", "a.txt", true},
      {"?.TXT", "ab.txt", false},
      {"?.TXT", ".txt", false},
      {"A*B*C", "aXXbYYc", true},
      {"A*B*C", "aXXbYYcD", false},
      {"*", "anything.at.all", true},
      {"*.*", "README", true},
      {"*.*", "a.b", true},
      {"BIMODEM.*", "bimodem", true},
      {"BIMODEM.*", "bimodem.pth", true},
      {"BIMODEM.*", "bimodems", false},
      // Only "a".."z" fold: code page 437 letters are compared as they stand.
      {"\x84*", "\x84X", true},
      {"\x8E*", "\x84X", false},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(DosNameMatches(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
  }
}

// A colon is no separator, so the drive comes out as a component of its own, "C:".
TEST(DosNames, ComponentsSkipEmptyOnes) {
  struct {
    const char* name;
    std::vector<std::string> components;
  } cases[] = {
      {"C:\\BBS\\DATA\\STATUS.DAT", {"C:", "BBS", "DATA", "STATUS.DAT"}},
      {"\\\\BBS//DATA/\\", {"BBS", "DATA"}},
      {"STATUS.DAT", {"STATUS.DAT"}},
      {"\\/", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> found;
    std::string_view rest = c.name, component;
    while (NextComponent(rest, &component)) found.emplace_back(component);
    EXPECT_EQ(found, c.components) << c.name;
  }
}

// Trailing separators go before the split, which makes DATA the mask in "C:\BBS\DATA\\" and leaves
// both parts empty for a lone separator. "1:X" has no drive letter and stays whole as the mask.
TEST(DosNames, PatternSplitsIntoDirectoryAndMask) {
  struct {
    const char* pattern;
    const char* directory;
    const char* mask;
  } cases[] = {
      {"C:\\BBS\\DATA\\*.DIR", "C:\\BBS\\DATA\\", "*.DIR"},
      {"c:/bbs/data/*.dir", "c:/bbs/data/", "*.dir"},
      {"C:\\BBS\\DATA\\\\", "C:\\BBS\\", "DATA"},
      {"C:*.DIR", "C:", "*.DIR"},
      {"C:", "C:", ""},
      {"*.DIR", "", "*.DIR"},
      {"\\", "", ""},
      {"1:X", "", "1:X"},
  };
  for (const auto& c : cases) {
    std::string_view directory, mask;
    SplitDosPattern(c.pattern, &directory, &mask);
    EXPECT_EQ(directory, c.directory) << c.pattern;
    EXPECT_EQ(mask, c.mask) << c.pattern;
  }
}

// A relative name stays relative and a leading separator is kept, so "bbs\x.dat" and "\bbs\x.dat"
// would not share a key.
TEST(DosNames, EverySpellingOfANameFoldsToOne) {
  struct {
    const char* name;
    const char* folded;
  } cases[] = {
      {"c:/bbs//Data\\status.dat\\", "C:\\BBS\\DATA\\STATUS.DAT"},
      {"C:BBS", "C:\\BBS"},
      {"c:", "C:\\"},
      {"/srv//bbs/", "\\SRV\\BBS"},
      {"bbs\\x.dat", "BBS\\X.DAT"},
      {"\x84rger.txt", "\x84RGER.TXT"},
  };
  for (const auto& c : cases) EXPECT_EQ(FoldedDosName(c.name), c.folded) << c.name;
}

TEST(DosNames, DrivesAndCase) {
  EXPECT_EQ(DosDrive("c:\\BBS"), 'C');
  EXPECT_EQ(DosDrive("Z:"), 'Z');
  EXPECT_EQ(DosDrive("1:\\BBS"), 0);
  EXPECT_EQ(DosDrive("C"), 0);
  EXPECT_EQ(DosDrive("\\C:"), 0);
  EXPECT_TRUE(SameDosName("Status.Dat", "STATUS.DAT"));
  EXPECT_FALSE(SameDosName("STATUS.DAT", "STATUS.DA"));
  // The two characters lie 32 apart, just as "a" and "A" do, so folding without a range check
  // would make them equal.
  EXPECT_FALSE(SameDosName("`", "@"));  // the neighbours of "a" and "A" do not fold
}

}  // namespace
}  // namespace kovarn
