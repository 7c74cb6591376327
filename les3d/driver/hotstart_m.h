// The hot-start file: the state of a step, written as list-directed text and read back.
#pragma once

#include <string>

namespace les3d {

// Rewrites the hot-start file `outpath`/`outfile`.dat with the state of step `step` at
// time `time` (s). `outpath` is the resolved output folder.
void HOTWRITE(int step, double time, const std::string& outpath, const std::string& outfile);

// Reads the hot-start file `startfile` (a resolved path): step, time and the saved fields.
// Any failed read stops with ERRORSTOP(3).
void HOTREAD(const std::string& startfile);

}  // namespace les3d
