// Free-format record input: records start on a new line, run over as many lines as they
// need, and drop the rest of their last line.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "text_format.h"

namespace {

using textfmt::RecordReader;

// Message of the runtime_error thrown by `f`, or "" when nothing is thrown.
template <class F>
std::string error_of(F f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(RecordReader, RecordsSpanLinesAndDropTheRestOfTheirLastLine) {
  std::istringstream in("1 2 3\n4, 5\n6 7 8 ignored text\n\n  9,10\n");
  RecordReader r(in);
  EXPECT_EQ(r.read(2), (std::vector<double>{1, 2}));  // "3" is dropped with its line
  EXPECT_EQ(r.line_number(), 1);
  EXPECT_EQ(r.read(4), (std::vector<double>{4, 5, 6, 7}));  // "8 ignored text" dropped
  EXPECT_EQ(r.line_number(), 3);
  EXPECT_EQ(r.read(2), (std::vector<double>{9, 10}));  // the blank line is skipped
  EXPECT_EQ(r.line_number(), 5);
  EXPECT_EQ(r.read(1), std::nullopt);
}

TEST(RecordReader, AcceptsTheFortranNumberForms) {
  std::istringstream in("1.5D3 2.5d-2 -3E2 +4.e1 .5 7 1.5+3 2.0-1 Infinity -inf\n");
  RecordReader r(in);
  const auto v = r.read(10);
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)[0], 1500.0);
  EXPECT_EQ((*v)[1], 0.025);
  EXPECT_EQ((*v)[2], -300.0);
  EXPECT_EQ((*v)[3], 40.0);
  EXPECT_EQ((*v)[4], 0.5);
  EXPECT_EQ((*v)[5], 7.0);
  EXPECT_EQ((*v)[6], 1500.0);  // exponent given by its sign alone
  EXPECT_EQ((*v)[7], 0.2);
  EXPECT_TRUE(std::isinf((*v)[8]) && (*v)[8] > 0);
  EXPECT_TRUE(std::isinf((*v)[9]) && (*v)[9] < 0);
}

TEST(RecordReader, ReadsBackWhatListLineWrites) {
  const std::vector<double> values{0.1, -1.0 / 3.0, 1e-300, 6.02214076e23, -0.0, 123456789.0};
  std::string text;
  for (double v : values) text += textfmt::list_line({v});
  std::istringstream in(text);
  RecordReader r(in);
  for (double v : values) {
    const auto got = r.read(1);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::signbit((*got)[0]), std::signbit(v));
    EXPECT_EQ((*got)[0], v);  // 17 significant digits give the double back exactly
  }
}

