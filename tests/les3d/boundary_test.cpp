// Ghost cells of the velocities: the codes on normal and tangential faces, mixed codes, one
// cell in a direction, and the edge ring that repeated calls settle.
#include <gtest/gtest.h>

#include "boundary_m.h"
#include "fields_m.h"
#include "grid_fixture.h"

namespace {

using namespace les3d;
using les3d_test::FieldSetTest;

using Ghosts = FieldSetTest;

void set_codes(BcVariable var, std::array<int, 6> codes) { bcType[var] = codes; }

// All six codes of u periodic: the wrapped layers, the x layers carrying the wrapped y and z
// ghosts.
TEST_F(Ghosts, PeriodicEverywhere) {
  les3d_test::build_grid({.imax = 5, .jmax = 4, .kmax = 3});
  set_codes(bc_u, {0, 0, 0, 0, 0, 0});
  les3d_test::fill_smooth(u, 1);
  BOUNDARYU();
  for (int k = 0; k <= kmax + 1; ++k) {
    for (int j = 0; j <= jmax + 1; ++j) {
      EXPECT_EQ(u(0, j, k), u(imax, j, k));
      EXPECT_EQ(u(imax + 1, j, k), u(1, j, k));
      EXPECT_EQ(u(-1, j, k), u(imax - 1, j, k));
    }
  }
  for (int k = 0; k <= kmax + 1; ++k) {
    for (int i = -1; i <= imax + 1; ++i) {
      EXPECT_EQ(u(i, 0, k), u(i, jmax, k)) << i << " " << k;
      EXPECT_EQ(u(i, jmax + 1, k), u(i, 1, k)) << i << " " << k;
    }
  }
  for (int j = 0; j <= jmax + 1; ++j) {
    for (int i = -1; i <= imax + 1; ++i) {
      EXPECT_EQ(u(i, j, 0), u(i, j, kmax));
      EXPECT_EQ(u(i, j, kmax + 1), u(i, j, 1));
    }
  }
}

struct NormalCase {
  const char* name;
  BcVariable var;
  int own;  // 0 u, 1 v, 2 w
  int low_code, high_code;
  double low_value, high_value;
};

// The normal-face rules of each component on the interior of the face plane: given value
// (face = g, outer layer extrapolated through it), zero gradient with a gradient g (outer
// layer mirrored, face untouched), and mixed low periodic with high given value.
TEST_F(Ghosts, NormalFacesOneTable) {
  const NormalCase cases[] = {
      {"u given value", bc_u, 0, -1, -1, 0.5, -0.25},
      {"v given value", bc_v, 1, -1, -1, 0.75, 0.125},
      {"w gradient", bc_w, 2, 1, 1, 0.5, -2.0},
      {"u periodic low, given high", bc_u, 0, 0, -1, 0.0, 0.375},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    les3d_test::build_grid({.imax = 5, .jmax = 4, .kmax = 3});
    Field& q = c.own == 0 ? u : c.own == 1 ? v : w;
    const Face lo = c.own == 0 ? west : c.own == 1 ? south : bottom;
    const Face hi = c.own == 0 ? east : c.own == 1 ? north : top;
    bcType[c.var][lo] = c.low_code;
    bcType[c.var][hi] = c.high_code;
    bcValue[static_cast<std::size_t>(c.own)][lo] = c.low_value;
    bcValue[static_cast<std::size_t>(c.own)][hi] = c.high_value;
    les3d_test::fill_smooth(q, 2);
    const Field before = q;
    if (c.own == 0) BOUNDARYU();
    if (c.own == 1) BOUNDARYV();
    if (c.own == 2) BOUNDARYW();
    const int n = c.own == 0 ? imax : c.own == 1 ? jmax : kmax;
    const double h = c.own == 0 ? dx : c.own == 1 ? dy : dz;
    const auto at = [&](const Field& f, int m, int a, int b) {
      return c.own == 0 ? f(m, a, b) : c.own == 1 ? f(a, m, b) : f(a, b, m);
    };
    const int a_end = c.own == 0 ? jmax : imax;
    const int b_end = c.own == 2 ? jmax : kmax;
    for (int b = 1; b <= b_end; ++b) {
      for (int a = 1; a <= a_end; ++a) {
        if (c.low_code == -1) {
          EXPECT_EQ(at(q, 0, a, b), c.low_value);
          EXPECT_EQ(at(q, -1, a, b), 2.0 * at(q, 0, a, b) - at(q, 1, a, b));
        }
        if (c.high_code == -1) {
          EXPECT_EQ(at(q, n, a, b), c.high_value);
          EXPECT_EQ(at(q, n + 1, a, b), 2.0 * at(q, n, a, b) - at(q, n - 1, a, b));
        }
        if (c.low_code == 1) {
          EXPECT_EQ(at(q, 0, a, b), at(before, 0, a, b));
          EXPECT_EQ(at(q, -1, a, b), at(q, 1, a, b) - 2.0 * h * c.low_value);
        }
        if (c.high_code == 1) {
          EXPECT_EQ(at(q, n, a, b), at(before, n, a, b));
          EXPECT_EQ(at(q, n + 1, a, b), at(q, n - 1, a, b) + 2.0 * h * c.high_value);
        }
        if (c.low_code == 0) {
          EXPECT_EQ(at(q, 0, a, b), at(before, n, a, b));  // face imax before the call
          EXPECT_EQ(at(q, -1, a, b), at(q, n - 1, a, b));
        }
      }
    }
    reset_module_data();
  }
}

// Tangential faces: +1 with g 0 copies the adjacent cell, -1 with g 0 negates it, with a value
// g the mean of ghost and adjacent cell is g; the bottom ghost of u at a given-value bottom.
TEST_F(Ghosts, TangentialFaces) {
  les3d_test::build_grid({.imax = 5, .jmax = 4, .kmax = 3});
  set_codes(bc_u, {0, 0, 1, -1, -1, 1});
  bcValue[0][top] = 0.5;  // gradient 0.5 through the top face
  les3d_test::fill_smooth(u, 3);
  BOUNDARYU();
  for (int k = 1; k <= kmax; ++k) {
    for (int i = 1; i < imax; ++i) {
      EXPECT_EQ(u(i, 0, k), u(i, 1, k));
      EXPECT_EQ(u(i, jmax + 1, k), -u(i, jmax, k));
    }
  }
  for (int j = 1; j <= jmax; ++j) {
    for (int i = 1; i < imax; ++i) {
      EXPECT_EQ(u(i, j, 0), -u(i, j, 1));
      EXPECT_EQ(u(i, j, kmax + 1), u(i, j, kmax) + dz * 0.5);
    }
  }
  // Periodic west and east with a given-value south face: the south pass at i = 0 reads the
  // value the west pass has just wrapped.
  reset_module_data();
  les3d_test::build_grid({.imax = 5, .jmax = 4, .kmax = 3});
  set_codes(bc_u, {0, 0, -1, -1, -1, 1});
  les3d_test::fill_smooth(u, 4);
  const double wrapped = u(imax, 1, 2);
  BOUNDARYU();
  EXPECT_EQ(u(0, 0, 2), -wrapped);
}

// One cell in a direction: the index arithmetic reads q(n - 1) = q(0) and q(m) = q(1).
TEST_F(Ghosts, OneCellInADirection) {
  les3d_test::build_grid({.imax = 3, .jmax = 1, .kmax = 2, .ybound = 1});
  les3d_test::fill_smooth(v, 5);
  les3d_test::fill_smooth(u, 6);
  BOUNDARYU();
  BOUNDARYV();
  for (int k = 1; k <= kmax; ++k) {
    for (int i = 1; i <= imax; ++i) {
      EXPECT_EQ(v(i, 0, k), 0.0);
      EXPECT_EQ(v(i, 1, k), 0.0);
      EXPECT_EQ(v(i, -1, k), 2.0 * v(i, 0, k) - v(i, 1, k));
      EXPECT_EQ(v(i, 2, k), 2.0 * v(i, 1, k) - v(i, 0, k));
    }
    for (int i = 0; i < imax; ++i) {
      EXPECT_EQ(u(i, 0, k), -u(i, 1, k));
      EXPECT_EQ(u(i, 2, k), -u(i, 1, k));
    }
  }
}

// Bottom code +1 (zero gradient) for w with periodic sides: w(., ., 0) is never written, the
// ring of w(., ., -1) takes w(., ., 1) as it stood before the side passes wrapped it; a second
// call changes exactly that ring to the wrapped values, a third changes nothing.
TEST_F(Ghosts, EdgeRingOfRepeatedCalls) {
  les3d_test::build_grid({.imax = 5, .jmax = 4, .kmax = 3});
  bcType[bc_w][bottom] = 1;
  les3d_test::fill_smooth(w, 7);
  const Field before = w;
  BOUNDARYW();
  for (int j = 0; j <= jmax + 1; ++j) {
    for (int i = 0; i <= imax + 1; ++i) {
      const bool ring = i == 0 || i == imax + 1 || j == 0 || j == jmax + 1;
      if (!ring) {
        EXPECT_EQ(w(i, j, 0), before(i, j, 0));  // the bottom rule never writes it
      }
      EXPECT_EQ(w(i, j, kmax), 0.0);
      EXPECT_EQ(w(i, j, kmax + 1), -w(i, j, kmax - 1));
      EXPECT_EQ(w(i, j, -1), ring ? before(i, j, 1) : w(i, j, 1)) << i << " " << j;
    }
  }
  const Field first = w;
  BOUNDARYW();
  for (int k = -1; k <= kmax + 1; ++k) {
    for (int j = 0; j <= jmax + 1; ++j) {
      for (int i = 0; i <= imax + 1; ++i) {
        const bool ring = k == -1 && (i == 0 || i == imax + 1 || j == 0 || j == jmax + 1);
        if (ring) {
          EXPECT_EQ(w(i, j, k), w(i, j, 1));
        } else {
          EXPECT_EQ(w(i, j, k), first(i, j, k));
        }
      }
    }
  }
  const auto second = les3d_test::snapshot(w);
  BOUNDARYW();
  EXPECT_EQ(les3d_test::snapshot(w), second);
}

}  // namespace
