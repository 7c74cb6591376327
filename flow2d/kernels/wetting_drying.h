// Wetting and drying.
#pragma once

#include <span>
#include <utility>

namespace flow2d {

// The wet/dry task of every step_period steps.
void rewet_dry_nodes();
// Clears the marks below, at the start of a run.
void reset_inflow_fed_nodes();
// Marks nodes an inflow brings water to: until the next wet/dry task they flood the dry
// ground around them whatever their wet age.
void note_inflow_fed_nodes(std::span<const int> nodes);
// Between the tasks: wets the dry ground that the water of nodes an inflow feeds stands above
// (by the rewetting depth), as the task's wetting test does, with the water for it taken
// from the wet elements around; true when a node was wetted.
bool flood_from_inflow_fed_nodes();
// What the momentum half does with the velocity of a node on the wet/dry front: keeps only
// its component along the front, stops it, or keeps all of it.
enum class FrontRule { slide, stop, keep };
// Wet nodes on the wet/dry front, with what the momentum half does with each of them.
void find_waterline_nodes();
// The rule of entry k of waterline_nodes, decided when the list is built, since the list and
// the available elements change only together. A node keeps its velocity at the inner corner
// of a notch of dry ground, beside a front node that only its velocity can feed.
FrontRule waterline_rule(int k);
// The direction (cos, sin) of the chord from node f to node s: that of a waterline node's
// front, from its first front neighbour to its second, or of a wall node's wall.
std::pair<double, double> chord_direction(int f, int s);

// Sector test of a waterline node p between its front neighbours f and s: the angle from s
// to f counted counter-clockwise below the limit stops the node.
bool waterline_sector_stops(double xp, double yp, double xf, double yf, double xs, double ys);
// Whether the dry ground at waterline node p lies in a notch: the wet sector from s to f
// exceeds half a turn by as much as the stop limit exceeds a quarter turn.
bool waterline_notch(double xp, double yp, double xf, double yf, double xs, double ys);

// Whether wall node n is a corner: the wall turns there between its two wall neighbours by a
// sector below the limit, so that, all wet, it stops.
bool wall_corner(int n);

// Wet-age bound 10 trunc(e / |U| / DT / 10 + 0.05) of a ring edge e (m) at speed |U|,
// limited to `cap` (in double, before any conversion).
double waterline_age_bound(double edge, double speed, double time_step, double cap);

}  // namespace flow2d
