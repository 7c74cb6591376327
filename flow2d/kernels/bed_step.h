// The bed step: bedload capacities and the class balance of the bed.
#pragma once

namespace flow2d {

// One bed step, every 100 time steps inside the bed window.
void compute_sediment_step();

}  // namespace flow2d
