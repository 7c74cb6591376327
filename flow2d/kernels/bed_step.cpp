// Not built yet: each routine leaves the tables as they are.
#include "bed_step.h"

namespace flow2d {

void compute_sediment_step() {}

}  // namespace flow2d
