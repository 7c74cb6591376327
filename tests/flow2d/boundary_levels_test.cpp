// Water moving through whole runs against analytic oracles: a long wave travels at
// sqrt(g h); a tidal boundary holds mean + amplitude sin((t - phase) omega) at every node
// after every step, its inflow velocities normal to it; a level-series boundary takes its
// series' value before, inside, at and beyond its rows; a type-6 boundary sets its mean
// inward velocity.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "flow2d_state.h"
#include "flow2d_test_support.h"
#include "level_boundaries.h"
#include "main_program.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;

std::string values_file(int nx, int ny, double (*f)(double, double)) {
  std::ostringstream t;
  t.precision(17);
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) t << f(10.0 * i, 10.0 * j) << "\n";
  return t.str();
}

std::string case_with_files(int nx, int ny, const std::string& conditions,
                            const std::string& extra = "") {
  std::ostringstream t;
  t << conditions << "\n[grid]\ntype = \"triangles\"\nrectangle = { nx = " << nx << ", ny = " << ny
    << ", x0 = 0.0, y0 = 0.0, dx = 10.0, dy = 10.0 }\n"
    << "[node_attributes]\nElevation = { file = \"bed.txt\" }\n"
    << "DEPTH_00 = { file = \"depth.txt\" }\n[cell_attributes]\nROUGH_MN = 0.01\n"
    << extra;
  return t.str();
}

// A small hump on 1 m of still water in a long narrow channel splits into two waves; after
// 100 s the right-going crest has travelled sqrt(g h) 100 s, within 2 %.
TEST(WaterWaves, LongWaveTravelsAtShallowWaterSpeed) {
  ScratchFolder dir;
  const int nx = 150;
  write_file(dir / "bed.txt", values_file(nx, 2, [](double, double) { return 0.0; }));
  write_file(dir / "depth.txt", values_file(nx, 2, [](double x, double) {
               return 1.0 + 0.01 * std::exp(-(x - 300.0) * (x - 300.0) / 10000.0);
             }));
  RunSettings s;
  s.time_step = 0.25;
  s.end_time = "100.0";
  s.record_start = 100.0;
  s.record_interval = 100.0;
  const fs::path project = make_project(dir.path(), case_with_files(nx, 2, conditions_text(s)));
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  // The crest along the middle row, right of the start, by a parabola through the three
  // highest nodes.
  const int row = nx + 1;  // nodes of row j = 1
  int best = 0;
  double highest = -1.0;
  for (int i = 31; i < nx; ++i) {
    const double h = flow2d::hydraulics.flow_depth(row + i + 1);
    if (h > highest) {
      highest = h;
      best = i;
    }
  }
  const double hl = flow2d::hydraulics.flow_depth(row + best);
  const double hr = flow2d::hydraulics.flow_depth(row + best + 2);
  const double offset = 0.5 * (hl - hr) / (hl - 2.0 * highest + hr);
  const double crest = 10.0 * (best + offset);
  const double expected = 300.0 + std::sqrt(flow2d::gravity * 1.0) * 100.0;
  EXPECT_NEAR(crest - 300.0, expected - 300.0, 0.02 * (expected - 300.0)) << crest;
}

// A tidal boundary across one end of a channel, phase running from 0 to 40 s along it,
// ground well below low water: after every step every boundary node stands at the tide's
// level, and where water flows in (along -x, the inward normal) it has lost its tangential
// part.
TEST(WaterWaves, TideHoldsItsLevelAtEveryBoundaryNode) {
  ScratchFolder dir;
  const int nx = 10;
  const int ny = 4;
  write_file(dir / "bed.txt",
             values_file(nx, ny, [](double x, double) { return -3.0 + 0.01 * x; }));
  write_file(dir / "depth.txt",
             values_file(nx, ny, [](double x, double) { return 3.0 - 0.01 * x; }));
  RunSettings s;
  s.time_step = 0.5;
  s.end_time = "137.5";
  s.record_start = 137.5;
  s.record_interval = 137.5;
  // Boundary along x = 100 m from bottom to top (domain on the left).
  const std::string nodes = node_chain(0, ny, [&](int j) { return j * (nx + 1) + nx + 1; });
  const std::string boundary = "[[boundary.IPON_PARM]]\nnodes = [" + nodes +
                               "]\nIPON_IN = 1\nT_PERIOD = 600.0\nAMPLITUDE = 0.5\n"
                               "PHASE_S = 0.0\nPHASE_E = 40.0\nAVRG_WELE = 0.2\n";
  const fs::path project =
      make_project(dir.path(), case_with_files(nx, ny, conditions_text(s), boundary));
  const double omega = flow2d::pi * 2.0 / 600.0;
  int level_misses = 0;
  int tangential = 0;
  int inflows = 0;
  flow2d::set_step_observer([&](int) {
    const double t = flow2d::run_control.current_time;
    for (int j = 0; j <= ny; ++j) {
      const int n = j * (nx + 1) + nx + 1;
      const double phase = 40.0 * j / ny;
      const double level = 0.2 + 0.5 * std::sin((t - phase) * omega);
      const double got = flow2d::mesh.bed_elevation(n) + flow2d::hydraulics.flow_depth(n);
      if (!(std::abs(got - level) <= 1e-12)) ++level_misses;
      if (flow2d::hydraulics.velocity_x(n) < 0.0) {
        ++inflows;
        if (flow2d::hydraulics.velocity_y(n) != 0.0) ++tangential;
      }
    }
  });
  const RunResult run = run_in_process({project.string()});
  flow2d::set_step_observer({});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(flow2d::run_control.current_time, 137.5);
  EXPECT_EQ(level_misses, 0);
  EXPECT_GT(inflows, 0);
  EXPECT_EQ(tangential, 0);
}

