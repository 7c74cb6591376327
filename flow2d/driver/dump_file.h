// The dump file and the exported mesh files "Meshdata.node" and "Meshdata.ele".
#pragma once

namespace flow2d {

// Opens the dump file, writes its header and the mesh files.
void write_dump_header_and_mesh_files();
// One time line and the node tables of the dump file.
void write_dump_record();

}  // namespace flow2d
