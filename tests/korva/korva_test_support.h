// Helpers of the tsunami solver's tests over the shared test support (tests/common):
// scratch folders, project files made from TOML, in-process and out-of-process runs, and
// reading the records back with the CGNS library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch.h"

namespace korva_test {

// A fresh scratch folder of the shared test support, removed when the object goes.
using ScratchDir = testing_support::ScratchFolder;

// Writes CASE.toml text to `folder`/case.toml and makes `folder`/project.cgn from it in
// this process, through nelto's case library. Fails the current test when it is refused.
std::filesystem::path make_project(const std::filesystem::path& folder,
                                   const std::string& case_toml);
// The same through the real `nelto make` executable (end-to-end tests).
std::filesystem::path make_project_with_nelto(const std::filesystem::path& folder,
                                              const std::string& case_toml);

// A korva case on a structured 1-arc-minute grid at 142E 38N with uniform bed elevation,
// the given extra [conditions] lines (fault settings, run settings).
std::string basin_case(int ni, int nj, double elevation, const std::string& conditions);

struct RunResult {
  int status = -1;
  std::string output;  // standard output
};

// Runs the solver in this process with the given arguments, capturing standard output.
RunResult run_in_process(const std::vector<std::string>& arguments);

// Runs the solver executable with the given arguments (with a time limit), capturing
// standard output and standard error together.
RunResult run_executable(const std::vector<std::string>& arguments);

// As run_executable, with every file the solver writes limited to `max_bytes` (as on a full
// disk): a write past the limit fails with an error instead of ending the process.
RunResult run_executable_with_file_size_limit(const std::vector<std::string>& arguments,
                                              std::uintmax_t max_bytes);

// The lines of a console output, each split into its blank-separated words.
std::vector<std::vector<std::string>> words_of_lines(const std::string& output);

// The result records of a project file, read with the CGNS library.
struct Records {
  bool opened = false;
  std::vector<double> times;                // BaseIterativeData/TimeValues
  std::vector<std::string> solution_names;  // FlowSolution_t nodes, in order
};
Records read_records(const std::filesystem::path& project);

// One field of the record with the given 1-based index (i fastest), or empty.
std::vector<double> read_field(const std::filesystem::path& project, int record,
                               const std::string& name);

}  // namespace korva_test
