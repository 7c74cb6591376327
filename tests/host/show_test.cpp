// nelto show: what a made project file holds, its result records, one field as CSV, and
// reading while another process has the file open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cgns_read.h"
#include "commands.h"
#include "host_process.h"

namespace host_test {
namespace {

// The case that make turns into the project: 3 x 2 nodes give the 2 x 1 cells of the summary,
// z.txt supplies one Elevation per node, and the single Inflow boundary is listed as Inflow_0001
// with its two nodes.
const char* small_case = R"([conditions]
Maxstp = 100
Damp = 2.5
Title = "Bay"
Discharge = { Time = [0.0, 60.0, 120.0], Q = [1.0, 2.0, 3.0] }

[grid]
type = "structured"
ni = 3
nj = 2
x = { start = 140.0, step = 0.5 }
y = { start = 30.0, step = 0.25 }

[node_attributes]
Elevation = { file = "z.txt" }

[cell_attributes]
Manning = 0.03

[[groups.Vegetation]]
Density = 0.5

[[boundary.Inflow]]
nodes = [[1, 1], [1, 2]]
Q = 5.0
)";

// Two result records written as a solver leaves them: FlowSolution per record, the times
// and one per-record scalar in BaseIterativeData, the pointers in ZoneIterativeData.
void add_records(const std::string& project) {
  // Opening in modify mode keeps everything make wrote and adds to it; every call below addresses
  // base 1 and zone 1.
  int fn = 0;
  ASSERT_EQ(cg_open(project.c_str(), CG_MODE_MODIFY, &fn), CG_OK) << cg_get_error();
  // One value per node of the 3 x 2 grid for each record; only the second record ends in 7, the
  // value the last-record CSV check looks for.
  const double depth[2][6] = {{1, 2, 3, 4, 5, 6}, {-1, 0, 1, 2, 3, 7}};
  for (int r = 0; r < 2; ++r) {
    const std::string name = r == 0 ? "FlowSolution0001" : "FlowSolution0002";
    int s = 0, f = 0;
    // Vertex location makes each solution a node field, so Depth must hold six values.
    ASSERT_EQ(cg_sol_write(fn, 1, 1, name.c_str(), Vertex, &s), CG_OK);
    ASSERT_EQ(cg_field_write(fn, 1, 1, s, RealDouble, "Depth", depth[r], &f), CG_OK);
  }
  // The step count 2 sets the length of the per-record arrays written under this node: TimeValues
  // gives record 2 its time 30.5, and Discharge1 is the per-record scalar the summary must name.
  ASSERT_EQ(cg_biter_write(fn, 1, "BaseIterativeData", 2), CG_OK);
  ASSERT_EQ(cg_goto(fn, 1, "BaseIterativeData_t", 1, "end"), CG_OK);
  const cgsize_t two = 2;
  const double times[2] = {0.0, 30.5};
  const double flow[2] = {1.25, 4.0};
  ASSERT_EQ(cg_array_write("TimeValues", RealDouble, 1, &two, times), CG_OK);
  ASSERT_EQ(cg_array_write("Discharge1", RealDouble, 1, &two, flow), CG_OK);
  ASSERT_EQ(cg_ziter_write(fn, 1, 1, "ZoneIterativeData"), CG_OK);
  ASSERT_EQ(cg_goto(fn, 1, "Zone_t", 1, "ZoneIterativeData_t", 1, "end"), CG_OK);
  // The pointers form a 32 x 2 character array, one 32-character column per record, naming its
  // FlowSolution node in record order.
  const cgsize_t dims[2] = {32, 2};
  std::string pointers = "FlowSolution0001";
  // Blank padding puts the second name at offset 32: 16 characters of name plus 16 blanks each, 64
  // in all, as dims says.
  pointers.resize(32, ' ');
  pointers += "FlowSolution0002";
  pointers.resize(64, ' ');
  ASSERT_EQ(cg_array_write("FlowSolutionPointers", Character, 2, dims, pointers.data()), CG_OK);
  ASSERT_EQ(cg_close(fn), CG_OK);
}

// Each test gets its own temporary directory with the case made fresh, so one test's changes to
// the file never reach another.
class Show : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("case.toml", small_case);
    dir.write("z.txt", "-10 -20.5 -30\n-40 -50 -60\n");
    // make runs inside the directory so the relative z.txt resolves; on failure its stderr is
    // shown.
    const Result r = run({nelto(), "make", "case.toml"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    project = (dir / "case.cgn").string();
  }
  Result show(std::vector<std::string> extra) {
    std::vector<std::string> argv{nelto(), "show", project};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return run(argv, dir.path(), 60);
  }
  // Checks every text rather than stopping at the first miss, and prints the whole output with
  // each one missing.
  static void expect_has(const std::string& out, const std::vector<std::string>& texts) {
    for (const std::string& t : texts)
      EXPECT_NE(out.find(t), std::string::npos) << "missing \"" << t << "\" in\n" << out;
  }
  TempDir dir;
  std::string project;
};

TEST_F(Show, SummaryOfAMadeFile) {
  const Result r = show({});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_has(r.out, {"Grid: structured, 3 x 2 nodes, 2 x 1 cells", "Maxstp = 100\n",
                     "Damp = 2.5\n", "Title = \"Bay\"", "Discharge: table of 3 rows (Time, Q)",
                     "Vegetation: 1 group", "Density = 0.5", "Inflow_0001: 2 nodes", "Q = 5.0",
                     "Records: 0"});
  // min, max and mean of each attribute: -60, -10 and -210.5 / 6.
  std::istringstream lines(r.out);
  std::string line;
  bool found = false;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name;
    double mn = 0, mx = 0, mean = 0;
    // A line counts only if it reads as a name and three numbers, so headings and key = value
    // lines fail the extraction and are skipped; the Elevation sum -10 - 20.5 - 30 - 40 - 50 - 60
    // is -210.5, a mean of about -35.083.
    if (words >> name >> mn >> mx >> mean && name == "Elevation") {
      found = true;
      EXPECT_EQ(mn, -60);
      EXPECT_EQ(mx, -10);
      EXPECT_NEAR(mean, -210.5 / 6, 1e-6);
    }
  }
  EXPECT_TRUE(found) << r.out;
}

