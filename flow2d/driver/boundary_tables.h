// Shape-function integrals, open-boundary directions and the land-boundary links.
#pragma once

namespace flow2d {

// triangle_tables: shape-function product integrals over a triangle per area.
void store_triangle_tables();
// Chords, inward normals, discharge-boundary inner nodes, element integral tables.
void prepare_boundary_and_element_tables();
// Land-boundary links of the inflow entries ("ICON_10" = 1).
void build_land_boundary_links();

}  // namespace flow2d
