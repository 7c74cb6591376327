// A small field set for tests of single routines: counts, spacings, boundary codes of the
// conditions, every array created and initialised; poisoning and field comparison helpers.
#pragma once

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "fields_m.h"
#include "main_program.h"

namespace les3d_test {

struct GridSpec {
  int imax = 6, jmax = 4, kmax = 4;
  double dx = 0.25, dy = 0.5, dz = 0.25;
  double zmin = 0.0;
  int xbound = 0, ybound = 0, zbound = 0;
};

// Builds the field set of `spec` from the program-start state, fluid at rest, bed at zmin.
inline void build_grid(const GridSpec& spec) {
  using namespace les3d;
  reset_module_data();
  set_floating_point_mode();
  imax = spec.imax;
  jmax = spec.jmax;
  kmax = spec.kmax;
  dx = spec.dx;
  dy = spec.dy;
  dz = spec.dz;
  xmin = 0.0;
  ymin = 0.0;
  zmin = spec.zmin;
  xmax = imax * dx;
  ymax = jmax * dy;
  zmax = zmin + kmax * dz;
  store_boundary_types(spec.xbound, spec.ybound, spec.zbound);
  LEVELCOUNT();
  ALLOCATION();
  iinitial = 2;
  INITIAL();
  zb.fill(zmin);
}

// A smooth field value at point (i, j, k), different for each `seed`.
inline double smooth(int i, int j, int k, int seed) {
  return std::sin(0.7 * i + 1.3 * j + 0.4 * seed) * std::cos(0.9 * k - 0.2 * seed) + 0.1 * seed;
}

inline void fill_smooth(les3d::Field& f, int seed) {
  for (int k = f.k_lo(); k <= f.k_hi(); ++k) {
    for (int j = f.j_lo(); j <= f.j_hi(); ++j) {
      for (int i = f.i_lo(); i <= f.i_hi(); ++i) f(i, j, k) = smooth(i, j, k, seed);
    }
  }
}

// Every element of a table, for bit-for-bit comparisons.
template <typename Table>
std::vector<typename std::remove_cvref_t<decltype(*std::declval<Table>().data().data())>> snapshot(
    const Table& t) {
  return {t.data().begin(), t.data().end()};
}

// Releases the field set when a test ends.
struct FieldSetTest : ::testing::Test {
  void TearDown() override {
    les3d::reset_module_data();
    omp_set_num_threads(2);
  }
};

}  // namespace les3d_test
