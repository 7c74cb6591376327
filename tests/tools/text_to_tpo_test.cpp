// text_to_tpo run as a process on small sounding lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "process.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using testing_support::lines_of;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::ScratchFolder;
using testing_support::write_file;

class TextToTpo : public testing::Test {
protected:
  // Writes the list as `<name>.txt`, converts it and returns the run.
  testing_support::ProcessResult convert(const std::string& name, const std::string& text) {
    write_file(folder / (name + ".txt"), text);
    return run_process({TEXT_TO_TPO_PROGRAM, (folder / (name + ".txt")).string()});
  }
  std::vector<std::string> points(const std::string& name) {
    return lines_of(read_file(folder / (name + ".tpo")));
  }
  bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  ScratchFolder folder;
};

// One sounding at (139.54321, 35.12345) sets a box of 1 x 1 degree: 124 x 124 filler cells,
// of which the sounding keeps two empty (the centres 139.540/35.124 and 139.548/35.124 lie
// 0.0033 and 0.0048 away; the next nearest, 139.540/35.116, lies 0.0081 away). The count
// covers the sounding and 15374 filler points.
TEST_F(TextToTpo, ExampleRecordWithItsFillerPoints) {
  const auto run = convert("example", "  1 35.12345139.54321   120\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto lines = points("example");
  ASSERT_EQ(lines.size(), 1u + 15375u);
  EXPECT_EQ(lines[0], "  15375");
  EXPECT_EQ(lines[1], "139.54321 35.12345   -120.0");
  EXPECT_EQ(lines[2], "139.00400 35.00400     10.0");
  EXPECT_EQ(run.out, " Filespec is " + (folder / "example.txt").string() + "\n" +
                         " Importing data... \n"
                         " Please wait a while... \n");
}

// A point file that the file-size limit cuts short (as a full disk would): the tool says
// why and ends with exit status 1, not SIGXFSZ; the earlier point file stays as it was and
// no temporary file is left.
TEST_F(TextToTpo, PointFileBeyondTheFileSizeLimitLeavesTheEarlierOne) {
  write_file(folder / "limited.txt", "  1 35.12345139.54321   120\n");
  write_file(folder / "limited.tpo", "an earlier point file\n");
  const auto run = run_process(
      {"prlimit", "--fsize=100", TEXT_TO_TPO_PROGRAM, (folder / "limited.txt").string()});
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("Cannot write " + (folder / "limited.tpo").string() +
                         ": File too large"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(read_file(folder / "limited.tpo"), "an earlier point file\n");
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"limited.tpo", "limited.txt"}));
}

TEST_F(TextToTpo, FieldsWithoutADecimalPointHaveFiveImpliedDecimals) {
  ASSERT_EQ(convert("explicit", "  1 35.12345139.54321   120\n").exit_code, 0);
  ASSERT_EQ(convert("implied", "  1  3512345 13954321   120\n").exit_code, 0);
  ASSERT_EQ(convert("trailing", "  13512345  13954321    120\n").exit_code, 0);
  EXPECT_EQ(points("implied"), points("explicit"));
  EXPECT_EQ(points("trailing"), points("explicit"));
}

// A line that ends after the latitude is refused by its line: read as a sounding at
// longitude 0 it stretched the filler grid from 0 to 141 degrees (2.2 million points instead
// of some 15 thousand). A blank longitude field inside a whole line still reads as zero.
TEST_F(TextToTpo, LineCutShortIsRefusedByItsLine) {
  const auto run = convert("short", "  1 35.12345139.54321   120\n  2 30.2\n");
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.err.find("Line 2 cannot be read: it ends after column 8, before the longitude "
                         "(columns 13-21); nothing written"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"short.txt"});
  ASSERT_EQ(convert("blank", "  1   35.5                \n").exit_code, 0);
  EXPECT_EQ(read_file(folder / "blank.tpo"), "      1\n  0.00000 35.50000      0.0\n");
}

// Lines ended by CR LF, or by a lone CR (older desktop systems, some spreadsheet exports),
// read as lines ended by LF: every sounding is kept.
TEST_F(TextToTpo, CrLfAndCrLinesAndBlankLinesReadLikePlainLines) {
  const std::string records[] = {"  1 35.12345139.54321   120", "  2 35.50000139.62500    -3"};
  ASSERT_EQ(convert("plain", records[0] + "\n" + records[1] + "\n").exit_code, 0);
  const std::pair<const char*, std::string> variants[] = {
      {"crlf", "\r\n" + records[0] + "\r\n   \r\n" + records[1] + "\r\n\r\n"},
      {"cr", records[0] + "\r" + records[1] + "\r"},
      {"cr_blank_lines", "\r" + records[0] + "\r   \r\r" + records[1]},
      {"cr_and_lf_mixed", records[0] + "\r\n\r" + records[1] + "\n"},
      {"unterminated", records[0] + "\n" + records[1]},
  };
  for (const auto& [name, text] : variants) {
    SCOPED_TRACE(name);
    const auto run = convert(name, text);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(points(name), points("plain"));
  }
  EXPECT_EQ(points("plain")[2], "139.62500 35.50000      3.0");
}

// A lone CR counts a line: a bad record is named by its line as an editor shows it.
TEST_F(TextToTpo, BadRecordAfterCrLinesIsNamedByItsLine) {
  const auto run =
      convert("bad_cr", "  1 35.12345139.54321   120\r\r  3 35.1x345139.54321   120\r");
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.err.find("Line 3 cannot be read: columns 4-12"), std::string::npos) << run.err;
}

