// Continuity and momentum source terms of one stage of the two-stage time step.
#include "source_terms.h"

#include <algorithm>
#include <cmath>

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
// 1 / earth radius, for the pressure gradient (gravity is 1 in the internal units).
constexpr double inverse_radius = 1.0 / 6370.0;  // 0.00015698587127158556
// Eddy viscosity factor and its floor in the sponge: single-precision 0.1 and 0.05.
constexpr double viscosity_factor = static_cast<double>(0.1f);
constexpr double sponge_viscosity_factor = static_cast<double>(0.05f);

bool is_dry(double depth) { return depth <= dry_depth; }

// Eddy viscosity of a face of depth d with sponge coefficient sponge.
double eddy_viscosity(double d, double sponge) {
  const double floor = damp != 0.0 ? sponge_viscosity_factor * sponge / damp : 0.0;
  return std::max(viscosity_factor * std::sqrt(dlon * dlat) * std::sqrt(d), floor);
}

// Continuity over the interior cells into eta_new and eta_wet.
void continuity(StepWorkArrays& work) {
  const Array2D& h = water_depth;
  const Array2D& u = east_velocity;
  const Array2D& v = north_velocity;
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      if (is_dry(h(i, j))) {
        work.eta_new(i, j) = 0.0;
        continue;
      }
      work.eta_wet(i, j) = 1.0;
      double hx = (h(i + 1, j) - h(i - 1, j)) * 0.5 / dlon;
      double hy = (h(i, j + 1) - h(i, j - 1)) * 0.5 / dlat;
      double uw = u(i, j);
      double ue = u(i + 1, j);
      double vs = v(i, j);
      double vn = v(i, j + 1);
      // No flux through a face to a dry neighbour; one-sided depth slope instead.
      if (is_dry(h(i - 1, j))) {
        uw = 0.0;
        hx = (h(i + 1, j) - h(i, j)) / dlon;
      }
      if (is_dry(h(i + 1, j))) {
        ue = 0.0;
        hx = (h(i, j) - h(i - 1, j)) / dlon;
      }
      if (is_dry(h(i, j - 1))) {
        vs = 0.0;
        hy = (h(i, j + 1) - h(i, j)) / dlat;
      }
      if (is_dry(h(i, j + 1))) {
        vn = 0.0;
        hy = (h(i, j) - h(i, j - 1)) / dlat;
      }
      const double lat = node_lat(i, j);
      const double flux_x =
          (hx * 0.5 * (uw + ue) + h(i, j) * (ue - uw) / dlon) / earth_radius / std::cos(lat);
      const double flux_y =
          ((hy - std::tan(lat) * h(i, j)) * (vs + vn) * 0.5 + h(i, j) * (vn - vs) / dlat) /
          earth_radius;
      work.eta_new(i, j) = eta(i, j) - (flux_x + flux_y) * time_step_nd;
    }
  }
}

// u-momentum over the interior longitude faces into u_new and u_wet.
void east_momentum(StepWorkArrays& work) {
  const Array2D& h = water_depth;
  const Array2D& u = east_velocity;
  const Array2D& v = north_velocity;
  constexpr double r2 = earth_radius * earth_radius;
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni1; ++i) {
      const double d = std::max((h(i, j) + h(i - 1, j)) * 0.5, face_depth_floor);
      if (is_dry(h(i, j)) || is_dry(h(i - 1, j))) {
        work.u_new(i, j) = 0.0;
        continue;
      }
      work.u_wet(i, j) = 1.0;
      const double lat = (node_lat(i, j) + node_lat(i - 1, j)) * 0.5;
      const double cos_lat = std::cos(lat);
      const double tan_lat = std::tan(lat);
      const double sv = v(i, j) + v(i, j + 1) + v(i - 1, j) + v(i - 1, j + 1);
      const double sponge = sponge_damping(i, j);
      const double nu = eddy_viscosity(d, sponge);
      const double uc = u(i, j);
      const double rc = earth_radius * cos_lat;
      const double laplacian =
          ((u(i, j + 1) - 2.0 * uc) + u(i, j - 1)) / (dlat * dlat) / r2 +
          ((u(i + 1, j) - 2.0 * uc) + u(i - 1, j)) / (dlon * dlon) / (rc * rc) -
          ((u(i, j + 1) - u(i, j - 1)) * 0.5 / dlat) * tan_lat / r2;
      work.u_new(i, j) =
          uc - time_step_nd *
                   ((std::fabs(uc) * (friction_coefficient / d) + 2.0 * sponge -
                     sv * metric_factor_u * (tan_lat / earth_radius)) *
                        uc +
                    (eta(i, j) - eta(i - 1, j)) * (inverse_radius / cos_lat) / dlon -
                    sv * coriolis_factor * std::sin(lat) - nu * laplacian);
    }
  }
}