// A text from a damaged file goes to the terminal escaped: every byte that is no part of a
// valid UTF-8 character, and every control character but the line end and the tab, as \xHH;
// valid text, accented letters included, is printed as it is.
TEST(Printable, EscapesWhatIsNoValidTextByteForByte) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Bay", "Bay"},
      {"line\n\tnext", "line\n\tnext"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\x8a", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\x8a"},
      {"a\xff" "b", "a\\xffb"},
      {"\x1b[2J", "\\x1b[2J"},
      {"bell\x07", "bell\\x07"},
      {"del\x7f", "del\\x7f"},
      {"cut \xc3", "cut \\xc3"},                          // a sequence cut short
      {"\xc0\xaf", "\\xc0\\xaf"},                      // an overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},          // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\x80tail", "\\x80tail"},
  };
  for (const auto& c : cases) EXPECT_EQ(nelto::printable(c.in), c.out) << c.in;
}

// show prints a condition's text read from the file escaped, never raw.
TEST_F(Show, RawBytesOfADamagedTextAreEscaped) {
  // The Title condition is rewritten in the made file with an invalid byte, an escape sequence
  // that would clear a terminal, and a valid é.
  int fn = 0;
  ASSERT_EQ(cg_open(project.c_str(), CG_MODE_MODIFY, &fn), CG_OK) << cg_get_error();
  ASSERT_EQ(cg_gopath(fn, "/Case/CalculationConditions"), CG_OK) << cg_get_error();
  const std::string title = "B\xff\x1b[2Jay \xc3\xa9";
  const cgsize_t length = static_cast<cgsize_t>(title.size());
  ASSERT_EQ(cg_array_write("Title", Character, 1, &length, title.data()), CG_OK)
      << cg_get_error();
  ASSERT_EQ(cg_close(fn), CG_OK);
  const Result r = show({});
  ASSERT_EQ(r.status, 0) << r.err;
  // 0xff and ESC must appear as the text \xff and \x1b, while [2J, the blank and both bytes of é
  // pass through unchanged.
  expect_has(r.out, {"Title = \"B\\xff\\x1b[2Jay \xc3\xa9\""});
  // Neither raw byte may reach the output anywhere, not just inside the Title line.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.out.find('\xff'), std::string::npos);
}

