// The dump file (a formatted text file of the mesh and, at every dump step, the node state)
// and the exported mesh files "Meshdata.node" and "Meshdata.ele" in the node/element layout
// of the Triangle mesh generator.
#pragma once

#include <string>

namespace flow2d {

// Opens the dump file ("PLOT_FILE", resolved against the project file's folder), writes its
// header, then the two mesh files in the dump file's folder. A file that cannot be opened or
// written stops the run with the dump-file message and its path.
void write_dump_header_and_mesh_files();
// One time line and the nine node tables of the dump file.
void write_dump_record();

// The folder part of a file name: everything up to its last '/' or '\' (trailing blanks
// removed first), "" when it has none.
std::string mesh_file_folder(const std::string& name);

}  // namespace flow2d
