// Discharge boundaries and land-boundary inflow.
#pragma once

namespace flow2d {

// Discharge boundaries. With `keep_volume` (every time step) the water that levelling the
// boundary nodes with the inner level adds or takes is taken from or given to the inner
// nodes; the start-up call, which sets the initial state, leaves them as they are.
void apply_discharge_boundary(bool keep_volume = false);
// Land-boundary in/out flows. With `keep_volume` (every time step) the discharge of an entry
// whose node is outside the wet domain goes onto the dry ground around the node; the start-up
// call, which sets the initial state, places no water.
void apply_land_inflow(bool keep_volume = false);

}  // namespace flow2d
