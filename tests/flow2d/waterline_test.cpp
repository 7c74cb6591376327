// The wet/dry front: which nodes are waterline nodes (walls, dry sectors, open-boundary
// chains) and what the momentum half does with them, on a rectangle run for one step; the
// sector limit and the wet-age bound as tables; and the clipping of the depth update, which
// keeps the volume, and its third pass.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "continuity.h"
#include "element_terms.h"
#include "flow2d_state.h"
#include "flow2d_test_support.h"
#include "main_program.h"
#include "velocity_update.h"
#include "wetting_drying.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;

// A 4 x 3 rectangle of still water 1 m deep, after one step; `chain`, when given, the nodes of
// an open boundary with no condition.
void run_rectangle(const ScratchFolder& dir, const std::string& chain = "") {
  RunSettings s;
  s.end_time = "1.0";
  std::string text = rectangle_case(4, 3, 1.0, conditions_text(s));
  if (!chain.empty()) text += "[[boundary.IPON_PARM]]\nnodes = [" + chain + "]\nIPON_IN = 0\n";
  const fs::path project = make_project(dir.path(), text);
  ASSERT_EQ(run_in_process({project.string()}).status, 0);
}

// Every node's velocity (1, 0.5) m/s, then the waterline treatment.
void treat_a_uniform_velocity() {
  for (int n = 1; n <= flow2d::mesh.node_count; ++n) {
    flow2d::hydraulics.velocity_x(n) = 1.0;
    flow2d::hydraulics.velocity_y(n) = 0.5;
  }
  flow2d::apply_waterline_velocity();
}

// All wet: the waterline nodes are exactly the land-boundary nodes; a wall node slides along
// its wall (F its last, S its first ring neighbour), a corner (a 90 degree sector) stops, an
// interior node keeps its velocity.
TEST(Waterline, WallsOfAnAllWetRectangle) {
  ScratchFolder dir;
  run_rectangle(dir);
  const flow2d::HydraulicState& h = flow2d::hydraulics;
  const flow2d::WaterlineNodes& wl = h.waterline_nodes;
  int land = 0;
  for (int n = 1; n <= flow2d::mesh.node_count; ++n) land += flow2d::mesh.node_code(n) == 1;
  ASSERT_EQ(wl.count, land);
  treat_a_uniform_velocity();
  for (int k = 1; k <= wl.count; ++k) {
    const int p = wl.node(k);
    const double x = flow2d::mesh.node_x(p);
    const double y = flow2d::mesh.node_y(p);
    const bool corner = (x == 0.0 || x == 40.0) && (y == 0.0 || y == 30.0);
    if (corner) {
      EXPECT_EQ(h.velocity_x(p), 0.0) << p;
      EXPECT_EQ(h.velocity_y(p), 0.0) << p;
    } else if (y == 0.0 || y == 30.0) {
      EXPECT_NEAR(h.velocity_x(p), 1.0, 1e-15) << p;
      EXPECT_NEAR(h.velocity_y(p), 0.0, 1e-15) << p;
    } else {
      EXPECT_NEAR(h.velocity_x(p), 0.0, 1e-15) << p;
      EXPECT_NEAR(h.velocity_y(p), 0.5, 1e-15) << p;
    }
  }
  EXPECT_EQ(h.velocity_x(8), 1.0);  // interior node (10, 10)
  EXPECT_EQ(h.velocity_y(8), 0.5);
}

// A dry column splits the wet area: the nodes next to it are waterline nodes; a node in no
// available element gets velocity 0 in the velocity update.
TEST(Waterline, DryColumnMakesAFront) {
  ScratchFolder dir;
  run_rectangle(dir);
  flow2d::HydraulicState& h = flow2d::hydraulics;
  for (int j = 0; j <= 3; ++j) h.wet_flag(j * 5 + 5) = 0;  // the column x = 40 m
  flow2d::build_available_elements();
  flow2d::compute_node_lumped_area();
  flow2d::find_waterline_nodes();
  bool interior_front = false;
  for (int k = 1; k <= h.waterline_nodes.count; ++k) {
    interior_front = interior_front || h.waterline_nodes.node(k) == 9;  // (30, 10)
  }
  EXPECT_TRUE(interior_front);
  for (int n = 1; n <= flow2d::mesh.node_count; ++n) {
    h.velocity_x(n) = 0.3;
    h.velocity_y(n) = 0.0;
  }
  flow2d::fill_element_node_velocities();
  flow2d::compute_element_averages();
  flow2d::compute_element_diffusion();
  flow2d::update_nodal_velocity();
  EXPECT_EQ(h.velocity_x(5), 0.0);
  EXPECT_EQ(h.velocity_y(5), 0.0);
}

