// Open boundaries: the radiation formula at its fixed points, the phase-speed estimate,
// the sponge ramps, and how much of an outgoing long wave the edges send back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "boundaries.h"
#include "korva_state.h"
#include "platform.h"
#include "step_case.h"
#include "time_step.h"

namespace {

using korva::Table2D;
using korva_step_test::GridCase;
using korva_step_test::set_up_grid;

class Boundary : public ::testing::Test {
protected:
  void SetUp() override {
    platform::enable_flush_to_zero();
    GridCase c;
    c.ni = 9;
    c.nj = 9;
    c.south_deg = 30.0;
    set_up_grid(c);
  }
  void TearDown() override { korva::release_module_arrays(); }

  // Distinct values everywhere: inner values in the fields, old values in the copies.
  static void fill_distinct(Table2D& field, Table2D& old, double offset) {
    for (int j = field.j_lo(); j <= field.j_hi(); ++j) {
      for (int i = field.i_lo(); i <= field.i_hi(); ++i) {
        field(i, j) = offset + 0.01 * i + 0.001 * j;
        old(i, j) = -offset - 0.02 * i + 0.003 * j;
      }
    }
  }
  static void set_all_speeds(double west_east, double south_north) {
    for (korva::Table1D* s : {&korva::radiation_speed.west, &korva::radiation_speed.east}) {
      for (double& v : s->data()) v = west_east;
    }
    for (korva::Table1D* s : {&korva::radiation_speed.south, &korva::radiation_speed.north}) {
      for (double& v : s->data()) v = south_north;
    }
  }
};

TEST_F(Boundary, RadiatedValueKeepsTheOldValueAtMuZeroAndGivesTheMeanAtMuOne) {
  for (double inner : {0.0, 1.5, -2.25, 1e-6}) {
    for (double old : {0.0, -0.75, 3.0}) {
      EXPECT_EQ(korva::radiated_value(inner, old, 0.0), old);
      EXPECT_EQ(korva::radiated_value(inner, old, 1.0), (inner + old) / 2.0);
    }
  }
}

// With zero speeds every ghost point keeps its old value; at the speed cap (Courant
// number 1) it becomes the mean of its inner neighbour and its old value.
TEST_F(Boundary, AdvectedFieldPassAtZeroAndAtFullCourantNumber) {
  using namespace korva;
  StepWorkArrays& work = step_work_arrays();
  for (const bool at_cap : {false, true}) {
    fill_distinct(eta, eta_prev, 1.0);
    fill_distinct(east_velocity, work.u_saved, 2.0);
    fill_distinct(north_velocity, work.v_saved, 3.0);
    const Table2D inner_eta = eta;
    const Table2D inner_v = north_velocity;
    at_cap ? set_all_speeds(dlon / time_step_nd, dlat / time_step_nd) : set_all_speeds(0, 0);
    radiate_advected_fields(work);
    auto expected = [at_cap](double inner, double old) {
      return at_cap ? (inner + old) / 2.0 : old;
    };
    for (int j = 1; j <= nj; ++j) {
      EXPECT_NEAR(eta(0, j), expected(inner_eta(1, j), eta_prev(0, j)), 1e-15);
      EXPECT_NEAR(eta(ni + 1, j), expected(inner_eta(ni, j), eta_prev(ni + 1, j)), 1e-15);
      EXPECT_NEAR(north_velocity(ni + 1, j), expected(inner_v(ni, j), work.v_saved(ni + 1, j)),
                  1e-15);
    }
    // South and north rows (interior columns) take their inner values from row 1 / nj.
    for (int i = 1; i <= ni; ++i) {
      EXPECT_NEAR(eta(i, 0), expected(inner_eta(i, 1), eta_prev(i, 0)), 1e-15);
      EXPECT_NEAR(north_velocity(i, nj + 2), expected(inner_v(i, nj + 1), work.v_saved(i, nj + 2)),
                  1e-15);
    }
    // Ghost faces that no pass reaches keep their values.
    EXPECT_EQ(north_velocity(0, nj + 1), inner_v(0, nj + 1));
    EXPECT_EQ(north_velocity(ni + 1, nj + 1), inner_v(ni + 1, nj + 1));
  }
}

// In a stage the elevation ghosts relax towards the continuity result, which is zero
// outside the interior: the corner becomes its old value / (mu + 1), whatever the ghost
// ring of eta held before.
TEST_F(Boundary, StageElevationCornerRelaxesTowardsZero) {
  using namespace korva;
  StepWorkArrays& work = step_work_arrays();
  eta.fill(0.9);
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) eta(i, j) = 0.0;
  }
  work.eta_saved.fill(0.4);
  set_all_speeds(0.0, 0.5 * dlat / time_step_nd);
  const double mu = radiation_speed.south(0) * (time_step_nd / dlat);
  radiate_stage_elevation(work);
  EXPECT_EQ(eta(0, 0), 0.4 / (mu + 1.0));
  EXPECT_EQ(eta(0, 1), 0.4);  // west side at speed 0
}