// v-momentum over the interior latitude faces into v_new and v_wet.
void north_momentum(StepWorkArrays& work) {
  const Array2D& h = water_depth;
  const Array2D& u = east_velocity;
  const Array2D& v = north_velocity;
  constexpr double r2 = earth_radius * earth_radius;
  for (int j = 1; j <= nj1; ++j) {
    for (int i = 1; i <= ni; ++i) {
      const double d = std::max((h(i, j) + h(i, j - 1)) * 0.5, face_depth_floor);
      if (is_dry(h(i, j)) || is_dry(h(i, j - 1))) {
        work.v_new(i, j) = 0.0;
        continue;
      }
      work.v_wet(i, j) = 1.0;
      const double lat = (node_lat(i, j) + node_lat(i, j - 1)) * 0.5;
      const double cos_lat = std::cos(lat);
      const double tan_lat = std::tan(lat);
      const double su = u(i, j) + u(i + 1, j) + u(i, j - 1) + u(i + 1, j - 1);
      const double sponge = sponge_damping(i, j);
      const double nu = eddy_viscosity(d, sponge);
      const double vc = v(i, j);
      const double rc = earth_radius * cos_lat;
      const double laplacian =
          ((v(i, j + 1) - 2.0 * vc) + v(i, j - 1)) / (dlat * dlat) / r2 +
          ((v(i + 1, j) - 2.0 * vc) + v(i - 1, j)) / (dlon * dlon) / (rc * rc) -
          ((v(i, j + 1) - v(i, j - 1)) * 0.5 / dlat) * tan_lat / r2;
      work.v_new(i, j) =
          vc - time_step_nd *
                   ((std::fabs(vc) * (friction_coefficient / d) + 2.0 * sponge) * vc +
                    (coriolis_factor * std::sin(lat) +
                     su * metric_factor_v * (tan_lat / earth_radius)) *
                        su +
                    (eta(i, j) - eta(i, j - 1)) * inverse_radius / dlat - nu * laplacian);
    }
  }
}

}  // namespace

void source_term_stage(StepWorkArrays& work) {
  work.eta_new.fill(0.0);
  work.eta_wet.fill(0.0);
  continuity(work);
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) eta(i, j) = work.eta_wet(i, j) * work.eta_new(i, j);
  }
  radiate_stage_elevation(work);

  work.u_new.fill(0.0);
  work.v_new.fill(0.0);
  work.u_wet.fill(0.0);
  work.v_wet.fill(0.0);
  east_momentum(work);
  north_momentum(work);

  Array2D& u = east_velocity;
  Array2D& v = north_velocity;
  const Array2D& h = water_depth;
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni1; ++i) u(i, j) = work.u_wet(i, j) * work.u_new(i, j);
  }
  // A longitude face of a dry cell carries the new velocity of the face beside it across
  // the flow (the southern one when both neighbours are wet).
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni1; ++i) {
      if (!is_dry(h(i, j))) continue;
      if (!is_dry(h(i, j + 1))) u(i, j) = work.u_new(i, j + 1);
      if (!is_dry(h(i, j - 1))) u(i, j) = work.u_new(i, j - 1);
    }
  }
  for (int j = 1; j <= nj1; ++j) {
    for (int i = 1; i <= ni; ++i) v(i, j) = work.v_wet(i, j) * work.v_new(i, j);
  }
  // A latitude face of a dry cell likewise takes the face beside it along the row (the
  // western one when both neighbours are wet).
  for (int j = 1; j <= nj1; ++j) {
    for (int i = 1; i <= ni; ++i) {
      if (!is_dry(h(i, j))) continue;
      if (!is_dry(h(i + 1, j))) v(i, j) = work.v_new(i + 1, j);
      if (!is_dry(h(i - 1, j))) v(i, j) = work.v_new(i - 1, j);
    }
  }
  radiate_stage_velocities(work);
}

}  // namespace korva
