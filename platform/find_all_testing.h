#pragma once

// For the hosts' tests: every bare name a search reports, in the host's order.

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace kovarn::testing {

inline std::vector<std::string> FindAll(Platform& host, std::string_view pattern) {
  std::vector<std::string> found;
  SearchHandle search = kNoSearch;
  Text255 name;
  Status status = host.FindFirst(pattern, &search, &name);
  while (status == Status::kOk) {
    found.emplace_back(name.view());
    status = host.FindNext(search, &name);
  }
  host.FindClose(search);
  return found;
}

}  // namespace kovarn::testing
