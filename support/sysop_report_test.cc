#include "support/sysop_report.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory/memory_platform.h"

namespace kovarn {
namespace {

// The stamp in front of each line: the date and time with leading zeros, the user number as
// the door books to it (parameter 2, or parameter 2 of the run that --check looks at), and
// KVCFG as the door forms it.
TEST(ReportStampTest, TimeUserAndNodeStartEachLine) {
  const struct {
    const char* what;
    const char* command_line;
    const char* kvcfg;  // nullptr: unset
    const char* stamp;
  } cases[] = {
      {"a door run", "Q 2 C:\\UP\\", "C:\\BIMODEM\\NODE1\\",
       "2026-12-25 16:40:01 kovarn[user 2, C:\\BIMODEM\\NODE1\\]: "},
      {"KVCFG given without its backslash", "A 17", "C:\\BIM",
       "2026-12-25 16:40:01 kovarn[user 17, C:\\BIM\\]: "},
      {"KVCFG unset: the current drive's root", "Q 3", nullptr,
       "2026-12-25 16:40:01 kovarn[user 3, \\]: "},
      {"the run that --check looks at", "--check Q 5 U", "/srv/bim/",
       "2026-12-25 16:40:01 kovarn[user 5, /srv/bim/]: "},
      {"a user number that is no number books to 0", "Q x1", "C:\\BIM\\",
       "2026-12-25 16:40:01 kovarn[user 0, C:\\BIM\\]: "},
      {"control bytes of KVCFG are not sent raw", "Q 1", "C:\\\x1b[2J\\",
       "2026-12-25 16:40:01 kovarn[user 1, C:\\?[2J\\]: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform host;
    host.command_line = c.command_line;
    if (c.kvcfg != nullptr) host.environment["KVCFG"] = c.kvcfg;
    host.date = {2026, 12, 25, 0, 0, 1};
    host.hour = 16;
    host.minute = 40;
    ReportFileProblem(host, "C:\\BIM\\BILOG.BIN", "why");
    EXPECT_EQ(host.errors, std::string(c.stamp) + "C:\\BIM\\BILOG.BIN (C:\\BIM\\BILOG.BIN): why\n");
  }
}

TEST(ReportStampTest, SmallFieldsGetTheirLeadingZeros) {
  MemoryPlatform host;
  host.command_line = "Q 1";
  host.environment["KVCFG"] = "C:\\BIM\\";
  host.date = {987, 1, 2, 0, 0, 9};
  host.hour = 3;
  host.minute = 4;
  ReportFileProblem(host, "C:\\X", "why");
  EXPECT_EQ(host.errors, "0987-01-02 03:04:09 kovarn[user 1, C:\\BIM\\]: C:\\X (C:\\X): why\n");
}

}  // namespace
}  // namespace kovarn
