// Eddy viscosity at the cell forcing points.
// Not built yet: the time loop calls it and it leaves every field as it is.
#include "forcingvisc_m.h"

namespace les3d {

void FORCINGVISC(int /*i*/, int /*j*/, int /*k*/, double& /*value*/) {}

}  // namespace les3d
