// Element geometry on small fixtures: the right triangle, a clockwise triangle, the slope of
// a sloping water surface, the area of a sloping bed (against the cross product), node means
// and the tide phases along a boundary.
#include <gtest/gtest.h>

#include <cmath>

#include "element_geometry.h"
#include "flow2d_test_support.h"
#include "mesh_fixture.h"

namespace {

using namespace flow2d_test;
using namespace flow2d;

// The right triangle (0, 0), (1, 0), (0, 1), its three nodes wet with 1 m of water.
void right_triangle() {
  set_mesh({{0, 0}, {1, 0}, {0, 1}}, {{1, 2, 3}});
  run_control.roughness_mode = 1;
  run_control.gradient_mode = 1;
  for (int i = 1; i <= 3; ++i) {
    mesh.initial_depth(i) = 1.0;
    hydraulics.wet_flag(i) = 1;
  }
  conditions.manning_n(1) = 0.025;
}

TEST(ElementGeometry, RightTriangle) {
  right_triangle();
  compute_element_geometry();
  EXPECT_EQ(geometry.element_area(1), 0.5);
  EXPECT_EQ(geometry.element_third_area(1), 0.5 * 0.3333333432674408);
  const double dx[3] = {-1, 1, 0};
  const double dy[3] = {-1, 0, 1};
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(geometry.shape_dx(1, k), dx[k - 1]) << k;
    EXPECT_EQ(geometry.shape_dy(1, k), dy[k - 1]) << k;
  }
  EXPECT_EQ(geometry.element_size_x(1), 0.5);
  EXPECT_EQ(geometry.element_size_y(1), 0.5);
  EXPECT_EQ(geometry.element_length_scale_x(1), 0.4099999964237213 * 0.5);
  EXPECT_EQ(geometry.element_friction_factor(1), 9.800000190734863 * (0.025 * 0.025));
  // A flat water surface: slopes exactly 0; a flat bed: the plan area.
  EXPECT_EQ(geometry.element_bed_slope_x(1), 0.0);
  EXPECT_EQ(geometry.element_bed_slope_y(1), 0.0);
  EXPECT_NEAR(geometry.element_bed_area(1), 0.5, 1e-15);
  EXPECT_EQ(geometry.node_manning_n(2), 0.025);
  EXPECT_EQ(geometry.node_vegetation_unit(2), 1.0);
}

// H = x falls towards -x: x component -1/sqrt(2), y component 0. The bed z = x makes the bed
// triangle (0,0,0), (1,0,1), (0,1,0), whose area is half the cross product of its sides,
// 0.5 sqrt(2).
TEST(ElementGeometry, SlopingSurfaceAndBed) {
  right_triangle();
  mesh.bed_elevation(2) = 1.0;
  compute_element_geometry();
  EXPECT_NEAR(geometry.element_bed_slope_x(1), -1.0 / std::sqrt(2.0), 1e-15);
  EXPECT_EQ(geometry.element_bed_slope_y(1), 0.0);
  const double u[3] = {1, 0, 1};
  const double v[3] = {0, 1, 0};
  const double cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                           u[0] * v[1] - u[1] * v[0]};
  const double area =
      0.5 * std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
  EXPECT_NEAR(geometry.element_bed_area(1), area, 1e-15);
  EXPECT_NEAR(area, 0.5 * std::sqrt(2.0), 1e-15);
}

