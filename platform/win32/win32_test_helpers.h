#pragma once

// Small tools shared by the Win32 host's tests.

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/find_all_testing.h"
#include "platform/win32/win32_host.h"

namespace kovarn::testing {

// Sets or removes an environment variable for the length of a test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    char old[32768];
    const DWORD n = GetEnvironmentVariableA(name, old, sizeof old);
    if (n > 0 && n < sizeof old) old_ = std::string(old, n);
    SetEnvironmentVariableA(name, value);
  }
  ~ScopedEnv() { SetEnvironmentVariableA(name_.c_str(), old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Another program that holds a file open without letting others write (error 32, a sharing
// violation) for a while, as a sysop's editor or a backup does, then lets go.
class HeldOpen {
 public:
  HeldOpen(const std::filesystem::path& path, int hold_ms)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)),
        let_go_([this, hold_ms] {
          Sleep(static_cast<DWORD>(hold_ms));
          CloseHandle(handle_);
        }) {}
  ~HeldOpen() { let_go_.join(); }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
  std::thread let_go_;
};

}  // namespace kovarn::testing
