// The forcing pass of the immersed-boundary bed: every u, v and w forcing point (flag 0) gets
// the wall-law velocity of its nearest bed point on the surface of bed patches, found by a
// local search over patches, patch edges and patch corners.
#pragma once

#include <cstdint>

#include "footpoint_m.h"

namespace les3d {

// Imposes the wall law at every forcing point of u (k = 1..kmax), v (k = 1..kmax) and w
// (k = 1..kmax - 1). A point whose search finds no bed point stops the pass after the loop in
// which it was met: the first such point in loop order is reported with its handler's message,
// the pause follows and the run stops.
void IMMERSING();

// The handlers: the point (i, j, k) of u, v or w; `value` receives the component. Each
// returns false (value untouched) when its search accepts no candidate.
bool FORCINGU(int i, int j, int k, double& value);
bool FORCINGV(int i, int j, int k, double& value);
bool FORCINGW(int i, int j, int k, double& value);

// Nearest bed point of a point straight above the patch corner (i, j) (a w point or a cell
// centre): the four patches around the corner, the four edges from it, then the corner.
bool corner_search(int i, int j, const Point3& p, Point3& bed);
// Nearest bed point of a u point above the middle of the edge between centres (i, j) and
// (i+1, j), and of a v point above the edge between (i, j) and (i, j+1).
bool edge_search_u(int i, int j, const Point3& p, Point3& bed);
bool edge_search_v(int i, int j, const Point3& p, Point3& bed);

// The wall law that the options choose (iibm 0: trilinear, ibed 0: smooth).
void wall_velocity(const Point3& p, const Point3& bed, Point3& velocity);

// Stops the run with `message`, the pause first (on the calling thread, after the loop).
[[noreturn]] void stop_search(const char* message);

}  // namespace les3d
