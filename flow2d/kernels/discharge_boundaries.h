// Discharge boundaries and land-boundary inflow.
#pragma once

namespace flow2d {

// Discharge boundaries.
void apply_discharge_boundary();
// Land-boundary in/out flows.
void apply_land_inflow();

}  // namespace flow2d
