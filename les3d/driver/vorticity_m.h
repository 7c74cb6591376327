// Vorticity magnitude and the Q criterion at the cell centres, for the outputs.
#pragma once

namespace les3d {

// Fills vorticity and coherent, ghost layers included.
void VORTICITY();

}  // namespace les3d
