// Wall functions at the south and north side walls.
#pragma once

namespace les3d {

// Wall-law velocities in the row next to the south wall.
void WALLS();

// Wall-law velocities in the row next to the north wall.
void WALLN();

}  // namespace les3d