// A level-series boundary across one end of a channel (bed at 0, 1 m of water, DT = 1 s):
// the level at its nodes after the run, one series per case. Before the first row the value
// is 0: the wet nodes keep min_depth until an update step (every 100 steps) dries them. At an
// inner row time the row's value; beyond the last given row the added row (ten times the last
// time, the last value) holds it; at two equal times the later row.
TEST(WaterWaves, LevelSeriesTakesItsValue) {
  struct Case {
    const char* name;
    const char* times;
    const char* levels;
    const char* end;
    int wet;       // wet flag of the boundary nodes after the run
    double depth;  // their depth; < 0: min_depth
  };
  const std::vector<Case> cases = {
      {"before_the_first_row", "150.0, 300.0", "1.0, 1.0", "50.0", 1, -1.0},
      {"before_the_first_row_on_an_update_step", "150.0, 300.0", "1.0, 1.0", "100.0", 0, 0.0},
      {"inner_row_time", "0.0, 40.0, 80.0", "1.0, 1.3, 1.1", "40.0", 1, 1.3},
      {"added_row", "0.0, 20.0", "1.0, 1.2", "50.0", 1, 1.2},
      {"two_equal_times", "0.0, 30.0, 30.0, 80.0", "1.0, 1.1, 1.4, 1.4", "30.0", 1, 1.4},
  };
  const int nx = 10;
  const int ny = 2;
  for (const Case& c : cases) {
    ScratchFolder dir;
    RunSettings s;
    s.end_time = c.end;
    s.record_start = std::stod(s.end_time);  // one record, at the end
    s.record_interval = s.record_start;
    const std::string nodes = node_chain(0, ny, [&](int j) { return j * (nx + 1) + nx + 1; });
    const std::string boundary = "[[boundary.IPON_PARM]]\nnodes = [" + nodes +
                                 "]\nIPON_IN = 2\nHYDOR_ELV_OUT = { TIME_EL_OUT = [" + c.times +
                                 "], ELV_OUT = [" + c.levels + "] }\n";
    const fs::path project =
        make_project(dir.path(), rectangle_case(nx, ny, 1.0, conditions_text(s)) + boundary);
    const RunResult run = run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << c.name << "\n" << run.output;
    const flow2d::HydraulicState& h = flow2d::hydraulics;
    for (int j = 0; j <= ny; ++j) {
      const int n = j * (nx + 1) + nx + 1;
      EXPECT_EQ(h.wet_flag(n), c.wet) << c.name << " node " << n;
      EXPECT_NEAR(h.flow_depth(n), c.depth < 0.0 ? h.min_depth : c.depth, 1e-12)
          << c.name << " node " << n;
      EXPECT_TRUE(std::isfinite(h.velocity_x(n)) && std::isfinite(h.velocity_y(n))) << c.name;
      if (c.wet == 0) {
        EXPECT_EQ(h.velocity_x(n), 0.0) << c.name;
        EXPECT_EQ(h.velocity_y(n), 0.0) << c.name;
      }
    }
  }
}

