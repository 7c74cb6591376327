// Continuity and momentum without advection: one forward stage of the source terms
// (pressure gradient, bottom friction, Coriolis and curvature terms, eddy viscosity,
// sponge damping) with the radiation of the ghost ring that closes it.
#pragma once

#include "time_step.h"

namespace korva {

// Still-water depth (km) at or below which a cell is dry: single-precision 1e-5.
inline constexpr double dry_depth = static_cast<double>(1e-5f);  // 9.999999747378752e-06

// One stage: new eta from the continuity equation with the current velocities, then new u
// and v from the momentum equations with that eta, each over the full time step.
void source_term_stage(StepWorkArrays& work);

}  // namespace korva
