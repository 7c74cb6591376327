// The projection and the divergence check, hydrostatic rest, the laminar channel, the side
// walls' log law, and the stop on a non-finite divergence.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "boundary_m.h"
#include "correction_m.h"
#include "fields_m.h"
#include "grid_fixture.h"
#include "les3d_test_support.h"
#include "main_program.h"
#include "multigridp_m.h"
#include "text_format.h"
#include "wall_m.h"

namespace {

using namespace les3d;
using les3d_test::FieldSetTest;

using Projection = FieldSetTest;

double cell_div(int i, int j, int k) {
  return cell_divergence(u(i, j, k), u(i - 1, j, k), v(i, j, k), v(i, j - 1, k), w(i, j, k),
                         w(i, j, k - 1), dx, dy, dz);
}

// After POISSONP, CORRECTION and the ghost update, the divergence of every cell is dt/dens
// times the final residual of level 0 (the discrete identity of the projection), and the
// largest divergence falls by many orders from the predicted field.
TEST_F(Projection, DivergenceIsTheScaledResidual) {
  les3d_test::build_grid(
      {.imax = 16, .jmax = 8, .kmax = 8, .dx = 0.125, .dy = 0.25, .dz = 0.125, .ybound = 1});
  dens = 1000.0;
  dt = 0.01;
  igamma = 1;
  ipres = 2;
  iposts = 2;
  kpoismax = 20;
  eps = 1e-9;
  les3d_test::fill_smooth(u, 1);
  les3d_test::fill_smooth(v, 2);
  les3d_test::fill_smooth(w, 3);
  BOUNDARYU();
  BOUNDARYV();
  BOUNDARYW();
  double before = 0.0;
  for (int k = 1; k <= kmax; ++k)
    for (int j = 1; j <= jmax; ++j)
      for (int i = 1; i <= imax; ++i) before = std::max(before, std::abs(cell_div(i, j, k)));
  int npois = 0;
  POISSONP(npois);
  CORRECTION();
  BOUNDARYU();
  BOUNDARYV();
  BOUNDARYW();
  testing::internal::CaptureStdout();
  DIVERGENCE();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // nothing offends
  double after = 0.0;
  for (int k = 1; k <= kmax; ++k) {
    for (int j = 1; j <= jmax; ++j) {
      for (int i = 1; i <= imax; ++i) {
        const double d = cell_div(i, j, k);
        after = std::max(after, std::abs(d));
        EXPECT_NEAR(d, dt / dens * mglevel(0).res(i, j, k), 1e-12 * before);
      }
    }
  }
  std::printf("largest divergence %.3e before, %.3e after (%d cycles)\n", before, after, npois);
  EXPECT_LT(after, 1e-8 * before);
  EXPECT_EQ(divmax, after);
}

// The report: (1, 2, 3) before (2, 1, 1) however the threads split; d = 0.01 counted in the
// sums but not reported; d = -0.02 reported. A zero pressure changes nothing; a uniform one
// only adds to p.
TEST_F(Projection, DivergenceReportAndTrivialCorrections) {
  les3d_test::build_grid({.imax = 4, .jmax = 3, .kmax = 4, .dx = 0.5, .dy = 0.5, .dz = 0.5});
  omp_set_num_threads(4);
  dt = 0.1;
  dens = 1000.0;
  u(1, 2, 3) = 0.5 * 0.02;   // cell (1, 2, 3): +0.02; cell (2, 2, 3): -0.02
  u(3, 1, 1) = 0.5 * 0.005;  // cell (3, 1, 1): +0.005, cell (4, 1, 1): -0.005
  w(4, 3, 2) = 0.5 * 0.01;   // cell (4, 3, 2): +0.01 exactly at the limit; (4, 3, 3): -0.01
  testing::internal::CaptureStdout();
  DIVERGENCE();
  const std::string report = testing::internal::GetCapturedStdout();
  EXPECT_EQ(report, textfmt::list_line({std::int64_t{1}, std::int64_t{2}, std::int64_t{3}}) +
                        textfmt::list_line({std::int64_t{2}, std::int64_t{2}, std::int64_t{3}}));
  EXPECT_DOUBLE_EQ(divmax, 0.02);
  EXPECT_NEAR(divsum, 0.0, 1e-18);

  const Field u_before = u;
  const Field p_before = p;
  CORRECTION();
  EXPECT_EQ(les3d_test::snapshot(u), les3d_test::snapshot(u_before));
  EXPECT_EQ(les3d_test::snapshot(p), les3d_test::snapshot(p_before));
  mglevel(0).phi.fill(2.5);
  CORRECTION();
  EXPECT_EQ(les3d_test::snapshot(u), les3d_test::snapshot(u_before));
  for (double x : p.data()) ASSERT_EQ(x, 2.5);
}

// Side walls: a sampled row flowing along the wall at 1 m/s with mean w 0 gives
// ln(0.5 dy / z0) / ln(2 dy / z0) in the wall row, w there 0; a sampled row at rest gives 0;
// the north wall mirrors the south one.
TEST_F(Projection, SideWallLogLaw) {
  les3d_test::build_grid({.imax = 4, .jmax = 6, .kmax = 3, .dy = 0.5, .ybound = 1});
  dgrain = 2.0;
  u.fill(1.0);
  w.fill(0.0);
  WALLS();
  WALLN();
  const double z0 = 0.0833333333333333 * 2.0 / 1000.0;
  const double expected = std::log(0.5 * dy / z0) / std::log(2.0 * dy / z0);
  for (int k = 1; k <= kmax; ++k) {
    for (int i = 1; i <= imax; ++i) {
      EXPECT_NEAR(u(i, 1, k), expected, 1e-15);
      EXPECT_EQ(u(i, jmax, k), u(i, 1, k));
      EXPECT_EQ(w(i, 1, k), 0.0);
    }
  }
  u.fill(0.0);
  u(2, 1, 2) = 5.0;
  WALLS();
  EXPECT_EQ(u(2, 1, 2), 0.0);
}

// A case with the flow at rest: the step's pressure is hydrostatic.
les3d_test::Case rest_case() {
  les3d_test::Case c = les3d_test::small_case();
  c.ni = 9;
  c.nj = 5;
  c.set("kmaxItm", "3").set("InitialItm", "2").set("dischargeItm", "0.0");
  c.set("zminItm", "0.0").set("zmaxItm", "2.0").set("densItm", "1000.0");
  c.set("gravityItm", "9.8").set("timestepItm", "0.01").set("endtimeItm", "100.0");
  c.set("OTimeItm", "1000.0").set("epsItm", "1.0e-10").set("kpoismaxItm", "30");
  return c;
}

// Hydrostatic rest (every flag 1, discharge 0): the velocity stays zero to the solver's
// tolerance. Gravity is carried by the hydrostatic pressure, so the projection has nothing to
// do (phi(0) stays level) and each step adds dens g (zmax - z) to p: p = -n dens g (z_k - z_1)
// after n steps, compared with the lowest layer. (With gravity in the predictor phi(0) carried
// the weight, once with the Adams-Bashforth start weight 1.5.)
TEST(Hydrostatic, RestStaysAtRest) {
  les3d_test::ScratchDir dir("hydrostatic");
  const auto project = les3d_test::make_project(dir.path(), rest_case());
  std::vector<std::string> failures;
  double largest_velocity = 0.0;
  test_hooks::step_hook = [&] {
    const double dzv = dz;
    for (int k = 1; k <= kmax; ++k) {
      const double height = (k - 1) * dzv;
      const double expected_p = -step * dens * gravity * height;
      for (int j = 1; j <= jmax; ++j) {
        for (int i = 1; i <= imax; ++i) {
          const double phi_k = mglevel(0).phi(i, j, k) - mglevel(0).phi(i, j, 1);
          if (std::abs(phi_k) > 1e-6 * dens * gravity) {
            failures.push_back("phi step " + std::to_string(step) + " k " + std::to_string(k));
          }
          if (std::abs(p(i, j, k) - p(i, j, 1) - expected_p) > 1e-6 * dens * gravity * step) {
            failures.push_back("p step " + std::to_string(step) + " k " + std::to_string(k));
          }
          largest_velocity = std::max(
              {largest_velocity, std::abs(u(i, j, k)), std::abs(v(i, j, k)), std::abs(w(i, j, k))});
        }
      }
    }
    if (step == 3) testing_support::write_file(project.string() + ".cancel", "");
  };
  const auto run = les3d_test::run_in_process({project.string()});
  test_hooks::step_hook = nullptr;
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(failures.empty()) << failures.front();
  std::printf("largest velocity at rest: %.3e m/s\n", largest_velocity);
  EXPECT_LT(largest_velocity, 1e-9);
}

// A step whose divergence is not finite ends the run after the step's report: message,
// non-zero exit, the project file closed with its records.
TEST(Hydrostatic, NonFiniteDivergenceStops) {
  les3d_test::ScratchDir dir("nonfinite");
  les3d_test::Case c = rest_case();
  const auto project = les3d_test::make_project(dir.path(), c);
  test_hooks::status_hook = [](std::string_view call, int&) {
    if (call == "CG_NELTO_READ_REAL_F epsItm") u(2, 2, 2) = std::nan("");
  };
  const auto run = les3d_test::run_in_process({project.string()});
  test_hooks::status_hook = nullptr;
  EXPECT_EQ(run.status, 1);
  const auto lines = les3d_test::lines_of(run.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), " ERROR : The divergence is not finite: the flow has broken down ...");
  EXPECT_EQ(les3d_test::read_records(project).times_base1, (std::vector<double>{0.0}));
}

