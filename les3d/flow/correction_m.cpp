// Projection of the predicted velocity and the divergence check.
// Not built yet: the time loop calls it and it leaves every field as it is.
#include "correction_m.h"

namespace les3d {

void CORRECTION() {}

void DIVERGENCE() {}

}  // namespace les3d
