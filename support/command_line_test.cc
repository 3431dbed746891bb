/*
 * Pins down how ParamStr splits and cuts, from control bytes and quotes to missing and overlong
 * words.
 */
#include "support/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace kovarn {
namespace {

TEST(ParamStr, SplitsAtEveryRunOfControlBytesAndBlanks) {
  // The NUL is joined on as a single char, since a literal would end at it; it must part x from y.
  const std::string line = std::string("  A\t\t7  C:\\UP\\") + '\x01' + "x" + '\0' + "y \r\n";
  EXPECT_EQ(ParamStr(line, 1).view(), "A");
  EXPECT_EQ(ParamStr(line, 2).view(), "7");
  EXPECT_EQ(ParamStr(line, 3).view(), "C:\\UP\\");
  EXPECT_EQ(ParamStr(line, 4).view(), "x");
  EXPECT_EQ(ParamStr(line, 5).view(), "y");
  EXPECT_EQ(ParamStr(line, 6).view(), "");
  EXPECT_EQ(ParamStr(line, 8).view(), "");
}

TEST(ParamStr, NoQuotingAndHighBytesBelongToWords) {
  const std::string line = "\"JOHN DOE\" \x84rger";
  EXPECT_EQ(ParamStr(line, 1).view(), "\"JOHN");
  EXPECT_EQ(ParamStr(line, 2).view(), "DOE\"");
  EXPECT_EQ(ParamStr(line, 3).view(), "\x84rger");
}

TEST(ParamStr, EmptyAndBlankLinesHaveNoWords) {
  EXPECT_TRUE(ParamStr("", 1).empty());
  EXPECT_TRUE(ParamStr("    ", 1).empty());
  EXPECT_TRUE(ParamStr("Q", 0).empty());
}

TEST(ParamStr, LongWordKeepsItsFirst255Characters) {
  const std::string word(300, 'w');
  EXPECT_EQ(ParamStr("A " + word + " B", 2).view(), std::string(255, 'w'));
  // Only the returned copy is cut, not the split: the 45 characters left over do not turn up as
  // word 3.
  EXPECT_EQ(ParamStr("A " + word + " B", 3).view(), "B");
}

}  // namespace
}  // namespace kovarn