// A flow that is plainly no longer a flow stops the run after the step's report, before its
// outputs: non-zero exit, the message, the project file closed with the records before. A
// water velocity of 50 m/s put on one face of the rest case with no pressure solve (no sweeps,
// no coarser level, one cycle, set after the settings are read, since the set-up refuses a
// cycle that cannot reduce the residual): its divergence, about 200 1/s, empties a cell twice
// within the step of 0.01 s. One of 2000 m/s with the pressure solved: after the projection it
// still crosses more than 10 cells within the step.
TEST(Breakdown, ThePlainlyBrokenFlowStops) {
  struct BreakdownCase {
    const char* name;
    bool solved;
    double velocity;
    std::string message_start;
  };
  const BreakdownCase cases[] = {
      {"divergence", false, 50.0, " ERROR : The largest divergence "},
      {"velocity", true, 2000.0, " ERROR : A velocity of "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    les3d_test::ScratchDir dir("broken_down");
    const auto project = les3d_test::make_project(dir.path(), rest_case());
    test_hooks::status_hook = [&](std::string_view call, int&) {
      if (call != "CG_NELTO_READ_REAL_F epsItm") return;
      u(2, 2, 2) = uo(2, 2, 2) = c.velocity;
      if (!c.solved) igamma = ipres = iposts = kpoismax = 0;
    };
    const auto run = les3d_test::run_in_process({project.string()});
    test_hooks::status_hook = nullptr;
    EXPECT_EQ(run.status, 1);
    const auto lines = les3d_test::lines_of(run.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind(c.message_start, 0), 0u) << lines.back();
    const std::string tail = "the flow has broken down ...";
    EXPECT_EQ(lines.back().substr(lines.back().size() - tail.size()), tail);
    EXPECT_EQ(les3d_test::read_records(project).times_base1, (std::vector<double>{0.0}));
  }
}

// A domain of 2.75 mm cells under a sine bed of 0 to 5.8 mm that leaves a few cells of water
// (two layers over the crests; a bed above the top there closes the channel and is refused):
// the flow there blows up within three steps (its largest divergence 0.0019, 0.013, 0.12 1/s
// while its velocities multiply, to 430 m/s in step 3). The run stops in step 3, before the
// record of 0.04 s, with the message and a non-zero exit; the records before it (the start
// and 0.02 s) stay, and hold finite velocities.
TEST(Breakdown, ABedThatAlmostFillsTheDomainStops) {
  les3d_test::ScratchDir dir("bed_fills");
  les3d_test::Case c = les3d_test::small_case();
  c.ni = 17;
  c.nj = 9;
  c.dx = 0.05;
  c.dy = 0.05;
  std::string bed;
  for (int j = 0; j < c.nj; ++j) {
    for (int i = 0; i < c.ni; ++i) {
      bed += std::to_string(0.0029 + 0.0029 * std::sin(2.0 * 3.141592653589793 * i / 16.0)) +
             (i + 1 < c.ni ? " " : "\n");
    }
  }
  testing_support::write_file(dir / "bed.txt", bed);
  c.elevation_toml = "{ file = \"bed.txt\" }";
  c.set("kmaxItm", "2").set("zminItm", "-0.001").set("zmaxItm", "0.01");
  c.set("dischargeItm", "0.02").set("timestepItm", "0.01").set("endtimeItm", "0.05");
  c.set("gravityItm", "9.81");
  c.set("OTimeItm", "0.02").set("iPerturbItm", "1").set("BedItm", "1");
  c.set("epsItm", "1.0e-4").set("kpoismaxItm", "20");
  const auto project = les3d_test::make_project(dir.path(), c);
  const auto run = les3d_test::run_executable({project.string()});
  EXPECT_NE(run.status, 0);
  const std::string tail = "the flow has broken down ...";
  EXPECT_NE(run.output.find(tail), std::string::npos) << run.output;
  const auto records = les3d_test::read_records(project);
  ASSERT_EQ(records.times_base1.size(), 2u) << run.output;
  EXPECT_EQ(records.times_base1[0], 0.0);
  for (const char* name : {"VelocityX", "VelocityY", "VelocityZ"}) {
    for (const double value : les3d_test::read_field(project, 2, name)) {
      EXPECT_TRUE(std::isfinite(value));
    }
  }
}

// The laminar channel ("smagorinskyItm" 0, bed below zmin, periodic sides, free-slip top):
// the exact discrete steady state is u_k = (fx / 2 nu) z_k (2H - z_k) + fx dz^2 / (8 nu) with
// z_k = (k - 1/2) dz and fx = 100 Qd / (1 + 100 W (H^3/3 + H dz^2/6) / nu), the controller's
// fixed point (the dz^2/6 term is the midpoint sum of the profile).
struct Channel {
  double nu = 2.0, height = 1.0, width = 0.5, discharge = 0.1;
  int layers = 4;
  double dz() const { return height / layers; }
  double force() const {
    return 100.0 * discharge /
           (1.0 +
            100.0 * width * (height * height * height / 3.0 + height * dz() * dz() / 6.0) / nu);
  }
  double profile(int k) const {
    const double z = (k - 0.5) * dz();
    return force() / (2.0 * nu) * z * (2.0 * height - z) + force() * dz() * dz() / (8.0 * nu);
  }
};

les3d_test::Case channel_case(const Channel& ch, double dt) {
  les3d_test::Case c = les3d_test::small_case();
  c.ni = 3;
  c.nj = 3;
  c.dx = 1.0;
  c.dy = ch.width / 2;
  c.set("kmaxItm", "2").set("zminItm", "0.0").set("zmaxItm", "1.0");
  c.set("viscItm", "2.0").set("smagorinskyItm", "0.0").set("InitialItm", "2");
  c.set("dischargeItm", "0.1").set("timestepItm", std::to_string(dt));
  c.set("endtimeItm", "1000.0").set("OTimeItm", "1000.0").set("epsItm", "1.0e-12");
  c.set("kpoismaxItm", "30");
  return c;
}

// Started on the steady profile, the flow stays on it to round-off.
TEST(LaminarChannel, StaysOnTheSteadyProfile) {
  const Channel ch;
  les3d_test::ScratchDir dir("channel_steady");
  const auto project = les3d_test::make_project(dir.path(), channel_case(ch, 0.003));
  test_hooks::status_hook = [&](std::string_view call, int&) {
    if (call != "CG_NELTO_READ_REAL_F epsItm") return;
    // The profile with the ghosts of the codes: no slip at the bottom (ghost = -u(1)), free
    // slip at the top (ghost = u(kmax)).
    for (int k = 0; k <= kmax + 1; ++k) {
      const double value = k == 0 ? -ch.profile(1) : ch.profile(std::min(k, kmax));
      for (int j = 0; j <= jmax + 1; ++j) {
        for (int i = -1; i <= imax + 1; ++i) u(i, j, k) = uo(i, j, k) = value;
      }
    }
  };
  double largest = 0.0;
  test_hooks::step_hook = [&] {
    for (int k = 1; k <= kmax; ++k) {
      largest = std::max(largest, std::abs(u(1, 1, k) - ch.profile(k)) / ch.profile(kmax));
    }
    if (step == 20) testing_support::write_file(project.string() + ".cancel", "");
  };
  const auto run = les3d_test::run_in_process({project.string()});
  test_hooks::status_hook = nullptr;
  test_hooks::step_hook = nullptr;
  ASSERT_EQ(run.status, 0) << run.output;
  std::printf("largest relative departure from the steady profile in 20 steps: %.3e\n", largest);
  EXPECT_LT(largest, 1e-10);
}

// Started from rest, the flow converges to the profile: 100 W H dt = 0.15 keeps the explicit
// controller stable, 4 nu dt (1/dx^2 + 1/dy^2 + 1/dz^2) = 0.79 the explicit viscous terms;
// the slowest viscous mode decays as exp(-nu pi^2 t / 4 H^2), to 3e-3 in 1.2 s (400 steps):
// the tolerance is 5e-3 of the surface speed.
TEST(LaminarChannel, ConvergesFromRest) {
  const Channel ch;
  les3d_test::ScratchDir dir("channel_rest");
  const auto project = les3d_test::make_project(dir.path(), channel_case(ch, 0.003));
  std::vector<double> last(static_cast<std::size_t>(ch.layers) + 1);
  test_hooks::step_hook = [&] {
    if (step < 400) return;
    for (int k = 1; k <= kmax; ++k) last[static_cast<std::size_t>(k)] = u(1, 1, k);
    testing_support::write_file(project.string() + ".cancel", "");
  };
  const auto run = les3d_test::run_in_process({project.string()});
  test_hooks::step_hook = nullptr;
  ASSERT_EQ(run.status, 0);
  for (int k = 1; k <= ch.layers; ++k) {
    EXPECT_NEAR(last[static_cast<std::size_t>(k)], ch.profile(k), 5e-3 * ch.profile(ch.layers))
        << k;
  }
}

}  // namespace