TEST_F(Boundary, SpeedEstimateFollowsTheGhostCellAndIsClipped) {
  using namespace korva;
  const double cap = dlon / time_step_nd;
  const double long_wave = long_wave_speed(1, 1, true);
  ASSERT_DOUBLE_EQ(long_wave,
                   std::sqrt(water_depth(1, 1)) / (earth_radius * std::cos(node_lat(1, 1))));
  ASSERT_LT(long_wave, cap);
  eta.fill(0.0);
  eta_prev.fill(0.0);
  // Row 1: outgoing wave at half the long-wave speed. Row 2: change against the gradient.
  // Row 3: a change far too fast. Row 4: flat water across the boundary.
  const double fraction = 0.5 * long_wave / cap;
  eta(1, 1) = 1.0e-3;
  eta(0, 1) = 0.5e-3;
  eta_prev(0, 1) = 0.5e-3 - fraction * 0.5e-3;
  eta(1, 2) = 1.0e-3;
  eta(0, 2) = 0.5e-3;
  eta_prev(0, 2) = 0.6e-3;
  eta(1, 3) = 1.0e-3;
  eta(0, 3) = 0.5e-3;
  eta_prev(0, 3) = -0.5e-3;
  eta(0, 4) = eta(1, 4) = 2.0e-3;
  eta_prev(0, 4) = 1.0e-3;
  update_radiation_speeds();
  EXPECT_NEAR(radiation_speed.west(1), 0.5 * long_wave, 1e-12 * cap);
  // An inward estimate, one beyond the long-wave speed and flat water all keep the local
  // long-wave speed.
  EXPECT_EQ(radiation_speed.west(2), long_wave_speed(1, 2, true));
  EXPECT_EQ(radiation_speed.west(3), long_wave_speed(1, 3, true));
  EXPECT_EQ(radiation_speed.west(4), long_wave_speed(1, 4, true));
  EXPECT_DOUBLE_EQ(radiation_speed.south(3), std::sqrt(water_depth(3, 1)) / earth_radius);
}

TEST_F(Boundary, SpongeRampsGrowTowardsEachWetEdge) {
  using namespace korva;
  dlayer = 3;
  damp = 2.0;
  const double third = static_cast<double>(1.0f / 3.0f);
  const double two_thirds = static_cast<double>(2.0f / 3.0f);
  const double four_thirds = static_cast<double>(4.0f / 3.0f);
  EXPECT_EQ(sponge_damping(1, 5), two_thirds * 2.0);  // west, (L-1)/L at i = 1
  EXPECT_EQ(sponge_damping(2, 5), third * 2.0);
  EXPECT_EQ(sponge_damping(5, 5), 0.0);                     // outside every layer
  EXPECT_EQ(sponge_damping(ni, 5), 2.0);                    // east, 1 at i = ni
  EXPECT_EQ(sponge_damping(ni + 1, 5), four_thirds * 2.0);  // eastmost faces
  EXPECT_EQ(sponge_damping(5, 1), two_thirds * 2.0);        // south
  EXPECT_EQ(sponge_damping(5, nj + 1), four_thirds * 2.0);  // northmost faces
  EXPECT_EQ(sponge_damping(1, 1), two_thirds * 2.0);        // corner: the larger ramp
  // A dry west edge cell switches the west ramp off for its row.
  water_depth(1, 5) = -0.1;
  EXPECT_EQ(sponge_damping(1, 5), 0.0);
}

