// Open boundaries on all four sides: radiation of the ghost ring with phase speeds
// estimated from the surface elevation, and the sponge layer along the edges.
#pragma once

#include "time_step.h"

namespace korva {

// Implicit upwind step of the one-dimensional wave equation for a ghost value: relaxes the
// old ghost value towards the adjacent inner value with the Courant number mu (0 keeps the
// old value, 1 gives the mean of the two).
inline double radiated_value(double inner, double old, double mu) {
  return (inner * mu + old) / (mu + 1.0);
}

// Ghost ring after advection: all nine advected arrays, relaxed towards the advected inner
// values from their step-start copies (eta_prev for eta, u_saved and v_saved for the
// velocities, the saved gradients).
void radiate_advected_fields(const StepWorkArrays& work);
// Ghost ring of eta inside a source-term stage: relaxed towards the continuity result
// (the new interior eta, 0 outside the interior) from the state after advection.
void radiate_stage_elevation(const StepWorkArrays& work);
// The same for a stage's elevation e in pieces, for the sweep that runs the stage row by
// row: the west and east ghosts of each row are those of radiate_row_ends (from old, the
// state after advection); the south and north ghost rows, over columns 0..ni+1, relax
// towards the interior values of rows 1 and nj (0 at the corners).
void radiate_stage_elevation_south(Table2D& e, const Table2D& old);
void radiate_stage_elevation_north(Table2D& e, const Table2D& old);
// Ghost ring of v and u inside a source-term stage, from the state after advection.
void radiate_stage_velocities(const StepWorkArrays& work);
// Ghost ring of a field (v, u or eta) after the averaging of the two stages, a piece at a
// time for the sweep that averages and corrects: each ghost relaxes towards the field's
// own adjacent value from its value in `old`, the state after advection. The west and east
// ghosts of row j (the field's last interior column i_last; rows 1..nj take them), the
// south ghost row and the north one above row j_last, both over columns 0..i_end (ni).
void radiate_row_ends(Table2D& f, const Table2D& old, int i_last, int j);
void radiate_south_row(Table2D& f, const Table2D& old, int i_end);
void radiate_north_row(Table2D& f, const Table2D& old, int j_last, int i_end);
// Ghost ring of the six gradient arrays after their correction, from the step-start
// copies.
void radiate_gradients(const StepWorkArrays& work);

// New radiation speeds from eta after the step and eta_prev at its start.
void update_radiation_speeds();
// Start values of the radiation speeds: the long-wave speed of each edge cell, clipped to
// the range the estimate keeps (0 on dry edge cells).
void set_start_radiation_speeds();

// Long-wave phase speed at cell (i, j) in radians of longitude (along_longitude) or of
// latitude per time unit, clipped to [0, spacing / time_step_nd]; 0 on a dry cell.
double long_wave_speed(int i, int j, bool along_longitude);

// Sponge coefficient of the longitude face (i, j), i = 1..ni+1, j = 1..nj, and of the
// latitude face (i, j), i = 1..ni, j = 1..nj+1. Zero everywhere when "Dlayer" <= 0.
double sponge_damping(int i, int j);

}  // namespace korva
