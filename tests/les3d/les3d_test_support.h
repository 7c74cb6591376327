// Helpers of the 3-D solver's tests over the shared test support (tests/common): cases made
// into project files by the host stand-in, in-process and out-of-process runs, and the
// records read back with the CGNS library.
#pragma once

#include <cgnslib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scratch.h"

namespace les3d_test {

// A fresh scratch folder of the shared test support, removed when the object goes.
using ScratchDir = testing_support::ScratchFolder;
using testing_support::lines_of;

// An les3d case: its conditions in order (key, TOML value) and a structured plan grid of
// ni x nj nodes from (0, 0) with spacings dx, dy and a constant "Elevation" (or the TOML
// value of `elevation_toml` when set).
struct Case {
  std::vector<std::pair<std::string, std::string>> conditions;
  int ni = 5;
  int nj = 4;
  double dx = 0.25;
  double dy = 0.5;
  double elevation = -1.0;
  std::string elevation_toml;

  // Replaces a condition's value (or adds it at the end); erases it.
  Case& set(const std::string& key, const std::string& value);
  Case& erase(const std::string& key);
  std::string toml() const;
};

// A small case that reads every key once it is switched on: 4 x 3 plan cells of 0.25 x 0.5 m,
// 2 layers from 0 to 1 m, a flat bed at -1 m (below zmin), fixed dt 0.25 s, two steps,
// a record every 0.5 s, periodic sides, hot start, hot-start and Tecplot output off.
Case small_case();

// Writes the case to `folder`/case.toml and makes `folder`/project.cgn with `nelto make`.
// Fails the current test when nelto refuses.
std::filesystem::path make_project(const std::filesystem::path& folder, const Case& c);
std::filesystem::path make_project_from(const std::filesystem::path& folder,
                                        const std::filesystem::path& case_file,
                                        const std::string& name);

struct RunResult {
  int status = -1;
  std::string output;  // standard output (and standard error for executables)
};

// Runs the solver in this process, capturing standard output.
RunResult run_in_process(const std::vector<std::string>& arguments);
// Runs the solver executable with two threads (with a time limit and standard input at end
// of file); output holds its standard output, then its standard error.
RunResult run_executable(const std::vector<std::string>& arguments);
// Runs a program (argument vector, looked up on PATH), the same way.
RunResult run_program(const std::vector<std::string>& argv);

// The result records of a project file, read with the CGNS library.
struct Records {
  bool opened = false;
  std::vector<double> times_base1;  // base 1 BaseIterativeData/TimeValues
  std::vector<double> times_base2;  // base 2 (Grid3D) BaseIterativeData/TimeValues
  int solutions = 0;                // FlowSolution_t nodes of the 3-D zone
  std::vector<int> grid_size;       // node counts of the 3-D zone
};
Records read_records(const std::filesystem::path& project);

// One node field of the 3-D zone in record `record` (1-based), i fastest; empty when missing.
std::vector<double> read_field(const std::filesystem::path& project, int record,
                               const std::string& name);
// One coordinate ("CoordinateX", ...) of the 3-D zone.
std::vector<double> read_coordinate(const std::filesystem::path& project, const std::string& name);

// Changes to a project file made with the CGNS library after `nelto make`, for a value that
// nelto refuses (a real that is not a finite number) or a change between two runs of one
// project: the real array `key` under the node at `parent` replaced; a condition replaced by a
// real, an integer or a text value; a condition removed.
void write_real_array(const std::filesystem::path& project, const std::string& parent,
                      const std::string& key, const std::vector<cgsize_t>& dimensions,
                      const std::vector<double>& values);
void write_real_condition(const std::filesystem::path& project, const std::string& key,
                          double value);
void write_integer_condition(const std::filesystem::path& project, const std::string& key,
                             int value);
void write_text_condition(const std::filesystem::path& project, const std::string& key,
                          const std::string& value);
void erase_condition(const std::filesystem::path& project, const std::string& key);
// The node attribute "Elevation" of an ni x nj plan grid replaced by `bed` (i fastest).
void write_node_bed(const std::filesystem::path& project, int ni, int nj,
                    const std::vector<double>& bed);
// A bed of ni x nj nodes at `low`, raised to `high` at the nodes i = i0..i1 (0-based) of the
// rows j = j0..nj-1: a block across the channel from j0 = 0, beside it otherwise.
std::vector<double> block_bed(int ni, int nj, double low, double high, int i0, int i1, int j0);

// A case name as a test name: every character that is not a letter or digit becomes '_'.
std::string test_name(std::string_view case_name);

}  // namespace les3d_test
