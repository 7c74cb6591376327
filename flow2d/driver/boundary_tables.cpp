// Not built yet: each routine leaves the tables as they are.
#include "boundary_tables.h"

namespace flow2d {

void store_triangle_tables() {}
void prepare_boundary_and_element_tables() {}
void build_land_boundary_links() {}

}  // namespace flow2d
