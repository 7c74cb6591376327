// Cubic CIP advection of eta, u and v with their gradients, and the gradient correction.
#include "cip_advection.h"

#include <cmath>

namespace korva {

void cip_update(const Array2D& f, const Array2D& fx, const Array2D& fy,
                const Array2D& shift_x, const Array2D& shift_y, int i_first, int i_last,
                int j_first, int j_last, Array2D& f_new, Array2D& gx_new, Array2D& gy_new) {
  for (int j = j_first; j <= j_last; ++j) {
    for (int i = i_first; i <= i_last; ++i) {
      const double x = shift_x(i, j);
      const double y = shift_y(i, j);
      // Upwind side: a displacement of +0.0 or -0.0 counts as positive.
      const int sx = x >= 0.0 ? 1 : -1;
      const int sy = y >= 0.0 ? 1 : -1;
      const double dx = sx * std::fabs(dlon);
      const double dy = sy * std::fabs(dlat);
      const int iu = i + sx;
      const int ju = j + sy;

      const double f0 = f(i, j);
      const double fx0 = fx(i, j);
      const double fy0 = fy(i, j);
      const double diff_x = f0 - f(iu, j);
      const double diff_y = f0 - f(i, ju);
      const double diff_xy = f0 - f(iu, j) - f(i, ju) + f(iu, ju);

      const double dx2 = dx * dx;
      const double dy2 = dy * dy;
      const double a1 = (2.0 * diff_x + (fx0 + fx(iu, j)) * dx) / (dx2 * dx);
      const double a2 = (-3.0 * diff_x - (2.0 * fx0 + fx(iu, j)) * dx) / dx2;
      const double a3 = (2.0 * diff_y + (fy0 + fy(i, ju)) * dy) / (dy2 * dy);
      const double a4 = (-3.0 * diff_y - (2.0 * fy0 + fy(i, ju)) * dy) / dy2;
      const double t = (fx0 - fx(i, ju)) * dx + diff_xy;
      const double w = (fy(iu, j) - fy0) * dy;
      const double a5 = t / (dy * dx2);
      const double a6 = (diff_xy - w) / (dx * dy2);
      const double a7 = (w - t) / (dx * dy);

      f_new(i, j) = f0 + ((a1 * x + a5 * y + a2) * x + fx0 + a7 * y) * x +
                    ((a3 * y + a6 * x + a4) * y + fy0) * y;
      gx_new(i, j) = (3.0 * a1 * x + 2.0 * a5 * y + 2.0 * a2) * x + (a6 * y + a7) * y + fx0;
      gy_new(i, j) = (a5 * x + a7 + 2.0 * a6 * y) * x + (3.0 * a3 * y + 2.0 * a4) * y + fy0;
    }
  }
}

namespace {

// Copies src into dst over i = i_first..i_last, j = j_first..j_last.
void copy_range(const Array2D& src, Array2D& dst, int i_first, int i_last, int j_first,
                int j_last) {
  for (int j = j_first; j <= j_last; ++j) {
    for (int i = i_first; i <= i_last; ++i) dst(i, j) = src(i, j);
  }
}

}  // namespace

void advect_elevation(StepWorkArrays& work) {
  const Array2D& u = east_velocity;
  const Array2D& v = north_velocity;
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      work.shift_x(i, j) =
          -((u(i, j) + u(i + 1, j)) * (time_step_nd * 0.5) / earth_radius) /
          std::cos(node_lat(i, j));
      work.shift_y(i, j) = -((v(i, j) + v(i, j + 1)) * (time_step_nd * 0.5)) / earth_radius;
    }
  }
  cip_update(eta, eta_gx, eta_gy, work.shift_x, work.shift_y, 1, ni, 1, nj, work.eta_new,
             work.gx_new, work.gy_new);
  copy_range(work.eta_new, eta, 1, ni, 1, nj);
  copy_range(work.gx_new, eta_gx, 1, ni, 1, nj);
  copy_range(work.gy_new, eta_gy, 1, ni, 1, nj);
}

void advect_east_velocity(StepWorkArrays& work) {
  const Array2D& u = east_velocity;
  const Array2D& v = north_velocity;
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni1; ++i) {
      work.shift_x(i, j) = -(u(i, j) * time_step_nd / earth_radius) /
                           std::cos((node_lat(i, j) + node_lat(i - 1, j)) * 0.5);
      work.shift_y(i, j) =
          -((v(i, j) + v(i, j + 1) + v(i - 1, j) + v(i - 1, j + 1)) * (time_step_nd * 0.25)) /
          earth_radius;
    }
  }
  cip_update(u, u_gx, u_gy, work.shift_x, work.shift_y, 1, ni1, 1, nj, work.u_new,
             work.gx_new, work.gy_new);
  copy_range(work.gx_new, u_gx, 1, ni1, 1, nj);
  copy_range(work.gy_new, u_gy, 1, ni1, 1, nj);
}

void advect_north_velocity(StepWorkArrays& work) {
  const Array2D& u = east_velocity;
  const Array2D& v = north_velocity;
  for (int j = 1; j <= nj1; ++j) {
    for (int i = 1; i <= ni; ++i) {
      work.shift_x(i, j) =
          -((u(i, j) + u(i + 1, j) + u(i, j - 1) + u(i + 1, j - 1)) * (time_step_nd * 0.25) /
            earth_radius) /
          std::cos((node_lat(i, j) + node_lat(i, j - 1)) * 0.5);
      work.shift_y(i, j) = -(v(i, j) * time_step_nd) / earth_radius;
    }
  }
  cip_update(v, v_gx, v_gy, work.shift_x, work.shift_y, 1, ni, 1, nj1, work.v_new,
             work.gx_new, work.gy_new);
  copy_range(work.gx_new, v_gx, 1, ni, 1, nj1);
  copy_range(work.gy_new, v_gy, 1, ni, 1, nj1);
}

namespace {

// fx, fy += central difference of (f - f0) over i = 1..i_last, j = 1..j_last.
void correct_field_gradients(const Array2D& f, const Array2D& f0, Array2D& fx, Array2D& fy,
                             int i_last, int j_last) {
  for (int j = 1; j <= j_last; ++j) {
    for (int i = 1; i <= i_last; ++i) {
      fx(i, j) = fx(i, j) + (((f(i + 1, j) - f(i - 1, j)) - f0(i + 1, j)) + f0(i - 1, j)) *
                                0.5 / dlon;
      fy(i, j) = fy(i, j) + (((f(i, j + 1) - f(i, j - 1)) - f0(i, j + 1)) + f0(i, j - 1)) *
                                0.5 / dlat;
    }
  }
}

}  // namespace

void correct_gradients(const StepWorkArrays& work) {
  correct_field_gradients(eta, work.eta_saved, eta_gx, eta_gy, ni, nj);
  correct_field_gradients(east_velocity, work.u_saved, u_gx, u_gy, ni1, nj);
  correct_field_gradients(north_velocity, work.v_saved, v_gx, v_gy, ni, nj1);
}

}  // namespace korva
