// The point formulas of the movable bed against the worked node, hand values and quadrature.
#include "sediment_formulas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "flow2d_state.h"
#include "sediment_constants.h"

namespace {

using namespace flow2d;

constexpr double s = 1.65;
constexpr double g = gravity;

// The worked node: d 1 mm (ks 2 mm), h 0.5 m, u* 0.05 m/s, Us 1 m/s, tau_c 0.034 (single).
struct WorkedNode {
  double d = 0.001;
  double u_star = 0.05;
  double h = 0.5;
  double us = 1.0;
  double tau_c = static_cast<double>(0.034f);
  double tau() const { return u_star * u_star / (s * g * d); }
  double w() const { return std::sqrt(d * (s * g * d) * d); }
  Capacity capacity(int formula, double depth, double streamwise) const {
    return bedload_capacity(formula, tau(), tau_c, u_star, depth, streamwise, w(), 1.0 / (2.0 * d));
  }
};

void expect_relative(double actual, double expected, double tolerance) {
  EXPECT_NEAR(actual, expected, std::abs(expected) * tolerance) << "expected " << expected;
}

TEST(SedimentFormulas, WorkedNodeBedload) {
  const WorkedNode n;
  expect_relative(n.tau(), 0.1546073, 1e-6);
  // R = h / ks = 250 < 500: Phi = 7.66 R^(1/6), tau_e = tau (phi / Phi)^(3/2), phi = 20.
  expect_relative(resistance_low_factor * std::pow(250.0, one_sixth), 19.22585, 1e-6);
  expect_relative(effective_shields(n.tau(), 250.0, 20.0), 0.1640389, 1e-6);
  struct Case {
    int formula;
    double depth;
    double streamwise;
    double rate;
    bool moving;
  };
  const Case cases[] = {
      {0, 0.5, 1.0, 4.770401e-5, true},  // Meyer-Peter and Mueller, grain resistance
      {1, 0.5, 1.0, 5.444146e-5, true},  // Ashida and Michiue
      {2, 0.5, 1.0, 2.390342e-5, true},  // Engelund and Hansen
      {0, 1.0, 1.0, 3.325769e-5, true},  // R = 500: the 11.59 branch with the 5/3 power
      {7, 0.5, 1.0, 0.0, false},         // no such formula: nothing moves
      {2, 0.5, 0.0, 0.0, true},          // no streamwise velocity: no capacity, yet moving
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    const Capacity cap = n.capacity(c.formula, c.depth, c.streamwise);
    if (c.rate == 0.0) {
      EXPECT_EQ(cap.rate, 0.0);
    } else {
      expect_relative(cap.rate, c.rate, 1e-6);
    }
    EXPECT_EQ(cap.moving, c.moving);
  }
  // gamma = sqrt(tau_c / tau*) K with K = sqrt(1 / (0.4 0.7)) of the single-precision values.
  const double k = std::sqrt(1.0 / (static_friction * kinetic_friction));
  expect_relative(std::sqrt(n.tau_c / n.tau()) * k, 0.8862280, 1e-6);
}

TEST(SedimentFormulas, NoCapacityAtOrBelowCriticalShear) {
  WorkedNode n;
  n.tau_c = n.tau();
  for (int formula : {0, 1, 2}) {
    const Capacity cap = n.capacity(formula, 0.5, 1.0);
    EXPECT_EQ(cap.rate, 0.0);
    EXPECT_FALSE(cap.moving);
  }
  // A deep, slow flow whose effective Shields number stays below critical: no motion.
  n.tau_c = 0.1;
  const Capacity cap = n.capacity(0, 0.5, 0.2);
  EXPECT_EQ(cap.rate, 0.0);
  EXPECT_FALSE(cap.moving);
}

// The profile integral by composite Simpson quadrature of its definition, the panels
// refined with the decay rate 6 beta so that the error stays far below 1e-12.
double profile_quadrature(double beta) {
  const int n = 20000 * static_cast<int>(std::ceil(std::max(1.0, beta)));
  const double k = von_karman;
  auto f = [&](double eta) {
    return (8.5 + (6.0 * eta - 3.0 * eta * eta - 2.0) / k) * std::exp(-6.0 * beta * eta);
  };
  double sum = f(0.0) + f(1.0);
  for (int i = 1; i < n; ++i) sum += (i % 2 == 1 ? 4.0 : 2.0) * f(static_cast<double>(i) / n);
  return sum / (3.0 * n);
}

TEST(SedimentFormulas, ProfileIntegralAgainstQuadrature) {
  for (double beta : {1e-7, 1e-6, 1e-4, 0.01, 0.049, 0.05, 0.051, 0.1, 0.5, 1.0, 2.0, 10.0, 50.0}) {
    SCOPED_TRACE(beta);
    const double exact = profile_quadrature(beta);
    EXPECT_NEAR(profile_integral(beta), exact, 1e-12 * std::abs(exact) + 1e-14);
  }
  // Values of the closed form (the small-beta series takes over only below 0.05).
  expect_relative(profile_integral(0.1), 6.112901, 1e-6);
  expect_relative(profile_integral(0.5), 2.136772, 1e-6);
  expect_relative(profile_integral(1.0), 0.938061, 1e-6);
  expect_relative(profile_integral(2.0), 0.394981, 1e-6);
  // The limit at beta -> 0: 8.5 + (3 - 1 - 2) / kappa = 8.5.
  EXPECT_NEAR(profile_integral(1e-7), 8.5, 1e-5);
}

TEST(SedimentFormulas, ReferenceProfilesAreInverse) {
  for (int option : {0, 1, 2}) {
    SCOPED_TRACE(option);
    const double mean = 2e-4;
    const ProfileValue ref = reference_from_mean(option, mean, 0.8, 0.05, 0.6);
    ASSERT_TRUE(ref.known);
    const ProfileValue back = mean_from_reference(option, ref.value, 0.8, 0.05, 0.6);
    expect_relative(back.value, mean, 1e-14);
  }
  // Option 0 is V C = u* I(beta) c_ref; 1 and 2 the exponential and the Rouse forms.
  expect_relative(reference_from_mean(0, 1e-3, 0.8, 0.05, 0.5).value,
                  0.8 * 1e-3 / (0.05 * 2.136772), 1e-6);
  expect_relative(reference_from_mean(1, 1e-3, 0.8, 0.05, 0.5).value, 1e-3 / std::exp(-0.95 * 3.0),
                  1e-7);
  expect_relative(reference_from_mean(2, 1e-3, 0.8, 0.05, 0.5).value, 1e-3 / std::sqrt(1.0 / 19.0),
                  1e-7);
  EXPECT_EQ(mean_from_reference(0, 1e-3, 0.0, 0.05, 0.5).value, 0.0);
  EXPECT_FALSE(reference_from_mean(3, 1e-3, 0.8, 0.05, 0.5).known);
}

TEST(SedimentFormulas, PickupAtTheWorkedFineGrain) {
  // d 0.1 mm, s 1.65, u* 0.05 m/s, the whole exchange layer of the class.
  const double d = 0.0001;
  const double nu = kinematic_viscosity;
  const double w = rubey_fall_velocity(d, s, g, nu);
  const double scale = std::sqrt(d * (s * g * d) * d);
  const double tau = 0.05 * 0.05 / (s * g * d);
  const double ik = static_cast<double>(0.14f) / ((s + 1.0) * w);
  const double gp = std::pow(scale / nu, 3.0) / std::pow(w, 5.0);
  expect_relative(pickup_rate_of(0, 0.05, tau, 1.0, ik, gp, 1.0 / (2.0 * d), 0.0), 2.577213e-2,
                  1e-6);
  expect_relative(pickup_rate_of(1, 0.05, tau, 1.0, ik, gp, 1.0 / (2.0 * d), 0.0), 5.458543e-2,
                  1e-6);
  // Einstein: 1/(2d) / (11.6 u*) |q_b|.
  expect_relative(pickup_rate_of(2, 0.05, tau, 1.0, ik, gp, 1.0 / (2.0 * d), 1e-6),
                  5000.0 / (static_cast<double>(11.6f) * 0.05) * 1e-6, 1e-15);
  // The class fraction scales the first two; any other formula picks up nothing.
  expect_relative(pickup_rate_of(1, 0.05, tau, 0.25, ik, gp, 1.0 / (2.0 * d), 0.0),
                  0.25 * 5.458543e-2, 1e-6);
  EXPECT_EQ(pickup_rate_of(5, 0.05, tau, 1.0, ik, gp, 1.0 / (2.0 * d), 1e-6), 0.0);
}

}  // namespace
