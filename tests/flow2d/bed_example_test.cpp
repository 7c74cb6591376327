// The movable-bed example (examples/flow2d_hump.toml) watched step by step: the bed moves
// only in the bed steps, every 100 steps inside the bed window, and never at the nodes where
// the discharge enters; everything stays finite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "flow2d_state.h"
#include "flow2d_test_support.h"
#include "main_program.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;
using namespace flow2d;

// The bed step's tables that the result records and the print file show.
std::vector<double> bed_step_outputs() {
  std::vector<double> v;
  for (int i = 1; i <= mesh.node_count; ++i) {
    for (const double x :
         {sediment.bedload_x(i), sediment.bedload_y(i), sediment.friction_velocity(i),
          sediment.near_bed_velocity_x(i), sediment.near_bed_velocity_y(i),
          sediment.bed_change_bedload(i), sediment.bed_change_suspended(i)}) {
      v.push_back(x);
    }
    for (int q = 1; q <= sediment.class_count; ++q) {
      v.push_back(sediment.pickup_rate(i, q));
      v.push_back(sediment.reference_concentration(i, q));
    }
  }
  return v;
}

TEST(BedExample, HumpBedMovesOnlyInBedStepsAndNeverAtInflowNodes) {
  ScratchFolder dir;
  const fs::path project = make_example(dir.path(),
                                        {"flow2d_hump.toml", "flow2d_hump_elevation.txt",
                                         "flow2d_hump_depth.txt", "flow2d_hump_grain_groups.txt"},
                                        "hump.cgn");
  ASSERT_FALSE(project.empty());

  // The discharge boundary at x = 0 (the example's first open boundary).
  const std::vector<int> inflow_nodes = {1, 22, 43, 64, 85};
  std::vector<double> bed;            // bed elevation at the end of the step before
  std::vector<int> moved;             // steps in which some node's bed changed
  std::vector<int> not_finite;        // steps with a value that is not finite
  std::vector<double> last_bed_step;  // what the outputs show, right after the last bed step
  int inflow_moves = 0;
  int inflow_not_flagged = 0;
  const WatchSteps watch([&](int m) {
    const int nodes = mesh.node_count;
    if (bed.empty()) {
      bed.assign(static_cast<std::size_t>(nodes) + 1, 0.0);
      for (int i = 1; i <= nodes; ++i) {
        bed[static_cast<std::size_t>(i)] = sediment.initial_bed_elevation(i);
      }
    }
    bool changed = false;
    bool finite = true;
    for (int i = 1; i <= nodes; ++i) {
      const double z = mesh.bed_elevation(i);
      if (z != bed[static_cast<std::size_t>(i)]) changed = true;
      bed[static_cast<std::size_t>(i)] = z;
      finite = finite && std::isfinite(z) && std::isfinite(hydraulics.flow_depth(i)) &&
               std::isfinite(hydraulics.velocity_x(i)) && std::isfinite(hydraulics.velocity_y(i));
      for (int q = 1; q <= sediment.class_count; ++q) {
        finite = finite && std::isfinite(sediment.suspended_concentration(i, q)) &&
                 std::isfinite(sediment.layer_fraction(i, q, 1));
      }
    }
    if (changed) moved.push_back(m);
    if (m == 500) last_bed_step = bed_step_outputs();
    if (!finite) not_finite.push_back(m);
    for (const int p : inflow_nodes) {
      if (sediment.bed_change(p) != 0.0 ||
          mesh.bed_elevation(p) != sediment.initial_bed_elevation(p)) {
        ++inflow_moves;
      }
      // A bed step sees the discharge entering there.
      if (m % 100 == 0 && sediment.boundary_inflow_flag(p) != 1) ++inflow_not_flagged;
    }
  });
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;

  // DT 0.5 s, 600 steps; the bed window runs from step 10 ("BK_START" 0 s, plus the ten
  // steps the input adds) to step 580 ("BK_END" 290 s): bed steps 100 to 500, none at 600.
  ASSERT_EQ(run_control.step_total, 600);
  ASSERT_EQ(run_control.bed_step.first, 10);
  ASSERT_EQ(run_control.bed_step.last, 580);
  EXPECT_EQ(moved, (std::vector<int>{100, 200, 300, 400, 500}));
  EXPECT_TRUE(not_finite.empty()) << "first at step " << not_finite.front();
  EXPECT_EQ(inflow_moves, 0);
  EXPECT_EQ(inflow_not_flagged, 0);
  // The bed time step is 100 DT, folded into the Exner factor with the porosity ("RAMDA" 40
  // with the single-precision 0.01) and into the settling factors.
  const double tb = 100.0 * 0.5;
  EXPECT_EQ(run_control.bed_step.time_step, tb);
  EXPECT_EQ(run_control.exner_factor.factor, -tb / (1.0 - static_cast<double>(0.01f) * 40.0));
  for (int q = 1; q <= sediment.class_count; ++q) {
    EXPECT_DOUBLE_EQ(
        sediment.class_settling_factor(q),
        sediment.class_constants.fall_velocity(q) * tb / (1.0 - static_cast<double>(0.01f) * 40.0));
  }
  // After the last bed step the outputs keep its values to the end of the run.
  EXPECT_EQ(bed_step_outputs(), last_bed_step);
  // The bed step's results are there to show: bedload and a suspended load.
  double bedload = 0.0;
  double concentration = 0.0;
  for (int i = 1; i <= mesh.node_count; ++i) {
    bedload = std::max(bedload, std::hypot(sediment.bedload_x(i), sediment.bedload_y(i)));
    concentration = std::max(concentration, sediment.total_suspended_concentration(i));
  }
  EXPECT_GT(bedload, 0.0);
  EXPECT_GT(concentration, 0.0);
}

}  // namespace
