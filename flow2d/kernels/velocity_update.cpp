// Nodal velocity update: explicit over the full time step with the depth-weighted lumped
// mass; the waterline treatment stops or slides the velocity of the nodes on the wet/dry
// front; the wind stress is set once at start-up.
// The per-step loops are also compiled for AVX2 and AVX-512 and the variant is chosen at run
// time; each operation is rounded the same way on every variant (no contraction into fused
// multiply-adds), so the results do not depend on the machine.
#include "velocity_update.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "continuity.h"
#include "discharge_boundaries.h"
#include "element_terms.h"
#include "flow2d_state.h"
#include "node_neighbours.h"
#include "wetting_drying.h"

namespace flow2d {

[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void update_nodal_velocity() {
  const ElementTerms& t = element_terms;
  HydraulicState& h = hydraulics;
  const double dt = run_control.time_step;
  for (int n = 1; n <= mesh.node_count; ++n) {
    const double m = t.node_depth_mass(n);
    if (m != 0.0) {
      const double u = h.velocity_x(n) - (dt / m) * t.momentum_residual_x(n);
      const double v = h.velocity_y(n) - (dt / m) * t.momentum_residual_y(n);
      // The bed friction is taken at the velocity of the step before; on a thin sheet at a
      // long step it can exceed the flow the other forces give and turn it round, and the
      // turned flow drives the next step's friction the other way, a swing that grows until
      // the run breaks down. Friction stops a flow at most: where it would turn it round, the
      // node comes to rest.
      const double u_free = u + (dt / m) * t.friction_residual_x(n);
      const double v_free = v + (dt / m) * t.friction_residual_y(n);
      const bool turned = u * u_free + v * v_free < 0.0;
      h.velocity_x(n) = turned ? 0.0 : u;
      h.velocity_y(n) = turned ? 0.0 : v;
    } else {
      h.velocity_x(n) = 0.0;
      h.velocity_y(n) = 0.0;
    }
  }
}

void update_suspended_concentration() {
  const ElementTerms& t = element_terms;
  const HydraulicState& h = hydraulics;
  Sediment& s = sediment;
  const double dt = run_control.time_step;
  close_wet_region_edges_to_grains();
  // The grains of a node are its concentration times its water, the depth over the lumped
  // area of every element at it (node_water_area: the measure in which the continuity keeps
  // the water, dry ground at the other corners or not); the residual moves them between
  // nodes. Measured over the wet elements alone, a node at the waterline would gain or lose
  // grains whenever its residual does not sum to zero with its neighbours' in that measure.
  for (int n = 1; n <= mesh.node_count; ++n) {
    if (h.flow_depth(n) * h.node_water_area(n) == 0.0) {
      for (int q = 1; q <= s.class_count; ++q) s.suspended_concentration(n, q) = 0.0;
    }
  }
  for (int j = 1; j <= s.suspended_class_count; ++j) {
    // A concentration the transport takes below 1e-10 (an undershoot behind a front) is set
    // to 0; the grains that adds or takes are given to or taken from the nodes that hold
    // grains, in proportion to what they hold, so the transport neither makes nor loses any.
    double cleared = 0.0;
    double held = 0.0;
    for (int n = 1; n <= mesh.node_count; ++n) {
      const double m = h.flow_depth(n) * h.node_water_area(n);
      // Grains given to or taken from a node without water (a bed step's exchange at a node
      // dried since) go to the nodes that hold grains, as the cleared ones do.
      if (m == 0.0) {
        cleared -= dt * t.suspended_residual(n, j);
        continue;
      }
      double& c = s.suspended_concentration(n, j);
      c -= (dt / m) * t.suspended_residual(n, j);
      if (c < 1e-10) {
        cleared += c * m;
        c = 0.0;
      } else {
        held += c * m;
      }
    }
    if (cleared == 0.0 || !(held > 0.0)) continue;
    const double factor = std::max(0.0, (held + cleared) / held);
    for (int n = 1; n <= mesh.node_count; ++n) {
      if (h.flow_depth(n) * h.node_water_area(n) != 0.0) s.suspended_concentration(n, j) *= factor;
    }
  }
}

void apply_waterline_velocity() {
  const WaterlineNodes& wl = hydraulics.waterline_nodes;
  HydraulicState& h = hydraulics;
  for (int k = 1; k <= wl.count; ++k) {
    const int p = wl.node(k);
    const FrontRule rule = waterline_rule(k);
    if (rule == FrontRule::keep) continue;
    bool stops = rule == FrontRule::stop;
    double front_x = wl.front_x(k);
    double front_y = wl.front_y(k);
    if (takes_discharge_inside(p)) {
      // A node where a discharge enters beside its dry chain must carry that water on into
      // the wet region. Stopped, or turned along the dry front beside the chain, it cannot:
      // the water piles on it while the flow that the pile drives drains its wet neighbours.
      // An interior node keeps its velocity (the edges of the wet region are closed, so no
      // water goes onto the dry ground); a wall node slides along its wall, as it does with
      // water all round, and a wall corner stops.
      if (mesh.node_code(p) == 0) continue;
      if (mesh.node_code(p) == 1) {
        stops = wall_corner(p);
        const NodeRing& ring = neighbours.node_ring;
        std::tie(front_x, front_y) = chord_direction(ring.list(p, ring.count(p)), ring.list(p, 1));
      }
    }
    if (stops) {
      h.velocity_x(p) = 0.0;
      h.velocity_y(p) = 0.0;
    } else {
      const double q = h.velocity_x(p) * front_x + h.velocity_y(p) * front_y;
      h.velocity_x(p) = q * front_x;
      h.velocity_y(p) = q * front_y;
    }
  }
}

bool chain_without_condition(int k) {
  const int type = open_boundaries.open_boundary_type(k);
  return type < 1 || type > 6;
}

void hold_chains_without_condition() {
  const OpenBoundaries& ob = open_boundaries;
  HydraulicState& h = hydraulics;
  for (int k = 1; k <= ob.open_boundary_count; ++k) {
    if (!chain_without_condition(k)) continue;
    const int count = ob.open_boundary_node_count(k);
    for (int j = 1; j <= count; ++j) {
      const int n = ob.open_boundary_nodes(k, j);
      if ((j == 1 || j == count) && mesh.node_code(n) == 2) continue;
      const double nx = boundary_tables.open_boundary_normal_x(k, j);
      const double ny = boundary_tables.open_boundary_normal_y(k, j);
      const double p = h.velocity_x(n) * nx + h.velocity_y(n) * ny;
      h.velocity_x(n) -= p * nx;
      h.velocity_y(n) -= p * ny;
    }
  }
}

void set_up_wind_stress() {
  wind_stress_components = WindStress{};
  if (run_control.switch_table(14) != 1) return;
  const double w = conditions.wind_speed;
  const double theta = conditions.wind_direction * pi / 180.0;
  const double tau = wind_drag_factor(w) * w * w;
  wind_stress_components.x = -tau * std::sin(theta);
  wind_stress_components.y = tau * std::cos(theta);
}

void fill_element_wind_force() {
  ElementTerms& t = element_terms;
  for (int k = 1; k <= 3; ++k) {
    for (int e = 1; e <= mesh.element_count; ++e) {
      t.element_wind_force_x(e, k) =
          wind_stress_components.x * element_work.element_lumped_area(e, k);
      t.element_wind_force_y(e, k) =
          wind_stress_components.y * element_work.element_lumped_area(e, k);
    }
  }
}

}  // namespace flow2d
