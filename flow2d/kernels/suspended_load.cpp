// Not built yet: each routine leaves the tables as they are.
#include "suspended_load.h"

namespace flow2d {

void compute_suspended_load() {}
void boundary_reference_concentration(int /*boundary*/) {}
void set_boundary_concentration() {}

}  // namespace flow2d
