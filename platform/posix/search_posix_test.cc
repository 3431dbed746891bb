/*
 * Runs DOS-pattern searches through PosixPlatform against a temporary directory tree that an
 * environment variable maps to drive C. The fixture builds the tree, and its helper drives one
 * search from FindFirst through FindNext to FindClose, collecting names that the tests compare
 * with the expected entries. Further tests call the platform directly to check failure kinds, the
 * handle left after a failure, and searches that are never closed.
 */
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>

#include <gtest/gtest.h>

#include "platform/posix/posix_platform.h"
#include "platform/posix/posix_test_helpers.h"
#include "tests/door_process.h"

namespace kovarn {
namespace {

using testing::ScopedEnv;
using testing::TempTree;
using testing::TestHost;

class PosixSearch : public ::testing::Test {
 protected:
  PosixSearch() : drive_("KOVARN_DRIVE_C", tree.path.c_str()) {
    // Four entries end in .dir in some case, one of them a directory and one a dot file; notes.txt
    // and general.dirx must not match *.DIR.
    tree.Write("bbs/data/GENERAL.DIR", "");
    tree.Write("bbs/data/games.dir", "");
    tree.Write("bbs/data/.hidden.Dir", "");
    tree.Write("bbs/data/notes.txt", "");
    tree.Write("bbs/data/general.dirx", "");
    tree.MakeDir("bbs/data/Sub.Dir");
  }

  std::vector<std::string> FindAll(std::string_view pattern) {
    std::vector<std::string> found;
    SearchHandle search = kNoSearch;
    Text255 name;
    Status status = host.platform.FindFirst(pattern, &search, &name);
    while (status == Status::kOk) {
      found.emplace_back(name.view());
      status = host.platform.FindNext(search, &name);
    }
    // Another failure, such as kNotFound, would otherwise look like an empty result.
    EXPECT_EQ(status, Status::kNoMatch);
    // By now the search has run out and freed its slot, or never got a handle; closing must be
    // harmless in both cases.
    host.platform.FindClose(search);
    return found;
  }

  // The directory's entries that end in ".dir" in any case, as the host lists them.
  std::vector<std::string> ListedDirNames() {
    // Reads with readdir, as the platform does, so the order can be compared as well as the names.
    std::vector<std::string> names;
    DIR* dir = opendir(tree.Path("bbs/data").c_str());
    while (dirent* entry = readdir(dir)) {
      const std::size_t n = std::strlen(entry->d_name);
      if (n > 4 && strcasecmp(entry->d_name + n - 4, ".dir") == 0) names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return names;
  }

  // Declared before drive_, whose initializer reads tree.path.
  TempTree tree;
  ScopedEnv drive_;
  TestHost host;
};

TEST_F(PosixSearch, WildcardFindsFilesDirectoriesAndDotFilesInHostOrder) {
  const std::vector<std::string> expected = ListedDirNames();
  // Keeps two empty lists from passing as equal.
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(FindAll("C:\\BBS\\DATA\\*.DIR"), expected);
  EXPECT_EQ(FindAll("c:/bbs/data/*.dir"), expected);
}

TEST_F(PosixSearch, FullNameFindsTheOneEntryWhateverItsCase) {
  EXPECT_EQ(FindAll("C:\\BBS\\DATA\\NOTES.TXT"), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(FindAll("C:\\BBS\\DATA\\SUB.DIR"), std::vector<std::string>{"Sub.Dir"});
  // Without a trailing backslash the last part is the mask, so this finds the directory itself
  // inside C:\BBS.
  EXPECT_EQ(FindAll("C:\\BBS\\DATA"), std::vector<std::string>{"data"});
}

TEST_F(PosixSearch, NoMatchIsNotFoundAndNeedsNoClose) {
  ScopedEnv q("KOVARN_DRIVE_Q", nullptr);
  const struct {
    const char* pattern;
    Status::Kind kind;
  } cases[] = {{"C:\\BBS\\DATA\\*.ZIP", Status::kNoMatch},
               {"C:\\BBS\\NOWHERE\\*.DIR", Status::kNotFound},
               {"Q:\\BBS\\DATA\\*.DIR", Status::kUnmapped},
               {"C:\\BBS\\DATA\\.", Status::kNoMatch},
               {"C:\\BBS\\DATA\\..", Status::kNoMatch}};
  for (const auto& [pattern, kind] : cases) {
    // A value other than kNoSearch shows that a failed FindFirst resets the handle.
    SearchHandle search = 3;
    Text255 name("stale");
    EXPECT_EQ(host.platform.FindFirst(pattern, &search, &name), kind) << pattern;
    EXPECT_EQ(search, kNoSearch);
    host.platform.FindClose(search);
  }
  EXPECT_EQ(FindAll("C:\\BBS\\DATA\\GENERAL.DIR"), std::vector<std::string>{"GENERAL.DIR"});
}

TEST_F(PosixSearch, SearchesLeftOpenDoNotRunOut) {
  Text255 name;
  // Each round drops its handle unclosed; once no slot is free, FindFirst closes the search that
  // started longest ago.
  for (int i = 0; i < 20; ++i) {
    SearchHandle search = kNoSearch;
    ASSERT_EQ(host.platform.FindFirst("C:\\BBS\\DATA\\*.DIR", &search, &name), Status::kOk) << i;
  }
  // Two searches open at once walk independently.
  SearchHandle a = kNoSearch, b = kNoSearch;
  Text255 first_a, first_b;
  ASSERT_EQ(host.platform.FindFirst("C:\\BBS\\DATA\\*.DIR", &a, &first_a), Status::kOk);
  ASSERT_EQ(host.platform.FindFirst("C:\\BBS\\DATA\\*.TXT", &b, &first_b), Status::kOk);
  // The search in a is the newest when b starts, so an older one gives way.
  EXPECT_NE(a, b);
  // Only notes.txt matches, so this ends b and frees its slot, while a still has entries left.
  EXPECT_EQ(host.platform.FindNext(b, &name), Status::kNoMatch);
  EXPECT_EQ(host.platform.FindNext(a, &name), Status::kOk);
  EXPECT_EQ(first_b, "notes.txt");
}

}  // namespace
}  // namespace kovarn
