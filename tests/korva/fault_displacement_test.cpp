// Surface displacement of a rectangular dip-slip fault, and the initial sea surface built
// from fault segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "initial_state.h"
#include "korva_state.h"

namespace {

using korva::fault_ux_dip_slip;
using korva::fault_uy_dip_slip;
using korva::fault_uz_dip_slip;

using Displacement = float (*)(double, double, double, double, double, double);

// Chinnery's combination over the four corners of a fault of length L and width W for a
// surface point (x, y): f(x, p) - f(x, p - W) - f(x - L, p) + f(x - L, p - W).
double four_corners(Displacement f, double x, double y, double depth, double dip, double length,
                    double width, double slip) {
  const double p = y * std::cos(dip) + depth * std::sin(dip);
  return static_cast<double>(f(x, p, y, slip, depth, dip)) - f(x, p - width, y, slip, depth, dip) -
         f(x - length, p, y, slip, depth, dip) + f(x - length, p - width, y, slip, depth, dip);
}

// The published numerical check of the closed-form solution, dip-slip case 2: unit slip,
// point x = 2, y = 3, depth 4, dip 70 degrees, L = 3, W = 2, Poisson solid. The published
// values carry four digits.
TEST(FaultDisplacement, MatchesPublishedDipSlipCheck) {
  const double dip = 70.0 * M_PI / 180.0;
  const double ux = four_corners(fault_ux_dip_slip, 2, 3, 4, dip, 3, 2, 1);
  const double uy = four_corners(fault_uy_dip_slip, 2, 3, 4, dip, 3, 2, 1);
  const double uz = four_corners(fault_uz_dip_slip, 2, 3, 4, dip, 3, 2, 1);
  EXPECT_NEAR(ux, -4.682e-3, 0.0005e-3);
  EXPECT_NEAR(uy, -3.527e-2, 0.0005e-2);
  EXPECT_NEAR(uz, -3.564e-2, 0.0005e-2);
}

struct WorkedValue {
  double xi, eta, y, slip, depth, dip;
  float uz, uy, ux;
};

// Worked single-precision values of the three corner functions, including a point on
// xi = 0 where the I5 term is switched off.
TEST(FaultDisplacement, WorkedCornerValues) {
  const WorkedValue cases[] = {
      {10, 5, 3, 0.001, 10, 0.5, 1.208933e-4f, 2.35299e-5f, 2.689554e-5f},
      {0, 5, 3, 0.001, 10, 0.5, 1.308891e-4f, 1.288837e-5f, 7.895398e-5f},
      {-20, -8, 40, 0.002, 15, 0.3, 1.051081e-4f, 2.420478e-4f, -6.535194e-5f},
  };
  for (const WorkedValue& c : cases) {
    SCOPED_TRACE(testing::Message() << "xi=" << c.xi << " eta=" << c.eta << " y=" << c.y);
    // The values are quoted to seven digits: allow half a unit in the last of them.
    EXPECT_NEAR(fault_uz_dip_slip(c.xi, c.eta, c.y, c.slip, c.depth, c.dip), c.uz,
                std::fabs(c.uz) * 5e-7);
    EXPECT_NEAR(fault_uy_dip_slip(c.xi, c.eta, c.y, c.slip, c.depth, c.dip), c.uy,
                std::fabs(c.uy) * 5e-7);
    EXPECT_NEAR(fault_ux_dip_slip(c.xi, c.eta, c.y, c.slip, c.depth, c.dip), c.ux,
                std::fabs(c.ux) * 5e-7);
  }
}

// On xi = 0 with q = 0 and eta < 0, R + eta vanishes: the along-strike displacement must use
// the other branch of the logarithm and stay finite.
TEST(FaultDisplacement, FiniteWhereRPlusEtaVanishes) {
  const double dip = 45.0 * M_PI / 180.0;
  const double depth = 6.0;
  const double y = depth * std::cos(dip) / std::sin(dip);  // q = y sin - d cos = 0
  for (Displacement f : {fault_ux_dip_slip, fault_uy_dip_slip, fault_uz_dip_slip}) {
    EXPECT_TRUE(std::isfinite(f(0.0, -5.0, y, 0.001, depth, dip)));
  }
}

// The solution of a rectangular fault is mirror-symmetric about the plane through its
// centre normal to strike: vertical and across-strike displacements are even, the
// along-strike one is odd.
TEST(FaultDisplacement, MirrorSymmetricAboutFaultCentre) {
  const double dip = 0.4, depth = 12.0, length = 40.0, width = 20.0, slip = 0.002;
  for (double y : {-30.0, -5.0, 3.0, 25.0}) {
    for (double offset : {1.5, 7.0, 19.0, 35.0}) {
      SCOPED_TRACE(testing::Message() << "y=" << y << " offset=" << offset);
      const double a = length / 2 - offset;
      const double b = length / 2 + offset;
      const double uz_a = four_corners(fault_uz_dip_slip, a, y, depth, dip, length, width, slip);
      const double uz_b = four_corners(fault_uz_dip_slip, b, y, depth, dip, length, width, slip);
      const double uy_a = four_corners(fault_uy_dip_slip, a, y, depth, dip, length, width, slip);
      const double uy_b = four_corners(fault_uy_dip_slip, b, y, depth, dip, length, width, slip);
      const double ux_a = four_corners(fault_ux_dip_slip, a, y, depth, dip, length, width, slip);
      const double ux_b = four_corners(fault_ux_dip_slip, b, y, depth, dip, length, width, slip);
      const double scale = 1e-5 * slip;  // single-precision corner values
      EXPECT_NEAR(uz_a, uz_b, scale);
      EXPECT_NEAR(uy_a, uy_b, scale);
      EXPECT_NEAR(ux_a, -ux_b, scale);
    }
  }
}

// A small grid set up by hand around a fault, as the case input leaves it: 1-arc-minute
// spacing, uniform depth (ghost ring included).
class SurfaceGrid : public testing::Test {
protected:
  void SetUp() override { make_grid(61, 41, 142.0, 38.0, 4.0); }
  void TearDown() override { korva::release_module_arrays(); }

