/*
 * Checks the console side of the POSIX host: how PC colours become ANSI codes, which locale
 * settings mean UTF-8, and which bytes reach standard output. One fixed series of console calls is
 * painted with and without a terminal, each time in a child process, so that the test's own output
 * and environment stay untouched.
 */
#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/posix/posix_platform.h"
#include "platform/posix/posix_test_helpers.h"

namespace kovarn {
namespace {

using testing::ExitCodeOf;
using testing::RunInChild;
using testing::TestHost;

TEST(PosixConsole, PcColoursMapToAnsiCodes) {
  // PC: black blue green cyan red magenta brown lightgray, then the bright eight.
  const int foreground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  for (int pc = 0; pc < 16; ++pc) {
    EXPECT_EQ(AnsiForeground(pc), foreground[pc]) << "colour " << pc;
    // Only the low four bits pick the colour: yellow, 14, has base 3 and the bright bit, giving
    // 93, and 128 + 14 gives 93 too.
    EXPECT_EQ(AnsiForeground(pc + kBlink), foreground[pc]) << "blinking colour " << pc;
  }
  const int background[8] = {40, 44, 42, 46, 41, 45, 43, 47};
  for (int pc = 0; pc < 8; ++pc) EXPECT_EQ(AnsiBackground(pc), background[pc]) << "background " << pc;
}

// The console's character set is its locale's: LC_ALL, then LC_CTYPE, then LANG.
TEST(PosixConsole, CharacterSetIsTheLocales) {
  // A null stands for an unset variable, and an empty one is passed over in the same way. POSIX in
  // LC_ALL wins over the UTF-8 names after it though it has no codeset. The last name fills the
  // eight-character buffer with "utf8butl" and is refused at the next character.
  const struct {
    const char* all;
    const char* ctype;
    const char* lang;
    ConsoleCharset charset;
  } cases[] = {
      {nullptr, nullptr, nullptr, ConsoleCharset::kAsciiOnly},
      {nullptr, nullptr, "C", ConsoleCharset::kAsciiOnly},
      {nullptr, nullptr, "C.UTF-8", ConsoleCharset::kUtf8},
      {nullptr, nullptr, "de_DE.utf8@euro", ConsoleCharset::kUtf8},
      {nullptr, nullptr, "en_US.ISO-8859-1", ConsoleCharset::kAsciiOnly},
      {nullptr, "en_US.UTF-8", "C", ConsoleCharset::kUtf8},
      {"POSIX", "en_US.UTF-8", "C.UTF-8", ConsoleCharset::kAsciiOnly},
      {"", "", "en_GB.UTF-8", ConsoleCharset::kUtf8},
      {nullptr, nullptr, "xx.UTF-8-but-longer", ConsoleCharset::kAsciiOnly},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv all("LC_ALL", c.all);
    testing::ScopedEnv ctype("LC_CTYPE", c.ctype);
    testing::ScopedEnv lang("LANG", c.lang);
    TestHost host;
    EXPECT_EQ(host.platform.ConsoleCharacterSet(), c.charset)
        << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

// One status screen's worth of console calls.
void PaintStatusLine(Platform& console) {
  console.Write("Calling");
  console.EndLine();
  console.MoveCursor(1, 1);
  console.ClearScreen();
  console.SetTextColor(kWhite);
  console.SetBackground(kBlue);
  console.ClearToEndOfLine();
  console.Write("JOHN DOE");
  console.SetTextColor(kYellow + kBlink);
  console.MoveCursor(12, 3);
  console.Write("!");
  console.EndLine();
  console.RestoreColors();
}

const char kPlain[] = "Calling\r\nJOHN DOE!\r\n";

TEST(PosixConsole, WithoutATerminalTheTextGoesOutPlain) {
  const testing::ChildResult result = RunInChild([] {
    TestHost host;
    PaintStatusLine(host.platform);
    return 0;
  });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, kPlain);
}

// Runs the status screen with standard output on a fresh pseudo-terminal in raw mode.
std::string PaintOnTerminal(const char* no_color) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "<no pty>";
  const std::string slave_name = ptsname(master);
  const pid_t child = fork();
  if (child == 0) {
    const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    termios mode;
    if (slave < 0 || tcgetattr(slave, &mode) != 0) _exit(2);
    // Without raw mode the terminal could turn each line feed into carriage return and line feed,
    // and the line ends would not compare equal.
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    dup2(slave, STDOUT_FILENO);
    close(slave);
    if (no_color != nullptr) {
      setenv("NO_COLOR", no_color, 1);
    } else {
      unsetenv("NO_COLOR");
    }
    {
      // The block ends the host before _exit, which neither runs destructors nor empties stdio's
      // buffer; the colour reset follows the last line end, so no EndLine flushes it.
      TestHost host;
      PaintStatusLine(host.platform);
    }
    _exit(0);
  }
  // Once the terminal's only writer is gone, the master reads what it wrote, then EIO.
  const int code = ExitCodeOf(child);
  // The child has ended before the reading starts, so what it paints must fit the terminal's
  // buffer.
  std::string output;
  char buffer[1024];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  close(master);
  return code == 0 ? output : "<child failed>";
}

TEST(PosixConsole, OnATerminalColoursAndCursorBecomeEscapes) {
  // White is 97 with 25 for no blinking, blinking yellow is 93 with 5, and the cursor goes out row
  // first: column 12, row 3 becomes 3;12.
  const std::string painted =
      "Calling\r\n"
      "\x1b[1;1H\x1b[2J\x1b[97;25m\x1b[44m\x1b[K"
      "JOHN DOE\x1b[93;5m\x1b[3;12H!\r\n\x1b[0m";
  EXPECT_EQ(PaintOnTerminal(nullptr), painted);
  // An empty NO_COLOR counts as not set.
  EXPECT_EQ(PaintOnTerminal(""), painted);
}

// Cursor moves and clears are dropped along with the colours; the line ends stay.
TEST(PosixConsole, NoColorKeepsATerminalPlain) {
  EXPECT_EQ(PaintOnTerminal("1"), kPlain);
}

}  // namespace
}  // namespace kovarn
