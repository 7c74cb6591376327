// Tecplot ASCII point files of the node fields.
#pragma once

#include <string>

namespace les3d {

// Writes `outpath`/`outfile``itec`.plt. `itec` is the whole interval count of the output
// time (a truncated quotient, kept in double so that every digit survives).
void TECPLOTOUT(const std::string& outpath, const std::string& outfile, double itec);

}  // namespace les3d
