// Wall functions at the south and north side walls.
// Not built yet: the time loop calls it and it leaves every field as it is.
#include "wall_m.h"

namespace les3d {

void WALLS() {}

void WALLN() {}

}  // namespace les3d
