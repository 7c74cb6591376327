// Suspended load: the equilibrium of pickup and deposition, the limits of the exchange and
// the concentrations imposed at inflowing open-boundary nodes.
#include "suspended_load.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bed_fixture.h"
#include "bed_step.h"
#include "flow2d_state.h"
#include "sediment_formulas.h"

namespace {

using namespace flow2d;
using namespace flow2d_test;

constexpr double u_star = 0.05;
constexpr double speed = 0.8;

// A wet rectangle of one 0.1 mm class in uniform flow along x with the given friction
// velocity; plenty to erode. The bed step is 10 s, so that with 2 m of water the settling
// cap (w Tb / h below u* I(beta) / V) does not bind.
void uniform_fine_case(int pickup, int profile, std::vector<std::vector<int>> boundaries = {}) {
  prepare_bed_case({.nx = 4,
                    .ny = 2,
                    .depth = 2.0,
                    .diameters_mm = {0.1},
                    .tb = 10.0,
                    .boundaries = std::move(boundaries)});
  Sediment& sd = sediment;
  sd.sediment_parameters.pickup_formula = pickup;
  sd.sediment_parameters.reference_option = profile;
  set_uniform_velocity(speed, 0.0);
  for (int i = 1; i <= mesh.node_count; ++i) {
    sd.friction_velocity(i) = u_star;
    bed_step_tables.shields_number(i, 1) =
        u_star * u_star / sd.class_constants.submerged_weight_term(1);
    sd.class_erodible_amount(i, 1) = -10.0;
    sd.exchange_length(i) = 10.0;
    sd.layer_fraction(i, 1, 1) = 1.0;
  }
}

double beta() { return sediment.class_constants.fall_velocity_over_kappa(1) / u_star; }

double equilibrium_pickup(int pickup) {
  const ClassConstants& cc = sediment.class_constants;
  return pickup_rate_of(pickup, u_star, bed_step_tables.shields_number(1, 1), 1.0,
                        cc.itakura_kishi_factor(1), cc.pickup_factor(1),
                        cc.half_inverse_diameter(1), 0.0);
}

TEST(SuspendedLoad, EquilibriumConcentrationExchangesNothing) {
  for (int pickup : {0, 1}) {
    for (int profile : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << pickup << " " << profile);
      uniform_fine_case(pickup, profile);
      ASSERT_EQ(sediment.suspended_class_count, 1);
      const double e = equilibrium_pickup(pickup);
      ASSERT_GT(e, 0.0);
      const double mean = mean_from_reference(profile, e, speed, u_star, beta()).value;
      // The settling cap must not bind: C h / (Tb w) above c_ref = E.
      ASSERT_GT(mean * 2.0 / 10.0 / sediment.class_constants.fall_velocity(1), e);
      for (int i = 1; i <= mesh.node_count; ++i) sediment.suspended_concentration(i, 1) = mean;
      compute_suspended_load();
      for (int i = 1; i <= mesh.node_count; ++i) {
        EXPECT_NEAR(sediment.pickup_rate(i, 1), e, 1e-15);
        EXPECT_NEAR(sediment.reference_concentration(i, 1), e, 1e-12 * e);
        EXPECT_NEAR(sediment.bed_change_suspended(i), 0.0, 1e-16);
        EXPECT_NEAR(bed_step_tables.class_bed_change(i, 1), 0.0, 1e-16);
      }
    }
  }
}

TEST(SuspendedLoad, LimitsOfTheExchange) {
  uniform_fine_case(1, 0);
  const double e = equilibrium_pickup(1);
  const double w = sediment.class_constants.fall_velocity(1);
  const double tb = 10.0;
  for (int i = 1; i <= mesh.node_count; ++i) sediment.suspended_concentration(i, 1) = 0.0;
  // Node 7: a bed step's pickup (w E Tb) would take all it may lose: no pickup at all.
  sediment.class_erodible_amount(7, 1) = -0.5 * w * e * tb;
  // Node 8: the flow cannot hold the grains (u*/w at 1.08).
  sediment.friction_velocity(8) = pickup_speed_ratio * w;
  // Node 9: erosion limited by a small erodible amount that still allows pickup.
  sediment.class_erodible_amount(9, 1) = -1.5 * w * e * tb;
  // Node 12: active, but dried by a level boundary since the list was built.
  hydraulics.flow_depth(12) = 0.0;
  compute_suspended_load();
  EXPECT_EQ(sediment.pickup_rate(7, 1), 0.0);
  EXPECT_EQ(sediment.pickup_rate(8, 1), 0.0);
  EXPECT_EQ(sediment.pickup_rate(12, 1), 0.0);
  EXPECT_GT(sediment.pickup_rate(9, 1), 0.0);
  for (int i = 1; i <= mesh.node_count; ++i) {
    // No concentration: no deposition, whatever the profile (the settling cap).
    EXPECT_LE(sediment.bed_change_suspended(i), 0.0) << i;
    EXPECT_GE(sediment.bed_change_suspended(i), sediment.class_erodible_amount(i, 1)) << i;
  }
  // Interior node 8's neighbours still pick up, so only its own lumped pickup is 0.
  EXPECT_EQ(sediment.bed_change_suspended(8), 0.0);
  EXPECT_EQ(sediment.bed_change_suspended(12), 0.0);
  // An interior node with full pickup erodes w E Tb (porosity 0).
  EXPECT_NEAR(sediment.bed_change_suspended(13), -w * e * tb, 1e-12 * w * e * tb);
}

