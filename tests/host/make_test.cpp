// `nelto make` writes every kind of case entry into a project file that the CGNS library
// and its own checking tools read back as written.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "cgns_read.h"
#include "held_lock.h"
#include "host_process.h"
#include "process.h"
#include "records.h"

namespace host_test {
namespace {

using Strings = std::vector<std::string>;
using Reals = std::vector<double>;

const char* full_case = R"(# a case with every kind of entry
[conditions]
Maxstp = 100
Damp = 2.5
Negative = -7
FaultConditions = "faults.txt"
Empty = ""
Discharge = { Time = [0.0, 60.0, 120.0], Q = [1, 2.5, 3.0] }

[grid]
type = "structured"
ni = 4
nj = 3
x = { start = 140.0, step = 0.5 }
y = { start = 30.0, step = 0.25 }

[node_attributes]
Elevation = -4000.0
Roughness = { file = "data/n.txt" }
Depth = { tpo = "bathy.tpo" }

[cell_attributes]
Manning = 0.03
Porosity = { file = "p.txt" }

[node_groups]
Vegetation = { file = "veg.txt" }

[cell_groups]
Gates = 2

[[groups.Vegetation]]
Density = 0.5
Series = { Time = [0.0, 1.0], Value = [0.0, 2.0] }

[[groups.Vegetation]]
Density = 0.7
Kind = "reed"

[[groups.Gates]]
Width = 3

[[boundary.IPON_PARM]]
nodes = [[1, 1], [1, 2], [1, 3]]
Type = 1
Level = { Time = [0.0, 600.0], Elevation = [0.0, 1.0] }

[[boundary.Wall]]
nodes = [[4, 3]]
Slip = 0.0

[[boundary.IPON_PARM]]
nodes = [[4, 1], [4, 2]]
Type = 2
)";

// Soundings at three places: each node takes the elevation of the nearest one.
const char* bathy_tpo =
    "3\n"
    "140.00000 30.00000   -100.0\n"
    "141.50000 30.00000   -200.5\n"
    "140.75000 30.50000    -50.0\n";

// Each test gets a fresh folder and one `nelto make` run from SetUp, so every test reads the same
// project but none of them sees another test's files.
class MakeFullCase : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("case.toml", full_case);
    std::filesystem::create_directory(dir / "data");
    // Twelve values, one per node of the 4 by 3 grid, given row by row; Roughness is expected back
    // in exactly this order.
    dir.write("data/n.txt", "0.01 0.02 0.03 0.04\n0.05 0.06 0.07 0.08\n0.09 0.10 0.11 0.12\n");
    // Six values for the 3 by 2 cells, read back as Porosity in row order.
    dir.write("p.txt", "1 2 3\n4 5 6\n");
    // Twelve integers, one per node, which come back as the integer node attribute Vegetation.
    dir.write("veg.txt", "0 0 1 1 0 0 2 2 0 0 0 1\n");
    dir.write("bathy.tpo", bathy_tpo);
    // Run from another folder: paths in the case are relative to the case file's folder.
    result = run({nelto(), "make", (dir / "case.toml").string()}, "/");
    // The project is expected beside the case file, named after it with the extension replaced,
    // even though make ran from "/".
    project = (dir / "case.cgn").string();
  }
  TempDir dir;
  Result result;
  std::string project;
};

TEST_F(MakeFullCase, WritesBesideTheCaseAndPassesCgnscheck) {
  ASSERT_EQ(result.status, 0) << result.err;
  ASSERT_TRUE(std::filesystem::exists(project));
  const Result check = run({"cgnscheck", project}, dir.path());
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  // Both the exit status and the printed report are checked, so an ERROR line in the report fails
  // the test even when cgnscheck exits with 0.
  EXPECT_EQ(check.out.find("ERROR"), std::string::npos) << check.out;
  // Nothing but the case, its data and the project file is left in the folder.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  // Six entries: case.toml, the data folder (the iterator does not descend, so n.txt is not
  // counted), p.txt, veg.txt, bathy.tpo and case.cgn; any leftover temporary file would raise the
  // count.
  EXPECT_EQ(entries, 6);
}