TEST(RecordReader, HandlesCrLfLineEndsAndTabs) {
  std::istringstream in("1 2\r\n3\r\n\r\n4,\t5 6\r\n");
  RecordReader r(in);
  EXPECT_EQ(r.read(3), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(r.read(2), (std::vector<double>{4, 5}));
  EXPECT_EQ(r.read(1), std::nullopt);
}

TEST(RecordReader, EndOfFileBeforeARecordIsNotAnError) {
  std::istringstream empty("");
  EXPECT_EQ(RecordReader(empty).read(3), std::nullopt);
  std::istringstream blanks("\n   \n\t\n");
  EXPECT_EQ(RecordReader(blanks).read(3), std::nullopt);
  std::istringstream no_newline("1 2 3");
  RecordReader r(no_newline);
  EXPECT_EQ(r.read(3), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(r.read(3), std::nullopt);
}

TEST(RecordReader, EndOfFileInsideARecordNamesTheLine) {
  std::istringstream in("1 2\n3\n");
  RecordReader r(in);
  const std::string message = error_of([&] { (void)r.read(4); });
  EXPECT_NE(message.find("line 2"), std::string::npos) << message;
  EXPECT_NE(message.find("end of file"), std::string::npos) << message;
}

TEST(RecordReader, ABadValueNamesItsLine) {
  struct Case {
    const char* text;
    const char* line;
  };
  for (const Case& c : {Case{"1 2\n3 x4\n", "line 2"}, Case{"1 2\n3\n5..6 4\n", "line 3"},
                        Case{"abc\n", "line 1"}, Case{"1 2\n\n1.5E\n", "line 3"},
                        Case{"1 2\n3 -\n", "line 2"}, Case{"1 2\n3 1.5D3x\n", "line 2"}}) {
    std::istringstream in(c.text);
    RecordReader r(in);
    const std::string message = error_of([&] { (void)r.read(4); });
    EXPECT_NE(message.find(c.line), std::string::npos) << c.text << " -> " << message;
  }
}

TEST(RecordReader, ReadsIntegersExactly) {
  std::istringstream in("3 9007199254740993\n-12,+7\n2 3.0\n");
  RecordReader r(in);
  // 2^53 + 1 has no double: read as an integer it stays exact.
  EXPECT_EQ(r.read_ints(2), (std::vector<std::int64_t>{3, 9007199254740993}));
  EXPECT_EQ(r.read_ints(2), (std::vector<std::int64_t>{-12, 7}));
  const std::string message = error_of([&] { (void)r.read_ints(2); });
  EXPECT_NE(message.find("line 3"), std::string::npos) << message;
  EXPECT_EQ(r.read_ints(1), std::nullopt);
}

TEST(RecordReader, ReadsRecordsMixingIntegersAndReals) {
  using Field = RecordReader::Field;
  std::istringstream in("        1200   3.5000000000000000     \n 7.5 2\n");
  RecordReader r(in);
  const std::vector<Field> fields{Field::integer, Field::real};
  const auto first = r.read_fields(fields);
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<std::int64_t>((*first)[0]), 1200);
  EXPECT_EQ(std::get<double>((*first)[1]), 3.5);
  // A real where the count is expected is an error, as in the hot-start reader's contract.
  const std::string message = error_of([&] { (void)r.read_fields(fields); });
  EXPECT_NE(message.find("line 2"), std::string::npos) << message;
  EXPECT_EQ(r.read_fields(fields), std::nullopt);
}

TEST(RecordReader, AnEmptyRecordSkipsOneLine) {
  std::istringstream in("header words\n1 2\n");
  RecordReader r(in);
  EXPECT_EQ(r.read(0), (std::vector<double>{}));
  EXPECT_EQ(r.read(2), (std::vector<double>{1, 2}));
  EXPECT_EQ(r.read(0), std::nullopt);
}

// A bad value stops its record at once: the error names the value's line (not the line the
// record would have ended on), and the next record starts on the line after it.
TEST(RecordReader, ABadValueStopsItsRecordAndTheNextStartsOnTheFollowingLine) {
  std::istringstream in("1 x\n2 3\n4 5 6\n7 8 9\n");
  RecordReader r(in);
  try {
    (void)r.read(3);
    ADD_FAILURE() << "accepted";
  } catch (const textfmt::RecordError& e) {
    EXPECT_EQ(e.line(), 1);
    EXPECT_FALSE(e.end_of_file());
  }
  EXPECT_EQ(r.read(3), (std::vector<double>{2, 3, 4}));  // "5 6" dropped with line 3
  EXPECT_EQ(r.read(3), (std::vector<double>{7, 8, 9}));
  EXPECT_EQ(r.read(3), std::nullopt);
}

TEST(RecordReader, EndOfFileInsideARecordIsToldFromABadValue) {
  std::istringstream in("1 2\n\n3\n");
  RecordReader r(in);
  try {
    (void)r.read(4);
    ADD_FAILURE() << "accepted";
  } catch (const textfmt::RecordError& e) {
    EXPECT_TRUE(e.end_of_file());
    EXPECT_EQ(e.line(), 3);
  }
}

// The options where two readers differ: empty values between commas and non-finite values
// are refused when asked, naming the line; by default a run of separators is one separator
// and Infinity and NaN are numbers.
TEST(RecordReader, OptionsRefuseEmptyValuesAndNonFiniteValues) {
  struct Case {
    const char* text;
    std::size_t count;
    textfmt::RecordOptions options;
    long error_line;  // 0: reads
  };
  const textfmt::RecordOptions strict_commas{.refuse_empty_values = true};
  const textfmt::RecordOptions finite{.finite_only = true};
  const Case cases[] = {
      {"1,,2\n", 2, {}, 0},
      {"1,,2\n", 2, strict_commas, 1},
      {"1, ,2\n", 2, strict_commas, 1},
      {", 1 2\n", 2, strict_commas, 1},
      {"1,\n\n,2\n", 2, strict_commas, 3},
      {"1, 2 ,3\n4,5\n", 5, strict_commas, 0},
      {"1 2,\n", 2, strict_commas, 0},  // the record ends before the comma matters
      {"1 nan inf\n", 3, {}, 0},
      {"1 nan\n", 2, finite, 1},
      {"1\n-Infinity\n", 2, finite, 2},
      {"1.5D3 2e-3\n", 2, finite, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    RecordReader r(in, c.options);
    if (c.error_line == 0) {
      const auto v = r.read(c.count);
      ASSERT_TRUE(v);
      EXPECT_EQ(v->size(), c.count);
    } else {
      try {
        (void)r.read(c.count);
        ADD_FAILURE() << "accepted";
      } catch (const textfmt::RecordError& e) {
        EXPECT_EQ(e.line(), c.error_line) << e.what();
        EXPECT_FALSE(e.end_of_file());
      }
    }
  }
}

}  // namespace
