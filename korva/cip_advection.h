// Cubic CIP (constrained interpolation profile) advection on the spherical staggered grid,
// and the correction of the advected gradients after the source terms.
#pragma once

#include "korva_state.h"
#include "time_step.h"

namespace korva {

// One CIP update of the field f (gradients fx per radian of longitude, fy per radian of
// latitude) over the points i = i_first..i_last, j = j_first..j_last: each point takes the
// value and gradients, at its departure point displaced by (shift_x, shift_y), of the cubic
// through f, fx, fy at the point and its upwind neighbours, on a grid of spacings dx and dy
// (radians of longitude and latitude). A displacement of exactly zero
// (either sign) counts as positive. Writes f_new, gx_new, gy_new at those points only and
// reads f, fx, fy at the points and their neighbours on both sides (all arrays start at
// index 0 in i; the upwind value is the only one that enters).
void cip_update(const Table2D& f, const Table2D& fx, const Table2D& fy, const Table2D& shift_x,
                const Table2D& shift_y, int i_first, int i_last, int j_first, int j_last, double dx,
                double dy, Table2D& f_new, Table2D& gx_new, Table2D& gy_new);

// Advection of the three fields from their step-start copies (eta_prev, u_saved, v_saved
// and the saved gradients) into the interior of eta, east_velocity, north_velocity and
// their gradient arrays; the displacements come from the step-start velocities. Then the
// ghost ring of the nine arrays as radiate_advected_fields sets it.
void advect_fields(const StepWorkArrays& work, const StepGeometry& geometry);

// Adds to the gradients fx, fy of row j (points 1..i_last) the central difference of the
// change that the source terms made (the field f against f0, its copy after advection), on
// a grid of spacings dx and dy. Reads f and f0 in rows j-1..j+1, columns 0..i_last+1.
void correct_gradient_row(const Table2D& f, const Table2D& f0, Table2D& fx, Table2D& fy, int j,
                          int i_last, double dx, double dy);

}  // namespace korva
