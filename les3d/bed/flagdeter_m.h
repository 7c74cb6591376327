// Classification of every grid point as fluid, forcing or solid from the bed.
#pragma once

namespace les3d {

// Fills flagU, flagV, flagW, flagP from zb.
void FLAGDETER();

}  // namespace les3d
