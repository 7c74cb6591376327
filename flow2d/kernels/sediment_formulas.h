// Point formulas of the movable bed: bedload capacity, the grain-resistance law, the
// suspended-load profile integral, the reference-profile conversions and the pickup laws.
// Each reads only its arguments.
#pragma once

#include <cmath>

#include "flow2d_state.h"

namespace flow2d {

// Single-precision literals of the bed step, widened to double (stored value in the comment).
inline constexpr double resistance_low_factor = static_cast<double>(7.66f);    // 7.659999847412109
inline constexpr double resistance_high_factor = static_cast<double>(11.59f);  // 11.59000015258789
inline constexpr double inflow_tolerance = static_cast<double>(1e-7f);  // 1.0000000116860974e-07
inline constexpr double concentration_inflow_tolerance =
    static_cast<double>(1e-5f);                                           // 9.999999747378752e-06
inline constexpr double pickup_speed_ratio = static_cast<double>(1.08f);  // 1.0800000429153442
inline constexpr double itakura_kishi_coefficient =
    static_cast<double>(0.008f);                                           // 0.00800000037997961
inline constexpr double itakura_kishi_offset = static_cast<double>(0.9f);  // 0.8999999761581421
inline constexpr double einstein_constant = static_cast<double>(11.6f);    // 11.600000381469727
inline constexpr double layer_push_ratio = static_cast<double>(1.6f);      // 1.600000023841858
inline constexpr double layer_pull_ratio = static_cast<double>(0.6f);      // 0.6000000238418579

// x^(3/2) as x * sqrt(x).
inline double power_three_halves(double x) { return x * std::sqrt(x); }

// Effective Shields number of the grain-resistance law: relative roughness r = h / ks and
// velocity ratio phi = |Us / u*|. The outer power is 3/2 below r = 500 and 5/3 above.
inline double effective_shields(double tau, double r, double phi) {
  if (r < 500.0) {
    const double big_phi = resistance_low_factor * std::pow(r, one_sixth);
    return tau * power_three_halves(phi / big_phi);
  }
  const double big_phi = resistance_high_factor * std::pow(r, single_0_1);
  return tau * std::pow(phi, five_thirds) / std::pow(big_phi, five_thirds);
}

// Bedload capacity (m2/s) of one class at one node by the chosen formula: 0 the
// grain-resistance form of Meyer-Peter and Mueller, 1 Ashida and Michiue, 2 Engelund and
// Hansen; any other formula moves nothing. tau Shields number, tau_c critical Shields number,
// u_star friction velocity, h depth, us streamwise velocity, w grain velocity scale
// sqrt(s g d^3), half_inverse_d 1/(2d). `moving` tells whether the class moves.
struct Capacity {
  double rate = 0.0;
  bool moving = false;
};
inline Capacity bedload_capacity(int formula, double tau, double tau_c, double u_star, double h,
                                 double us, double w, double half_inverse_d) {
  Capacity c;
  if (!(tau_c < tau)) return c;
  switch (formula) {
    case 0: {
      const double tau_e = effective_shields(tau, h * half_inverse_d, std::abs(us / u_star));
      if (tau_e - tau_c > 0.0) {
        c.rate = 8.0 * power_three_halves(tau_e - tau_c) * w;
        c.moving = true;
      }
      return c;
    }
    case 1: {
      const double r = tau_c / tau;
      const double root_r = r <= 0.0 ? 0.0 : std::sqrt(r);
      c.rate = 17.0 * power_three_halves(tau) * (1.0 - r) * (1.0 - root_r) * w;
      c.moving = true;
      return c;
    }
    case 2: {
      if (us != 0.0) {
        const double ratio = u_star / us;
        c.rate = single_0_1 * std::pow(tau, two_and_a_half) / (2.0 * (ratio * ratio)) * w;
      }
      c.moving = true;
      return c;
    }
    default:
      return c;
  }
}

// Depth integral of the suspended profile over the reference concentration, for
// beta = w / (kappa u*) > 0: V C = u* I(beta) c_ref. The closed form cancels for small beta
// (I(1e-7) would come out negative), so below beta = 0.05 the first 16 terms of its series
// sum_n (-6 beta)^n / n! [8.5/(n+1) + (6/(n+2) - 3/(n+3) - 2/(n+1)) / kappa] are used.
inline double profile_integral(double beta) {
  const double k = von_karman;
  if (beta < 0.05) {
    double sum = 0.0;
    double term = 1.0;  // (-6 beta)^n / n!
    for (int n = 0; n < 16; ++n) {
      const double dn = static_cast<double>(n);
      sum +=
          term * (8.5 / (dn + 1.0) + (6.0 / (dn + 2.0) - 3.0 / (dn + 3.0) - 2.0 / (dn + 1.0)) / k);
      term *= -6.0 * beta / (dn + 1.0);
    }
    return sum;
  }
  const double b3 = beta * beta * beta;
  return (-(1.0 / (6.0 * k * beta) + 8.5 / (6.0 * beta)) + 1.0 / (36.0 * k * b3)) *
             std::exp(-6.0 * beta) +
         (8.5 / (6.0 * beta) - 1.0 / (3.0 * k * beta) + 1.0 / (6.0 * k * beta * beta) -
          1.0 / (36.0 * k * b3));
}

// Reference (near-bed) concentration from the depth-averaged one by the chosen profile
// (0 and 1 Lane-Kalinske, 2 Rouse); `known` is false for any other option.
struct ProfileValue {
  double value = 0.0;
  bool known = false;
};
inline ProfileValue reference_from_mean(int option, double mean, double speed, double u_star,
                                        double beta) {
  switch (option) {
    case 0:
      return {std::max(0.0, speed * mean / (u_star * profile_integral(beta))), true};
    case 1:
      return {std::max(0.0, mean / std::exp(-ninety_five_hundredths * 6.0 * beta)), true};
    case 2:
      return {std::max(0.0, mean / std::pow(one_nineteenth, beta)), true};
    default:
      return {};
  }
}

// Depth-averaged concentration from the reference one (the inverse of the above; 0 where the
// speed is 0 with option 0).
inline ProfileValue mean_from_reference(int option, double reference, double speed, double u_star,
                                        double beta) {
  switch (option) {
    case 0:
      if (speed == 0.0) return {0.0, true};
      return {std::max(0.0, profile_integral(beta) * u_star * reference) / speed, true};
    case 1:
      return {std::max(0.0, std::exp(-ninety_five_hundredths * 6.0 * beta) * reference), true};
    case 2:
      return {std::max(0.0, std::pow(one_nineteenth, beta) * reference), true};
    default:
      return {};
  }
}

// Pickup rate (dimensionless volume rate, times the settling velocity a volume flux) of a
// suspended class: 0 Itakura and Kishi, 1 Garcia and Parker, 2 Einstein (from the class
// bedload magnitude); 0 for any other formula. f1 is the class fraction of the exchange layer.
inline double pickup_rate_of(int formula, double u_star, double tau, double f1,
                             double itakura_kishi_factor, double pickup_factor,
                             double half_inverse_d, double bedload_magnitude) {
  switch (formula) {
    case 0:
      if (!(tau > 0.0)) return 0.0;
      return std::max(
          0.0,
          itakura_kishi_coefficient *
              (u_star * itakura_kishi_factor / tau * (14.0 * tau - itakura_kishi_offset) - 1.0) *
              f1);
    case 1: {
      const double z = pickup_factor * std::pow(u_star, 5.0);
      return std::max(0.0, pickup_constant * z / (pickup_constant_over_0_3 * z + 1.0) * f1);
    }
    case 2:
      return std::max(0.0, half_inverse_d / (einstein_constant * u_star) * bedload_magnitude);
    default:
      return 0.0;
  }
}

}  // namespace flow2d
