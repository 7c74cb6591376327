// The adaptive time step from the CFL number.
#pragma once

namespace les3d {

// Sets dt for the step from the velocities, the cell sizes and the viscosity (timetype 0).
void TIMESTEP();

}  // namespace les3d