  static void make_grid(int ni, int nj, double lon0_deg, double lat0_deg, double depth) {
    using namespace korva;
    korva::ni = ni;
    korva::nj = nj;
    create_module_arrays();
    dlon = (1.0 / 60.0) * degree_to_radian;
    dlat = dlon;
    for (int j = 0; j <= nj + 1; ++j) {
      for (int i = 0; i <= ni + 1; ++i) {
        node_lon(i, j) = lon0_deg * degree_to_radian + (i - 1) * dlon;
        node_lat(i, j) = lat0_deg * degree_to_radian + (j - 1) * dlat;
        water_depth(i, j) = depth;
        eta(i, j) = 99.0;  // must be overwritten
      }
    }
    east_velocity.fill(5.0);
    north_velocity.fill(5.0);
  }

  // One segment in input units: lon, lat (degrees), L, W (km), slip (m), strike, dip,
  // rake (degrees), depth (km).
  static korva::FaultSegments segments(std::initializer_list<std::array<double, 9>> list) {
    korva::FaultSegments s;
    for (const auto& v : list) {
      double values[9];
      std::copy(v.begin(), v.end(), values);
      s.add_from_input_units(values);
    }
    return s;
  }

  static double max_abs_eta() {
    double m = 0.0;
    for (int j = 0; j <= korva::nj + 1; ++j)
      for (int i = 0; i <= korva::ni + 1; ++i) m = std::max(m, std::fabs(korva::eta(i, j)));
    return m;
  }
};

// A fault striking due east along the equator: the surface it raises is mirror-symmetric
// about the meridian through the fault's centre (up to terms of the sphere's curvature).
// The segment's origin is the end of its top edge in the strike direction, so the fault
// lies west of it.
TEST_F(SurfaceGrid, UpliftMirrorSymmetricAboutFaultCentre) {
  korva::release_module_arrays();
  make_grid(61, 41, 142.0, -20.0 / 60.0, 4.0);  // row 21 on the equator
  // Twice the east distance of ten grid columns, in km.
  const double length =
      2.0 * korva::earth_radius * std::sin(10.0 * (1.0 / 60.0) * korva::degree_to_radian);
  // Origin half-way between columns 41 and 42, centre half-way between 31 and 32, so that
  // no node lies on the fault's end lines, where the formulas switch branches.
  korva::build_initial_surface(
      segments({{142.0 + 40.5 / 60.0, 0.0, length, 15.0, 3.0, 90.0, 30.0, 90.0, 5.0}}));
  const double peak = max_abs_eta();
  ASSERT_GT(peak, 1e-4);
  for (int j = 1; j <= korva::nj; ++j) {
    for (int k = 0; k <= 29; ++k) {
      EXPECT_NEAR(korva::eta(31 - k, j), korva::eta(32 + k, j), 1e-4 * peak)
          << "j=" << j << " k=" << k;
    }
  }
}

// A strike whose sine is negative turns the along-strike coordinate round: a segment
// striking 270 degrees keeps its fault on the same (west) side of its origin as one
// striking 90 degrees and differs from it only across strike, so over a flat sea floor with
// the origin on the equator its surface is that of the 90-degree segment mirrored about the
// equator, not turned through half a circle.
TEST_F(SurfaceGrid, NegativeStrikeSineMirrorsAcrossStrike) {
  korva::release_module_arrays();
  make_grid(61, 41, 142.0, -20.0 / 60.0, 4.0);  // row 21 on the equator, rows 1..41
  const auto surface = [](double strike) {
    korva::build_initial_surface(
        segments({{142.0 + 40.5 / 60.0, 0.0, 30.0, 15.0, 3.0, strike, 30.0, 90.0, 5.0}}));
    return korva::eta;
  };
  const korva::Table2D east = surface(90.0);
  const korva::Table2D west = surface(270.0);
  double peak = 0.0, asymmetry = 0.0;
  for (int j = 1; j <= korva::nj; ++j) {
    for (int i = 1; i <= korva::ni; ++i) {
      peak = std::max(peak, std::fabs(east(i, j)));
      asymmetry = std::max(asymmetry, std::fabs(east(i, j) - east(i, 42 - j)));
    }
  }
  ASSERT_GT(peak, 1e-4);
  ASSERT_GT(asymmetry, 0.1 * peak);  // a dipping fault: the surface is not even across strike
  for (int j = 1; j <= korva::nj; ++j) {
    for (int i = 1; i <= korva::ni; ++i) {
      EXPECT_NEAR(west(i, j), east(i, 42 - j), 1e-4 * peak) << "i=" << i << " j=" << j;
    }
  }
}

// The side of its origin a segment lies on, for strikes near north and south (the README's
// table): from the origin against the strike for strikes of 0 to 180 degrees (sin >= 0 with
// the stored pi, 180 included), along the strike above 180 up to 360 (360 included). Told by
// the latitude of the surface's weighted centre against the origin's.
TEST_F(SurfaceGrid, SegmentSideOfItsOriginByStrike) {
  korva::release_module_arrays();
  make_grid(61, 61, 142.0, -0.5, 4.0);  // row 31 on the equator, 30 arc-minutes either side
  const struct {
    double strike;
    int side;  // +1 north of the origin, -1 south
  } cases[] = {{0.0, -1},   {0.1, -1},   {179.9, 1}, {180.0, 1},
               {180.1, -1}, {359.9, 1},  {360.0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strike);
    korva::build_initial_surface(
        segments({{142.5, 0.0, 40.0, 10.0, 3.0, c.strike, 30.0, 90.0, 8.0}}));
    double weight = 0.0, moment = 0.0;
    for (int j = 1; j <= korva::nj; ++j) {
      for (int i = 1; i <= korva::ni; ++i) {
        const double w = korva::eta(i, j) * korva::eta(i, j);
        weight += w;
        moment += w * (j - 31);
      }
    }
    ASSERT_GT(weight, 0.0);
    const double centre_rows = moment / weight;  // about 20 km = 11 rows from the origin
    EXPECT_GT(c.side * centre_rows, 5.0) << centre_rows;
  }
}

// Set-up results that hold whatever the fault: the ghost ring of eta is 0, the velocities
// are at rest, and a pure strike-slip segment raises nothing.
TEST_F(SurfaceGrid, GhostRingZeroVelocitiesAtRest) {
  korva::build_initial_surface(segments({{142.1, 38.2, 30.0, 20.0, 5.0, 200.0, 20.0, 90.0, 1.0}}));
  ASSERT_GT(max_abs_eta(), 1e-4);
  for (int i = 0; i <= korva::ni + 1; ++i) {
    EXPECT_EQ(korva::eta(i, 0), 0.0);
    EXPECT_EQ(korva::eta(i, korva::nj + 1), 0.0);
  }
  for (int j = 0; j <= korva::nj + 1; ++j) {
    EXPECT_EQ(korva::eta(0, j), 0.0);
    EXPECT_EQ(korva::eta(korva::ni + 1, j), 0.0);
  }
  for (double v : korva::east_velocity.data()) ASSERT_EQ(v, 0.0);
  for (double v : korva::north_velocity.data()) ASSERT_EQ(v, 0.0);
}

TEST_F(SurfaceGrid, StrikeSlipSegmentRaisesNothing) {
  korva::build_initial_surface(segments({{142.1, 38.2, 30.0, 20.0, 5.0, 200.0, 20.0, 0.0, 1.0}}));
  EXPECT_EQ(max_abs_eta(), 0.0);
}

// A segment west of 0.001 rad (0.05 degrees here) ends the segment list: it and every later
// segment are skipped, while the segments before it act.
TEST_F(SurfaceGrid, WesternLongitudeEndsSegmentList) {
  const std::array<double, 9> acting = {142.1, 38.2, 30.0, 20.0, 5.0, 20.0, 20.0, 90.0, 1.0};
  const std::array<double, 9> west = {0.05, 38.2, 30.0, 20.0, 5.0, 20.0, 20.0, 90.0, 1.0};
  korva::build_initial_surface(segments({acting}));
  const std::vector<double> alone(korva::eta.data().begin(), korva::eta.data().end());

  korva::build_initial_surface(segments({west, acting}));
  EXPECT_EQ(max_abs_eta(), 0.0);

  korva::build_initial_surface(segments({acting, west, acting}));
  const std::vector<double> ended(korva::eta.data().begin(), korva::eta.data().end());
  EXPECT_EQ(ended, alone);
}

// The horizontal displacement moves the sloping sea floor sideways: with the depth growing
// linearly along one direction the surface changes by the same central-difference slope
// at every inner node, and at the grid's edge, where the ghost ring copies the edge depth,
// by half of it.
TEST_F(SurfaceGrid, SlopeTermHalvedAtGridEdge) {
  const auto fault = segments({{142.3, 38.3, 30.0, 20.0, 5.0, 30.0, 25.0, 90.0, 15.0}});
  korva::build_initial_surface(fault);
  const korva::Table2D flat = korva::eta;

  for (const bool along_i : {true, false}) {
    SCOPED_TRACE(along_i ? "depth growing with i" : "depth growing with j");
    for (int j = 0; j <= korva::nj + 1; ++j) {
      for (int i = 0; i <= korva::ni + 1; ++i) {
        const int k = along_i ? std::clamp(i, 1, korva::ni) : std::clamp(j, 1, korva::nj);
        korva::water_depth(i, j) = 3.0 + 0.01 * k;  // ghost ring copies the edge
      }
    }
    korva::build_initial_surface(fault);
    const auto change = [&](int i, int j) { return korva::eta(i, j) - flat(i, j); };
    double largest = 0.0;
    for (int j = 1; j <= korva::nj; ++j)
      for (int i = 1; i <= korva::ni; ++i) largest = std::max(largest, std::fabs(change(i, j)));
    ASSERT_GT(largest, 1e-6);
    // Edge node against its two inner neighbours: half the slope, times the horizontal
    // displacement extrapolated linearly from the inner nodes.
    const int count = along_i ? korva::nj : korva::ni;
    const int last = along_i ? korva::ni : korva::nj;
    for (int m = 1; m <= count; ++m) {
      for (const auto& [edge, step] : {std::pair{1, 1}, std::pair{last, -1}}) {
        const auto at = [&](int n) { return along_i ? change(n, m) : change(m, n); };
        const double extrapolated = 2.0 * at(edge + step) - at(edge + 2 * step);
        EXPECT_NEAR(at(edge), 0.5 * extrapolated, 0.01 * largest) << "m=" << m << " edge=" << edge;
      }
    }
  }
}

// Reverse slip on a thrust raises the sea floor above the hanging wall: the largest
// displacement is an uplift of the order of the slip times sin(dip).
TEST_F(SurfaceGrid, ThrustRaisesSurface) {
  korva::build_initial_surface(segments({{142.2, 38.6, 40.0, 20.0, 4.0, 0.0, 15.0, 90.0, 2.0}}));
  double highest = 0.0, lowest = 0.0;
  for (double v : korva::eta.data()) {
    highest = std::max(highest, v);
    lowest = std::min(lowest, v);
  }
  EXPECT_GT(highest, 0.0);
  EXPECT_GT(highest, -lowest);
  EXPECT_LT(highest, 0.004);  // below the slip itself, in km
}

}  // namespace
