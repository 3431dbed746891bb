#pragma once

// Test names for the rows of a parameterised table: a row is named from its `what` column, or,
// in a table of plain values, from how the row prints. The names then read the same on every
// build, where gtest's own name for a row it can only print as bytes holds pointers.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kovarn::testing {

// A test name takes letters, digits and '_' only: every other run of characters is one '_'.
inline std::string TestNameOf(std::string_view text) {
  std::string name;
  for (char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain) {
      name += c;
    } else if (name.empty() || name.back() != '_') {
      name += '_';
    }
  }
  return name;
}

struct RowName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    if constexpr (requires { std::string_view(info.param.what); }) {
      return TestNameOf(info.param.what);
    } else {
      return TestNameOf(::testing::PrintToString(info.param));
    }
  }
};

}  // namespace kovarn::testing
