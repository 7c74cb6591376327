// The adaptive time step from the CFL rule, a minimum over the interior cells, kept inside the
// limits of the explicit scheme: the discharge controller and the viscous stress with the
// eddy viscosity.
#include "timestep_m.h"

#include <algorithm>
#include <limits>

#include "fields_m.h"
#include "forces_m.h"

namespace les3d {

namespace {

// The cross-section of the flow through the west face (m^2): the height above the bed of
// every face point that is not solid, as the discharge controller measures it.
double controlled_section() {
  double section = 0.0;
  for (int j = 1; j <= jmax; ++j) {
    const double zbar = 0.5 * (zb(0, j) + zb(1, j));
    for (int k = 1; k <= kmax; ++k) {
      if (flagU(0, j, k) == -1) continue;
      section += face_discharge(1.0, dy, zmin + static_cast<double>(k) * dz, zbar, dz);
    }
  }
  return section;
}

// The largest eddy viscosity of the interior cells (m^2/s).
double largest_eddy_viscosity() {
  double largest = 0.0;
#pragma omp parallel for schedule(static) reduction(max : largest)
  for (int k = 1; k <= kmax; ++k) {
    for (int j = 1; j <= jmax; ++j) {
      for (int i = 1; i <= imax; ++i) largest = std::max(largest, nut(i, j, k));
    }
  }
  return largest;
}

}  // namespace

void TIMESTEP() {
  dt = largest_time_step;
  const double inverse_squares = 1.0 / (dx * dx) + 1.0 / (dy * dy) + 1.0 / (dz * dz);
  double smallest = dt;
#pragma omp parallel
  {
    const double viscous_rate = visc * inverse_squares;
    double partial = std::numeric_limits<double>::max();
#pragma omp for schedule(static)
    for (int k = 1; k <= kmax; ++k) {
      for (int j = 1; j <= jmax; ++j) {
        for (int i = 1; i <= imax; ++i) {
          const double rate = cell_rate(u(i - 1, j, k), u(i, j, k), v(i, j - 1, k), v(i, j, k),
                                        w(i, j, k - 1), w(i, j, k), dx, dy, dz, viscous_rate);
          partial = std::min(partial, cfl / rate);
        }
      }
    }
#pragma omp critical(les3d_timestep)
    smallest = std::min(smallest, partial);
  }
  dt = std::min({smallest,
                 controller_step_limit(discharge_gain, controlled_section()),
                 viscous_step_limit(visc + largest_eddy_viscosity(), inverse_squares)});
}

}  // namespace les3d
