// Nodal velocity update of the momentum half step, waterline velocities and wind.
#pragma once

namespace flow2d {

// Velocities from the momentum residuals and the lumped masses.
void update_nodal_velocity();
// Class concentrations from the suspended residual.
void update_suspended_concentration();
// Velocity treatment at the wet/dry front.
void apply_waterline_velocity();
// wind_stress_components from the wind (start-up).
void set_up_wind_stress();
// element_wind_force of every element.
void fill_element_wind_force();

}  // namespace flow2d
