// Ghost cells of the three velocity components from the boundary-type table.
#pragma once

namespace les3d {

// Fills the ghost layers of u.
void BOUNDARYU();

// Fills the ghost layers of v.
void BOUNDARYV();

// Fills the ghost layers of w.
void BOUNDARYW();

}  // namespace les3d
