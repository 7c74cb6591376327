// Continuity and momentum without advection: one forward stage of the source terms
// (pressure gradient, bottom friction, Coriolis and curvature terms, eddy viscosity,
// sponge damping) with the radiation of the ghost ring that closes it.
#pragma once

#include "time_step.h"

namespace korva {

// Still-water depth (km) at or below which a cell is dry: single-precision 1e-5.
inline constexpr double dry_depth = static_cast<double>(1e-5f);  // 9.999999747378752e-06

// Friction factor C_f / D and eddy viscosity of a wet face of mean depth mean_depth with
// sponge coefficient sponge (the depth floored at 0.01 km); the viscosity grows with the
// cell size sqrt(dx * dy) (spacings in radians) and, inside the sponge, is held at least at
// a share of sponge / sponge_strength ("Damp"; no floor when it is 0).
double face_friction(double mean_depth);
double face_viscosity(double mean_depth, double sponge, double sponge_strength, double dx,
                      double dy);

// One stage: new eta from the continuity equation with the current velocities, then new u
// and v from the momentum equations with that eta, each over the full time step. The
// first stage of a step reads the state after advection from eta_saved, u_saved and
// v_saved; the second reads the module arrays. Both leave the result in the module arrays.
void source_term_stage(StepWorkArrays& work, const StepGeometry& geometry, bool first_stage);

}  // namespace korva
