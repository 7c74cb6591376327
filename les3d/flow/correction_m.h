// Projection of the predicted velocity with the step's pressure, and the divergence check.
#pragma once

namespace les3d {

// Divergence above which a cell is reported (1/s, magnitude, strictly greater).
inline constexpr double divergence_limit = 0.01;

// p += phi(0) + the hydrostatic pressure of the cell centre's height over every cell (ghosts
// included); u, v, w -= (dt / dens) x the face gradient of phi(0) over their faces, both
// boundary faces of the own direction included.
void CORRECTION();

// divmax = the largest |div| (not a number when any cell's div is not a number) and divsum =
// the sum of div over the interior cells; then every
// cell with |div| > 0.01, in the order i, j, k (k fastest), on one console line with its three
// indices, each followed by the console pause.
void DIVERGENCE();

// Flux balance of one cell per unit volume (1/s): the x and y quotients added, then z.
inline double cell_divergence(double u_east, double u_west, double v_north, double v_south,
                              double w_top, double w_bottom, double dx, double dy, double dz) {
  return (u_east - u_west) / dx + (v_north - v_south) / dy + (w_top - w_bottom) / dz;
}

}  // namespace les3d