// The second and third nodes swapped: clockwise, the run stops naming the element.
TEST(ElementGeometry, ClockwiseTriangleStops) {
  right_triangle();
  set_mesh({{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{2, 4, 3}, {1, 3, 2}});
  run_control.gradient_mode = 1;
  bool stopped = false;
  const auto [text, stop] = run_capturing([] { compute_element_geometry(); }, stopped);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(stop, "");
  EXPECT_EQ(text, "\n AREA OF ELEMENT(    2) IS NEGATIVE OR ZERO ... STOP\n");
}

TEST(ElementGeometry, GuardsStop) {
  right_triangle();
  mesh.initial_depth(2) = 0.0;
  bool stopped = false;
  auto [text, stop] = run_capturing([] { compute_element_geometry(); }, stopped);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(stop, " DEPTH ERROR");
  EXPECT_EQ(text, "\n\n\n NODE NUMBER =     2     DEPTH =      0.000\n DEPTH ERROR\n");

  right_triangle();
  run_control.gradient_mode = 3;
  std::tie(text, stop) = run_capturing([] { compute_element_geometry(); }, stopped);
  EXPECT_EQ(stop, "GRADIENT CODE ERROR");

  set_mesh({{0, 0}, {1, 0}, {0, 1}, {5, 5}}, {{1, 2, 3}});
  std::tie(text, stop) = run_capturing([] { compute_element_geometry(); }, stopped);
  EXPECT_TRUE(stopped);
  EXPECT_NE(text.find("MESH ERROR : NODE 4 BELONGS TO NO TRIANGLE"), std::string::npos) << text;
}

// Vegetation: a cell of code 0 still counts in the node means (it lowers them).
TEST(ElementGeometry, VegetationTablesAndNodeMeans) {
  set_mesh({{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{1, 2, 4}, {1, 4, 3}});
  run_control.switch_table(15) = 1;
  conditions.vegetation_code(1) = 2;
  conditions.vegetation_value_a(1) = 0.6;
  conditions.vegetation_value_b(1) = 1.5;
  conditions.manning_n(1) = 0.02;
  conditions.manning_n(2) = 0.04;
  compute_element_geometry();
  EXPECT_EQ(geometry.vegetation_density_cell_count, 1);
  EXPECT_EQ(geometry.vegetation_resistance_cell_count, 0);
  EXPECT_EQ(geometry.element_vegetation_density(1), 0.6);
  EXPECT_EQ(geometry.element_vegetation_height(1), 1.5);
  EXPECT_EQ(geometry.node_vegetation_density(2), 0.6);
  EXPECT_EQ(geometry.node_vegetation_density(1), 0.3);
  EXPECT_EQ(geometry.node_vegetation_height(4), 0.75);
  EXPECT_EQ(geometry.node_manning_n(1), 0.03);
  EXPECT_EQ(geometry.node_manning_n(3), 0.04);
}

// Segments of 30 m and 10 m, phases from 0 to 40: 0, 30, 40; a one-node tidal boundary
// takes the end phase.
TEST(ElementGeometry, TidePhasesAlongTheBoundary) {
  set_mesh({{0, 0}, {30, 0}, {40, 0}, {20, 20}, {0, 50}}, {{1, 2, 4}, {2, 3, 4}, {1, 4, 5}});
  set_open_boundary(1, {1, 2, 3});
  set_open_boundary(2, {5});
  boundary_list_counts.tide_count = 2;
  open_boundaries.tide_boundary_list(1) = 1;
  open_boundaries.tide_phase_start(1) = 0.0;
  open_boundaries.tide_phase_end(1) = 40.0;
  open_boundaries.tide_boundary_list(2) = 2;
  open_boundaries.tide_phase_start(2) = 5.0;
  open_boundaries.tide_phase_end(2) = 7.0;
  compute_element_geometry();
  EXPECT_EQ(geometry.open_boundary_segment_length(1, 1), 30.0);
  EXPECT_EQ(geometry.open_boundary_segment_length(1, 2), 10.0);
  EXPECT_EQ(geometry.tide_phase(1, 1), 0.0);
  EXPECT_EQ(geometry.tide_phase(1, 2), 30.0);
  EXPECT_EQ(geometry.tide_phase(1, 3), 40.0);
  EXPECT_EQ(geometry.tide_phase_nodes(1, 2), 2);
  EXPECT_EQ(geometry.tide_phase(2, 1), 7.0);
}

}  // namespace
