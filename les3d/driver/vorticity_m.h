// Vorticity magnitude and the Q criterion at the cell centres, for the outputs only.
#pragma once

#include <cmath>

namespace les3d {

// Fills vorticity (1/s) and coherent (Q, 1/s^2) in every interior cell from u, v, w as they
// stand, then their ghost layers from the pressure's codes: x, then y, then z, a periodic face
// copying the opposite interior value, any other code the adjacent one.
void VORTICITY();

// The nine velocity gradients of one cell (1/s).
struct VelocityGradient {
  double ux, uy, uz, vx, vy, vz, wx, wy, wz;
};
VelocityGradient velocity_gradient(int i, int j, int k);

inline double vorticity_magnitude(const VelocityGradient& g) {
  const double a = g.wy - g.vz;
  const double b = g.uz - g.wx;
  const double c = g.vx - g.uy;
  return std::sqrt(a * a + b * b + c * c);
}

// Q = -1/2 du_i/dx_j du_j/dx_i.
inline double q_criterion(const VelocityGradient& g) {
  return -0.5 * (g.ux * g.ux + g.vy * g.vy + g.wz * g.wz + 2.0 * g.wy * g.vz + 2.0 * g.wx * g.uz +
                 2.0 * g.vx * g.uy);
}

}  // namespace les3d
