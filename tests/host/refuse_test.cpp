// A case with a mistake is refused: the message names the key (and the line where the
// case file gives one), the exit status is non-zero and nothing is written.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host_process.h"

namespace host_test {
namespace {

const std::string grid =  // lines 1-6
    "[grid]\n"
    "type = \"structured\"\n"
    "ni = 3\n"
    "nj = 2\n"
    "x = { start = 140.0, step = 0.5 }\n"
    "y = { start = 30.0, step = 0.5 }\n";

// One case that nelto make must refuse: the case file text, the extra files it refers to, and what
// the error must say.
struct BadCase {
  const char* name;
  std::string toml;
  // Pairs of file name and contents, each written into the temporary folder beside case.toml
  // before nelto runs.
  std::vector<std::pair<std::string, std::string>> files;
  // Each text is looked for on its own as a substring of stderr, so their order in the message is
  // not checked.
  std::vector<std::string> expected;  // texts the message must hold
};

// GoogleTest calls this to print a parameter in failure output, so a failing case shows its name
// rather than a dump of the struct's bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

std::vector<BadCase> bad_cases() {
  const std::string tpo_head = grid + "[node_attributes]\nDepth = { tpo = \"bathy.tpo\" }\n";
  // Each name becomes a test name through the generator in INSTANTIATE_TEST_SUITE_P, so names must
  // stay unique and made only of letters, digits and underscores.
  return {
      {"WrongTypeOfCondition", "[conditions]\nMaxstp = 100\nDamp = true\n" + grid, {},
       {"case.toml:3:", "conditions.Damp", "must be an integer, a real, a string or a table"}},
      {"MissingGridKey",
       "[grid]\ntype = \"structured\"\nni = 3\nx = { start = 0.0, step = 1.0 }\n"
       "y = { start = 0.0, step = 1.0 }\n",
       {}, {"case.toml:1:", "grid.nj", "missing"}},
      {"MissingAxisStep",
       "[grid]\ntype = \"structured\"\nni = 3\nnj = 2\nx = { start = 0.0 }\n"
       "y = { start = 0.0, step = 1.0 }\n",
       {}, {"case.toml:5:", "grid.x.step", "missing"}},
      {"NoGrid", "[conditions]\nMaxstp = 1\n", {}, {"grid", "missing"}},
      {"GridCountNotInteger", "[grid]\ntype = \"structured\"\nni = 3.5\nnj = 2\n", {},
       {"case.toml:3:", "grid.ni", "must be an integer"}},
      {"UnknownGridType", "[grid]\ntype = \"hexagons\"\n", {}, {"case.toml:2:", "grid.type"}},
      {"UnknownSection", grid + "[node_attribute]\nDepth = 1.0\n", {},
       {"case.toml:7:", "node_attribute", "unknown key"}},
      {"SyntaxError", grid + "[conditions]\nMaxstp = = 3\n", {}, {"case.toml:8:"}},
      {"MissingValuesFile", grid + "[node_attributes]\nRoughness = { file = \"n.txt\" }\n", {},
       {"case.toml:8:", "node_attributes.Roughness.file", "n.txt", "does not exist"}},
      {"ValuesFileTooShort", grid + "[node_attributes]\nRoughness = { file = \"n.txt\" }\n",
       {{"n.txt", "1 2 3\n4 5\n"}},
       {"node_attributes.Roughness.file", "holds 5 values but 6 are needed"}},
      {"ValuesFileNotANumber", grid + "[cell_attributes]\nManning = { file = \"m.txt\" }\n",
       {{"m.txt", "0.1\n0.x\n"}},
       {"cell_attributes.Manning.file", "m.txt\" line 2", "\"0.x\" is not a number"}},
      {"GroupFileNotInteger", grid + "[node_groups]\nVegetation = { file = \"g.txt\" }\n",
       {{"g.txt", "0 0 1 1 0 1.5\n"}},
       {"node_groups.Vegetation.file", "\"1.5\" is not an integer"}},
      {"BadTpoLine", tpo_head,
       {{"bathy.tpo", "2\n140.00000 30.00000   -100.0\n140.50000 30.0000x   -200.0\n"}},
       {"case.toml:8:", "node_attributes.Depth.tpo", "bathy.tpo\" line 3", "three numbers"}},
      {"TpoCountTooLarge", tpo_head, {{"bathy.tpo", "3\n140.00000 30.00000   -100.0\n"}},
       {"node_attributes.Depth.tpo", "the count says 3 points but the file holds 1"}},
      {"TpoCountMissing", tpo_head, {{"bathy.tpo", "140.00000 30.00000   -100.0\n"}},
       {"node_attributes.Depth.tpo", "line 1", "number of points"}},
      {"TpoEmpty", tpo_head, {{"bathy.tpo", ""}}, {"node_attributes.Depth.tpo", "empty"}},
      {"TpoOnTriangles",
       "[grid]\ntype = \"triangles\"\n"
       "rectangle = { nx = 1, ny = 1, x0 = 0.0, y0 = 0.0, dx = 1.0, dy = 1.0 }\n"
       "[node_attributes]\nDepth = { tpo = \"bathy.tpo\" }\n",
       {{"bathy.tpo", "1\n  0.00000  0.00000     -1.0\n"}},
       {"case.toml:5:", "node_attributes.Depth.tpo", "structured grid"}},
      {"TableColumnsOfUnequalLength",
       "[conditions]\nQ = { Time = [0.0, 1.0], Value = [1.0] }\n" + grid, {},
       {"case.toml:2:", "conditions.Q.Value", "has 1 values but \"Time\" has 2"}},
      {"IntegerBeyond32Bits", "[conditions]\nMaxstp = 3000000000\n" + grid, {},
       {"case.toml:2:", "conditions.Maxstp", "32 bits"}},
      {"NameTooLong", "[conditions]\nAbcdefghijAbcdefghijAbcdefghijXyz = 1\n" + grid, {},
       {"conditions.AbcdefghijAbcdefghijAbcdefghijXyz", "longer than 32"}},
      {"BoundaryNodeOutsideGrid", grid + "[[boundary.Inflow]]\nnodes = [[1, 1], [4, 1]]\n", {},
       {"case.toml:8:", "boundary.Inflow[1].nodes[2]", "outside the grid"}},
      {"BoundaryWithoutNodes", grid + "[[boundary.Inflow]]\nQ = 1.0\n[[boundary.Inflow]]\n",
       {}, {"boundary.Inflow[1].nodes", "missing"}},
      {"AttributeNameUsedTwice", grid + "[node_attributes]\nVegetation = 1.0\n"
                                        "[node_groups]\nVegetation = 0\n",
       {}, {"case.toml:10:", "node_groups.Vegetation", "already used"}},
      {"BoundaryTypeTakenByTheFile", grid + "[[boundary.Zone1]]\nnodes = [[1, 1]]\n", {},
       {"case.toml:7:", "boundary.Zone1", "uses itself"}},
      // The base gets a node of this name when a solver writes its first record.
      {"BoundaryTypeTakenByTheRecords",
       grid + "[[boundary.SimulationType]]\nnodes = [[1, 1]]\n", {},
       {"case.toml:7:", "boundary.SimulationType", "uses itself"}},
      {"GroupNotAnArrayOfTables", grid + "[groups]\nVegetation = 3\n", {},
       {"case.toml:8:", "groups.Vegetation", "array of tables"}},
      {"ClockwiseTriangle",
       "[grid]\ntype = \"triangles\"\nnode_file = \"m.node\"\nele_file = \"m.ele\"\n",
       {{"m.node", "3 2 0 0\n1 0 0\n2 1 0\n3 0 1\n"}, {"m.ele", "1 3 0\n1 1 3 2\n"}},
       {"grid.ele_file", "m.ele\" line 2", "counter-clockwise"}},
      {"TriangleNodeMissing",
       "[grid]\ntype = \"triangles\"\nnode_file = \"m.node\"\nele_file = \"m.ele\"\n",
       {{"m.node", "3 2 0 0\n1 0 0\n2 1 0\n3 0 1\n"}, {"m.ele", "1 3 0\n1 1 2 4\n"}},
       {"grid.ele_file", "node 4 does not exist"}},
      {"MissingNodeFile", "[grid]\ntype = \"triangles\"\nnode_file = \"m.node\"\n"
                          "ele_file = \"m.ele\"\n",
       {{"m.ele", "1 3 0\n1 1 2 3\n"}}, {"case.toml:3:", "grid.node_file", "does not exist"}},
  };
}

// Holds no state; each instance gets one BadCase through GetParam().
class RefusedCase : public ::testing::TestWithParam<BadCase> {};

// The folder is listed before and after the run, so any file nelto leaves behind, including a
// partial out.cgn, makes the two sets differ.
TEST_P(RefusedCase, NamesTheKeyAndWritesNothing) {
  const BadCase& c = GetParam();
  TempDir dir;
  dir.write("case.toml", c.toml);
  // Extra files are written after case.toml and before the listing, so they count as already
  // present.
  for (const auto& [name, text] : c.files) dir.write(name, text);
  std::set<std::string> before;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    before.insert(e.path().filename().string());

  // Names are relative, and dir.path() is passed with the command, so case.toml, out.cgn and the
  // files they name are all meant to resolve inside the temporary folder.
  const Result r = run({nelto(), "make", "case.toml", "-o", "out.cgn"}, dir.path());
  EXPECT_FALSE(r.timed_out);
  EXPECT_NE(r.status, 0);
  // Every refusal must carry this common prefix as well as the case's own texts.
  EXPECT_NE(r.err.find("nelto: error:"), std::string::npos) << r.err;
  // Checked one text at a time, so a failure says which text is missing and shows the whole
  // stderr.
  for (const std::string& text : c.expected)
    EXPECT_NE(r.err.find(text), std::string::npos) << "missing \"" << text << "\" in\n" << r.err;

  std::set<std::string> after;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    after.insert(e.path().filename().string());
  // Comparing sets of names catches a file that was added; removing a file would also make them
  // differ.
  EXPECT_EQ(after, before) << "a file was written";
}

// The name generator turns each case's name into the test name, so results read as
// Cases/RefusedCase.NamesTheKeyAndWritesNothing/NAME.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedCase, ::testing::ValuesIn(bad_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Here out.cgn exists before the run; since n.txt is never written the case is refused, and the
// test checks that the old contents survive, not only that no new name appears.
TEST(Refused, AnOldProjectFileIsLeftAsItWas) {
  TempDir dir;
  dir.write("case.toml", grid + "[node_attributes]\nRoughness = { file = \"n.txt\" }\n");
  dir.write("out.cgn", "the old project");
  const Result r = run({nelto(), "make", "case.toml", "-o", "out.cgn"}, dir.path());
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(read_file(dir / "out.cgn"), "the old project");
}

TEST(Refused, MissingCaseFileAndBadArguments) {
  TempDir dir;
  // In order: a case file that does not exist, no case file, -o without a path, an unknown
  // command, and no command at all.
  const std::vector<std::vector<std::string>> calls{
      {nelto(), "make", "nope.toml"},
      {nelto(), "make"},
      {nelto(), "make", "a.toml", "-o"},
      {nelto(), "frobnicate"},
      {nelto()},
  };
  for (const auto& argv : calls) {
    const Result r = run(argv, dir.path());
    // The size of argv is printed so a failure shows which of the calls returned zero.
    EXPECT_NE(r.status, 0) << argv.size();
    EXPECT_FALSE(r.err.empty());
  }
  // The folder started empty, so any file a refused call created, or an attempt to make nope.toml,
  // would show up here.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace host_test
