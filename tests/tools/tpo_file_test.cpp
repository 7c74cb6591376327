// The .tpo point line (F9.5, F9.5, F9.1) and the check that a point fits those columns.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "tpo_file.h"

namespace {

// Table-driven gtest cases check three functions of the .tpo point format: point_line against
// exact expected text, fits_fixed against a value, width and decimal count, and misfit against the
// message that names a too-wide column. Each case struct has a PrintTo overload, so a failing case
// is shown by its line or its numbers. A final loop ties the check to the writer: any point that
// misfit accepts must be written in exactly its columns.
struct LineCase {
  float x;
  float y;
  float z;
  const char* line;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class PointLine : public testing::TestWithParam<LineCase> {};

// Expected lines follow the fixed-point edit rules: each value right-justified in its field,
// rounded to the field's decimals, fields written side by side with no separator.
TEST_P(PointLine, WritesFixedColumns) {
  const LineCase& c = GetParam();
  EXPECT_EQ(tpo::point_line(c.x, c.y, c.z), c.line);
}

// The -99.5 and -89.75 values take all nine columns, so the fields touch with nothing between
// them; 9999999.0 and -999999.0 are the widest elevations F9.1 holds.
INSTANTIATE_TEST_SUITE_P(
    Lines, PointLine,
    testing::Values(LineCase{139.5f, 35.25f, -1234.0f, "139.50000 35.25000  -1234.0\n"},
                    LineCase{0.0f, 0.0f, 0.0f, "  0.00000  0.00000      0.0\n"},
                    LineCase{0.125f, -0.5f, 10.0f, "  0.12500 -0.50000     10.0\n"},
                    LineCase{-99.5f, -89.75f, 10.0f, "-99.50000-89.75000     10.0\n"},
                    LineCase{999.5f, 12.0f, 9999999.0f, "999.50000 12.000009999999.0\n"},
                    LineCase{1.0f, 2.0f, -999999.0f, "  1.00000  2.00000-999999.0\n"}));

struct FitCase {
  double value;
  int width;
  int decimals;
  bool fits;
};

void PrintTo(const FitCase& c, std::ostream* os) {
  *os << c.value << " F" << c.width << '.' << c.decimals;
}

class FitsFixed : public testing::TestWithParam<FitCase> {};

TEST_P(FitsFixed, CountsTheColumnsOfTheRoundedValue) {
  const FitCase& c = GetParam();
  EXPECT_EQ(tpo::fits_fixed(c.value, c.width, c.decimals), c.fits);
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The width counts the rounded value with its sign: 999.5 gives 999.50000, nine columns, while
// -120.0 gives -120.00000, ten. NaN and both infinities are expected never to fit.
INSTANTIATE_TEST_SUITE_P(
    Columns, FitsFixed,
    testing::Values(FitCase{999.5, 9, 5, true}, FitCase{-99.5, 9, 5, true},
                    FitCase{-120.0, 9, 5, false}, FitCase{1000.0, 9, 5, false},
                    FitCase{999.9999951, 9, 5, false},  // rounds up to 1000.00000
                    FitCase{9999999.0, 9, 1, true}, FitCase{-999999.0, 9, 1, true},
                    FitCase{-9999999.0, 9, 1, false},
                    FitCase{9999999.96, 9, 1, false},  // rounds up to 10000000.0
                    FitCase{nan, 9, 5, false}, FitCase{inf, 9, 1, false},
                    FitCase{-inf, 9, 1, false}));

// Whatever the check accepts is written in exactly its columns, with no overflow marks.
TEST(PointLine, PointsThatFitFillExactlyTheirColumns) {
  // Values just inside each field's limit, and tiny values of both signs that round to zero at the
  // field's decimals.
  const float xs[] = {999.99994f, -99.99999f, 0.000004f, -0.000004f};
  const float zs[] = {9999999.0f, -999999.0f, 0.04f, -0.04f};
  for (const float x : xs) {
    for (const float z : zs) {
      // x fills both the longitude and the latitude column, so each value is tried in both F9.5
      // fields.
      ASSERT_FALSE(tpo::misfit(x, x, z, {"X ", "Y ", "Z "}).has_value()) << x << ' ' << z;
      const std::string line = tpo::point_line(x, x, z);
      // Three nine-column fields and the newline make 28 characters.
      EXPECT_EQ(line.size(), 28u) << line;
      EXPECT_EQ(line.find('*'), std::string::npos) << line;
    }
  }
}

struct MisfitCase {
  float x;
  float y;
  float z;
  std::optional<std::string> what;
};

void PrintTo(const MisfitCase& c, std::ostream* os) {
  *os << c.x << ' ' << c.y << ' ' << c.z;
}

class Misfit : public testing::TestWithParam<MisfitCase> {};

TEST_P(Misfit, NamesTheFirstColumnThatIsTooWide) {
  const MisfitCase& c = GetParam();
  EXPECT_EQ(tpo::misfit(c.x, c.y, c.z, {"the longitude ", "the latitude ", "the elevation "}),
            c.what);
}

// The value follows its label in shortest form, so -10000000 appears as -1e+07. When several
// columns overflow, only the first in x, y, z order is named: the longitude before the elevation,
// and the latitude before the elevation.
INSTANTIATE_TEST_SUITE_P(
    Points, Misfit,
    testing::Values(MisfitCase{139.5f, 35.25f, -1234.0f, std::nullopt},
                    MisfitCase{-120.0f, 35.25f, 0.0f, "the longitude -120"},
                    MisfitCase{139.5f, -1000.25f, 0.0f, "the latitude -1000.25"},
                    MisfitCase{139.5f, 35.25f, -10000000.0f, "the elevation -1e+07"},
                    MisfitCase{-120.5f, 35.25f, -10000000.0f, "the longitude -120.5"},
                    MisfitCase{0.0f, -120.0f, 1e8f, "the latitude -120"}));

}  // namespace
