// Not built yet: each routine leaves the tables as they are.
#include "wetting_drying.h"

namespace flow2d {

void rewet_dry_nodes() {}
void find_waterline_nodes() {}

}  // namespace flow2d