TEST(SuspendedLoad, BoundaryConcentrationsByType) {
  // Boundary 1 on the left (inflow, inward normal +x), boundary 2 on the right (outflow).
  const double h = 2.0;
  uniform_fine_case(1, 0, {{11, 6, 1}, {5, 10, 15}});
  SuspendedBoundarySettings& st = sediment.suspended_boundary_settings;
  hydraulics.wet_flag(6) = 1;
  // Type 1: the class value, copied.
  st.type(1) = 1;
  st.class_values(1, 1) = 3e-4;
  set_boundary_concentration();
  EXPECT_EQ(sediment.suspended_concentration(6, 1), 3e-4);
  EXPECT_EQ(sediment.suspended_concentration(5, 1), 0.0);
  // Type 2: rating Qs = 10^3 a Q^2 with Q = sum L h V = 20 m x 2 m x 0.8 m/s; each inflow
  // node's rating concentration is 10^3 a Q f1.
  st.type(1) = 2;
  st.exponent(1) = 3;
  st.coefficient(1) = 2e-6;
  for (int i = 1; i <= mesh.node_count; ++i) sediment.layer_fraction(i, 1, 1) = 0.5;
  set_boundary_concentration();
  const double q = 20.0 * h * speed;
  EXPECT_NEAR(sediment.reference_concentration(6, 1), 1000.0 * 2e-6 * q * 0.5, 1e-15);
  EXPECT_NEAR(sediment.suspended_concentration(6, 1),
              mean_from_reference(0, 1000.0 * 2e-6 * q * 0.5, speed, u_star, beta()).value, 1e-15);
  // Type 3: the load leaving through boundary 2 over the inflow, times the ratio.
  st.type(1) = 3;
  st.appointed_boundary(1) = 2;
  st.ratio(1) = 0.4;
  for (const int p : {5, 10, 15}) sediment.suspended_concentration(p, 1) = 5e-4;
  set_boundary_concentration();
  // The 1e-5 tolerance stays part of both normal speeds.
  const double tol = concentration_inflow_tolerance;
  const double appointed = 0.4 * 5e-4 * (speed - tol) / (speed + tol);
  for (const int p : {1, 6, 11}) {
    EXPECT_NEAR(sediment.suspended_concentration(p, 1), appointed, 1e-12 * appointed) << p;
  }
  for (const int p : {5, 10, 15}) sediment.suspended_concentration(p, 1) = 0.0;
  set_boundary_concentration();
  EXPECT_EQ(sediment.suspended_concentration(6, 1), 0.0);
  // Type 0: what the bed step left for the boundary.
  st.type(1) = 0;
  sediment.boundary_class_concentration(1, 2, 1) = 7e-5;
  set_boundary_concentration();
  EXPECT_EQ(sediment.suspended_concentration(6, 1), 7e-5);
}

TEST(SuspendedLoad, BedStepGivesBoundariesWithoutSettingTheirEquilibrium) {
  // Bedload off; the bed step's own friction velocity. The inflow nodes of a boundary
  // without a setting keep their bed and get C = u* I(beta) E / V.
  uniform_fine_case(1, 0, {{11, 6, 1}, {5, 10, 15}});
  run_control.switch_table(12) = 1;
  sediment.sediment_parameters.bedload_formula = 7;
  compute_sediment_step();
  for (int j = 1; j <= 3; ++j) {
    const int p = open_boundaries.open_boundary_nodes(1, j);
    const double us = sediment.friction_velocity(p);
    ASSERT_GT(us, 0.0);
    const double b = sediment.class_constants.fall_velocity_over_kappa(1) / us;
    const double expected =
        profile_integral(b) * us * sediment.pickup_rate(p, 1) / hydraulics.speed(p);
    EXPECT_GT(expected, 0.0);
    EXPECT_NEAR(sediment.boundary_class_concentration(1, j, 1), expected, 1e-15) << p;
    EXPECT_EQ(sediment.bed_change(p), 0.0);
  }
  // Clear water elsewhere: the bed erodes by pickup.
  EXPECT_LT(sediment.bed_change(8), 0.0);
}

}  // namespace
