// Not built yet: each routine leaves the tables as they are.
#include "bed_layers.h"

namespace flow2d {

void update_bed_layers() {}

}  // namespace flow2d
