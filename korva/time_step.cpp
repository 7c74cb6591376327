// One time step of the tsunami solver: CIP advection, two-stage source terms, gradient
// correction and radiation boundaries, in a fixed order of phases.
#include "time_step.h"

#include "boundaries.h"
#include "cip_advection.h"
#include "source_terms.h"

namespace korva {

namespace {

struct WorkArraysOfRun {
  int ni = -1;
  int nj = -1;
  StepWorkArrays arrays;
};

WorkArraysOfRun& work_arrays_of_run() {
  static WorkArraysOfRun run;
  return run;
}

void copy_all(const Array2D& src, Array2D& dst) {
  for (int j = src.j_lo(); j <= src.j_hi(); ++j) {
    for (int i = src.i_lo(); i <= src.i_hi(); ++i) dst(i, j) = src(i, j);
  }
}

// Interior averaging of a field with its state after advection.
void average_with(Array2D& f, const Array2D& saved, int i_last, int j_last) {
  for (int j = 1; j <= j_last; ++j) {
    for (int i = 1; i <= i_last; ++i) f(i, j) = (f(i, j) + saved(i, j)) * 0.5;
  }
}

}  // namespace

StepWorkArrays& step_work_arrays() {
  WorkArraysOfRun& run = work_arrays_of_run();
  if (run.ni != ni || run.nj != nj) {
    StepWorkArrays& w = run.arrays;
    w.u_new = east_face_array();
    w.v_new = north_face_array();
    w.eta_new = node_array();
    w.u_wet = east_face_array();
    w.v_wet = north_face_array();
    w.eta_wet = node_array();
    w.eta_saved = node_array();
    w.u_saved = east_face_array();
    w.v_saved = north_face_array();
    w.gx_new = Array2D(0, ni + 2, 0, nj + 2);
    w.gy_new = Array2D(0, ni + 2, 0, nj + 2);
    w.shift_x = Array2D(0, ni + 2, 0, nj + 2);
    w.shift_y = Array2D(0, ni + 2, 0, nj + 2);
    w.eta_gx_saved = node_array();
    w.eta_gy_saved = node_array();
    w.u_gx_saved = east_face_array();
    w.u_gy_saved = east_face_array();
    w.v_gx_saved = north_face_array();
    w.v_gy_saved = north_face_array();
    run.ni = ni;
    run.nj = nj;
  }
  return run.arrays;
}

void advance_time_step() {
  StepWorkArrays& work = step_work_arrays();
  // The first step of a run starts the open boundaries at the long-wave speed.
  if (model_time == 0.0) set_start_radiation_speeds();

  // Step-start copies.
  copy_all(eta, eta_prev);
  copy_all(eta, work.eta_saved);
  copy_all(east_velocity, work.u_saved);
  copy_all(north_velocity, work.v_saved);
  copy_all(eta_gx, work.eta_gx_saved);
  copy_all(u_gx, work.u_gx_saved);
  copy_all(v_gx, work.v_gx_saved);
  copy_all(eta_gy, work.eta_gy_saved);
  copy_all(u_gy, work.u_gy_saved);
  copy_all(v_gy, work.v_gy_saved);

  // Advection; all three read the velocities of the step start.
  advect_elevation(work);
  advect_east_velocity(work);
  advect_north_velocity(work);
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni1; ++i) east_velocity(i, j) = work.u_new(i, j);
  }
  for (int j = 1; j <= nj1; ++j) {
    for (int i = 1; i <= ni; ++i) north_velocity(i, j) = work.v_new(i, j);
  }

  radiate_advected_fields(work);
  copy_all(eta, work.eta_saved);
  copy_all(east_velocity, work.u_saved);
  copy_all(north_velocity, work.v_saved);

  // Two forward stages of the source terms, averaged with the advected state.
  source_term_stage(work);
  source_term_stage(work);
  average_with(east_velocity, work.u_saved, ni1, nj);
  average_with(north_velocity, work.v_saved, ni, nj1);
  average_with(eta, work.eta_saved, ni, nj);
  radiate_averaged_fields(work);

  correct_gradients(work);
  radiate_gradients(work);

  update_radiation_speeds();
  model_time = model_time + time_step_nd;
}

}  // namespace korva
