// Water levels on the open boundaries.
#pragma once

namespace flow2d {

// Tidal boundaries.
void apply_tide_boundary();
// Level-series boundaries.
void apply_level_series_boundary();
// H-Q boundaries.
void apply_hq_boundary();

}  // namespace flow2d
