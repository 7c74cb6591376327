// Water levels imposed on the open boundaries: tides, level series (with the inflow
// velocity of type 6) and stage-discharge curves. Nodes turn wet or dry here only on update
// steps; otherwise only wet nodes are touched.
#include "level_boundaries.h"

#include <algorithm>
#include <cmath>

namespace flow2d {

namespace {

// Normal projections of the level-series routine and depths of the H-Q routine, per position.
struct BoundaryWork {
  Table1D<double> projection{1, max_boundary_nodes};
  Table1D<double> depth{1, max_boundary_nodes};
};
BoundaryWork boundary_work;

bool update_step() { return run_control.wet_dry_step_counter == run_control.step_period; }

void dry_node(int n) {
  HydraulicState& h = hydraulics;
  h.wet_flag(n) = 0;
  h.flow_depth(n) = 0.0;
  h.velocity_x(n) = 0.0;
  h.velocity_y(n) = 0.0;
  for (int q = 1; q <= sediment.class_count; ++q) sediment.suspended_concentration(n, q) = 0.0;
}

// The level rule at node n, position j of boundary k, with the normal projection p; the
// tide sets the wet age of a node it dries, the level series does not.
void impose_level(int k, int j, int n, double level, double p, bool tide) {
  HydraulicState& h = hydraulics;
  const double z = mesh.bed_elevation(n);
  const double nx = boundary_tables.open_boundary_normal_x(k, j);
  const double ny = boundary_tables.open_boundary_normal_y(k, j);
  const auto project = [&] {
    if (p >= 0.0) {
      h.velocity_x(n) = p * nx;
      h.velocity_y(n) = p * ny;
    }
  };
  if (update_step()) {
    if (level - h.min_depth >= z) {
      h.flow_depth(n) = level - z;
      h.wet_flag(n) = 1;
      h.wet_age(n) = 1;
      project();
    } else {
      dry_node(n);
      if (tide) h.wet_age(n) = 1;
    }
    return;
  }
  if (!(h.wet_flag(n) > 0)) return;
  h.flow_depth(n) = level - h.min_depth >= z ? level - z : h.min_depth;
  project();
}

// Depth of an outlet node under the stage-discharge level: the water below the level, the
// minimum depth where the ground stands above it, and never less than the critical depth of
// the unit discharge the node carries. Where the curve's level lies below that (a bed raised
// at the outlet, or water leaving over a bank above the level) the outflow is supercritical
// and takes its depth from upstream, as at a free overfall; imposing the lower level there
// would scale the node's speed up by the fall in depth without bound.
double outlet_depth(double level, double bed, double min_depth, double unit_discharge) {
  const double below_level = level - min_depth >= bed ? level - bed : min_depth;
  const double critical = std::cbrt(unit_discharge * unit_discharge / gravity);
  return std::max(below_level, critical);
}

}  // namespace

void apply_tide_boundary() {
  const OpenBoundaries& ob = open_boundaries;
  HydraulicState& h = hydraulics;
  const double t = run_control.current_time;
  for (int e = 1; e <= boundary_list_counts.tide_count; ++e) {
    const int k = ob.tide_boundary_list(e);
    for (int j = 1; j <= ob.open_boundary_node_count(k); ++j) {
      const int n = geometry.tide_phase_nodes(e, j);
      const double phase = geometry.tide_phase(e, j);
      const double level =
          ob.tide_mean_level(e) + ob.tide_amplitude(e) * std::sin((t - phase) * ob.tide_omega(e));
      const double p = h.velocity_x(n) * boundary_tables.open_boundary_normal_x(k, j) +
                       h.velocity_y(n) * boundary_tables.open_boundary_normal_y(k, j);
      impose_level(k, j, n, level, p, true);
    }
  }
}

void apply_level_series_boundary() {
  const OpenBoundaries& ob = open_boundaries;
  HydraulicState& h = hydraulics;
  const double t = run_control.current_time;
  for (int e = 1; e <= boundary_list_counts.level_count; ++e) {
    const int k = ob.level_boundary_list(e);
    const int count = ob.open_boundary_node_count(k);
    for (int j = 1; j <= count; ++j) {
      const int n = ob.open_boundary_nodes(k, j);
      boundary_work.projection(j) = h.velocity_x(n) * boundary_tables.open_boundary_normal_x(k, j) +
                                    h.velocity_y(n) * boundary_tables.open_boundary_normal_y(k, j);
    }
    const double level = time_series_value(ob.level_series_time, ob.level_series_level, e,
                                           ob.level_series_length(e), t);
    for (int j = 1; j <= count; ++j) {
      impose_level(k, j, ob.open_boundary_nodes(k, j), level, boundary_work.projection(j), false);
    }
    if (ob.level_boundary_kind(e) != 6) continue;
    // Type 6: the mean inward velocity over the wet segments, forward then backward.
    double w_sum = 0.0;
    double s_sum = 0.0;
    const auto wet_segment = [&](int s) {
      return h.wet_flag(ob.open_boundary_nodes(k, s)) == 1 &&
             h.wet_flag(ob.open_boundary_nodes(k, s + 1)) == 1;
    };
    const auto segment_weight = [&](int s) {
      return 0.25 * geometry.open_boundary_segment_length(k, s) *
             (h.flow_depth(ob.open_boundary_nodes(k, s)) +
              h.flow_depth(ob.open_boundary_nodes(k, s + 1)));
    };
    for (int s = 1; s <= count - 1; ++s) {
      if (!wet_segment(s)) continue;
      const double w = segment_weight(s);
      w_sum += w;
      s_sum += w * boundary_work.projection(s + 1);
    }
    for (int s = count - 1; s >= 1; --s) {
      if (!wet_segment(s)) continue;
      const double w = segment_weight(s);
      w_sum += w;
      s_sum += w * boundary_work.projection(s);
    }
    const double mean = s_sum > 0.0 ? s_sum / w_sum : 0.0;
    for (int j = 1; j <= count; ++j) {
      const int n = ob.open_boundary_nodes(k, j);
      const bool moving = s_sum > 0.0 && h.wet_flag(n) == 1;
      h.velocity_x(n) = moving ? mean * boundary_tables.open_boundary_normal_x(k, j) : 0.0;
      h.velocity_y(n) = moving ? mean * boundary_tables.open_boundary_normal_y(k, j) : 0.0;
    }
  }
}

void apply_hq_boundary() {
  const OpenBoundaries& ob = open_boundaries;
  HydraulicState& h = hydraulics;
  for (int e = 1; e <= boundary_list_counts.hq_count; ++e) {
    const int k = ob.hq_boundary_list(e);
    const int count = ob.open_boundary_node_count(k);
    for (int j = 1; j <= count; ++j)
      boundary_work.depth(j) = h.flow_depth(ob.open_boundary_nodes(k, j));
    const auto active_segment = [&](int s) {
      return h.active_node_flag(ob.open_boundary_nodes(k, s)) == 1 &&
             h.active_node_flag(ob.open_boundary_nodes(k, s + 1)) == 1;
    };
    const auto node_speed = [&](int j) {
      const int n = ob.open_boundary_nodes(k, j);
      return std::sqrt(h.velocity_x(n) * h.velocity_x(n) + h.velocity_y(n) * h.velocity_y(n));
    };
    const auto segment_weight = [&](int s) {
      return 0.25 * geometry.open_boundary_segment_length(k, s) *
             (h.flow_depth(ob.open_boundary_nodes(k, s)) +
              h.flow_depth(ob.open_boundary_nodes(k, s + 1)));
    };
    double q = 0.0;
    for (int s = 1; s <= count - 1; ++s) {
      if (active_segment(s)) q += segment_weight(s) * node_speed(s + 1);
    }
    for (int s = count - 1; s >= 1; --s) {
      if (active_segment(s)) q += segment_weight(s) * node_speed(s);
    }
    const double a = ob.hq_coefficient_a(e);
    const double level = a != 0.0 ? std::sqrt(q / a) - ob.hq_coefficient_b(e) : 0.0;
    for (int j = 1; j <= count; ++j) {
      const int n = ob.open_boundary_nodes(k, j);
      if (h.active_node_flag(n) != 1) continue;
      h.flow_depth(n) = outlet_depth(level, mesh.bed_elevation(n), h.min_depth,
                                     node_speed(j) * boundary_work.depth(j));
    }
    const double out_x = boundary_tables.open_boundary_chord_sin(k);
    const double out_y = -boundary_tables.open_boundary_chord_cos(k);
    for (int j = 1; j <= count; ++j) {
      const int n = ob.open_boundary_nodes(k, j);
      if (h.active_node_flag(n) == 1) {
        const double u = node_speed(j) * boundary_work.depth(j) / h.flow_depth(n);
        h.velocity_x(n) = u * out_x;
        h.velocity_y(n) = u * out_y;
      } else {
        h.velocity_x(n) = 0.0;
        h.velocity_y(n) = 0.0;
      }
    }
  }
}

}  // namespace flow2d
