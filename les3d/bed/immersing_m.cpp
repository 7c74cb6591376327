// Forcing pass: nearest bed points by local search, wall-law values at forcing points.
#include "immersing_m.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "console.h"
#include "fields_m.h"
#include "platform.h"
#include "walllaw_m.h"

namespace les3d {

namespace {

double xc(int i) { return xmin + (i - 0.5) * dx; }
double yc(int j) { return ymin + (j - 0.5) * dy; }

// Relative difference of two distances to the bed below which they count as equal.
constexpr double tie_tolerance = 1e-12;

// The best candidate of one search.
struct Search {
  Point3 p;
  double dmin;
  bool found = false;
  Point3 bed{};

  // A candidate replaces the best one only when it is nearer by more than round-off. A point
  // equally far from two stretches of bed (above a trough or a crest) keeps the first of them
  // in the search order, the same wherever the point lies: otherwise the last bits of its
  // coordinates would pick the side, and the flow over a bed that is the same along y would
  // differ from row to row.
  bool take(double distance, const Point3& candidate) {
    if (!(distance < dmin * (1.0 - tie_tolerance))) return false;
    dmin = distance;
    bed = candidate;
    found = true;
    return true;
  }

  // Patch (i, j | i2, j2) with the heights of columns/rows (zi2, zj2) read from `zb` at the
  // wrapped indices where they differ.
  bool patch(int i, int j, int i2, int j2, int zi2, int zj2) {
    const BedPatch b{xc(i), xc(i2), yc(j), yc(j2), zb(i, j), zb(zi2, j), zb(i, zj2), zb(zi2, zj2)};
    Point3 foot{};
    FOOTPOINT(b, p, foot);
    const double distance = norm3({p.x - foot.x, p.y - foot.y, p.z - foot.z});
    const bool on_patch = foot.x >= std::min(b.x1, b.x2) && foot.x <= std::max(b.x1, b.x2) &&
                          foot.y >= std::min(b.y1, b.y2) && foot.y <= std::max(b.y1, b.y2);
    return on_patch && take(distance, foot);
  }
  bool patch(int i, int j, int i2, int j2) { return patch(i, j, i2, j2, i2, j2); }

  // Edge along x at yc(j) from column a to column b (heights of b from column zb_b).
  bool edge_x(int j, int a, int b, int zb_b) {
    return edge(p.x, xc(a), zb(a, j), xc(b) - xc(a), zb(zb_b, j) - zb(a, j),
                [&](double q, double z) {
                  return Point3{q, yc(j), z};
                });
  }
  bool edge_x(int j, int a, int b) { return edge_x(j, a, b, b); }
  bool edge_y(int i, int a, int b, int zb_b) {
    return edge(p.y, yc(a), zb(i, a), yc(b) - yc(a), zb(i, zb_b) - zb(i, a),
                [&](double q, double z) {
                  return Point3{xc(i), q, z};
                });
  }
  bool edge_y(int i, int a, int b) { return edge_y(i, a, b, b); }

  template <typename Place>
  bool edge(double along, double q1, double z1, double dq, double dzv, Place place) {
    const double t = -((q1 - along) * dq + (z1 - p.z) * dzv) / (dq * dq + dzv * dzv);
    if (!(t >= 0.0 && t <= 1.0)) return false;
    const double qf = q1 + t * dq;
    const double zf = z1 + t * dzv;
    const double distance = std::sqrt((along - qf) * (along - qf) + (p.z - zf) * (p.z - zf));
    return take(distance, place(qf, zf));
  }

