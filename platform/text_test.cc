/*
 * Checks that a Text stays within its capacity and keeps its characters in order through every
 * kind of edit, with positions and counts beyond the end included.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace kovarn {
namespace {

TEST(Text, EveryChangeCutsAtTheCapacity) {
  Text<5> text("abcdefg");
  EXPECT_EQ(text.view(), "abcde");
  text.Assign("ab");
  text.Append("cdefg");
  EXPECT_EQ(text.view(), "abcde");
  text.Append('x');
  EXPECT_EQ(text.view(), "abcde");
  // 250 and 10 characters would make 260; a one-byte length that went on counting would wrap to 4,
  // so Append has to stop at 255.
  Text255 joined(std::string(250, 'p'));
  joined.Append("STATUS.DAT");
  EXPECT_EQ(joined.size(), 255u);
}

TEST(Text, InsertEraseAndCut) {
  Text<5> text("abcd");
  text.Insert(1, '-');
  EXPECT_EQ(text.view(), "a-bcd");
  text.Insert(0, '+');  // full: the last character goes
  EXPECT_EQ(text.view(), "+a-bc");
  text.Insert(9, '!');  // behind the end of a full text: nothing fits
  EXPECT_EQ(text.view(), "+a-bc");
  text.Erase(1, 2);
  EXPECT_EQ(text.view(), "+bc");
  // Only one character stands behind position 2, so the count of 10 shrinks to 1.
  text.Erase(2, 10);
  EXPECT_EQ(text.view(), "+b");
  text.Erase(5, 1);
  EXPECT_EQ(text.view(), "+b");
  text.Cut(9);
  EXPECT_EQ(text.view(), "+b");
  text.Cut(0);
  EXPECT_TRUE(text.empty());
  text.Insert(0, 'z');
  EXPECT_EQ(text.view(), "z");
}

}  // namespace
}  // namespace kovarn
