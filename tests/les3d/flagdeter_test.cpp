// Point classification: the flags by layer over a flat bed, a bed exactly at a point's
// height, a bed below the grid, periodic ghosts, the never-written elements, the result for
// any number of threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>

#include "fields_m.h"
#include "flagdeter_m.h"
#include "grid_fixture.h"

namespace {

using namespace les3d;
using les3d_test::FieldSetTest;
using les3d_test::GridSpec;

using Flags = FieldSetTest;

// Whether an element of a velocity flag array is one that FLAGDETER never writes: the edges
// of the low face-form ghost layer.
bool never_written(const FlagField* f, int i, int j, int k) {
  if (f == &flagU) return i == -1 && (j == 0 || j == jmax + 1 || k == 0 || k == kmax + 1);
  if (f == &flagV) return j == -1 && (i == 0 || i == imax + 1 || k == 0 || k == kmax + 1);
  if (f == &flagW) return k == -1 && (i == 0 || i == imax + 1 || j == 0 || j == jmax + 1);
  return false;
}

template <typename Check>
void for_each_element(Check check) {
  for (FlagField* f : {&flagU, &flagV, &flagW, &flagP}) {
    for (int k = f->k_lo(); k <= f->k_hi(); ++k) {
      for (int j = f->j_lo(); j <= f->j_hi(); ++j) {
        for (int i = f->i_lo(); i <= f->i_hi(); ++i) check(f, i, j, k);
      }
    }
  }
}

// The Part's flat bed: zb 0.3, zmin 0, dz 0.25, codes of magnitude 1 at bottom and top (side
// walls too): u, v and p points solid at k = 1 (z 0.125), forcing at k = 2 (0.375), fluid
// above; w points solid at k = 0 and 1 (z 0 and 0.25), forcing at k = 2 (0.5); the bottom
// ghosts copy the layer above them.
TEST_F(Flags, FlatBedByLayer) {
  les3d_test::build_grid({.imax = 4, .jmax = 3, .kmax = 4, .ybound = 1, .zbound = 1});
  zb.fill(0.3);
  FLAGDETER();
  const int expected_cell[] = {-1, -1, 0, 1, 1, 1};   // k = 0..5
  const int expected_w[] = {-1, -1, -1, 0, 1, 1, 1};  // k = -1..5
  for (int j = 1; j <= jmax; ++j) {
    for (int i = 1; i <= imax; ++i) {
      for (int k = 0; k <= kmax + 1; ++k) {
        EXPECT_EQ(flagP(i, j, k), expected_cell[k]) << i << j << k;
        EXPECT_EQ(flagU(i, j, k), expected_cell[k]) << i << j << k;
        EXPECT_EQ(flagV(i, j, k), expected_cell[k]) << i << j << k;
      }
      for (int k = -1; k <= kmax + 1; ++k) EXPECT_EQ(flagW(i, j, k), expected_w[k + 1]) << k;
    }
  }
  EXPECT_EQ(flagU(0, 1, 2), 0);   // the west boundary face is in the forcing range
  EXPECT_EQ(flagU(-1, 1, 2), 0);  // its periodic ghost: face imax - 1
}

// A point exactly at the bed height is fluid, and a forcing point over a solid one; a fluid
// point with no solid neighbour in its own array stays 1 even beside a solid cell centre.
TEST_F(Flags, BedExactlyAtAPoint) {
  les3d_test::build_grid({.imax = 4, .jmax = 3, .kmax = 4});
  zb.fill(0.5);  // the w face k = 2 lies at 0.5
  FLAGDETER();
  EXPECT_EQ(flagW(1, 1, 1), -1);
  EXPECT_EQ(flagW(1, 1, 2), 0);
  EXPECT_EQ(flagW(1, 1, 3), 1);
  EXPECT_EQ(flagP(1, 1, 2), -1);  // 0.375 below 0.5
  EXPECT_EQ(flagP(1, 1, 3), 0);
  // One u column with the bed lowered: its points at k = 2 are fluid next to solid u points
  // of the neighbours only through their own array.
  reset_module_data();
  les3d_test::build_grid({.imax = 4, .jmax = 3, .kmax = 4});
  zb.fill(-1.0);
  zb(2, 2) = 0.3;  // cell (2, 2): p points below 0.3 solid
  FLAGDETER();
  EXPECT_EQ(flagP(2, 2, 1), -1);
  EXPECT_EQ(flagP(2, 2, 2), 0);
  EXPECT_EQ(flagP(1, 2, 1), 0);  // beside the solid cell centre
  // u at (2, 2, 1): bed (0.3 + -1) / 2 = -0.35 below 0.125: fluid; its u neighbours are fluid
  // (beds -0.35 and -1), so it stays 1 although the cell centre (2, 2, 1) beside it is solid.
  EXPECT_EQ(flagU(2, 2, 1), 1);
}

// A bed below zmin: every written element 1; elements never written keep what they held.
// A bed above zmax: every written element -1. Prior contents change only the never-written
// elements.
TEST_F(Flags, BedBelowAndAboveTheGridAndPriorContents) {
  les3d_test::build_grid({.imax = 4, .jmax = 3, .kmax = 2, .ybound = 1});
  for (FlagField* f : {&flagU, &flagV, &flagW, &flagP}) f->fill(7);
  zb.fill(-1.0);
  FLAGDETER();
  for_each_element([](const FlagField* f, int i, int j, int k) {
    ASSERT_EQ((*f)(i, j, k), never_written(f, i, j, k) ? 7 : 1) << i << " " << j << " " << k;
  });
  zb.fill(5.0);
  FLAGDETER();
  for_each_element([](const FlagField* f, int i, int j, int k) {
    if (!never_written(f, i, j, k)) {
      ASSERT_EQ((*f)(i, j, k), -1) << i << " " << j << " " << k;
    }
  });

  // A wavy bed from two different prior contents.
  for (int j = 0; j <= jmax + 1; ++j) {
    for (int i = 0; i <= imax + 1; ++i) zb(i, j) = 0.3 + 0.2 * std::sin(1.1 * i + 0.7 * j);
  }
  for (FlagField* f : {&flagU, &flagV, &flagW, &flagP}) f->fill(-5);
  FLAGDETER();
  const auto first_u = les3d_test::snapshot(flagU);
  const auto first_w = les3d_test::snapshot(flagW);
  const auto first_p = les3d_test::snapshot(flagP);
  for (FlagField* f : {&flagU, &flagV, &flagW, &flagP}) f->fill(3);
  FLAGDETER();
  for_each_element([&](const FlagField* f, int i, int j, int k) {
    if (never_written(f, i, j, k)) {
      ASSERT_EQ((*f)(i, j, k), 3);
    }
  });
  FLAGDETER();  // twice with the same inputs: identical
  std::size_t n = 0;
  for (int k = flagU.k_lo(); k <= flagU.k_hi(); ++k) {
    for (int j = flagU.j_lo(); j <= flagU.j_hi(); ++j) {
      for (int i = flagU.i_lo(); i <= flagU.i_hi(); ++i, ++n) {
        if (!never_written(&flagU, i, j, k)) {
          ASSERT_EQ(flagU(i, j, k), first_u[n]);
        }
      }
    }
  }
  EXPECT_EQ(les3d_test::snapshot(flagP), first_p);
  n = 0;
  for (int k = flagW.k_lo(); k <= flagW.k_hi(); ++k) {
    for (int j = flagW.j_lo(); j <= flagW.j_hi(); ++j) {
      for (int i = flagW.i_lo(); i <= flagW.i_hi(); ++i, ++n) {
        if (!never_written(&flagW, i, j, k)) {
          ASSERT_EQ(flagW(i, j, k), first_w[n]);
        }
      }
    }
  }
}

// Periodic bottom and top codes for p: the bottom ghost of flagP takes layer kmax and the top
// ghost layer 1, so a fluid top layer over a solid bottom layer becomes a forcing layer.
// Periodic south and north: flagU(i, 0, k) takes row jmax. A NaN bed counts as solid.
TEST_F(Flags, PeriodicGhostsAndNaNBed) {
  les3d_test::build_grid({.imax = 4, .jmax = 3, .kmax = 4});
  bcType[bc_p][bottom] = 0;
  bcType[bc_p][top] = 0;
  zb.fill(0.2);  // between layer 1 (0.125) and layer 2 (0.375)
  FLAGDETER();
  EXPECT_EQ(flagP(1, 1, 1), -1);
  EXPECT_EQ(flagP(1, 1, 0), flagP(1, 1, kmax));
  EXPECT_EQ(flagP(1, 1, kmax + 1), -1);
  EXPECT_EQ(flagP(1, 1, kmax), 0);  // its periodic neighbour above is solid

  zb.fill(-1.0);
  zb(2, jmax) = 0.3;
  zb(3, jmax) = 0.3;
  FLAGDETER();
  EXPECT_EQ(flagU(2, jmax, 1), -1);
  EXPECT_EQ(flagU(2, 0, 1), -1);  // the south ghost row is row jmax
  EXPECT_EQ(flagU(2, 1, 1), 0);   // fluid beside its periodic solid neighbour

  zb.fill(-1.0);
  zb(1, 1) = std::numeric_limits<double>::quiet_NaN();
  FLAGDETER();
  EXPECT_EQ(flagP(1, 1, 1), -1);
  EXPECT_EQ(flagP(1, 1, kmax), -1);
  EXPECT_EQ(flagW(1, 1, kmax), -1);
  EXPECT_EQ(flagP(2, 1, 1), 0);
}

// The same flags with 1 and with 4 threads (the dynamic schedule deals planes out at random).
TEST_F(Flags, SameForAnyThreadCount) {
  std::vector<std::vector<int>> results[2];
  for (int run = 0; run < 2; ++run) {
    les3d_test::build_grid({.imax = 12, .jmax = 7, .kmax = 8, .ybound = 1});
    for (int j = 0; j <= jmax + 1; ++j) {
      for (int i = 0; i <= imax + 1; ++i)
        zb(i, j) = 0.6 + 0.5 * std::sin(0.9 * i) * std::cos(0.8 * j);
    }
    omp_set_num_threads(run == 0 ? 1 : 4);
    FLAGDETER();
    for (FlagField* f : {&flagU, &flagV, &flagW, &flagP})
      results[run].push_back(les3d_test::snapshot(*f));
  }
  EXPECT_EQ(results[0], results[1]);
}

}  // namespace
