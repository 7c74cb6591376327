// Geometry of each triangle and the node means derived from it.
#pragma once

namespace flow2d {

// Shape derivatives, areas, sizes, slopes, friction and vegetation tables,
// segment lengths and tide phases.
void compute_element_geometry();

}  // namespace flow2d
