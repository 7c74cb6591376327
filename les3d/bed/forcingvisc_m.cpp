// Eddy viscosity at the cell forcing points.
// Not built yet: the Smagorinsky value stays.
#include "forcingvisc_m.h"

namespace les3d {

void FORCINGVISC(int /*i*/, int /*j*/, int /*k*/, double& /*value*/) {}

}  // namespace les3d
