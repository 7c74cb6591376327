// Ghost cells of the three velocity components from the boundary-type table.
// Not built yet: the time loop calls it and it leaves every field as it is.
#include "boundary_m.h"

namespace les3d {

void BOUNDARYU() {}

void BOUNDARYV() {}

void BOUNDARYW() {}

}  // namespace les3d
