// The immersed-boundary bed: nearest points on bed patches, the wall laws with P, B and the
// flags set by hand, the forcing pass over a flat bed, the wall viscosity, the grid's edges
// and a search that finds nothing.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <string>

#include "fields_m.h"
#include "flagdeter_m.h"
#include "footpoint_m.h"
#include "forcingvisc_m.h"
#include "grid_fixture.h"
#include "immersing_m.h"
#include "smagorinsky_m.h"
#include "text_format.h"
#include "wall_m.h"
#include "walllaw_m.h"

namespace {

using namespace les3d;
using les3d_test::FieldSetTest;

// The plane z = x: (0, 0, 1) has its foot at (0.5, 0, 0.5); the normal is (-1, 0, 1)/sqrt 2.
// A flat patch returns the point straight below. Either corner orientation, same result.
TEST(BedPatches, PlaneFlatAndOrientation) {
  const BedPatch plane{0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0};
  Point3 foot{};
  FOOTPOINT(plane, {0.0, 0.0, 1.0}, foot);
  EXPECT_NEAR(foot.x, 0.5, 1e-15);
  EXPECT_NEAR(foot.y, 0.0, 1e-15);
  EXPECT_NEAR(foot.z, 0.5, 1e-15);
  Point3 n{};
  PatchSurface s{};
  BEDNORMAL(plane, 0.3, 0.7, n, s);
  EXPECT_NEAR(n.x, -1.0 / std::sqrt(2.0), 1e-15);
  EXPECT_EQ(n.y, 0.0);
  EXPECT_NEAR(n.z, 1.0 / std::sqrt(2.0), 1e-15);

  const BedPatch flat{2.0, 3.0, 1.0, 1.5, 0.25, 0.25, 0.25, 0.25};
  FOOTPOINT(flat, {2.3, 1.2, 0.9}, foot);
  EXPECT_EQ(foot.x, 2.3);
  EXPECT_EQ(foot.y, 1.2);
  EXPECT_EQ(foot.z, 0.25);
  BEDNORMAL(flat, 2.5, 1.25, n, s);
  EXPECT_EQ(n.z, 1.0);
  EXPECT_EQ(s.c0, 0.25);

  // A tilted bilinear patch: the foot against a brute-force minimum over the continued
  // surface; the reversed corners give the same foot.
  const BedPatch tilted{1.0, 2.0, 3.0, 3.5, 0.1, 0.4, -0.2, 0.3};
  const BedPatch reversed{2.0, 1.0, 3.5, 3.0, 0.3, -0.2, 0.4, 0.1};
  const Point3 p{1.4, 3.1, 0.9};
  Point3 a{}, b{};
  FOOTPOINT(tilted, p, a);
  FOOTPOINT(reversed, p, b);
  EXPECT_NEAR(a.x, b.x, 1e-12);
  EXPECT_NEAR(a.y, b.y, 1e-12);
  EXPECT_NEAR(a.z, b.z, 1e-12);
  const PatchSurface surface = patch_surface(tilted);
  double best = std::numeric_limits<double>::max();
  Point3 brute{};
  for (int m = 0; m <= 600; ++m) {
    for (int q = 0; q <= 600; ++q) {
      const double x = 0.5 + 2.0 * m / 600.0;
      const double y = 2.6 + 1.2 * q / 600.0;
      const double z = surface.at(x, y);
      const double dist = std::hypot(x - p.x, y - p.y, z - p.z);
      if (dist < best) {
        best = dist;
        brute = {x, y, z};
      }
    }
  }
  EXPECT_NEAR(std::hypot(a.x - p.x, a.y - p.y, a.z - p.z), best, 1e-5);
  EXPECT_NEAR(a.x, brute.x, 5e-3);
  EXPECT_NEAR(a.y, brute.y, 5e-3);
}

using Bed = FieldSetTest;

// A grid over a flat bed at zmin with every flag fluid and a uniform flow U0 along x.
void flat_uniform(double u0) {
  les3d_test::build_grid({.imax = 8, .jmax = 8, .kmax = 8, .dx = 0.25, .dy = 0.25, .dz = 0.25});
  for (FlagField* f : {&flagU, &flagV, &flagW, &flagP}) f->fill(1);
  u.fill(u0);
  dgrain = 1.0;
  visc = 1.0e-6;
}

// Above a flat bed with an all-fluid stencil the rough law gives U0 ln(dist/z0)/ln(2 dist/z0)
// along x, the weighting variant the same; the smooth law satisfies its law at the image
// point; within z0 the trilinear laws give a tiny speed and the weighting laws exactly 0.
TEST_F(Bed, WallLawsAboveAFlatBed) {
  const double u0 = 0.4;
  flat_uniform(u0);
  const double z0 = roughness_length(dgrain);
  const Point3 p{1.0, 1.0, 0.3};
  const Point3 b{1.0, 1.0, 0.0};
  const double expected = u0 * std::log(0.3 / z0) / std::log(0.6 / z0);
  Point3 velocity{};
  WALLROUGH(p, b, velocity);
  EXPECT_NEAR(velocity.x, expected, 1e-15);
  EXPECT_EQ(velocity.y, 0.0);
  EXPECT_EQ(velocity.z, 0.0);
  WALLROUGHIDW(p, b, velocity);
  EXPECT_NEAR(velocity.x, expected, 1e-14);

  WALLSMOOTH(p, b, velocity);
  // u* from the speed at P: speed = (u*/kappa) ln(dist/z0); the smooth law at dI = 0.6.
  const double friction = velocity.x * von_karman / std::log(0.3 / z0);
  EXPECT_NEAR(u0 / friction, std::log(0.6 * friction / visc) / von_karman + 5.1, 1e-9);

  // The three-layer law: u+ = 2.5 ln(y+) + 5.5 for this flow (y+ above 30).
  WALLSMOOTHIDW(p, b, velocity);
  const double us = velocity.x * von_karman / std::log(0.3 / z0);
  const double yplus = 0.6 * us / visc;
  ASSERT_GE(yplus, 30.0);
  EXPECT_NEAR(u0 / us, 2.5 * std::log(yplus) + 5.5, 1e-5);

  // Within z0 of the bed.
  const Point3 near{1.0, 1.0, 0.5 * z0};
  WALLROUGH(near, b, velocity);
  EXPECT_GT(velocity.x, 0.0);
  EXPECT_LT(velocity.x, 1e-4);
  WALLROUGHIDW(near, b, velocity);
  EXPECT_EQ(velocity.x, 0.0);
  WALLSMOOTHIDW(near, b, velocity);
  EXPECT_EQ(velocity.x, 0.0);
}

// The smooth law over a table of viscosities and speeds: u* satisfies ut/u* = ln(dI u* /
// visc) / kappa + 5.1 at dI = 0.6 m to rounding (its own oracle: the law). From about
// ut / visc = 2.7e7 up (here), the Newton iteration on u* from the rough value overflowed and
// gave NaN; now the law is solved in ln u* there. The solver itself, down to 1e-300 m2/s.
TEST_F(Bed, SmoothLawAtEveryViscosity) {
  const Point3 p{1.0, 1.0, 0.3};
  const Point3 b{1.0, 1.0, 0.0};
  for (const double speed : {1e-9, 0.01, 0.4, 3.0}) {
    flat_uniform(speed);
    const double z0 = roughness_length(dgrain);
    for (const double viscosity : {1e-5, 1e-6, 1e-8, 1e-9, 1e-12, 1e-20}) {
      SCOPED_TRACE(testing::Message() << "ut " << speed << ", visc " << viscosity);
      visc = viscosity;
      Point3 velocity{};
      WALLSMOOTH(p, b, velocity);
      const double friction = velocity.x * von_karman / std::log(0.3 / z0);
      ASSERT_TRUE(std::isfinite(friction));
      ASSERT_GT(friction, 0.0);
      const double law = std::log(0.6 * friction / visc) / von_karman + 5.1;
      EXPECT_NEAR(speed / friction / law, 1.0, 1e-8);
    }
  }
  for (const double viscosity : {1e-100, 1e-300}) {
    const double friction = smooth_law_friction(0.4, 0.6, viscosity);
    EXPECT_NEAR(0.4 / friction / (std::log(0.6 * friction / viscosity) / von_karman + 5.1), 1.0,
                1e-12);
  }
  visc = 1.0e-6;
}

// The options choose the law: iibm 0 the trilinear samplers, ibed 0 the smooth laws.
TEST_F(Bed, OptionsChooseTheLaw) {
  flat_uniform(0.4);
  les3d_test::fill_smooth(v, 2);
  const Point3 p{1.0, 1.0, 0.3};
  const Point3 b{1.0, 1.0, 0.05};
  struct Choice {
    int iibm, ibed;
    void (*law)(const Point3&, const Point3&, Point3&);
  };
  const Choice choices[] = {
      {0, 0, WALLSMOOTH}, {0, 2, WALLROUGH}, {1, 0, WALLSMOOTHIDW}, {3, 1, WALLROUGHIDW}};
  for (const auto& c : choices) {
    iibm = c.iibm;
    ibed = c.ibed;
    Point3 chosen{}, direct{};
    wall_velocity(p, b, chosen);
    c.law(p, b, direct);
    EXPECT_EQ(chosen.x, direct.x) << c.iibm << " " << c.ibed;
    EXPECT_EQ(chosen.y, direct.y) << c.iibm << " " << c.ibed;
  }
}

// A stencil that touches a non-fluid point marches out in steps of dy/8: the image distance
// grows by whole steps, so U0 ln(dist/z0)/ln(dI/z0) holds for dI = 2 dist + m dy/8, m >= 1.
TEST_F(Bed, MarchInStepsOfAnEighth) {
  const double u0 = 0.4;
  flat_uniform(u0);
  for (int k = 0; k <= 3; ++k) {
    for (int j = 0; j <= jmax + 1; ++j) {
      for (int i = -1; i <= imax + 1; ++i) flagU(i, j, k) = 0;
    }
  }
  const double z0 = roughness_length(dgrain);
  const Point3 p{1.0, 1.0, 0.3};
  Point3 velocity{};
  WALLROUGH(p, {1.0, 1.0, 0.0}, velocity);
  const double ratio = u0 * std::log(0.3 / z0) / velocity.x;  // ln(dI / z0)
  const double di = z0 * std::exp(ratio);
  const double steps = (di - 0.6) / (dy / 8);
  std::printf("image distance %.6f m: %.6f steps of dy/8\n", di, steps);
  EXPECT_NEAR(steps, std::round(steps), 1e-9);
  EXPECT_GE(std::round(steps), 1.0);
  // The image point lies above the non-fluid layers (their stencil reaches k = 4 at least).
  EXPECT_GT(0.3 + di - 0.3, 3.5 * dz);
}

// The weighting: a fluid point within 1e-6 of the image point gives its value exactly; a box
// with a single fluid point gives 0.
TEST_F(Bed, WeightingDirectValueAndSinglePoint) {
  flat_uniform(0.0);
  les3d_test::fill_smooth(u, 5);
  const Point3 on_u{xmin + 3 * dx, ymin + 2.5 * dy, zmin + 4.5 * dz};
  EXPECT_EQ(weighted_sample(u, flagU, 0, on_u), u(3, 3, 5));
  flagU.fill(-1);
  flagU(3, 3, 5) = 1;
  const Point3 off{on_u.x + 0.05, on_u.y, on_u.z};
  EXPECT_EQ(weighted_sample(u, flagU, 0, off), 0.0);
}

// The forcing pass over a flat bed between layers: every w forcing point gets 0; a u forcing
// point in a uniform flow gets U0 ln(dist/z0)/ln(dI/z0) with dI = 2 dist + m dy/8 (the image
// stencil always touches the forcing layer, so m >= 1).
TEST_F(Bed, ForcingPassOverAFlatBed) {
  les3d_test::build_grid({.imax = 8, .jmax = 6, .kmax = 8, .dx = 0.25, .dy = 0.25, .dz = 0.25});
  zb.fill(0.6);
  dgrain = 1.0;
  ibed = 1;
  iibm = 0;
  FLAGDETER();
  const double u0 = 0.4;
  u.fill(u0);
  w.fill(0.3);
  IMMERSING();
  const double z0 = roughness_length(dgrain);
  int forcing_u = 0;
  for (int k = 1; k <= kmax; ++k) {
    for (int j = 1; j <= jmax; ++j) {
      for (int i = 1; i <= imax; ++i) {
        if (flagW(i, j, k) == 0 && k < kmax) {
          EXPECT_EQ(w(i, j, k), 0.0);
        }
        if (flagU(i, j, k) != 0) continue;
        ++forcing_u;
        const double dist = zmin + (k - 0.5) * dz - 0.6;
        const double di = z0 * std::exp(u0 * std::log(dist / z0) / u(i, j, k));
        const double steps = (di - 2 * dist) / (dy / 8);
        EXPECT_NEAR(steps, std::round(steps), 1e-8) << i << " " << j << " " << k;
        EXPECT_GE(std::round(steps), 1.0);
      }
    }
  }
  EXPECT_EQ(forcing_u, imax * jmax);
}

// Wall viscosity: exactly half the image value with an all-fluid stencil; less after a march;
// 0 within 1e-6 of the bed.
TEST_F(Bed, WallViscosity) {
  flat_uniform(0.0);
  nut.fill(0.002);
  const Point3 p{xmin + 3.5 * dx, ymin + 3.5 * dy, 0.3};
  const Point3 b{p.x, p.y, 0.0};
  EXPECT_EQ(VISCWALL(p, b), 0.001);
  EXPECT_NEAR(VISCWALLIDW(p, b), 0.001, 1e-16);  // a weighted mean of equal values
  EXPECT_EQ(VISCWALL({p.x, p.y, 5e-7}, b), 0.0);
  EXPECT_EQ(VISCWALLIDW({p.x, p.y, 5e-7}, b), 0.0);
  for (int j = 0; j <= jmax + 1; ++j) {
    for (int i = 0; i <= imax + 1; ++i) flagP(i, j, 3) = 0;
  }
  const double marched = VISCWALL(p, b);
  EXPECT_LT(marched, 0.001);
  EXPECT_GT(marched, 0.0);
}

// The grid's edges under the index checks: a wavy bed that puts forcing points in every
// column and row (the far column of the u search at i = imax - 2, imax - 1, imax wraps to
// columns 0, 1, 2; the near-bed patch at the east and north ends is clamped), with both
// samplers.
TEST_F(Bed, EdgesOfTheGrid) {
  for (const int option : {0, 1}) {
    les3d_test::build_grid(
        {.imax = 6, .jmax = 5, .kmax = 4, .dx = 0.25, .dy = 0.25, .dz = 0.25, .ybound = 1});
    for (int j = 0; j <= jmax + 1; ++j) {
      for (int i = 0; i <= imax + 1; ++i) zb(i, j) = 0.3 + 0.15 * std::sin(1.3 * i + 0.9 * j);
    }
    dgrain = 1.0;
    ibed = option;
    iibm = option;
    visc = 1e-6;
    cs = 0.2;
    FLAGDETER();
    les3d_test::fill_smooth(u, 1);
    les3d_test::fill_smooth(v, 2);
    les3d_test::fill_smooth(w, 3);
    IMMERSING();
    for (double x : u.data()) ASSERT_TRUE(std::isfinite(x));
    for (double x : w.data()) ASSERT_TRUE(std::isfinite(x));
    // A bed point beyond the last cell centre: the normal comes from the last patch.
    Point3 velocity{};
    const double z0 = roughness_length(dgrain);
    WALLROUGH({xmax + 0.1, ymax + 0.1, 0.3 + 0.5 * z0}, {xmax + 0.1, ymax + 0.1, 0.3}, velocity);
    EXPECT_TRUE(std::isfinite(velocity.x));
    reset_module_data();
  }
}

// A search that accepts no candidate (every distance at least zmax - zmin, made tiny here)
// stops the pass after its loop with the handler's message, the same for 1 and 4 threads.
TEST_F(Bed, SearchThatFindsNothingStops) {
  std::string outputs[2];
  for (int run = 0; run < 2; ++run) {
    les3d_test::build_grid({.imax = 6, .jmax = 4, .kmax = 4});
    zb.fill(0.3);
    dgrain = 1.0;
    FLAGDETER();
    zmax = zmin + 1e-9;
    omp_set_num_threads(run == 0 ? 1 : 4);
    testing::internal::CaptureStdout();
    int status = 0;
    try {
      IMMERSING();
    } catch (const RunStop& stop) {
      status = stop.exit_status;
    }
    outputs[run] = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    reset_module_data();
  }
  EXPECT_EQ(outputs[0], " immrsing u could not find the minimum point\n");
  EXPECT_EQ(outputs[1], outputs[0]);
}

// The messages of the other searches, exactly: v and w of the forcing pass (the earlier loops
// find no forcing point) and the wall viscosity of the eddy-viscosity pass.
TEST_F(Bed, EverySearchStopsWithItsOwnMessage) {
  enum class Pass { v, w, visc };
  const struct {
    Pass pass;
    const char* message;
  } cases[] = {{Pass::v, " immrsing v could not find the minimum point\n"},
               {Pass::w, " immersing w could not find the minimum point\n"},
               {Pass::visc, " immrsing visc could not find the minimum point\n"}};
  for (const auto& c : cases) {
    les3d_test::build_grid({.imax = 6, .jmax = 4, .kmax = 4});
    zb.fill(0.3);
    dgrain = 1.0;
    cs = 0.2;
    for (FlagField* f : {&flagU, &flagV, &flagW, &flagP}) f->fill(1);
    FlagField& flags = c.pass == Pass::v ? flagV : c.pass == Pass::w ? flagW : flagP;
    flags(3, 2, 2) = 0;
    zmax = zmin + 1e-9;  // every candidate at least zmax - zmin away
    testing::internal::CaptureStdout();
    int status = 0;
    try {
      if (c.pass == Pass::visc) {
        SMAGORINSKY();
      } else {
        IMMERSING();
      }
    } catch (const RunStop& stop) {
      status = stop.exit_status;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    EXPECT_EQ(status, 1) << c.message;
    reset_module_data();
  }
}

// A steep patch (the plane z = 20 x + 20 y) on which the alternating minimisation has not
// settled after 201 passes (last change above 1e-4): one warning line, the text and the
// error in the list-directed layout, and the patch centre on the surface as the result.
// The example's bed (the same along y, 64 x 16 cells of 5 cm): the point 5 cm above its trough
// in column 33 (cell-centre bed 0.015, 0.0116665, 0.015 m) is as far from the lee side as from
// the stoss side but for the last bits, which differ from row to row with y. Every row takes
// the same side, the first in the search order.
TEST_F(Bed, EquallyNearBedPointsGiveTheSameChoiceInEveryRow) {
  les3d_test::build_grid({.imax = 64, .jmax = 16, .kmax = 4, .dx = 0.05, .dy = 0.05, .dz = 0.05});
  const double dune[16] = {0.010000, 0.013333, 0.016667, 0.020000, 0.023333, 0.026667,
                           0.030000, 0.033333, 0.036667, 0.040000, 0.043333, 0.046667,
                           0.050000, 0.040000, 0.030000, 0.020000};
  const auto node = [&](int i) { return dune[(i + 64) % 16]; };
  for (int j = 0; j <= jmax + 1; ++j) {
    for (int i = 0; i <= imax + 1; ++i) {
      zb(i, j) = 0.25 * (node(i - 1) + node(i) + node(i - 1) + node(i));
    }
  }
  Point3 first{};
  for (int j = 1; j <= jmax; ++j) {
    const Point3 p{xmin + 32.5 * dx, ymin + (j - 0.5) * dy, zmin + dz};
    Point3 bed{};
    ASSERT_TRUE(corner_search(33, j, p, bed));
    if (j == 1) first = bed;
    EXPECT_NEAR(bed.x, first.x, 1e-12) << "row " << j;
  }
}

// On a periodic axis the weighting box of a point at the seam reaches across it: a field that
// is the same along y gives the same sample in the first row, the last row and a middle row.
TEST_F(Bed, WeightingReachesAcrossAPeriodicSeam) {
  les3d_test::build_grid({.imax = 8, .jmax = 8, .kmax = 4, .dx = 0.1, .dy = 0.1, .dz = 0.1});
  flagU.fill(1);
  for (int k = u.k_lo(); k <= u.k_hi(); ++k) {
    for (int j = u.j_lo(); j <= u.j_hi(); ++j) {
      for (int i = u.i_lo(); i <= u.i_hi(); ++i) u(i, j, k) = 0.1 * i + 0.3 * k;
    }
  }
  const auto sample = [](int j) {
    return weighted_sample(u, flagU, 0, Point3{xmin + 3.3 * dx, ymin + (j - 0.5) * dy, 0.17});
  };
  EXPECT_NEAR(sample(1), sample(4), 1e-14);
  EXPECT_NEAR(sample(jmax), sample(4), 1e-14);
}

TEST(BedPatches, UnconvergedSearchWarnsAndTakesThePatchCentre) {
  const BedPatch steep{0.0, 1.0, 0.0, 1.0, 0.0, 20.0, 20.0, 40.0};
  Point3 foot{};
  testing::internal::CaptureStdout();
  FOOTPOINT(steep, {0.3, 0.2, 5.0}, foot);
  const std::string output = testing::internal::GetCapturedStdout();
  const std::string text = "Warning : The immersed boundary is not converged yet";
  ASSERT_EQ(output.rfind(" " + text, 0), 0u) << output;
  const double err = std::stod(output.substr(text.size() + 1));
  EXPECT_GT(err, 1e-4);
  EXPECT_EQ(output, textfmt::list_line({text, err}));
  EXPECT_EQ(foot.x, 0.5);
  EXPECT_EQ(foot.y, 0.5);
  EXPECT_EQ(foot.z, 20.0);
}

}  // namespace
