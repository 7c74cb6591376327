// Not built yet: each routine leaves the tables as they are.
#include "velocity_update.h"

namespace flow2d {

void update_nodal_velocity() {}
void update_suspended_concentration() {}
void apply_waterline_velocity() {}
void set_up_wind_stress() {}
void fill_element_wind_force() {}

}  // namespace flow2d
