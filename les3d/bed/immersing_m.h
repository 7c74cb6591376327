// The forcing pass of the immersed-boundary bed.
#pragma once

namespace les3d {

// Imposes the wall-law velocity at every forcing point of u, v and w.
void IMMERSING();

}  // namespace les3d
