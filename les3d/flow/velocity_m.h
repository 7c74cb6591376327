// Adams-Bashforth momentum predictors: u = uo + (3 H - H_old) dt/2 with the explicit right-
// hand side H = D - A + f (viscous stress with visc + nut, advection in divergence form with
// central two-point means, the body force; no pressure). Every term uses uo, vo, wo.
#pragma once

#include "fields_m.h"

namespace les3d {

// Predict u at i = 1..imax - |bcType(u, east)|, j = 1..jmax, k = 1..kmax (the east face only
// when periodic; face 0 never): Huo = Hu, Hu = H_u, u = uo + (3 Hu - Huo) (dt 0.5).
void XVELOCITY();
// Predict v at i = 1..imax, j = 1..jmax - |bcType(v, north)|, k = 1..kmax, likewise.
void YVELOCITY();
// Predict w at i = 1..imax, j = 1..jmax, k = 1..kmax - |bcType(w, top)|, likewise.
void ZVELOCITY();

// Scalars of the right-hand sides: molecular viscosity (m^2/s), cell sizes (m), body force.
struct MomentumConstants {
  double visc;
  double dx, dy, dz;
  double force;
};

// Explicit right-hand side of the x momentum equation at u point (i, j, k), m/s^2.
inline double x_momentum(const Field& uo, const Field& vo, const Field& wo, const Field& nut,
                         const MomentumConstants& c, int i, int j, int k) {
  const double uc = uo(i, j, k);
  const double advection =
      ((0.5 * (uc + uo(i + 1, j, k))) * (0.5 * (uc + uo(i + 1, j, k))) -
       (0.5 * (uc + uo(i - 1, j, k))) * (0.5 * (uc + uo(i - 1, j, k)))) /
          c.dx +
      (0.5 * (vo(i, j, k) + vo(i + 1, j, k)) * (0.5 * (uc + uo(i, j + 1, k))) -
       0.5 * (vo(i, j - 1, k) + vo(i + 1, j - 1, k)) * (0.5 * (uc + uo(i, j - 1, k)))) /
          c.dy +
      (0.5 * (wo(i, j, k) + wo(i + 1, j, k)) * (0.5 * (uc + uo(i, j, k + 1))) -
       0.5 * (wo(i, j, k - 1) + wo(i + 1, j, k - 1)) * (0.5 * (uc + uo(i, j, k - 1)))) /
          c.dz;
  const double nu_e = c.visc + nut(i + 1, j, k);
  const double nu_w = c.visc + nut(i, j, k);
  const double nu_n =
      c.visc + 0.25 * (nut(i, j, k) + nut(i + 1, j, k) + nut(i, j + 1, k) + nut(i + 1, j + 1, k));
  const double nu_s =
      c.visc + 0.25 * (nut(i, j, k) + nut(i + 1, j, k) + nut(i, j - 1, k) + nut(i + 1, j - 1, k));
  const double nu_t =
      c.visc + 0.25 * (nut(i, j, k) + nut(i + 1, j, k) + nut(i, j, k + 1) + nut(i + 1, j, k + 1));
  const double nu_b =
      c.visc + 0.25 * (nut(i, j, k) + nut(i + 1, j, k) + nut(i, j, k - 1) + nut(i + 1, j, k - 1));
  const double diffusion =
      (nu_e * 2.0 * (uo(i + 1, j, k) - uc) / c.dx - nu_w * 2.0 * (uc - uo(i - 1, j, k)) / c.dx) /
          c.dx +
      (nu_n * ((uo(i, j + 1, k) - uc) / c.dy + (vo(i + 1, j, k) - vo(i, j, k)) / c.dx) -
       nu_s * ((uc - uo(i, j - 1, k)) / c.dy + (vo(i + 1, j - 1, k) - vo(i, j - 1, k)) / c.dx)) /
          c.dy +
      (nu_t * ((uo(i, j, k + 1) - uc) / c.dz + (wo(i + 1, j, k) - wo(i, j, k)) / c.dx) -
       nu_b * ((uc - uo(i, j, k - 1)) / c.dz + (wo(i + 1, j, k - 1) - wo(i, j, k - 1)) / c.dx)) /
          c.dz;
  return diffusion - advection + c.force;
}

// Explicit right-hand side of the y momentum equation at v point (i, j, k), m/s^2.
inline double y_momentum(const Field& uo, const Field& vo, const Field& wo, const Field& nut,
                         const MomentumConstants& c, int i, int j, int k) {
  const double vc = vo(i, j, k);
  const double advection =
      ((0.5 * (vc + vo(i, j + 1, k))) * (0.5 * (vc + vo(i, j + 1, k))) -
       (0.5 * (vc + vo(i, j - 1, k))) * (0.5 * (vc + vo(i, j - 1, k)))) /
          c.dy +
      (0.5 * (uo(i, j, k) + uo(i, j + 1, k)) * (0.5 * (vc + vo(i + 1, j, k))) -
       0.5 * (uo(i - 1, j, k) + uo(i - 1, j + 1, k)) * (0.5 * (vc + vo(i - 1, j, k)))) /
          c.dx +
      (0.5 * (wo(i, j, k) + wo(i, j + 1, k)) * (0.5 * (vc + vo(i, j, k + 1))) -
       0.5 * (wo(i, j, k - 1) + wo(i, j + 1, k - 1)) * (0.5 * (vc + vo(i, j, k - 1)))) /
          c.dz;
  const double nu_n = c.visc + nut(i, j + 1, k);
  const double nu_s = c.visc + nut(i, j, k);
  const double nu_e =
      c.visc + 0.25 * (nut(i, j, k) + nut(i + 1, j, k) + nut(i, j + 1, k) + nut(i + 1, j + 1, k));
  const double nu_w =
      c.visc + 0.25 * (nut(i - 1, j, k) + nut(i, j, k) + nut(i, j + 1, k) + nut(i - 1, j + 1, k));
  const double nu_t =
      c.visc + 0.25 * (nut(i, j, k) + nut(i, j + 1, k) + nut(i, j, k + 1) + nut(i, j + 1, k + 1));
  const double nu_b =
      c.visc + 0.25 * (nut(i, j, k - 1) + nut(i, j, k) + nut(i, j + 1, k) + nut(i, j + 1, k - 1));
  const double diffusion =
      (nu_n * 2.0 * (vo(i, j + 1, k) - vc) / c.dy - nu_s * 2.0 * (vc - vo(i, j - 1, k)) / c.dy) /
          c.dy +
      (nu_e * ((vo(i + 1, j, k) - vc) / c.dx + (uo(i, j + 1, k) - uo(i, j, k)) / c.dy) -
       nu_w * ((vc - vo(i - 1, j, k)) / c.dx + (uo(i - 1, j + 1, k) - uo(i - 1, j, k)) / c.dy)) /
          c.dx +
      (nu_t * ((vo(i, j, k + 1) - vc) / c.dz + (wo(i, j + 1, k) - wo(i, j, k)) / c.dy) -
       nu_b * ((vc - vo(i, j, k - 1)) / c.dz + (wo(i, j + 1, k - 1) - wo(i, j, k - 1)) / c.dy)) /
          c.dz;
  return diffusion - advection + c.force;
}

// Explicit right-hand side of the z momentum equation at w point (i, j, k), m/s^2.
inline double z_momentum(const Field& uo, const Field& vo, const Field& wo, const Field& nut,
                         const MomentumConstants& c, int i, int j, int k) {
  const double wc = wo(i, j, k);
  const double advection =
      ((0.5 * (wc + wo(i, j, k + 1))) * (0.5 * (wc + wo(i, j, k + 1))) -
       (0.5 * (wc + wo(i, j, k - 1))) * (0.5 * (wc + wo(i, j, k - 1)))) /
          c.dz +
      (0.5 * (uo(i, j, k) + uo(i, j, k + 1)) * (0.5 * (wc + wo(i + 1, j, k))) -
       0.5 * (uo(i - 1, j, k) + uo(i - 1, j, k + 1)) * (0.5 * (wc + wo(i - 1, j, k)))) /
          c.dx +
      (0.5 * (vo(i, j, k) + vo(i, j, k + 1)) * (0.5 * (wc + wo(i, j + 1, k))) -
       0.5 * (vo(i, j - 1, k) + vo(i, j - 1, k + 1)) * (0.5 * (wc + wo(i, j - 1, k)))) /
          c.dy;
  const double nu_t = c.visc + nut(i, j, k + 1);
  const double nu_b = c.visc + nut(i, j, k);
  const double nu_e =
      c.visc + 0.25 * (nut(i, j, k) + nut(i + 1, j, k) + nut(i, j, k + 1) + nut(i + 1, j, k + 1));
  const double nu_w =
      c.visc + 0.25 * (nut(i - 1, j, k) + nut(i, j, k) + nut(i, j, k + 1) + nut(i - 1, j, k + 1));
  const double nu_n =
      c.visc + 0.25 * (nut(i, j, k) + nut(i, j + 1, k) + nut(i, j, k + 1) + nut(i, j + 1, k + 1));
  const double nu_s =
      c.visc + 0.25 * (nut(i, j - 1, k) + nut(i, j, k) + nut(i, j, k + 1) + nut(i, j - 1, k + 1));
  const double diffusion =
      (nu_t * 2.0 * (wo(i, j, k + 1) - wc) / c.dz - nu_b * 2.0 * (wc - wo(i, j, k - 1)) / c.dz) /
          c.dz +
      (nu_e * ((wo(i + 1, j, k) - wc) / c.dx + (uo(i, j, k + 1) - uo(i, j, k)) / c.dz) -
       nu_w * ((wc - wo(i - 1, j, k)) / c.dx + (uo(i - 1, j, k + 1) - uo(i - 1, j, k)) / c.dz)) /
          c.dx +
      (nu_n * ((wo(i, j + 1, k) - wc) / c.dy + (vo(i, j, k + 1) - vo(i, j, k)) / c.dz) -
       nu_s * ((wc - wo(i, j - 1, k)) / c.dy + (vo(i, j - 1, k + 1) - vo(i, j - 1, k)) / c.dz)) /
          c.dy;
  return diffusion - advection + c.force;
}

// The Adams-Bashforth update of one point: the old H moves to Hold, the new H is stored, and
// the velocity advances from its previous value.
inline double adams_bashforth(double previous, double h_new, double h_old, double dt) {
  return previous + (3.0 * h_new - h_old) * (dt * 0.5);
}

}  // namespace les3d
