// Projection of the predicted velocity and the divergence check.
#pragma once

namespace les3d {

// Adds the step pressure to p and corrects u, v, w with its gradient.
void CORRECTION();

// Sets divmax and divsum and reports the cells that fail the check.
void DIVERGENCE();

}  // namespace les3d
