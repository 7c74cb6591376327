// The bed step: capacities by the chosen bedload formula, the Exner update, the
// exchange-thickness cap, the class volume balance, inflow nodes kept fixed, the suspended
// exchange, the bed update and the bed layers.
#include "bed_step.h"

#include <cmath>

#include "bed_layers.h"
#include "bedload.h"
#include "flow2d_state.h"
#include "sediment_formulas.h"
#include "suspended_load.h"

namespace flow2d {

void reset_bed_step_tables() { bed_step_tables = BedStepTables{}; }

BalanceFactor class_balance_factor(double net, double d, double e) {
  // The factor is taken as a magnitude; where it would exceed 1 it would undo the cap and
  // the erosion limit just applied (an imbalance of the other sign), so the class is then
  // left as it is, as it is for a zero divisor.
  // A factor of 0 is a balance too: in a closed basin erosion with no deposition (or the
  // reverse) would take grains out of (or put them into) the world.
  BalanceFactor f;
  if (d < net - e) {
    if (e != 0.0) {
      const double factor = std::abs((net - d) / e);
      if (factor <= 1.0) f = {factor, true};
    }
  } else if (d != 0.0) {
    const double factor = std::abs((net - e) / d);
    if (factor <= 1.0) f = {factor, false};
  }
  return f;
}

namespace {

// The bed step's transport capacity and its direction for every class at every node with a
// friction velocity.
void compute_capacities() {
  const HydraulicState& h = hydraulics;
  BedStepTables& t = bed_step_tables;
  const Sediment& sd = sediment;
  const ClassConstants& cc = sd.class_constants;
  const int formula = sd.sediment_parameters.bedload_formula;
  const double k = run_control.exner_factor.companion;
  for (int i = 1; i <= mesh.node_count; ++i) {
    const double u_star = sd.friction_velocity(i);
    // A node dried by a level boundary since the list was built has no flow to carry grains.
    if (u_star == 0.0 || !(h.flow_depth(i) > 0.0)) continue;
    for (int q = 1; q <= sd.class_count; ++q) {
      const double tau = t.shields_number(i, q);
      const double tau_c = sd.critical_shields(i, q);
      if (!(tau_c < tau)) continue;
      const Capacity c =
          bedload_capacity(formula, tau, tau_c, u_star, h.flow_depth(i), t.streamwise_velocity(i),
                           cc.grain_velocity_scale(q), cc.half_inverse_diameter(q));
      if (!c.moving) continue;
      const double gamma = std::sqrt(tau_c / tau) * k;
      const double a = c.rate * (t.deviation_cos(i) - gamma * t.streamwise_slope(i));
      const double tr = c.rate * (t.deviation_sin(i) - gamma * t.transverse_slope(i));
      t.class_bedload_x(i, q) = t.flow_frame_cos(i) * tr - t.flow_frame_sin(i) * a;
      t.class_bedload_y(i, q) = t.flow_frame_cos(i) * a + t.flow_frame_sin(i) * tr;
      t.class_moving_flag(i, q) = 1;
    }
  }
}

}  // namespace

void balance_class_volumes() {
  const HydraulicState& h = hydraulics;
  BedStepTables& t = bed_step_tables;
  const Sediment& sd = sediment;
  const OpenBoundaries& ob = open_boundaries;
  const double exner = run_control.exner_factor.factor;
  for (int q = 1; q <= sd.class_count; ++q) {
    double inflow = 0.0;
    double outflow = 0.0;
    for (int b = 1; b <= ob.open_boundary_count; ++b) {
      const int n = ob.open_boundary_node_count(b);
      for (int j = 1; j <= n; ++j) {
        const int p = ob.open_boundary_nodes(b, j);
        if (h.active_node_flag(p) != 1) continue;
        const double nx = boundary_tables.open_boundary_normal_x(b, j);
        const double ny = boundary_tables.open_boundary_normal_y(b, j);
        const double f =
            -exner * std::abs(t.class_bedload_x(p, q) * nx + t.class_bedload_y(p, q) * ny);
        double share = 0.0;
        if (j > 1 && h.active_node_flag(ob.open_boundary_nodes(b, j - 1)) == 1) {
          share += 0.5 * geometry.open_boundary_segment_length(b, j - 1) * f;
        }
        if (j < n && h.active_node_flag(ob.open_boundary_nodes(b, j + 1)) == 1) {
          share += 0.5 * geometry.open_boundary_segment_length(b, j) * f;
        }
        if (sd.boundary_inflow_flag(p) == 1) {
          inflow += share;
        } else {
          outflow -= share;
        }
      }
    }
    double deposition = 0.0;
    double erosion = 0.0;
    for (int e = 1; e <= mesh.element_count; ++e) {
      const int nd[3] = {mesh.element_node1(e), mesh.element_node2(e), mesh.element_node3(e)};
      for (const int p : nd) {
        const double v = t.class_bed_change(p, q) * geometry.element_third_area(e);
        if (v < 0.0) {
          erosion += v;
        } else {
          deposition += v;
        }
      }
    }
    t.inflow_volume(q) = inflow;
    t.outflow_volume(q) = outflow;
    t.deposition_volume(q) = deposition;
    t.erosion_volume(q) = erosion;
    const BalanceFactor f = class_balance_factor(inflow + outflow, deposition, erosion);
    if (f.factor == 1.0) continue;
    for (int i = 1; i <= mesh.node_count; ++i) {
      const bool eroding = t.class_bed_change(i, q) < 0.0;
      if (eroding == f.scale_erosion) t.class_bed_change(i, q) *= f.factor;
    }
  }
}

void compute_sediment_step() {
  const HydraulicState& h = hydraulics;
  BedStepTables& t = bed_step_tables;
  Sediment& sd = sediment;
  const int nodes = mesh.node_count;
  const int classes = sd.class_count;
  const OpenBoundaries& ob = open_boundaries;

  // 1.
  for (int q = 1; q <= classes; ++q) {
    for (int i = 1; i <= nodes; ++i) t.shields_number(i, q) = 0.0;
  }

  // 2. What each class may still lose at each node.
  if (classes == 1) {
    for (int i = 1; i <= nodes; ++i) {
      const double e = conditions.scour_limit(i) - sd.bed_change(i);
      sd.class_erodible_amount(i, 1) = e <= 0.0 ? e : 0.0;
      if (sd.class_erodible_amount(i, 1) < 0.0) sd.layer_fraction(i, 1, 1) = 1.0;
    }
  } else {
    for (int q = 1; q <= classes; ++q) {
      for (int i = 1; i <= nodes; ++i) {
        sd.class_erodible_amount(i, q) = -sd.layer_thickness(i, 1) * sd.layer_fraction(i, q, 1);
      }
    }
  }

  // 3. Open-boundary nodes where the flow enters.
  for (int i = 1; i <= nodes; ++i) sd.boundary_inflow_flag(i) = 0;
  for (int b = 1; b <= ob.open_boundary_count; ++b) {
    for (int j = 1; j <= ob.open_boundary_node_count(b); ++j) {
      const int p = ob.open_boundary_nodes(b, j);
      const double qn = h.velocity_x(p) * boundary_tables.open_boundary_normal_x(b, j) +
                        inflow_tolerance +
                        h.velocity_y(p) * boundary_tables.open_boundary_normal_y(b, j);
      if (h.active_node_flag(p) == 1 && qn >= 0.0) sd.boundary_inflow_flag(p) = 1;
    }
  }

  // 4, 5.
  compute_bedload_flux();
  for (int q = 1; q <= classes; ++q) {
    for (int i = 1; i <= nodes; ++i) {
      t.class_bedload_x(i, q) = 0.0;
      t.class_bedload_y(i, q) = 0.0;
      t.class_moving_flag(i, q) = 0;
    }
  }

  // 6, 7.
  compute_capacities();
  update_bed_elevation();

  // 8. No node changes by more than its exchange length in one bed step.
  for (int i = 1; i <= nodes; ++i) {
    if (h.active_node_flag(i) != 1 || sd.boundary_inflow_flag(i) != 0) continue;
    double s = 0.0;
    for (int q = 1; q <= classes; ++q) s += t.class_bed_change(i, q);
    if (s != 0.0 && std::abs(s) > sd.exchange_length(i)) {
      const double factor = sd.exchange_length(i) / std::abs(s);
      for (int q = 1; q <= classes; ++q) t.class_bed_change(i, q) *= factor;
    }
  }

  // 9.
  balance_class_volumes();

  // 10. Inflow nodes keep their bed.
  for (int i = 1; i <= nodes; ++i) {
    if (sd.boundary_inflow_flag(i) != 1) continue;
    sd.bed_change_bedload(i) = 0.0;
    for (int q = 1; q <= classes; ++q) t.class_bed_change(i, q) = 0.0;
  }

  // 11. Suspended exchange; boundaries without a suspended-load setting take the equilibrium
  // pickup of their inflow nodes.
  if (run_control.switch_table(12) == 1) {
    compute_suspended_load();
    run_control.suspended_exchange_owed = true;
    for (int b = 1; b <= ob.open_boundary_count; ++b) {
      if (sd.suspended_boundary_settings.type(b) != 0) continue;
      for (int j = 1; j <= ob.open_boundary_node_count(b); ++j) {
        const int p = ob.open_boundary_nodes(b, j);
        if (sd.boundary_inflow_flag(p) != 1) continue;
        for (int q = 1; q <= classes; ++q) {
          t.class_bed_change(p, q) = 0.0;
          sd.reference_concentration(p, q) = sd.pickup_rate(p, q);
        }
      }
      boundary_reference_concentration(b);
    }
  }

  // 12. The bed moves.
  for (int i = 1; i <= nodes; ++i) {
    if (h.active_node_flag(i) != 1 || sd.boundary_inflow_flag(i) != 0) continue;
    double dz = 0.0;
    for (int q = 1; q <= classes; ++q) dz += t.class_bed_change(i, q);
    sd.bed_change_bedload(i) += dz;
    sd.bed_change(i) += dz;
    mesh.bed_elevation(i) += dz;
  }

  // 13.
  if (classes >= 2) update_bed_layers();
}

}  // namespace flow2d
