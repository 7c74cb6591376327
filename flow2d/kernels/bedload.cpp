// Not built yet: each routine leaves the tables as they are.
#include "bedload.h"

namespace flow2d {

void compute_bedload_flux() {}
void update_bed_elevation() {}

}  // namespace flow2d
