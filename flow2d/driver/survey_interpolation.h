// Bed and initial depth of surveyed areas, interpolated between cross-sections.
#pragma once

namespace flow2d {

// Rewrites bed_elevation and initial_depth of the nodes of each survey area.
void interpolate_survey_sections();

}  // namespace flow2d
