// Physical behaviour of the whole time step: a sea at rest stays at rest, a long wave
// travels at sqrt(g h), and the volume of water is kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "korva_state.h"
#include "platform.h"
#include "step_case.h"

namespace {

using korva::Table2D;
using korva_step_test::GridCase;
using korva_step_test::set_up_grid;

class TimeStep : public ::testing::Test {
protected:
  void SetUp() override { platform::enable_flush_to_zero(); }
  void TearDown() override { korva::release_module_arrays(); }
  static void run_steps(int steps) {
    for (int n = 0; n < steps; ++n) korva::advance_time_step();
  }
};

// A still sea over a bed with land, islands and shelves, on a mid-latitude grid with the
// sponge on, must stay exactly at rest: no step may create motion out of nothing.
TEST_F(TimeStep, StillWaterStaysExactlyAtRest) {
  GridCase c;
  c.ni = 23;
  c.nj = 17;
  c.south_deg = 35.0;
  c.sponge_cells = 5;
  c.sponge_strength = 1.0;
  c.depth_km = [](int i, int j) {
    if (i <= 3 && j >= 12) return -0.2;                              // land in a corner
    if ((i - 12) * (i - 12) + (j - 8) * (j - 8) <= 5) return -0.01;  // island
    if (j == 2 && i % 3 == 0) return 0.0;                            // dry spots on a shoal
    return 0.05 + 0.2 * i + 0.01 * j * j;                            // sloping shelf
  };
  set_up_grid(c);
  run_steps(60);
  for (const korva::Table2D* a :
       {&korva::eta, &korva::east_velocity, &korva::north_velocity, &korva::eta_gx, &korva::eta_gy,
        &korva::u_gx, &korva::u_gy, &korva::v_gx, &korva::v_gy}) {
    for (double value : a->data()) ASSERT_EQ(value, 0.0);
  }
  EXPECT_DOUBLE_EQ(korva::model_time, 60 * korva::time_step_nd);
}

// On a grid that is dry everywhere the stages leave no water and no current, so the
// averaged step keeps exactly half of what the advection left (at rest: the start value).
TEST_F(TimeStep, AllDryGridKeepsHalfOfTheAdvectedElevation) {
  using namespace korva;
  GridCase c;
  c.ni = 9;
  c.nj = 7;
  c.depth_km = [](int, int) { return -0.1; };
  set_up_grid(c);
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) eta(i, j) = 0.001 * (i + 10 * j);
  }
  const Table2D start = eta;
  advance_time_step();
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) EXPECT_EQ(eta(i, j), start(i, j) * 0.5) << i << "," << j;
  }
  for (double value : east_velocity.data()) ASSERT_EQ(value, 0.0);
  for (double value : north_velocity.data()) ASSERT_EQ(value, 0.0);
}

// Peak position (in cells, sub-cell by a parabola through the three highest samples) of
// the positive hump in samples[first..last].
double peak_position(const std::vector<double>& samples, int first, int last) {
  int k = first;
  for (int m = first; m <= last; ++m) {
    if (samples[m] > samples[k]) k = m;
  }
  const double a = samples[k - 1];
  const double b = samples[k];
  const double c = samples[k + 1];
  return k + 0.5 * (a - c) / (a - 2.0 * b + c);
}

struct ChannelRun {
  double measured_speed;  // radians per time unit along the channel
  double long_wave_speed;
};

// A channel three cells wide between dry walls, 4 km deep, along the equator (eastward)
// or along a meridian across the equator (northward). A Gaussian hump of 1 m, e-folding
// half-width 6 cells, splits into two waves; the forward peak is timed between two instants.
ChannelRun run_channel(bool along_equator) {
  using namespace korva;
  const int length = 320;
  const int start = 90;
  GridCase c;
  c.ni = along_equator ? length : 5;
  c.nj = along_equator ? 5 : length;
  c.south_deg = along_equator ? -2.0 / 60.0 : -(length / 2) / 60.0;
  c.depth_km = [along_equator](int i, int j) {
    const int across = along_equator ? j : i;
    return (across == 1 || across == 5) ? -0.1 : 4.0;
  };
  set_up_grid(c);
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      if (water_depth(i, j) <= 0.0) continue;
      const double s = ((along_equator ? i : j) - start) / 6.0;
      eta(i, j) = 0.001 * std::exp(-s * s);
    }
  }
  auto centre_line = [&] {
    std::vector<double> samples(length + 2, 0.0);
    for (int k = 1; k <= length; ++k) samples[k] = along_equator ? eta(k, 3) : eta(3, k);
    return samples;
  };
  const int settle_steps = 400;
  const int timed_steps = 1500;
  for (int n = 0; n < settle_steps; ++n) advance_time_step();
  const double t1 = model_time;
  const double p1 = peak_position(centre_line(), start + 5, length - 2);
  for (int n = 0; n < timed_steps; ++n) advance_time_step();
  const double t2 = model_time;
  const double p2 = peak_position(centre_line(), start + 5, length - 2);
  const double spacing = along_equator ? dlon : dlat;
  const double metres = along_equator ? earth_radius * std::cos(node_lat(3, 3)) : earth_radius;
  const ChannelRun run{(p2 - p1) * spacing / (t2 - t1), std::sqrt(4.0) / metres};
  std::printf("%s channel: measured / long-wave speed = %.5f\n",
              along_equator ? "equatorial" : "meridional",
              run.measured_speed / run.long_wave_speed);
  return run;
}

TEST_F(TimeStep, LongWaveTravelsEastAlongTheEquatorAtSqrtGh) {
  const ChannelRun run = run_channel(true);
  EXPECT_NEAR(run.measured_speed / run.long_wave_speed, 1.0, 0.005);
}

TEST_F(TimeStep, LongWaveTravelsNorthAlongAMeridianAtSqrtGh) {
  const ChannelRun run = run_channel(false);
  EXPECT_NEAR(run.measured_speed / run.long_wave_speed, 1.0, 0.005);
}

// A 1 cm hump in a 4 km deep basin with an island: the volume above still water is kept
// while the rings spread, before they reach the edge. (The advection of the elevation is
// in advective, not flux, form: its volume error grows with the wave's steepness, about
// 1e-4 for a 1 m hump, 1e-6 for this one.)
TEST_F(TimeStep, VolumeIsKeptBeforeTheWaveReachesTheEdge) {
  using namespace korva;
  GridCase c;
  c.ni = 80;
  c.nj = 70;
  c.south_deg = 20.0;
  c.depth_km = [](int i, int j) {
    return (i - 52) * (i - 52) + (j - 35) * (j - 35) <= 16 ? -0.05 : 4.0;
  };
  set_up_grid(c);
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      if (water_depth(i, j) <= 0.0) continue;
      const double r2 = ((i - 35) * (i - 35) + (j - 35) * (j - 35)) / 25.0;
      eta(i, j) = 1e-5 * std::exp(-r2);
    }
  }
  const double start_volume = korva_step_test::wet_volume();
  // The front (about 10 cells out at the start) moves 0.1 cell per step: 150 steps keep
  // it 10 cells clear of the nearest edge.
  for (int n = 0; n < 150; ++n) {
    advance_time_step();
    ASSERT_NEAR(korva_step_test::wet_volume() / start_volume, 1.0, 1e-5) << "step " << n + 1;
  }
  double edge_max = 0.0;
  for (int j = 1; j <= nj; ++j) edge_max = std::max(edge_max, std::fabs(eta(1, j)));
  EXPECT_LT(edge_max, 1e-3 * 1e-5);  // the front is still inside
}

}  // namespace
