#pragma once

// What the DOSBox runs need, and the rule for a machine without it: a local run skips with the
// reason, a run with KOVARN_REQUIRE_DOSBOX=1 (CI) fails instead.

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
