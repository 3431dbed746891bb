/*
 * Checks how DOS names become host paths, on a real temporary tree whose entries mix upper and
 * lower case. The fixture builds the tree anew for each test, and the tests point drive letters at
 * it through environment variables, which MapDosName reads at each call. Two tests compare the
 * mapped text alone; the last goes through the platform's own opens.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/posix_platform.h"
#include "platform/posix/posix_test_helpers.h"
#include "tests/door_process.h"

namespace kovarn {
namespace {

using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempTree;

class PosixNamesTree : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.Write("Bbs/Data/status.dat", "s");
    tree.Write("Bbs/x.dat", "lower");
    // Differs from x.dat only in case, so the exact spelling must win over the directory's first
    // match. This needs a file system that tells case apart.
    tree.Write("Bbs/X.DAT", "upper");
  }

  std::string Mapped(std::string_view name) {
    char host[PATH_MAX];
    if (!MapDosName(name, host)) return "<unmapped>";
    return host;
  }

  TempTree tree;
};

TEST_F(PosixNamesTree, EachComponentIsFoundWhateverItsCase) {
  ScopedEnv c("KOVARN_DRIVE_C", tree.path.c_str());
  // The root already ends in a slash here, and d:\BBS must still come out with a single one.
  ScopedEnv d("KOVARN_DRIVE_D", (tree.path + "/").c_str());
  // A name without drive or leading separator stays relative and is looked up from this directory.
  ScopedCwd cwd(tree.path);
  const std::string root = tree.path;
  struct {
    std::string dos;
    std::string host;
  } cases[] = {
      {"C:\\BBS\\DATA\\STATUS.DAT", root + "/Bbs/Data/status.dat"},
      {"c:\\bbs\\data\\status.dat", root + "/Bbs/Data/status.dat"},
      {"C:/BBS//DATA\\status.dat\\", root + "/Bbs/Data/status.dat"},
      {"C:BBS", root + "/Bbs"},
      {"C:", root},
      {"d:\\BBS", root + "/Bbs"},
      {"C:\\BBS\\DATA\\NEW.TXT", root + "/Bbs/Data/NEW.TXT"},
      {"C:\\NOPE\\STATUS.DAT", root + "/NOPE/STATUS.DAT"},
      {"C:\\BBS\\x.dat", root + "/Bbs/x.dat"},
      {"C:\\BBS\\X.DAT", root + "/Bbs/X.DAT"},
      {"BBS\\DATA\\STATUS.DAT", "Bbs/Data/status.dat"},
      {"\\" + root.substr(1) + "\\BBS\\DATA", root + "/Bbs/Data"},
      {root + "/bbs/data/Status.Dat", root + "/Bbs/Data/status.dat"},
      // Names the host already spells so: found in one look, with the same result.
      {root + "/Bbs/Data/status.dat", root + "/Bbs/Data/status.dat"},
      {root + "//Bbs\\Data/status.dat\\", root + "/Bbs/Data/status.dat"},
      {"C:\\Bbs\\x.dat", root + "/Bbs/x.dat"},
      {"d:Bbs/Data", root + "/Bbs/Data"},
  };
  for (const auto& c : cases) EXPECT_EQ(Mapped(c.dos), c.host) << c.dos;
}

TEST_F(PosixNamesTree, UnmappedDriveAndOverlongNamesMapToNothing) {
  ScopedEnv q("KOVARN_DRIVE_Q", nullptr);
  // Set but empty counts as unmapped; otherwise r:\BBS would be looked up as BBS in the current
  // directory.
  ScopedEnv r("KOVARN_DRIVE_R", "");
  EXPECT_EQ(Mapped("Q:\\BBS\\STATUS.DAT"), "<unmapped>");
  EXPECT_EQ(Mapped("r:\\BBS\\STATUS.DAT"), "<unmapped>");
  EXPECT_EQ(Mapped(tree.path + "/" + std::string(PATH_MAX, 'A')), "<unmapped>");
  // A stored name holding a NUL names no file: the host would end it there and open another.
  tree.Write("BBS/DATA/UPLOADS.DIR", "");
  // The part before the NUL is an existing file, so a mapping that stopped there would find it.
  EXPECT_EQ(Mapped(tree.path + "/BBS/DATA/UPLOADS.DIR" + std::string(1, '\0') + "SYSOP.LOG"),
            "<unmapped>");
}

TEST_F(PosixNamesTree, OpensGoThroughTheMapping) {
  ScopedEnv c("KOVARN_DRIVE_C", tree.path.c_str());
  ScopedEnv q("KOVARN_DRIVE_Q", nullptr);
  testing::TestHost host;
  FileHandle file = kNoFile;
  ASSERT_EQ(host.platform.OpenExisting("C:\\BBS\\DATA\\STATUS.DAT", &file), Status::kOk);
  host.platform.Close(file);
  EXPECT_EQ(host.platform.OpenExisting("Q:\\BBS\\DATA\\STATUS.DAT", &file), Status::kUnmapped);
  // file still held the closed handle, so this shows that a failed open resets it.
  EXPECT_EQ(file, kNoFile);
  EXPECT_EQ(host.platform.CreateOrEmpty("Q:\\NEW.PTH", &file), Status::kUnmapped);
}

}  // namespace
}  // namespace kovarn