TEST_F(MakeFullCase, ConditionsReadBackWithTheirTypes) {
  ASSERT_EQ(result.status, 0) << result.err;
  CgnsFile f(project);
  ASSERT_TRUE(f.ok());
  const auto a = f.arrays("/Case/CalculationConditions");
  // Five arrays, one per scalar condition; the Discharge table is a child node rather than an
  // array, and it is checked through user_data below.
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[0].name, "Maxstp");
  // Integer conditions keep the Integer type in the file, while the helper hands every numeric
  // value back through the doubles in .real.
  EXPECT_EQ(a[0].type, Integer);
  EXPECT_EQ(a[0].real, Reals{100});
  EXPECT_EQ(a[1].name, "Damp");
  EXPECT_EQ(a[1].type, RealDouble);
  EXPECT_EQ(a[1].real, Reals{2.5});
  EXPECT_EQ(a[2].type, Integer);
  EXPECT_EQ(a[2].real, Reals{-7});
  EXPECT_EQ(a[3].type, Character);
  EXPECT_EQ(a[3].text, "faults.txt");
  EXPECT_EQ(a[4].name, "Empty");
  EXPECT_EQ(a[4].text, " ");  // an empty string is stored as one blank
  EXPECT_EQ(f.user_data("/Case/CalculationConditions"), Strings{"Discharge"});
  const auto cols = f.arrays("/Case/CalculationConditions/Discharge");
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(cols[0].name, "Time");  // columns in the order of the case file
  EXPECT_EQ(cols[0].type, RealDouble);
  EXPECT_EQ(cols[0].real, (Reals{0.0, 60.0, 120.0}));
  EXPECT_EQ(cols[1].name, "Q");
  EXPECT_EQ(cols[1].real, (Reals{1.0, 2.5, 3.0}));
}

