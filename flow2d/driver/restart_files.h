// Restart files: the state at the end of a run, read back to continue it.
#pragma once

namespace flow2d {

// Reads the restart input file.
void read_restart_file();
// Writes the restart output file.
void write_restart_file();

}  // namespace flow2d
