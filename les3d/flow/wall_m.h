// Rough-wall log law at the side walls: the wall-parallel components u and w in the row of
// cells next to the south (north) wall from those of the row behind it.
#pragma once

#include <cmath>

namespace les3d {

// Von Karman constant and the roughness length per millimetre of grain diameter (m): a
// twelfth of the diameter, with the factor as the decimal literal of the wall laws.
inline constexpr double von_karman = 0.4;
inline double roughness_length(double dgrain_mm) { return 0.0833333333333333 * dgrain_mm / 1000.0; }
// Sampled speeds below this (m/s) set the wall-row component to 0.
inline constexpr double wall_speed_threshold = 1e-8;

// Wall row j = 1 from the sampled row j = 2 (south wall).
void WALLS();
// Wall row j = jmax from the sampled row j = jmax - 1 (north wall).
void WALLN();

// Wall-row value of one component: the sampled component `sampled` with the sampled speed
// `speed`, scaled by ln(y1 / z0) / ln(y2 / z0) through the friction velocity; 0 below the
// speed threshold.
inline double wall_row_value(double sampled, double speed, double y1, double y2, double z0) {
  if (speed < wall_speed_threshold) return 0.0;
  const double friction = von_karman * speed / std::log(y2 / z0);
  return (sampled / speed) * (friction / von_karman) * std::log(y1 / z0);
}

}  // namespace les3d