// For a 2-D structured zone, cg_zone_read gives the vertex counts first (4, 3) and then the cell
// counts (3, 2).
TEST_F(MakeFullCase, StructuredGridAndAttributesCarryTheZoneDimensions) {
  ASSERT_EQ(result.status, 0) << result.err;
  CgnsFile f(project);
  ASSERT_TRUE(f.ok());
  char name[33] = {};
  cgsize_t size[9] = {};
  ZoneType_t type;
  ASSERT_EQ(cg_zone_read(f.fn(), 1, 1, name, size), CG_OK);
  ASSERT_EQ(cg_zone_type(f.fn(), 1, 1, &type), CG_OK);
  EXPECT_STREQ(name, "Zone1");
  EXPECT_EQ(type, Structured);
  EXPECT_EQ(size[0], 4);
  EXPECT_EQ(size[1], 3);
  EXPECT_EQ(size[2], 3);
  EXPECT_EQ(size[3], 2);

  const Array x = f.array("/Case/Zone1/GridCoordinates", "CoordinateX");
  const Array y = f.array("/Case/Zone1/GridCoordinates", "CoordinateY");
  ASSERT_EQ(x.real.size(), 12u);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) {
      // The i index runs fastest, so the node at i = 2, j = 1 sits at index 6 with x = 141.0 and y
      // = 30.25.
      EXPECT_EQ(x.real[static_cast<std::size_t>(j * 4 + i)], 140.0 + 0.5 * i);
      EXPECT_EQ(y.real[static_cast<std::size_t>(j * 4 + i)], 30.0 + 0.25 * j);
    }

  // Four node arrays: the three node_attributes in case-file order, followed by the node group
  // Vegetation.
  const auto nodes = f.arrays("/Case/Zone1/NodeAttributes");
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0].name, "Elevation");
  EXPECT_EQ(nodes[0].real, Reals(12, -4000.0));
  EXPECT_EQ(nodes[1].name, "Roughness");
  EXPECT_EQ(nodes[1].real, (Reals{0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 0.08, 0.09, 0.10,
                                  0.11, 0.12}));
  // Depth takes each node's nearest sounding. For the node at (140.5, 30.25), the squared distance
  // is 0.3125 to (140, 30) and 0.125 to (140.75, 30.5), so it gets -50; the node at (141, 30) is
  // closest to (141.5, 30), at 0.25, and gets -200.5.
  EXPECT_EQ(nodes[2].name, "Depth");
  EXPECT_EQ(nodes[3].name, "Vegetation");
  EXPECT_EQ(nodes[3].type, Integer);
  EXPECT_EQ(nodes[3].real, (Reals{0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 0, 1}));
  // Every node array carries the vertex dimensions {4, 3}, whether it came from a constant, a
  // file, a tpo or a group.
  for (const Array& a : nodes) EXPECT_EQ(a.dims, (std::vector<cgsize_t>{4, 3})) << a.name;

  // Nearest sounding by hand: (140, 30) -100 ; (141.5, 30) -200.5 ; (140.75, 30.5) -50.
  EXPECT_EQ(nodes[2].real, (Reals{-100, -100, -200.5, -200.5,  // j = 1
                                  -100, -50, -50, -200.5,      // j = 2 (y = 30.25)
                                  -100, -50, -50, -200.5}));   // j = 3 (y = 30.5)

  // Three cell arrays: Manning, Porosity and the cell group Gates, written as an integer constant.
  const auto cells = f.arrays("/Case/Zone1/CellAttributes");
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].name, "Manning");
  // The constant 0.03 is spread over all 3 × 2 = 6 cells.
  EXPECT_EQ(cells[0].real, Reals(6, 0.03));
  EXPECT_EQ(cells[1].name, "Porosity");
  EXPECT_EQ(cells[1].real, (Reals{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(cells[2].name, "Gates");
  EXPECT_EQ(cells[2].type, Integer);
  EXPECT_EQ(cells[2].real, Reals(6, 2));
  for (const Array& a : cells) EXPECT_EQ(a.dims, (std::vector<cgsize_t>{3, 2})) << a.name;

  // Both attribute nodes record where their values sit: at vertices for node attributes and at
  // cell centres for cell attributes.
  GridLocation_t loc;
  // The node is reached through base 1, zone 1 and then by name; the 0 marks a node picked by name
  // rather than by index.
  ASSERT_EQ(cg_goto(f.fn(), 1, "Zone_t", 1, "NodeAttributes", 0, "end"), CG_OK);
  ASSERT_EQ(cg_gridlocation_read(&loc), CG_OK);
  EXPECT_EQ(loc, Vertex);
  ASSERT_EQ(cg_goto(f.fn(), 1, "Zone_t", 1, "CellAttributes", 0, "end"), CG_OK);
  ASSERT_EQ(cg_gridlocation_read(&loc), CG_OK);
  EXPECT_EQ(loc, CellCenter);
}

// An output onto a file the case reads would replace that input with the project: refused,
// the file untouched, nothing written.
TEST_F(MakeFullCase, AnOutputOntoAnInputOfTheCaseIsRefused) {
  ASSERT_EQ(result.status, 0) << result.err;
  // Each path is relative to the case folder, which is also the working folder of the make run
  // below.
  for (const std::string input : {"data/n.txt", "p.txt", "veg.txt", "bathy.tpo"}) {
    SCOPED_TRACE(input);
    const std::string before = read_file(dir / input);
    // The case path is given relative to dir, and -o names one of the case's own inputs.
    const Result r = run({nelto(), "make", "case.toml", "-o", input}, dir.path());
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("would overwrite \"" + input + "\", which the case reads"),
              std::string::npos)
        << r.err;
    // The input file must still hold the same bytes after the refused run.
    EXPECT_EQ(read_file(dir / input), before);
  }
}

// A project that a solver is writing keeps its run: make refuses it as nelto run does,
// naming the process, and the solver's records all reach the file it writes.
TEST(Make, AProjectInUseIsRefused) {
  TempDir dir;
  // A small structured case that the korva solver can run, so that the project below has a real
  // writer.
  dir.write("case.toml",
            "[conditions]\nInputManner = 0\n"
            "Longitude = 142.05\nLatitude = 38.12\nLength = 12.0\nWidth = 8.0\n"
            "Slip = 3.0\nStrike = 0.0\nDip = 20.0\nRake = 90.0\nDepth = 1.0\n"
            "Longitude2 = 0.0\nLatitude2 = 0.0\nLength2 = 0.0\nWidth2 = 0.0\n"
            "Slip2 = 0.0\nStrike2 = 0.0\nDip2 = 0.0\nRake2 = 0.0\nDepth2 = 0.0\n"
            "Dlayer = 2\nDamp = 0\nMaxstp = 20\nInterval = 10\n"
            "[grid]\ntype = \"structured\"\nni = 14\nnj = 12\n"
            "x = { start = 142.0, step = 0.016666666666666666 }\n"
            "y = { start = 38.0, step = 0.016666666666666666 }\n"
            "[node_attributes]\nElevation = -4000.0\n");
  // The project has to exist before korva can open it and before the second make can collide with
  // it.
  ASSERT_EQ(run({nelto(), "make", "case.toml", "-o", "p.cgn"}, dir.path()).status, 0);
  const std::filesystem::path project = dir / "p.cgn";
  // The project lock holds korva before its first loop record, with the project open.
  std::optional<testing_support::HeldLock> lock(std::in_place, project);
  testing_support::ProcessOptions options;
  options.working_directory = dir.path();
  options.time_limit = std::chrono::seconds(120);
  testing_support::RunningProcess korva({KORVA_EXE, "p.cgn"}, options);
  // The p.cgn.writer file appears once korva has opened the project; the test only goes on after
  // seeing it, so the second make meets a busy project.
  ASSERT_TRUE(testing_support::wait_for_file(dir / "p.cgn.writer", 60));
  const Result r = run({nelto(), "make", "case.toml", "-o", "p.cgn"}, dir.path());
  // The exit status must be exactly 1, and the message must name korva's own process id.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the project file \"p.cgn\" is in use: process " +
                       std::to_string(korva.pid()) + " (korva) is writing it"),
            std::string::npos)
      << r.err;
  // Releasing the lock lets korva go on to its loop records after make has already been refused.
  lock.reset();
  const auto ended = korva.finish();
  EXPECT_EQ(ended.exit_code, 0) << ended.out;
  // Three records in the project show that the refused make did not disturb the solver's output.
  EXPECT_EQ(testing_support::ProjectRecords(project).count(), 3);
}

