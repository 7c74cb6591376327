// Reading the fixed-column soundings list: field rules and record lines.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "soundings.h"

namespace {

// A null value means read_real_field must refuse the field.
struct RealCase {
  const char* field;
  std::optional<float> value;
};

// Lets gtest name a failing parameter by its quoted field text.
void PrintTo(const RealCase& c, std::ostream* os) { *os << '"' << c.field << '"'; }

class RealField : public testing::TestWithParam<RealCase> {};

// Compared exactly, so the read value must round to the same float as the literal.
TEST_P(RealField, ReadsWithFiveImpliedDecimals) {
  const auto value = soundings::read_real_field(GetParam().field, 5);
  ASSERT_EQ(value.has_value(), GetParam().value.has_value()) << GetParam().field;
  if (value) {
    EXPECT_EQ(*value, *GetParam().value) << GetParam().field;
  }
}

// Without a decimal point the last five digits are decimals, so "      120" is 0.00120. Blanks
// inside a field are ignored, and a blank or empty field is 0. A bare sign starts an exponent:
// "1.5+2" is 150, while "15+1" is 0.00015 times 10, or 0.0015. Tabs, commas, out-of-range values
// and NaN are refused.
INSTANTIATE_TEST_SUITE_P(
    Fields, RealField,
    testing::Values(RealCase{"35.12345", 35.12345f}, RealCase{" 35.12345", 35.12345f},
                    RealCase{"  3512345", 35.12345f}, RealCase{"3512345  ", 35.12345f},
                    RealCase{"35 123 45", 35.12345f}, RealCase{"      120", 0.0012f},
                    RealCase{"     35.", 35.0f}, RealCase{"       .5", 0.5f},
                    RealCase{"  -139.25", -139.25f}, RealCase{"  +139.25", 139.25f},
                    RealCase{"  -1.5E2 ", -150.0f}, RealCase{"   1.5d+1", 15.0f},
                    RealCase{"  1.5e-1 ", 0.15f}, RealCase{"    1.5+2", 150.0f},
                    RealCase{"     15+1", 0.0015f}, RealCase{"         ", 0.0f},
                    RealCase{"", 0.0f}, RealCase{"35.1x345", std::nullopt},
                    RealCase{"1.2.3", std::nullopt}, RealCase{"--1", std::nullopt},
                    RealCase{"1e", std::nullopt}, RealCase{"+", std::nullopt},
                    RealCase{".", std::nullopt}, RealCase{"1,5", std::nullopt},
                    RealCase{"\t35.1", std::nullopt}, RealCase{"1e99", std::nullopt},
                    RealCase{"NaN", std::nullopt}));

struct IntegerCase {
  const char* field;
  std::optional<std::int32_t> value;
};

void PrintTo(const IntegerCase& c, std::ostream* os) { *os << '"' << c.field << '"'; }

class IntegerField : public testing::TestWithParam<IntegerCase> {};

// Comparing optionals checks presence and value together.
TEST_P(IntegerField, Reads) {
  EXPECT_EQ(soundings::read_integer_field(GetParam().field), GetParam().value)
      << GetParam().field;
}

// The 32-bit range is accepted to its ends; -2147483647 - 1 avoids a literal that does not fit in
// int.
INSTANTIATE_TEST_SUITE_P(
    Fields, IntegerField,
    testing::Values(IntegerCase{"   120", 120}, IntegerCase{"  -12 ", -12},
                    IntegerCase{"+7", 7}, IntegerCase{"      ", 0}, IntegerCase{"1 2", 12},
                    IntegerCase{"2147483647", 2147483647},
                    IntegerCase{"-2147483648", -2147483647 - 1},
                    IntegerCase{"2147483648", std::nullopt}, IntegerCase{"1.5", std::nullopt},
                    IntegerCase{"-", std::nullopt}, IntegerCase{"x", std::nullopt}));

TEST(Record, TakesItsFieldsFromTheirColumnsAndIgnoresTheRest) {
  // Columns: 1-3 number, 4-12 latitude, 13-21 longitude, 22-27 depth; text after column 27 is
  // ignored.
  const auto record = soundings::read_record("  1 35.12345139.54321   120 remarks 1.5", 1);
  EXPECT_EQ(record.YC, 35.12345f);
  EXPECT_EQ(record.XC, 139.54321f);
  EXPECT_EQ(record.DEPTH, 120);
}

TEST(Record, ThatCannotBeReadNamesItsLineAndColumns) {
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"  x 35.12345139.54321   120", "Line 7 cannot be read: columns 1-3 \"  x\""},
      {"  1 35.12345139.5432x   120", "Line 7 cannot be read: columns 13-21 \"139.5432x\""},
      {"  1 35.12345139.54321   1.5", "Line 7 cannot be read: columns 22-27 \"   1.5\""},
      // A line cut short before a field begins is not a blank field: read as zero it put a
      // sounding at longitude 0, and the filler grid over 141 degrees.
      {"  2 30.2", "Line 7 cannot be read: it ends after column 8, before the longitude "
                   "(columns 13-21)"},
      {"", "Line 7 cannot be read: it ends after column 0, before the longitude"},
      {"  1 35.12345139.54321", "Line 7 cannot be read: it ends after column 21, before the "
                                "depth (columns 22-27)"},
  };
  // A case that does not throw is recorded by ADD_FAILURE; any other exception type fails the
  // test.
  for (const auto& bad : cases) {
    try {
      soundings::read_record(bad.line, 7);
      ADD_FAILURE() << bad.line;
    } catch (const soundings::RecordError& error) {
      EXPECT_EQ(error.line(), 7);
      // rfind at position 0 checks that the message starts with the expected text.
      EXPECT_EQ(std::string(error.what()).rfind(bad.message, 0), 0u) << error.what();
    }
  }
}

