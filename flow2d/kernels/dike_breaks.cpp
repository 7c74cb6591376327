// Dike breaks: the ground of a group's nodes is lowered once, at a given time or when the water
// next to the group rises above a given level. A wet node keeps its water level and its unit
// discharge, so the breach fills from the water around it.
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

// Lowers node n to ground z; a dry node after the break has wet age `dry_age`.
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
  // New ground at or above (or just below) the water level: the node is dry rather than
  // scaling its velocity by a zero, negative or tiny depth.
  if (depth > h.min_depth && new_depth > h.min_depth) {
    const double ratio = depth / new_depth;
    h.velocity_x(n) *= ratio;
    h.velocity_y(n) *= ratio;
    h.flow_depth(n) = new_depth;
    h.wet_flag(n) = 1;
    h.wet_age(n) = 1;
    return;
  }
  h.flow_depth(n) = 0.0;
  h.velocity_x(n) = 0.0;
  h.velocity_y(n) = 0.0;
  h.wet_flag(n) = 0;
  for (int c = 1; c <= sediment.class_count; ++c) sediment.suspended_concentration(n, c) = 0.0;
  h.wet_age(n) = dry_age;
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