  bool corner(int i, int j) {
    const Point3 c{xc(i), yc(j), zb(i, j)};
    return take(norm3({p.x - c.x, p.y - c.y, p.z - c.z}), c);
  }
};

Search start(const Point3& p) { return Search{p, zmax - zmin}; }

// The first failure of a loop in loop order (k, j, i): its linear position, or the largest
// value when none.
struct FirstFailure {
  std::atomic<std::int64_t> position{std::numeric_limits<std::int64_t>::max()};
  void record(int i, int j, int k) {
    const std::int64_t at = (static_cast<std::int64_t>(k) * (jmax + 2) + j) * (imax + 2) + i;
    std::int64_t seen = position.load(std::memory_order_relaxed);
    while (at < seen && !position.compare_exchange_weak(seen, at, std::memory_order_relaxed)) {
    }
  }
  bool any() const { return position.load() != std::numeric_limits<std::int64_t>::max(); }
};

}  // namespace

bool edge_search_u(int i, int j, const Point3& p, Point3& bed) {
  Search s = start(p);
  const int i2 = (imax + 2 + i) % imax;
  bool near = s.patch(i, j, i + 1, j + 1);
  near = s.patch(i, j, i + 1, j - 1) || near;
  if (s.edge_x(j, i, i + 1) || near) {
    bed = s.bed;
    return true;
  }
  s.patch(i, j, i - 1, j + 1);
  s.patch(i, j, i - 1, j - 1);
  s.edge_x(j, i, i - 1);
  s.edge_y(i, j, j - 1);
  s.edge_y(i, j, j + 1);
  s.patch(i + 1, j, i + 2, j + 1, i2, j + 1);
  s.patch(i + 1, j, i + 2, j - 1, i2, j - 1);
  s.edge_x(j, i + 1, i + 2, i2);
  s.edge_y(i + 1, j, j - 1);
  s.edge_y(i + 1, j, j + 1);
  s.corner(i, j);
  s.corner(i + 1, j);
  bed = s.bed;
  return s.found;
}

bool edge_search_v(int i, int j, const Point3& p, Point3& bed) {
  Search s = start(p);
  const int j2 = (jmax + 2 + j) % jmax;
  bool near = s.patch(i, j, i + 1, j + 1);
  near = s.patch(i, j, i - 1, j + 1) || near;
  if (s.edge_y(i, j, j + 1) || near) {
    bed = s.bed;
    return true;
  }
  s.patch(i, j, i + 1, j - 1);
  s.patch(i, j, i - 1, j - 1);
  s.edge_y(i, j, j - 1);
  s.edge_x(j, i, i - 1);
  s.edge_x(j, i, i + 1);
  // The far row j + 2 reads its heights from row j2.
  const auto far_patch = [&](int i_other) {
    const BedPatch b{xc(i),        xc(i_other),        yc(j + 1), yc(j + 2),
                     zb(i, j + 1), zb(i_other, j + 1), zb(i, j2), zb(i_other, j2)};
    Point3 foot{};
    FOOTPOINT(b, p, foot);
    const bool on_patch = foot.x >= std::min(b.x1, b.x2) && foot.x <= std::max(b.x1, b.x2) &&
                          foot.y >= std::min(b.y1, b.y2) && foot.y <= std::max(b.y1, b.y2);
    if (on_patch) s.take(norm3({p.x - foot.x, p.y - foot.y, p.z - foot.z}), foot);
  };
  far_patch(i + 1);
  far_patch(i - 1);
  s.edge_y(i, j + 1, j + 2, j2);
  s.edge_x(j + 1, i, i - 1);
  s.edge_x(j + 1, i, i + 1);
  s.corner(i, j);
  s.corner(i, j + 1);
  bed = s.bed;
  return s.found;
}

bool corner_search(int i, int j, const Point3& p, Point3& bed) {
  Search s = start(p);
  s.patch(i, j, i + 1, j + 1);
  s.patch(i, j, i + 1, j - 1);
  s.patch(i, j, i - 1, j - 1);
  s.patch(i, j, i - 1, j + 1);
  s.edge_x(j, i, i + 1);
  s.edge_x(j, i, i - 1);
  s.edge_y(i, j, j + 1);
  s.edge_y(i, j, j - 1);
  s.take(std::abs(p.z - zb(i, j)), Point3{xc(i), yc(j), zb(i, j)});
  bed = s.bed;
  return s.found;
}

void wall_velocity(const Point3& p, const Point3& bed, Point3& velocity) {
  if (iibm == 0 && ibed == 0) {
    WALLSMOOTH(p, bed, velocity);
  } else if (iibm == 0) {
    WALLROUGH(p, bed, velocity);
  } else if (ibed == 0) {
    WALLSMOOTHIDW(p, bed, velocity);
  } else {
    WALLROUGHIDW(p, bed, velocity);
  }
}

bool FORCINGU(int i, int j, int k, double& value) {
  const Point3 p{xmin + i * dx, ymin + (j - 0.5) * dy, zmin + (k - 0.5) * dz};
  Point3 bed{};
  if (!edge_search_u(i, j, p, bed)) return false;
  Point3 velocity{};
  wall_velocity(p, bed, velocity);
  value = velocity.x;
  return true;
}

bool FORCINGV(int i, int j, int k, double& value) {
  const Point3 p{xmin + (i - 0.5) * dx, ymin + j * dy, zmin + (k - 0.5) * dz};
  Point3 bed{};
  if (!edge_search_v(i, j, p, bed)) return false;
  Point3 velocity{};
  wall_velocity(p, bed, velocity);
  value = velocity.y;
  return true;
}

bool FORCINGW(int i, int j, int k, double& value) {
  const Point3 p{xmin + (i - 0.5) * dx, ymin + (j - 0.5) * dy, zmin + k * dz};
  Point3 bed{};
  if (!corner_search(i, j, p, bed)) return false;
  Point3 velocity{};
  wall_velocity(p, bed, velocity);
  value = velocity.z;
  return true;
}

void stop_search(const char* message) {
  print_line({std::string(message)});
  platform::wait_for_enter();
  throw RunStop{1};
}

void IMMERSING() {
  FirstFailure failures[3];
#pragma omp parallel
  {
#pragma omp for schedule(static)
    for (int k = 1; k <= kmax; ++k) {
      for (int j = 1; j <= jmax; ++j) {
        for (int i = 1; i <= imax; ++i) {
          if (flagU(i, j, k) == 0 && !FORCINGU(i, j, k, u(i, j, k))) failures[0].record(i, j, k);
        }
      }
    }
    if (!failures[0].any()) {
#pragma omp for schedule(static)
      for (int k = 1; k <= kmax; ++k) {
        for (int j = 1; j <= jmax; ++j) {
          for (int i = 1; i <= imax; ++i) {
            if (flagV(i, j, k) == 0 && !FORCINGV(i, j, k, v(i, j, k))) failures[1].record(i, j, k);
          }
        }
      }
      if (!failures[1].any()) {
#pragma omp for schedule(static)
        for (int k = 1; k <= kmax - 1; ++k) {
          for (int j = 1; j <= jmax; ++j) {
            for (int i = 1; i <= imax; ++i) {
              if (flagW(i, j, k) == 0 && !FORCINGW(i, j, k, w(i, j, k))) {
                failures[2].record(i, j, k);
              }
            }
          }
        }
      }
    }
  }
  if (failures[0].any()) stop_search("immrsing u could not find the minimum point");
  if (failures[1].any()) stop_search("immrsing v could not find the minimum point");
  if (failures[2].any()) stop_search("immersing w could not find the minimum point");
}

}  // namespace les3d