TEST_F(TextToTpo, BadRecordIsNamedByItsLineAndNothingIsWritten) {
  const auto run = convert("bad",
                           "  1 35.12345139.54321   120\n"
                           "\n"
                           "  3 35.1x345139.54321   120\n");
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.err.find("Line 3 cannot be read: columns 4-12"), std::string::npos) << run.err;
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"bad.txt"});
}

TEST_F(TextToTpo, EmptyInputGivesACountOfZero) {
  ASSERT_EQ(convert("empty", "").exit_code, 0);
  ASSERT_EQ(convert("blank", "\n   \r\n\n").exit_code, 0);
  EXPECT_EQ(read_file(folder / "empty.tpo"), "      0\n");
  EXPECT_EQ(read_file(folder / "blank.tpo"), "      0\n");
}

// Soundings at (139.125, 35.25) and (139.875, 35.75): a 1 x 1 degree box of 124 x 124 cells.
// Each keeps three cells empty: the centres 0.0022, 0.0061 and 0.0073 away; the fourth
// centre of the block lies 0.0092 away and gets its filler point. So the file holds
// 2 + 15376 - 6 = 15372 points, the first filler point at the first cell centre.
TEST_F(TextToTpo, FillerPointsAroundTwoDistantSoundings) {
  const auto run = convert("two",
                           "  1 35.25000139.12500    50\n"
                           "  2 35.75000139.87500    60\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto lines = points("two");
  ASSERT_EQ(lines.size(), 1u + 15372u);
  EXPECT_EQ(lines[0], "  15372");
  EXPECT_EQ(lines[1], "139.12500 35.25000    -50.0");
  EXPECT_EQ(lines[2], "139.87500 35.75000    -60.0");
  EXPECT_EQ(lines[3], "139.00400 35.00400     10.0");
  // Centres of the blocks next to the soundings, as single-precision sums print them.
  for (const char* empty : {"139.12399 35.25200     10.0", "139.13200 35.25200     10.0",
                            "139.12399 35.24400     10.0", "139.87601 35.74800     10.0",
                            "139.86800 35.74800     10.0", "139.87601 35.75600     10.0"}) {
    EXPECT_FALSE(has_line(lines, empty)) << empty;
  }
  EXPECT_TRUE(has_line(lines, "139.13200 35.24400     10.0"));
  EXPECT_TRUE(has_line(lines, "139.86800 35.75600     10.0"));
  EXPECT_EQ(lines.back(), "139.98801 35.98800     10.0");
}

TEST_F(TextToTpo, ValueTooWideForItsColumnStopsWithoutWriting) {
  const auto run = convert("wide",
                           "  1 35.00000-99.50000    10\n"
                           "  2 35.00000-120.5000    10\n");
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.err.find("Point 2 (line 2): X -120.5 does not fit its column of the point file; "
                         "give longitudes from 0 to 360 degrees (-120.5 is 239.5); nothing "
                         "written"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"wide.txt"});
}

// Soundings 999 degrees apart span about 1.4e9 filler cells: far more points than the
// 7-column count line can count, found before any search.
TEST_F(TextToTpo, MorePointsThanTheCountLineHoldsStopsWithoutWriting) {
  const auto run = convert("huge",
                           "  1  0.00000  0.00000    10\n"
                           "  2 89.00000999.00000    10\n");
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.err.find("more than the point file can count"), std::string::npos) << run.err;
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"huge.txt"});
}

TEST_F(TextToTpo, MissingInputIsAnErrorAndIsNotCreated) {
  const auto run = run_process({TEXT_TO_TPO_PROGRAM, (folder / "absent.txt").string()});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.err.find("does not exist"), std::string::npos) << run.err;
  EXPECT_TRUE(folder.entries().empty());
}

TEST_F(TextToTpo, PointFileNeverReplacesItsInput) {
  write_file(folder / "list.tpo", "  1 35.12345139.54321   120\n");
  const auto run = run_process({TEXT_TO_TPO_PROGRAM, (folder / "list.tpo").string()});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.err.find("replace its own input"), std::string::npos) << run.err;
  EXPECT_EQ(read_file(folder / "list.tpo"), "  1 35.12345139.54321   120\n");
}

// An existing point-file path that is not a regular file is refused before anything is
// written, and left as it was: a FIFO or device was replaced by a regular file, a link is
// never written through (its target stays as it was).
TEST_F(TextToTpo, OutputThatIsNotARegularFileIsRefusedAndLeftAsItWas) {
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {{"fifo", "it exists and is not a regular file"},
               {"link", "it is a symbolic link"},
               {"folder", "it is a folder"}};
  write_file(folder / "elsewhere.txt", "not a point file\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = folder / (std::string(c.name) + ".tpo");
    if (std::string(c.name) == "fifo") {
      ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);
    }
    if (std::string(c.name) == "link") fs::create_symlink(folder / "elsewhere.txt", target);
    if (std::string(c.name) == "folder") fs::create_directory(target);
    const auto before = folder.entries();
    const auto run = convert(c.name, "  1 35.12345139.54321   120\n");
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.err.find("Cannot write the point file " + target.string() + ": " + c.reason +
                           "; nothing written"),
              std::string::npos)
        << run.err;
    auto expected = before;
    expected.push_back(std::string(c.name) + ".txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.entries(), expected);
    const auto status = fs::symlink_status(target).type();
    EXPECT_EQ(status, std::string(c.name) == "fifo"   ? fs::file_type::fifo
                      : std::string(c.name) == "link" ? fs::file_type::symlink
                                                      : fs::file_type::directory);
    EXPECT_EQ(read_file(folder / "elsewhere.txt"), "not a point file\n");
  }
}

}  // namespace