// The sector limit: an angle just below stops, just above slides; the wet-age bound of a
// tiny time step stays the cap instead of overflowing the conversion.
TEST(Waterline, SectorLimitAndWetAgeBound) {
  const double limit = flow2d::waterline_angle_limit;
  for (const double d : {-1e-9, 1e-9}) {
    const double a = limit + d;
    EXPECT_EQ(flow2d::waterline_sector_stops(0, 0, std::cos(a), std::sin(a), 1, 0), d < 0) << d;
  }
  EXPECT_EQ(flow2d::waterline_age_bound(10.0, 0.05, 1e-12, 600.0), 600.0);
  EXPECT_EQ(flow2d::waterline_age_bound(10.0, 1.0, 0.1, 600.0), 100.0);
  EXPECT_EQ(flow2d::waterline_age_bound(1.0, 1.0, 1.0, 600.0), 0.0);
}

// A node the update would take below 0 ends at exactly min_depth, and the water this adds is
// taken from its wet second ring: the volume is what the residual alone leaves.
TEST(Waterline, ClippedNodeKeepsTheVolume) {
  ScratchFolder dir;
  run_rectangle(dir);
  flow2d::HydraulicState& h = flow2d::hydraulics;
  flow2d::ElementTerms& t = flow2d::element_terms;
  const auto volume = [&] {
    double v = 0.0;
    for (int n = 1; n <= flow2d::mesh.node_count; ++n) v += h.flow_depth(n) * h.node_lumped_area(n);
    return v;
  };
  const double v0 = volume();
  const int node = 8;
  const double dt = flow2d::run_control.time_step;
  for (int n = 1; n <= flow2d::mesh.node_count; ++n) t.continuity_residual(n) = 0.0;
  t.continuity_residual(node) = 1.5 * h.node_lumped_area(node) / dt;  // takes 1.5 m
  flow2d::update_depth_continuity();
  EXPECT_EQ(h.flow_depth(node), h.min_depth);
  EXPECT_NEAR(volume(), v0 - t.continuity_residual(node) * dt, 1e-12 * v0);
  for (int n = 1; n <= flow2d::mesh.node_count; ++n) EXPECT_GE(h.flow_depth(n), h.min_depth);
}

// The list entry of node `p`, 0 when it is no waterline node.
int entry_of(int p) {
  const flow2d::WaterlineNodes& wl = flow2d::hydraulics.waterline_nodes;
  for (int k = 1; k <= wl.count; ++k) {
    if (wl.node(k) == p) return k;
  }
  return 0;
}

// An open boundary (no condition) along x = 40 m: its inner chain nodes get F = S = itself
// and are no waterline nodes; its corner ends take themselves as one front neighbour, so a
// corner that would stop (90 degrees) is projected along its wall instead.
TEST(Waterline, OpenBoundaryNodes) {
  ScratchFolder dir;
  run_rectangle(dir, "5, 10, 15, 20");
  const flow2d::HydraulicState& h = flow2d::hydraulics;
  const flow2d::WaterlineNodes& wl = h.waterline_nodes;
  EXPECT_EQ(entry_of(10), 0);
  EXPECT_EQ(entry_of(15), 0);
  const int k = entry_of(5);  // (40, 0)
  ASSERT_NE(k, 0);
  EXPECT_TRUE(wl.neighbour1(k) == 5 || wl.neighbour2(k) == 5);
  EXPECT_TRUE(wl.neighbour1(k) == 4 || wl.neighbour2(k) == 4);
  EXPECT_NE(entry_of(1), 0);  // (0, 0), a land corner
  treat_a_uniform_velocity();
  EXPECT_NEAR(h.velocity_x(5), 1.0, 1e-15);  // along the wall y = 0
  EXPECT_NEAR(h.velocity_y(5), 0.0, 1e-15);
  EXPECT_EQ(h.velocity_x(1), 0.0);  // stopped
  EXPECT_EQ(h.velocity_y(1), 0.0);
}

