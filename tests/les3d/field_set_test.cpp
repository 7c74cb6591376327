// The field set: multigrid depth, the shapes of every array, the initial state and the
// never-seeded random stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "fields_m.h"

namespace {

using namespace les3d;

struct FieldSet : testing::Test {
  void SetUp() override { reset_module_data(); }
  void TearDown() override { reset_module_data(); }

  // A grid of the given counts over x 0..1, y 10..16, z -1..3, created and initialised.
  static void build(int ni, int nj, int nk) {
    imax = ni;
    jmax = nj;
    kmax = nk;
    ymin = 10.0;
    ymax = 16.0;
    zmin = -1.0;
    zmax = 3.0;
    LEVELCOUNT();
    ALLOCATION();
  }
};

struct LevelCase {
  int ni, nj, nk;
  int lmin;
};

// The Part's examples and its edge cases: one count below 2 gives a single level.
TEST_F(FieldSet, LevelCountCases) {
  const LevelCase cases[] = {{64, 32, 16, -4}, {6, 10, 8, -2}, {100, 40, 32, -5},
                             {2, 2, 2, -1},    {1, 8, 8, 0},   {8, 1, 8, 0},
                             {8, 8, 1, 0},     {3, 3, 3, -1},  {4, 4, 4, -2}};
  for (const auto& c : cases) {
    imax = c.ni;
    jmax = c.nj;
    kmax = c.nk;
    lmin = 99;
    LEVELCOUNT();
    EXPECT_EQ(lmin, c.lmin) << c.ni << " x " << c.nj << " x " << c.nk;
    EXPECT_EQ(imax, c.ni);  // the counts themselves stay
  }
}

// Every array over its exact index range; levels with the counts of the grid divided by
// 2^-l (6 x 10 x 8 gives 6 x 10 x 8, 3 x 5 x 4, 1 x 2 x 2); zero-filled; the point list of
// capacity one.
TEST_F(FieldSet, ShapesOfEveryArray) {
  build(6, 10, 8);
  ASSERT_EQ(lmin, -2);
  const auto expect_shape = [](const auto& t, std::vector<int> b, const char* name) {
    for (int d = 0; d < static_cast<int>(b.size()) / 2; ++d) {
      EXPECT_EQ(t.lo(d), b[2 * d]) << name << " dim " << d;
      EXPECT_EQ(t.hi(d), b[2 * d + 1]) << name << " dim " << d;
    }
    for (auto x : t.data()) ASSERT_EQ(x, 0) << name;
  };
  expect_shape(u, {-1, 7, 0, 11, 0, 9}, "u");
  expect_shape(uo, {-1, 7, 0, 11, 0, 9}, "uo");
  expect_shape(flagU, {-1, 7, 0, 11, 0, 9}, "flagU");
  expect_shape(v, {0, 7, -1, 11, 0, 9}, "v");
  expect_shape(vo, {0, 7, -1, 11, 0, 9}, "vo");
  expect_shape(flagV, {0, 7, -1, 11, 0, 9}, "flagV");
  expect_shape(w, {0, 7, 0, 11, -1, 9}, "w");
  expect_shape(wo, {0, 7, 0, 11, -1, 9}, "wo");
  expect_shape(flagW, {0, 7, 0, 11, -1, 9}, "flagW");
  for (const Field* f :
       {&p, &Hu, &Hv, &Hw, &Huo, &Hvo, &Hwo, &nut, &vorticity, &coherent, &strainabs, &strain11,
        &strain12, &strain13, &strain22, &strain23, &strain33}) {
    expect_shape(*f, {0, 7, 0, 11, 0, 9}, "cell field");
  }
  expect_shape(flagP, {0, 7, 0, 11, 0, 9}, "flagP");
  expect_shape(zb, {0, 7, 0, 11}, "zb");
  expect_shape(mglevel(0).phi, {0, 7, 0, 11, 0, 9}, "phi 0");
  expect_shape(mglevel(-1).rhs, {0, 4, 0, 6, 0, 5}, "rhs -1");
  expect_shape(mglevel(-2).phi, {0, 2, 0, 3, 0, 3}, "phi -2");
  expect_shape(mglevel(-2).aphi, {0, 2, 0, 3, 0, 3}, "aphi -2");
  expect_shape(mglevel(-2).res, {0, 2, 0, 3, 0, 3}, "res -2");
  EXPECT_EQ(npoint, 1);
  expect_shape(point6, {1, 1}, "point6");
  expect_shape(pointflag, {1, 1}, "pointflag");
}

// A creation whose byte size does not fit in 64 bits stops with code 2 and its message.
TEST_F(FieldSet, AllocationBeyondSixtyFourBitsStopsWithCodeTwo) {
  imax = 1 << 30;
  jmax = 1 << 30;
  kmax = 1 << 30;
  LEVELCOUNT();
  testing::internal::CaptureStdout();
  try {
    ALLOCATION();
    FAIL() << "ALLOCATION returned";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.exit_status, 2);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " ERROR : Failed to allocate the arrays ...\n");
}

