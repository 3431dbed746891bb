#include "platform/status.h"

#include <string>

#include <gtest/gtest.h>

namespace kovarn {
namespace {

// A status carries its kind and the host's words together: copied, they stay together, and
// words longer than the room are cut, never spilled.
TEST(Status, CarriesItsKindAndTheHostsWords) {
  const Status ok = Status::kOk;
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok, Status::kOk);
  EXPECT_TRUE(ok.words().empty());

  Status failed(Status::kReadOnly, "Permission denied");
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed, Status::kReadOnly);
  EXPECT_NE(failed, Status::kNotFound);
  Status copy = Status::kShortRead;
  copy = failed;
  EXPECT_EQ(copy.kind(), Status::kReadOnly);
  EXPECT_EQ(copy.words(), "Permission denied");
  copy = Status::kShortRead;
  EXPECT_TRUE(copy.words().empty());

  const std::string long_words(Status::kWordsCapacity + 10, 'w');
  const Status cut(Status::kIoError, long_words);
  EXPECT_EQ(cut.words(), long_words.substr(0, Status::kWordsCapacity));
}

}  // namespace
}  // namespace kovarn
