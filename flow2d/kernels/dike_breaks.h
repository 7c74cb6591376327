// Dike breaks by time and by water level.
#pragma once

namespace flow2d {

// Dike-break set-up of the initial conditions.
void set_up_dike_breaks();
// Breaks due in the every-100-step tasks.
void apply_dike_breaks();

}  // namespace flow2d