// The step reads the sponge from a table that keeps each distinct row once: it must give
// every face its own sponge, also in rows whose edge cells are dry.
TEST_F(Boundary, StepSpongeTableHoldsEveryFacesSponge) {
  using namespace korva;
  dlayer = 3;
  damp = 2.0;
  water_depth(1, 5) = -0.1;   // dry west edge cell: no west ramp in row 5
  water_depth(ni, 2) = -0.1;  // dry east edge cell in the southern layer
  water_depth(4, nj) = -0.1;  // dry north edge cell: no north ramp in column 4
  const StepGeometry& g = step_geometry();
  for (int j = 0; j <= nj + 1; ++j) {
    for (int i = 0; i <= ni + 2; ++i) {
      const bool face = i >= 1 && i <= ni + 1 && j >= 1 && j <= nj;
      EXPECT_EQ(g.u_double_sponge.row(j)[i], face ? 2.0 * sponge_damping(i, j) : 0.0)
          << "u face " << i << ", " << j;
    }
  }
  for (int j = 0; j <= nj + 2; ++j) {
    for (int i = 0; i <= ni + 1; ++i) {
      const bool face = i >= 1 && i <= ni && j >= 1 && j <= nj + 1;
      EXPECT_EQ(g.v_double_sponge.row(j)[i], face ? 2.0 * sponge_damping(i, j) : 0.0)
          << "v face " << i << ", " << j;
    }
  }
  // Rows 4 and 6 lie outside the north and south layers and have wet edge cells: the same
  // row, kept once.
  EXPECT_EQ(g.u_double_sponge.row(4), g.u_double_sponge.row(6));
}

TEST_F(Boundary, SpongeOfZeroOrNegativeWidthIsOff) {
  using namespace korva;
  damp = 5.0;
  for (int layer : {0, -4}) {
    dlayer = layer;
    for (int j = 1; j <= nj + 1; ++j) {
      for (int i = 1; i <= ni + 1; ++i) EXPECT_EQ(sponge_damping(i, j), 0.0);
    }
  }
  // And a step with the sponge off keeps every value finite.
  dlayer = 0;
  eta(4, 3) = 1e-3;
  advance_time_step();
  for (double value : east_velocity.data()) ASSERT_TRUE(std::isfinite(value));
  for (double value : eta.data()) ASSERT_TRUE(std::isfinite(value));
}

// A 1 m hump in the middle of an equatorial channel, sponge off: the two halves run to
// the west and east edges. The reflected fraction is the largest elevation in the channel
// when a reflected wave would be half-way back (no outgoing wave is left there by then)
// over the largest elevation of the outgoing wave just before it reaches the edge.
double reflected_fraction() {
  using namespace korva;
  const int length = 200;
  GridCase c;
  c.ni = length;
  c.nj = 5;
  c.south_deg = -2.0 / 60.0;
  c.depth_km = [](int, int j) { return (j == 1 || j == 5) ? -0.1 : 4.0; };
  set_up_grid(c);
  for (int j = 2; j <= 4; ++j) {
    for (int i = 1; i <= ni; ++i) {
      const double s = (i - length / 2) / 5.0;
      eta(i, j) = 0.001 * std::exp(-s * s);
    }
  }
  auto largest = [] {
    double m = 0.0;
    for (int i = 1; i <= ni; ++i) m = std::max(m, std::fabs(eta(i, 3)));
    return m;
  };
  // Courant number about 0.1: 10 steps per cell. The fronts reach the edges after about
  // 850 steps; by step 1600 a reflected wave is 50 cells back inside.
  for (int n = 0; n < 800; ++n) advance_time_step();
  const double outgoing = largest();
  for (int n = 800; n < 1600; ++n) advance_time_step();
  const double back = largest();
  std::printf("outgoing amplitude %.4g km, reflected %.4g km, ratio %.3f\n", outgoing, back,
              back / outgoing);
  return back / outgoing;
}

// A radiation boundary lets an outgoing long wave leave: with the phase speed held to the
// long-wave speed about a quarter of the amplitude comes back (the raw estimate, which runs
// up to its cap, sent back 85 %, inverted).
TEST_F(Boundary, OutgoingLongWaveLeavesThroughTheOpenEdges) {
  EXPECT_LT(reflected_fraction(), 0.3);
}

}  // namespace
