/*
 * Checks how a launcher setting is read and when a command text is passed on, without starting a
 * program. Settings go through ParseLauncher, and the words it leaves are then taken one by one
 * with NextLauncherWord.
 */
#include "platform/launcher.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kovarn {
namespace {

// Works on its own copy of the view, so the caller's words are not used up.
std::vector<std::string> Words(std::string_view words) {
  std::vector<std::string> all;
  std::string_view word;
  while (NextLauncherWord(&words, &word)) all.emplace_back(word);
  return all;
}

// One reading of KOVARN_LAUNCHER for every host.
TEST(LauncherSetting, IsReadOneWayOnEveryHost) {
  struct Case {
    const char* what;
    std::string setting;
    LauncherUse use;
    std::vector<std::string> words;
  };
  // The limit applies before blanks are trimmed: 4093 + 2 characters just fit, while "sh" with
  // 4095 blanks behind it is too long. A setting that is too long yields no words.
  const Case cases[] = {
      {"not set", "", LauncherUse::kNone, {}},
      {"blanks only", " \t  ", LauncherUse::kNone, {}},
      {"one word", "kovarn_dosbox", LauncherUse::kWords, {"kovarn_dosbox"}},
      {"words between blanks and tabs", "\t dosbox  -conf\tnode1.conf ", LauncherUse::kWords,
       {"dosbox", "-conf", "node1.conf"}},
      {"the longest setting", std::string(kMaxLauncherText - 2, 'x') + " y", LauncherUse::kWords,
       {std::string(kMaxLauncherText - 2, 'x'), "y"}},
      {"one character longer", std::string(kMaxLauncherText + 1, 'x'), LauncherUse::kTooLong, {}},
      {"blanks that make it longer", "sh" + std::string(kMaxLauncherText, ' '),
       LauncherUse::kTooLong, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Launcher<char> launcher = ParseLauncher(std::string_view(c.setting));
    EXPECT_EQ(launcher.use, c.use);
    EXPECT_EQ(Words(launcher.words), c.words);
  }
  // A host with wide names reads its own characters the same way.
  const Launcher<wchar_t> wide = ParseLauncher(std::wstring_view(L"  dosbox.exe -c x "));
  EXPECT_EQ(wide.use, LauncherUse::kWords);
  EXPECT_EQ(wide.words, L"dosbox.exe -c x");
}

TEST(LauncherSetting, CommandTextFitsWholeOrNotAtAll) {
  // The literal is split after \x10 because the "C" would otherwise be read as another hex digit.
  EXPECT_TRUE(CommandTextFits("/T45 /\x10" "C:\\BIM\\BILOG.BIN"));
  EXPECT_TRUE(CommandTextFits(std::string(kMaxCommandText, 'x')));
  EXPECT_FALSE(CommandTextFits(std::string(kMaxCommandText + 1, 'x')));
  // The length 6 is given because the string would otherwise end at the NUL and fit.
  EXPECT_FALSE(CommandTextFits(std::string("/T45\0x", 6)));
}

}  // namespace
}  // namespace kovarn
