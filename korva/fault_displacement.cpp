// Static sea-floor displacement of rectangular dip-slip faults in an elastic half-space
// (closed form for a Poisson solid, corner notation) and the initial sea surface built
// from it.
#include <cmath>
#include <vector>

#include "initial_state.h"
#include "korva_state.h"

namespace korva {

namespace {

// Terms shared by the three displacement components at one fault corner.
struct CornerTerms {
  double sin_dip;
  double cos_dip;
  double q;
  double r;
  double d_tilde;
  double y_tilde;
  double factor;  // -U / (2 pi)
  double t;       // arctangent term, 0 when q is small
  double i5;
};

bool is_small(double value) { return std::fabs(value) < small_value; }

CornerTerms corner_terms(double xi, double eta_p, double y, double slip, double depth, double dip) {
  CornerTerms c{};
  c.sin_dip = std::sin(dip);
  c.cos_dip = std::cos(dip);
  c.q = y * c.sin_dip - depth * c.cos_dip;
  c.r = std::sqrt(xi * xi + eta_p * eta_p + c.q * c.q);
  const double x = std::sqrt(xi * xi + c.q * c.q);
  c.d_tilde = eta_p * c.sin_dip - c.q * c.cos_dip;
  c.y_tilde = eta_p * c.cos_dip + c.q * c.sin_dip;
  c.factor = slip * 0.5 / (-pi);
  c.t = is_small(c.q) ? 0.0 : std::atan(xi * eta_p / (c.q * c.r));
  c.i5 = is_small(xi) ? 0.0
                      : std::atan((eta_p * (x + c.q * c.cos_dip) + x * (c.r + x) * c.sin_dip) /
                                  (xi * (c.r + x) * c.cos_dip)) /
                            c.cos_dip;
  return c;
}

// ln(R + eta), or -ln(R - eta) where R + eta vanishes.
double log_term(const CornerTerms& c, double eta_p) {
  return is_small(c.r + eta_p) ? -std::log(c.r - eta_p) : std::log(c.r + eta_p);
}

}  // namespace

float fault_uz_dip_slip(double xi, double eta_p, double y, double slip, double depth, double dip) {
  const CornerTerms c = corner_terms(xi, eta_p, y, slip, depth, dip);
  const double value = c.factor * (c.d_tilde * c.q / (c.r * (c.r + xi)) + c.sin_dip * c.t -
                                   c.i5 * c.sin_dip * c.cos_dip);
  return static_cast<float>(value);
}

float fault_uy_dip_slip(double xi, double eta_p, double y, double slip, double depth, double dip) {
  const CornerTerms c = corner_terms(xi, eta_p, y, slip, depth, dip);
  const double i1 = 0.5 * (-xi / (c.cos_dip * (c.r + c.d_tilde))) - (c.sin_dip / c.cos_dip) * c.i5;
  const double value = c.factor * (c.y_tilde * c.q / (c.r * (c.r + xi)) + c.cos_dip * c.t -
                                   i1 * c.sin_dip * c.cos_dip);
  return static_cast<float>(value);
}

float fault_ux_dip_slip(double xi, double eta_p, double y, double slip, double depth, double dip) {
  const CornerTerms c = corner_terms(xi, eta_p, y, slip, depth, dip);
  const double lambda = log_term(c, eta_p);
  const double i4 = (0.5 / c.cos_dip) * (std::log(c.r + c.d_tilde) - c.sin_dip * lambda);
  const double i3 =
      0.5 * (c.y_tilde / (c.cos_dip * (c.r + c.d_tilde)) - lambda) + (c.sin_dip / c.cos_dip) * i4;
  const double value = c.factor * (c.q / c.r - i3 * c.sin_dip * c.cos_dip);
  return static_cast<float>(value);
}

namespace {

using DisplacementFunction = float (*)(double, double, double, double, double, double);

// Chinnery's corner combination f(x, p) - f(x, p - W) - f(x - L, p) + f(x - L, p - W),
// summed in single precision.
float corner_sum(DisplacementFunction f, double x, double p, double length, double width, double y,
                 double slip, double depth, double dip) {
  const float f1 = f(x, p, y, slip, depth, dip);
  const float f2 = f(x, p - width, y, slip, depth, dip);
  const float f3 = f(x - length, p, y, slip, depth, dip);
  const float f4 = f(x - length, p - width, y, slip, depth, dip);
  return ((f1 - f2) - f3) + f4;
}

}  // namespace

void build_initial_surface(const FaultSegments& segments) {
  // Displacement accumulators over the grid's nodes (km): east, north, up.
  Table2D east_disp(1, ni, 1, nj);
  Table2D north_disp(1, ni, 1, nj);
  Table2D up_disp(1, ni, 1, nj);
  eta.fill(0.0);

  for (int k = 0; k < segments.count(); ++k) {
    const double lon0 = segments.longitude[k];
    if (lon0 < minimum_longitude) break;
    const double lat0 = segments.latitude[k];
    const double length = segments.length[k];
    const double width = segments.width[k];
    const double strike = segments.strike[k];
    const double dip = segments.dip[k];
    const double depth = segments.depth[k];

    // Fault origin on the sphere.
    const double p0x = earth_radius * (std::cos(lat0) * std::cos(lon0));
    const double p0y = earth_radius * (std::cos(lat0) * std::sin(lon0));
    const double p0z = earth_radius * std::sin(lat0);

    // Strike direction, with the shifted angles of the stored pi.
    const double cos_strike = std::sin(half_pi - strike);
    const double sin_strike = std::cos(half_pi - strike);
    const double minus_cos_strike = std::sin(three_half_pi - strike);
    const double minus_sin_strike = std::cos(three_half_pi - strike);
    const double orientation = std::sin(strike) < 0.0 ? -1.0 : 1.0;

    const double dip_slip = segments.slip[k] * std::sin(segments.rake[k]);
    const double cos_dip = std::cos(dip);
    const double depth_sin_dip = depth * std::sin(dip);

    for (int j = 1; j <= nj; ++j) {
      for (int i = 1; i <= ni; ++i) {
        const double lon = node_lon(i, j);
        const double lat = node_lat(i, j);
        const double sin_lon = std::sin(lon);
        const double cos_lon = std::cos(lon);
        const double sin_lat = std::sin(lat);
        const double cos_lat = std::cos(lat);

        // Chord from the fault origin to the node, in local east and north components.
        const double dx = earth_radius * (cos_lat * cos_lon) - p0x;
        const double dy = earth_radius * (cos_lat * sin_lon) - p0y;
        const double dz = earth_radius * sin_lat - p0z;
        const double east = cos_lon * dy - sin_lon * dx;
        const double north = cos_lat * dz - sin_lat * (cos_lon * dx + sin_lon * dy);

        // Fault coordinates of the node.
        const double x = orientation * (minus_sin_strike * east + minus_cos_strike * north);
        const double y = (minus_cos_strike * east + width) - minus_sin_strike * north;
        const double p = y * cos_dip + depth_sin_dip;

        const double ux =
            corner_sum(fault_ux_dip_slip, x, p, length, width, y, dip_slip, depth, dip);
        const double uy =
            corner_sum(fault_uy_dip_slip, x, p, length, width, y, dip_slip, depth, dip);
        east_disp(i, j) = (east_disp(i, j) + sin_strike * ux) - cos_strike * uy;
        north_disp(i, j) = (north_disp(i, j) + cos_strike * ux) + sin_strike * uy;

        double uz = up_disp(i, j);
        uz += fault_uz_dip_slip(x, p, y, dip_slip, depth, dip);
        uz -= fault_uz_dip_slip(x, p - width, y, dip_slip, depth, dip);
        uz -= fault_uz_dip_slip(x - length, p, y, dip_slip, depth, dip);
        uz += fault_uz_dip_slip(x - length, p - width, y, dip_slip, depth, dip);
        up_disp(i, j) = uz;
      }
    }
  }

  // Vertical displacement plus the vertical motion of the sloping sea floor moved sideways.
  const Table2D& h = water_depth;
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      const double east_term = east_disp(i, j) * 0.5 * (h(i + 1, j) - h(i - 1, j)) / dlon /
                               earth_radius / std::cos(node_lat(i, j));
      const double north_term =
          north_disp(i, j) * 0.5 * (h(i, j + 1) - h(i, j - 1)) / dlat / earth_radius;
      eta(i, j) = east_term + north_term + up_disp(i, j);
    }
  }
  east_velocity.fill(0.0);
  north_velocity.fill(0.0);
}

}  // namespace korva
