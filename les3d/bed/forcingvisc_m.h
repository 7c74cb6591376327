// Eddy viscosity at the cell forcing points.
#pragma once

namespace les3d {

// Sets value, the eddy viscosity of the forcing cell (i, j, k), from the wall law.
void FORCINGVISC(int i, int j, int k, double& value);

}  // namespace les3d
