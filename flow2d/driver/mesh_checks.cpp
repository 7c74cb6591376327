// Not built yet: each routine leaves the tables as they are.
#include "mesh_checks.h"

namespace flow2d {

void classify_boundary_nodes() {}
void report_coincident_nodes() {}
void census_node_codes() {}
void check_duplicate_elements() {}

}  // namespace flow2d
