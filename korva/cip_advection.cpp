// Cubic CIP advection of eta, u and v with their gradients, and the gradient correction.
#include "cip_advection.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "boundaries.h"

namespace korva {

namespace {

// Rows j-1, j, j+1 of a field and of its two gradients.
struct CipRows {
  const double* f_south;
  const double* f;
  const double* f_north;
  const double* fx_south;
  const double* fx;
  const double* fx_north;
  const double* fy_south;
  const double* fy;
  const double* fy_north;
};

CipRows cip_rows(const Table2D& f, const Table2D& fx, const Table2D& fy, int j) {
  return {indexed_row(f, j - 1),  indexed_row(f, j),  indexed_row(f, j + 1),
          indexed_row(fx, j - 1), indexed_row(fx, j), indexed_row(fx, j + 1),
          indexed_row(fy, j - 1), indexed_row(fy, j), indexed_row(fy, j + 1)};
}

// CIP update of the points i_first..i_last of one row, displacements x[i], y[i], grid
// spacings dx_spacing and dy_spacing (radians). The
// upwind neighbours are chosen by selection between both sides, so that the loop has no
// branches.
// The output rows must not overlap the input rows (restrict lets the loop be vectorised).
// Like every row loop of the step it is also compiled for AVX2 and AVX-512 and the variant
// is chosen at run time: each operation is rounded the same way on every variant (no
// contraction into fused multiply-adds), so the results do not depend on the machine.
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void cip_row(
    const CipRows& r, const double* __restrict shift_x, const double* __restrict shift_y,
    int i_first, int i_last, double dx_spacing, double dy_spacing, double* __restrict f_new,
    double* __restrict gx_new, double* __restrict gy_new) {
  const double adx = std::fabs(dx_spacing);
  const double ady = std::fabs(dy_spacing);
  const double* __restrict const f_s_row = r.f_south;
  const double* __restrict const f_c = r.f;
  const double* __restrict const f_n_row = r.f_north;
  const double* __restrict const fx_s_row = r.fx_south;
  const double* __restrict const fx_c = r.fx;
  const double* __restrict const fx_n_row = r.fx_north;
  const double* __restrict const fy_s_row = r.fy_south;
  const double* __restrict const fy_c = r.fy;
  const double* __restrict const fy_n_row = r.fy_north;
  // In chunks, prefetching the northern rows (the others were read for the row before) and
  // the output rows, these asked for with the intent to write.
  for (int i_chunk = i_first; i_chunk <= i_last; i_chunk += prefetch_chunk) {
    const int i_chunk_last = std::min(i_chunk + prefetch_chunk - 1, i_last);
    prefetch_ahead(i_chunk, f_n_row, fx_n_row, fy_n_row);
    prefetch_ahead_for_writing(i_chunk, f_new, gx_new, gy_new);
    for (int i = i_chunk; i <= i_chunk_last; ++i) {
      const double x = shift_x[i];
      const double y = shift_y[i];
      // Upwind side: a displacement of +0.0 or -0.0 counts as positive.
      const bool east = x >= 0.0;
      const bool north = y >= 0.0;
      const double dx = east ? adx : -adx;
      const double dy = north ? ady : -ady;

      // Both neighbours are read, and the upwind one selected.
      const double f0 = f_c[i];
      const double fx0 = fx_c[i];
      const double fy0 = fy_c[i];
      const double f_e = f_c[i + 1];
      const double f_w = f_c[i - 1];
      const double fx_e = fx_c[i + 1];
      const double fx_w = fx_c[i - 1];
      const double fy_e = fy_c[i + 1];
      const double fy_w = fy_c[i - 1];
      const double f_n = f_n_row[i];
      const double f_s = f_s_row[i];
      const double fx_n = fx_n_row[i];
      const double fx_s = fx_s_row[i];
      const double fy_n = fy_n_row[i];
      const double fy_s = fy_s_row[i];
      const double f_ne = f_n_row[i + 1];
      const double f_nw = f_n_row[i - 1];
      const double f_se = f_s_row[i + 1];
      const double f_sw = f_s_row[i - 1];
      const double f_iu = east ? f_e : f_w;
      const double fx_iu = east ? fx_e : fx_w;
      const double fy_iu = east ? fy_e : fy_w;
      const double f_ju = north ? f_n : f_s;
      const double fx_ju = north ? fx_n : fx_s;
      const double fy_ju = north ? fy_n : fy_s;
      const double f_north_iu = east ? f_ne : f_nw;
      const double f_south_iu = east ? f_se : f_sw;
      const double f_iu_ju = north ? f_north_iu : f_south_iu;

      const double diff_x = f0 - f_iu;
      const double diff_y = f0 - f_ju;
      const double diff_xy = f0 - f_iu - f_ju + f_iu_ju;

      const double dx2 = dx * dx;
      const double dy2 = dy * dy;
      const double a1 = (2.0 * diff_x + (fx0 + fx_iu) * dx) / (dx2 * dx);
      const double a2 = (-3.0 * diff_x - (2.0 * fx0 + fx_iu) * dx) / dx2;
      const double a3 = (2.0 * diff_y + (fy0 + fy_ju) * dy) / (dy2 * dy);
      const double a4 = (-3.0 * diff_y - (2.0 * fy0 + fy_ju) * dy) / dy2;
      const double t = (fx0 - fx_ju) * dx + diff_xy;
      const double w = (fy_iu - fy0) * dy;
      const double a5 = t / (dy * dx2);
      const double a6 = (diff_xy - w) / (dx * dy2);
      const double a7 = (w - t) / (dx * dy);

      f_new[i] = f0 + ((a1 * x + a5 * y + a2) * x + fx0 + a7 * y) * x +
                 ((a3 * y + a6 * x + a4) * y + fy0) * y;
      gx_new[i] = (3.0 * a1 * x + 2.0 * a5 * y + 2.0 * a2) * x + (a6 * y + a7) * y + fx0;
      gy_new[i] = (a5 * x + a7 + 2.0 * a6 * y) * x + (3.0 * a3 * y + 2.0 * a4) * y + fy0;
    }
  }
}

// Displacements over the step dt of the points 1..i_last of one row of each field, from
// the step-start velocities: u along the row j (and the row south of it for v's faces), v
// along the rows j and j + 1 (and those west of them for u's faces). cos_lat is the
// latitude table's row, 'cs' its column step. The outputs are restrict parameters and every
// scalar a local value, so that the loops are vectorised.
template <int cs>
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void elevation_shifts(
    const double* u, const double* vs, const double* vn, const double* cos_lat, int i_last,
    double dt, double* __restrict shift_x, double* __restrict shift_y) {
  const double half_step = dt * 0.5;
  for (int i = 1; i <= i_last; ++i) {
    shift_x[i] = -((u[i] + u[i + 1]) * half_step / earth_radius) / cos_lat[i * cs];
    shift_y[i] = -((vs[i] + vn[i]) * half_step) / earth_radius;
  }
}

template <int cs>
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void east_velocity_shifts(
    const double* u, const double* vs, const double* vn, const double* cos_lat, int i_last,
    double dt, double* __restrict shift_x, double* __restrict shift_y) {
  const double quarter_step = dt * 0.25;
  for (int i = 1; i <= i_last; ++i) {
    shift_x[i] = -(u[i] * dt / earth_radius) / cos_lat[i * cs];
    shift_y[i] = -((vs[i] + vn[i] + vs[i - 1] + vn[i - 1]) * quarter_step) / earth_radius;
  }
}

template <int cs>
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void north_velocity_shifts(
    const double* un, const double* us, const double* v, const double* cos_lat, int i_last,
    double dt, double* __restrict shift_x, double* __restrict shift_y) {
  const double quarter_step = dt * 0.25;
  for (int i = 1; i <= i_last; ++i) {
    shift_x[i] =
        -((un[i] + un[i + 1] + us[i] + us[i + 1]) * quarter_step / earth_radius) / cos_lat[i * cs];
    shift_y[i] = -(v[i] * dt) / earth_radius;
  }
}

template <int cs>
void advect_all(const StepWorkArrays& work, const StepGeometry& g, const StepScalars& s) {
  const Table2D& u0 = work.u_saved;
  const Table2D& v0 = work.v_saved;
  std::vector<double> shift_x_row(static_cast<std::size_t>(ni) + 3);
  std::vector<double> shift_y_row(static_cast<std::size_t>(ni) + 3);
  double* const sx = shift_x_row.data();
  double* const sy = shift_y_row.data();
  // The nine advected arrays and the step-start copies their ghosts relax from.
  struct Advected {
    Table2D& f;
    const Table2D& old;
    int i_last;  // last interior column and row
    int j_last;
  };
  const Advected advected[] = {
      {eta, eta_prev, ni, nj},
      {eta_gx, work.eta_gx_saved, ni, nj},
      {eta_gy, work.eta_gy_saved, ni, nj},
      {east_velocity, u0, ni1, nj},
      {u_gx, work.u_gx_saved, ni1, nj},
      {u_gy, work.u_gy_saved, ni1, nj},
      {north_velocity, v0, ni, nj1},
      {v_gx, work.v_gx_saved, ni, nj1},
      {v_gy, work.v_gy_saved, ni, nj1},
  };
  // One sweep over the rows for the three fields: row j of eta, then of u, then of v, then
  // the west and east ghosts of row j of all nine arrays (rows up to nj), after row 1 their
  // south ghost rows; the north ghost rows follow the sweep. The advections read only the
  // step-start copies and write only their own arrays, and a ghost reads only its own row
  // and the copies, so every value is the one of separate passes (advection of each field,
  // then the ghost ring); the step-start velocities of a row serve all three while in cache.
  for (int j = 1; j <= nj1; ++j) {
    if (j <= nj) {
      elevation_shifts<cs>(indexed_row(u0, j), indexed_row(v0, j), indexed_row(v0, j + 1),
                           indexed_row(g.cell_cos, j), ni, s.dt, sx, sy);
      cip_row(cip_rows(eta_prev, work.eta_gx_saved, work.eta_gy_saved, j), sx, sy, 1, ni, s.dx,
              s.dy, indexed_row(eta, j), indexed_row(eta_gx, j), indexed_row(eta_gy, j));
      east_velocity_shifts<cs>(indexed_row(u0, j), indexed_row(v0, j), indexed_row(v0, j + 1),
                               indexed_row(g.u_cos, j), ni1, s.dt, sx, sy);
      cip_row(cip_rows(u0, work.u_gx_saved, work.u_gy_saved, j), sx, sy, 1, ni1, s.dx, s.dy,
              indexed_row(east_velocity, j), indexed_row(u_gx, j), indexed_row(u_gy, j));
    }
    north_velocity_shifts<cs>(indexed_row(u0, j), indexed_row(u0, j - 1), indexed_row(v0, j),
                              indexed_row(g.v_cos, j), ni, s.dt, sx, sy);
    cip_row(cip_rows(v0, work.v_gx_saved, work.v_gy_saved, j), sx, sy, 1, ni, s.dx, s.dy,
            indexed_row(north_velocity, j), indexed_row(v_gx, j), indexed_row(v_gy, j));
    if (j <= nj) {
      for (const Advected& a : advected) radiate_row_ends(a.f, a.old, a.i_last, j);
    }
    if (j == 1) {
      for (const Advected& a : advected) radiate_south_row(a.f, a.old, ni1);
    }
  }
  for (const Advected& a : advected) radiate_north_row(a.f, a.old, a.j_last, ni1);
}

}  // namespace

void cip_update(const Table2D& f, const Table2D& fx, const Table2D& fy, const Table2D& shift_x,
                const Table2D& shift_y, int i_first, int i_last, int j_first, int j_last, double dx,
                double dy, Table2D& f_new, Table2D& gx_new, Table2D& gy_new) {
  for (int j = j_first; j <= j_last; ++j) {
    cip_row(cip_rows(f, fx, fy, j), indexed_row(shift_x, j), indexed_row(shift_y, j), i_first,
            i_last, dx, dy, indexed_row(f_new, j), indexed_row(gx_new, j), indexed_row(gy_new, j));
  }
}

void advect_fields(const StepWorkArrays& work, const StepGeometry& geometry) {
  const StepScalars s = step_scalars();
  if (geometry.column_step == 0) {
    advect_all<0>(work, geometry, s);
  } else {
    advect_all<1>(work, geometry, s);
  }
}

[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void correct_gradient_row(
    const Table2D& f, const Table2D& f0, Table2D& fx, Table2D& fy, int j, int i_last, double dx,
    double dy) {
  const double* __restrict fs = indexed_row(f, j - 1);
  const double* __restrict fc = indexed_row(f, j);
  const double* __restrict fn = indexed_row(f, j + 1);
  const double* __restrict f0s = indexed_row(f0, j - 1);
  const double* __restrict f0c = indexed_row(f0, j);
  const double* __restrict f0n = indexed_row(f0, j + 1);
  double* __restrict gx = indexed_row(fx, j);
  double* __restrict gy = indexed_row(fy, j);
  for (int i = 1; i <= i_last; ++i) {
    gx[i] = gx[i] + (((fc[i + 1] - fc[i - 1]) - f0c[i + 1]) + f0c[i - 1]) * 0.5 / dx;
  }
  for (int i = 1; i <= i_last; ++i) {
    gy[i] = gy[i] + (((fn[i] - fs[i]) - f0n[i]) + f0s[i]) * 0.5 / dy;
  }
}

}  // namespace korva
