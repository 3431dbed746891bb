#include <string>

#include <gtest/gtest.h>

#include "tests/door_process.h"

namespace kovarn {
namespace {

using testing::ProcessResult;
using testing::RunProcess;

// Not on a console, the door's bytes go out as they are: CR LF stays CR LF (text mode would
// make it CR CR LF), code page 437 stays code page 437, and no colour reaches the pipe.
TEST(Win32Console, OnAPipeTheBytesGoOutRaw) {
  const ProcessResult result = RunProcess(KOVARN_EXE, {}, {}, {"BBS", "KVCFG"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output.substr(0, 2), "\r\n");
  EXPECT_NE(result.output.find("KO-VARN  Bimodem Interface for Telegard Version 1.4\r\n\r\n"
                               "Parameters:\r\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("\r\r\n"), std::string::npos);
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace kovarn
