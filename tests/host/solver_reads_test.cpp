// A project file made by `nelto make` is read by the solvers' library as the case says.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include <cgnslib.h>

#include "neltolib.h"
#include "host_process.h"

namespace host_test {
namespace {

// 12 nodes in a 4 x 3 grid and 6 cells; only the second Vegetation group has Kind and Series, and
// only the first IPON_PARM boundary has two nodes and a Level table, so index 1 or 2 in the tests
// picks between them.
const char* case_text = R"([conditions]
Maxstp = 100
Damp = 2.5
FaultConditions = "faults.txt"
Discharge = { Time = [0.0, 60.0, 120.0], Q = [1.0, 2.5, 3.0] }

[grid]
type = "structured"
ni = 4
nj = 3
x = { start = 140.0, step = 0.5 }
y = { start = 30.0, step = 0.25 }

[node_attributes]
Elevation = { file = "z.txt" }

[cell_attributes]
Manning = 0.03

[node_groups]
Vegetation = { file = "veg.txt" }

[[groups.Vegetation]]
Density = 0.5

[[groups.Vegetation]]
Density = 0.7
Kind = "reed"
Series = { Time = [0.0, 1.0], Value = [4.0, 2.0] }

[[boundary.IPON_PARM]]
nodes = [[1, 2], [4, 3]]
Type = 7
Level = { Time = [0.0, 600.0], Elevation = [0.0, 1.0] }

[[boundary.IPON_PARM]]
nodes = [[2, 1]]
Type = 8
)";

// Every test starts from a freshly made case, opened in modify mode and handed to CG_NELTO_INIT_F;
// the library calls that follow name no file, so they act on the handle given to init.
class SolverReads : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("case.toml", case_text);
    dir.write("z.txt", "1 2 3 4 5 6 7 8 9 10 11 12\n");
    dir.write("veg.txt", "0 1 1 0 0 2 2 0 0 0 0 1\n");
    const Result r = run({nelto(), "make", "case.toml"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(cg_open((dir / "case.cgn").c_str(), CG_MODE_MODIFY, &fn), CG_OK);
    int ier = -1;
    // ier starts at -1 so a call that leaves it untouched fails; 0 means success.
    CG_NELTO_INIT_F(fn, ier);
    ASSERT_EQ(ier, 0);
  }
  void TearDown() override {
    // fn is 0 when a test has closed the file itself, so it is not closed twice.
    if (fn) cg_close(fn);
  }
  TempDir dir;
  int fn = 0;
};

TEST_F(SolverReads, Conditions) {
  int ier = -1, n = 0;
  double d = 0;
  CG_NELTO_READ_INTEGER_F("Maxstp", n, ier);
  EXPECT_EQ(ier, 0);
  EXPECT_EQ(n, 100);
  CG_NELTO_READ_REAL_F("Damp", d, ier);
  EXPECT_EQ(ier, 0);
  EXPECT_EQ(d, 2.5);
  std::array<char, 200> text{};
  CG_NELTO_READ_STRING_F("FaultConditions", text, ier);
  EXPECT_EQ(ier, 0);
  // Only the 10 characters of faults.txt are compared, so whatever the library leaves after them
  // in the 200-character buffer does not matter.
  EXPECT_EQ(std::string(text.data(), 10), "faults.txt");
}

TEST_F(SolverReads, GroupedConditions) {
  int ier = -1, n = 0;
  CG_NELTO_READ_COMPLEX_COUNT_F("Vegetation", n, ier);
  EXPECT_EQ(ier, 0);
  EXPECT_EQ(n, 2);
  double d = 0;
  // Group indices count from 1 in file order: group 2 is the second [[groups.Vegetation]] table,
  // the one with Density 0.7.
  CG_NELTO_READ_COMPLEX_REAL_F("Vegetation", 2, "Density", d, ier);
  EXPECT_EQ(ier, 0);
  EXPECT_EQ(d, 0.7);
  // The functional size is the row count of Series, 2, which sizes the buffer read next.
  CG_NELTO_READ_COMPLEX_FUNCTIONALSIZE_F("Vegetation", 2, "Series", n, ier);
  EXPECT_EQ(ier, 0);
  ASSERT_EQ(n, 2);
  std::vector<double> v(2);
  CG_NELTO_READ_COMPLEX_FUNCTIONALWITHNAME_F("Vegetation", 2, "Series", "Value", v, ier);
  EXPECT_EQ(ier, 0);
  EXPECT_EQ(v, (std::vector<double>{4.0, 2.0}));
}

TEST_F(SolverReads, BoundaryConditions) {
  int n = 0, ier = -1;
  // The count call takes no error code.
  CG_NELTO_READ_BC_COUNT_F("IPON_PARM", n);
  EXPECT_EQ(n, 2);
  CG_NELTO_READ_BC_INDICESSIZE_F("IPON_PARM", 1, n, ier);
  EXPECT_EQ(ier, 0);
  ASSERT_EQ(n, 2);
  std::vector<int> idx(2);
  CG_NELTO_READ_BC_INDICES_F("IPON_PARM", 1, idx, ier);
  EXPECT_EQ(ier, 0);
  // The node index is i + (j - 1) * ni with ni = 4: (1, 2) gives 1 + 4 = 5 and (4, 3) gives 4 + 8
  // = 12.
  EXPECT_EQ(idx, (std::vector<int>{5, 12}));  // {i, j} = {1, 2} and {4, 3}, i fastest
  int type = 0;
  CG_NELTO_READ_BC_INTEGER_F("IPON_PARM", 2, "Type", type, ier);
  EXPECT_EQ(ier, 0);
  EXPECT_EQ(type, 8);
  CG_NELTO_READ_BC_FUNCTIONALSIZE_F("IPON_PARM", 1, "Level", n, ier);
  EXPECT_EQ(ier, 0);
  ASSERT_EQ(n, 2);
  std::vector<double> level(2);
  CG_NELTO_READ_BC_FUNCTIONALWITHNAME_F("IPON_PARM", 1, "Level", "Elevation", level, ier);
  EXPECT_EQ(ier, 0);
  EXPECT_EQ(level, (std::vector<double>{0.0, 1.0}));
}

TEST_F(SolverReads, GridAndAttributes) {
  int ni = 0, nj = 0, ier = -1;
  CG_NELTO_GOTOGRIDCOORD2D_F(ni, nj, ier);
  EXPECT_EQ(ier, 0);
  ASSERT_EQ(ni, 4);
  ASSERT_EQ(nj, 3);
  std::vector<double> x(12), y(12);
  CG_NELTO_GETGRIDCOORD2D_F(x, y, ier);
  EXPECT_EQ(ier, 0);
  // Index 5 counted from 0 is node (2, 2): x = 140 + 0.5 and y = 30 + 0.25.
  EXPECT_EQ(x[5], 140.5);
  EXPECT_EQ(y[5], 30.25);
  std::vector<double> z(12);
  CG_NELTO_READ_GRID_REAL_NODE_F("Elevation", z, ier);
  EXPECT_EQ(ier, 0);
  EXPECT_EQ(z, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  std::vector<double> manning(6);
  CG_NELTO_READ_GRID_REAL_CELL_F("Manning", manning, ier);
  EXPECT_EQ(ier, 0);
  EXPECT_EQ(manning, std::vector<double>(6, 0.03));
  std::vector<int> veg(12);
  CG_NELTO_READ_GRID_COMPLEX_NODE_F("Vegetation", veg, ier);
  EXPECT_EQ(ier, 0);
  EXPECT_EQ(veg, (std::vector<int>{0, 1, 1, 0, 0, 2, 2, 0, 0, 0, 0, 1}));
}

// Records written through the solvers' library are what `nelto show` lists, also while the
// writer still holds the file open.
TEST_F(SolverReads, ShowListsRecordsWrittenByTheLibraryWhileTheFileIsOpen) {
  // Each record is one START ... END pair on the file path; the fixture's handle stays open all
  // the while, so show reads a file the writer still holds.
  const std::string path = (dir / "case.cgn").string();
  for (int r = 0; r < 2; ++r) {
    int ier = -1;
    NELTO_WRITE_SOL_START_F(path, ier);
    ASSERT_EQ(ier, 0);
    CG_NELTO_WRITE_SOL_TIME_F(10.0 * (r + 1), ier);
    ASSERT_EQ(ier, 0);
    CG_NELTO_WRITE_SOL_BASEITERATIVE_REAL_F("Inflow", 0.5 * (r + 1), ier);
    ASSERT_EQ(ier, 0);
    std::vector<double> depth(12);
    // Depth is k + r, so record 1 runs from 0 at node 1 to 11 at node 12, the values the CSV
    // checks look for.
    for (std::size_t k = 0; k < depth.size(); ++k) depth[k] = static_cast<double>(k) + r;
    CG_NELTO_WRITE_SOL_REAL_F("Depth", depth, ier);
    ASSERT_EQ(ier, 0);
    NELTO_WRITE_SOL_END_F(path, ier);
    ASSERT_EQ(ier, 0);
  }
  const Result r = run({nelto(), "show", "case.cgn"}, dir.path(), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Records: 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Inflow"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Fields of record 2 (time 20)"), std::string::npos) << r.out;
  const Result csv = run({nelto(), "show", "case.cgn", "--record", "1", "--field", "Depth",
                          "--csv"},
                         dir.path(), 60);
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_NE(csv.out.find("i,j,x,y,Depth\n1,1,140,30,0\n"), std::string::npos) << csv.out;
  // Last node (4, 3): x = 140 + 3 * 0.5 = 141.5 and y = 30 + 2 * 0.25 = 30.5.
  EXPECT_NE(csv.out.find("4,3,141.5,30.5,11\n"), std::string::npos) << csv.out;
}

// A 3-D grid goes to a second base with its records; a new run empties that base again.
TEST_F(SolverReads, ShowFollowsTheRecordsOfA3dGrid) {
  const std::string path = (dir / "case.cgn").string();
  std::vector<double> x, y, z, w;
  // i varies fastest, then j, then k, giving 3 x 2 x 2 = 12 nodes; w = i + 10j + 100k lets each
  // value name its node, so the last node, (2, 1, 1) counted from 0, holds 112.
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 3; ++i) {
        x.push_back(i);
        y.push_back(10.0 * j);
        z.push_back(100.0 * k);
        w.push_back(i + 10 * j + 100 * k);
      }
  int ier = -1;
  CG_NELTO_WRITEGRIDCOORD3D_F(3, 2, 2, x, y, z, ier);
  ASSERT_EQ(ier, 0);
  NELTO_WRITE_SOL_START_F(path, ier);
  CG_NELTO_WRITE_SOL_TIME_F(1.5, ier);
  CG_NELTO_WRITE_SOL_REAL_F("VelocityZ", w, ier);
  NELTO_WRITE_SOL_END_F(path, ier);
  ASSERT_EQ(ier, 0);
  // Closed before show runs; fn is reset so TearDown does not close it again.
  ASSERT_EQ(cg_close(fn), CG_OK);
  fn = 0;

