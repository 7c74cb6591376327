// The multigrid pressure solver: the level operators against their exact cases, TRIDIAG
// against a dense solve, the cycle counts of the driver, the convergence factor per cycle on
// manufactured discrete solutions, and the same iterates for any number of threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fields_m.h"
#include "grid_fixture.h"
#include "multigridp_m.h"

namespace {

using namespace les3d;
using les3d_test::FieldSetTest;
using les3d_test::GridSpec;

using Multigrid = FieldSetTest;

// rhs(0) = the discrete Laplacian (OPERATORP, ghosts from the codes) of a chosen field, whose
// interior is returned; phi(0) = 0.
Field manufacture(int seed) {
  Field& phi = mglevel(0).phi;
  les3d_test::fill_smooth(phi, seed);
  for (int k = 1; k <= kmax; ++k) {
    for (int j = 1; j <= jmax; ++j) {
      for (int i = 1; i <= imax; ++i) phi(i, j, k) += 0.01 * ((i * 7 + j * 13 + k * 29) % 11);
    }
  }
  OPERATORP(0);
  const Field exact = phi;
  for (int k = 1; k <= kmax; ++k) {
    for (int j = 1; j <= jmax; ++j) {
      for (int i = 1; i <= imax; ++i) mglevel(0).rhs(i, j, k) = mglevel(0).aphi(i, j, k);
    }
  }
  phi.fill(0.0);
  return exact;
}

// Residual norms before and after each of `cycles` cycles.
std::vector<double> cycle_norms(int cycles) {
  std::vector<double> norms;
  double norm0 = 0.0;
  DIVNORMP(0, norm0);
  norms.push_back(norm0);
  for (int n = 0; n < cycles; ++n) {
    MULTIGRIDP(0, igamma, ipres, iposts, coarsest_sweeps);
    OPERATORP(0);
    RESIDUALP(0);
    double rn = 0.0;
    RESNORMP(0, rn);
    norms.push_back(rn);
  }
  return norms;
}

// Mean reduction factor per cycle over the first five cycles (geometric mean).
double mean_factor(const std::vector<double>& norms) {
  return std::pow(norms[5] / norms[0], 1.0 / 5.0);
}

struct ConvergenceCase {
  const char* name;
  GridSpec grid;
};

// Manufactured discrete solutions with the conditions' codes (x periodic; y periodic or zero
// gradient; bottom and top +1, so that phi is fixed up to a constant, compared without its
// mean) and the example's cycle settings (V-cycle, 2 + 2 sweeps): the
// factor per cycle is measured (printed), pinned at 0.15 (measured 0.03 to 0.07), does not grow
// with the grid, and holds for cells four times flatter than wide (the direction the line
// smoother solves exactly).
TEST_F(Multigrid, ConvergenceFactorPerCycle) {
  const ConvergenceCase cases[] = {
      {"16^3 periodic sides",
       {.imax = 16, .jmax = 16, .kmax = 16, .dx = 1.0 / 16, .dy = 1.0 / 16, .dz = 1.0 / 16}},
      {"16^3 side walls",
       {.imax = 16,
        .jmax = 16,
        .kmax = 16,
        .dx = 1.0 / 16,
        .dy = 1.0 / 16,
        .dz = 1.0 / 16,
        .ybound = 1}},
      {"32^3 side walls",
       {.imax = 32,
        .jmax = 32,
        .kmax = 32,
        .dx = 1.0 / 32,
        .dy = 1.0 / 32,
        .dz = 1.0 / 32,
        .ybound = 1}},
      {"32 x 32 x 16, dz = dx / 4",
       {.imax = 32, .jmax = 32, .kmax = 16, .dx = 1.0 / 32, .dy = 1.0 / 32, .dz = 1.0 / 128}},
  };
  std::vector<double> factors;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    les3d_test::build_grid(c.grid);
    igamma = 1;
    ipres = 2;
    iposts = 2;
    const Field exact = manufacture(1);
    const auto norms = cycle_norms(6);
    const double factor = mean_factor(norms);
    std::printf("%s: mean factor per cycle %.4f, last %.4f\n", c.name, factor, norms[6] / norms[5]);
    EXPECT_LT(factor, 0.15);
    factors.push_back(factor);
    // The solution approaches the manufactured field (both without their means).
    double mean_phi = 0.0, mean_exact = 0.0;
    for (int k = 1; k <= kmax; ++k) {
      for (int j = 1; j <= jmax; ++j) {
        for (int i = 1; i <= imax; ++i) {
          mean_phi += mglevel(0).phi(i, j, k) / (imax * jmax * kmax);
          mean_exact += exact(i, j, k) / (imax * jmax * kmax);
        }
      }
    }
    double error = 0.0, size = 0.0;
    for (int k = 1; k <= kmax; ++k) {
      for (int j = 1; j <= jmax; ++j) {
        for (int i = 1; i <= imax; ++i) {
          error = std::max(error, std::abs((mglevel(0).phi(i, j, k) - mean_phi) -
                                           (exact(i, j, k) - mean_exact)));
          size = std::max(size, std::abs(exact(i, j, k)));
        }
      }
    }
    EXPECT_LT(error, 1e-4 * size);
    reset_module_data();
  }
  EXPECT_LT(factors[2], 1.5 * factors[1]);  // 32^3 no worse than 16^3 (with a margin)
}

