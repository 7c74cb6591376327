// Adams-Bashforth momentum predictors of the three velocity components.
// Not built yet: the time loop calls it and it leaves every field as it is.
#include "velocity_m.h"

namespace les3d {

void XVELOCITY() {}

void YVELOCITY() {}

void ZVELOCITY() {}

}  // namespace les3d
