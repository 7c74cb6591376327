// Rules the main program applies to the shared tables: minimum depth, wet-age limits, wet
// bridges and available elements, output cadences and the divergence test.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <vector>

#include "flow2d_state.h"
#include "main_program.h"

namespace {

using namespace flow2d;

// 0.05 is the single-precision 0.05000000074505806, 0.0005 an exact double.
TEST(MinimumDepth, FollowsTheLargestInitialDepth) {
  struct Case {
    double largest;
    double min_depth;
  };
  for (const Case c : {Case{0.4, 0.02}, Case{0.005, 0.0005}}) {
    const MinimumDepths d = minimum_depths(c.largest);
    EXPECT_NEAR(d.min_depth, c.min_depth, 1e-9) << c.largest;
    EXPECT_EQ(d.rewet_depth, 1.5 * d.min_depth) << c.largest;
  }
  EXPECT_EQ(minimum_depths(0.4).min_depth, 0.05000000074505806 * 0.4);
}

TEST(WetAge, CapFromTheTimeStep) {
  EXPECT_EQ(wet_age_cap_value(0.1), 600.0);  // 100 * trunc(6.51)
  EXPECT_EQ(wet_age_cap_value(1.0), 100.0);  // 100 * max(1, trunc(1.11))
  EXPECT_EQ(wet_age_cap_value(5.0), 100.0);
  EXPECT_GT(wet_age_cap_value(1e-9), 2147483647.0);  // refused by the caller
}

TEST(WetAge, LimitFromTheLongestEdgeBoundedByTheCap) {
  // 10 * trunc((2 * 10 / 1 + 50) / 10 + 0.05) = 70; long edges reach the cap.
  EXPECT_EQ(wet_age_limit_value(10.0, 1.0, 100), 70);
  EXPECT_EQ(wet_age_limit_value(0.0, 1.0, 100), 50);
  EXPECT_EQ(wet_age_limit_value(1e12, 1e-6, 600), 600);
}

// A fan round node 1: ring nodes 2..n+1 in counter-clockwise order, triangles (1, k, k + 1)
// closing with (1, n + 1, 2). The ring list of node 1 is filled by hand, one entry per ring
// node; a hexagon has six.
void hexagon(const std::vector<int>& ring_wet) {
  reset_state_tables();
  const int n = static_cast<int>(ring_wet.size());
  mesh.node_count = n + 1;
  mesh.element_count = n;
  for (int k = 0; k < n; ++k) {
    mesh.element_node1(k + 1) = 1;
    mesh.element_node2(k + 1) = 2 + k;
    mesh.element_node3(k + 1) = 2 + (k + 1) % n;
    neighbours.node_ring.list(1, k + 1) = 2 + k;
    hydraulics.wet_flag(2 + k) = ring_wet[static_cast<std::size_t>(k)];
  }
  neighbours.node_ring.count(1) = n;
  hydraulics.wet_flag(1) = 1;
}

TEST(AvailableElements, TwoWetStretchesMakeABridge) {
  hexagon({1, 1, 0, 1, 1, 0});
  build_available_elements();
  EXPECT_EQ(hydraulics.wet_bridge_flag(1), 1);
  // Triangles (1,2,3) and (1,5,6) have three wet nodes, but node 1 is a bridge.
  EXPECT_EQ(hydraulics.available_element_count, 0);
  EXPECT_EQ(hydraulics.active_node_flag(2), 0);

  hexagon({1, 1, 1, 0, 0, 0});
  build_available_elements();
  EXPECT_EQ(hydraulics.wet_bridge_flag(1), 0);
  ASSERT_EQ(hydraulics.available_element_count, 2);
  EXPECT_EQ(hydraulics.available_elements.element(1), 1);
  EXPECT_EQ(hydraulics.available_elements.element(2), 2);
  EXPECT_EQ(hydraulics.available_elements.node3(2), 4);
  EXPECT_EQ(hydraulics.active_node_flag(4), 1);
  EXPECT_EQ(hydraulics.active_node_flag(5), 0);
}

// On a boundary node the first and last ring entries count as dry: seven entries wet, wet,
// wet, dry, wet, wet, wet have one wet-wet-dry position (k = 2..m-1) in the ring of an
// interior node, and a second one at the dry end of a boundary node's ring.
TEST(AvailableElements, BoundaryRingEndsCountAsDry) {
  hexagon({1, 1, 1, 0, 1, 1, 1});
  build_available_elements();
  EXPECT_EQ(hydraulics.wet_bridge_flag(1), 0);
  for (const int code : {1, 2, 3}) {
    mesh.node_code(1) = code;
    build_available_elements();
    EXPECT_EQ(hydraulics.wet_bridge_flag(1), 1) << code;
  }
}

TEST(AvailableElements, LumpedAreaSumsTheAvailableElements) {
  hexagon({1, 1, 1, 0, 0, 0});
  for (int e = 1; e <= 6; ++e)
    for (int k = 1; k <= 3; ++k) element_work.element_lumped_area(e, k) = 10.0 * e + k;
  build_available_elements();
  compute_node_lumped_area();
  EXPECT_EQ(hydraulics.node_lumped_area(1), 11.0 + 21.0);
  EXPECT_EQ(hydraulics.node_lumped_area(3), 13.0 + 22.0);
  EXPECT_EQ(hydraulics.node_lumped_area(5), 0.0);
}

TEST(OutputCadence, StepGrid) {
  // First 50, interval 50, last 200: due at 50, 100, 150, 200 as the count advances.
  std::vector<int> due;
  int count = 1;
  for (int m = 1; m <= 250; ++m) {
    if (output_due(m, 50, 200, 50, count)) {
      due.push_back(m);
      ++count;
    }
  }
  EXPECT_EQ(due, (std::vector<int>{50, 100, 150, 200}));
  // Interval 0: one record at the first step.
  count = 1;
  due.clear();
  for (int m = 1; m <= 20; ++m) {
    if (output_due(m, 7, 20, 0, count)) {
      due.push_back(m);
      ++count;
    }
  }
  EXPECT_EQ(due, std::vector<int>{7});
}

struct DivergenceCase {
  double u3;
  double v5;
  int node;
};

TEST(Divergence, FirstNodeAboveOneHundredMetresPerSecond) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const DivergenceCase c :
       {DivergenceCase{100.0, -100.0, 0}, DivergenceCase{100.000001, 0.0, 3},
        DivergenceCase{-100.000001, 0.0, 3}, DivergenceCase{nan, 0.0, 3},
        DivergenceCase{0.0, 100.000001, 5}, DivergenceCase{0.0, -inf, 5},
        DivergenceCase{200.0, nan, 3}}) {
    reset_state_tables();
    mesh.node_count = 6;
    hydraulics.velocity_x(3) = c.u3;
    hydraulics.velocity_y(5) = c.v5;
    EXPECT_EQ(divergent_node(), c.node) << c.u3 << " " << c.v5;
  }
}

TEST(Divergence, BlockText) {
  reset_state_tables();
  mesh.node_count = 4;
  mesh.node_x(4) = 1234.5678;
  mesh.node_y(4) = -20.25;
  run_control.current_time = 37.5;
  std::ostringstream captured;
  std::streambuf* const old = std::cout.rdbuf(captured.rdbuf());
  write_divergence_block(4);
  std::cout.rdbuf(old);
  EXPECT_EQ(captured.str(),
            "\n\n\n"
            "      TIME  =        37.50\n"
            "      DO NOT CONVERGE !! \n"
            "     NODE NUMBER =       4\n"
            "     X-CORD =   1234.568     Y-CORD =    -20.250\n"
            "      CALCULATION STOP !! \n"
            "      GOOD LUCK  !! \n");
}

}  // namespace
