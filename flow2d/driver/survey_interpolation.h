// Bed and initial depth of surveyed areas, interpolated between cross-sections of a reach.
//
// A survey file gives, in order along the reach, the plan position of each section's two ends
// and its transverse profile. Every node of the area is placed between two consecutive
// sections (an angle about the sections' intersection, or a distance for parallel sections),
// takes the water level interpolated between the sections' levels and, for a bed survey, the
// bed interpolated between the two profiles at the matching position across the section.
#pragma once

#include <string>
#include <vector>

namespace flow2d {

struct SurveySection {
  double label = 0.0;
  double x1 = 0.0, y1 = 0.0;           // left end, m
  double x2 = 0.0, y2 = 0.0;           // right end, m
  int b1 = 0, b2 = 0, b3 = 0, b4 = 0;  // point numbers of the section's four key points
  std::vector<double> s;               // distance from the left end, m
  std::vector<double> z;               // elevation, m
};

struct Survey {
  int type = 0;        // "IAREA": 1 level only, 2 level and bed
  double level = 0.0;  // "HQ_00", m at the first section
  double rise = 0.0;   // "DSX_00", m of reach per metre of level rise (0: flat)
  std::string file;    // for messages
  std::vector<SurveySection> sections;
};

// The surveys of the case, numbered from 1 in group order (index 0 is survey 1).
inline std::vector<Survey> surveys;

inline constexpr int max_survey_sections = 100;
inline constexpr int max_survey_points = 500;

// Reads a survey file: title, section list up to a line starting with "#", then each
// section's header (2 or 6 tokens) and points. Echoes the file name and each section on the
// console. A malformed survey is refused naming file, line and section.
SurveySection parse_section_header(const std::string& line, const std::string& file, long line_no,
                                   int section);
Survey read_survey_file(const std::string& path, const std::string& shown_name, int type);

// Geometry of N section lines (each from its first point to its second).
struct SectionLine {
  double x1, y1, x2, y2;
};
struct LineGeometry {
  std::vector<double> mid_x, mid_y, slope, intercept;  // per line
  // Per pair (m, m + 1), index m - 1: intersection (9.9e7, 9.9e7 when parallel), turning angle.
  std::vector<double> cross_x, cross_y, turn;
  std::vector<double> arc;  // per line: 0 for the first, the pair's arc length for the others
  bool parallel(int pair) const { return cross_x[pair] == 9.9e7 && cross_y[pair] == 9.9e7; }
};
LineGeometry section_line_geometry(const std::vector<SectionLine>& lines);

// Rewrites bed_elevation (bed surveys) and initial_depth of the nodes of each survey area.
void interpolate_survey_sections();

}  // namespace flow2d
