// The CIP update against exact polynomials: a bivariate cubic lies in the space of the
// scheme's interpolant, so one update with the cubic's exact gradients and a constant
// displacement must give the cubic (and its gradients) at the departure point.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "cip_advection.h"
#include "korva_state.h"

namespace {

using korva::Table2D;

struct Cubic {
  // f = sum of c[k] * monomial k over 1, x, y, x^2, xy, y^2, x^3, x^2 y, x y^2, y^3.
  double c[10] = {0.7, -1.3, 2.1, 0.9, -2.4, 1.7, 3.1, -0.8, 1.9, -2.6};
  double f(double x, double y) const {
    return c[0] + c[1] * x + c[2] * y + c[3] * x * x + c[4] * x * y + c[5] * y * y +
           c[6] * x * x * x + c[7] * x * x * y + c[8] * x * y * y + c[9] * y * y * y;
  }
  double fx(double x, double y) const {
    return c[1] + 2 * c[3] * x + c[4] * y + 3 * c[6] * x * x + 2 * c[7] * x * y + c[8] * y * y;
  }
  double fy(double x, double y) const {
    return c[2] + c[4] * x + 2 * c[5] * y + c[7] * x * x + 2 * c[8] * x * y + 3 * c[9] * y * y;
  }
};

class CipUpdate : public ::testing::Test {
protected:
  static constexpr int n = 8;
  // Grid spacings (radians of longitude and latitude).
  static constexpr double dx = 0.3;
  static constexpr double dy = 0.2;
  void SetUp() override {
    for (Table2D* a : {&f, &fx, &fy, &sx, &sy, &f_new, &gx_new, &gy_new}) {
      *a = Table2D(0, n + 1, 0, n + 1);
    }
  }
  // Point (i, j) sits at x = (i - 4) * dlon, y = (j - 4) * dlat.
  static double x_of(int i) { return (i - 4) * dx; }
  static double y_of(int j) { return (j - 4) * dy; }
  void fill_cubic(const Cubic& p) {
    for (int j = 0; j <= n + 1; ++j) {
      for (int i = 0; i <= n + 1; ++i) {
        f(i, j) = p.f(x_of(i), y_of(j));
        fx(i, j) = p.fx(x_of(i), y_of(j));
        fy(i, j) = p.fy(x_of(i), y_of(j));
      }
    }
  }
  void fill_shift(double x, double y) {
    sx.fill(x);
    sy.fill(y);
  }
  void update() { korva::cip_update(f, fx, fy, sx, sy, 1, n, 1, n, dx, dy, f_new, gx_new, gy_new); }

  Table2D f, fx, fy, sx, sy, f_new, gx_new, gy_new;
};

struct Shift {
  double x_cells;
  double y_cells;
};

void PrintTo(const Shift& s, std::ostream* out) {
  *out << "(" << s.x_cells << ", " << s.y_cells << ") cells";
}

class CipCubic : public CipUpdate, public ::testing::WithParamInterface<Shift> {};

TEST_P(CipCubic, ReproducesTheShiftedCubicAndItsGradients) {
  const Cubic p;
  fill_cubic(p);
  const double x = GetParam().x_cells * dx;
  const double y = GetParam().y_cells * dy;
  fill_shift(x, y);
  update();
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) {
      const double xd = x_of(i) + x;
      const double yd = y_of(j) + y;
      EXPECT_NEAR(f_new(i, j), p.f(xd, yd), 1e-12) << i << "," << j;
      EXPECT_NEAR(gx_new(i, j), p.fx(xd, yd), 1e-11) << i << "," << j;
      EXPECT_NEAR(gy_new(i, j), p.fy(xd, yd), 1e-11) << i << "," << j;
    }
  }
}

std::string shift_name(const ::testing::TestParamInfo<Shift>& info) {
  static const char* const names[] = {"EastNorth",  "WestNorth", "EastSouth",        "WestSouth",
                                      "ZeroXSouth", "WestZeroY", "FullCellEastSouth"};
  return names[info.index];
}

// All four upwind quadrants, displacements within a cell and one of exactly a cell.
INSTANTIATE_TEST_SUITE_P(Quadrants, CipCubic,
                         ::testing::Values(Shift{0.37, 0.61}, Shift{-0.37, 0.61},
                                           Shift{0.37, -0.61}, Shift{-0.83, -0.12},
                                           Shift{0.0, -0.45}, Shift{-0.5, 0.0}, Shift{1.0, -1.0}),
                         shift_name);

TEST_F(CipUpdate, ZeroDisplacementReturnsTheInputUnchanged) {
  // A rough field that no cubic fits: the update must still return it exactly.
  for (int j = 0; j <= n + 1; ++j) {
    for (int i = 0; i <= n + 1; ++i) {
      f(i, j) = std::sin(1.7 * i + 0.3 * j * j);
      fx(i, j) = std::cos(0.9 * i * j);
      fy(i, j) = 1.0 / (1.0 + i + 2 * j);
    }
  }
  for (double zero : {0.0, -0.0}) {
    fill_shift(zero, zero);
    update();
    for (int j = 1; j <= n; ++j) {
      for (int i = 1; i <= n; ++i) {
        EXPECT_EQ(f_new(i, j), f(i, j));
        EXPECT_EQ(gx_new(i, j), fx(i, j));
        EXPECT_EQ(gy_new(i, j), fy(i, j));
      }
    }
  }
}

TEST_F(CipUpdate, NegativeZeroDisplacementTakesTheUpwindPointOnThePositiveSide) {
  // Points on the negative side hold NaN: a displacement of -0.0 must not read them.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int j = 0; j <= n + 1; ++j) {
    for (int i = 0; i <= n + 1; ++i) {
      const bool poisoned = i == 3 || j == 3;
      f(i, j) = poisoned ? nan : 1.0 + 0.1 * i;
      fx(i, j) = poisoned ? nan : 0.1 / dx;
      fy(i, j) = poisoned ? nan : 0.0;
    }
  }
  fill_shift(-0.0, -0.0);
  korva::cip_update(f, fx, fy, sx, sy, 4, n, 4, n, dx, dy, f_new, gx_new, gy_new);
  for (int j = 4; j <= n; ++j) {
    for (int i = 4; i <= n; ++i) {
      EXPECT_EQ(f_new(i, j), f(i, j)) << i << "," << j;
      EXPECT_EQ(gx_new(i, j), fx(i, j)) << i << "," << j;
    }
  }
}

TEST_F(CipUpdate, ConstantFieldStaysConstantForAnyDisplacement) {
  f.fill(2.5);
  fx.fill(0.0);
  fy.fill(0.0);
  for (int j = 0; j <= n + 1; ++j) {
    for (int i = 0; i <= n + 1; ++i) {
      sx(i, j) = 0.9 * dx * std::sin(1.3 * i + j);
      sy(i, j) = 0.9 * dy * std::cos(0.7 * i - 2.0 * j);
    }
  }
  update();
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) {
      EXPECT_EQ(f_new(i, j), 2.5);
      EXPECT_EQ(gx_new(i, j), 0.0);
      EXPECT_EQ(gy_new(i, j), 0.0);
    }
  }
}

}  // namespace
