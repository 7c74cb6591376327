// Discharge boundaries and land-boundary inflow.
#pragma once

#include <optional>

namespace flow2d {

// Discharge boundaries. With `keep_volume` (every time step) the water that levelling the
// boundary nodes with the inner level adds or takes is taken from or given to the inner
// nodes; the start-up call, which sets the initial state, leaves them as they are.
void apply_discharge_boundary(bool keep_volume = false);
// Fresh work tables of the discharge boundaries for a new run (no notices written yet).
void reset_discharge_boundary_work();
// m3/s: the discharge of open boundary `k` that the last call let in at the wet nodes just
// inside it, where no wet section of the boundary could carry it; none when the boundary's
// own velocities carry its discharge (or it is no discharge boundary).
std::optional<double> discharge_entering_inside(int k);
// Whether active node n is a wet node just inside a discharge boundary whose discharge the last
// call let in there.
bool takes_discharge_inside(int n);
// Land-boundary in/out flows. With `keep_volume` (every time step) the discharge of an entry
// whose node is outside the wet domain goes onto the dry ground around the node; the start-up
// call, which sets the initial state, places no water.
void apply_land_inflow(bool keep_volume = false);

}  // namespace flow2d
