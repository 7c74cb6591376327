// Eddy viscosity at the cell forcing points: nut sampled at the image point of the cell
// centre beyond its nearest bed point, scaled linearly with the distance from the bed so
// that it vanishes there.
#pragma once

#include "footpoint_m.h"

namespace les3d {

// Sets `value`, the eddy viscosity of the forcing cell (i, j, k), from the wall treatment
// (VISCWALL when iibm is 0, VISCWALLIDW otherwise). Returns false (value untouched) when the
// corner search finds no bed point.
bool FORCINGVISC(int i, int j, int k, double& value);

// nut at P from the trilinear sample after marching to an all-fluid stencil of cells, times
// dist / (dist + |d|); 0 within 1e-6 of the bed. The march is capped at the domain height
// (nut 0 at the cap, as when nothing usable is found).
double VISCWALL(const Point3& p, const Point3& b);
// nut at P from the inverse-distance weighting over the 6 x 6 x 6 box of cells, halved; 0
// within 1e-6 of the bed.
double VISCWALLIDW(const Point3& p, const Point3& b);

}  // namespace les3d