// TRIDIAG against Gaussian elimination of the dense matrix; n = 1 and n = 2.
TEST(Tridiag, AgainstADenseSolve) {
  for (const int n : {1, 2, 7}) {
    std::vector<double> a(n + 1), b(n + 1), c(n + 1), d(n + 1), x(n + 1);
    std::vector<std::vector<double>> m(n, std::vector<double>(n + 1, 0.0));
    for (int k = 1; k <= n; ++k) {
      a[k] = 0.5 + 0.1 * k;
      c[k] = -0.25 * k;
      b[k] = -3.0 - 0.2 * k;
      d[k] = std::sin(k);
      m[k - 1][k - 1] = b[k];
      if (k > 1) m[k - 1][k - 2] = a[k];
      if (k < n) m[k - 1][k] = c[k];
      m[k - 1][n] = d[k];
    }
    for (int p = 0; p < n; ++p) {
      for (int r = p + 1; r < n; ++r) {
        const double f = m[r][p] / m[p][p];
        for (int q = p; q <= n; ++q) m[r][q] -= f * m[p][q];
      }
    }
    std::vector<double> dense(n);
    for (int r = n - 1; r >= 0; --r) {
      double s = m[r][n];
      for (int q = r + 1; q < n; ++q) s -= m[r][q] * dense[q];
      dense[r] = s / m[r][r];
    }
    const std::vector<double> a_before = a, c_before = c;
    TRIDIAG(n, a, b, c, d, x);
    for (int k = 1; k <= n; ++k) EXPECT_NEAR(x[k], dense[k - 1], 1e-14) << n << " " << k;
    EXPECT_EQ(a, a_before);
    EXPECT_EQ(c, c_before);
  }
}

