// The three momentum predictors, each one shared loop over its points.
#include "velocity_m.h"

#include <cstdlib>

namespace les3d {

// Each u point reads only uo, vo, wo and nut and writes only Hu, Huo and u at that point, so the k
// planes split across threads without overlap. last_i drops column imax when the east code is
// nonzero.
void XVELOCITY() {
  const MomentumConstants c{visc, dx, dy, dz, fx};
  const int last_i = imax - std::abs(bcType[bc_u][east]);
#pragma omp parallel for schedule(static)
  for (int k = 1; k <= kmax; ++k) {
    for (int j = 1; j <= jmax; ++j) {
      for (int i = 1; i <= last_i; ++i) {
        // Huo has to take the old Hu before Hu is overwritten, or the Adams-Bashforth step would
        // use the new H twice.
        Huo(i, j, k) = Hu(i, j, k);
        Hu(i, j, k) = x_momentum(uo, vo, wo, nut, c, i, j, k);
        u(i, j, k) = adams_bashforth(uo(i, j, k), Hu(i, j, k), Huo(i, j, k), dt);
      }
    }
  }
}

// The loop nest runs i outermost, but because points are independent, the order does not change
// the result.
void YVELOCITY() {
  const MomentumConstants c{visc, dx, dy, dz, fy};
  const int last_j = jmax - std::abs(bcType[bc_v][north]);
#pragma omp parallel for schedule(static)
  for (int i = 1; i <= imax; ++i) {
    for (int k = 1; k <= kmax; ++k) {
      for (int j = 1; j <= last_j; ++j) {
        Hvo(i, j, k) = Hv(i, j, k);
        Hv(i, j, k) = y_momentum(uo, vo, wo, nut, c, i, j, k);
        v(i, j, k) = adams_bashforth(vo(i, j, k), Hv(i, j, k), Hvo(i, j, k), dt);
      }
    }
  }
}

void ZVELOCITY() {
  const MomentumConstants c{visc, dx, dy, dz, fz};
  // With top code 0 (periodic) the loop reaches k = kmax; any nonzero code stops it at kmax - 1.
  const int last_k = kmax - std::abs(bcType[bc_w][top]);
#pragma omp parallel for schedule(static)
  for (int i = 1; i <= imax; ++i) {
    for (int k = 1; k <= last_k; ++k) {
      for (int j = 1; j <= jmax; ++j) {
        Hwo(i, j, k) = Hw(i, j, k);
        Hw(i, j, k) = z_momentum(uo, vo, wo, nut, c, i, j, k);
        w(i, j, k) = adams_bashforth(wo(i, j, k), Hw(i, j, k), Hwo(i, j, k), dt);
      }
    }
  }
}

}  // namespace les3d
