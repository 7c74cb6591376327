// Bed patches: normal and nearest point.
#include "footpoint_m.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "text_format.h"

namespace les3d {

namespace {

// Relative change from `old` to `updated`, with 1e-8 standing in for an updated value of 0.
inline double relative_change(double updated, double old) {
  // Dividing by 1e-8 when the updated value is 0 keeps a step to 0 finite: a step from 1e-9 to 0
  // gives 1e-9 / 1e-8 = 0.1.
  return std::abs(updated - old) / (updated == 0.0 ? 1e-8 : std::abs(updated));
}

// FOOTPOINT stops at the first pass whose largest relative change is at most footpoint_tolerance;
// after footpoint_passes + 1 passes it accepts the last point only within
// footpoint_last_tolerance.
constexpr int footpoint_passes = 200;
constexpr double footpoint_tolerance = 1e-8;
constexpr double footpoint_last_tolerance = 1e-4;

}  // namespace

void BEDNORMAL(const BedPatch& patch, double X, double Y, Point3& normal, PatchSurface& surface) {
  surface = patch_surface(patch);
  // These are the slopes of the patch surface at (X, Y); (-zx, -zy, 1) scaled to unit length
  // always has a positive z component.
  const double zx = surface.cxy * Y + surface.cx;
  const double zy = surface.cxy * X + surface.cy;
  const double length = std::sqrt(zx * zx + zy * zy + 1.0);
  normal = {-zx / length, -zy / length, 1.0 / length};
}

void FOOTPOINT(const BedPatch& patch, const Point3& p, Point3& foot) {
  const PatchSurface s = patch_surface(patch);
  double x = p.x;
  double y = p.y;
  double z_previous = p.z;
  double err = 0.0;
  Point3 next{};
  // Each pass moves x, then moves y using the new x, by a Newton step on the squared distance from
  // p with the surface linearised at the current point and the second derivative taken as 1 +
  // slope squared.
  for (int pass = 1;; ++pass) {
    const double zx = s.cxy * y + s.cx;
    const double xn = x - ((x - p.x) + (s.at(x, y) - p.z) * zx) / (zx * zx + 1.0);
    const double ex = relative_change(xn, x);
    const double zy = s.cxy * xn + s.cy;
    const double yn = y - ((y - p.y) + (s.at(xn, y) - p.z) * zy) / (zy * zy + 1.0);
    const double ey = relative_change(yn, y);
    const double zn = s.at(xn, yn);
    const double ez = relative_change(zn, z_previous);
    err = std::max({ex, ey, ez});
    next = {xn, yn, zn};
    // This is checked before the tolerance, so pass 201 is computed but judged only against
    // footpoint_last_tolerance.
    if (pass > footpoint_passes) break;
    if (err <= footpoint_tolerance) {
      foot = next;
      return;
    }
    x = xn;
    y = yn;
    z_previous = zn;
  }
  if (err <= footpoint_last_tolerance) {
    foot = next;
    return;
  }
  const std::string line =
      textfmt::list_line({"Warning : The immersed boundary is not converged yet", err});
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  // Without convergence the foot falls back to the patch's centre in x and y, at its surface
  // height.
  const double xc = (patch.x1 + patch.x2) / 2;
  const double yc = (patch.y1 + patch.y2) / 2;
  foot = {xc, yc, s.at(xc, yc)};
}

}  // namespace les3d
