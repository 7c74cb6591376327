// Not built yet: each routine leaves the tables as they are.
#include "continuity.h"

namespace flow2d {

void apply_bottom_inflow() {}
void sum_continuity_terms() {}
void update_depth_continuity() {}

}  // namespace flow2d
