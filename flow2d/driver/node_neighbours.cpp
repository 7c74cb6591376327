// Not built yet: each routine leaves the tables as they are.
#include "node_neighbours.h"

namespace flow2d {

void build_node_neighbours() {}

}  // namespace flow2d
