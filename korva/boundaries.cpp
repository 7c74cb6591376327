// Radiation of the ghost ring, the radiation-speed estimate and the sponge layer.
#include "boundaries.h"

#include <algorithm>
#include <cmath>

#include "source_terms.h"

namespace korva {

namespace {

// Below this elevation difference across a boundary point the speed estimate has nothing
// to work with: single-precision 1e-8.
constexpr double speed_estimate_guard = static_cast<double>(1e-8f);  // 9.99999993922529e-09

// Courant numbers of the four sides at row j (west, east) or column i (south, north).
double mu_west(int j) { return radiation_speed.west(j) * (time_step_nd / dlon); }
double mu_east(int j) { return radiation_speed.east(j) * (time_step_nd / dlon); }
double mu_south(int i) { return radiation_speed.south(i) * (time_step_nd / dlat); }
double mu_north(int i) { return radiation_speed.north(i) * (time_step_nd / dlat); }

// Where a field's ghost points lie: the last interior index along i and along j (ni, nj
// for eta; ni+1, nj for u; ni, nj+1 for v). The ghosts are at 0 and last+1.
struct Staggering {
  int i_last;
  int j_last;
};
Staggering cell_points() { return {ni, nj}; }
Staggering east_face_points() { return {ni1, nj}; }
Staggering north_face_points() { return {ni, nj1}; }

// West and east ghosts of rows 1..nj: relaxed towards inner (the adjacent interior value
// of the array 'inner') from the old ghost values of 'old'.
void radiate_west_east(Table2D& f, const Table2D& inner, const Table2D& old, Staggering s) {
  for (int j = 1; j <= nj; ++j) {
    f(0, j) = radiated_value(inner(1, j), old(0, j), mu_west(j));
    f(s.i_last + 1, j) = radiated_value(inner(s.i_last, j), old(s.i_last + 1, j), mu_east(j));
  }
}

// South and north ghosts of columns 0..i_end.
void radiate_south_north(Table2D& f, const Table2D& inner, const Table2D& old, Staggering s,
                         int i_end) {
  for (int i = 0; i <= i_end; ++i) {
    f(i, 0) = radiated_value(inner(i, 1), old(i, 0), mu_south(i));
    f(i, s.j_last + 1) = radiated_value(inner(i, s.j_last), old(i, s.j_last + 1), mu_north(i));
  }
}

// Whole ring of one field from its own inner values; south and north up to column i_end.
void radiate_field(Table2D& f, const Table2D& old, Staggering s, int i_end) {
  radiate_west_east(f, f, old, s);
  radiate_south_north(f, f, old, s, i_end);
}

// Outward phase speed from the change of a ghost value over the step and the elevation
// difference across the boundary. A long wave leaves at the local long-wave speed, so the
// estimate is clipped to [0, long-wave speed] (itself within spacing / time step). Where
// the estimate has nothing to work with (water flat across the boundary) or points inwards
// (negative), the boundary keeps the long-wave speed: a speed of 0 would freeze the ghost
// cell and send every later wave back. The ghost value relaxes in several passes of a step,
// so the estimate measures more than the speed it was given and would otherwise run up to
// the cap, pinning the ghost to its neighbour, which reflects like a wall. dt is the time
// step over which the ghost value went from ghost_prev to ghost.
double estimated_speed(double ghost, double ghost_prev, double inner, double spacing,
                       double long_wave, double dt) {
  const double d = ghost - inner;
  if (std::fabs(d) < speed_estimate_guard) return long_wave;
  const double estimate = -spacing * ((ghost - ghost_prev) / d) / dt;
  if (estimate < 0.0) return long_wave;
  return std::min(estimate, long_wave);
}

// Single-precision ramp k / L of the sponge, widened.
double ramp(int k, int layer) {
  return static_cast<double>(static_cast<float>(k) / static_cast<float>(layer));
}

bool is_wet(int i, int j) { return water_depth(i, j) > dry_depth; }

}  // namespace

void radiate_advected_fields(const StepWorkArrays& work) {
  // Old values: the step-start state (eta_prev holds the step-start eta).
  radiate_field(eta, eta_prev, cell_points(), ni1);
  radiate_field(east_velocity, work.u_saved, east_face_points(), ni1);
  radiate_field(north_velocity, work.v_saved, north_face_points(), ni1);
  radiate_gradients(work);
}

void radiate_stage_elevation_south(Table2D& e, const Table2D& old) {
  for (int i = 0; i <= ni1; ++i) {
    const bool interior = i >= 1 && i <= ni;
    e(i, 0) = radiated_value(interior ? e(i, 1) : 0.0, old(i, 0), mu_south(i));
  }
}

void radiate_stage_elevation_north(Table2D& e, const Table2D& old) {
  for (int i = 0; i <= ni1; ++i) {
    const bool interior = i >= 1 && i <= ni;
    e(i, nj1) = radiated_value(interior ? e(i, nj) : 0.0, old(i, nj1), mu_north(i));
  }
}

void radiate_stage_elevation(const StepWorkArrays& work) {
  for (int j = 1; j <= nj; ++j) radiate_row_ends(eta, work.eta_saved, ni, j);
  radiate_stage_elevation_south(eta, work.eta_saved);
  radiate_stage_elevation_north(eta, work.eta_saved);
}

void radiate_stage_velocities(const StepWorkArrays& work) {
  radiate_west_east(north_velocity, north_velocity, work.v_saved, north_face_points());
  radiate_west_east(east_velocity, east_velocity, work.u_saved, east_face_points());
  radiate_south_north(north_velocity, north_velocity, work.v_saved, north_face_points(), ni1);
  radiate_south_north(east_velocity, east_velocity, work.u_saved, east_face_points(), ni1);
}

void radiate_row_ends(Table2D& f, const Table2D& old, int i_last, int j) {
  f(0, j) = radiated_value(f(1, j), old(0, j), mu_west(j));
  f(i_last + 1, j) = radiated_value(f(i_last, j), old(i_last + 1, j), mu_east(j));
}

void radiate_south_row(Table2D& f, const Table2D& old, int i_end) {
  for (int i = 0; i <= i_end; ++i) f(i, 0) = radiated_value(f(i, 1), old(i, 0), mu_south(i));
}

void radiate_north_row(Table2D& f, const Table2D& old, int j_last, int i_end) {
  for (int i = 0; i <= i_end; ++i) {
    f(i, j_last + 1) = radiated_value(f(i, j_last), old(i, j_last + 1), mu_north(i));
  }
}

void radiate_gradients(const StepWorkArrays& work) {
  radiate_field(eta_gx, work.eta_gx_saved, cell_points(), ni1);
  radiate_field(eta_gy, work.eta_gy_saved, cell_points(), ni1);
  radiate_field(u_gx, work.u_gx_saved, east_face_points(), ni1);
  radiate_field(u_gy, work.u_gy_saved, east_face_points(), ni1);
  radiate_field(v_gx, work.v_gx_saved, north_face_points(), ni1);
  radiate_field(v_gy, work.v_gy_saved, north_face_points(), ni1);
}

double long_wave_speed(int i, int j, bool along_longitude) {
  const double h = water_depth(i, j);
  if (h <= dry_depth) return 0.0;
  const double spacing = along_longitude ? dlon : dlat;
  const double metres = along_longitude ? earth_radius * std::cos(node_lat(i, j)) : earth_radius;
  return std::min(std::sqrt(h) / metres, spacing / time_step_nd);
}

void update_radiation_speeds() {
  const double dt = time_step_nd;
  for (int j = 1; j <= nj; ++j) {
    radiation_speed.west(j) = estimated_speed(eta(0, j), eta_prev(0, j), eta(1, j), dlon,
                                              long_wave_speed(1, j, true), dt);
    radiation_speed.east(j) = estimated_speed(eta(ni1, j), eta_prev(ni1, j), eta(ni, j), dlon,
                                              long_wave_speed(ni, j, true), dt);
  }
  for (int i = 0; i <= ni1; ++i) {
    radiation_speed.south(i) = estimated_speed(eta(i, 0), eta_prev(i, 0), eta(i, 1), dlat,
                                               long_wave_speed(i, 1, false), dt);
    radiation_speed.north(i) = estimated_speed(eta(i, nj1), eta_prev(i, nj1), eta(i, nj), dlat,
                                               long_wave_speed(i, nj, false), dt);
  }
}

void set_start_radiation_speeds() {
  for (int j = 1; j <= nj; ++j) {
    radiation_speed.west(j) = long_wave_speed(1, j, true);
    radiation_speed.east(j) = long_wave_speed(ni, j, true);
  }
  for (int i = 0; i <= ni1; ++i) {
    radiation_speed.south(i) = long_wave_speed(i, 1, false);
    radiation_speed.north(i) = long_wave_speed(i, nj, false);
  }
}

double sponge_damping(int i, int j) {
  const int layer = dlayer;
  if (layer <= 0) return 0.0;  // no sponge (a width of 0 would divide by zero)
  double sx = 0.0;
  if (i > ni - layer && is_wet(ni, j)) sx = ramp(i - ni + layer, layer) * damp;
  if (i < layer && is_wet(1, j)) sx = ramp(layer - i, layer) * damp;
  double sy = 0.0;
  if (j > nj - layer) sy = is_wet(i, nj) ? ramp(j - nj + layer, layer) * damp : 0.0;
  if (j < layer && is_wet(i, 1)) sy = ramp(layer - j, layer) * damp;
  return std::max(sx, sy);
}

}  // namespace korva
