// Projection and divergence check.
#include "correction_m.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "console.h"
#include "fields_m.h"
#include "forces_m.h"
#include "platform.h"

namespace les3d {

void CORRECTION() {
  const Field& phi0 = mglevel(0).phi;
#pragma omp parallel
  {
    // The step's pressure: phi of the projection and the hydrostatic pressure that carries
    // gravity (the predictor adds no weight), so that the result pressure holds the weight of
    // the water as it would if gravity acted on the predicted velocity.
#pragma omp for schedule(static)
    for (int i = 0; i <= imax + 1; ++i) {
      for (int k = 0; k <= kmax + 1; ++k) {
        const double weight =
            hydrostatic_pressure(dens, gravity, zmax, zmin + (static_cast<double>(k) - 0.5) * dz);
        for (int j = 0; j <= jmax + 1; ++j) p(i, j, k) = p(i, j, k) + (phi0(i, j, k) + weight);
      }
    }
    const double r = dt / dens;
#pragma omp for schedule(static)
    for (int i = 0; i <= imax; ++i) {
      for (int k = 1; k <= kmax; ++k) {
        for (int j = 1; j <= jmax; ++j) {
          u(i, j, k) = u(i, j, k) - r * (phi0(i + 1, j, k) - phi0(i, j, k)) / dx;
        }
      }
    }
#pragma omp for schedule(static)
    for (int i = 1; i <= imax; ++i) {
      for (int k = 1; k <= kmax; ++k) {
        for (int j = 0; j <= jmax; ++j) {
          v(i, j, k) = v(i, j, k) - r * (phi0(i, j + 1, k) - phi0(i, j, k)) / dy;
        }
      }
    }
#pragma omp for schedule(static)
    for (int i = 1; i <= imax; ++i) {
      for (int k = 0; k <= kmax; ++k) {
        for (int j = 1; j <= jmax; ++j) {
          w(i, j, k) = w(i, j, k) - r * (phi0(i, j, k + 1) - phi0(i, j, k)) / dz;
        }
      }
    }
  }
}

void DIVERGENCE() {
  divmax = 0.0;
  divsum = 0.0;
  double largest = 0.0;
  long offending = 0;
  long not_a_number = 0;
#pragma omp parallel for schedule(static) reduction(max : largest) \
    reduction(+ : offending, not_a_number)
  for (int i = 1; i <= imax; ++i) {
    double partial = 0.0;
    for (int j = 1; j <= jmax; ++j) {
      for (int k = 1; k <= kmax; ++k) {
        const double d = cell_divergence(u(i, j, k), u(i - 1, j, k), v(i, j, k), v(i, j - 1, k),
                                         w(i, j, k), w(i, j, k - 1), dx, dy, dz);
        partial += d;
        largest = std::max(largest, std::abs(d));
        if (std::abs(d) > divergence_limit) ++offending;
        if (std::isnan(d)) ++not_a_number;
      }
    }
    plane_sums(i) = partial;
  }
  // The plane sums are added in index order: the same total for any number of threads.
  for (int i = 1; i <= imax; ++i) divsum += plane_sums(i);
  // A maximum passes over a divergence that is not a number; the progress line shows it.
  divmax = not_a_number > 0 ? std::numeric_limits<double>::quiet_NaN() : std::max(divmax, largest);
  if (offending == 0) return;

  // Report on this thread, in index order, each line followed by the pause.
  for (int i = 1; i <= imax; ++i) {
    for (int j = 1; j <= jmax; ++j) {
      for (int k = 1; k <= kmax; ++k) {
        const double d = cell_divergence(u(i, j, k), u(i - 1, j, k), v(i, j, k), v(i, j - 1, k),
                                         w(i, j, k), w(i, j, k - 1), dx, dy, dz);
        if (std::abs(d) > divergence_limit) {
          print_line({std::int64_t{i}, std::int64_t{j}, std::int64_t{k}});
          platform::wait_for_enter();
        }
      }
    }
  }
}

}  // namespace les3d
