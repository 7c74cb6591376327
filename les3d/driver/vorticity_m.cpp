// Vorticity magnitude and the Q criterion at the cell centres, for the outputs.
// Not built yet: vorticity and coherent keep the zeros of INITIAL.
#include "vorticity_m.h"

namespace les3d {

void VORTICITY() {}

}  // namespace les3d
