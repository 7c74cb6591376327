// Not built yet: each routine leaves the tables as they are.
#include "print_results.h"

namespace flow2d {

void print_flow_results(int /*node_flag*/) {}
void print_bed_results() {}

}  // namespace flow2d
