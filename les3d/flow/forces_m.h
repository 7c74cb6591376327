// The driving body force: a proportional controller that pushes the discharge through the
// west face towards the requested one, fx = 100 (discharge - Q); fy = 0; fz = 0 (gravity is
// carried by the hydrostatic pressure, see hydrostatic_pressure).
#pragma once

#include <algorithm>

namespace les3d {

// Controller gain (1/(m^2 s)): a discharge error in m^3/s gives an acceleration in m/s^2.
inline constexpr double discharge_gain = 100.0;

// Sets fx, fy, fz for the step from uo on the west face (i = 0) over every point that is not
// solid; each point counts with its height above the mean bed of the two cells beside the
// face, capped at dz (no lower clamp).
void FORCES();

// Discharge through one west-face point (m^3/s): velocity times width times the height of
// the face cell above the mean bed zbar, at most dz; `layer_top` = zmin + k dz.
inline double face_discharge(double velocity, double dy, double layer_top, double zbar, double dz) {
  return velocity * dy * std::min(layer_top - zbar, dz);
}

}  // namespace les3d

namespace les3d {

// The hydrostatic pressure (Pa) of water of density `dens` under gravity `gravity` at the
// height `z`, 0 at the top of the domain `zmax`: the pressure that balances the weight of the
// water and that the step's pressure of the projection no longer holds.
inline double hydrostatic_pressure(double dens, double gravity, double zmax, double z) {
  return dens * gravity * (zmax - z);
}

}  // namespace les3d
