// Derived sediment constants, computed once at the end of the input.
#include "sediment_constants.h"

#include <cmath>
#include <string>

#include "console.h"
#include "flow2d_state.h"

namespace flow2d {

namespace {

// Single-precision literals widened to double.
constexpr double two_thirds = static_cast<double>(2.0f / 3.0f);  // 0.6666666865348816
constexpr double ten_millimetres = static_cast<double>(0.01f);   // 0.009999999776482582
constexpr double one_millimetre = static_cast<double>(0.001f);   // 0.0010000000474974513
// This is ln 19, so the hiding factor is exactly 1 when d equals dm.
constexpr double ln_19 = 2.9444389791664403;
constexpr double ashida_michiue_ratio = static_cast<double>(0.4f);     // 0.4000000059604645
constexpr double ashida_michiue_factor = static_cast<double>(0.85f);   // 0.8500000238418579
constexpr double itakura_kishi_constant = static_cast<double>(0.14f);  // 0.14000000059604645

}  // namespace

// With x = 36 nu^2 / (s g d^3), w = (sqrt(2/3 + x) - sqrt(x)) sqrt(s g d). Example: d = 0.001 m, s
// = 1.65, g = 9.8 and nu = 1e-6 give x = 0.00223 and w = 0.098 m/s.
double rubey_fall_velocity(double d, double s, double g, double nu) {
  const double x = 36.0 / (s * g * d * d * d / (nu * nu));
  return (std::sqrt(two_thirds + x) - std::sqrt(x)) * std::sqrt(s * g * d);
}

double iwagaki_critical_velocity_squared(double d, double s, double g, double nu) {
  // r is the grain Reynolds number d^1.5 sqrt(s g) / nu; each branch covers one band of it.
  // Example: d = 0.001 m and s g = 16.17 give r = 127, inside the 54.2 to 162.7 band, so the
  // result is 0.034 s g d = 0.00055.
  const double r = std::sqrt(d) * d * std::sqrt(s * g) / nu;
  const double sg = s * g;
  if (r > 671.0) return static_cast<double>(0.05f) * sg * d;
  if (r > static_cast<double>(162.7f) && r <= 671.0) {
    return std::pow(static_cast<double>(0.01505f) * sg, static_cast<double>(25.0f / 22.0f)) *
           std::pow(nu, static_cast<double>(-3.0f / 11.0f)) *
           std::pow(d, static_cast<double>(31.0f / 22.0f));
  }
  if (r > static_cast<double>(54.2f) && r <= static_cast<double>(162.7f)) {
    return static_cast<double>(0.034f) * sg * d;
  }
  if (r > static_cast<double>(2.14f) && r <= static_cast<double>(54.2f)) {
    return std::pow(static_cast<double>(0.1235f) * sg, 0.78125) * std::pow(nu, 0.4375) *
           std::pow(d, 0.34375);
  }
  if (r <= static_cast<double>(2.14f)) return static_cast<double>(0.14f) * sg * d;
  // Reached only when r is NaN, which fails every comparison above.
  return 0.0;
}

double hiding_critical_shields(double d, double dm, double tau_m) {
  const double r = d / dm;
  // Example: d / dm = 2 gives f = 2.944 / 3.638 = 0.809 and a Shields number of 2 * 0.655 tau_m =
  // 1.31 tau_m.
  if (r <= ashida_michiue_ratio) return ashida_michiue_factor * tau_m;
  const double f = ln_19 / std::log(19.0 * r);
  return r * tau_m * (f * f);
}

double exchange_length_factor(double d) {
  if (d < one_millimetre) return 50.0;
  if (d < ten_millimetres) return 10.0;
  return 2.0;
}

void derive_sediment_constants() {
  const double s = sediment.sediment_parameters.submerged_density;
  const double g = gravity;
  const double nu = kinematic_viscosity;
  const int classes = sediment.class_count;
  const int nodes = mesh.node_count;
  // Checked first because s divides in the Rubey and Iwagaki relations.
  if (!(s > 0.0)) {
    refuse_input({"SUBMERGED RELATIVE DENSITY S_S MUST BE POSITIVE WITH A MOVABLE BED"});
  }
  ClassConstants& cc = sediment.class_constants;
  for (int k = 1; k <= classes; ++k) {
    if (!(sediment.grain_diameter(k) > 0.0)) {
      refuse_input({"GRAIN DIAMETER OF CLASS " + std::to_string(k) +
                    " MUST BE POSITIVE WITH A MOVABLE BED"});
    }
    // Converted from millimetres to metres in place, so this must run once only; a second call
    // would divide again.
    const double d = sediment.grain_diameter(k) / 1000.0;
    sediment.grain_diameter(k) = d;
    cc.half_inverse_diameter(k) = 1.0 / (2.0 * d);
    cc.submerged_weight_term(k) = s * g * d;
    // Equals d^1.5 sqrt(s g), whose ratio to nu is the grain Reynolds number used for the pickup
    // factor.
    cc.grain_velocity_scale(k) = std::sqrt(d * (s * g * d) * d);
    cc.fall_velocity(k) = rubey_fall_velocity(d, s, g, nu);
  }

  const double d1 = sediment.grain_diameter(1);
  // Every node starts from class 1's length; with one class there is no cap by the exchange
  // thickness.
  for (int i = 1; i <= nodes; ++i) sediment.exchange_length(i) = exchange_length_factor(d1) * d1;
  if (classes > 1) {
    const double ddm = sediment.sediment_parameters.exchange_thickness;
    // Example: class 1 at 0.5 mm gives 0.025 m; a 5 mm class present at the node gives 0.05 m;
    // with an exchange thickness of 0.04 the node gets 0.04.
    for (int i = 1; i <= nodes; ++i) {
      double length = sediment.exchange_length(i);
      for (int k = 2; k <= classes; ++k) {
        if (sediment.grain_content(i, k) == 0.0) continue;
        const double d = sediment.grain_diameter(k);
        length = std::max(length, exchange_length_factor(d) * d);
      }
      sediment.exchange_length(i) = std::min(length, ddm);
    }
  }

  if (classes == 1) {
    const double shields = iwagaki_critical_velocity_squared(d1, s, g, nu) / (s * g * d1);
    for (int i = 1; i <= nodes; ++i) sediment.critical_shields(i, 1) = shields;
    return;
  }
  for (int i = 1; i <= nodes; ++i) {
    double dm = 0.0;
    for (int k = 1; k <= classes; ++k) {
      // Diameter weighted by the node's content of each class, times single_0_01.
      dm += sediment.grain_diameter(k) * single_0_01 * sediment.grain_content(i, k);
    }
    sediment.mean_diameter(i) = dm;
    if (dm > 0.0) {
      const double tau_m = iwagaki_critical_velocity_squared(dm, s, g, nu) / (s * dm * g);
      for (int k = 1; k <= classes; ++k) {
        sediment.critical_shields(i, k) =
            hiding_critical_shields(sediment.grain_diameter(k), dm, tau_m);
      }
    } else {
      // A node with no mean diameter gets 9999.0 for every class.
      for (int k = 1; k <= classes; ++k) sediment.critical_shields(i, k) = 9999.0;
    }
  }
}

// Must follow derive_sediment_constants: it reads fall velocities, grain velocity scales and
// diameters in metres, which the 1 mm threshold is compared against.
void derive_suspended_load_constants() {
  const double s = sediment.sediment_parameters.submerged_density;
  ClassConstants& cc = sediment.class_constants;
  sediment.specific_gravity = s + 1.0;
  int suspended = 0;
  for (int k = 1; k <= sediment.class_count; ++k) {
    if (sediment.grain_diameter(k) <= one_millimetre) ++suspended;
  }
  sediment.suspended_class_count = suspended;
  for (int k = 1; k <= sediment.class_count; ++k) {
    const double w = cc.fall_velocity(k);
    cc.fall_velocity_over_kappa(k) = w / von_karman;
    cc.pickup_factor(k) =
        std::pow(cc.grain_velocity_scale(k) / kinematic_viscosity, 3.0) / std::pow(w, 5.0);
    cc.itakura_kishi_factor(k) = itakura_kishi_constant / ((s + 1.0) * w);
  }
}

}  // namespace flow2d