// An open boundary along x = 40 m that stops one node short of both corners: the wall corners
// (40, 0) and (40, 30), whose fronts join an open node to a wall node across the corner, stop
// like every other wall corner (sliding along that chord would carry water through both
// walls); the chain's end nodes still slide along their walls.
TEST(Waterline, WallCornerBesideAnOpenBoundaryStops) {
  ScratchFolder dir;
  run_rectangle(dir, "10, 15");
  const flow2d::HydraulicState& h = flow2d::hydraulics;
  ASSERT_NE(entry_of(5), 0);
  ASSERT_NE(entry_of(20), 0);
  treat_a_uniform_velocity();
  for (const int corner : {5, 20}) {
    EXPECT_EQ(h.velocity_x(corner), 0.0) << corner;
    EXPECT_EQ(h.velocity_y(corner), 0.0) << corner;
  }
  for (const int end : {10, 15}) {  // along the wall x = 40
    EXPECT_NEAR(h.velocity_x(end), 0.0, 1e-15) << end;
    EXPECT_NEAR(h.velocity_y(end), 0.5, 1e-15) << end;
  }
}

// The ring of an interior node: one inactive neighbour makes one dry sector, and the node a
// waterline node whose F and S are the neighbours before and after it in ring order; two
// inactive neighbours with two active ones between them on both sides make two dry sectors,
// and no waterline node.
TEST(Waterline, OneOrTwoDrySectors) {
  ScratchFolder dir;
  run_rectangle(dir);
  flow2d::HydraulicState& h = flow2d::hydraulics;
  const flow2d::NodeRing& ring = flow2d::neighbours.node_ring;
  const int p = 8;  // (20, 10)
  ASSERT_EQ(flow2d::mesh.node_code(p), 0);
  ASSERT_EQ(ring.count(p), 8);  // six neighbours and the two closing entries
  h.active_node_flag(ring.list(p, 4)) = 0;
  flow2d::find_waterline_nodes();
  const int k = entry_of(p);
  ASSERT_NE(k, 0);
  EXPECT_EQ(h.waterline_nodes.neighbour1(k), ring.list(p, 3));
  EXPECT_EQ(h.waterline_nodes.neighbour2(k), ring.list(p, 5));
  h.active_node_flag(ring.list(p, 7)) = 0;
  flow2d::find_waterline_nodes();
  EXPECT_EQ(entry_of(p), 0);
}

// A clipped node whose second ring is shallow (0.12 m, just above rewet_depth) hands its
// deficit to that ring in the first pass, which takes it below min_depth; the second pass
// hands theirs to the next shallow ring, which goes below too; the third pass raises those and
// lowers every active node deeper than rewet_depth by one and the same amount. A 200 m x 20 m
// rectangle: the node at (0, 10) loses 6 m, nodes up to x = 40 m stand 0.12 m deep, the rest
// 1 m: afterwards the first two rings stand at min_depth and every deeper node is lowered
// alike.
TEST(Waterline, ShallowRingsFallThroughToTheThirdPass) {
  ScratchFolder dir;
  RunSettings s;
  s.end_time = "1.0";
  const fs::path project = make_project(dir.path(), rectangle_case(20, 2, 1.0, conditions_text(s)));
  ASSERT_EQ(run_in_process({project.string()}).status, 0);
  flow2d::HydraulicState& h = flow2d::hydraulics;
  flow2d::ElementTerms& t = flow2d::element_terms;
  const int nodes = flow2d::mesh.node_count;
  const int p = 22;  // (0, 10)
  ASSERT_EQ(flow2d::mesh.node_x(p), 0.0);
  ASSERT_EQ(flow2d::mesh.node_y(p), 10.0);
  for (int n = 1; n <= nodes; ++n) {
    ASSERT_EQ(h.active_node_flag(n), 1);
    h.flow_depth(n) = flow2d::mesh.node_x(n) <= 40.0 ? 0.12 : 1.0;
    t.continuity_residual(n) = 0.0;
    h.wet_dry_exchange_rate(n) = 0.0;
  }
  h.flow_depth(p) = 1.0;
  t.continuity_residual(p) = 6.0 * h.node_lumped_area(p) / flow2d::run_control.time_step;
  flow2d::update_depth_continuity();
  // The third pass lowers every active node deeper than rewet_depth alike: the deep ones and
  // (40, 0), which no clipped node of the first two passes reached.
  const double lowered = 1.0 - h.flow_depth(nodes);
  EXPECT_GT(lowered, 0.0);
  for (int n = 1; n <= nodes; ++n) {
    if (flow2d::mesh.node_x(n) >= 50.0) {
      EXPECT_NEAR(1.0 - h.flow_depth(n), lowered, 1e-12) << n;
    } else if (n == 5) {
      EXPECT_NEAR(0.12 - h.flow_depth(n), lowered, 1e-12) << n;
    } else {
      EXPECT_EQ(h.flow_depth(n), h.min_depth) << n;
    }
  }
}

}  // namespace
