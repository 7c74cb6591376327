// Wall-law velocity at a forcing point P with nearest bed point B: the flow is sampled at the
// image point I = P + (P - B), split into parts normal and tangential to the bed, a friction
// velocity u* is found from the tangential speed at I, and P gets the log-law speed at its
// own distance from the bed, (u* / kappa) ln(dist / z0), along the tangential direction.
//
//   WALLROUGH      trilinear sampling after marching to an all-fluid stencil, rough law
//   WALLSMOOTH     trilinear sampling, smooth law ut/u* = ln(dI u* / visc) / kappa + 5.1
//   WALLROUGHIDW   inverse-distance weighting over a 6 x 6 x 6 box, rough law
//   WALLSMOOTHIDW  inverse-distance weighting, three-layer law; I moves out when it fails
//
// Caps where the laws have none: a march stops after enough steps to cross the domain height
// (the velocity is then 0, as when nothing usable is found), and the Newton iteration of
// WALLSMOOTH after 200 updates (then, as when it does not settle, the law is solved in ln u*).
#pragma once

#include "fields_m.h"
#include "footpoint_m.h"

namespace les3d {

void WALLROUGH(const Point3& p, const Point3& b, Point3& velocity);
void WALLSMOOTH(const Point3& p, const Point3& b, Point3& velocity);
// The friction velocity u* (m/s) of the smooth log law ut/u* = ln(dI u* / visc) / kappa + 5.1
// for the tangential speed ut (m/s, above 0) at the image distance dI (m) and the viscosity
// (m2/s, above 0), by Newton's method on ln u*: WALLSMOOTH's answer where its own iteration
// on u* does not settle.
double smooth_law_friction(double ut, double di, double viscosity);
void WALLROUGHIDW(const Point3& p, const Point3& b, Point3& velocity);
void WALLSMOOTHIDW(const Point3& p, const Point3& b, Point3& velocity);

// Shared by the wall laws and the wall viscosity.

// Largest number of march steps of length `step` (m): enough to cross the domain height.
int march_limit(double step);

// Keeps an image point between the ghost-centre planes: beyond a plane it is shifted by one
// period on a periodic face, set `inset` inside the plane otherwise; a point still outside
// after one period is clamped the same way (so no stencil reads out of bounds).
void apply_boundary_rule(Point3& image, double inset);

// The cell that holds a point, its centre and the side (+1 / -1) of the point from the centre.
struct Stencil {
  int cell[3];
  int side[3];
  double centre[3];
};
Stencil stencil_at(const Point3& image);

// Whether the 8 stencil points of a field are all fluid: `own` is the field's staggered
// direction (0 u, 1 v, 2 w) or -1 for a cell-centred field.
bool stencil_fluid(const FlagField& flags, int own, const Stencil& s);

// Trilinear interpolation at `image`, linear in x first, then y, then z.
double trilinear(const Field& f, int own, const Stencil& s, const Point3& image);

// Inverse-distance weighting of a field over the 6 x 6 x 6 box around `image` (fluid points
// only): a point within 1e-6 gives its value; a value that is not a number becomes 0.
double weighted_sample(const Field& f, const FlagField& flags, int own, const Point3& image);

inline double norm3(const Point3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

}  // namespace les3d
