// Not built yet: each routine leaves the tables as they are.
#include "dump_file.h"

namespace flow2d {

void write_dump_header_and_mesh_files() {}
void write_dump_record() {}

}  // namespace flow2d
