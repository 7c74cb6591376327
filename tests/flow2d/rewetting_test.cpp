// Re-wetting and drying of nodes in the every-step_period tasks: which nodes change, from the
// states at the start of the call, and the exchange rate that moves exactly the water the
// changed nodes gain or lose (their change of depth over the area of all their elements).
#include <gtest/gtest.h>

#include <filesystem>

#include "flow2d_state.h"
#include "flow2d_test_support.h"
#include "main_program.h"
#include "wetting_drying.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;

// A 4 x 3 rectangle of still water 1 m deep on a flat bed at 0, after one step; nodes x
// fastest, 5 per row of 10 m.
void run_rectangle(const ScratchFolder& dir) {
  RunSettings s;
  s.end_time = "1.0";
  const fs::path project = make_project(dir.path(), rectangle_case(4, 3, 1.0, conditions_text(s)));
  ASSERT_EQ(run_in_process({project.string()}).status, 0);
  flow2d::HydraulicState& h = flow2d::hydraulics;
  for (int n = 1; n <= flow2d::mesh.node_count; ++n) h.wet_age(n) = 0;
}

void dry_node(int n) {
  flow2d::hydraulics.wet_flag(n) = 0;
  flow2d::hydraulics.flow_depth(n) = 0.0;
  flow2d::hydraulics.velocity_x(n) = 0.0;
  flow2d::hydraulics.velocity_y(n) = 0.0;
}

double exchanged_volume() {
  double v = 0.0;
  for (int n = 1; n <= flow2d::mesh.node_count; ++n) {
    v += flow2d::hydraulics.wet_dry_exchange_rate(n) * flow2d::run_control.time_step;
  }
  return v;
}

// The element third areas use the single-precision third, so the rate that spreads a volume
// over whole elements and hands it out by thirds keeps it to a few parts in 1e8.
constexpr double third_tolerance = 1e-7;

// A dry node of the wall x = 40 m next to 1 m of water rewets at the minimum depth
// with zero velocity, and the exchange rate takes from the deep water what the node gained:
// min_depth over the area of all its elements. Nothing changes when the tasks run again
// right away (wet age).
TEST(Rewetting, DryWallNodeRewetsAndTheWaterComesFromTheDeepElements) {
  ScratchFolder dir;
  run_rectangle(dir);
  flow2d::HydraulicState& h = flow2d::hydraulics;
  const int column[] = {15};  // (40, 20)
  for (const int n : column) dry_node(n);
  flow2d::rewet_dry_nodes();
  for (const int n : column) {
    EXPECT_EQ(h.wet_flag(n), 1) << n;
    EXPECT_EQ(h.wet_age(n), 1) << n;
    EXPECT_EQ(h.flow_depth(n), h.min_depth) << n;
  }
  for (int n = 1; n <= flow2d::mesh.node_count; ++n) {
    if (n != 15) {
      EXPECT_NEAR(h.flow_depth(n), 1.0, 1e-6) << n;  // no node dried
    }
  }
  const double gained = h.min_depth * h.node_water_area(15);
  EXPECT_GT(gained, 0.0);
  EXPECT_NEAR(h.node_water_area(15), 50.0, 1e-5);  // a third of its three triangles, 150 m2
  EXPECT_NEAR(exchanged_volume(), gained, third_tolerance * gained);
  // Only the deep elements give the water: the newly wet node gives nothing.
  for (const int n : column) EXPECT_EQ(h.wet_dry_exchange_rate(n), 0.0) << n;

  // A second call at once: the new nodes have wet age 1 and are not tested; nothing changes.
  flow2d::rewet_dry_nodes();
  for (int n = 1; n <= flow2d::mesh.node_count; ++n) {
    EXPECT_EQ(h.wet_dry_exchange_rate(n), 0.0) << n;
  }
}

// A dry node whose wet neighbours are isolated (not two consecutive in its ring) stays dry,
// and a dry node whose neighbours' water does not reach its ground by the margin stays dry.
TEST(Rewetting, NeedsTwoConsecutiveWetNeighboursReachingItsGround) {
  struct Case {
    const char* name;
    double ground;         // of node 8 (20, 10), interior
    std::vector<int> dry;  // further dry nodes
    int expected_wet_flag;
  };
  const Case cases[] = {
      {"all neighbours wet", 0.0, {}, 1},
      {"water 0.15 m above its ground", 0.85, {}, 1},
      {"water 0.05 m above its ground", 0.95, {}, 0},
      // Ring of node 8 counter-clockwise: 3, 9, 14, 13, 7, 2; only 3 and 13 stay wet.
      {"only isolated wet neighbours", 0.0, {2, 7, 9, 14}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    run_rectangle(dir);
    flow2d::HydraulicState& h = flow2d::hydraulics;
    dry_node(8);
    flow2d::mesh.bed_elevation(8) = c.ground;
    for (const int n : c.dry) dry_node(n);
    // Only node 8 is under test: the other dry nodes may not be wetted first and help it.
    for (const int n : c.dry) h.wet_age(n) = 1;
    flow2d::rewet_dry_nodes();
    EXPECT_EQ(h.wet_flag(8), c.expected_wet_flag);
  }
}

// A wet node on a mound above the water dries: depth 0, velocity 0, wet age 1, and the water
// it held (its depth over the area of all its elements) returns to the wet elements around.
TEST(Rewetting, NodeAboveTheWaterDriesAndGivesItsWaterBack) {
  ScratchFolder dir;
  run_rectangle(dir);
  flow2d::HydraulicState& h = flow2d::hydraulics;
  flow2d::mesh.bed_elevation(8) = 2.0;
  h.flow_depth(8) = 0.02;
  h.velocity_x(8) = 0.3;
  const double lost = 0.02 * h.node_water_area(8);
  flow2d::rewet_dry_nodes();
  EXPECT_EQ(h.wet_flag(8), 0);
  EXPECT_EQ(h.wet_age(8), 1);
  EXPECT_EQ(h.flow_depth(8), 0.0);
  EXPECT_EQ(h.velocity_x(8), 0.0);
  EXPECT_NEAR(exchanged_volume(), -lost, third_tolerance * lost);
}

// The tests read the states at the start of the call: two dry nodes side by side that only
// together would have two consecutive wet neighbours do not wet each other, whatever the
// node order.
TEST(Rewetting, ANewlyWetNodeDoesNotWetItsNeighbour) {
  ScratchFolder dir;
  run_rectangle(dir);
  flow2d::HydraulicState& h = flow2d::hydraulics;
  for (int n = 1; n <= flow2d::mesh.node_count; ++n) dry_node(n);
  for (const int n : {1, 2}) {  // two wet nodes on the bottom wall
    h.wet_flag(n) = 1;
    h.flow_depth(n) = 1.0;
  }
  flow2d::rewet_dry_nodes();
  // Node 7 (10, 10) has 2 and 1 consecutive in its closed ring and wets; the wall nodes 6 and
  // 3 see only one of them. Node 7's neighbours see at most one wet node at the start of the
  // call and stay dry.
  EXPECT_EQ(h.wet_flag(7), 1);
  for (const int n : {3, 6, 8, 11, 12, 13}) EXPECT_EQ(h.wet_flag(n), 0) << n;
}

}  // namespace
