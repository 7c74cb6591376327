// Continuity and momentum source terms of one stage of the two-stage time step.
#include "source_terms.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "boundaries.h"

namespace korva {

namespace {

// Smallest face depth (km) in friction and eddy viscosity.
constexpr double face_depth_floor = 0.01;
// Quadratic bottom-friction coefficient: single-precision 0.005.
constexpr double friction_coefficient = static_cast<double>(0.005f);
// 2 * 7.29e-5 1/s * time_unit / 4 in single precision: multiplies sin(latitude) and a sum
// of four velocities.
constexpr double coriolis_factor = 0.0003682006208691746;
// Turns the sum of four v into their mean (curvature term of u).
constexpr double metric_factor_u = 0.25;
// Turns the square of the sum of four u into the square of their mean (curvature of v).
constexpr double metric_factor_v = 0.0625;
// Eddy viscosity factor and its floor in the sponge: single-precision 0.1 and 0.05.
constexpr double viscosity_factor = static_cast<double>(0.1f);
constexpr double sponge_viscosity_factor = static_cast<double>(0.05f);
constexpr double radius_squared = earth_radius * earth_radius;

// The row loops below are also compiled for AVX2 and AVX-512, chosen at run time; the
// results are the same on every variant (no fused multiply-adds).

// Continuity over the cells 1..i_last of row j: eta_out(i, j) from eta_in(i, j), the still-
// water depth and the velocities u_in, v_in; no flux passes a face to a dry neighbour, and a
// dry cell gets 0. Both values are computed and one selected, so that the loop has no
// branches and runs several cells at once.
template <int cs>
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void continuity_row(
    const Table2D& depth, const Table2D& eta_in, const Table2D& u_in, const Table2D& v_in,
    const StepGeometry& g, int j, int i_last, const StepScalars& s, Table2D& eta_out) {
  const double* __restrict h = indexed_row(depth, j);
  const double* __restrict h_south = indexed_row(depth, j - 1);
  const double* __restrict h_north = indexed_row(depth, j + 1);
  const double* __restrict slope_x = indexed_row(g.depth_slope_x, j);
  const double* __restrict slope_y = indexed_row(g.depth_slope_y_less_tan_depth, j);
  const double* __restrict u = indexed_row(u_in, j);
  const double* __restrict vs = indexed_row(v_in, j);
  const double* __restrict vn = indexed_row(v_in, j + 1);
  const double* const cos_lat_row = indexed_row(g.cell_cos, j);
  const double* __restrict e_in = indexed_row(eta_in, j);
  double* __restrict e_out = indexed_row(eta_out, j);
  const double dt = s.dt;
  const double dx = s.dx;
  const double dy = s.dy;
  const double cos_lat_0 = cos_lat_row[0];
  for (int i_chunk = 1; i_chunk <= i_last; i_chunk += prefetch_chunk) {
    const int i_chunk_last = std::min(i_chunk + prefetch_chunk - 1, i_last);
    prefetch_ahead(i_chunk, h_north, slope_x, slope_y, u, vn, e_in, e_out);
    for (int i = i_chunk; i <= i_chunk_last; ++i) {
      // Both values are read, then a face to a dry neighbour is closed.
      const double u_west = u[i];
      const double u_east = u[i + 1];
      const double v_south = vs[i];
      const double v_north = vn[i];
      const double uw = h[i - 1] <= dry_depth ? 0.0 : u_west;
      const double ue = h[i + 1] <= dry_depth ? 0.0 : u_east;
      const double v_s = h_south[i] <= dry_depth ? 0.0 : v_south;
      const double v_n = h_north[i] <= dry_depth ? 0.0 : v_north;
      const double flux_x = (slope_x[i] * 0.5 * (uw + ue) + h[i] * (ue - uw) / dx) / earth_radius /
                            (cs == 0 ? cos_lat_0 : cos_lat_row[i]);
      const double flux_y =
          (slope_y[i] * (v_s + v_n) * 0.5 + h[i] * (v_n - v_s) / dy) / earth_radius;
      const double e_new = e_in[i] - (flux_x + flux_y) * dt;
      e_out[i] = h[i] <= dry_depth ? 0.0 : e_new;  // a dry cell keeps no water
    }
  }
}

// u-momentum over the longitude faces 1..i_last of row j into out, with the pressure
// gradient of the elevation eta_now. Dry faces get a meaningless value here, replaced by 0
// (set_to_zero) before anything reads it.
template <int cs>
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void east_momentum_row(
    const Table2D& eta_now, const Table2D& u_in, const Table2D& v_in, const StepGeometry& g, int j,
    int i_last, const StepScalars& s, Table2D& out) {
  const double* __restrict u = indexed_row(u_in, j);
  const double* __restrict u_s = indexed_row(u_in, j - 1);
  const double* __restrict u_n = indexed_row(u_in, j + 1);
  const double* __restrict vs = indexed_row(v_in, j);
  const double* __restrict vn = indexed_row(v_in, j + 1);
  const double* __restrict e = indexed_row(eta_now, j);
  const double* __restrict friction_viscosity = indexed_row(g.u_friction_viscosity, j);
  const double* __restrict double_sponge = g.u_double_sponge.row(j);
  const double* const tan_lat_row = indexed_row(g.u_tan, j);
  const double* const sin_lat_row = indexed_row(g.u_sin, j);
  const double* const tan_over_r_row = indexed_row(g.u_tan_over_radius, j);
  const double* const gradient_factor_row = indexed_row(g.u_gradient_factor, j);
  const double* const rc2_row = indexed_row(g.u_radius_cos_squared, j);
  double* __restrict u_out = indexed_row(out, j);
  const double dt = s.dt;
  const double dx = s.dx;
  const double dy = s.dy;
  const double dy2 = dy * dy;
  const double dx2 = dx * dx;
  const double tan_lat_0 = tan_lat_row[0];
  const double sin_lat_0 = sin_lat_row[0];
  const double tan_over_r_0 = tan_over_r_row[0];
  const double gradient_factor_0 = gradient_factor_row[0];
  const double rc2_0 = rc2_row[0];
  for (int i_chunk = 1; i_chunk <= i_last; i_chunk += prefetch_chunk) {
    const int i_chunk_last = std::min(i_chunk + prefetch_chunk - 1, i_last);
    prefetch_ahead(i_chunk, u_n, vn, e, double_sponge, u_out);
    // Two values a face in the paired table: its positions ahead are twice as far and twice
    // as many as those of the other rows.
    prefetch_ahead(2 * i_chunk + prefetch_distance, friction_viscosity);
    prefetch_ahead(2 * i_chunk + prefetch_distance + prefetch_chunk, friction_viscosity);
    for (int i = i_chunk; i <= i_chunk_last; ++i) {
      const double uc = u[i];
      const double sv = vs[i] + vn[i] + vs[i - 1] + vn[i - 1];
      const double laplacian =
          ((u_n[i] - 2.0 * uc) + u_s[i]) / dy2 / radius_squared +
          ((u[i + 1] - 2.0 * uc) + u[i - 1]) / dx2 / (cs == 0 ? rc2_0 : rc2_row[i]) -
          ((u_n[i] - u_s[i]) * 0.5 / dy) * (cs == 0 ? tan_lat_0 : tan_lat_row[i]) / radius_squared;
      u_out[i] = uc - dt * ((std::fabs(uc) * friction_viscosity[2 * i] + double_sponge[i] -
                             sv * metric_factor_u * (cs == 0 ? tan_over_r_0 : tan_over_r_row[i])) *
                                uc +
                            (e[i] - e[i - 1]) *
                                (cs == 0 ? gradient_factor_0 : gradient_factor_row[i]) / dx -
                            sv * coriolis_factor * (cs == 0 ? sin_lat_0 : sin_lat_row[i]) -
                            friction_viscosity[2 * i + 1] * laplacian);
    }
  }
}

// v-momentum over the latitude faces 1..i_last of row j into out, with the pressure
// gradient of the elevation eta_now (dry faces: see continuity_row).
template <int cs>
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void north_momentum_row(
    const Table2D& eta_now, const Table2D& u_in, const Table2D& v_in, const StepGeometry& g, int j,
    int i_last, const StepScalars& s, Table2D& out) {
  const double* __restrict un = indexed_row(u_in, j);
  const double* __restrict us = indexed_row(u_in, j - 1);
  const double* __restrict v = indexed_row(v_in, j);
  const double* __restrict v_s = indexed_row(v_in, j - 1);
  const double* __restrict v_n = indexed_row(v_in, j + 1);
  const double* __restrict e = indexed_row(eta_now, j);
  const double* __restrict e_s = indexed_row(eta_now, j - 1);
  const double* __restrict friction_viscosity = indexed_row(g.v_friction_viscosity, j);
  const double* __restrict double_sponge = g.v_double_sponge.row(j);
  const double* const tan_lat_row = indexed_row(g.v_tan, j);
  const double* const sin_lat_row = indexed_row(g.v_sin, j);
  const double* const tan_over_r_row = indexed_row(g.v_tan_over_radius, j);
  const double* const rc2_row = indexed_row(g.v_radius_cos_squared, j);
  double* __restrict v_out = indexed_row(out, j);
  const double dt = s.dt;
  const double dx = s.dx;
  const double dy = s.dy;
  const double dy2 = dy * dy;
  const double dx2 = dx * dx;
  const double tan_lat_0 = tan_lat_row[0];
  const double sin_lat_0 = sin_lat_row[0];
  const double tan_over_r_0 = tan_over_r_row[0];
  const double rc2_0 = rc2_row[0];
  for (int i_chunk = 1; i_chunk <= i_last; i_chunk += prefetch_chunk) {
    const int i_chunk_last = std::min(i_chunk + prefetch_chunk - 1, i_last);
    prefetch_ahead(i_chunk, un, v_n, e, double_sponge, v_out);
    // Two values a face in the paired table: its positions ahead are twice as far and twice
    // as many as those of the other rows.
    prefetch_ahead(2 * i_chunk + prefetch_distance, friction_viscosity);
    prefetch_ahead(2 * i_chunk + prefetch_distance + prefetch_chunk, friction_viscosity);
    for (int i = i_chunk; i <= i_chunk_last; ++i) {
      const double vc = v[i];
      const double su = un[i] + un[i + 1] + us[i] + us[i + 1];
      const double laplacian =
          ((v_n[i] - 2.0 * vc) + v_s[i]) / dy2 / radius_squared +
          ((v[i + 1] - 2.0 * vc) + v[i - 1]) / dx2 / (cs == 0 ? rc2_0 : rc2_row[i]) -
          ((v_n[i] - v_s[i]) * 0.5 / dy) * (cs == 0 ? tan_lat_0 : tan_lat_row[i]) / radius_squared;
      v_out[i] = vc - dt * ((std::fabs(vc) * friction_viscosity[2 * i] + double_sponge[i]) * vc +
                            (coriolis_factor * (cs == 0 ? sin_lat_0 : sin_lat_row[i]) +
                             su * metric_factor_v * (cs == 0 ? tan_over_r_0 : tan_over_r_row[i])) *
                                su +
                            (e[i] - e_s[i]) * inverse_earth_radius / dy -
                            friction_viscosity[2 * i + 1] * laplacian);
    }
  }
}

void set_to_zero(const std::vector<std::size_t>& points, Table2D& a) {
  double* v = a.data().data();
  for (std::size_t k : points) v[k] = 0.0;
}

// Faces of dry cells take the new velocity of the face beside them across the flow. No
// face that is copied from is itself a copy target, so the copies may run in place.
void apply_dry_face_copies(const std::vector<DryFaceCopy>& copies, Table2D& velocity) {
  double* v = velocity.data().data();
  for (const DryFaceCopy& c : copies) v[c.target] = c.source < 0 ? 0.0 : v[c.source];
}

template <int cs>
void stage(StepWorkArrays& work, const StepGeometry& g, bool first_stage) {
  const StepScalars s = step_scalars();
  const Table2D& eta_in = first_stage ? work.eta_saved : eta;
  const Table2D& u_in = first_stage ? work.u_saved : east_velocity;
  const Table2D& v_in = first_stage ? work.v_saved : north_velocity;
  Table2D& u_out = first_stage ? east_velocity : work.u_next;
  Table2D& v_out = first_stage ? north_velocity : work.v_next;

  Table2D& eta_out = first_stage ? eta : work.eta_next;
  const Table2D& old = work.eta_saved;

  // One sweep over the rows: row j of the elevation (continuity), its west and east ghosts
  // (after row 1 also the south ghost row), then the momentum of the u faces of row j and
  // of the v faces of row j, which read the new elevation of rows j and j - 1 only; the
  // north ghost row and the v faces of row nj + 1 follow the sweep. Every value sees what
  // it saw when the continuity, the ghost ring and the momentum were passes of their own.
  for (int j = 1; j <= nj; ++j) {
    continuity_row<cs>(water_depth, eta_in, u_in, v_in, g, j, ni, s, eta_out);
    radiate_row_ends(eta_out, old, ni, j);
    if (j == 1) radiate_stage_elevation_south(eta_out, old);
    east_momentum_row<cs>(eta_out, u_in, v_in, g, j, ni1, s, u_out);
    north_momentum_row<cs>(eta_out, u_in, v_in, g, j, ni, s, v_out);
  }
  radiate_stage_elevation_north(eta_out, old);
  north_momentum_row<cs>(eta_out, u_in, v_in, g, nj1, ni, s, v_out);
  if (!first_stage) std::swap(eta, work.eta_next);

  set_to_zero(g.dry_u_faces, u_out);
  set_to_zero(g.dry_v_faces, v_out);
  apply_dry_face_copies(g.u_dry_face_copies, u_out);
  apply_dry_face_copies(g.v_dry_face_copies, v_out);
  if (!first_stage) {
    std::swap(east_velocity, work.u_next);
    std::swap(north_velocity, work.v_next);
  }
  radiate_stage_velocities(work);
}

}  // namespace

double face_friction(double mean_depth) {
  return friction_coefficient / std::max(mean_depth, face_depth_floor);
}

double face_viscosity(double mean_depth, double sponge, double sponge_strength, double dx,
                      double dy) {
  const double d = std::max(mean_depth, face_depth_floor);
  const double floor =
      sponge_strength != 0.0 ? sponge_viscosity_factor * sponge / sponge_strength : 0.0;
  return std::max(viscosity_factor * std::sqrt(dx * dy) * std::sqrt(d), floor);
}

void source_term_stage(StepWorkArrays& work, const StepGeometry& geometry, bool first_stage) {
  if (geometry.column_step == 0) {
    stage<0>(work, geometry, first_stage);
  } else {
    stage<1>(work, geometry, first_stage);
  }
}

}  // namespace korva
