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

// Depth of a node of an outlet held at a level (an H-Q boundary with A = 0): the water below
// the level, the minimum depth where the ground stands above it, and never less than the
// critical depth of the unit discharge the node carries. Where the level lies below that (a
// bed raised at the outlet, or water leaving over a bank above the level) the outflow is
// supercritical and takes its depth from upstream, as at a free overfall; imposing the lower
// level there would scale the node's speed up by the fall in depth without bound.
double outlet_depth(double level, double bed, double min_depth, double unit_discharge) {
  const double below_level = level - min_depth >= bed ? level - bed : min_depth;
  const double critical = std::cbrt(unit_discharge * unit_discharge / gravity);
  return std::max(below_level, critical);
}

// Stage-discharge outlet e (A > 0) lets out what its curve gives for the level of the water
// standing at it: over its active segments, with S = sum of L (h_s + h_s+1) / 2 the section
// and H the mean level over it, Q = A (H + B)^2 while H is above -B and none otherwise, so the
// outlet's level is sqrt(Q / A) - B for the discharge Q leaving through it. Every active node
// takes the velocity Q / S along the outward normal of the chord, by which the boundary passes
// Q (the rule's discharge sum), no node above the critical flow of its depth. The depths are
// the water's own: the outlet neither makes nor takes water, and none enters through it. The
// discharge follows the level, which moves slowly, so the outlet settles on its curve where a
// level taken from the discharge, steep near Q = 0, drives the flow in and out.
void let_out_by_curve(int e) {
  const OpenBoundaries& ob = open_boundaries;
  HydraulicState& h = hydraulics;
  const int k = ob.hq_boundary_list(e);
  const int count = ob.open_boundary_node_count(k);
  double section = 0.0;
  double level_sum = 0.0;
  for (int s = 1; s <= count - 1; ++s) {
    const int a = ob.open_boundary_nodes(k, s);
    const int b = ob.open_boundary_nodes(k, s + 1);
    if (h.active_node_flag(a) != 1 || h.active_node_flag(b) != 1) continue;
    const double part =
        0.5 * geometry.open_boundary_segment_length(k, s) * (h.flow_depth(a) + h.flow_depth(b));
    section += part;
    level_sum +=
        part * 0.5 *
        (h.flow_depth(a) + mesh.bed_elevation(a) + h.flow_depth(b) + mesh.bed_elevation(b));
  }
  double speed = 0.0;
  if (section > 0.0) {
    const double head = level_sum / section + ob.hq_coefficient_b(e);
    speed = head > 0.0 ? ob.hq_coefficient_a(e) * head * head / section : 0.0;
  }
  const double out_x = boundary_tables.open_boundary_chord_sin(k);
  const double out_y = -boundary_tables.open_boundary_chord_cos(k);
  for (int j = 1; j <= count; ++j) {
    const int n = ob.open_boundary_nodes(k, j);
    // The critical speed of its depth is the most a node lets water out at.
    const double u =
        h.active_node_flag(n) == 1 ? std::min(speed, std::sqrt(gravity * h.flow_depth(n))) : 0.0;
    h.velocity_x(n) = u * out_x;
    h.velocity_y(n) = u * out_y;
  }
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
    if (ob.hq_coefficient_a(e) != 0.0) {
      let_out_by_curve(e);
      continue;
    }
    // A = 0: the level 0, whatever the flow.
    const int k = ob.hq_boundary_list(e);
    const int count = ob.open_boundary_node_count(k);
    for (int j = 1; j <= count; ++j)
      boundary_work.depth(j) = h.flow_depth(ob.open_boundary_nodes(k, j));
    const auto node_speed = [&](int j) {
      const int n = ob.open_boundary_nodes(k, j);
      return std::sqrt(h.velocity_x(n) * h.velocity_x(n) + h.velocity_y(n) * h.velocity_y(n));
    };
    for (int j = 1; j <= count; ++j) {
      const int n = ob.open_boundary_nodes(k, j);
      if (h.active_node_flag(n) != 1) continue;
      h.flow_depth(n) = outlet_depth(0.0, mesh.bed_elevation(n), h.min_depth,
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

void hold_hq_outflow() {
  for (int e = 1; e <= boundary_list_counts.hq_count; ++e) {
    if (open_boundaries.hq_coefficient_a(e) != 0.0) let_out_by_curve(e);
  }
}

}  // namespace flow2d
