/*
 * Checks the name helpers against tables of given and expected texts. The helpers that edit in
 * place get a fresh text for each row, so no row depends on the one before it, and a mismatch
 * prints its input. Many rows sit at the edges: empty names, names without a dot, names already
 * long enough.
 */
#include "support/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace kovarn {
namespace {

struct Case {
  std::string given;
  std::string expected;
};

TEST(StripBlanks, RemovesEveryBlankAndNothingElse) {
  const Case cases[] = {
      {" C:\\BBS\\UP LOAD\\ ", "C:\\BBS\\UPLOAD\\"},
      {"   ", ""},
      {"", ""},
      {"C:\\BBS\\", "C:\\BBS\\"},
      {"a\tb", "a\tb"},  // a tab is no blank
  };
  for (const Case& c : cases) {
    Text255 text(c.given);
    StripBlanks(text);
    EXPECT_EQ(text.view(), c.expected) << "given '" << c.given << "'";
  }
}

// A drive prefix without a backslash stays, and a path that ends in a backslash leaves an empty
// name.
TEST(StripPath, KeepsWhatStandsBehindTheLastBackslash) {
  const Case cases[] = {
      {"C:\\DL\\SUB\\file.zip", "file.zip"},
      {"file.zip", "file.zip"},
      {"C:file.zip", "C:file.zip"},
      {"C:\\DL\\", ""},
      {"\\\\server\\x", "x"},
      {"dir/file.zip", "dir/file.zip"},  // only the backslash separates
  };
  for (const Case& c : cases) {
    Text79 name(c.given);
    StripPath(name);
    EXPECT_EQ(name.view(), c.expected) << "given '" << c.given << "'";
  }
}

// "a.b.c" has 5 characters, so 7 blanks go before its first dot; "longfilename.txt" has 16, so it
// gets none and is not cut.
TEST(PadFileName, InsertsBlanksBeforeTheFirstDotAndUpperCases) {
  const Case cases[] = {
      {"foo.zip", "FOO     .ZIP"},
      {"readme", "      README"},
      {"a.b.c", "A       .B.C"},
      {"", "            "},
      {"ABCDEFGH.ZIP", "ABCDEFGH.ZIP"},
      {"longfilename.txt", "LONGFILENAME.TXT"},
      {".zip", "        .ZIP"},
      {"abcdefghijk", " ABCDEFGHIJK"},
  };
  for (const Case& c : cases) {
    Text79 name(c.given);
    PadFileName(name);
    EXPECT_EQ(name.view(), c.expected) << "given '" << c.given << "'";
  }
}

TEST(UpperText, CapitalsForLettersAToZOnly) {
  EXPECT_EQ(UpperText("abc-xyz 09").view(), "ABC-XYZ 09");
  EXPECT_EQ(UpperText("`az{").view(), "`AZ{");  // the neighbours of 'a' and 'z' stay
  const std::string accented = "\x81\x82\xE4\xFF";
  EXPECT_EQ(UpperText(accented).view(), accented);
  // 255 characters fill the text exactly, so a lost or cut one would show.
  std::string full(255, 'q');
  EXPECT_EQ(UpperText(full).view(), std::string(255, 'Q'));
}

}  // namespace
}  // namespace kovarn
