#include "translog/download_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "translog/booking_testing.h"
#include "tests/row_names.h"

namespace kovarn {
namespace {

using testing::EntryBytes;

std::unique_ptr<DownloadTable> EmptyTable() {
  auto table = std::make_unique<DownloadTable>();
  ClearTable(*table);
  return table;
}

const std::uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

struct FieldCase {
  const char* what;
  std::string field;  // length byte and characters as the entry stores them, 13 bytes
  bool found;         // with the table holding "FOO     .ZIP" and "A.B"
};

void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.what; }

class FindNameTest : public ::testing::TestWithParam<FieldCase> {};

// An entry is found exactly when the download search's comparison would match it.
TEST_P(FindNameTest, FindsAsTheComparisonMatches) {
  const FieldCase& c = GetParam();
  auto table = EmptyTable();
  ASSERT_TRUE(AddName(*table, "FOO     .ZIP"));
  ASSERT_TRUE(AddName(*table, "A.B"));
  std::string entry = EntryBytes("");
  entry.replace(0, c.field.size(), c.field);
  EXPECT_EQ(FindName(*table, Bytes(entry)) >= 0, c.found) << c.what;
  EXPECT_EQ(FileNameMatches(Bytes(entry), "FOO     .ZIP") || FileNameMatches(Bytes(entry), "A.B"),
            c.found)
      << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FindNameTest,
    ::testing::Values(FieldCase{"the padded form", std::string("\x0C") + "FOO     .ZIP", true},
                      FieldCase{"lower case", std::string("\x0C") + "foo     .zip", false},
                      FieldCase{"not blank-filled", std::string("\x07") + "FOO.ZIP", false},
                      FieldCase{"a short name, bytes behind it that count for nothing",
                                std::string("\x03") + "A.BXYZ\x01\x02\x03\xFF\xFE\xFD", true},
                      FieldCase{"the short name one longer", std::string("\x04") + "A.BX", false},
                      FieldCase{"length byte beyond the field",
                                std::string("\x0D") + "FOO     .ZIP", false},
                      FieldCase{"empty", std::string("\x00", 1) + "FOO     .ZIP", false}),
    testing::RowName());

// A full table takes no new name but still answers for the names it holds; a name longer
// than a FileName needs no place.
TEST(DownloadTableTest, FullTableRefusesNewNamesOnly) {
  auto table = EmptyTable();
  for (std::uint32_t i = 0; i < DownloadTable::kNames; ++i) {
    ASSERT_TRUE(AddName(*table, "N" + std::to_string(i) + ".ZIP")) << i;
  }
  EXPECT_FALSE(AddName(*table, "ONE.MORE"));
  EXPECT_TRUE(AddName(*table, "N7.ZIP"));
  EXPECT_TRUE(AddName(*table, "LONGER THAN 12"));
  EXPECT_EQ(table->name_count, DownloadTable::kNames);
  for (std::uint32_t i = 0; i < DownloadTable::kNames; ++i) {
    EXPECT_EQ(FindName(*table, "N" + std::to_string(i) + ".ZIP"), static_cast<int>(i));
  }
  EXPECT_EQ(FindName(*table, "ONE.MORE"), -1);
  EXPECT_EQ(FindName(*table, "N2048.ZIP"), -1);
  EXPECT_EQ(FindName(*table, "LONGER THAN 12"), -1);
}

// Only a valid table, one the file base was read for, takes an upload's mark.
TEST(DownloadTableTest, UploadMarksTheNameItStored) {
  auto table = EmptyTable();
  ASSERT_TRUE(AddName(*table, "FOO     .ZIP"));
  const std::string entry = EntryBytes("FOO     .ZIP");
  NoteUpload(*table, Bytes(entry));
  EXPECT_EQ(table->names[0].uploaded, 0);
  table->valid = true;
  NoteUpload(*table, Bytes(EntryBytes("BAR     .ZIP")));
  EXPECT_EQ(table->names[0].uploaded, 0);
  NoteUpload(*table, Bytes(entry));
  EXPECT_EQ(table->names[0].uploaded, 1);
}

}  // namespace
}  // namespace kovarn
