// Boundary directions and element integral tables: chords and inward normals, discharge
// inner nodes, the integral tables of the right triangle, the land-boundary links, and a
// `nelto make` rectangle whose open boundary wraps its lower-right corner, read whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "boundary_tables.h"
#include "element_geometry.h"
#include "flow2d_test_support.h"
#include "mesh_checks.h"
#include "mesh_fixture.h"
#include "node_neighbours.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;
using namespace flow2d;

// Rectangle of 4 x 3 cells of 10 m (bottom 1..5, right 5, 10, 15, 20) with the mesh tables
// the boundary tables read.
void prepared_rectangle(const std::vector<std::vector<int>>& boundaries, int nx = 4) {
  const Rectangle r = rectangle(nx, 3);
  set_mesh(r.points, r.triangles);
  for (std::size_t b = 0; b < boundaries.size(); ++b)
    set_open_boundary(static_cast<int>(b) + 1, boundaries[b]);
  run_control.gradient_mode = 1;
  classify_boundary_nodes();
  compute_element_geometry();
  store_triangle_tables();
  build_node_neighbours();
}

TEST(BoundaryTables, StraightBoundaryNormalsAreExact) {
  prepared_rectangle({{1, 2, 3, 4, 5}, {17, 16}, {3}});
  prepare_boundary_and_element_tables();
  const BoundaryTables& bt = boundary_tables;
  EXPECT_EQ(bt.open_boundary_chord_cos(1), 1.0);
  EXPECT_EQ(bt.open_boundary_chord_sin(1), 0.0);
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(bt.open_boundary_normal_x(1, k), 0.0) << k;
    EXPECT_EQ(bt.open_boundary_normal_y(1, k), 1.0) << k;
  }
  // Two nodes on the top, chained 17 -> 16 (domain below, on the left): both take the
  // chord's normal (0, -1).
  EXPECT_EQ(open_boundary(2), (std::vector<int>{17, 16}));
  EXPECT_EQ(bt.open_boundary_chord_cos(2), -1.0);
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(bt.open_boundary_normal_x(2, k), 0.0);
    EXPECT_EQ(bt.open_boundary_normal_y(2, k), -1.0);
  }
  // One node: its chord is the angle of a zero vector, (0, 1); its normal comes from its
  // ring's boundary neighbours, 2 -> 4: (0, 1).
  EXPECT_EQ(bt.open_boundary_chord_cos(3), 0.0);
  EXPECT_EQ(bt.open_boundary_chord_sin(3), 1.0);
  EXPECT_EQ(bt.open_boundary_normal_x(3, 1), 0.0);
  EXPECT_EQ(bt.open_boundary_normal_y(3, 1), 1.0);
}

// Two discharge boundaries along the bottom meet at node 3 (chains 1..3 and 3..5). The nodes
// above them go to the boundary that passes nearest, in either list order: 6 and 7 to the
// left one, 9 and 10 to the right one, and node 8, above the node they share, to both. Before,
// the first boundary in list order took every node it reached: the left one, listed first,
// took 7, 8 and 9 and left the right one node 10 in its far corner to take its level from.
TEST(BoundaryTables, InnerNodesGoToTheNearestDischargeBoundaryInEitherOrder) {
  for (const bool left_first : {true, false}) {
    SCOPED_TRACE(left_first ? "left one first" : "right one first");
    prepared_rectangle({{3, 4, 5}, {1, 2, 3}});
    boundary_list_counts.discharge_count = 2;
    open_boundaries.discharge_boundary_list(1) = left_first ? 2 : 1;
    open_boundaries.discharge_boundary_list(2) = left_first ? 1 : 2;
    prepare_boundary_and_element_tables();
    const BoundaryTables& bt = boundary_tables;
    const auto inner = [&](int entry) {
      std::vector<int> nodes;
      for (int k = 1; k <= bt.discharge_boundary_inner_node_count(entry); ++k)
        nodes.push_back(bt.discharge_boundary_inner_nodes(entry, k));
      std::sort(nodes.begin(), nodes.end());
      return nodes;
    };
    EXPECT_EQ(inner(left_first ? 1 : 2), (std::vector<int>{6, 7, 8}));
    EXPECT_EQ(inner(left_first ? 2 : 1), (std::vector<int>{8, 9, 10}));
  }
}

TEST(BoundaryTables, IntegralTablesOfTheRightTriangle) {
  set_mesh({{0, 0}, {1, 0}, {0, 1}}, {{1, 2, 3}});
  run_control.gradient_mode = 1;
  classify_boundary_nodes();
  compute_element_geometry();
  store_triangle_tables();
  build_node_neighbours();
  prepare_boundary_and_element_tables();
  const BoundaryTables& bt = boundary_tables;
  EXPECT_EQ(bt.triangle_mass(0), 0.1666666716337204);
  EXPECT_EQ(bt.triangle_mass(1), 0.0833333358168602);
  EXPECT_EQ(bt.triangle_triple(0), 0.10000000149011612);
  EXPECT_EQ(bt.triangle_triple(5), 0.01666666753590107);  // (1, 2, 3)
  EXPECT_EQ(bt.triangle_triple(1), 0.03333333507180214);  // (1, 1, 2)
  EXPECT_EQ(bt.mass_plan_area(1, 1), 0.5 * 0.1666666716337204);
  EXPECT_EQ(bt.mass_bed_area(1, 1), geometry.element_bed_area(1) * 0.1666666716337204);
  // xy (2, 3) = dx(3) dy(2) A/3 = 0; (3, 2) = dx(2) dy(3) A/3 = 1 * 1 * 0.5 * 1/3.
  EXPECT_EQ(bt.derivative_product_xy(1, 3 * 1 + 2 + 1), 0.0);
  EXPECT_EQ(bt.derivative_product_xy(1, 3 * 2 + 1 + 1), 0.5 * 0.3333333432674408);
  EXPECT_EQ(bt.derivative_product_xx(1, 1), 0.5 * 0.3333333432674408);
  EXPECT_EQ(bt.triple_product_area(1, 1), 0.5 * 0.10000000149011612);
}

