// The driving body force from the discharge through the west face.
#include "forces_m.h"

#include "fields_m.h"

namespace les3d {

void FORCES() {
  double discharge_measured = 0.0;
#pragma omp parallel
  {
    // Each row's sum is added in row order, so that the discharge (and fx) does not depend
    // on the number of threads.
#pragma omp for schedule(dynamic, 1) ordered
    for (int j = 1; j <= jmax; ++j) {
      const double zbar = 0.5 * (zb(0, j) + zb(1, j));
      double row = 0.0;
      for (int k = 1; k <= kmax; ++k) {
        if (flagU(0, j, k) == -1) continue;
        row += face_discharge(uo(0, j, k), dy, zmin + static_cast<double>(k) * dz, zbar, dz);
      }
#pragma omp ordered
      discharge_measured += row;
    }
  }
  fx = (discharge - discharge_measured) * discharge_gain;
  fy = 0.0;
  // Water of one density in a closed box: gravity is balanced entirely by the hydrostatic
  // pressure and moves nothing. It is carried by that pressure (added to the result pressure
  // by the projection), not by the predictor: a weight added to every w and then taken out
  // by the projection is left in at the bed's forcing points and the side walls' rows, which
  // overwrite w in between, and sets still water moving there.
  fz = 0.0;
}

}  // namespace les3d