TEST_F(MakeFullCase, GroupedConditionsKeepTheirOrder) {
  ASSERT_EQ(result.status, 0) << result.err;
  CgnsFile f(project);
  ASSERT_TRUE(f.ok());
  // Groups are listed in the order their tables appear in the case file, Vegetation first and then
  // Gates.
  EXPECT_EQ(f.user_data("/Case/GroupedConditions"), (Strings{"Vegetation", "Gates"}));
  // Each [[groups.X]] entry becomes a node numbered from 0001 with four digits, in file order.
  EXPECT_EQ(f.user_data("/Case/GroupedConditions/Vegetation"),
            (Strings{"Group_0001", "Group_0002"}));
  const std::string g1 = "/Case/GroupedConditions/Vegetation/Group_0001";
  const std::string g2 = "/Case/GroupedConditions/Vegetation/Group_0002";
  EXPECT_EQ(f.array(g1, "Density").real, Reals{0.5});
  EXPECT_EQ(f.array(g2, "Density").real, Reals{0.7});
  EXPECT_EQ(f.array(g2, "Kind").text, "reed");
  // A table inside a group becomes a child node, just as Discharge does under the calculation
  // conditions.
  EXPECT_EQ(f.user_data(g1), Strings{"Series"});
  EXPECT_EQ(f.array(g1 + "/Series", "Value").real, (Reals{0.0, 2.0}));
  const Array w = f.array("/Case/GroupedConditions/Gates/Group_0001", "Width");
  EXPECT_EQ(w.type, Integer);
  EXPECT_EQ(w.real, Reals{3});
}

