// The forcing pass of the immersed-boundary bed.
// Not built yet: the time loop calls it and it leaves every field as it is.
#include "immersing_m.h"

namespace les3d {

void IMMERSING() {}

}  // namespace les3d
