// Smagorinsky eddy viscosity at the cell centres: the strain-rate tensor S of the resolved
// flow, |S| = sqrt(2 S_ij S_ij) and nut = (cs Delta)^2 |S| with Delta = (dx dy dz)^(1/3).
#pragma once

#include <cmath>

namespace les3d {

// Strain components and nut of every interior cell; FORCINGVISC imposes nut at the cell
// forcing points; then the ghost layers, x, then y, then z (the later passes win at edges):
// strain components copy the opposite interior value on a periodic face (p code 0) and the
// adjacent one otherwise; nut copies the opposite value on code 0, is the negated adjacent
// value on +1 (vanishing on the face) and the adjacent value on -1.
void SMAGORINSKY();

// |S| from the six components (1/s).
inline double strain_magnitude(double s11, double s22, double s33, double s12, double s13,
                               double s23) {
  return std::sqrt(2.0 *
                   (s11 * s11 + s22 * s22 + s33 * s33 + 2.0 * (s12 * s12 + s13 * s13 + s23 * s23)));
}

}  // namespace les3d
