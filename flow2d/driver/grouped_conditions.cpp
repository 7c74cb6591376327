// Not built yet: each routine leaves the tables as they are.
#include "grouped_conditions.h"

namespace flow2d {

void read_vegetation_groups() {}
void read_area_groups() {}
void read_bed_protection_groups() {}
void set_bed_protection_codes() {}
void read_dike_break_groups() {}
void read_grain_size_groups() {}
void read_land_inflow_groups() {}
void read_bottom_inflow_groups() {}
void read_open_boundaries() {}
void read_sediment_supply() {}
void read_suspended_boundary_settings() {}

}  // namespace flow2d
