// Classification of every grid point as fluid (1), forcing point (0) or solid (-1) from the
// cell-centre bed zb: a point below the bed is solid, a fluid point with a solid neighbour in
// the same array is a forcing point; ghost layers from the boundary-type table.
#pragma once

namespace les3d {

// Rewrites flagU, flagV, flagW and flagP (every element but the edges of the low face-form
// ghost layers: flagU(-1, j, k) with j or k on a ghost row, and likewise for flagV at j = -1
// and flagW at k = -1, which keep what they held). Depends only on zb, zmin, dz and bcType.
void FLAGDETER();

// The classification of one point: -1 when the point lies strictly below the bed (a bed
// that is not a number counts as above every point), 1 otherwise.
inline int classify_point(double height, double bed) { return height >= bed ? 1 : -1; }

}  // namespace les3d
