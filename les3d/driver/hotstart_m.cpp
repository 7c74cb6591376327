// The hot-start file: the state of a step, written as list-directed text and read back.
// Not built yet: nothing is written, and a hot start ends with the saved-results error.
#include "hotstart_m.h"

#include "fields_m.h"

namespace les3d {

void HOTWRITE(int /*step*/, double /*time*/, const std::string& /*outpath*/,
              const std::string& /*outfile*/) {}

void HOTREAD(const std::string& /*startfile*/) { ERRORSTOP(3); }

}  // namespace les3d
