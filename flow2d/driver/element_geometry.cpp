// Element geometry: for each counter-clockwise triangle the derivatives of its three linear
// shape functions (N_k = (a_k + b_k x + c_k y) / D, D twice the area), its plan area and a
// third of it, size measures and turbulence length scales, the area of the sloping bed
// triangle, the slope of the initial water surface, the friction factor g n^2 and the
// vegetation tables; node means of roughness and vegetation; open-boundary segment lengths
// and the tide phase along each tidal boundary.
#include "element_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "console.h"
#include "flow2d_state.h"

namespace flow2d {

namespace {

constexpr double slope_cut = 1e-12;

}  // namespace

ElementShape element_shape(double x1, double y1, double x2, double y2, double x3, double y3) {
  ElementShape s{};
  s.b[0] = y2 - y3;
  s.b[1] = y3 - y1;
  s.b[2] = y1 - y2;
  s.c[0] = x3 - x2;
  s.c[1] = x1 - x3;
  s.c[2] = x2 - x1;
  s.doubled_area = x1 * s.b[0] + x2 * s.b[1] + x3 * s.b[2];
  return s;
}

SurfaceSlope surface_slope(double x1, double y1, double s1, double x2, double y2, double s2,
                           double x3, double y3, double s3, double doubled_area) {
  double p = s1 * (x2 - x3) + s2 * (x3 - x1) + s3 * (x1 - x2);
  double q = (s2 - s3) * y1 + (s3 - s1) * y2 + (s1 - s2) * y3;
  double d = doubled_area;
  if (d < 0.0) {
    p = -p;
    q = -q;
    d = -d;
  }
  SurfaceSlope slope{};
  slope.x = std::abs(q / d) < slope_cut ? 0.0 : q / std::sqrt(q * q + d * d);
  slope.y = std::abs(p / d) < slope_cut ? 0.0 : p / std::sqrt(p * p + d * d);
  return slope;
}

double heron_area(double p, double q, double r) {
  const double s = 0.5 * (p + q + r);
  return std::sqrt(s * (s - p) * (s - q) * (s - r));
}

void compute_element_geometry() {
  const int nodes = mesh.node_count;
  const int elements = mesh.element_count;
  ElementGeometry& g = geometry;

  // 2. Vegetation tables.
  g.vegetation_resistance_cell_count = 0;
  g.vegetation_density_cell_count = 0;
  for (int e = 1; e <= elements; ++e) {
    g.element_vegetation_resistance(e) = 0.0;
    g.element_vegetation_unit(e) = 0.0;
    g.element_vegetation_density(e) = 0.0;
    g.element_vegetation_height(e) = 0.0;
    if (run_control.switch_table(15) <= 0) continue;
    if (conditions.vegetation_code(e) == 1) {
      g.element_vegetation_resistance(e) = conditions.vegetation_value_a(e);
      g.element_vegetation_unit(e) = 1.0;
      ++g.vegetation_resistance_cell_count;
    } else if (conditions.vegetation_code(e) == 2) {
      g.element_vegetation_density(e) = conditions.vegetation_value_a(e);
      g.element_vegetation_height(e) = conditions.vegetation_value_b(e);
      ++g.vegetation_density_cell_count;
    }
  }

  // 3. Node means (plain means over the elements that hold the node).
  if (run_control.roughness_mode != 2) {
    std::vector<int> count(static_cast<std::size_t>(nodes) + 1, 0);
    for (int i = 1; i <= nodes; ++i) {
      g.node_manning_n(i) = 0.0;
      g.node_vegetation_resistance(i) = 0.0;
      g.node_vegetation_density(i) = 0.0;
      g.node_vegetation_height(i) = 0.0;
      g.node_vegetation_unit(i) = 1.0;
    }
    for (int e = 1; e <= elements; ++e) {
      for (const int j : {mesh.element_node1(e), mesh.element_node2(e), mesh.element_node3(e)}) {
        // A negative n gives the friction of its size, at the nodes as in the cells.
        g.node_manning_n(j) += std::abs(conditions.manning_n(e));
        g.node_vegetation_resistance(j) += g.element_vegetation_resistance(e);
        g.node_vegetation_density(j) += g.element_vegetation_density(e);
        g.node_vegetation_height(j) += g.element_vegetation_height(e);
        ++count[static_cast<std::size_t>(j)];
      }
    }
    for (int i = 1; i <= nodes; ++i) {
      const int c = count[static_cast<std::size_t>(i)];
      if (c == 0) {
        refuse_input({"MESH ERROR : NODE " + std::to_string(i) + " BELONGS TO NO TRIANGLE"});
      }
      g.node_manning_n(i) /= c;
      g.node_vegetation_resistance(i) /= c;
      g.node_vegetation_density(i) /= c;
      g.node_vegetation_height(i) /= c;
    }
  }

  // 4. Friction factor.
  for (int e = 1; e <= elements; ++e) {
    const double n = conditions.manning_n(e);
    g.element_friction_factor(e) = gravity * (n * n);
  }

  // 5. Slope of the initial water surface.
  for (int e = 1; e <= elements; ++e) {
    const int a = mesh.element_node1(e);
    const int b = mesh.element_node2(e);
    const int c = mesh.element_node3(e);
    const ElementShape shape = element_shape(mesh.node_x(a), mesh.node_y(a), mesh.node_x(b),
                                             mesh.node_y(b), mesh.node_x(c), mesh.node_y(c));
    const SurfaceSlope slope =
        surface_slope(mesh.node_x(a), mesh.node_y(a), mesh.bed_elevation(a) + mesh.initial_depth(a),
                      mesh.node_x(b), mesh.node_y(b), mesh.bed_elevation(b) + mesh.initial_depth(b),
                      mesh.node_x(c), mesh.node_y(c), mesh.bed_elevation(c) + mesh.initial_depth(c),
                      shape.doubled_area);
    g.element_bed_slope_x(e) = slope.x;
    g.element_bed_slope_y(e) = slope.y;
  }

  // 6. Depth guard.
  for (int i = 1; i <= nodes; ++i) {
    if (hydraulics.wet_flag(i) == 1 && mesh.initial_depth(i) <= 0.0) {
      console_format("(///' NODE NUMBER = ',I5,5X,'DEPTH = ',F10.3/' DEPTH ERROR')",
                     {std::int64_t{i}, mesh.initial_depth(i)});
      stop_run(" DEPTH ERROR");
    }
  }

  // 7. Gradient guard.
  if (run_control.gradient_mode < 0 || run_control.gradient_mode > 2) {
    stop_run("GRADIENT CODE ERROR");
  }

  // 8, 9. Areas, shape derivatives, sizes and length scales.
  for (int e = 1; e <= elements; ++e) {
    const int a = mesh.element_node1(e);
    const int b = mesh.element_node2(e);
    const int c = mesh.element_node3(e);
    const ElementShape shape = element_shape(mesh.node_x(a), mesh.node_y(a), mesh.node_x(b),
                                             mesh.node_y(b), mesh.node_x(c), mesh.node_y(c));
    const double d = shape.doubled_area;
    g.element_area(e) = 0.5 * d;
    g.element_third_area(e) = one_third * g.element_area(e);
    if (!(d > 0.0)) {
      stop_message("MESH ERROR", "(/' AREA OF ELEMENT(',I5,') IS NEGATIVE OR ZERO ... STOP')",
                   {std::int64_t{e}});
      stop_run();
    }
    const double r = 1.0 / d;
    for (int k = 1; k <= 3; ++k) {
      g.shape_dx(e, k) = shape.b[k - 1] * r;
      g.shape_dy(e, k) = shape.c[k - 1] * r;
    }
    g.element_size_x(e) =
        0.5 * std::max({std::abs(shape.c[0]), std::abs(shape.c[1]), std::abs(shape.c[2])});
    g.element_size_y(e) =
        0.5 * std::max({std::abs(shape.b[0]), std::abs(shape.b[1]), std::abs(shape.b[2])});
  }
  for (int e = 1; e <= elements; ++e) {
    g.element_length_scale_x(e) = von_karman * g.element_size_x(e);
    g.element_length_scale_y(e) = von_karman * g.element_size_y(e);
  }

  // 10. Bed area by Heron's formula on the sides of the sloping bed triangle.
  for (int e = 1; e <= elements; ++e) {
    const int n[3] = {mesh.element_node1(e), mesh.element_node2(e), mesh.element_node3(e)};
    double side[3];
    for (int k = 0; k < 3; ++k) {
      const int i = n[k];
      const int j = n[(k + 1) % 3];
      const double dx = mesh.node_x(i) - mesh.node_x(j);
      const double dy = mesh.node_y(i) - mesh.node_y(j);
      const double dz = mesh.bed_elevation(i) - mesh.bed_elevation(j);
      side[k] = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    g.element_bed_area(e) = heron_area(side[0], side[1], side[2]);
  }

  // 11. Open-boundary segments along the chains.
  const OpenBoundaries& ob = open_boundaries;
  std::vector<double> total(static_cast<std::size_t>(ob.open_boundary_count) + 1, 0.0);
  for (int b = 1; b <= ob.open_boundary_count; ++b) {
    for (int k = 1; k <= ob.open_boundary_node_count(b) - 1; ++k) {
      const int i = ob.open_boundary_nodes(b, k);
      const int j = ob.open_boundary_nodes(b, k + 1);
      const double dx = mesh.node_x(i) - mesh.node_x(j);
      const double dy = mesh.node_y(i) - mesh.node_y(j);
      g.open_boundary_segment_length(b, k) = std::sqrt(dx * dx + dy * dy);
      total[static_cast<std::size_t>(b)] += g.open_boundary_segment_length(b, k);
    }
  }

  // 12. Tide phases, interpolated by the arc length from the first node.
  for (int j = 1; j <= boundary_list_counts.tide_count; ++j) {
    const int b = ob.tide_boundary_list(j);
    const int n = ob.open_boundary_node_count(b);
    const double start = ob.tide_phase_start(j);
    const double end = ob.tide_phase_end(j);
    for (int k = 1; k <= n; ++k) g.tide_phase_nodes(j, k) = ob.open_boundary_nodes(b, k);
    g.tide_phase(j, 1) = start;
    g.tide_phase(j, n) = end;
    double arc = 0.0;
    for (int k = 2; k <= n - 1; ++k) {
      arc += g.open_boundary_segment_length(b, k - 1);
      g.tide_phase(j, k) = start + (end - start) * arc / total[static_cast<std::size_t>(b)];
    }
  }
}

}  // namespace flow2d
