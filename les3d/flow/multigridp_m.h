// Geometric multigrid solution of the pressure equation.
#pragma once

namespace les3d {

// Solves for the step pressure phi of level 0; npois is the number of cycles made.
void POISSONP(int& npois);

}  // namespace les3d
