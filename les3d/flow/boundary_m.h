// Ghost cells of the three velocity components from the boundary-type table (codes 0
// periodic, +1 gradient bcValue, -1 value bcValue on the face).
//
// Normal faces (across the component's own direction, n cells, spacing h):
//   low:  0: q(0) = q(n)          +1: q(-1) = q(1) - 2 h g       -1: q(0) = g
//   high: 0: q(n+1) = q(1)        +1: q(n+1) = q(n-1) + 2 h g    -1: q(n) = g
// Tangential faces (the component at cell centres along that direction, m cells):
//   low:  0: q(0) = q(m)          +1: q(0) = q(1) - h g          -1: q(0) = 2 g - q(1)
//   high: 0: q(m+1) = q(1)        +1: q(m+1) = q(m) + h g        -1: q(m+1) = 2 g - q(m)
// Then along the own direction: low -1: q(-1) = 2 q(0) - q(1); high -1:
// q(n+1) = 2 q(n) - q(n-1); low 0: q(-1) = q(n-1).
#pragma once

namespace les3d {

// Each fills the boundary faces that the codes fix and the ghost layers of its component:
// the normal faces first, then the two other face pairs in cyclic order (u: south/north,
// bottom/top; v: bottom/top, west/east; w: west/east, south/north), then the closing passes. A pass
// reads what the earlier ones wrote, so edge and corner values follow from this order.
void BOUNDARYU();
void BOUNDARYV();
void BOUNDARYW();

}  // namespace les3d
