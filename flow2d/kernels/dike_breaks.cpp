// Dike breaks: the ground of a group's nodes is set once to a given elevation, at a given time
// or when the water next to the group rises above a given level. A wet node whose new ground
// stays below its water keeps its level and its unit discharge, so a lowered node gains the
// water of the fall. A break loses no water: what a raised ground leaves no room for goes to
// the wet nodes around the node, with its grains.
#include "dike_breaks.h"

#include <algorithm>

#include "flow2d_state.h"

namespace flow2d {

namespace {

// Per group of each kind: 1 once it has broken. Not kept in the restart file.
struct DikeBreakDone {
  Table1D<int> by_time{1, max_dike_groups};
  Table1D<int> by_level{1, max_dike_groups};
};

DikeBreakDone dike_break_done;

// Water level of a group that no active neighbour reaches.
constexpr double no_level = static_cast<double>(-99999.9f);  // -99999.8984375

// Spreads `volume` (m3) of node n's water, with its grains, over the wet nodes around n, each
// depth raised alike (the water measured over node_water_area, as the depth update keeps it);
// false (nothing changed) when no wet node is around n.
bool give_water_around(int n, double volume) {
  HydraulicState& h = hydraulics;
  const NeighbourList& around = neighbours.node_neighbours;
  const auto receives = [&](int k) {
    return k != n && h.wet_flag(k) == 1 && h.flow_depth(k) > h.min_depth;
  };
  double area = 0.0;
  for (int j = 1; j <= around.count(n); ++j) {
    const int k = around.list(n, j);
    if (receives(k)) area += h.node_water_area(k);
  }
  if (!(area > 0.0)) return false;
  const double rise = volume / area;
  for (int j = 1; j <= around.count(n); ++j) {
    const int k = around.list(n, j);
    if (!receives(k)) continue;
    const double depth = h.flow_depth(k);
    for (int c = 1; c <= sediment.class_count; ++c) {
      double& ck = sediment.suspended_concentration(k, c);
      ck = (ck * depth + sediment.suspended_concentration(n, c) * rise) / (depth + rise);
    }
    h.flow_depth(k) = depth + rise;
  }
  return true;
}

// Sets node n's ground to z; a dry node after the break has wet age `dry_age`.
void lower_node(int n, double z, int dry_age) {
  HydraulicState& h = hydraulics;
  const double depth = h.flow_depth(n);
  const double new_depth = depth + mesh.bed_elevation(n) - z;
  mesh.bed_elevation(n) = z;
  sediment.bed_change(n) = 0.0;
  // The breached ground is the node's ground from now on: the records show it as the initial
  // elevation (on a fixed bed the only ground they hold), and on a movable bed the elevation
  // stays the initial elevation plus its change (reset to 0 here).
  sediment.initial_bed_elevation(n) = z;
  if (depth > h.min_depth && new_depth > h.min_depth) {
    const double ratio = depth / new_depth;
    h.velocity_x(n) *= ratio;
    h.velocity_y(n) *= ratio;
    h.flow_depth(n) = new_depth;
    h.wet_flag(n) = 1;
    h.wet_age(n) = 1;
    // A ground raised under the water: the water above the kept level goes around, or stays
    // on the node (its depth kept) where no wet node is around.
    if (new_depth < depth &&
        !give_water_around(n, (depth - new_depth) * h.node_water_area(n))) {
      h.flow_depth(n) = depth;
    }
    return;
  }
  // New ground at or above (or just below) the water level, or a dry node: the node is dry
  // rather than scaling its velocity by a zero, negative or tiny depth. Its water goes to the
  // wet nodes around it, or stays on it where none is around.
  h.velocity_x(n) = 0.0;
  h.velocity_y(n) = 0.0;
  h.wet_flag(n) = 0;
  h.wet_age(n) = dry_age;
  if (depth > 0.0 && !give_water_around(n, depth * h.node_water_area(n))) return;
  h.flow_depth(n) = 0.0;
  for (int c = 1; c <= sediment.class_count; ++c) sediment.suspended_concentration(n, c) = 0.0;
}

void break_group(const DikeBreakKind& kind, int i, int dry_age) {
  for (int m = 1; m <= kind.node_count(i); ++m) {
    lower_node(kind.nodes(i, m), kind.ground_elevation(i), dry_age);
  }
}

// Highest water level among the active neighbours of the group's nodes.
double group_water_level(const DikeBreakKind& kind, int i) {
  const NeighbourList& around = neighbours.node_neighbours;
  const HydraulicState& h = hydraulics;
  double level = no_level;
  for (int m = 1; m <= kind.node_count(i); ++m) {
    const int n = kind.nodes(i, m);
    for (int k = 1; k <= around.count(n); ++k) {
      const int j = around.list(n, k);
      if (h.active_node_flag(j) == 1) {
        level = std::max(level, mesh.bed_elevation(j) + h.flow_depth(j));
      }
    }
  }
  return level;
}

}  // namespace

void set_up_dike_breaks() {
  for (int i = 1; i <= max_dike_groups; ++i) {
    dike_break_done.by_time(i) = 0;
    dike_break_done.by_level(i) = 0;
  }
}

void apply_dike_breaks() {
  const DikeBreakKind& by_time = dike_break_groups.by_time;
  for (int i = 1; i <= group_counts.dike_by_time; ++i) {
    if (dike_break_done.by_time(i) != 0 || !(by_time.trigger(i) < run_control.current_time)) {
      continue;
    }
    dike_break_done.by_time(i) = 1;
    break_group(by_time, i, 0);
  }
  const DikeBreakKind& by_level = dike_break_groups.by_level;
  for (int i = 1; i <= group_counts.dike_by_level; ++i) {
    if (dike_break_done.by_level(i) != 0) continue;
    if (!(group_water_level(by_level, i) > by_level.trigger(i))) continue;
    dike_break_done.by_level(i) = 1;
    break_group(by_level, i, 1);
  }
}

}  // namespace flow2d
