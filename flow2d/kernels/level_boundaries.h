// Water levels on the open boundaries, and the time-series value every boundary and inflow
// series goes through.
#pragma once

#include "flow2d_state.h"

namespace flow2d {

// Value of the series (time(entry, r), value(entry, r)), r = 1..rows, at time t: linear
// between the two rows that bracket t, the last bracket that contains t winning; 0 before
// the first row, after the last, and with fewer than two rows. A zero-length bracket (two
// equal times) that contains t gives its later row's value: a step in a series takes effect
// at its time.
inline double time_series_value(const Table2D<double>& time, const Table2D<double>& value,
                                int entry, int rows, double t) {
  double result = 0.0;
  for (int r = 1; r <= rows - 1; ++r) {
    const double t0 = time(entry, r);
    const double t1 = time(entry, r + 1);
    if (!(t0 <= t && t <= t1)) continue;
    const double v0 = value(entry, r);
    const double v1 = value(entry, r + 1);
    result = t1 == t0 ? v1 : v0 + (v1 - v0) * (t - t0) / (t1 - t0);
  }
  return result;
}

// Tidal boundaries.
void apply_tide_boundary();
// Level-series boundaries.
void apply_level_series_boundary();
// H-Q boundaries: an outlet lets out what its curve gives for its level (the level 0 with
// H_Q_PARM_A = 0).
void apply_hq_boundary();
// The outflow velocities of the H-Q outlets again, after the nodal update of the momentum
// half, so that the continuity half lets out what the curve gives.
void hold_hq_outflow();

}  // namespace flow2d
