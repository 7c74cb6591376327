// Suspended load of the fine classes: pickup, reference concentration and the exchange with
// the bed over a bed step, and the concentrations imposed at inflowing open-boundary nodes.
#include "suspended_load.h"

#include <algorithm>
#include <cmath>

#include "bed_step.h"
#include "flow2d_state.h"
#include "sediment_formulas.h"

namespace flow2d {

namespace {

struct SuspendedWork {
  Table2D<double> flux{1, max_nodes, 1, max_classes};            // V C
  Table2D<double> deposition_sum{1, max_nodes, 1, max_classes};  // lumped c_ref, m2
  Table2D<double> pickup_sum{1, max_nodes, 1, max_classes};      // lumped pickup, m2
  Table2D<int> pickup_allowed{1, max_nodes, 1, max_classes};
  Table2D<double> rating{1, max_nodes, 1, max_classes};
  Table1D<double> class_load{1, max_classes};
  Table1D<double> depth_before{1, max_nodes};  // depth at the start of the time step
  Table1D<int> imposed{1, max_nodes};          // 1: concentration set by an open boundary
  // Grains (m3, pores excluded) the last bed step took out of the bed at a node (negative:
  // put into it) for the water of the next step; valid while `exchange_in_grains` holds.
  Table2D<double> exchange_grains{1, max_nodes, 1, max_classes};
  bool exchange_in_grains = false;
};

SuspendedWork work;

// Lumps a node value of every suspended class over the available elements holding the node.
template <typename Value>
void lump(Table2D<double>& sum, Value value) {
  const HydraulicState& h = hydraulics;
  const int classes = sediment.suspended_class_count;
  for (int q = 1; q <= classes; ++q) {
    for (int i = 1; i <= mesh.node_count; ++i) sum(i, q) = 0.0;
  }
  for (int n = 1; n <= h.available_element_count; ++n) {
    const double third = geometry.element_third_area(h.available_elements.element(n));
    const int nd[3] = {h.available_elements.node1(n), h.available_elements.node2(n),
                       h.available_elements.node3(n)};
    for (int q = 1; q <= classes; ++q) {
      for (const int p : nd) sum(p, q) += value(p, q) * third;
    }
  }
}

// 10^n in single precision, widened.
double single_power_of_ten(int n) {
  float r = 1.0f;
  for (int k = 0; k < std::abs(n); ++k) r *= 10.0f;
  if (n < 0) r = 1.0f / r;
  return static_cast<double>(r);
}

// Flow into the domain across position j of boundary b (inward normal), tolerance included.
double inflow_speed(int b, int j, int p) {
  return hydraulics.velocity_x(p) * boundary_tables.open_boundary_normal_x(b, j) +
         concentration_inflow_tolerance +
         hydraulics.velocity_y(p) * boundary_tables.open_boundary_normal_y(b, j);
}

bool inflow_node(int b, int j, int p) {
  return hydraulics.wet_flag(p) == 1 && inflow_speed(b, j, p) >= 0.0;
}

// Discharge through the half segments beside position j of boundary b with the normal speed
// qn of its node p (neighbours counted only when wet).
double position_discharge(int b, int j, int p, double qn) {
  const OpenBoundaries& ob = open_boundaries;
  const HydraulicState& h = hydraulics;
  const int n = ob.open_boundary_node_count(b);
  double flux = 0.0;
  if (j > 1) {
    const int before = ob.open_boundary_nodes(b, j - 1);
    if (h.wet_flag(before) == 1) {
      flux += 0.25 * geometry.open_boundary_segment_length(b, j - 1) * qn *
              (h.flow_depth(p) + h.flow_depth(before));
    }
  }
  if (j < n) {
    const int after = ob.open_boundary_nodes(b, j + 1);
    if (h.wet_flag(after) == 1) {
      flux += 0.25 * geometry.open_boundary_segment_length(b, j) * qn *
              (h.flow_depth(p) + h.flow_depth(after));
    }
  }
  return flux;
}

void rating_boundary(int b) {
  const OpenBoundaries& ob = open_boundaries;
  HydraulicState& h = hydraulics;
  Sediment& sd = sediment;
  const int n = ob.open_boundary_node_count(b);
  const int classes = sd.suspended_class_count;
  auto speed_at = [&](int s) {
    const int p = ob.open_boundary_nodes(b, s);
    return std::sqrt(h.velocity_x(p) * h.velocity_x(p) + h.velocity_y(p) * h.velocity_y(p));
  };
  double q_total = 0.0;
  for (int s = 1; s <= n - 1; ++s) {
    const int p = ob.open_boundary_nodes(b, s);
    const int r = ob.open_boundary_nodes(b, s + 1);
    if (h.wet_flag(p) != 1 || h.wet_flag(r) != 1) continue;
    q_total += 0.25 * geometry.open_boundary_segment_length(b, s) *
               (h.flow_depth(p) + h.flow_depth(r)) * speed_at(s + 1);
  }
  for (int s = n - 1; s >= 1; --s) {
    const int p = ob.open_boundary_nodes(b, s);
    const int r = ob.open_boundary_nodes(b, s + 1);
    if (h.wet_flag(p) != 1 || h.wet_flag(r) != 1) continue;
    q_total += 0.25 * (h.flow_depth(r) + h.flow_depth(p)) *
               geometry.open_boundary_segment_length(b, s) * speed_at(s);
  }
  const SuspendedBoundarySettings& st = sd.suspended_boundary_settings;
  const double qs = single_power_of_ten(st.exponent(b)) * st.coefficient(b) * (q_total * q_total);
  for (int q = 1; q <= classes; ++q) {
    for (int i = 1; i <= mesh.node_count; ++i) work.rating(i, q) = 0.0;
  }
  for (int j = 1; j <= n; ++j) {
    const int p = ob.open_boundary_nodes(b, j);
    if (h.wet_flag(p) != 1 || !(q_total > 0.0)) continue;
    for (int q = 1; q <= classes; ++q) {
      work.rating(p, q) = sd.layer_fraction(p, q, 1) * qs / q_total;
    }
  }
  const int option = sd.sediment_parameters.reference_option;
  for (int j = 1; j <= n; ++j) {
    const int p = ob.open_boundary_nodes(b, j);
    if (h.wet_flag(p) != 1) continue;
    const double u_star = sd.friction_velocity(p);
    for (int q = 1; q <= classes; ++q) {
      if (u_star == 0.0) {
        sd.boundary_class_concentration(b, j, q) = 0.0;
        continue;
      }
      const double beta = sd.class_constants.fall_velocity_over_kappa(q) / u_star;
      const ProfileValue c =
          mean_from_reference(option, work.rating(p, q), h.speed(p), u_star, beta);
      if (c.known) sd.boundary_class_concentration(b, j, q) = c.value;
    }
  }
  for (int j = 1; j <= n; ++j) {
    const int p = ob.open_boundary_nodes(b, j);
    if (!inflow_node(b, j, p)) continue;
    work.imposed(p) = 1;
    for (int q = 1; q <= classes; ++q) {
      sd.suspended_concentration(p, q) = sd.boundary_class_concentration(b, j, q);
      sd.reference_concentration(p, q) = work.rating(p, q);
    }
  }
}

void appointed_boundary(int b) {
  const OpenBoundaries& ob = open_boundaries;
  const HydraulicState& h = hydraulics;
  Sediment& sd = sediment;
  const int classes = sd.suspended_class_count;
  const int m = sd.suspended_boundary_settings.appointed_boundary(b);
  for (int q = 1; q <= classes; ++q) work.class_load(q) = 0.0;
  for (int j = 1; j <= ob.open_boundary_node_count(m); ++j) {
    const int p = ob.open_boundary_nodes(m, j);
    if (h.wet_flag(p) != 1) continue;
    const double qn = inflow_speed(m, j, p);
    if (!(qn <= 0.0)) continue;
    const double flux = position_discharge(m, j, p, qn);
    for (int q = 1; q <= classes; ++q) {
      work.class_load(q) += flux * sd.suspended_concentration(p, q);
    }
  }
  double q_in = 0.0;
  const int n = ob.open_boundary_node_count(b);
  for (int j = 1; j <= n; ++j) {
    const int p = ob.open_boundary_nodes(b, j);
    if (h.wet_flag(p) != 1) continue;
    const double qn = inflow_speed(b, j, p);
    if (qn >= 0.0) q_in += position_discharge(b, j, p, qn);
  }
  for (int q = 1; q <= classes; ++q) {
    if (n == 0 || q_in == 0.0) {
      work.class_load(q) = 0.0;
    } else {
      work.class_load(q) = work.class_load(q) / q_in * sd.suspended_boundary_settings.ratio(b);
    }
  }
  for (int j = 1; j <= n; ++j) {
    const int p = ob.open_boundary_nodes(b, j);
    if (!inflow_node(b, j, p)) continue;
    work.imposed(p) = 1;
    for (int q = 1; q <= classes; ++q) {
      sd.suspended_concentration(p, q) = std::abs(work.class_load(q));
    }
  }
}

}  // namespace

void compute_suspended_load() {
  const HydraulicState& h = hydraulics;
  BedStepTables& t = bed_step_tables;
  Sediment& sd = sediment;
  const ClassConstants& cc = sd.class_constants;
  const int nodes = mesh.node_count;
  const int classes = sd.suspended_class_count;
  const int formula = sd.sediment_parameters.pickup_formula;
  const int option = sd.sediment_parameters.reference_option;
  const double tb = run_control.bed_step.time_step;
  const double packing = 1.0 - single_0_01 * sd.sediment_parameters.porosity;

  // 1.
  for (int i = 1; i <= nodes; ++i) sd.bed_change_suspended(i) = 0.0;
  for (int q = 1; q <= sd.class_count; ++q) {
    for (int i = 1; i <= nodes; ++i) {
      work.exchange_grains(i, q) = 0.0;
      sd.pickup_rate(i, q) = 0.0;
      sd.reference_concentration(i, q) = 0.0;
      work.flux(i, q) = 0.0;
      work.deposition_sum(i, q) = 0.0;
      work.pickup_sum(i, q) = 0.0;
      work.pickup_allowed(i, q) = 0;
    }
  }

  for (int q = 1; q <= classes; ++q) {
    const double w = cc.fall_velocity(q);
    // 2. Flux term, and 3. pickup where the flow is strong enough to hold the grains (and
    // there is water: a node dried since the list was built would lose what it picks up).
    for (int i = 1; i <= nodes; ++i) {
      if (h.active_node_flag(i) == 1)
        work.flux(i, q) = h.speed(i) * sd.suspended_concentration(i, q);
      const double u_star = sd.friction_velocity(i);
      if (!(u_star / w > pickup_speed_ratio) || !(h.flow_depth(i) > 0.0)) continue;
      const double magnitude = std::sqrt(t.class_bedload_x(i, q) * t.class_bedload_x(i, q) +
                                         t.class_bedload_y(i, q) * t.class_bedload_y(i, q));
      sd.pickup_rate(i, q) = pickup_rate_of(
          formula, u_star, t.shields_number(i, q), sd.layer_fraction(i, q, 1),
          cc.itakura_kishi_factor(q), cc.pickup_factor(q), cc.half_inverse_diameter(q), magnitude);
    }
  }

  // 4. A class picks up at a node only when a bed step's pickup stays within what it may lose.
  lump(work.pickup_sum, [&](int p, int q) { return sd.pickup_rate(p, q); });
  for (int q = 1; q <= classes; ++q) {
    for (int i = 1; i <= nodes; ++i) {
      const double area = h.node_lumped_area(i);
      if (h.active_node_flag(i) == 1 && area != 0.0) {
        const double depth =
            std::max(0.0, sd.class_settling_factor(q) / area * work.pickup_sum(i, q));
        if (0.0 < depth && depth < std::abs(sd.class_erodible_amount(i, q))) {
          work.pickup_allowed(i, q) = 1;
        }
      }
      if (work.pickup_allowed(i, q) == 0) sd.pickup_rate(i, q) = 0.0;
    }
  }
  // 5.
  lump(work.pickup_sum, [&](int p, int q) { return sd.pickup_rate(p, q); });

  for (int q = 1; q <= classes; ++q) {
    const double w = cc.fall_velocity(q);
    for (int i = 1; i <= nodes; ++i) {
      // 6. Reference concentration by the vertical profile.
      const double mean = sd.suspended_concentration(i, q);
      const double u_star = sd.friction_velocity(i);
      // A reference option outside the three profiles gives no reference concentration at
      // all: no deposition.
      double reference = option >= 0 && option <= 2 ? mean : 0.0;
      if (work.pickup_allowed(i, q) == 1 && u_star / w > pickup_speed_ratio) {
        const double beta = cc.fall_velocity_over_kappa(q) / u_star;
        reference = reference_from_mean(option, mean, h.speed(i), u_star, beta).value;
      }
      // 7. A bed step deposits at most what the water column holds.
      if (h.active_node_flag(i) == 1 && h.node_lumped_area(i) != 0.0) {
        reference = std::min(reference, mean * h.flow_depth(i) / tb / w);
      }
      sd.reference_concentration(i, q) = reference;
    }
  }
  // 8.
  lump(work.deposition_sum, [&](int p, int q) { return sd.reference_concentration(p, q); });

  // 9, 10. Exchange with the bed.
  for (int q = 1; q <= classes; ++q) {
    for (int i = 1; i <= nodes; ++i) {
      if (h.active_node_flag(i) != 1) continue;
      double deposition = 0.0;
      double erosion = 0.0;
      const double area = h.node_lumped_area(i);
      if (area != 0.0) {
        const double f = sd.class_settling_factor(q) / area;
        deposition = std::max(0.0, f * work.deposition_sum(i, q));
        const double pickup = std::max(0.0, f * work.pickup_sum(i, q));
        erosion = std::min(
            pickup, std::min(std::abs(sd.class_erodible_amount(i, q)), sd.exchange_length(i)));
        // Where the bed gives up less than the pickup asks, the water takes up only what the
        // bed gives: the pickup the transport reads in the next step is scaled to it. An
        // inflow node keeps its bed and its pickup, which sets the inflowing concentration.
        if (erosion < pickup && sd.boundary_inflow_flag(i) == 0) {
          sd.pickup_rate(i, q) *= erosion / pickup;
        }
      }
      const double net = std::max(deposition - erosion, sd.class_erodible_amount(i, q));
      t.class_bed_change(i, q) += net;
      sd.bed_change_suspended(i) += net;
      // The bed moves over every element at the node (node_water_area); a node where the
      // water enters keeps its bed, and its water gets nothing either.
      if (sd.boundary_inflow_flag(i) == 0) {
        work.exchange_grains(i, q) = -net * packing * h.node_water_area(i);
      }
    }
  }
  work.exchange_in_grains = true;
}

double bed_step_exchange_grains(int node, int q) { return work.exchange_grains(node, q); }

bool exchange_in_grains() { return work.exchange_in_grains; }

void owe_exchange_by_rates() { work.exchange_in_grains = false; }

void owe_exchange_grains(int node, int q, double grains) {
  work.exchange_grains(node, q) = grains;
  work.exchange_in_grains = true;
}

void boundary_reference_concentration(int boundary) {
  const OpenBoundaries& ob = open_boundaries;
  Sediment& sd = sediment;
  const int option = sd.sediment_parameters.reference_option;
  if (option < 0 || option > 2) return;
  // No concentration, near the bed or in the mean, is denser than the grains packed in the bed.
  const double packing = 1.0 - single_0_01 * sd.sediment_parameters.porosity;
  for (int j = 1; j <= ob.open_boundary_node_count(boundary); ++j) {
    const int p = ob.open_boundary_nodes(boundary, j);
    const double u_star = sd.friction_velocity(p);
    const bool flowing = hydraulics.active_node_flag(p) == 1 && u_star != 0.0;
    for (int q = 1; q <= sd.suspended_class_count; ++q) {
      double value = 0.0;
      if (flowing) {
        const double beta = sd.class_constants.fall_velocity_over_kappa(q) / u_star;
        const double pickup = std::min(sd.pickup_rate(p, q), packing);
        value = std::min(
            mean_from_reference(option, pickup, hydraulics.speed(p), u_star, beta).value, packing);
      }
      sd.boundary_class_concentration(boundary, j, q) = value;
    }
  }
}

void set_boundary_concentration() {
  const OpenBoundaries& ob = open_boundaries;
  Sediment& sd = sediment;
  const int classes = sd.suspended_class_count;
  for (int i = 1; i <= mesh.node_count; ++i) work.imposed(i) = 0;
  for (int b = 1; b <= ob.open_boundary_count; ++b) {
    switch (sd.suspended_boundary_settings.type(b)) {
      case 0:
      case 1:
        for (int j = 1; j <= ob.open_boundary_node_count(b); ++j) {
          const int p = ob.open_boundary_nodes(b, j);
          if (!inflow_node(b, j, p)) continue;
          work.imposed(p) = 1;
          for (int q = 1; q <= classes; ++q) {
            sd.suspended_concentration(p, q) =
                sd.suspended_boundary_settings.type(b) == 0
                    ? sd.boundary_class_concentration(b, j, q)
                    : sd.suspended_boundary_settings.class_values(b, q);
          }
        }
        break;
      case 2:
        rating_boundary(b);
        break;
      case 3:
        appointed_boundary(b);
        break;
      default:
        break;
    }
  }
}

void hold_depth_for_suspended_grains() {
  for (int i = 1; i <= mesh.node_count; ++i) work.depth_before(i) = hydraulics.flow_depth(i);
}

void carry_suspended_grains_to_new_depth() {
  const HydraulicState& h = hydraulics;
  Sediment& sd = sediment;
  for (int i = 1; i <= mesh.node_count; ++i) {
    const double before = work.depth_before(i);
    const double after = h.flow_depth(i);
    if (work.imposed(i) == 1 || after == before || !(before > 0.0) || !(after > 0.0)) continue;
    for (int q = 1; q <= sd.suspended_class_count; ++q) {
      double& c = sd.suspended_concentration(i, q);
      c = c * before / after;
    }
  }
}

}  // namespace flow2d
