// Eddy viscosity at forcing cells: corner search, then the image-point sample.
#include "forcingvisc_m.h"

#include <cmath>

#include "fields_m.h"
#include "immersing_m.h"
#include "walllaw_m.h"

namespace les3d {

namespace {

constexpr double bed_distance_floor = 1e-6;  // m
constexpr double viscosity_inset = 1e-6;     // m inside a ghost-centre plane

}  // namespace

double VISCWALL(const Point3& p, const Point3& b) {
  Point3 d{p.x - b.x, p.y - b.y, p.z - b.z};
  const double dist = norm3(d);
  // Below 1e-6 m the direction d / dist is not usable, so nut is taken as 0 on the bed itself.
  if (dist < bed_distance_floor) return 0.0;
  const Point3 n{d.x / dist, d.y / dist, d.z / dist};
  const double step = dy / 8;
  // The march covers the domain height plus 8 steps: with a 1 m height and dy = 0.08 m, the step
  // is 0.01 m and the limit is 108.
  const int limit = march_limit(step);
  for (int marched = 0;; ++marched) {
    Point3 image{p.x + d.x, p.y + d.y, p.z + d.z};
    if (!std::isfinite(image.x) || !std::isfinite(image.y) || !std::isfinite(image.z)) {
      return 0.0;
    }
    // Wraps periodic axes by one period and clamps the others inside the ghost-centre planes, so
    // the stencil stays within the arrays.
    apply_boundary_rule(image, viscosity_inset);
    const Stencil s = stencil_at(image);
    if (stencil_fluid(flagP, -1, s)) {
      // The image lies dist + |d| from the bed: dist 0.01 and |d| 0.012 scale the sample by 0.01 /
      // 0.022.
      return trilinear(nut, -1, s, image) * dist / (dist + norm3(d));
    }
    if (marched >= limit) return 0.0;
    d = {d.x + n.x * step, d.y + n.y * step, d.z + n.z * step};
  }
}

double VISCWALLIDW(const Point3& p, const Point3& b) {
  const Point3 d{p.x - b.x, p.y - b.y, p.z - b.z};
  const double dist = norm3(d);
  if (dist <= bed_distance_floor) return 0.0;
  const Point3 image{p.x + d.x, p.y + d.y, p.z + d.z};
  return weighted_sample(nut, flagP, -1, image) * dist / (dist + norm3(d));
}

bool FORCINGVISC(int i, int j, int k, double& value) {
  // The cell centre, which sits straight above the patch corner (i, j) that corner_search expects.
  const Point3 p{xmin + (i - 0.5) * dx, ymin + (j - 0.5) * dy, zmin + (k - 0.5) * dz};
  Point3 bed{};
  if (!corner_search(i, j, p, bed)) return false;
  value = iibm == 0 ? VISCWALL(p, bed) : VISCWALLIDW(p, bed);
  return true;
}

}  // namespace les3d
