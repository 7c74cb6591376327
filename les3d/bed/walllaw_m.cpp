// The four wall laws at forcing points and their samplers.
#include "walllaw_m.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "wall_m.h"

namespace les3d {

namespace {

constexpr double near_bed_offset = 1e-8;  // m beyond z0 for a point moved off the bed
constexpr double trilinear_inset = 1e-8;  // m inside a ghost-centre plane
constexpr double weighting_floor = 1e-6;  // m and m/s: direct value, zero speed
constexpr int smooth_newton_limit = 200;

double axis(const Point3& p, int d) { return d == 0 ? p.x : d == 1 ? p.y : p.z; }
double& axis(Point3& p, int d) { return d == 0 ? p.x : d == 1 ? p.y : p.z; }
double lower(int d) { return d == 0 ? xmin : d == 1 ? ymin : zmin; }
double upper(int d) { return d == 0 ? xmax : d == 1 ? ymax : zmax; }
double spacing(int d) { return d == 0 ? dx : d == 1 ? dy : dz; }
int count(int d) { return d == 0 ? imax : d == 1 ? jmax : kmax; }

// Periodicity of each axis for the boundary rule: u's west/east, v's south/north, w's
// bottom/top types.
int low_type(int d) {
  return d == 0 ? bcType[bc_u][west] : d == 1 ? bcType[bc_v][south] : bcType[bc_w][bottom];
}
int high_type(int d) {
  return d == 0 ? bcType[bc_u][east] : d == 1 ? bcType[bc_v][north] : bcType[bc_w][top];
}

Point3 add(const Point3& a, const Point3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point3 sub(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3 scale(const Point3& a, double f) { return {a.x * f, a.y * f, a.z * f}; }
double dot(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The tangential direction and speed of a sampled velocity for the unit normal n.
struct Tangential {
  Point3 direction;
  double speed;
};
Tangential tangential_part(const Point3& sample, const Point3& n) {
  const double un = dot(n, sample);
  const Point3 ut = sub(sample, scale(n, un));
  const double speed = norm3(ut);
  return {speed == 0.0 ? Point3{0, 0, 0} : scale(ut, 1.0 / speed), speed};
}

// The patch under B for its normal; B on or beyond the last column or row of cell centres
// takes the last patch of the grid.
BedPatch patch_under(const Point3& b) {
  int i = static_cast<int>((b.x - xmin) / dx + 0.5);
  int j = static_cast<int>((b.y - ymin) / dy + 0.5);
  i = std::clamp(i, 0, imax);
  j = std::clamp(j, 0, jmax);
  const double x1 = xmin + (i - 0.5) * dx;
  const double y1 = ymin + (j - 0.5) * dy;
  return {x1, x1 + dx, y1, y1 + dy, zb(i, j), zb(i + 1, j), zb(i, j + 1), zb(i + 1, j + 1)};
}

// The trilinear sample of the three components at P + d, marching d out along n in steps of
// dy/8 until the 24 stencil points are fluid. Returns false at the march cap.
bool sample_trilinear(const Point3& p, Point3& d, const Point3& n, Point3& sample) {
  const double step = dy / 8;
  const int limit = march_limit(step);
  for (int marched = 0;; ++marched) {
    Point3 image = add(p, d);
    if (!std::isfinite(image.x) || !std::isfinite(image.y) || !std::isfinite(image.z)) {
      return false;
    }
    apply_boundary_rule(image, trilinear_inset);
    const Stencil s = stencil_at(image);
    if (stencil_fluid(flagU, 0, s) && stencil_fluid(flagV, 1, s) && stencil_fluid(flagW, 2, s)) {
      sample = {trilinear(u, 0, s, image), trilinear(v, 1, s, image), trilinear(w, 2, s, image)};
      return true;
    }
    if (marched >= limit) return false;
    d = add(d, scale(n, step));
  }
}

// The common frame of the trilinear laws: offset, normal (moving a point within z0 off the
// bed), the sample and its tangential part. Returns false when the velocity is zero.
struct TrilinearFrame {
  double dist;   // distance of P from the bed
  double image;  // distance of the image point from the bed, dI
  Tangential tangential;
};
bool trilinear_frame(Point3 p, const Point3& b, double z0, TrilinearFrame& frame) {
  Point3 d = sub(p, b);
  double dist = norm3(d);
  Point3 n{};
  if (dist > z0) {
    n = scale(d, 1.0 / dist);
  } else {
    PatchSurface surface{};
    BEDNORMAL(patch_under(b), b.x, b.y, n, surface);
    p = add(b, scale(n, z0 + near_bed_offset));
    d = sub(p, b);
    dist = norm3(d);
  }
  Point3 sample{};
  if (!sample_trilinear(p, d, n, sample)) return false;
  frame.dist = dist;
  frame.image = norm3(d) + dist;
  frame.tangential = tangential_part(sample, n);
  return frame.tangential.speed != 0.0;
}

Point3 log_law_velocity(const Tangential& t, double friction, double dist, double z0) {
  return scale(t.direction, (friction / von_karman) * std::log(dist / z0));
}

}  // namespace

int march_limit(double step) { return static_cast<int>(std::ceil((zmax - zmin) / step)) + 8; }

void apply_boundary_rule(Point3& image, double inset) {
  for (int d = 0; d < 3; ++d) {
    double& q = axis(image, d);
    const double lo = lower(d) - spacing(d) / 2;
    const double hi = upper(d) + spacing(d) / 2;
    const double period = upper(d) - lower(d);
    if (q <= lo) q = low_type(d) == 0 ? q + period : lo + inset;
    if (q >= hi) q = high_type(d) == 0 ? q - period : hi - inset;
    // Beyond one period: clamped, so that the stencil stays inside the arrays.
    if (q <= lo) q = lo + inset;
    if (q >= hi) q = hi - inset;
  }
}

Stencil stencil_at(const Point3& image) {
  Stencil s{};
  for (int d = 0; d < 3; ++d) {
    const double q = axis(image, d);
    s.cell[d] = std::clamp(static_cast<int>((q - lower(d)) / spacing(d) + 1), 0, count(d) + 1);
    s.centre[d] = lower(d) + (s.cell[d] - 0.5) * spacing(d);
    s.side[d] = s.centre[d] <= q ? 1 : -1;
    if (s.cell[d] + s.side[d] > count(d) + 1 || s.cell[d] + s.side[d] < 0) s.side[d] = -s.side[d];
  }
  return s;
}

namespace {

// Indices and weights of the two stencil points along direction d.
void stencil_axis(int d, int own, const Stencil& s, double q, int index[2], double weight[2]) {
  const double h = spacing(d);
  const int c = s.cell[d];
  if (d == own) {
    index[0] = c - 1;
    index[1] = c;
    weight[0] = ((s.centre[d] + h / 2) - q) / h;
    weight[1] = (q - (s.centre[d] - h / 2)) / h;
  } else {
    const int side = s.side[d];
    index[0] = c;
    index[1] = c + side;
    weight[0] = ((s.centre[d] + side * h) - q) / (side * h);
    weight[1] = (q - s.centre[d]) / (side * h);
  }
}

}  // namespace

bool stencil_fluid(const FlagField& flags, int own, const Stencil& s) {
  int index[3][2];
  double weight[2];
  const Point3 centre{s.centre[0], s.centre[1], s.centre[2]};
  for (int d = 0; d < 3; ++d) stencil_axis(d, own, s, axis(centre, d), index[d], weight);
  for (int c = 0; c < 2; ++c) {
    for (int b = 0; b < 2; ++b) {
      for (int a = 0; a < 2; ++a) {
        if (flags(index[0][a], index[1][b], index[2][c]) != 1) return false;
      }
    }
  }
  return true;
}

double trilinear(const Field& f, int own, const Stencil& s, const Point3& image) {
  int index[3][2];
  double weight[3][2];
  for (int d = 0; d < 3; ++d) stencil_axis(d, own, s, axis(image, d), index[d], weight[d]);
  double value_z = 0.0;
  for (int c = 0; c < 2; ++c) {
    double value_y = 0.0;
    for (int b = 0; b < 2; ++b) {
      const double value_x = f(index[0][0], index[1][b], index[2][c]) * weight[0][0] +
                             f(index[0][1], index[1][b], index[2][c]) * weight[0][1];
      value_y += value_x * weight[1][b];
    }
    value_z += value_y * weight[2][c];
  }
  return value_z;
}

namespace {

// The stored index of a box point along direction d, or -1 when the point lies outside the
// arrays. On a periodic axis a point beyond the ghost layers is the same point one period
// away inside the grid: a box at the seam then samples as many points as a box anywhere else,
// and the flow over a bed that is the same all along a periodic axis stays so.
int box_index(int d, int own, int m) {
  const int n = count(d);
  if (low_type(d) == 0 && high_type(d) == 0) return ((m - 1) % n + n) % n + 1;
  const int top_index = d == own ? n : n + 1;
  return m >= 0 && m <= top_index ? m : -1;
}

}  // namespace

double weighted_sample(const Field& f, const FlagField& flags, int own, const Point3& image) {
  int base[3];
  for (int d = 0; d < 3; ++d) {
    const double q = (axis(image, d) - lower(d)) / spacing(d) + (d == own ? 0.0 : 0.5);
    if (!(std::abs(q) < 1e9)) return 0.0;  // far outside: the box holds no grid point
    base[d] = static_cast<int>(q);
  }
  std::array<double, 216> values{};
  std::array<double, 216> distances{};
  int counted = 0;
  for (int k = base[2] - 2; k <= base[2] + 3; ++k) {
    for (int j = base[1] - 2; j <= base[1] + 3; ++j) {
      for (int i = base[0] - 2; i <= base[0] + 3; ++i) {
        const int index[3] = {i, j, k};
        int stored[3];
        bool inside = true;
        Point3 position{};
        for (int d = 0; d < 3; ++d) {
          stored[d] = box_index(d, own, index[d]);
          inside = inside && stored[d] >= 0;
          axis(position, d) = lower(d) + (d == own ? index[d] : index[d] - 0.5) * spacing(d);
        }
        if (!inside || flags(stored[0], stored[1], stored[2]) != 1) continue;
        values[static_cast<std::size_t>(counted)] = f(stored[0], stored[1], stored[2]);
        distances[static_cast<std::size_t>(counted)] = norm3(sub(position, image));
        ++counted;
      }
    }
  }
  double largest = 0.0;
  for (int n = 0; n < counted; ++n)
    largest = std::max(largest, distances[static_cast<std::size_t>(n)]);
  double weighted = 0.0;
  double total = 0.0;
  for (int n = 0; n < counted; ++n) {
    const double distance = distances[static_cast<std::size_t>(n)];
    if (distance < weighting_floor) return values[static_cast<std::size_t>(n)];
    const double weight = ((largest - distance) / (largest * distance)) *
                          ((largest - distance) / (largest * distance));
    weighted += weight * values[static_cast<std::size_t>(n)];
    total += weight;
  }
  const double value = weighted / total;
  return std::isnan(value) ? 0.0 : value;
}

void WALLROUGH(const Point3& p, const Point3& b, Point3& velocity) {
  const double z0 = roughness_length(dgrain);
  TrilinearFrame frame{};
  velocity = {0.0, 0.0, 0.0};
  if (!trilinear_frame(p, b, z0, frame)) return;
  const double friction = von_karman * frame.tangential.speed / std::log(frame.image / z0);
  velocity = log_law_velocity(frame.tangential, friction, frame.dist, z0);
}

void WALLSMOOTH(const Point3& p, const Point3& b, Point3& velocity) {
  const double z0 = roughness_length(dgrain);
  TrilinearFrame frame{};
  velocity = {0.0, 0.0, 0.0};
  if (!trilinear_frame(p, b, z0, frame)) return;
  const double ut = frame.tangential.speed;
  const double di = frame.image;
  double friction = von_karman * ut / std::log(di / z0);
  bool settled = false;
  for (int update = 0; update < smooth_newton_limit; ++update) {
    const double e = std::exp(von_karman * (ut / friction - 5.1));
    const double f = e - di * friction / visc;
    const double derivative = -von_karman * ut / (friction * friction) * e - di / visc;
    const double next = friction - f / derivative;
    const double change = std::abs((next - friction) / next);
    friction = next;
    settled = change <= 1e-8;
    if (!(change > 1e-8)) break;
  }
  // Where ut / visc is large (a small viscosity, or fast flow), the first update from the
  // rough value lands near u* = 0, where the exponential overflows: once kappa ut z0
  // e^(5.1 kappa) / (visc (1 + ln(dI / z0))) exceeds about 712, the friction velocity and the
  // flow become NaN in the first step (at 0.3 m/s and dI = 3 cm from a viscosity of about
  // 1.6e-8 m2/s down); a little below that, the iteration creeps without settling. The law has
  // its root all the same, and it is found in ln u*.
  if (!settled) friction = smooth_law_friction(ut, di, visc);
  velocity = log_law_velocity(frame.tangential, friction, frame.dist, z0);
}

namespace {

Point3 weighted_velocity(const Point3& image) {
  return {weighted_sample(u, flagU, 0, image), weighted_sample(v, flagV, 1, image),
          weighted_sample(w, flagW, 2, image)};
}

// u* of the three-layer law at image distance di for the tangential speed ut, or false when
// both the Newton and the fixed-point phase fail.
bool three_layer_friction(double ut, double di, double z0, double& friction) {
  double us = von_karman * ut / std::log(di / z0);
  double rel = 1.0;
  for (int update = 1; update <= 101; ++update) {
    const double yplus = di * us / visc;
    double f = 0.0;
    double derivative = 0.0;
    if (yplus <= 5.0) {
      f = us * us - visc * ut / di;
      derivative = 2.0 * us;
    } else if (yplus < 30.0) {
      const double e = std::exp(0.2 * (ut / us + 3.05));
      f = e - yplus;
      derivative = -0.2 * ut / (us * us) * e - di / visc;
    } else {
      const double e = std::exp(0.4 * (ut / us - 5.5));
      f = e - yplus;
      derivative = -0.4 * ut / (us * us) * e - di / visc;
    }
    const double next = us - f / derivative;
    if (next != 0.0) rel = std::abs((next - us) / next);
    us = next;
    if (rel <= 1e-6) {
      friction = us;
      return true;
    }
  }
  for (int update = 1; update <= 101; ++update) {
    const double yplus = di * us / visc;
    double next = 0.0;
    if (yplus <= 5.0) {
      next = std::sqrt(visc * ut / di);
    } else if (yplus < 30.0) {
      next = std::exp(0.2 * (ut / us + 3.05)) * visc / di;
    } else {
      next = std::exp(0.4 * (ut / us - 5.5)) * visc / di;
    }
    const double change = std::abs((next - us) / next);
    us = next;
    if (update <= 100 && change <= 1e-6) {
      friction = us;
      return true;
    }
  }
  return false;
}

}  // namespace

void WALLROUGHIDW(const Point3& p, const Point3& b, Point3& velocity) {
  const double z0 = roughness_length(dgrain);
  velocity = {0.0, 0.0, 0.0};
  const Point3 d = sub(p, b);
  const double dist = norm3(d);
  if (dist <= z0) return;
  const Point3 n = scale(d, 1.0 / dist);
  const Tangential t = tangential_part(weighted_velocity(add(p, d)), n);
  if (t.speed < weighting_floor) return;
  const double friction = von_karman * t.speed / std::log(2.0 * dist / z0);
  velocity = log_law_velocity(t, friction, dist, z0);
}

void WALLSMOOTHIDW(const Point3& p, const Point3& b, Point3& velocity) {
  const double z0 = roughness_length(dgrain);
  velocity = {0.0, 0.0, 0.0};
  const Point3 d = sub(p, b);
  const double dist = norm3(d);
  if (dist <= z0) return;
  const Point3 n = scale(d, 1.0 / dist);
  Point3 image = add(p, d);
  // Each failure moves the image point out by dy/4; once its box leaves the grid the samples
  // are 0 and the velocity is 0, so the repetition ends.
  for (;;) {
    const Tangential t = tangential_part(weighted_velocity(image), n);
    if (t.speed < weighting_floor) return;
    const double di = norm3(sub(image, p)) + dist;
    double friction = 0.0;
    if (three_layer_friction(t.speed, di, z0, friction)) {
      velocity = log_law_velocity(t, friction, dist, z0);
      return;
    }
    image = add(image, scale(n, dy / 4));
  }
}

double smooth_law_friction(double ut, double di, double viscosity) {
  // In x = ln u* the law reads g(x) = kappa ut e^-x - 5.1 kappa - ln(dI / visc) - x = 0, and g
  // falls and is convex: Newton's steps from a point below the root climb to it without
  // passing it. u0 = kappa ut / (c + ln(kappa ut)) lies below the root where that
  // denominator exceeds 1 (the root has ln u* < ln(kappa ut)); elsewhere ut itself, from
  // which a step above the root comes back below it.
  const double c = 5.1 * von_karman + std::log(di) - std::log(viscosity);
  const double rate = von_karman * ut;
  const double denominator = c + std::log(rate);
  double x = denominator > 1.0 ? std::log(rate / denominator) : std::log(ut);
  for (int update = 0; update < 100; ++update) {
    const double a = rate * std::exp(-x);
    const double change = (a - c - x) / (a + 1.0);
    x += change;
    if (!(std::abs(change) > 1e-12)) break;
  }
  return std::exp(x);
}

}  // namespace les3d
