// The adaptive time step: dt = cfl / (sum |U|/Delta + visc sum 1/Delta^2), the minimum over
// every interior cell, capped at 1 s.
#pragma once

#include <algorithm>
#include <cmath>

namespace les3d {

// The cap of the adaptive step (s).
inline constexpr double largest_time_step = 1.0;

// Sets dt from u, v, w (each direction's larger magnitude of the two faces of a cell), the
// cell sizes, cfl and the molecular viscosity visc (the eddy viscosity plays no part). At
// most 1.0 s; 1.0 when no cell gives a finite candidate.
void TIMESTEP();

// The rate of one cell (1/s): convective terms of the two bounding faces per direction plus
// the viscous rate visc * inverse_squares.
inline double cell_rate(double u_west, double u_east, double v_south, double v_north,
                        double w_bottom, double w_top, double dx, double dy, double dz,
                        double viscous_rate) {
  return std::max(std::abs(u_west), std::abs(u_east)) / dx + viscous_rate +
         std::max(std::abs(v_south), std::abs(v_north)) / dy +
         std::max(std::abs(w_bottom), std::abs(w_top)) / dz;
}

}  // namespace les3d
