// The project-file layout of LAYOUT.md spelled once: the node names and the paths built
// from them, used by the host library (reading cases, writing records) and by nelto
// (writing cases, showing files, run control). Paths are absolute, as cg_gopath and the
// low-level cgio calls take them: "/<base>/<zone>/...".
#pragma once

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace layout {

inline constexpr std::size_t max_name = 32;  // longest CGNS node name

// Bases and zones.
inline constexpr const char* case_base = "Case";      // base 1, written by nelto make
inline constexpr const char* grid3d_base = "Grid3D";  // base 2, a solver's 3-D grid
inline constexpr const char* zone_name = "Zone1";     // zone 1 of either base
inline constexpr const char* triangles = "Triangles";
inline constexpr const char* coordinate_x = "CoordinateX";
inline constexpr const char* coordinate_y = "CoordinateY";
inline constexpr const char* coordinate_z = "CoordinateZ";
inline constexpr const char* grid_coordinates = "GridCoordinates";

// The case.
inline constexpr const char* conditions = "CalculationConditions";
inline constexpr const char* grouped_conditions = "GroupedConditions";
inline constexpr const char* node_attributes = "NodeAttributes";
inline constexpr const char* cell_attributes = "CellAttributes";
inline constexpr const char* zone_bc = "ZoneBC";
inline constexpr const char* items = "Items";

// The records.
inline constexpr const char* base_iterative = "BaseIterativeData";
inline constexpr const char* zone_iterative = "ZoneIterativeData";
inline constexpr const char* time_values = "TimeValues";
inline constexpr const char* solution_pointers = "FlowSolutionPointers";

// Run-control files beside the project file.
inline constexpr const char* cancel_suffix = ".cancel";
inline constexpr const char* lock_suffix = ".lock";

// stem + k in four digits at least: "Group_0001", "FlowSolution0012".
inline std::string numbered(std::string_view stem, int k) {
  char digits[16] = {};
  std::snprintf(digits, sizeof digits, "%04d", k);
  return std::string(stem) + digits;
}

inline std::string solution_name(int record) { return numbered("FlowSolution", record); }
inline std::string group_name(int k) { return numbered("Group_", k); }
// Boundary condition k (from 1) of a type: "<type>_<kkkk>".
inline std::string boundary_name(std::string_view type, int k) {
  return numbered(std::string(type) + "_", k);
}

// "/a/b/c" from its node names.
inline std::string path(std::initializer_list<std::string_view> names) {
  std::string p;
  for (const std::string_view name : names) {
    p += '/';
    p += name;
  }
  return p;
}

inline std::string conditions_path(std::string_view base) { return path({base, conditions}); }
inline std::string grouped_path(std::string_view base, std::string_view kind) {
  return path({base, grouped_conditions, kind});
}
inline std::string group_path(std::string_view base, std::string_view kind, int k) {
  return path({base, grouped_conditions, kind, group_name(k)});
}
inline std::string boundary_items_path(std::string_view base, std::string_view zone,
                                       std::string_view bc) {
  return path({base, zone, zone_bc, bc, items});
}
inline std::string base_iterative_path(std::string_view base) {
  return path({base, base_iterative});
}
inline std::string solution_pointers_path(std::string_view base, std::string_view zone) {
  return path({base, zone, zone_iterative, solution_pointers});
}

inline std::string cancel_path(std::string_view project) {
  return std::string(project) + cancel_suffix;
}
inline std::string lock_path(std::string_view project) {
  return std::string(project) + lock_suffix;
}

}  // namespace layout