TEST_F(MakeFullCase, BoundaryConditionsKeepTheirOrderNodesAndItems) {
  ASSERT_EQ(result.status, 0) << result.err;
  CgnsFile f(project);
  ASSERT_TRUE(f.ok());
  int nbc = 0;
  ASSERT_EQ(cg_nbocos(f.fn(), 1, 1, &nbc), CG_OK);
  // The case file has three [[boundary.*]] entries, and each one becomes its own boundary
  // condition.
  ASSERT_EQ(nbc, 3);
  // The second IPON_PARM entry comes after Wall in the case file, yet both IPON_PARM boundaries
  // are expected before Wall_0001, numbered per name.
  const Strings names{"IPON_PARM_0001", "IPON_PARM_0002", "Wall_0001"};
  // Structured nodes are (i, j) pairs flattened in order, so [[1, 1], [1, 2], [1, 3]] becomes 1 1
  // 1 2 1 3.
  const std::vector<std::vector<cgsize_t>> points{{1, 1, 1, 2, 1, 3}, {4, 1, 4, 2}, {4, 3}};
  for (int bc = 1; bc <= nbc; ++bc) {
    char name[33] = {};
    BCType_t type;
    PointSetType_t pst;
    cgsize_t npts = 0, nlist = 0;
    int normal[3] = {}, ndata = 0;
    DataType_t ntype;
    ASSERT_EQ(cg_boco_info(f.fn(), 1, 1, bc, name, &type, &pst, &npts, normal, &nlist, &ntype,
                           &ndata),
              CG_OK);
    const auto k = static_cast<std::size_t>(bc - 1);
    EXPECT_EQ(name, names[k]);
    EXPECT_EQ(type, BCTypeUserDefined);
    EXPECT_EQ(pst, PointList);
    // Each point of a structured zone takes two indices, so the buffer holds 2 * npts values.
    std::vector<cgsize_t> pts(static_cast<std::size_t>(2 * npts));
    ASSERT_EQ(cg_boco_read(f.fn(), 1, 1, bc, pts.data(), nullptr), CG_OK);
    EXPECT_EQ(pts, points[k]) << name;
    GridLocation_t loc;
    ASSERT_EQ(cg_boco_gridlocation_read(f.fn(), 1, 1, bc, &loc), CG_OK);
    EXPECT_EQ(loc, Vertex);
    char family[33] = {};
    // The family name is stored under the BC_t node itself, so the reader moves there before
    // reading it.
    ASSERT_EQ(cg_goto(f.fn(), 1, "Zone_t", 1, "ZoneBC_t", 1, "BC_t", bc, "end"), CG_OK);
    ASSERT_EQ(cg_famname_read(family), CG_OK);
    // The family is the boundary's table name without the number suffix.
    EXPECT_STREQ(family, bc == 3 ? "Wall" : "IPON_PARM");
  }
  // The boundary's keys other than nodes are kept under Items, and a table such as Level gets its
  // own child node there.
  const std::string items = "/Case/Zone1/ZoneBC/IPON_PARM_0001/Items";
  EXPECT_EQ(f.array(items, "Type").real, Reals{1});
  EXPECT_EQ(f.array(items + "/Level", "Elevation").real, (Reals{0.0, 1.0}));
  EXPECT_EQ(f.array("/Case/Zone1/ZoneBC/IPON_PARM_0002/Items", "Type").real, Reals{2});
  EXPECT_EQ(f.array("/Case/Zone1/ZoneBC/Wall_0001/Items", "Slip").type, RealDouble);

  int nfam = 0;
  ASSERT_EQ(cg_nfamilies(f.fn(), 1, &nfam), CG_OK);
  // One family per distinct boundary name, IPON_PARM and Wall, however many entries each has.
  EXPECT_EQ(nfam, 2);
}