// Blank fields keep their meaning of zero: a blank longitude field, and a depth field that is
// blank or that the line ends inside of (read as padded with blanks).
TEST(List, SkipsBlankLinesAndKeepsTheLineOfEachSounding) {
  const auto list = soundings::read_soundings(
      "\r\n  1 35.12345139.54321   120\r\n \t \n  2   35.5                 \n\n"
      "  3  0.00001-99.99999-99999\n  4 35.12345139.54321  12\n  5 35.12345139.54321 ");
  ASSERT_EQ(list.XC.size(), 5u);
  EXPECT_EQ(list.line, (std::vector<long>{2, 4, 6, 7, 8}));
  EXPECT_EQ(list.XC, (std::vector<float>{139.54321f, 0.0f, -99.99999f, 139.54321f, 139.54321f}));
  EXPECT_EQ(list.YC, (std::vector<float>{35.12345f, 35.5f, 0.00001f, 35.12345f, 35.12345f}));
  EXPECT_EQ(list.DEPTH, (std::vector<std::int32_t>{120, 0, -99999, 12, 0}));
}

// A lone CR ends a line as LF and CR LF do: the same soundings on the same lines.
TEST(List, LoneCarriageReturnEndsALine) {
  const auto list = soundings::read_soundings(
      "\r  1 35.12345139.54321   120\r \t \r\n  2   35.5                 \r\r"
      "  3  0.00001-99.99999-99999\n\r  5 35.12345139.54321  12\r");
  EXPECT_EQ(list.line, (std::vector<long>{2, 4, 6, 8}));
  EXPECT_EQ(list.XC, (std::vector<float>{139.54321f, 0.0f, -99.99999f, 139.54321f}));
  EXPECT_EQ(list.DEPTH, (std::vector<std::int32_t>{120, 0, -99999, 12}));
}

TEST(List, BadLineAfterBlankLinesIsNamedByItsLineInTheFile) {
  try {
    soundings::read_soundings("  1 35.12345139.54321   120\n\n\n  4 35.1234513x.54321   120\n");
    ADD_FAILURE();
  } catch (const soundings::RecordError& error) {
    EXPECT_EQ(error.line(), 4);
  }
}

}  // namespace
