// Classification of every grid point as fluid, forcing or solid from the bed.
// Not built yet: the time loop calls it and it leaves every field as it is.
#include "flagdeter_m.h"

namespace les3d {

void FLAGDETER() {}

}  // namespace les3d
