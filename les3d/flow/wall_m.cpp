// Side-wall functions: log-law values in the wall rows, u first, then w.
#include "wall_m.h"

#include <cmath>

#include "fields_m.h"

namespace les3d {

namespace {

// jw is the wall row that is written, and js the row it samples. y1 is the wall row's cell-centre
// distance, half a cell from the wall.
void wall_rows(int jw, int js) {
  const double z0 = roughness_length(dgrain);
  const double y1 = 0.5 * dy;
  const double y2 = 0.5 * dy + 0.5 * dy + dy;
#pragma omp parallel
  {
#pragma omp for schedule(static)
    for (int k = 1; k <= kmax; ++k) {
      for (int i = 1; i <= imax; ++i) {
        const double us = u(i, js, k);
        // The mean of the four w faces around the u point gives w there, and the speed combines it
        // with u.
        const double wbar =
            0.25 * (w(i, js, k) + w(i + 1, js, k) + w(i, js, k - 1) + w(i + 1, js, k - 1));
        u(i, jw, k) = wall_row_value(us, std::sqrt(us * us + wbar * wbar), y1, y2, z0);
      }
    }
#pragma omp for schedule(static)
    for (int k = 1; k <= kmax; ++k) {
      for (int i = 1; i <= imax; ++i) {
        const double ws = w(i, js, k);
        const double ubar =
            0.25 * (u(i, js, k) + u(i, js, k + 1) + u(i - 1, js, k) + u(i - 1, js, k + 1));
        w(i, jw, k) = wall_row_value(ws, std::sqrt(ubar * ubar + ws * ws), y1, y2, z0);
      }
    }
  }
}

}  // namespace

// South wall: row 1 is set from row 2; WALLN mirrors this with rows jmax and jmax - 1.
void WALLS() { wall_rows(1, 2); }
void WALLN() { wall_rows(jmax, jmax - 1); }

}  // namespace les3d
