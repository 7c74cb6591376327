// Free ("list-directed") output lines. Expected lines are those of the Fortran run-time
// library's list-directed output; the column counts were checked by hand: one leading blank,
// a blank between items except between two strings, integers in 11 columns, reals in 20
// columns plus 5 blanks in fixed form or in 25 columns in exponent form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "text_format.h"

namespace {

using textfmt::Value;

// Each case pairs the values with the exact line list_line must return, the trailing newline
// included.
struct Case {
  std::vector<Value> values;
  const char* expected;
};

// Lets gtest show a failing parameter by its expected line.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.expected; }

class ListLine : public testing::TestWithParam<Case> {};

TEST_P(ListLine, MatchesTheRunTimeLibrary) {
  const Case& c = GetParam();
  EXPECT_EQ(textfmt::list_line(c.values), c.expected);
}

// These helpers fix each literal's type as std::string or std::int64_t rather than const char* or
// int.
std::string s(const char* text) { return text; }
std::int64_t i(std::int64_t v) { return v; }

// Worked example for {i(5), s("abc")}: one leading blank, then 5 right-aligned in 11 columns (ten
// blanks and the digit), then one separator blank, then abc. Strings take no padding, so two
// adjacent strings run together.
INSTANTIATE_TEST_SUITE_P(
    Spacing, ListLine,
    testing::Values(Case{{}, "\n"},
                    Case{{s("a")}, " a\n"},
                    Case{{s("a"), s("b")}, " ab\n"},  // strings are not separated
                    Case{{s("abc"), i(5)}, " abc           5\n"},
                    Case{{i(5), s("abc")}, "           5 abc\n"},
                    Case{{i(1), i(2)}, "           1           2\n"},
                    Case{{s("abc"), s("def"), i(1), s("g")}, " abcdef           1 g\n"},
                    Case{{s("Step Number        = "), i(100)}, " Step Number        =          100\n"},
                    Case{{s("ZONE , i="), i(11), s(" j= "), i(21), s(" K= "), i(31), s(", F=POINT")},
                         " ZONE , i=          11  j=           21  K=           31 , F=POINT\n"},
                    Case{{s("x="), 1.0, s("y"), 2.5},
                         " x=   1.0000000000000000      y   2.5000000000000000     \n"}));

// The 32-bit extremes fill the 11 columns exactly: -2147483647 is 11 characters, so only the
// leading blank precedes it. 3000000000 has 10 digits and takes the 20-column field, giving 11
// blanks before it with the leading one. The 20 characters of min()+1 fill that field exactly.
INSTANTIATE_TEST_SUITE_P(
    Integers, ListLine,
    testing::Values(Case{{i(-2147483647), i(2147483647)}, " -2147483647  2147483647\n"},
                    Case{{i(-2147483647 - 1)}, " -2147483648\n"},
                    // Beyond 32 bits the 64-bit field of 20 columns is used.
                    Case{{i(3000000000), i(-3000000000)}, "           3000000000          -3000000000\n"},
                    Case{{i(std::numeric_limits<std::int64_t>::min() + 1)}, " -9223372036854775807\n"}));

// In fixed form 1.0 becomes one leading blank, then 1.0000000000000000 (18 characters)
// right-aligned in 20 columns, then 5 trailing blanks. Exponent form fills 25 columns, for example
// two blanks and 1.0000000000000000E+020. Three blanks therefore separate adjacent exponent-form
// items: one separator and two pad blanks.
INSTANTIATE_TEST_SUITE_P(
    Reals, ListLine,
    testing::Values(
        Case{{1.0, 2.0}, "   1.0000000000000000        2.0000000000000000     \n"},
        Case{{0.1}, "  0.10000000000000001     \n"},
        Case{{-1.0}, "  -1.0000000000000000     \n"},
        Case{{0.0}, "   0.0000000000000000     \n"},
        Case{{-0.0}, "  -0.0000000000000000     \n"},
        Case{{0.5, 1.5, 100.0, 12.0},
             "  0.50000000000000000        1.5000000000000000        100.00000000000000        "
             "12.000000000000000     \n"},
        Case{{3.14159265358979, -2.5, 12345.678},
             "   3.1415926535897900       -2.5000000000000000        12345.678000000000     \n"},
        Case{{123456789.0, 1.0e16, 1.0e15},
             "   123456789.00000000        10000000000000000.        1000000000000000.0     \n"},
        // Out of [0.1, 1e17) the exponent form with three exponent digits.
        Case{{1.0e20, 1.0e-20}, "   1.0000000000000000E+020   9.9999999999999995E-021\n"},
        Case{{1.0e17, 1.0e-2, 1.0e-3}, "   1.0000000000000000E+017   1.0000000000000000E-002   1.0000000000000000E-003\n"},
        Case{{1.0e-5}, "   1.0000000000000001E-005\n"},
        Case{{1.0e-100, 1.0e100, 1.0e300},
             "   1.0000000000000000E-100   1.0000000000000000E+100   1.0000000000000001E+300\n"},
        Case{{std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
              std::numeric_limits<double>::denorm_min()},
             "   1.7976931348623157E+308   2.2250738585072014E-308   4.9406564584124654E-324\n"},
        // The largest double below 0.1 rounds to 0.099999999999999992: exponent form.
        Case{{std::nextafter(0.1, 0.0)}, "   9.9999999999999992E-002\n"},
        Case{{s("Time Step          = "), 0.01}, " Time Step          =    1.0000000000000000E-002\n"},
        Case{{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), std::nan("")},
             "                  Infinity                 -Infinity                       NaN\n"}));

// The initializer-list overload and the one taking stored values must give the same line.
TEST(ListLine, InitializerListFormMatchesSpanForm) {
  const std::vector<Value> values{s("dx="), 0.25, s(", n="), i(3)};
  EXPECT_EQ(textfmt::list_line({s("dx="), 0.25, s(", n="), i(3)}), textfmt::list_line(values));
  // Worked example: after dx= and a blank, 0.25000000000000000 (19 characters) gets one pad blank
  // in its 20 columns. Then come its 5 trailing blanks and a separator, so six blanks sit before
  // ", n=". Then a blank and 3 in 11 columns.
  EXPECT_EQ(textfmt::list_line(values), " dx=  0.25000000000000000      , n=           3\n");
}

}  // namespace
