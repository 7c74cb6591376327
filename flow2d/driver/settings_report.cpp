// Not built yet: each routine leaves the tables as they are.
#include "settings_report.h"

namespace flow2d {

void write_settings_report() {}

}  // namespace flow2d
