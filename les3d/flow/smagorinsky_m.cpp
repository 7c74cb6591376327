// Smagorinsky eddy viscosity at the cell centres.
// Not built yet: the time loop calls it and it leaves every field as it is.
#include "smagorinsky_m.h"

namespace les3d {

void SMAGORINSKY() {}

}  // namespace les3d
