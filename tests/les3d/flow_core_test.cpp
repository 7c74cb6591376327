// The explicit part of a step: time step, Smagorinsky eddy viscosity, body force and the
// momentum predictors, against their analytic values; and whole steps with 1 and 4 threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "boundary_m.h"
#include "fields_m.h"
#include "flagdeter_m.h"
#include "forces_m.h"
#include "grid_fixture.h"
#include "les3d_test_support.h"
#include "main_program.h"
#include "smagorinsky_m.h"
#include "timestep_m.h"
#include "velocity_m.h"

namespace {

using namespace les3d;
using les3d_test::FieldSetTest;

using FlowCore = FieldSetTest;

// Fluid at rest: dt = cfl / (visc (1/dx^2 + 1/dy^2 + 1/dz^2)), capped at 1 s; a uniform flow
// adds U/dx; one fast face changes the two cells beside it. (Cells of 1 cm across the west face:
// the discharge controller's limit, 0.5 / (100 x 6e-4 m2) = 8.3 s, plays no part.)
TEST_F(FlowCore, TimeStep) {
  les3d_test::build_grid({.imax = 4, .jmax = 3, .kmax = 2, .dx = 0.5, .dy = 0.01, .dz = 0.01});
  cfl = 0.1;
  visc = 1.0e-4;
  TIMESTEP();
  const double inverse_squares = 1.0 / (0.5 * 0.5) + 1.0 / (0.01 * 0.01) + 1.0 / (0.01 * 0.01);
  EXPECT_EQ(dt, 0.1 / (1.0e-4 * inverse_squares));  // 0.05 s
  visc = 1.0e-7;
  TIMESTEP();
  EXPECT_EQ(dt, 1.0);  // capped
  visc = 0.0;
  TIMESTEP();
  EXPECT_EQ(dt, 1.0);  // every rate 0: no finite candidate
  u.fill(2.0);
  visc = 1.0e-4;
  TIMESTEP();
  EXPECT_DOUBLE_EQ(dt, 0.1 / (2.0 / 0.5 + 1.0e-4 * inverse_squares));
  u.fill(0.0);
  u(2, 2, 1) = -8.0;  // the face between cells 2 and 3
  TIMESTEP();
  EXPECT_DOUBLE_EQ(dt, 0.1 / (8.0 / 0.5 + 1.0e-4 * inverse_squares));
}

// The adaptive step stays inside the limits of the explicit scheme, whatever the CFL number:
// the viscous stress with the largest eddy viscosity (viscosity x dt x sum 1/Delta^2 at 0.2,
// the Adams-Bashforth limit being 1/4) and the discharge controller (100 x section x dt at
// 0.5, its limit being 1). Beyond them still water picked up a mean flow of 0.2 m/s and a
// decaying flow gained energy.
TEST_F(FlowCore, TimeStepKeepsTheSchemeStable) {
  les3d_test::build_grid({.imax = 4, .jmax = 3, .kmax = 2, .dx = 0.5, .dy = 0.01, .dz = 0.01});
  const double inverse_squares = 1.0 / (0.5 * 0.5) + 1.0 / (0.01 * 0.01) + 1.0 / (0.01 * 0.01);
  cfl = 0.5;
  visc = 1.0e-4;
  TIMESTEP();
  EXPECT_EQ(dt, 0.2 / (1.0e-4 * inverse_squares));  // the CFL rule alone: 0.25 s
  nut(3, 2, 1) = 1.0e-3;
  TIMESTEP();
  EXPECT_EQ(dt, 0.2 / ((1.0e-4 + 1.0e-3) * inverse_squares));

  // A section of 3 x 0.25 m x 2 x 0.125 m = 0.1875 m2 across the west face; a bed half a
  // layer into layer 1 on one row leaves half of that point's height.
  les3d_test::build_grid({.imax = 4, .jmax = 3, .kmax = 2, .dx = 0.5, .dy = 0.25, .dz = 0.125});
  cfl = 0.5;
  visc = 1.0e-6;
  FLAGDETER();
  TIMESTEP();
  EXPECT_EQ(dt, 0.5 / (100.0 * 0.1875));
  zb(0, 2) = zmin + 0.5 * 0.125;
  zb(1, 2) = zmin + 0.5 * 0.125;
  FLAGDETER();
  TIMESTEP();
  EXPECT_DOUBLE_EQ(dt, 0.5 / (100.0 * (0.1875 - 0.25 * 0.5 * 0.125)));
}

// A uniform flow gives no strain; a pure shear u = g y gives strain12 = g/2, |S| = |g| and
// nut = (cs Delta)^2 |g|; side walls (p code +1): nut ghost = -nut, strain ghost = strain.
TEST_F(FlowCore, Smagorinsky) {
  les3d_test::build_grid(
      {.imax = 4, .jmax = 6, .kmax = 2, .dx = 0.5, .dy = 0.25, .dz = 0.5, .ybound = 1});
  cs = 0.25;
  flagP.fill(1);
  u.fill(0.75);
  v.fill(-0.5);
  w.fill(0.25);
  SMAGORINSKY();
  for (double x : nut.data()) ASSERT_EQ(x, 0.0);
  for (double x : strain12.data()) ASSERT_EQ(x, 0.0);

  const double g = 3.0;
  v.fill(0.0);
  w.fill(0.0);
  for (int k = 0; k <= kmax + 1; ++k) {
    for (int j = 0; j <= jmax + 1; ++j) {
      for (int i = -1; i <= imax + 1; ++i) u(i, j, k) = g * (j - 0.5) * dy;
    }
  }
  SMAGORINSKY();
  const double delta = std::cbrt(dx * dy * dz);
  for (int k = 1; k <= kmax; ++k) {
    for (int j = 1; j <= jmax; ++j) {
      for (int i = 1; i <= imax; ++i) {
        EXPECT_EQ(strain12(i, j, k), g / 2);
        EXPECT_EQ(strain11(i, j, k), 0.0);
        EXPECT_DOUBLE_EQ(strainabs(i, j, k), g);
        EXPECT_DOUBLE_EQ(nut(i, j, k), (cs * delta) * (cs * delta) * g);
      }
    }
  }
  for (int k = 1; k <= kmax; ++k) {
    for (int i = 1; i <= imax; ++i) {
      EXPECT_EQ(nut(i, 0, k), -nut(i, 1, k));
      EXPECT_EQ(strain12(i, 0, k), strain12(i, 1, k));
      EXPECT_EQ(nut(i, jmax + 1, k), -nut(i, jmax, k));
    }
  }
  // Bottom and top p code +1 (closed walls): negated; x periodic: the far column.
  for (int j = 1; j <= jmax; ++j) {
    EXPECT_EQ(nut(2, j, 0), -nut(2, j, 1));
    EXPECT_EQ(nut(2, j, kmax + 1), -nut(2, j, kmax));
    EXPECT_EQ(nut(0, j, 1), nut(imax, j, 1));
  }
}

// Uniform uo over a bed at zmin: Q = U jmax dy kmax dz and fx = 100 (discharge - Q); a bed
// half a layer into layer 1 on one row counts 0.5 dz there; solid points do not count. Gravity
// is no body force of the predictor (fz = 0): the hydrostatic pressure carries it.
TEST_F(FlowCore, BodyForce) {
  les3d_test::build_grid({.imax = 4, .jmax = 3, .kmax = 4, .dx = 0.5, .dy = 0.5, .dz = 0.25});
  gravity = 9.8;
  discharge = 2.0;
  uo.fill(1.5);
  FLAGDETER();
  FORCES();
  const double q = 1.5 * jmax * dy * kmax * dz;
  EXPECT_EQ(fx, 100.0 * (2.0 - q));
  EXPECT_EQ(fy, 0.0);
  EXPECT_EQ(fz, 0.0);

  zb(0, 2) = zmin + 0.5 * dz;
  zb(1, 2) = zmin + 0.5 * dz;
  FLAGDETER();
  FORCES();
  EXPECT_DOUBLE_EQ(fx, 100.0 * (2.0 - (q - 1.5 * dy * 0.5 * dz)));

  zb.fill(zmin + 1.5 * dz);  // layer 1 solid everywhere, layer 2 half above the bed
  FLAGDETER();
  ASSERT_EQ(flagU(0, 1, 1), -1);
  FORCES();
  EXPECT_DOUBLE_EQ(fx, 100.0 * (2.0 - 1.5 * jmax * dy * (0.5 * dz + 2.0 * dz)));
}

// A uniform flow (ghosts included) from a cold start: only the body force acts,
// u = uo + 1.5 dt fx, v = vo, w = wo + 1.5 dt fz; a second call with the same inputs uses the
// first H as the previous one; with side walls v(i, jmax, k) is untouched.
TEST_F(FlowCore, Predictors) {
  les3d_test::build_grid({.imax = 4, .jmax = 3, .kmax = 4, .ybound = 1});
  visc = 1.0e-3;
  dt = 0.125;
  fx = 0.5;
  fy = 0.0;
  fz = -9.8;
  uo.fill(0.75);
  vo.fill(0.0);
  wo.fill(0.0);
  nut.fill(0.01);
  v.fill(-4.0);
  XVELOCITY();
  YVELOCITY();
  ZVELOCITY();
  for (int k = 1; k <= kmax; ++k) {
    for (int j = 1; j <= jmax; ++j) {
      for (int i = 1; i <= imax; ++i) {
        EXPECT_EQ(u(i, j, k), 0.75 + 3.0 * 0.5 * (0.125 * 0.5));
        EXPECT_EQ(Huo(i, j, k), 0.0);
        if (j < jmax) {
          EXPECT_EQ(v(i, j, k), 0.0);
        }
        if (k < kmax) {
          EXPECT_EQ(w(i, j, k), 3.0 * -9.8 * (0.125 * 0.5));
        }
      }
      EXPECT_EQ(v(j, jmax, k), -4.0);  // the north wall face is not predicted
    }
  }
  EXPECT_EQ(w(1, 1, kmax), 0.0);  // the top face is not predicted
  XVELOCITY();
  EXPECT_EQ(u(2, 2, 2), 0.75 + (3.0 * 0.5 - 0.5) * (0.125 * 0.5));
  EXPECT_EQ(Huo(2, 2, 2), 0.5);
}

// Whole steps of the loop with 1 and with 4 threads give every field bit for bit (a wavy bed
// with forcing and solid points, side walls, a perturbed start, the adaptive step).
TEST(Threads, WholeStepsAreBitIdentical) {
  struct State {
    std::vector<std::vector<double>> fields;
    std::vector<std::vector<int>> flags;
    std::vector<double> scalars;
  };
  State states[2];
  for (int run = 0; run < 2; ++run) {
    les3d_test::ScratchDir dir("threads");
    les3d_test::Case c = les3d_test::small_case();
    c.ni = 9;
    c.nj = 7;
    c.elevation_toml = "{ file = \"bed.txt\" }";
    std::string bed;
    for (int j = 0; j < c.nj; ++j) {
      for (int i = 0; i < c.ni; ++i) {
        bed += std::to_string(0.3 + 0.25 * std::sin(0.8 * i) * std::cos(0.6 * j)) + " ";
      }
      bed += "\n";
    }
    testing_support::write_file(dir / "bed.txt", bed);
    c.set("kmaxItm", "3").set("yBoundItm", "1").set("iPerturbItm", "1");
    c.set("timetypeItm", "0").set("cflItm", "0.1").set("endtimeItm", "100.0");
    c.set("smagorinskyItm", "0.2").set("OTimeItm", "1000.0");
    const auto project = les3d_test::make_project(dir.path(), c);
    State& state = states[run];
    test_hooks::step_hook = [&] {
      if (step < 3) return;
      for (const Field* f :
           {&u,         &v,        &w,        &uo,       &vo,       &wo,       &Hu,
            &Hv,        &Hw,       &Huo,      &Hvo,      &Hwo,      &p,        &nut,
            &strainabs, &strain11, &strain12, &strain13, &strain22, &strain23, &strain33}) {
        state.fields.push_back(les3d_test::snapshot(*f));
      }
      for (const FlagField* f : {&flagU, &flagV, &flagW, &flagP}) {
        state.flags.push_back(les3d_test::snapshot(*f));
      }
      state.scalars = {dt, les3d::time, fx, fy, fz};
      testing_support::write_file(project.string() + ".cancel", "");
    };
    omp_set_num_threads(run == 0 ? 1 : 4);
    const auto result = les3d_test::run_in_process({project.string()});
    test_hooks::step_hook = nullptr;
    ASSERT_EQ(result.status, 0) << result.output;
    ASSERT_FALSE(state.fields.empty());
  }
  omp_set_num_threads(2);
  EXPECT_EQ(states[0].scalars, states[1].scalars);
  EXPECT_EQ(states[0].flags, states[1].flags);
  ASSERT_EQ(states[0].fields.size(), states[1].fields.size());
  for (std::size_t n = 0; n < states[0].fields.size(); ++n) {
    // Bit for bit: compared as bytes so that NaN patterns and signed zeros count too.
    ASSERT_EQ(states[0].fields[n].size(), states[1].fields[n].size());
    EXPECT_EQ(std::memcmp(states[0].fields[n].data(), states[1].fields[n].data(),
                          states[0].fields[n].size() * sizeof(double)),
              0)
        << "field " << n;
  }
  // The fields moved: the body force and the bed made the flow unsteady.
  EXPECT_NE(states[0].scalars[2], 0.0);
}

}  // namespace
