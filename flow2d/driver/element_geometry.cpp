// Not built yet: each routine leaves the tables as they are.
#include "element_geometry.h"

namespace flow2d {

void compute_element_geometry() {}

}  // namespace flow2d