// Node rows run i fastest; x and y come from start and step, so i = 2 gives 140 + 0.5 = 140.5 and
// j = 2 gives 30 + 0.25 = 30.25.
TEST_F(Show, AttributeAsCsvMatchesTheFile) {
  const Result r = show({"--field", "Elevation", "--csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "i,j,x,y,Elevation\n"
            "1,1,140,30,-10\n2,1,140.5,30,-20.5\n3,1,141,30,-30\n"
            "1,2,140,30.25,-40\n2,2,140.5,30.25,-50\n3,2,141,30.25,-60\n");
  // A cell attribute has no coordinate columns; both of the 2 x 1 cells carry the constant 0.03.
  const Result cells = show({"--field", "Manning", "--csv"});
  ASSERT_EQ(cells.status, 0) << cells.err;
  EXPECT_EQ(cells.out, "i,j,Manning\n1,1,0.03\n2,1,0.03\n");
}

TEST_F(Show, RecordsTheirScalarsAndFields) {
  add_records(project);
  const Result r = show({});
  ASSERT_EQ(r.status, 0) << r.err;
  // The summary must show the record count, the per-record scalar's name and record 2's time taken
  // from TimeValues.
  expect_has(r.out, {"Records: 2", "Discharge1", "30.5", "Fields of record 2 (time 30.5)"});
  // --record counts from 1, so this is the first FlowSolution, with depths 1 to 6.
  const Result first = show({"--record", "1", "--field", "Depth", "--csv"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out,
            "i,j,x,y,Depth\n1,1,140,30,1\n2,1,140.5,30,2\n3,1,141,30,3\n"
            "1,2,140,30.25,4\n2,2,140.5,30.25,5\n3,2,141,30.25,6\n");
  // Without --record the last record is shown: node (3, 2) holds 7 only in record 2.
  const Result last = show({"--field", "Depth", "--csv"});
  ASSERT_EQ(last.status, 0) << last.err;
  EXPECT_NE(last.out.find("3,2,141,30.25,7\n"), std::string::npos) << last.out;
}

TEST_F(Show, ReadsWhileAnotherProcessHoldsTheFile) {
  add_records(project);
  // This process keeps the file open for writing, as a running solver does.
  int fn = 0;
  ASSERT_EQ(cg_open(project.c_str(), CG_MODE_MODIFY, &fn), CG_OK) << cg_get_error();
  // show runs in a separate process while this handle is still open; the handle is closed only
  // after show has exited.
  const Result r = show({"--field", "Depth"});
  cg_close(fn);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Records: 2"), std::string::npos) << r.out;
}

// Each bad option must end show with a nonzero status and put the given text on stderr.
TEST_F(Show, MistakesAreErrors) {
  struct Bad {
    std::vector<std::string> extra;
    const char* message;
  };
  // No records were added, so record 1 is missing; record 0 is refused with a message naming
  // --record.
  const std::vector<Bad> bad{{{"--record", "1"}, "no record 1"},
                             {{"--record", "0"}, "--record"},
                             {{"--csv"}, "--csv needs --field"},
                             {{"--field", "Nothing", "--csv"}, "Nothing"},
                             {{"--field", "Nothing"}, "no field or attribute \"Nothing\""},
                             {{"--bogus"}, "--bogus"}};
  for (const Bad& b : bad) {
    const Result r = show(b.extra);
    EXPECT_NE(r.status, 0) << b.message;
    EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
  }
  dir.write("junk.cgn", "this is not a project file");
  const Result junk = run({nelto(), "show", "junk.cgn"}, dir.path(), 60);
  EXPECT_NE(junk.status, 0);
  EXPECT_NE(junk.err.find("cannot open"), std::string::npos) << junk.err;
  const Result missing = run({nelto(), "show", "none.cgn"}, dir.path(), 60);
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;
  // Asking to show a missing path must not create a file there.
  EXPECT_FALSE(std::filesystem::exists(dir / "none.cgn"));
}

}  // namespace
}  // namespace host_test
