// Elements and nodes around each node and element.
#pragma once

namespace flow2d {

// node_elements, node_neighbours, node_ring, node_second_neighbours,
// element_stencil and element_neighbours.
void build_node_neighbours();

}  // namespace flow2d
