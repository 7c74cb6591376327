// Not built yet: each routine leaves the tables as they are.
#include "dike_breaks.h"

namespace flow2d {

void set_up_dike_breaks() {}
void apply_dike_breaks() {}

}  // namespace flow2d
