// Geometric multigrid solution of the pressure equation.
// Not built yet: the time loop calls it and it leaves every field as it is.
#include "multigridp_m.h"

namespace les3d {

void POISSONP(int& npois) { npois = 0; }

}  // namespace les3d