// The level operators' cases: ghost codes, edges and corners of a linear field, the Laplacian
// of a constant, restriction of a constant, exact linear prolongation, odd counts.
TEST_F(Multigrid, LevelOperators) {
  les3d_test::build_grid({.imax = 6, .jmax = 6, .kmax = 4, .dx = 0.5, .dy = 0.25, .dz = 0.5});
  bcType[bc_p] = {0, 0, 1, 1, -1, 1};
  Field& phi = mglevel(0).phi;
  les3d_test::fill_smooth(phi, 3);
  phi(0, 0, 0) = 99.0;  // an edge cell: BOUNDARYP leaves it
  BOUNDARYP(0);
  for (int k = 1; k <= kmax; ++k) {
    for (int j = 1; j <= jmax; ++j) {
      EXPECT_EQ(phi(0, j, k), phi(imax, j, k));
      EXPECT_EQ(phi(imax + 1, j, k), phi(1, j, k));
    }
    for (int i = 1; i <= imax; ++i) {
      EXPECT_EQ(phi(i, 0, k), phi(i, 1, k));
      EXPECT_EQ(phi(i, jmax + 1, k), phi(i, jmax, k));
    }
  }
  for (int j = 1; j <= jmax; ++j) {
    EXPECT_EQ(phi(2, j, 0), -phi(2, j, 1));
    EXPECT_EQ(phi(2, j, kmax + 1), phi(2, j, kmax));
  }
  EXPECT_EQ(phi(0, 0, 0), 99.0);

  // A linear field with zero-gradient codes everywhere is not a solution of the face rule, so
  // the faces are set by hand to the linear continuation; BOUNDARYPRES then continues it
  // exactly into edges and corners (dyadic values).
  const auto linear = [](int i, int j, int k) { return 0.5 + 0.25 * i - 0.125 * j + 2.0 * k; };
  for (int k = 0; k <= kmax + 1; ++k) {
    for (int j = 0; j <= jmax + 1; ++j) {
      for (int i = 0; i <= imax + 1; ++i) phi(i, j, k) = linear(i, j, k);
    }
  }
  bcType[bc_p] = {1, 1, 1, 1, 1, 1};
  BOUNDARYPRES(0);  // faces become copies of the inner cells; edges and corners follow them
  for (int i = 1; i <= imax; ++i) {
    EXPECT_EQ(phi(i, 0, 0), phi(i, 0, 1) + phi(i, 1, 0) - phi(i, 1, 1));
  }
  EXPECT_EQ(phi(0, 0, 0), phi(1, 1, 0) + phi(0, 1, 1) + phi(1, 0, 1) - 2.0 * phi(1, 1, 1));
  EXPECT_EQ(phi(imax + 1, jmax + 1, kmax + 1),
            phi(imax, jmax, kmax + 1) + phi(imax + 1, jmax, kmax) + phi(imax, jmax + 1, kmax) -
                2.0 * phi(imax, jmax, kmax));

  // Laplacian of a constant with all codes +1: 0; with bottom -1: -2 phi / dz^2 in layer 1.
  phi.fill(3.0);
  OPERATORP(0);
  for (int k = 1; k <= kmax; ++k) EXPECT_EQ(mglevel(0).aphi(2, 3, k), 0.0);
  bcType[bc_p][bottom] = -1;
  OPERATORP(0);
  EXPECT_EQ(mglevel(0).aphi(2, 3, 1), -2.0 * 3.0 / (0.5 * 0.5));
  EXPECT_EQ(mglevel(0).aphi(2, 3, 2), 0.0);

  // Restriction of a constant residual; the coarse phi interior 0, its ghosts untouched.
  mglevel(0).res.fill(1.5);
  mglevel(-1).phi.fill(7.0);
  RESTRICTIONP(0);
  EXPECT_EQ(mglevel(-1).rhs(2, 2, 1), 1.5);
  EXPECT_EQ(mglevel(-1).phi(2, 2, 1), 0.0);
  EXPECT_EQ(mglevel(-1).phi(0, 2, 1), 7.0);

  // Prolongation of a coarse field linear in the cell-centre coordinates adds that field at
  // the fine centres wherever the coarse neighbours are interior (coarse cell centres at
  // (I - 1/2) 2 dx, fine at (i - 1/2) dx).
  bcType[bc_p] = {1, 1, 1, 1, 1, 1};
  Field& coarse = mglevel(-1).phi;
  const auto field = [](double x, double y, double z) { return 1.0 + 2.0 * x - 4.0 * y + 0.5 * z; };
  for (int k = 0; k <= kmax / 2 + 1; ++k) {
    for (int j = 0; j <= jmax / 2 + 1; ++j) {
      for (int i = 0; i <= imax / 2 + 1; ++i) {
        coarse(i, j, k) = field((i - 0.5) * 1.0, (j - 0.5) * 0.5, (k - 0.5) * 1.0);
      }
    }
  }
  phi.fill(0.0);
  PROLONGATIONP(0);
  // Fine cells whose coarse neighbours are interior: i 3..4, j 3..4, k 2..3 (imax 6: coarse 3).
  for (int k = 2; k <= 3; ++k) {
    for (int j = 3; j <= 4; ++j) {
      for (int i = 3; i <= 4; ++i) {
        EXPECT_DOUBLE_EQ(phi(i, j, k), field((i - 0.5) * 0.5, (j - 0.5) * 0.25, (k - 0.5) * 0.5))
            << i << " " << j << " " << k;
      }
    }
  }
  // A zero coarse interior adds nothing anywhere.
  coarse.fill(5.0);
  for (int k = 1; k <= kmax / 2; ++k) {
    for (int j = 1; j <= jmax / 2; ++j) {
      for (int i = 1; i <= imax / 2; ++i) coarse(i, j, k) = 0.0;
    }
  }
  phi.fill(0.0);
  PROLONGATIONP(0);
  for (double x : phi.data()) ASSERT_EQ(x, 0.0);
}

