// Not built yet: each routine leaves the tables as they are.
#include "restart_files.h"

namespace flow2d {

void read_restart_file() {}
void write_restart_file() {}

}  // namespace flow2d
