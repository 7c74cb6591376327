// Bed patches: the bilinear surface z = cxy x y + cx x + cy y + c0 through the cell-centre bed
// elevations of four neighbouring cell centres, its upward normal (BEDNORMAL) and the point of
// the surface nearest to a given point (FOOTPOINT).
#pragma once

namespace les3d {

// A patch: corners (x1, y1), (x2, y1), (x1, y2), (x2, y2) with heights zA, zB, zC, zD (m); the
// corners may come in either orientation.
struct BedPatch {
  double x1, x2, y1, y2;
  double zA, zB, zC, zD;
};

// Coefficients of the patch surface (it passes through the four corners exactly).
struct PatchSurface {
  double cxy, cx, cy, c0;
  double at(double x, double y) const { return cxy * x * y + cx * x + cy * y + c0; }
};

inline PatchSurface patch_surface(const BedPatch& b) {
  const double den = -(b.x1 - b.x2) * (b.y1 - b.y2);
  PatchSurface s{};
  s.cxy = (b.zC - b.zA + b.zB - b.zD) / den;
  s.cx = (b.y2 * (b.zA - b.zB) - b.y1 * (b.zC - b.zD)) / den;
  s.cy = (b.x2 * (b.zA - b.zC) - b.x1 * (b.zB - b.zD)) / den;
  s.c0 = b.zA - s.cx * b.x1 - s.cy * b.y1 - s.cxy * b.x1 * b.y1;
  return s;
}

struct Point3 {
  double x, y, z;
};

// The unit upward normal of the patch surface at the horizontal position (X, Y), and the
// surface's coefficients.
void BEDNORMAL(const BedPatch& patch, double X, double Y, Point3& normal, PatchSurface& surface);

// The point of the (continued) patch surface nearest to p, by alternating exact minimisations
// along x and y: at most 201 passes, the first 200 tested against a relative change of 1e-8,
// the last against 1e-4. Without convergence it writes the warning line "Warning : The
// immersed boundary is not converged yet" with the error (one write, so lines of threads do
// not interleave) and returns the patch centre on the surface.
void FOOTPOINT(const BedPatch& patch, const Point3& p, Point3& foot);

}  // namespace les3d
