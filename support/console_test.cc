#include "support/console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory/memory_platform.h"

namespace kovarn {
namespace {

// One rule for a caller's text on the console, for each way a console takes bytes 128..255.
TEST(OnConsole, ControlBytesNeverAndCodePage437OnlyWhereItCanBeShown) {
  const struct {
    const char* what;
    ConsoleCharset charset;
    std::string text, shown;
  } cases[] = {
      {"ASCII passes", ConsoleCharset::kAsciiOnly, "FOO     .ZIP", "FOO     .ZIP"},
      {"controls", ConsoleCharset::kAsciiOnly, std::string("\x00\x1B[2J\x03\x7F", 7), "??[2J??"},
      {"a C1 byte raw would clear the screen", ConsoleCharset::kAsciiOnly, "A\x9B" "2J", "A?2J"},
      {"UTF-8: the characters", ConsoleCharset::kUtf8, "\x80\x9B\xB0\xFF",
       "\xC3\x87\xC2\xA2\xE2\x96\x91\xC2\xA0"},
      {"UTF-8: controls still", ConsoleCharset::kUtf8, "\x07\x7F", "??"},
      {"code page 437 shown by the host", ConsoleCharset::kCodePage437, "\x80\x9B\x07",
       "\x80\x9B?"},
  };
  for (const auto& c : cases) {
    MemoryPlatform host;
    host.console_charset = c.charset;
    EXPECT_EQ(OnConsole(host, c.text).view(), c.shown) << c.what;
  }
  // 255 bytes of the upper half fit whole, three bytes each.
  MemoryPlatform host;
  host.console_charset = ConsoleCharset::kUtf8;
  EXPECT_EQ(OnConsole(host, std::string(255, '\xB0')).size(), 3u * 255);
}

// SYSOP.LOG and the stored description keep code page 437: the BBS shows them in it.
TEST(Shown, ControlBytesOnlyBecomeStandIns) {
  EXPECT_EQ(Shown(std::string("a\x1B\x03\x7F\x80\xFF", 6)).view(), "a???\x80\xFF");
}

}  // namespace
}  // namespace kovarn
