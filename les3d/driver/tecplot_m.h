// Tecplot ASCII point files of the node fields.
#pragma once

#include <string>

namespace les3d {

// Writes `outpath`/`outfile``itec`.plt whole (under its temporary name, then renamed over a
// file of that name): the title, variable
// and zone records, then one line of eight F20.10 values per node (k slowest, i fastest):
// x, y, z and the node means of u, v, w, vorticity and Q, the last five 0 where the node lies
// on or below the mean cell-centre bed of its four cells. `itec` is the whole interval count
// of the output time, kept in double so that every digit survives. A file that cannot be
// written stops the run with its path named.
void TECPLOTOUT(const std::string& outpath, const std::string& outfile, double itec);

// The file name: folder, '/', base name, the digits of itec, ".plt".
std::string tecplot_file_name(const std::string& outpath, const std::string& outfile, double itec);

// Stops the run: the file `path` could not be written.
[[noreturn]] void output_file_failed(const std::string& path);

}  // namespace les3d
