// The hot-start file: the state of a step, written as list-directed text and read back.
#pragma once

#include <string>

namespace les3d {

// Writes the hot-start file `outpath`/`outfile`.dat with the state of step `step` at time
// `time` (s): the step and time, phi of every level (coarsest first), uo, vo, wo, Hu, Hv, Hw
// and nut per cell, zb per column, the count of used point-list entries and those entries.
// Written under a temporary name and renamed over the previous file; a file that cannot be
// written stops the run with its path named.
void HOTWRITE(int step, double time, const std::string& outpath, const std::string& outfile);

// Reads the hot-start file `startfile` (a resolved path) into step, time and the saved fields,
// then u = uo, v = vo, w = wo whole. A file that is missing, short, unreadable, holds a count
// outside the point list's capacity or more data than this grid needs stops with ERRORSTOP(3);
// nothing is created. A file that is missing, not a regular file or cannot be opened has a line
// before that names it and "StartfileItm"; a file holding a time or value that is not a finite
// number ("nan", "inf") one that names the file and the value.
void HOTREAD(const std::string& startfile);

// The file name: folder, '/', base name, ".dat".
std::string hotstart_file_name(const std::string& outpath, const std::string& outfile);

}  // namespace les3d
