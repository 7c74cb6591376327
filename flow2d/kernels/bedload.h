// Bedload direction and bed update.
#pragma once

namespace flow2d {

// Friction velocity, near-bed velocity and class bedload.
void compute_bedload_flux();
// Bed change from the bedload divergence.
void update_bed_elevation();

// Direction of a land boundary at a node (x, y) whose wall neighbours are a (ahead along the
// wall) and b (behind): the unit vector from b to a. A wall that turns at the node by more
// than 45 degrees is a corner (`straight` false): bedload along either wall would cross the
// other, so none moves there.
constexpr double wall_corner_cos = 0.7071067811865476;  // cos 45 degrees
struct WallDirection {
  bool straight = false;
  double cos = 0.0;
  double sin = 0.0;
};
WallDirection wall_direction(double x, double y, double xa, double ya, double xb, double yb);
// At every land-boundary node the class bedloads keep only their part along the wall (none
// at a corner), so that no bedload crosses the land boundary.
void keep_bedload_off_land_boundary();

}  // namespace flow2d
