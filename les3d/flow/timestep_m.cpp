// The adaptive time step from the CFL number.
// Not built yet: the time loop calls it and it leaves every field as it is.
#include "timestep_m.h"

namespace les3d {

void TIMESTEP() {}

}  // namespace les3d
