// Small wet meshes for the bed-step tests: a rectangle of 10 m cells, every node wet and
// active, every element available, with the geometry, neighbour and boundary tables, the
// lumped areas, and the element depths and friction factors of the momentum half step that
// the bed routines read.
#pragma once

#include <cmath>
#include <vector>

#include "bed_step.h"
#include "boundary_tables.h"
#include "element_geometry.h"
#include "element_terms.h"
#include "flow2d_state.h"
#include "mesh_checks.h"
#include "mesh_fixture.h"
#include "node_neighbours.h"
#include "sediment_constants.h"

namespace flow2d_test {

struct BedCase {
  int nx = 4;
  int ny = 3;
  double depth = 1.0;
  double manning_n = 0.03;
  int classes = 1;
  std::vector<double> diameters_mm = {1.0};
  double tb = 100.0;      // bed time step, s
  double porosity = 0.0;  // "RAMDA", percent
  std::vector<std::vector<int>> boundaries{};
};

// The tables of a wet rectangle; velocities 0, flat bed at 0, scour limit -25 m everywhere,
// one layer stack of 0.25 m layers with equal class fractions.
inline void prepare_bed_case(const BedCase& c) {
  using namespace flow2d;
  const Rectangle r = rectangle(c.nx, c.ny);
  set_mesh(r.points, r.triangles);
  reset_bed_step_tables();
  for (std::size_t b = 0; b < c.boundaries.size(); ++b)
    set_open_boundary(static_cast<int>(b) + 1, c.boundaries[b]);
  run_control.gradient_mode = 1;
  for (int e = 1; e <= mesh.element_count; ++e) conditions.manning_n(e) = c.manning_n;
  classify_boundary_nodes();
  compute_element_geometry();
  store_triangle_tables();
  build_node_neighbours();
  prepare_boundary_and_element_tables();

  HydraulicState& h = hydraulics;
  for (int i = 1; i <= mesh.node_count; ++i) {
    h.flow_depth(i) = c.depth;
    h.wet_flag(i) = 1;
    h.active_node_flag(i) = 1;
    conditions.scour_limit(i) = -25.0;
    conditions.bed_protection_code(i) = 0;
  }
  h.available_element_count = mesh.element_count;
  for (int e = 1; e <= mesh.element_count; ++e) {
    h.available_elements.element(e) = e;
    h.available_elements.node1(e) = mesh.element_node1(e);
    h.available_elements.node2(e) = mesh.element_node2(e);
    h.available_elements.node3(e) = mesh.element_node3(e);
    const int nd[3] = {mesh.element_node1(e), mesh.element_node2(e), mesh.element_node3(e)};
    for (int a = 0; a < 3; ++a) {
      h.node_lumped_area(nd[a]) += geometry.element_third_area(e);
      h.node_water_area(nd[a]) += geometry.element_third_area(e);  // every element is wet
    }
  }
  // The momentum half step's element depths and friction factors, which the bed step reads.
  reset_element_terms();
  compute_element_averages();

  Sediment& sd = sediment;
  sd.class_count = c.classes;
  sd.sediment_parameters.submerged_density = 1.65;
  sd.sediment_parameters.porosity = c.porosity;
  sd.sediment_parameters.exchange_thickness = 0.25;
  sd.sediment_parameters.static_friction = static_friction;
  sd.sediment_parameters.kinetic_friction = kinetic_friction;
  for (int q = 1; q <= c.classes; ++q) {
    sd.grain_diameter(q) = c.diameters_mm[static_cast<std::size_t>(q - 1)];
    for (int i = 1; i <= mesh.node_count; ++i) sd.grain_content(i, q) = 100.0 / c.classes;
  }
  derive_sediment_constants();
  derive_suspended_load_constants();
  for (int i = 1; i <= mesh.node_count; ++i) {
    for (int k = 1; k <= bed_layers; ++k) {
      sd.layer_thickness(i, k) = 0.25;
      for (int q = 1; q <= c.classes; ++q) sd.layer_fraction(i, q, k) = 1.0 / c.classes;
    }
  }
  RunControl& rc = run_control;
  rc.bed_step.time_step = c.tb;
  rc.exner_factor.companion = std::sqrt(1.0 / (static_friction * kinetic_friction));
  rc.exner_factor.factor = -c.tb / (1.0 - single_0_01 * c.porosity);
  for (int q = 1; q <= c.classes; ++q) {
    sd.class_settling_factor(q) = -sd.class_constants.fall_velocity(q) * rc.exner_factor.factor;
  }
}

// Sets every node's velocity.
inline void set_uniform_velocity(double u, double v) {
  for (int i = 1; i <= flow2d::mesh.node_count; ++i) {
    flow2d::hydraulics.velocity_x(i) = u;
    flow2d::hydraulics.velocity_y(i) = v;
    flow2d::hydraulics.speed(i) = std::sqrt(u * u + v * v);
  }
}

}  // namespace flow2d_test
