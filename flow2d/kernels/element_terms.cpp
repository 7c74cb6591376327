// Not built yet: each routine leaves the tables as they are.
#include "element_terms.h"

namespace flow2d {

void compute_element_averages() {}
void compute_element_diffusion() {}
void compute_element_momentum() {}
void fill_element_lumped_area() {}
void fill_element_node_level() {}
void fill_element_node_velocities() {}
void fill_element_node_concentration() {}

}  // namespace flow2d
