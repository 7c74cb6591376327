// Smagorinsky eddy viscosity: strain rates from the face velocities with four-point edge
// means for the cross derivatives, the wall value at cell forcing points, ghost layers.
#include "smagorinsky_m.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "fields_m.h"
#include "forcingvisc_m.h"
#include "immersing_m.h"

namespace les3d {

namespace {

// Ghost rules of one cell-centred line: `adjacent` and `opposite` interior values, code c.
inline double strain_ghost(int c, double adjacent, double opposite) {
  // Weighs the adjacent value by |c| and the opposite one by 1 - |c|: code 0 copies the opposite
  // interior value (the periodic partner), and codes +1 and -1 both copy the adjacent value.
  const double a = std::abs(c);
  return a * adjacent + (1.0 - a) * opposite;
}
// Traced for adjacent = 2e-3: code +1 gives (1 - 1) x opposite - 1 x 2e-3 = -2e-3, so the ghost
// and the inner cell average to 0 on the face; code -1 gives +2e-3; code 0 gives the opposite
// value.
inline double nut_ghost(int c, double adjacent, double opposite) {
  return (1.0 - std::abs(c)) * opposite - static_cast<double>(c) * adjacent;
}

// The six strain fields that the three ghost passes walk with the same rule; nut is handled apart
// because its rule differs.
Field* const strain_arrays[] = {&strain11, &strain22, &strain33, &strain12, &strain13, &strain23};

// An orphaned omp for, so it must run inside a parallel region; each thread writes whole k planes
// of its own. Normal rates are one-cell face differences. Each cross rate takes the mean of four
// face values on either side of the cell centre, for example un and us for du/dy, and differences
// them over one cell size. At the edge cells the loop reads the ghost layers of u, v and w
// (indices 0 and max+1).
void interior_strain(double coefficient) {
#pragma omp for schedule(static)
  for (int k = 1; k <= kmax; ++k) {
    for (int j = 1; j <= jmax; ++j) {
      for (int i = 1; i <= imax; ++i) {
        const double s11 = (u(i, j, k) - u(i - 1, j, k)) / dx;
        const double s22 = (v(i, j, k) - v(i, j - 1, k)) / dy;
        const double s33 = (w(i, j, k) - w(i, j, k - 1)) / dz;
        const double un =
            0.25 * (u(i, j, k) + u(i - 1, j, k) + u(i, j + 1, k) + u(i - 1, j + 1, k));
        const double us =
            0.25 * (u(i, j, k) + u(i - 1, j, k) + u(i, j - 1, k) + u(i - 1, j - 1, k));
        const double ve =
            0.25 * (v(i, j, k) + v(i, j - 1, k) + v(i + 1, j, k) + v(i + 1, j - 1, k));
        const double vw =
            0.25 * (v(i, j, k) + v(i, j - 1, k) + v(i - 1, j, k) + v(i - 1, j - 1, k));
        const double s12 = 0.5 * ((un - us) / dy + (ve - vw) / dx);
        const double ut =
            0.25 * (u(i, j, k) + u(i - 1, j, k) + u(i, j, k + 1) + u(i - 1, j, k + 1));
        const double ub =
            0.25 * (u(i, j, k) + u(i - 1, j, k) + u(i, j, k - 1) + u(i - 1, j, k - 1));
        const double we =
            0.25 * (w(i, j, k) + w(i, j, k - 1) + w(i + 1, j, k) + w(i + 1, j, k - 1));
        const double ww =
            0.25 * (w(i, j, k) + w(i, j, k - 1) + w(i - 1, j, k) + w(i - 1, j, k - 1));
        const double s13 = 0.5 * ((ut - ub) / dz + (we - ww) / dx);
        const double vt =
            0.25 * (v(i, j, k) + v(i, j - 1, k) + v(i, j, k + 1) + v(i, j - 1, k + 1));
        const double vb =
            0.25 * (v(i, j, k) + v(i, j - 1, k) + v(i, j, k - 1) + v(i, j - 1, k - 1));
        const double wn =
            0.25 * (w(i, j, k) + w(i, j, k - 1) + w(i, j + 1, k) + w(i, j + 1, k - 1));
        const double ws =
            0.25 * (w(i, j, k) + w(i, j, k - 1) + w(i, j - 1, k) + w(i, j - 1, k - 1));
        const double s23 = 0.5 * ((vt - vb) / dz + (wn - ws) / dy);
        strain11(i, j, k) = s11;
        strain22(i, j, k) = s22;
        strain33(i, j, k) = s33;
        strain12(i, j, k) = s12;
        strain13(i, j, k) = s13;
        strain23(i, j, k) = s23;
        strainabs(i, j, k) = strain_magnitude(s11, s22, s33, s12, s13, s23);
        // nut = (cs Delta)^2 |S|: with Delta = 0.01 m and cs = 0.1 the coefficient is 1e-6 m^2, so
        // |S| = 10 1/s gives nut = 1e-5 m^2/s.
        nut(i, j, k) = coefficient * strainabs(i, j, k);
      }
    }
  }
}

// Cell forcing points take the wall value; a cell whose search finds no bed point is
// counted, and the run stops after the loop (no exit from a worker thread).
void forcing_cells(std::atomic<int>& failures) {
#pragma omp for schedule(static)
  // The implicit barrier that ends the loop in interior_strain has passed, so every interior nut
  // is written before this loop starts. The && means FORCINGVISC is called only for cells with
  // flagP 0. The relaxed increment is enough because the count is read only after the parallel
  // region joins.
  for (int k = 1; k <= kmax; ++k) {
    for (int j = 1; j <= jmax; ++j) {
      for (int i = 1; i <= imax; ++i) {
        if (flagP(i, j, k) == 0 && !FORCINGVISC(i, j, k, nut(i, j, k))) {
          failures.fetch_add(1, std::memory_order_relaxed);
        }
      }
    }
  }
}

// Sets both x ghost faces over the full j and k ranges, ghost rows included, from the interior
// columns 1 and imax. The barrier that ends the loop lets ghosts_y then read these values at i = 0
// and imax + 1.
void ghosts_x() {
  const int cw = bcType[bc_p][west];
  const int ce = bcType[bc_p][east];
#pragma omp for schedule(static)
  for (int k = 0; k <= kmax + 1; ++k) {
    for (int j = 0; j <= jmax + 1; ++j) {
      for (Field* s : strain_arrays) {
        Field& f = *s;
        // The west ghost's opposite partner is column imax and the east ghost's is column 1, the
        // wrap of a periodic pair.
        f(0, j, k) = strain_ghost(cw, f(1, j, k), f(imax, j, k));
        f(imax + 1, j, k) = strain_ghost(ce, f(imax, j, k), f(1, j, k));
      }
      nut(0, j, k) = nut_ghost(cw, nut(1, j, k), nut(imax, j, k));
      nut(imax + 1, j, k) = nut_ghost(ce, nut(imax, j, k), nut(1, j, k));
    }
  }
}

// Its i range 0..imax+1 reads the x ghosts just written, so the edge cells along z end with the y
// rule applied over the x result.
void ghosts_y() {
  const int cs_ = bcType[bc_p][south];
  const int cn = bcType[bc_p][north];
#pragma omp for schedule(static)
  for (int k = 0; k <= kmax + 1; ++k) {
    for (int i = 0; i <= imax + 1; ++i) {
      for (Field* s : strain_arrays) {
        Field& f = *s;
        f(i, 0, k) = strain_ghost(cs_, f(i, 1, k), f(i, jmax, k));
        f(i, jmax + 1, k) = strain_ghost(cn, f(i, jmax, k), f(i, 1, k));
      }
      nut(i, 0, k) = nut_ghost(cs_, nut(i, 1, k), nut(i, jmax, k));
      nut(i, jmax + 1, k) = nut_ghost(cn, nut(i, jmax, k), nut(i, 1, k));
    }
  }
}

// The last pass, and it runs over the full i and j ranges, so it writes the final values of every
// edge and corner that touches a z face.
void ghosts_z() {
  const int cb = bcType[bc_p][bottom];
  const int ct = bcType[bc_p][top];
#pragma omp for schedule(static)
  for (int j = 0; j <= jmax + 1; ++j) {
    for (int i = 0; i <= imax + 1; ++i) {
      for (Field* s : strain_arrays) {
        Field& f = *s;
        f(i, j, 0) = strain_ghost(cb, f(i, j, 1), f(i, j, kmax));
        f(i, j, kmax + 1) = strain_ghost(ct, f(i, j, kmax), f(i, j, 1));
      }
      nut(i, j, 0) = nut_ghost(cb, nut(i, j, 1), nut(i, j, kmax));
      nut(i, j, kmax + 1) = nut_ghost(ct, nut(i, j, kmax), nut(i, j, 1));
    }
  }
}

}  // namespace

// Delta is the cube root of the cell volume; dx = dy = dz gives Delta = dx.
void SMAGORINSKY() {
  const double delta = std::cbrt(dx * dy * dz);
  // Shared by all threads; only the count matters, not which cells failed.
  std::atomic<int> failures{0};
#pragma omp parallel
  {
    const double coefficient = (cs * delta) * (cs * delta);
    interior_strain(coefficient);
    forcing_cells(failures);
    ghosts_x();
    ghosts_y();
    ghosts_z();
  }
  // Checked on the calling thread after the region has joined; any single failed cell stops the
  // run.
  if (failures.load() != 0) stop_search("immrsing visc could not find the minimum point");
}

}  // namespace les3d