// A type-6 boundary of one segment (x = 0, inward normal +x, both nodes wet): the mean
// inward velocity of the forward and backward sums is the mean of the two projections, set
// along the normal at both nodes; when both projections point out (S <= 0) both nodes stop.
// The projections are taken before the level rule changes anything.
TEST(WaterWaves, InflowLevelBoundaryTakesTheMeanInwardVelocity) {
  ScratchFolder dir;
  RunSettings s;
  s.end_time = "1.0";
  s.record_start = std::stod(s.end_time);  // one record, at the end
  s.record_interval = s.record_start;
  const fs::path project = make_project(
      dir.path(), rectangle_case(4, 1, 1.0, conditions_text(s)) +
                      "[[boundary.IPON_PARM]]\nnodes = [6, 1]\nIPON_IN = 6\n"
                      "HYDOR_ELV_IN = { TIME_EL_IN = [0.0, 100.0], ELE_IN = [1.0, 1.0] }\n");
  ASSERT_EQ(run_in_process({project.string()}).status, 0);
  flow2d::HydraulicState& h = flow2d::hydraulics;
  struct Case {
    double u1, v1, u6, v6;  // velocities at nodes 1 and 6 before the call
    double mean;            // the inward velocity both get
  };
  for (const Case& c : {Case{0.4, 0.3, 0.2, -0.1, 0.3}, Case{-0.4, 0.3, -0.2, 0.0, 0.0},
                        Case{0.5, 0.0, -0.1, 0.2, 0.2}}) {
    h.velocity_x(1) = c.u1;
    h.velocity_y(1) = c.v1;
    h.velocity_x(6) = c.u6;
    h.velocity_y(6) = c.v6;
    flow2d::run_control.current_time = 50.0;
    flow2d::apply_level_series_boundary();
    for (const int n : {1, 6}) {
      EXPECT_NEAR(h.velocity_x(n), c.mean, 1e-15) << c.u1 << " node " << n;
      EXPECT_EQ(h.velocity_y(n), 0.0) << c.u1 << " node " << n;
      EXPECT_EQ(h.flow_depth(n), 1.0) << n;
    }
  }
}

// On an update step a level below the ground dries the boundary nodes (depth 0, velocity 0);
// the tide routine then sets their wet age to 1, the level-series routine leaves it. On any
// other step the wet nodes keep min_depth. A channel with a tide of mean -1 m at x = 0 and a
// level series of -1 m at x = 100 m over a bed at 0.
TEST(WaterWaves, LevelBelowTheGroundDriesOnlyOnAnUpdateStep) {
  ScratchFolder dir;
  RunSettings s;
  s.end_time = "1.0";
  s.record_start = std::stod(s.end_time);  // one record, at the end
  s.record_interval = s.record_start;
  const fs::path project = make_project(
      dir.path(), rectangle_case(10, 2, 1.0, conditions_text(s)) +
                      "[[boundary.IPON_PARM]]\nnodes = [23, 12, 1]\nIPON_IN = 1\n"
                      "T_PERIOD = 600.0\nAMPLITUDE = 0.0\nPHASE_S = 0.0\nPHASE_E = 0.0\n"
                      "AVRG_WELE = -1.0\n"
                      "[[boundary.IPON_PARM]]\nnodes = [11, 22, 33]\nIPON_IN = 2\n"
                      "HYDOR_ELV_OUT = { TIME_EL_OUT = [0.0, 1000.0], ELV_OUT = [-1.0, -1.0] }\n");
  ASSERT_EQ(run_in_process({project.string()}).status, 0);
  flow2d::HydraulicState& h = flow2d::hydraulics;
  const int tide[] = {1, 12, 23};
  const int level[] = {11, 22, 33};
  for (const int n : {1, 12, 23, 11, 22, 33}) {
    EXPECT_EQ(h.wet_flag(n), 1) << n;
    EXPECT_EQ(h.flow_depth(n), h.min_depth) << n;
    h.wet_age(n) = 0;
    h.velocity_x(n) = 0.1;
  }
  flow2d::run_control.wet_dry_step_counter = flow2d::run_control.step_period;
  flow2d::apply_tide_boundary();
  flow2d::apply_level_series_boundary();
  for (const int n : {1, 12, 23, 11, 22, 33}) {
    EXPECT_EQ(h.wet_flag(n), 0) << n;
    EXPECT_EQ(h.flow_depth(n), 0.0) << n;
    EXPECT_EQ(h.velocity_x(n), 0.0) << n;
  }
  for (const int n : tide) EXPECT_EQ(h.wet_age(n), 1) << n;
  for (const int n : level) EXPECT_EQ(h.wet_age(n), 0) << n;
}

}  // namespace
