// Not built yet: each routine leaves the tables as they are.
#include "level_boundaries.h"

namespace flow2d {

void apply_tide_boundary() {}
void apply_level_series_boundary() {}
void apply_hq_boundary() {}

}  // namespace flow2d
