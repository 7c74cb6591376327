// Fixed-format output. The expected texts follow the Fortran edit-descriptor rules and were
// checked digit by digit by hand (each comment gives the reasoning for the less obvious ones).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "text_format.h"

namespace {

using textfmt::Value;

constexpr double inf = std::numeric_limits<double>::infinity();

struct Case {
  const char* format;
  std::vector<Value> values;
  const char* expected;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.format; }

class FixedFormat : public testing::TestWithParam<Case> {};

TEST_P(FixedFormat, WritesExpectedRecords) {
  const Case& c = GetParam();
  EXPECT_EQ(textfmt::format(c.format, c.values), c.expected);
}

// Single descriptors, bracketed so that leading blanks are visible.
INSTANTIATE_TEST_SUITE_P(
    Integers, FixedFormat,
    testing::Values(Case{"('[',I5,']')", {std::int64_t{-1234}}, "[-1234]\n"},
                    Case{"('[',I4,']')", {std::int64_t{-1234}}, "[****]\n"},   // 5 characters in 4
                    Case{"('[',I4,']')", {std::int64_t{0}}, "[   0]\n"},
                    Case{"('[',I1,']')", {std::int64_t{10}}, "[*]\n"},
                    Case{"('[',I12,']')", {std::int64_t{-9000000000}}, "[ -9000000000]\n"}));

INSTANTIATE_TEST_SUITE_P(
    Fixed, FixedFormat,
    testing::Values(
        Case{"('[',F5.3,']')", {0.5}, "[0.500]\n"},
        Case{"('[',F4.3,']')", {0.5}, "[.500]\n"},      // no room for the leading zero
        Case{"('[',F4.3,']')", {-0.5}, "[****]\n"},     // "-.500" needs 5
        Case{"('[',F5.3,']')", {-0.5}, "[-.500]\n"},
        Case{"('[',F6.3,']')", {-0.5}, "[-0.500]\n"},
        Case{"('[',F5.2,']')", {-0.001}, "[-0.00]\n"},  // rounds to zero, keeps the sign
        Case{"('[',F5.2,']')", {-0.0}, "[-0.00]\n"},
        Case{"('[',F4.2,']')", {-0.001}, "[-.00]\n"},
        Case{"('[',F5.2,']')", {0.0}, "[ 0.00]\n"},
        Case{"('[',F3.2,']')", {0.0}, "[.00]\n"},
        Case{"('[',F5.2,']')", {0.125}, "[ 0.12]\n"},   // exact tie -> even digit
        Case{"('[',F5.2,']')", {0.375}, "[ 0.38]\n"},   // exact tie -> even digit
        Case{"('[',F5.2,']')", {2.675}, "[ 2.67]\n"},   // stored as 2.67499999...
        Case{"('[',F5.2,']')", {1.005}, "[ 1.00]\n"},   // stored as 1.00499999...
        Case{"('[',F5.2,']')", {0.995}, "[ 0.99]\n"},   // stored as 0.99499999...
        Case{"('[',F5.2,']')", {9.996}, "[10.00]\n"},   // carry into a new digit
        Case{"('[',F4.2,']')", {9.996}, "[****]\n"},
        Case{"('[',F3.0,']')", {2.5}, "[ 2.]\n"},
        Case{"('[',F3.0,']')", {3.5}, "[ 4.]\n"},
        Case{"('[',F3.0,']')", {0.4}, "[ 0.]\n"},
        Case{"('[',F3.0,']')", {-0.4}, "[-0.]\n"},
        Case{"('[',F2.0,']')", {0.4}, "[0.]\n"},
        Case{"('[',F1.0,']')", {0.4}, "[*]\n"},         // the zero cannot be dropped without decimals
        Case{"('[',F10.3,']')", {123456.7895}, "[123456.789]\n"},  // stored below the tie
        Case{"('[',F10.3,']')", {1234567.7895}, "[**********]\n"},
        Case{"('[',F10.2,']')", {9999999.995}, "[9999999.99]\n"},
        Case{"('[',F10.2,']')", {1e300}, "[**********]\n"},
        Case{"('[',F8.3,']')", {-1e-20}, "[  -0.000]\n"},
        Case{"('[',F10.2,']')", {inf}, "[  Infinity]\n"},
        Case{"('[',F10.2,']')", {-inf}, "[ -Infinity]\n"},
        Case{"('[',F8.1,']')", {inf}, "[Infinity]\n"},
        Case{"('[',F7.1,']')", {inf}, "[    Inf]\n"},
        Case{"('[',F8.1,']')", {-inf}, "[    -Inf]\n"},
        Case{"('[',F3.2,']')", {-inf}, "[***]\n"},
        Case{"('[',F10.2,']')", {std::nan("")}, "[       NaN]\n"},
        Case{"('[',F2.1,']')", {std::nan("")}, "[**]\n"}));

INSTANTIATE_TEST_SUITE_P(
    Exponential, FixedFormat,
    testing::Values(
        Case{"('[',E10.4,']')", {12.34}, "[0.1234E+02]\n"},
        Case{"('[',E9.4,']')", {12.34}, "[.1234E+02]\n"},
        Case{"('[',E10.4,']')", {-12.34}, "[-.1234E+02]\n"},
        Case{"('[',E11.4,']')", {-12.34}, "[-0.1234E+02]\n"},
        Case{"('[',E8.4,']')", {12.34}, "[********]\n"},
        Case{"('[',E12.4,']')", {0.0}, "[  0.0000E+00]\n"},
        Case{"('[',E12.4,']')", {-0.0}, "[ -0.0000E+00]\n"},
        Case{"('[',E12.4,']')", {1e100}, "[  0.1000+101]\n"},     // three-digit exponent drops E
        Case{"('[',E12.4,']')", {1e-100}, "[  0.1000E-99]\n"},
        Case{"('[',E12.4,']')", {9.99996e99}, "[  0.1000+101]\n"}, // rounding raises the exponent
        Case{"('[',E12.4,']')", {0.99996}, "[  0.1000E+01]\n"},
        Case{"('[',E12.4,']')", {0.99994}, "[  0.9999E+00]\n"},
        Case{"('[',E8.1,']')", {0.25}, "[ 0.2E+00]\n"},          // exact tie -> even digit
        Case{"('[',E6.1,']')", {0.25}, "[.2E+00]\n"},
        Case{"('[',E6.1,']')", {-0.25}, "[******]\n"},
        Case{"('[',E13.4,']')", {4.9406564584124654e-324}, "[   0.4941-323]\n"},
        Case{"('[',E13.4,']')", {1.7976931348623157e308}, "[   0.1798+309]\n"},
        Case{"('[',E12.4E3,']')", {12.34}, "[ 0.1234E+002]\n"},
        Case{"('[',E12.4E1,']')", {12.34}, "[   0.1234E+2]\n"},
        Case{"('[',E12.4E1,']')", {1.234e12}, "[************]\n"},  // exponent 13 in one digit
        Case{"('[',E12.4E4,']')", {1.234e-300}, "[0.1234E-0299]\n"},
        Case{"('[',E12.4,']')", {inf}, "[    Infinity]\n"},
        Case{"('[',E12.4,']')", {std::nan("")}, "[         NaN]\n"}));

INSTANTIATE_TEST_SUITE_P(
    ScaleFactor, FixedFormat,
    testing::Values(
        Case{"('[',1PE12.4,']')", {12.34}, "[  1.2340E+01]\n"},
        Case{"('[',1PE12.4,']')", {-12.34}, "[ -1.2340E+01]\n"},
        Case{"('[',1P,E12.5,']')", {0.0}, "[ 0.00000E+00]\n"},
        Case{"('[',1PE10.3,']')", {-0.0015}, "[-1.500E-03]\n"},
        Case{"('[',2PE12.4,']')", {12.34}, "[  12.340E+00]\n"},
        Case{"('[',-1PE12.4,']')", {12.34}, "[  0.0123E+03]\n"},
        Case{"('[',-2PE12.4,']')", {12.34}, "[  0.0012E+04]\n"},
        Case{"('[',1PE12.4,']')", {1e100}, "[  1.0000+100]\n"},
        Case{"('[',1PE12.4,']')", {9.99996}, "[  1.0000E+01]\n"},
        Case{"('[',1PE10.0,']')", {12.34}, "[    1.E+01]\n"},
        // The scale factor stays for the rest of the format and multiplies F output by 10^k.
        Case{"('[',1P,E12.4,F10.3,']')", {12.34, 12.34}, "[  1.2340E+01   123.400]\n"},
        Case{"('[',-1P,F10.3,']')", {12.34}, "[     1.234]\n"},
        Case{"('[',1P,F4.1,']')", {12.34}, "[****]\n"},
        Case{"('[',-1P,F8.0,']')", {15.0}, "[      2.]\n"},  // 1.5 -> even
        Case{"('[',-1P,F8.0,']')", {25.0}, "[      2.]\n"},  // 2.5 -> even
        Case{"('[',-2P,F8.0,']')", {149.0}, "[      1.]\n"},
        // Kept across a reversion; a group's own kP applies again on each pass.
        Case{"(1P,E10.3,(E10.3))", {1.0, 2.0, 3.0}, " 1.000E+00 2.000E+00\n 3.000E+00\n"},
        Case{"(E10.3,(1P,E10.3))", {1.0, 2.0, 3.0, 4.0}, " 0.100E+01 2.000E+00\n 3.000E+00\n 4.000E+00\n"}));

INSTANTIATE_TEST_SUITE_P(
    Layout, FixedFormat,
    testing::Values(
        Case{"('[',A5,']')", {std::string("ab")}, "[   ab]\n"},
        Case{"('[',A2,']')", {std::string("abcd")}, "[ab]\n"},
        Case{"('[',A,']')", {std::string("abcd  ")}, "[abcd  ]\n"},
        Case{"(' it''s', A)", {std::string("x")}, " it'sx\n"},
        Case{"(' it\"\"s', A)", {std::string("x")}, " it\"\"sx\n"},
        Case{"(\" it\"\"s\", A)", {std::string("x")}, " it\"sx\n"},
        Case{"('(',I2,')')", {std::int64_t{5}}, "( 5)\n"},
        Case{"(2X,I3,3X,'e')", {std::int64_t{7}}, "    7   e\n"},
        Case{"(I2,3X)", {std::int64_t{1}}, " 1\n"},      // trailing positioning writes nothing
        Case{"(3X)", {}, "\n"},
        Case{"(I2,/,/,I2)", {std::int64_t{1}, std::int64_t{2}}, " 1\n\n 2\n"},
        Case{"(I2,/)", {std::int64_t{1}}, " 1\n\n"},
        Case{"(1X,2I3/1X,A)", {std::int64_t{1}, std::int64_t{2}, std::string("z")}, "   1  2\n z\n"},
        Case{"I3", {std::int64_t{42}}, " 42\n"},          // parentheses are optional
        Case{"i3, f6.2", {std::int64_t{42}, 1.5}, " 42  1.50\n"},  // lower case
        Case{"(' Time = ', F10.2)", {12.345}, " Time =      12.35\n"},  // 12.3449999...
        Case{"('    Q = ', F10.3)", {-0.0004}, "    Q =     -0.000\n"}));

INSTANTIATE_TEST_SUITE_P(
    ReversionAndStop, FixedFormat,
    testing::Values(
        Case{"(3I5)",
             {std::int64_t{1}, std::int64_t{2}, std::int64_t{3}, std::int64_t{4}, std::int64_t{5}, std::int64_t{6},
              std::int64_t{7}},
             "    1    2    3\n    4    5    6\n    7\n"},
        Case{"(' x',2(I3,'|'))",
             {std::int64_t{1}, std::int64_t{2}, std::int64_t{3}, std::int64_t{4}, std::int64_t{5}},
             " x  1|  2|\n  3|  4|\n  5|\n"},
        // Reversion goes to the last top-level group, with its repeat count, and the items after it.
        Case{"(' a',I3,2(' b',I2),/,' c')",
             {std::int64_t{1}, std::int64_t{2}, std::int64_t{3}, std::int64_t{4}, std::int64_t{5}, std::int64_t{6},
              std::int64_t{7}, std::int64_t{8}},
             " a  1 b 2 b 3\n c\n b 4 b 5\n c\n b 6 b 7\n c\n b 8 b\n"},
        Case{"(I3,(I2,1X),(' g',I4))",
             {std::int64_t{1}, std::int64_t{2}, std::int64_t{3}, std::int64_t{4}, std::int64_t{5}},
             "  1 2  g   3\n g   4\n g   5\n"},
        Case{"(2(I2,2(I1,';')))",
             {std::int64_t{1}, std::int64_t{2}, std::int64_t{3}, std::int64_t{4}, std::int64_t{5}, std::int64_t{6},
              std::int64_t{7}},
             " 12;3; 45;6;\n 7\n"},
        Case{"(2(I2,2X))", {std::int64_t{1}, std::int64_t{2}, std::int64_t{3}}, " 1   2\n 3\n"},
        // Literals before the first descriptor without a value are written, nothing after it.
        Case{"(I3,' after',I3,' more')", {std::int64_t{1}}, "  1 after\n"},
        Case{"(' only lit',I3,' more')", {}, " only lit\n"},
        Case{"(I2,2X,I2)", {std::int64_t{1}}, " 1\n"},
        // When the values end exactly with the format, the trailing literal is still written.
        Case{"(I3,' after')", {std::int64_t{1}}, "  1 after\n"},
        Case{"(A)", {std::string("ab"), std::string("cd")}, "ab\ncd\n"}));

TEST(FixedFormatDescriptors, SingleDescriptorsMatchTheFormatForms) {
  EXPECT_EQ(textfmt::format_i(-7, 3), " -7");
  EXPECT_EQ(textfmt::format_i(1000, 3), "***");
  EXPECT_EQ(textfmt::format_f(0.5, 4, 3), ".500");
  EXPECT_EQ(textfmt::format_f(-0.001, 5, 2), "-0.00");
  EXPECT_EQ(textfmt::format_e(12.34, 10, 4), "0.1234E+02");
  EXPECT_EQ(textfmt::format_e(12.34, 12, 4, 1), "  1.2340E+01");
  EXPECT_EQ(textfmt::format_e(12.34, 12, 4, 0, 3), " 0.1234E+002");
  EXPECT_EQ(textfmt::format_e(1e100, 12, 4), "  0.1000+101");
}

TEST(FixedFormatDescriptors, LongFieldsKeepEveryDigit) {
  // Wide fields must not be cut by any internal buffer.
  EXPECT_EQ(textfmt::format_f(1.0 / 3.0, 60, 55),
            "   0.3333333333333333148296162562473909929394721984863281250");
  EXPECT_EQ(textfmt::format_e(1.0 / 3.0, 64, 55),
            "   0.3333333333333333148296162562473909929394721984863281250E+00");
}

TEST(FixedFormatErrors, RejectsBadFormatsAndMismatchedValues) {
  const std::vector<Value> one_int{std::int64_t{1}};
  const std::vector<Value> one_real{1.0};
  EXPECT_THROW(textfmt::format("(I5", one_int), std::invalid_argument);
  EXPECT_THROW(textfmt::format("(Q5)", one_int), std::invalid_argument);
  EXPECT_THROW(textfmt::format("(F5)", one_real), std::invalid_argument);
  EXPECT_THROW(textfmt::format("('abc)", one_int), std::invalid_argument);
  EXPECT_THROW(textfmt::format("(I0)", one_int), std::invalid_argument);
  EXPECT_THROW(textfmt::format("(F10.3)", one_int), std::invalid_argument);   // integer for F
  EXPECT_THROW(textfmt::format("(I5)", one_real), std::invalid_argument);     // real for I
  EXPECT_THROW(textfmt::format("(A)", one_real), std::invalid_argument);      // real for A
  EXPECT_THROW(textfmt::format("(E10.0)", one_real), std::invalid_argument);  // scale 0 needs d > 0
  EXPECT_THROW(textfmt::format("(3PE10.1)", one_real), std::invalid_argument);
  // Values left over with nothing to write them would loop for ever.
  const std::vector<Value> two_ints{std::int64_t{1}, std::int64_t{2}};
  EXPECT_THROW(textfmt::format("(I3,(' x'))", two_ints), std::invalid_argument);
}

}  // namespace
