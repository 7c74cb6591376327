// Elements and nodes around each node and element: the ring of neighbours ordered round each
// node with its edges, the neighbour lists, the element stencils and the wide neighbourhood
// of elements.
#pragma once

#include <cmath>

#include "flow2d_state.h"

namespace flow2d {

// The angle of the vector (dx, dy) in (-pi, pi]: atan2(dy, dx), except that dx exactly 0
// gives +pi/2 when dy >= 0 and -pi/2 otherwise.
inline double edge_angle(double dy, double dx) {
  if (dx == 0.0) return dy >= 0.0 ? half_pi : -half_pi;
  return std::atan2(dy, dx);
}

// node_elements, node_neighbours, node_ring, node_second_neighbours, element_stencil and
// element_neighbours. A list that would pass its capacity refuses the mesh, naming the node
// or element and the table.
void build_node_neighbours();

}  // namespace flow2d