  const Result r = run({nelto(), "show", "case.cgn"}, dir.path(), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("3-D grid: structured, 3 x 2 x 2 nodes"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Records: 1"), std::string::npos) << r.out;
  const Result csv =
      run({nelto(), "show", "case.cgn", "--field", "VelocityZ", "--csv"}, dir.path(), 60);
  ASSERT_EQ(csv.status, 0) << csv.err;
  // The 3-D CSV adds k and z columns to the 2-D layout.
  EXPECT_NE(csv.out.find("i,j,k,x,y,z,VelocityZ\n1,1,1,0,0,0,0\n"), std::string::npos)
      << csv.out;
  EXPECT_NE(csv.out.find("\n3,2,2,2,10,100,112\n"), std::string::npos) << csv.out;

  // A new run that writes nothing (refused at set-up) leaves the earlier results; one that
  // writes its 3-D grid removes them first.
  ASSERT_EQ(cg_open(path.c_str(), CG_MODE_MODIFY, &fn), CG_OK);
  // Init alone writes no grid, so the earlier record must survive it.
  CG_NELTO_INIT_F(fn, ier);
  ASSERT_EQ(ier, 0);
  ASSERT_EQ(cg_close(fn), CG_OK);
  fn = 0;
  const Result kept = run({nelto(), "show", "case.cgn"}, dir.path(), 60);
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_NE(kept.out.find("Records: 1"), std::string::npos) << kept.out;
  ASSERT_EQ(cg_open(path.c_str(), CG_MODE_MODIFY, &fn), CG_OK);
  CG_NELTO_INIT_F(fn, ier);
  ASSERT_EQ(ier, 0);
  // Writing the 3-D grid after init is the step that clears the earlier records.
  CG_NELTO_WRITEGRIDCOORD3D_F(3, 2, 2, x, y, z, ier);
  ASSERT_EQ(ier, 0);
  ASSERT_EQ(cg_close(fn), CG_OK);
  fn = 0;
  const Result again = run({nelto(), "show", "case.cgn"}, dir.path(), 60);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("Records: 0"), std::string::npos) << again.out;
}

}  // namespace
}  // namespace host_test
