// Mesh checks at start-up, node codes and the chain order of the open boundaries.
#pragma once

namespace flow2d {

// node_code of every node; every open-boundary list put in chain order.
void classify_boundary_nodes();
// Reports nodes at the same place.
void report_coincident_nodes();
// Counts the nodes of each code.
void census_node_codes();
// Stops on two triangles of the same nodes in the same cyclic order.
void check_duplicate_elements();
// Stops on an edge that belongs to more than two triangles (a triangle laid over others).
void check_shared_edges();

}  // namespace flow2d
