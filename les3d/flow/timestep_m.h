// The adaptive time step: dt = cfl / (sum |U|/Delta + visc sum 1/Delta^2), the minimum over
// every interior cell, capped at 1 s and kept inside the stability limits of the explicit
// scheme (the discharge controller, the viscous stress with the eddy viscosity).
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace les3d {

// The cap of the adaptive step (s).
inline constexpr double largest_time_step = 1.0;

// The discharge controller changes the mean velocity by gain x section x (discharge error)
// per unit time; the Adams-Bashforth step of that relaxation is stable only while gain x
// section x dt stays below 1, and settles without ringing well inside it. The adaptive step
// keeps gain x section x dt at this fraction.
inline constexpr double controller_fraction = 0.5;

// The Adams-Bashforth step of the viscous stress is stable only while (viscosity) x dt x
// (1/dx^2 + 1/dy^2 + 1/dz^2) stays below 1/4 (the fastest decaying pattern of the grid,
// which changes sign from cell to cell); the adaptive step keeps it at this fraction, with
// the largest eddy viscosity of the step added to the molecular one.
inline constexpr double viscous_fraction = 0.2;

// Sets dt from u, v, w (each direction's larger magnitude of the two faces of a cell), the
// cell sizes, cfl and the molecular viscosity visc: at most 1.0 s, 1.0 when no cell gives a
// finite candidate; then at most the limits of the discharge controller (the section of the
// west face that the controller measures) and of the viscous stress (visc plus the largest
// eddy viscosity of the interior cells).
void TIMESTEP();

// The longest step the discharge controller of gain `gain` (1/(m^2 s)) settles in over a
// cross-section `section` (m^2); no limit without a section.
inline double controller_step_limit(double gain, double section) {
  if (!(gain * section > 0.0)) return std::numeric_limits<double>::infinity();
  return controller_fraction / (gain * section);
}

// The longest step the viscous stress of total viscosity `viscosity` (m^2/s) allows on cells
// whose inverse squared sizes sum to `inverse_squares` (1/m^2); no limit without viscosity.
inline double viscous_step_limit(double viscosity, double inverse_squares) {
  if (!(viscosity * inverse_squares > 0.0)) return std::numeric_limits<double>::infinity();
  return viscous_fraction / (viscosity * inverse_squares);
}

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
