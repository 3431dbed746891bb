#pragma once

// What the DOSBox runs need, and the rule for a machine without it: a local run skips with the
// reason, a run with KOVARN_REQUIRE_DOSBOX=1 (CI) fails instead.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/door_process.h"

namespace kovarn::testing {

inline const std::string kDosboxLauncher = std::string(KOVARN_BUILD_DIR) + "/kovarn_dosbox";
inline const std::string kDosLoader = std::string(KOVARN_BUILD_DIR) + "/kvload.com";
inline const std::string kDosStandin = std::string(KOVARN_BUILD_DIR) + "/standin.com";
inline const std::string kDosHalf = std::string(KOVARN_BUILD_DIR) + "/kovarn.com";

// Empty when DOSBox (KOVARN_DOSBOX or dosbox on PATH), the loader and the DOS stand-in are all
// there; else what is missing.
std::string MissingForDosbox();
// Empty when the loader and the DOS stand-in were assembled; else why not.
std::string MissingDosPrograms();
bool DosboxRequired();
// The DOS board of the DOSBox runs, on drive C: (c/ in the tree): STATUS.DAT and SYSOP.LOG
// (one earlier line, kDosBoardEarlierLog) in C:\BBS, UPLOADS.DIR (one entry), GENERAL.DIR
// (BIMODEM.ZIP), USER.LST (three users) and ZLOG.DAT in C:\BBS\DATA, the transfer program's
// directory C:\BIM, the upload directory C:\UP, the alternate receive directory C:\ALT, and
// tmp/ for TMPDIR.
inline const std::string kDosBoardEarlierLog = "   \x03\x03" "an earlier line\r\n";
void LayOutDosBoard(TempTree& tree, const std::string& config);
// A transfer program's directory: BIMODEM.CFG, an empty BILOG.BIN, the DOS stand-in as
// BIMODEM.COM.
void LayOutDosTransferProgram(TempTree& tree, const std::string& dir, const std::string& config);
// BIMODEM.CFG of the DOS board: receive directory C:\BIM\IN\, alternate C:\ALT\, and settings
// behind record 0.
std::string DosBoardConfig();

// The names in a host directory, "." and ".." left out.
std::vector<std::string> DirEntries(const std::string& dir);
// A host file's bytes; empty when it cannot be read.
std::string HostFile(const std::string& name);

}  // namespace kovarn::testing

#define KOVARN_NEED(missing)                                                         \
  do {                                                                               \
    const std::string why_ = (missing);                                              \
    if (!why_.empty()) {                                                             \
      if (::kovarn::testing::DosboxRequired()) FAIL() << why_ << " (KOVARN_REQUIRE_DOSBOX=1)"; \
      GTEST_SKIP() << why_;                                                          \
    }                                                                                \
  } while (false)
