// The driving body force that holds the requested discharge.
// Not built yet: the time loop calls it and it leaves every field as it is.
#include "forces_m.h"

namespace les3d {

void FORCES() {}

}  // namespace les3d