TEST_F(MakeFullCase, CgnslistShowsTheLayout) {
  ASSERT_EQ(result.status, 0) << result.err;
  const Result list = run({"cgnslist", project}, dir.path());
  ASSERT_EQ(list.status, 0) << list.err;
  // Children in the order they were written.
  const Strings in_order{"CalculationConditions", "Maxstp", "Discharge", "GroupedConditions",
                         "Vegetation", "Group_0001", "Group_0002", "Gates", "Zone1",
                         "GridCoordinates", "NodeAttributes", "Elevation", "Depth",
                         "CellAttributes", "ZoneBC", "IPON_PARM_0001", "PointList", "Items",
                         "IPON_PARM_0002", "Wall_0001"};
  // Each search starts at the previous match, so the names must occur in this order; the leading
  // "-" and trailing newline match a whole node name in the listing.
  std::size_t at = 0;
  for (const std::string& name : in_order) {
    const std::size_t found = list.out.find("-" + name + "\n", at);
    ASSERT_NE(found, std::string::npos) << name << " after position " << at << "\n"
                                        << list.out;
    at = found;
  }
}

// Triangle meshes: a rectangle split into counter-clockwise triangles, and Triangle's
// .node/.ele files numbered from 0 with attributes, markers and comments.
double signed_area2(const Reals& x, const Reals& y, const std::vector<cgsize_t>& t,
                    std::size_t e) {
  // Connectivity is numbered from 1, while the coordinate vectors are indexed from 0.
  const auto a = static_cast<std::size_t>(t[3 * e] - 1);
  const auto b = static_cast<std::size_t>(t[3 * e + 1] - 1);
  const auto c = static_cast<std::size_t>(t[3 * e + 2] - 1);
  return (x[b] - x[a]) * (y[c] - y[a]) - (x[c] - x[a]) * (y[b] - y[a]);
}

// One mesh source: grid holds the text of the [grid] table, and the other fields hold the
// coordinates and 1-based connectivity expected back.
struct MeshCase {
  const char* name;
  const char* grid;
  Reals x, y;
  std::vector<cgsize_t> triangles;
};

// Makes gtest print the case name instead of the struct's raw bytes.
void PrintTo(const MeshCase& c, std::ostream* os) { *os << c.name; }

class MakeTriangles : public ::testing::TestWithParam<MeshCase> {};

