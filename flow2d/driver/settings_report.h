// The settings report at the head of the print file.
#pragma once

namespace flow2d {

// Writes the case's settings to the print file, once.
void write_settings_report();

}  // namespace flow2d
