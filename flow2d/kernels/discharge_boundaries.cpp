// Not built yet: each routine leaves the tables as they are.
#include "discharge_boundaries.h"

namespace flow2d {

void apply_discharge_boundary() {}
void apply_land_inflow() {}

}  // namespace flow2d
