// Cubic CIP (constrained interpolation profile) advection on the spherical staggered grid,
// and the correction of the advected gradients after the source terms.
#pragma once

#include "korva_state.h"
#include "time_step.h"

namespace korva {

// One CIP update of the field f (gradients fx per radian of longitude, fy per radian of
// latitude) over the points i = i_first..i_last, j = j_first..j_last: each point takes the
// value and gradients, at its departure point displaced by (shift_x, shift_y), of the cubic
// through f, fx, fy at the point and its upwind neighbours. A displacement of exactly zero
// (either sign) counts as positive. Writes f_new, gx_new, gy_new at those points only and
// reads f, fx, fy at the points and one point upwind.
void cip_update(const Array2D& f, const Array2D& fx, const Array2D& fy,
                const Array2D& shift_x, const Array2D& shift_y, int i_first, int i_last,
                int j_first, int j_last, Array2D& f_new, Array2D& gx_new, Array2D& gy_new);

// Advection of eta over the interior cells: eta, eta_gx and eta_gy take their advected
// values there. Reads the velocities of the step start.
void advect_elevation(StepWorkArrays& work);
// Advection of u over the interior longitude faces: u_new takes the advected u, u_gx and
// u_gy their advected values; u itself is left unchanged.
void advect_east_velocity(StepWorkArrays& work);
// Advection of v over the interior latitude faces: v_new takes the advected v, v_gx and
// v_gy their advected values; v itself is left unchanged.
void advect_north_velocity(StepWorkArrays& work);

// Adds to the gradients of eta, u and v the central difference of the change that the
// source terms made (the fields against their copies after advection), over the interior.
void correct_gradients(const StepWorkArrays& work);

}  // namespace korva
