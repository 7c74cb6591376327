// Continuity half step: u.grad h + h div u with the new velocities and the depths of the
// start of the step, the bottom inflows, and the depth update with its clipping at
// min_depth.
// The per-step loops are also compiled for AVX2 and AVX-512 and the variant is chosen at run
// time; each operation is rounded the same way on every variant (no contraction into fused
// multiply-adds), so the results do not depend on the machine.
#include "continuity.h"

#include <algorithm>

#include "element_terms.h"
#include "lanes.h"
#include "flow2d_state.h"
#include "level_boundaries.h"

namespace flow2d {

namespace {

constexpr int entry(int a, int b) { return a + 3 * (b - 1); }

// Work lists of the depth update: the clipped nodes of a pass with their deficits.
struct ClipLists {
  Table1D<int> node{1, max_nodes};
  Table1D<double> deficit{1, max_nodes};
  Table1D<int> marked{1, max_nodes};
};
ClipLists clip_lists;

bool element_active(int e) {
  const Table1D<int>& a = hydraulics.active_node_flag;
  return a(mesh.element_node1(e)) == 1 && a(mesh.element_node2(e)) == 1 &&
         a(mesh.element_node3(e)) == 1;
}

// Sum of A/3 over the elements around node n whose three nodes are active.
double active_area_around(int n) {
  const NeighbourList& ne = neighbours.node_elements;
  double area = 0.0;
  for (int m = 1; m <= ne.count(n); ++m) {
    const int e = ne.list(n, m);
    if (element_active(e)) area += geometry.element_third_area(e);
  }
  return area;
}

// Raises every active node below min_depth to it and lists it; returns the count.
int clip_active_nodes() {
  HydraulicState& h = hydraulics;
  int listed = 0;
  for (int n = 1; n <= mesh.node_count; ++n) {
    if (h.active_node_flag(n) != 1 || !(h.flow_depth(n) < h.min_depth)) continue;
    ++listed;
    clip_lists.node(listed) = n;
    clip_lists.deficit(listed) = h.min_depth - h.flow_depth(n);
    h.flow_depth(n) = h.min_depth;
  }
  return listed;
}

// Takes the water each listed node gained back from its second ring: receivers deeper than
// rewet_depth (and active when `active_receivers`), in proportion to their active areas.
// Depths are lowered as they stand, so later nodes see earlier changes. A receiver that is
// not active can be lowered below the floor of the depth update: it stops at 0.
void redistribute(int listed, bool active_receivers) {
  HydraulicState& h = hydraulics;
  const NeighbourList& second = neighbours.node_second_neighbours;
  for (int k = 1; k <= listed; ++k) {
    const int p = clip_lists.node(k);
    const double volume = clip_lists.deficit(k) * active_area_around(p);
    int receivers = 0;
    double weight = 0.0;
    for (int m = 1; m <= second.count(p); ++m) {
      const int r = second.list(p, m);
      if (!(h.flow_depth(r) > h.rewet_depth)) continue;
      if (active_receivers && h.active_node_flag(r) != 1) continue;
      ++receivers;
      weight += active_area_around(r);
    }
    if (receivers == 0 || !(weight > 0.0)) continue;
    const double drop = volume / weight;
    for (int m = 1; m <= second.count(p); ++m) {
      const int r = second.list(p, m);
      if (!(h.flow_depth(r) > h.rewet_depth)) continue;
      if (h.active_node_flag(r) == 1) {
        h.flow_depth(r) -= drop;
      } else if (!active_receivers) {
        h.flow_depth(r) = std::max(0.0, h.flow_depth(r) - drop);
      }
    }
  }
}

}  // namespace

void apply_bottom_inflow() {
  const InflowKind& in = inflow_groups.bottom;
  HydraulicState& h = hydraulics;
  const double t = run_control.current_time;
  const bool update_step = run_control.wet_dry_step_counter == run_control.step_period;
  for (int i = 1; i <= group_counts.bottom_inflow_entries; ++i) {
    const int rows = in.hydrograph_length(i);
    if (rows < 1 || t < in.time(i, 1) || t > in.time(i, rows)) continue;
    const double q = time_series_value(in.time, in.discharge, i, rows, t);
    const int e = in.place(i);
    const int nodes[3] = {mesh.element_node1(e), mesh.element_node2(e), mesh.element_node3(e)};
    if (update_step && q > 0.0) {
      for (const int n : nodes) {
        if (h.flow_depth(n) < h.min_depth) {
          h.flow_depth(n) = h.min_depth;
          h.wet_flag(n) = 1;
          h.wet_age(n) = 1;
        }
      }
    }
    for (const int n : nodes) {
      if (h.flow_depth(n) != 0.0) element_terms.continuity_residual(n) -= q * one_third;
    }
  }
}

[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void sum_continuity_terms() {
  renew_available_element_tables();
  ElementTerms& t = element_terms;
  const AvailableElementTables& lt = t.list_tables;
  const ElementWork& w = element_work;
  const HydraulicState& h = hydraulics;
  const unsigned out_lines = ElementTerms::continuity_lines;
  const unsigned in_lines = lt.continuity_lines;
  // Whole blocks eight elements side by side, each element's terms then added to its nodes
  // in list order; the positions after the last whole block one by one.
  const int in_blocks = h.available_element_count / block_width * block_width;
  for (int i0 = 1; i0 <= in_blocks; i0 += block_width) {
    for (int l = 0; l < block_width; ++l) {
      prefetch_records(i0 + l + record_prefetch_distance, out_lines, in_lines);
    }
    const Lanes dhdx = load_lanes(&t.element_depth_gradient_x(i0));
    const Lanes dhdy = load_lanes(&t.element_depth_gradient_y(i0));
    Lanes div{};
    Lanes gk[4];
    for (int k = 1; k <= 3; ++k) {
      const Lanes u = load_lanes(&w.element_node_velocity_x(i0, k));
      const Lanes v = load_lanes(&w.element_node_velocity_y(i0, k));
      div += load_lanes(&lt.record(AvailableElementTables::shape_dx_first + k - 1, i0)) * u +
             load_lanes(&lt.record(AvailableElementTables::shape_dy_first + k - 1, i0)) * v;
      gk[k] = u * dhdx + v * dhdy;
    }
    Lanes term[4];
    for (int a = 1; a <= 3; ++a) {
      const Lanes sum = load_lanes(&lt.record(lt.mass_plan_slot[entry(a, 1)], i0)) * gk[1] +
                        load_lanes(&lt.record(lt.mass_plan_slot[entry(a, 2)], i0)) * gk[2] +
                        load_lanes(&lt.record(lt.mass_plan_slot[entry(a, 3)], i0)) * gk[3];
      term[a] = sum + load_lanes(&t.element_depth_moment(a, i0)) * div;
    }
    for (int l = 0; l < block_width; ++l) {
      const int i = i0 + l;
      t.continuity_residual(h.available_elements.node1(i)) += term[1][l];
      t.continuity_residual(h.available_elements.node2(i)) += term[2][l];
      t.continuity_residual(h.available_elements.node3(i)) += term[3][l];
    }
  }
  for (int i = in_blocks + 1; i <= h.available_element_count; ++i) {
    prefetch_records(i + record_prefetch_distance, out_lines, in_lines);
    const double dhdx = t.element_depth_gradient_x(i);
    const double dhdy = t.element_depth_gradient_y(i);
    double div = 0.0;
    double gk[4];
    for (int k = 1; k <= 3; ++k) {
      const double u = w.element_node_velocity_x(i, k);
      const double v = w.element_node_velocity_y(i, k);
      div += lt.shape_dx(k, i) * u + lt.shape_dy(k, i) * v;
      gk[k] = u * dhdx + v * dhdy;
    }
    const int nodes[4] = {0, h.available_elements.node1(i), h.available_elements.node2(i),
                          h.available_elements.node3(i)};
    for (int a = 1; a <= 3; ++a) {
      const double sum = lt.mass_plan_area(entry(a, 1), i) * gk[1] +
                         lt.mass_plan_area(entry(a, 2), i) * gk[2] +
                         lt.mass_plan_area(entry(a, 3), i) * gk[3];
      t.continuity_residual(nodes[a]) += sum + t.element_depth_moment(a, i) * div;
    }
  }
}

[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void
update_depth_continuity() {
  HydraulicState& h = hydraulics;
  const ElementTerms& t = element_terms;
  const double dt = run_control.time_step;
  const int nodes = mesh.node_count;

  // Pass 1: the explicit update, clipped at min_depth.
  int listed = 0;
  for (int n = 1; n <= nodes; ++n) {
    if (h.active_node_flag(n) != 1 || h.node_lumped_area(n) == 0.0) continue;
    const double depth = h.flow_depth(n) - (t.continuity_residual(n) + h.wet_dry_exchange_rate(n)) *
                                               dt / h.node_lumped_area(n);
    if (depth < h.min_depth) {
      h.flow_depth(n) = h.min_depth;
      ++listed;
      clip_lists.node(listed) = n;
      clip_lists.deficit(listed) = h.min_depth - depth;
    } else {
      h.flow_depth(n) = depth;
    }
  }
  redistribute(listed, true);

  // Pass 2: nodes the redistribution took below min_depth.
  listed = clip_active_nodes();
  redistribute(listed, false);

  // Pass 3: what is still missing, from the whole wet domain.
  listed = clip_active_nodes();
  if (listed == 0) return;
  double volume = 0.0;
  for (int k = 1; k <= listed; ++k) {
    volume += clip_lists.deficit(k) * active_area_around(clip_lists.node(k));
  }
  for (int n = 1; n <= nodes; ++n) {
    clip_lists.marked(n) = h.flow_depth(n) > h.rewet_depth && h.active_node_flag(n) == 1 ? 1 : 0;
  }
  double weight = 0.0;
  bool fed = false;
  const NeighbourList& ne = neighbours.node_elements;
  for (int n = 1; n <= nodes; ++n) {
    if (clip_lists.marked(n) != 1) continue;
    for (int m = 1; m <= ne.count(n); ++m) {
      const int e = ne.list(n, m);
      if (!element_active(e)) continue;
      const int a = mesh.element_node1(e);
      const int b = mesh.element_node2(e);
      const int c = mesh.element_node3(e);
      if (h.flow_depth(a) > h.rewet_depth && h.flow_depth(b) > h.rewet_depth &&
          h.flow_depth(c) > h.rewet_depth) {
        weight += geometry.element_third_area(e);
        fed = true;
      }
    }
  }
  if (!fed) return;
  for (int n = 1; n <= nodes; ++n) {
    if (clip_lists.marked(n) == 1) {
      h.flow_depth(n) = std::max(h.min_depth, h.flow_depth(n) - volume / weight);
    }
  }
}

}  // namespace flow2d
