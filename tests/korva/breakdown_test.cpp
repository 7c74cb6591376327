// A run whose state breaks down (a surface beyond any physical bound, a value no longer
// finite) stops before the record that would show it, with the earlier records kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "korva_state.h"
#include "korva_test_support.h"

namespace {

namespace fs = std::filesystem;
using korva_test::ScratchDir;

// What the check says of one value put into an otherwise still sea of 4 x 3 nodes.
TEST(StateBreakdown, NamesTheFirstNodeBeyondTheBoundOrNotFinite) {
  struct Case {
    const char* name;
    korva::Table2D* field;
    int i, j;
    double value;
    std::string said;  // empty: the state is sound
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"still sea", &korva::eta, 1, 1, 0.0, ""},
      {"surface at the bound", &korva::eta, 2, 3, -1.0, ""},
      {"surface beyond the bound", &korva::eta, 2, 3, 1.5,
       "the sea surface at node (2, 3) is 1500 m, beyond any physical bound (1000 m)"},
      {"surface not finite", &korva::eta, 4, 1, nan,
       "the sea surface at node (4, 1) is not a finite number (nan)"},
      {"east velocity not finite", &korva::east_velocity, 1, 2, -inf,
       "VelocityX at node (1, 2) is not a finite number (-inf)"},
      {"north velocity not finite", &korva::north_velocity, 3, 3, nan,
       "VelocityY at node (3, 3) is not a finite number (nan)"},
      // Ghost points are in no record.
      {"ghost surface", &korva::eta, 0, 2, nan, ""},
      {"ghost face", &korva::east_velocity, 5, 2, inf, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    korva::ni = 4;
    korva::nj = 3;
    korva::create_module_arrays();
    (*c.field)(c.i, c.j) = c.value;
    EXPECT_EQ(korva::state_breakdown(), c.said);
    korva::release_module_arrays();
  }
}

// The note of a breakdown names depth steps only where the grid has them: the steepest ratio
// of two neighbouring wet depths beyond 5, with its nodes; nothing on a sea of one depth or
// beside land.
TEST(StateBreakdown, DepthStepNoteOnlyWhereTheDepthsChangeSteeply) {
  struct Case {
    const char* name;
    double depth_at_3_2;  // km; every other node 4 km
    std::string said;
  };
  const Case cases[] = {
      {"one depth", 4.0, ""},
      {"five-fold step", 0.8, ""},
      {"eight-fold step", 0.5,
       "The depth changes 8-fold between the nodes (3, 1) and (3, 2): depths that change by "
       "more than about 5 times between neighbouring nodes can make the scheme grow without "
       "bound (README, korva)"},
      {"land beside the sea", -0.01, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    korva::ni = 4;
    korva::nj = 3;
    korva::create_module_arrays();
    for (int j = 0; j <= 4; ++j)
      for (int i = 0; i <= 5; ++i) korva::water_depth(i, j) = 4.0;
    korva::water_depth(3, 2) = c.depth_at_3_2;
    EXPECT_EQ(korva::depth_step_note(), c.said);
    korva::release_module_arrays();
  }
}

// 4000 m of water with a 50 m shelf on its west side, the depth changing 80-fold between the
// nodes i = 16 and 17 (2 km apart): a thrust in the deep part sends a wave that the scheme
// amplifies at the last shelf node without bound. The run stopped with exit 0 after writing
// surfaces of kilometres, and NaN on rougher floors; now it stops before the record that
// would show a surface beyond 1000 m. With a 5-fold step (800 m shelf) the same wave stays
// bounded and the run ends normally.
TEST(StateBreakdown, RunOverACliffStopsBeforeTheRecordWithTheEarlierOnesKept) {
  const auto run_case = [](const std::string& name, double shelf) {
    ScratchDir dir("breakdown_" + name);
    std::ostringstream elevation;
    for (int j = 1; j <= 30; ++j) {
      for (int i = 1; i <= 40; ++i) elevation << (i <= 16 ? -shelf : -4000.0) << "\n";
    }
    testing_support::write_file(dir / "elevation.txt", elevation.str());
    testing_support::write_file(dir / "faults.txt", "141.5 35.2 40 20 10 0 15 90 15\n");
    const fs::path project = korva_test::make_project(
        dir.path(),
        "[conditions]\nInputManner = 2\nFaultConditions = \"faults.txt\"\nMaxstp = 450\n"
        "Interval = 10\nDlayer = 0\nDamp = 0\n[grid]\ntype = \"structured\"\nni = 40\n"
        "nj = 30\nx = { start = 141.0, step = 0.02 }\ny = { start = 35.0, step = 0.02 }\n"
        "[node_attributes]\nElevation = { file = \"elevation.txt\" }\n");
    const auto run = korva_test::run_executable({project.string()});
    const auto records = korva_test::read_records(project);
    double highest = 0.0;  // largest |surface| in m of the records kept
    for (std::size_t r = 1; r <= records.times.size(); ++r) {
      for (const double e :
           korva_test::read_field(project, static_cast<int>(r), "SElevation")) {
        EXPECT_TRUE(std::isfinite(e));
        highest = std::max(highest, std::fabs(e));
      }
    }
    return std::make_tuple(run, records, highest);
  };

  const auto [cliff, cliff_records, cliff_highest] = run_case("cliff", 50.0);
  EXPECT_EQ(cliff.status, 1) << cliff.output;
  const std::string said = " Breakdown at step 410 (time ";
  const auto at = cliff.output.find(said);
  ASSERT_NE(at, std::string::npos) << cliff.output;
  EXPECT_NE(cliff.output.find("the sea surface at node (16, ", at), std::string::npos)
      << cliff.output;
  EXPECT_NE(cliff.output.find("beyond any physical bound (1000 m); the run stops before this "
                              "record. The depth changes 80-fold between the nodes (16, 1) and "
                              "(17, 1)",
                              at),
            std::string::npos)
      << cliff.output;
  EXPECT_TRUE(cliff_records.opened);
  EXPECT_EQ(cliff_records.times.size(), 41u);  // the initial record and steps 10 to 400
  EXPECT_LE(cliff_highest, 1000.0);
  EXPECT_GT(cliff_highest, 100.0);  // the growth was under way

  const auto [gentle, gentle_records, gentle_highest] = run_case("gentle", 800.0);
  EXPECT_EQ(gentle.status, 0) << gentle.output;
  EXPECT_EQ(gentle_records.times.size(), 46u);
  EXPECT_LT(gentle_highest, 10.0);
}

}  // namespace
