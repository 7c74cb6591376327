// Internals of the tsunami time step: the work arrays that one step uses, shared by the
// advection, the source terms and the boundary passes.
//
// One step: save the step-start state; CIP advection of eta, u and v with their gradients;
// radiation of the ghost ring; two forward source-term stages averaged with the advected
// state (Heun); gradient correction; radiation of the gradients; new radiation speeds.
#pragma once

#include "korva_state.h"

namespace korva {

// Work arrays of the time step. Their contents never carry over from one step to the next;
// they are kept for the run (and re-created when the grid size changes) so that a step
// allocates nothing.
struct StepWorkArrays {
  Array2D u_new;    // as east_velocity: advected u, then the momentum result of a stage
  Array2D v_new;    // as north_velocity: advected v, then the momentum result of a stage
  Array2D eta_new;  // as eta: advected eta, then the continuity result of a stage
  Array2D u_wet;    // as east_velocity: 1 on wet faces, 0 on dry ones
  Array2D v_wet;    // as north_velocity
  Array2D eta_wet;  // as eta: 1 on wet cells, 0 on dry ones
  Array2D eta_saved;  // eta at step start, then after advection and the first radiation
  Array2D u_saved;    // likewise for u
  Array2D v_saved;    // likewise for v
  Array2D gx_new;   // (0:ni+2, 0:nj+2): new longitude gradient of the field being advected
  Array2D gy_new;   // (0:ni+2, 0:nj+2): new latitude gradient of the field being advected
  Array2D shift_x;  // (0:ni+2, 0:nj+2): departure-point displacement, radians of longitude
  Array2D shift_y;  // (0:ni+2, 0:nj+2): departure-point displacement, radians of latitude
  Array2D eta_gx_saved;  // gradients at step start
  Array2D eta_gy_saved;
  Array2D u_gx_saved;
  Array2D u_gy_saved;
  Array2D v_gx_saved;
  Array2D v_gy_saved;
};

// The work arrays of the current grid (created on first use, re-created when ni or nj
// changes; contents unspecified on return).
StepWorkArrays& step_work_arrays();

}  // namespace korva