// "InitialItm" 0: discharge 6 m^3/s over a 6 m wide section divided by zmax = 3 m itself
// (not zmax - zmin = 4 m) gives 1/3 m/s over the cell ranges, ghosts 0 and n+1 included; the
// -1 layers keep what they held.
TEST_F(FieldSet, InitialVelocityFromTheDischarge) {
  build(4, 3, 2);
  discharge = 6.0;
  iinitial = 0;
  u(-1, 1, 1) = 7.0;
  uo(-1, 2, 3) = 7.0;
  v(1, -1, 1) = 7.0;
  vo(1, -1, 1) = 7.0;
  w(1, 1, -1) = 7.0;
  wo(5, 4, -1) = 7.0;
  p(2, 2, 2) = 5.0;
  mglevel(-1).phi(0, 0, 0) = 5.0;
  mglevel(-1).rhs(1, 1, 1) = 5.0;
  nut(3, 3, 3) = 5.0;
  INITIAL();
  EXPECT_EQ(xinit, 6.0 / 6.0 / 3.0);
  EXPECT_EQ(yinit, 0.0);
  EXPECT_EQ(zinit, 0.0);
  for (int k = 0; k <= kmax + 1; ++k) {
    for (int j = 0; j <= jmax + 1; ++j) {
      for (int i = 0; i <= imax + 1; ++i) {
        ASSERT_EQ(u(i, j, k), 1.0 / 3.0);
        ASSERT_EQ(uo(i, j, k), 1.0 / 3.0);
        ASSERT_EQ(v(i, j, k), 0.0);
        ASSERT_EQ(w(i, j, k), 0.0);
      }
    }
  }
  EXPECT_EQ(u(-1, 1, 1), 7.0);
  EXPECT_EQ(uo(-1, 2, 3), 7.0);
  EXPECT_EQ(v(1, -1, 1), 7.0);
  EXPECT_EQ(vo(1, -1, 1), 7.0);
  EXPECT_EQ(w(1, 1, -1), 7.0);
  EXPECT_EQ(wo(5, 4, -1), 7.0);
  EXPECT_EQ(p(2, 2, 2), 0.0);
  EXPECT_EQ(mglevel(-1).phi(0, 0, 0), 0.0);
  EXPECT_EQ(mglevel(-1).rhs(1, 1, 1), 5.0);  // not INITIAL's
  EXPECT_EQ(nut(3, 3, 3), 0.0);
  EXPECT_EQ(npoint, 0);
  EXPECT_EQ(pointflag(1), 0);
}

// "InitialItm" 1 takes the read velocities whatever the discharge; 2 starts at rest.
TEST_F(FieldSet, InitialVelocityReadOrAtRest) {
  build(2, 2, 2);
  discharge = 6.0;
  iinitial = 1;
  xinit = 0.5;
  yinit = -0.25;
  zinit = 0.125;
  INITIAL();
  EXPECT_EQ(u(1, 1, 1), 0.5);
  EXPECT_EQ(v(3, 3, 3), -0.25);
  EXPECT_EQ(wo(0, 0, 0), 0.125);

  reset_module_data();
  build(2, 2, 2);
  discharge = 6.0;
  iinitial = 2;
  INITIAL();
  EXPECT_EQ(u(1, 1, 1), 0.0);
  EXPECT_EQ(xinit, 0.0);
}

// The perturbation draws u first over the whole cell range (i fastest), then v, then w,
// from mt19937_64 with its default seed as (x >> 11) 2^-53; u equals uo; "iPerturbItm" 2
// draws the same numbers but with amplitude 0 changes nothing.
TEST_F(FieldSet, PerturbationOrderAndRepeat) {
  // INITIAL from the program-start state, x velocity 1, perturbation amplitude 0.25.
  const auto perturbed_start = [] {
    reset_module_data();
    build(3, 2, 2);
    iinitial = 1;
    xinit = 1.0;
    iperturb = 1;
    amplitude = 0.25;
    INITIAL();
  };
  perturbed_start();
  std::mt19937_64 reference;
  const auto next = [&] { return static_cast<double>(reference() >> 11) * 0x1.0p-53; };
  for (Field* f : {&u, &v, &w}) {
    const double base = f == &u ? 1.0 : 0.0;
    for (int k = 0; k <= kmax + 1; ++k) {
      for (int j = 0; j <= jmax + 1; ++j) {
        for (int i = 0; i <= imax + 1; ++i) {
          const double expected = base + (next() - 0.5) * 0.5;
          ASSERT_EQ((*f)(i, j, k), expected);
          ASSERT_LE(std::abs((*f)(i, j, k) - base), 0.25);
        }
      }
    }
  }
  for (int k = 0; k <= kmax + 1; ++k) {
    EXPECT_EQ(uo(2, 1, k), u(2, 1, k));
    EXPECT_EQ(vo(2, 1, k), v(2, 1, k));
    EXPECT_EQ(wo(2, 1, k), w(2, 1, k));
  }
  // The stream goes on where INITIAL left it.
  EXPECT_EQ(uniform_random(), next());

  // Same numbers on a second run from the program-start state.
  const double first_u = u(1, 1, 1);
  perturbed_start();
  EXPECT_EQ(u(1, 1, 1), first_u);

  // "iPerturbItm" 2: amplitude 0 (not read), velocities unchanged, numbers still drawn.
  reset_module_data();
  build(3, 2, 2);
  iinitial = 1;
  xinit = 1.0;
  iperturb = 2;
  INITIAL();
  EXPECT_EQ(u(1, 1, 1), 1.0);
  std::mt19937_64 skipped;
  skipped.discard(3 * 5 * 4 * 4);
  EXPECT_EQ(uniform_random(), static_cast<double>(skipped() >> 11) * 0x1.0p-53);
}

}  // namespace