// Odd counts: 3 cells on level -1 (imax 6) and 1 on level -2; the third cell of level -1 is
// neither restricted from nor corrected.
TEST_F(Multigrid, OddCountsLeaveTheLastCell) {
  les3d_test::build_grid({.imax = 6, .jmax = 8, .kmax = 8});
  ASSERT_EQ(lmin, -2);
  MGLEVEL& level = mglevel(-1);
  level.res.fill(0.0);
  for (int k = 1; k <= 4; ++k) {
    for (int j = 1; j <= 4; ++j) level.res(3, j, k) = 1000.0;
  }
  RESTRICTIONP(-1);
  EXPECT_EQ(mglevel(-2).rhs(1, 1, 1), 0.0);
  level.phi.fill(0.0);
  mglevel(-2).phi.fill(1.0);
  PROLONGATIONP(-1);
  EXPECT_EQ(level.phi(3, 1, 1), 0.0);
  EXPECT_NE(level.phi(2, 1, 1), 0.0);
}

struct CycleCase {
  int kpoismax;
  double eps;
  int expected;
};

// The driver's exit tests: one cycle when kpoismax <= 0, at least two when >= 1, at most
// kpoismax + 1; both norms 0 (divergence-free prediction, phi 0): two cycles, phi stays 0.
TEST_F(Multigrid, CycleCounts) {
  const CycleCase cases[] = {{0, 1e-3, 1}, {-3, 1e-3, 1}, {1, 1e-3, 2}, {5, 1e-30, 6}, {5, 0.5, 2}};
  for (const auto& c : cases) {
    les3d_test::build_grid({.imax = 8, .jmax = 8, .kmax = 8, .ybound = 1});
    dens = 1000.0;
    dt = 0.01;
    igamma = 1;
    ipres = 2;
    iposts = 2;
    kpoismax = c.kpoismax;
    eps = c.eps;
    les3d_test::fill_smooth(u, 4);
    int npois = 0;
    POISSONP(npois);
    EXPECT_EQ(npois, c.expected) << c.kpoismax << " " << c.eps;
    reset_module_data();
  }
  les3d_test::build_grid({.imax = 8, .jmax = 8, .kmax = 8});
  dens = 1000.0;
  dt = 0.01;
  igamma = 2;
  kpoismax = 5;
  eps = 1e-8;
  int npois = 0;
  POISSONP(npois);
  EXPECT_EQ(npois, 2);
  for (double x : mglevel(0).phi.data()) ASSERT_EQ(x, 0.0);
}

// A level above the one-thread limit: the same iterates with 1 and 4 threads, bit for bit.
TEST_F(Multigrid, SameIteratesForAnyThreadCount) {
  std::vector<double> results[2];
  for (int run = 0; run < 2; ++run) {
    les3d_test::build_grid(
        {.imax = 48, .jmax = 24, .kmax = 32, .dx = 0.5, .dy = 0.5, .dz = 0.25, .ybound = 1});
    ASSERT_GE(48L * 24 * 32, parallel_cells);
    igamma = 2;
    ipres = 1;
    iposts = 1;
    omp_set_num_threads(run == 0 ? 1 : 4);
    manufacture(2);
    cycle_norms(2);
    results[run] = les3d_test::snapshot(mglevel(0).phi);
    reset_module_data();
  }
  ASSERT_EQ(results[0].size(), results[1].size());
  EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(double)),
            0);
}

}  // namespace
