/*
 * Runs the Win32 host's directory search on real files and checks which names it reports and what
 * it leaves in its outputs. The fixture builds a small tree and maps drive C to it, so the tests
 * can use DOS paths. Two tests collect whole listings through FindAll; the other two call
 * FindFirst themselves.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/win32_test_helpers.h"
#include "tests/door_process.h"

namespace kovarn {
namespace {

using testing::FindAll;
using testing::ScopedEnv;
using testing::TempTree;

class Win32Search : public ::testing::Test {
 protected:
  Win32Search() : drive_("KOVARN_DRIVE_C", tree.path.c_str()) {
    tree.Write("bbs/data/GENERAL.DIR", "");
    tree.Write("bbs/data/games.dir", "");
    tree.Write("bbs/data/notes.txt", "");
    // A longer extension must not pass for .DIR: the match takes the name whole.
    tree.Write("bbs/data/general.dirx", "");
    tree.Write("bbs/data/README", "");
    tree.Write("bbs/data/A Long File Name.Directory", "");
    tree.MakeDir("bbs/data/Sub.Dir");
    SetFileAttributesW((std::filesystem::path(tree.path) / "bbs/data/games.dir").c_str(),
                       FILE_ATTRIBUTE_HIDDEN);
  }

  // The file system decides the listing's order, so names are sorted by byte value, capitals
  // first: Sub.Dir comes before games.dir.
  static std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  }

  // The order counts: drive_ reads tree.path, and at the end the old variable is restored before
  // the tree goes.
  TempTree tree;
  ScopedEnv drive_;
  Win32Platform host;
};

// The door's own match on the long names: Windows' match would also take the short name of
// "A Long File Name.Directory" (ALONGF~1.DIR) for "*.DIR".
TEST_F(Win32Search, WildcardFindsFilesDirectoriesAndHiddenFilesByTheirLongNames) {
  const std::vector<std::string> expected = {"GENERAL.DIR", "Sub.Dir", "games.dir"};
  EXPECT_EQ(Sorted(FindAll(host, "C:\\BBS\\DATA\\*.DIR")), expected);
  EXPECT_EQ(Sorted(FindAll(host, "c:/bbs/data/*.dir")), expected);
  EXPECT_EQ(Sorted(FindAll(host, "C:\\BBS\\DATA\\README.*")), std::vector<std::string>{"README"});
  EXPECT_EQ(FindAll(host, "C:\\BBS\\DATA\\*.*").size(), 7u);
}

TEST_F(Win32Search, FullNameFindsTheOneEntryWhateverItsCase) {
  EXPECT_EQ(FindAll(host, "C:\\BBS\\DATA\\NOTES.TXT"), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(FindAll(host, "C:\\BBS\\DATA\\SUB.DIR"), std::vector<std::string>{"Sub.Dir"});
  EXPECT_EQ(FindAll(host, "C:\\BBS\\DATA\\"), std::vector<std::string>{"data"});
}

TEST_F(Win32Search, NoMatchIsNotFoundAndNeedsNoClose) {
  const struct {
    const char* pattern;
    Status::Kind kind;
  } cases[] = {{"C:\\BBS\\DATA\\*.ZIP", Status::kNoMatch},
               {"C:\\BBS\\NOWHERE\\*.DIR", Status::kNotFound},
               {"C:\\BBS\\DATA\\.", Status::kNoMatch},
               {"C:\\BBS\\DATA\\..", Status::kNoMatch},
               {"C:", Status::kNoMatch}};
  for (const auto& [pattern, kind] : cases) {
    // Both outputs start with leftover values, so the checks show that a FindFirst without a match
    // resets them.
    SearchHandle search = 3;
    Text255 name("stale");
    EXPECT_EQ(host.FindFirst(pattern, &search, &name), kind) << pattern;
    EXPECT_EQ(search, kNoSearch);
    EXPECT_TRUE(name.empty());
  }
}

TEST_F(Win32Search, SearchesLeftOpenNeverRunOut) {
  // Twenty is more than the eight slots: the ninth call finds none free and takes over the first
  // search's slot, the tenth the second's.
  for (int i = 0; i < 20; ++i) {
    SearchHandle search = kNoSearch;
    Text255 name;
    ASSERT_EQ(host.FindFirst("C:\\BBS\\DATA\\*.DIR", &search, &name), Status::kOk) << i;
  }
}

}  // namespace
}  // namespace kovarn
