/*
 * Checks the two text readers of the log record against tables of raw field bytes. Each row's
 * bytes are laid into an otherwise filled record at the field's offset, and the text read back
 * must equal the row's expected text.
 */
#include "translog/transfer_log_record.h"
#include "tests/row_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kovarn {
namespace {

// A record whose text fields hold exactly the given bytes, the rest filled with 'z' so that a
// reader that runs past its field shows.
std::string RecordWith(std::size_t at, std::string_view field) {
  std::string record(kTransferLogRecordSize, 'z');
  // Replaces as many bytes as the field has, so the record keeps its 236 bytes as long as the
  // field fits behind its offset.
  record.replace(at, field.size(), field);
  return record;
}

// The pointer borrows the string's storage. The tests pass a temporary, which lives until the
// whole comparison is done.
const std::uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

struct TextCase {
  const char* what;
  // A string built with an explicit length, since a plain literal would be cut at its first NUL.
  std::string field;  // the bytes from the field's start
  std::string expected;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.what; }

class PathTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(PathTextTest, ReadsTheNameByTheLogRule) {
  const TextCase& c = GetParam();
  EXPECT_EQ(PathText(Bytes(RecordWith(kPathTextAt, c.field))).view(), c.expected) << c.what;
}

// The lengths count the NULs written in the literal: D:\UP\FOO.ZIP is 13 characters, 14 with its
// NUL.
INSTANTIATE_TEST_SUITE_P(
    Rows, PathTextTest,
    ::testing::Values(
        TextCase{"ends at a NUL", std::string("D:\\UP\\FOO.ZIP\0", 14), "D:\\UP\\FOO.ZIP"},
        TextCase{"blanks are dropped", std::string("D:\\UP\\FOO .ZIP\0", 15), "D:\\UP\\FOO.ZIP"},
        TextCase{"only up to the first NUL", std::string("D:\\UP\\FOO.ZIP\0BAR\0", 18),
                 "D:\\UP\\FOO.ZIP"},
        TextCase{"a NUL in byte 9 does not end it", std::string("\0FOO.ZIP\0", 9), "FOO.ZIP"},
        TextCase{"two NULs at the start end it", std::string("\0\0FOO.ZIP\0", 10), ""},
        TextCase{"79 characters and no NUL: the abort mark is not read", std::string(79, 'P'),
                 std::string(79, 'P')},
        TextCase{"blanks only", std::string("     \0", 6), ""},
        TextCase{"control bytes stay for the caller to show", std::string("A\x1b[2J\0", 6),
                 "A\x1b[2J"}),
    testing::RowName());

// A suite of its own, so that these rows run against DescText only.
class DescTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(DescTextTest, ReadsTheDescriptionByTheLogRule) {
  const TextCase& c = GetParam();
  EXPECT_EQ(DescText(Bytes(RecordWith(kDescTextAt, c.field))).view(), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DescTextTest,
    ::testing::Values(TextCase{"blanks stay", std::string(" A fine  file \0", 15),
                               " A fine  file "},
                      TextCase{"a NUL first gives nothing", std::string("\0rest", 5), ""},
                      TextCase{"45 characters and no NUL: byte 134 is not read",
                               std::string(45, 'd'), std::string(45, 'd')},
                      TextCase{"ends at the first NUL", std::string("one\0two\0", 8), "one"}),
    testing::RowName());

}  // namespace
}  // namespace kovarn
