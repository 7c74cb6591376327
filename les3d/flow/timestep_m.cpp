// The adaptive time step from the CFL rule, a minimum over the interior cells.
#include "timestep_m.h"

#include <limits>

#include "fields_m.h"

namespace les3d {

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
  dt = smallest;
}

}  // namespace les3d
