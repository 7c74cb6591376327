// Vorticity magnitude and the Q criterion at the cell centres from the nine velocity
// gradients of each cell (cross gradients as differences of four-point face means), then
// the ghost layers x, y, z (periodic copy on code 0, zero gradient otherwise).
#include "vorticity_m.h"

#include <cmath>
#include <cstdlib>

#include "fields_m.h"

namespace les3d {

namespace {

// For codes 0 and ±1 the weights are 0 or 1: a weight of 0 copies the opposite interior value
// (periodic), a weight of 1 the adjacent one. With first 2 and last 5, a_low 0 gives low 5 and
// a_low 1 gives low 2.
void ghost_pair(double a_low, double a_high, double& low, double& high, double first, double last) {
  low = a_low * first + (1.0 - a_low) * last;
  high = a_high * last + (1.0 - a_high) * first;
}

}  // namespace

void VORTICITY() {
  // Taking absolute values lets a wall code of -1 weigh like +1, so it gives the zero-gradient
  // copy.
  const double aw = std::abs(bcType[bc_p][west]), ae = std::abs(bcType[bc_p][east]);
  const double as = std::abs(bcType[bc_p][south]), an = std::abs(bcType[bc_p][north]);
  const double ab = std::abs(bcType[bc_p][bottom]), at = std::abs(bcType[bc_p][top]);
#pragma omp parallel
  {
#pragma omp for schedule(static)
    // velocity_gradient reads u, v and w one index beyond the cell in every direction, so their
    // ghost layers must already hold values before this call.
    for (int k = 1; k <= kmax; ++k) {
      for (int j = 1; j <= jmax; ++j) {
        for (int i = 1; i <= imax; ++i) {
          const VelocityGradient g = velocity_gradient(i, j, k);
          vorticity(i, j, k) = vorticity_magnitude(g);
          coherent(i, j, k) = q_criterion(g);
        }
      }
    }
    // Each omp for ends with an implicit barrier, so the y pass reads finished x ghosts and the z
    // pass reads finished y ghosts. The ghost rows and layers in this range are overwritten by the
    // later passes, which set the edges and corners.
    for (Field* f : {&vorticity, &coherent}) {
      Field& x = *f;
#pragma omp for schedule(static)
      for (int k = 0; k <= kmax + 1; ++k) {
        for (int j = 0; j <= jmax + 1; ++j) {
          ghost_pair(aw, ae, x(0, j, k), x(imax + 1, j, k), x(1, j, k), x(imax, j, k));
        }
      }
    }
    for (Field* f : {&vorticity, &coherent}) {
      Field& x = *f;
#pragma omp for schedule(static)
      for (int k = 0; k <= kmax + 1; ++k) {
        for (int i = 0; i <= imax + 1; ++i) {
          ghost_pair(as, an, x(i, 0, k), x(i, jmax + 1, k), x(i, 1, k), x(i, jmax, k));
        }
      }
    }
    for (Field* f : {&vorticity, &coherent}) {
      Field& x = *f;
#pragma omp for schedule(static)
      for (int j = 0; j <= jmax + 1; ++j) {
        for (int i = 0; i <= imax + 1; ++i) {
          ghost_pair(ab, at, x(i, j, 0), x(i, j, kmax + 1), x(i, j, 1), x(i, j, kmax));
        }
      }
    }
  }
}

VelocityGradient velocity_gradient(int i, int j, int k) {
  VelocityGradient g{};
  // u(i) and u(i-1) lie on the two x faces of cell i, so their difference spans exactly one cell.
  g.ux = (u(i, j, k) - u(i - 1, j, k)) / dx;
  g.vy = (v(i, j, k) - v(i, j - 1, k)) / dy;
  g.wz = (w(i, j, k) - w(i, j, k - 1)) / dz;
  // The u(i,j,k) and u(i-1,j,k) terms cancel, leaving
  // (u(i,j+1)+u(i-1,j+1)-u(i,j-1)-u(i-1,j-1))/(4dy): a u that grows by c*dy per row gives
  // 4c*dy/(4dy) = c.
  g.uy = (0.25 * (u(i, j + 1, k) + u(i, j, k) + u(i - 1, j, k) + u(i - 1, j + 1, k)) -
          0.25 * (u(i, j - 1, k) + u(i, j, k) + u(i - 1, j, k) + u(i - 1, j - 1, k))) /
         dy;
  g.uz = (0.25 * (u(i, j, k + 1) + u(i, j, k) + u(i - 1, j, k) + u(i - 1, j, k + 1)) -
          0.25 * (u(i, j, k - 1) + u(i, j, k) + u(i - 1, j, k) + u(i - 1, j, k - 1))) /
         dz;
  g.vx = (0.25 * (v(i + 1, j, k) + v(i, j, k) + v(i, j - 1, k) + v(i + 1, j - 1, k)) -
          0.25 * (v(i - 1, j, k) + v(i, j, k) + v(i, j - 1, k) + v(i - 1, j - 1, k))) /
         dx;
  g.vz = (0.25 * (v(i, j, k + 1) + v(i, j, k) + v(i, j - 1, k) + v(i, j - 1, k + 1)) -
          0.25 * (v(i, j, k - 1) + v(i, j, k) + v(i, j - 1, k) + v(i, j - 1, k - 1))) /
         dz;
  g.wx = (0.25 * (w(i + 1, j, k) + w(i, j, k) + w(i, j, k - 1) + w(i + 1, j, k - 1)) -
          0.25 * (w(i - 1, j, k) + w(i, j, k) + w(i, j, k - 1) + w(i - 1, j, k - 1))) /
         dx;
  g.wy = (0.25 * (w(i, j + 1, k) + w(i, j, k) + w(i, j, k - 1) + w(i, j + 1, k - 1)) -
          0.25 * (w(i, j - 1, k) + w(i, j, k) + w(i, j, k - 1) + w(i, j - 1, k - 1))) /
         dy;
  return g;
}

}  // namespace les3d
