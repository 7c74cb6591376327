// The settings report at the head of the print file: the case as the solver understood it.
#pragma once

#include <string>

namespace flow2d {

// Writes the report to the print file, once.
void write_settings_report();

// The report's text (single-byte, its few other characters in code page 932).
std::string settings_report_text();

// The 40-character condition name of an open-boundary type code: the code folded to 0..9
// (t below 10 as is, above 19 less 20, else less 10), "No condition" when the folded code
// names none.
std::string boundary_condition_name(int type);

}  // namespace flow2d
