// Reading the fault-segment file: nine numbers a segment, each segment on a new line.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "initial_state.h"
#include "korva_state.h"
#include "korva_test_support.h"

namespace {

namespace fs = std::filesystem;
using korva_test::ScratchDir;

struct FileCase {
  const char* name;
  std::string text;
  int segments;             // segments counted by the first pass (rows that are not blank)
  const char* error_words;  // nullptr when the file reads; else words the refusal contains
};

const std::string line1 = "142.0 38.0 100 50 5 200 15 90 10\n";

// The reader's edge cases: one table, checked for the count and for the refusal message.
// Nine numbers a segment, each segment starting on a new line: values after the ninth on
// that line are ignored, and a segment whose values do not fit on its line continues on the
// next. Every segment begun counts (so the count is reported before a refusal); reading
// stops at the first that cannot be read, is cut short by the end of the file, or is
// completed from a line that holds values left over (a short row), naming the file and line.
TEST(FaultFile, CountsAndRefusals) {
  const FileCase cases[] = {
      {"trailing blank line", line1 + line1 + line1 + "\n", 3, nullptr},
      {"commas", "140.0,38.0,100,50,5,200,15,90,10\n", 1, nullptr},
      {"mixed separators", "140.0, 38.0 ,100 , 50,5 200\t15 90 10\n", 1, nullptr},
      {"CR-LF line ends", "142.0 38.0 100 50 5 200 15 90 10\r\n\r\n" + line1, 2, nullptr},
      // A lone CR ends a line (older desktop systems, some spreadsheet exports).
      {"CR line ends", "142.0 38.0 100 50 5 200 15 90 10\r\r142.0 38.0 100 50 5 200 15 90 10\r"
       "142.0 38.0 100 50 5 200 15 90 10 label\r", 3, nullptr},
      {"CR, LF and CR-LF mixed", "142.0 38.0 100 50 5 200 15 90 10\r" + line1 +
       "142.0 38.0 100 50 5 200 15 90 10\r\n142.0 38.0 100 50 5 200 15 90 10", 4, nullptr},
      {"not a number after CR line ends",
       "142.0 38.0 100 50 5 200 15 90 10\r\r142.0 38.0 abc 50 5 200 15 90 10\r", 2, "line 3"},
      {"short row before a whole one, CR line ends",
       "142.0 38.0 100 50 5 200 15 90\r142.0 38.0 100 50 5 200 15 90 10\r", 1,
       "line 1 holds 8 values and is completed from line 2"},
      {"negative depth", "142.0 38.0 100 50 5 200 15 90 -1\n", 1, nullptr},
      {"blank lines", "\n\n" + line1 + "  \t\n\n" + line1, 2, nullptr},
      {"exponents, no final newline", "1.42D2 3.8d1 1E2 50 5 200 15 90 10", 1, nullptr},
      {"byte-order mark", "\xEF\xBB\xBF" + line1 + line1, 2, nullptr},
      // Values after the ninth are ignored: two numbers, or a label column.
      {"eleven numbers", "140.0 38.0 100 50 5 200 15 90 10 99 99\n", 1, nullptr},
      {"label column", "142.0 38.0 100 50 5 200 15 90 10 north\n" + line1 + line1, 3, nullptr},
      // A segment continues on the next lines, blank lines between them passed over.
      {"segment continued on the next line", "142.0 38.0 100 50\n5 200 15 90 10\n" + line1, 2,
       nullptr},
      {"continued segment with a label", "142.0 38.0 100 50\n5 200 15 90 10 north\n" + line1, 2,
       nullptr},
      {"segment over three lines", "142.0 38.0 100 50\n5 200 15\n\n90, 10\n" + line1, 2, nullptr},
      // A short row completed from the next one would take that row's longitude as its depth
      // and drop the rest of it, and with it a segment.
      {"short row before a whole one", "142.0 38.0 100 50 5 200 15 90\n" + line1, 1,
       "line 1 holds 8 values and is completed from line 2, which holds 9 values: the 8 left "
       "over would be lost"},
      {"short row before a labelled one",
       line1 + "142.0 38.0 100 50 5 200 15 90\n\n142.0 38.0 100 50 5 200 15 90 10 A\n", 2,
       "line 2 holds 8 values and is completed from line 4, which holds 10 values"},
      {"one short row", "142.0 38.0 100 50 5 200 15 90\n", 1,
       "line 1 holds 8 values: the file ends before its nine numbers"},
      {"short last line", line1 + line1 + "142.0 38.0 100 50 5\n", 3, "line 3 holds 5 values"},
      {"one value", line1 + "\n7\n", 2, "line 3 holds 1 value:"},
      {"not a number", line1 + "142.0 38.0 abc 50 5 200 15 90 10\n", 2, "line 2"},
      {"missing value", line1 + "\n142.0 38.0,,50 5 200 15 90 10\n", 2, "line 3"},
      {"not finite", "142.0 38.0 100 50 5 200 15 nan 10\n", 1, "line 1"},
      {"not a number on a continued line", "142.0 38.0 100 50\n\n5 200 x 90 10\n", 1,
       "line 3"},
      {"unreadable record before good ones",
       line1 + "142.0 38.0 100 x 5 200 15 90 10\n" + line1 + line1, 4, "line 2"},
      {"unreadable short last line", line1 + "142.0 38.0 x\n", 2, "line 2"},
      {"empty file", "", 0, nullptr},
      {"blank file", "\n  \n\t\n", 0, nullptr},
  };
  ScratchDir dir("fault_file");
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    SCOPED_TRACE(cases[c].name);
    const fs::path file = dir / ("faults" + std::to_string(c) + ".txt");
    testing_support::write_file(file, cases[c].text);
    const int n = korva::count_fault_segments(file);
    EXPECT_EQ(n, cases[c].segments);
    if (cases[c].error_words == nullptr) {
      EXPECT_EQ(korva::read_fault_segments(file, n).count(), n);
    } else {
      try {
        korva::read_fault_segments(file, n);
        ADD_FAILURE() << "accepted";
      } catch (const korva::FaultFileError& e) {
        EXPECT_NE(e.message.find(cases[c].error_words), std::string::npos) << e.message;
        EXPECT_NE(e.message.find(file.string()), std::string::npos) << e.message;
      }
    }
  }
}