// On a rectangle of 6 x 3 cells (rows of 7 nodes), away from the corners and next to one whose
// corner triangle joins two boundary nodes that are not neighbours along the boundary.
TEST(BoundaryTables, LandBoundaryLinks) {
  prepared_rectangle({{1, 2, 3}}, 6);
  InflowKind& land = inflow_groups.land_boundary;
  group_counts.land_inflow_entries = 2;
  land.place(1) = 4;
  land.place(2) = 14;
  build_land_boundary_links();
  const BoundaryTables& bt = boundary_tables;
  // Node 4 (code 1): behind it 3, ahead 5, direction +x; node 1 (chain start, code 3): from
  // its land neighbour 8 to itself.
  int link4 = bt.inflow_entry_link(1);
  EXPECT_EQ(bt.land_link_node(link4), 4);
  EXPECT_EQ(bt.land_link_before(link4), 3);
  EXPECT_EQ(bt.land_link_after(link4), 5);
  EXPECT_EQ(bt.land_link_cos(link4), 1.0);
  EXPECT_EQ(bt.land_link_sin(link4), 0.0);
  EXPECT_EQ(bt.land_link_length_before(link4), 10.0);
  EXPECT_EQ(bt.land_link_node(1), 1);
  EXPECT_EQ(bt.land_link_before(1), 8);
  EXPECT_EQ(bt.land_link_after(1), 1);
  EXPECT_EQ(bt.land_link_length_after(1), 0.0);
  EXPECT_EQ(bt.land_link_sin(1), -1.0);
  // Node 14 (60, 10), next to the corner (60, 0) whose triangle also joins it to the wall node
  // (50, 0) across the corner: its neighbours along the wall are the corner 7 and node 21,
  // direction +y (before: from node 6, at a slant to the wall).
  const int link14 = bt.inflow_entry_link(2);
  EXPECT_EQ(bt.land_link_node(link14), 14);
  EXPECT_EQ(bt.land_link_before(link14), 7);
  EXPECT_EQ(bt.land_link_after(link14), 21);
  EXPECT_EQ(bt.land_link_cos(link14), 0.0);
  EXPECT_EQ(bt.land_link_sin(link14), 1.0);

  // An entry on the chain's last node, whose land neighbour follows it: refused.
  land.place(2) = 3;
  bool stopped = false;
  const auto [text, stop] = run_capturing([] { build_land_boundary_links(); }, stopped);
  EXPECT_TRUE(stopped);
  EXPECT_NE(
      text.find(
          "LAND-BOUNDARY INFLOW ON NODE 3 : THE NODE HAS NO LAND-BOUNDARY NEIGHBOUR ON BOTH SIDES"),
      std::string::npos)
      << text;
}

// A `nelto make` rectangle whose open boundary wraps the lower-right corner, its list in
// order, reversed and shuffled: one chain, codes and normals as counted by hand.
TEST(BoundaryTables, CornerBoundaryOfAMadeRectangle) {
  const double h = std::sqrt(0.5);
  for (const char* list : {"3, 4, 5, 10, 15", "15, 10, 5, 4, 3", "10, 3, 15, 5, 4"}) {
    ScratchFolder dir;
    RunSettings s;
    s.end_time = "0.0";
    const std::string text = rectangle_case(4, 3, 1.0, conditions_text(s)) +
                             "[[boundary.IPON_PARM]]\nnodes = [" + list + "]\nIPON_IN = 0\n";
    const RunResult run = run_in_process({make_project(dir.path(), text).string()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(open_boundary(1), (std::vector<int>{3, 4, 5, 10, 15})) << list;
    EXPECT_EQ(mesh.node_code(3), 3);
    EXPECT_EQ(mesh.node_code(5), 2);
    EXPECT_EQ(mesh.node_code(15), 3);
    EXPECT_EQ(mesh.node_code(20), 1);
    EXPECT_EQ(mesh.node_code(9), 0);
    const BoundaryTables& bt = boundary_tables;
    const double nx[5] = {0, 0, -h, -1, -1};
    const double ny[5] = {1, 1, h, 0, 0};
    for (int k = 1; k <= 5; ++k) {
      EXPECT_NEAR(bt.open_boundary_normal_x(1, k), nx[k - 1], 1e-15) << list << " " << k;
      EXPECT_NEAR(bt.open_boundary_normal_y(1, k), ny[k - 1], 1e-15) << list << " " << k;
    }
  }
}

}  // namespace
