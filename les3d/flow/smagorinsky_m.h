// Smagorinsky eddy viscosity at the cell centres.
#pragma once

namespace les3d {

// Strain rates, their magnitude and nut = (cs Delta)^2 |S| with its ghost layer.
void SMAGORINSKY();

}  // namespace les3d
