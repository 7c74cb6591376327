// Not built yet: each routine leaves the tables as they are.
#include "survey_interpolation.h"

namespace flow2d {

void interpolate_survey_sections() {}

}  // namespace flow2d
