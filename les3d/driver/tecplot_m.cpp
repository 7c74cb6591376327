// Tecplot ASCII point files of the node fields.
// Not built yet: no file is written.
#include "tecplot_m.h"

namespace les3d {

void TECPLOTOUT(const std::string& /*outpath*/, const std::string& /*outfile*/, double /*itec*/) {}

}  // namespace les3d
