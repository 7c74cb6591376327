// Shape-function integrals, open-boundary directions, discharge-boundary inner nodes, the
// element integral tables and the land-boundary links.
#pragma once

namespace flow2d {

// triangle_tables: (1/A) times the integrals of N_i N_j and N_i N_j N_k over a triangle.
void store_triangle_tables();
// Chords, inward normals, discharge-boundary inner nodes and element integral tables.
void prepare_boundary_and_element_tables();
// Land-boundary links ("ICON_10" = 1) and the record of each land-boundary inflow entry;
// refuses an inflow entry whose node has no complete link.
void build_land_boundary_links();

}  // namespace flow2d