TEST_P(MakeTriangles, MeshReadsBackCounterClockwise) {
  const MeshCase& m = GetParam();
  TempDir dir;
  // The header gives 5 nodes, 2 dimensions, 1 attribute and 1 marker; nodes are numbered from 0,
  // and the last line ends in a comment.
  dir.write("mesh.node",
            "# nodes\n5 2 1 1\n0 0.0 0.0 9.0 1\n1 2.0 0.0 9.0 1\n2 2.0 1.0 9.0 1\n"
            "3 0.0 1.0 9.0 1\n4 1.0 0.5 9.0 0  # centre\n");
  // Four triangles of three nodes with no attributes, forming a fan around the centre node 4,
  // which is 5 once renumbered from 1.
  dir.write("mesh.ele", "4 3 0\n0 0 1 4\n1 1 2 4\n2 2 3 4\n3 3 0 4\n");
  dir.write("case.toml", std::string("[grid]\n") + m.grid +
                             "\n[cell_attributes]\nManning = 0.02\n"
                             "[[boundary.Inflow]]\nnodes = [1, 4]\nQ = 5.0\n");
  const Result r = run({nelto(), "make", "case.toml", "-o", "out.cgn"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string project = (dir / "out.cgn").string();
  const Result check = run({"cgnscheck", project}, dir.path());
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out.find("ERROR"), std::string::npos) << check.out;

  CgnsFile f(project);
  ASSERT_TRUE(f.ok());
  char name[33] = {};
  cgsize_t size[9] = {};
  ZoneType_t type;
  ASSERT_EQ(cg_zone_read(f.fn(), 1, 1, name, size), CG_OK);
  ASSERT_EQ(cg_zone_type(f.fn(), 1, 1, &type), CG_OK);
  EXPECT_EQ(type, Unstructured);
  // For an unstructured zone, cg_zone_read gives the vertex count first and the element count
  // second.
  EXPECT_EQ(size[0], static_cast<cgsize_t>(m.x.size()));
  EXPECT_EQ(size[1], static_cast<cgsize_t>(m.triangles.size() / 3));
  EXPECT_EQ(f.array("/Case/Zone1/GridCoordinates", "CoordinateX").real, m.x);
  EXPECT_EQ(f.array("/Case/Zone1/GridCoordinates", "CoordinateY").real, m.y);

  char sname[33] = {};
  ElementType_t etype;
  cgsize_t start = 0, end = 0;
  int nbndry = 0, parent = 0;
  ASSERT_EQ(cg_section_read(f.fn(), 1, 1, 1, sname, &etype, &start, &end, &nbndry, &parent),
            CG_OK);
  EXPECT_STREQ(sname, "Triangles");
  EXPECT_EQ(etype, TRI_3);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, static_cast<cgsize_t>(m.triangles.size() / 3));
  std::vector<cgsize_t> conn(m.triangles.size());
  ASSERT_EQ(cg_elements_read(f.fn(), 1, 1, 1, conn.data(), nullptr), CG_OK);
  EXPECT_EQ(conn, m.triangles);
  // Every triangle must have positive area, whichever source it came from.
  for (std::size_t e = 0; e < conn.size() / 3; ++e)
    EXPECT_GT(signed_area2(m.x, m.y, conn, e), 0.0) << "triangle " << e + 1;

  const Array manning = f.array("/Case/Zone1/CellAttributes", "Manning");
  // On an unstructured zone, a cell attribute is one-dimensional, with one value per triangle.
  EXPECT_EQ(manning.dims, std::vector<cgsize_t>{static_cast<cgsize_t>(m.triangles.size() / 3)});
  // Two points with one index each, unlike the two indices per point of a structured zone.
  std::vector<cgsize_t> pts(2);
  ASSERT_EQ(cg_boco_read(f.fn(), 1, 1, 1, pts.data(), nullptr), CG_OK);
  EXPECT_EQ(pts, (std::vector<cgsize_t>{1, 4}));
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, MakeTriangles,
    ::testing::Values(
        MeshCase{"Rectangle",
                 "type = \"triangles\"\n"
                 "rectangle = { nx = 2, ny = 1, x0 = 10.0, y0 = 5.0, dx = 2.0, dy = 3.0 }",
                 {10, 12, 14, 10, 12, 14},
                 {5, 5, 5, 8, 8, 8},
                 {1, 2, 5, 1, 5, 4, 2, 3, 6, 2, 6, 5}},
        MeshCase{"TriangleFiles",
                 "type = \"triangles\"\nnode_file = \"mesh.node\"\nele_file = \"mesh.ele\"",
                 {0, 2, 2, 0, 1},
                 {0, 0, 1, 1, 0.5},
                 {1, 2, 5, 2, 3, 5, 3, 4, 5, 4, 1, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the last extension is replaced, so my.case.toml gives my.case.cgn.
TEST(Make, DefaultOutputNameReplacesTheExtensionAndReplacesAnOldFile) {
  TempDir dir;
  dir.write("my.case.toml",
            "[grid]\ntype = \"structured\"\nni = 2\nnj = 2\n"
            "x = { start = 0.0, step = 1.0 }\ny = { start = 0.0, step = 1.0 }\n");
  // A file that is not a project already holds the default name, and make must replace it rather
  // than fail on it.
  dir.write("my.case.cgn", "not a project file");
  const Result r = run({nelto(), "make", "my.case.toml"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  CgnsFile f((dir / "my.case.cgn").string());
  EXPECT_TRUE(f.ok());
}

}  // namespace
}  // namespace host_test
