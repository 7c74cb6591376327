// Nodal velocity update of the momentum half step, waterline velocities and wind.
#pragma once

#include <cmath>

namespace flow2d {

// Kinematic wind stress (m2/s2), fixed for the run at start-up.
struct WindStress {
  double x = 0.0;
  double y = 0.0;
};
inline WindStress wind_stress_components;

// Wind drag factor of a wind speed W (m/s) at 10 m.
inline double wind_drag_factor(double w) {
  if (w <= 0.0) return 0.0;
  if (w <= 1.0) return 1.5e-6 / std::pow(w, static_cast<double>(0.2f));
  if (w < 15.0) return 6e-7 * std::sqrt(w);
  return 3.12e-6;
}

// Velocities from the momentum residuals and the lumped masses.
void update_nodal_velocity();
// Class concentrations from the suspended residual.
void update_suspended_concentration();
// Velocity treatment at the wet/dry front.
void apply_waterline_velocity();
// Whether open boundary k carries no condition ("IPON_IN" other than 1 to 6): its chain is a
// wall.
bool chain_without_condition(int k);
// The nodes of every chain with no condition slide along it as along a wall: the velocity
// component along the chain's normal is removed (a chain end shared with another boundary is
// left to that boundary).
void hold_chains_without_condition();
// wind_stress_components from the wind (start-up).
void set_up_wind_stress();
// element_wind_force of every element.
void fill_element_wind_force();

}  // namespace flow2d