// A record is converted into internal units: degrees to radians with the stored pi, slip
// from m to km.
TEST(FaultFile, ConvertsToInternalUnits) {
  ScratchDir dir("fault_units");
  const fs::path file = dir / "faults.txt";
  testing_support::write_file(file, "140.0 38.0 100 50 5 200 15 90 10\n"
                               "141.0,39.0,80,40,2.5,20,30,100,-1\n");
  const korva::FaultSegments s = korva::read_fault_segments(file, 2);
  ASSERT_EQ(s.count(), 2);
  EXPECT_EQ(s.longitude[0], 2.4434608353508844);
  EXPECT_EQ(s.latitude[0], 38.0 * 0.017453291681077746);
  EXPECT_EQ(s.length[0], 100.0);
  EXPECT_EQ(s.width[0], 50.0);
  EXPECT_EQ(s.slip[0], 0.005);
  EXPECT_EQ(s.strike[0], 200.0 * 0.017453291681077746);
  EXPECT_EQ(s.dip[0], 15.0 * 0.017453291681077746);
  EXPECT_EQ(s.rake[0], 90.0 * 0.017453291681077746);
  EXPECT_EQ(s.depth[0], 10.0);
  EXPECT_EQ(s.slip[1], 0.0025);
  EXPECT_EQ(s.depth[1], -1.0);
}

// The same segments written plainly, with values after the ninth (numbers or a label), and
// continued over several lines read the same, value for value.
TEST(FaultFile, LayoutsGiveTheSameSegments) {
  const std::string plain = "140.0 38.0 100 50 5 200 15 90 10\n141.0 39.0 80 40 2.5 20 30 100 7\n";
  const std::string layouts[] = {
      "140.0 38.0 100 50 5 200 15 90 10 99 99\n141.0 39.0 80 40 2.5 20 30 100 7 B\n",
      "140.0 38.0 100 50 5\n200 15 90 10\n\n141.0 39.0\n80 40 2.5 20\n30, 100, 7\n",
      "140.0 38.0 100 50 5 200 15 90 10\r141.0 39.0 80 40 2.5 20 30 100 7\r",
      "140.0 38.0 100 50 5\r200 15 90 10\r\r141.0 39.0\r80 40 2.5 20\r30, 100, 7",
  };
  ScratchDir dir("fault_layouts");
  testing_support::write_file(dir / "plain.txt", plain);
  const korva::FaultSegments expected = korva::read_fault_segments(dir / "plain.txt", 2);
  ASSERT_EQ(expected.count(), 2);
  EXPECT_EQ(expected.longitude[0], 2.4434608353508844);
  EXPECT_EQ(expected.slip[0], 0.005);
  EXPECT_EQ(expected.strike[0], 200.0 * 0.017453291681077746);
  EXPECT_EQ(expected.depth[0], 10.0);
  for (const std::string& text : layouts) {
    SCOPED_TRACE(text);
    testing_support::write_file(dir / "other.txt", text);
    ASSERT_EQ(korva::count_fault_segments(dir / "other.txt"), 2);
    const korva::FaultSegments s = korva::read_fault_segments(dir / "other.txt", 2);
    EXPECT_EQ(s.longitude, expected.longitude);
    EXPECT_EQ(s.latitude, expected.latitude);
    EXPECT_EQ(s.length, expected.length);
    EXPECT_EQ(s.width, expected.width);
    EXPECT_EQ(s.slip, expected.slip);
    EXPECT_EQ(s.strike, expected.strike);
    EXPECT_EQ(s.dip, expected.dip);
    EXPECT_EQ(s.rake, expected.rake);
    EXPECT_EQ(s.depth, expected.depth);
  }
}

// A file that does not exist is refused and never created.
TEST(FaultFile, MissingFileIsRefusedNotCreated) {
  ScratchDir dir("fault_missing");
  const fs::path file = dir / "none.txt";
  try {
    korva::count_fault_segments(file);
    ADD_FAILURE() << "accepted";
  } catch (const korva::FaultFileError& e) {
    EXPECT_NE(e.message.find("not found"), std::string::npos) << e.message;
  }
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
