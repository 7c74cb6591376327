// Not built yet: each routine leaves the tables as they are.
#include "sediment_constants.h"

namespace flow2d {

void derive_sediment_constants() {}
void derive_suspended_load_constants() {}

}  // namespace flow2d
