// Helpers of the 2-D solver's tests over the shared test-support library: cases on a
// rectangle, project files made in process, runs in this process and as a separate process.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "process.h"
#include "project.h"
#include "records.h"
#include "scratch.h"

namespace flow2d_test {

using testing_support::lines_of;
using testing_support::ProjectRecords;
using testing_support::read_file;
using testing_support::ScratchFolder;
using testing_support::write_file;

// Makes `folder`/`name` from the case text (files the case names are looked for in
// `folder`).
std::filesystem::path make_project(const std::filesystem::path& folder,
                                   const std::string& case_toml,
                                   const std::string& name = "project.cgn");

// The run settings of a case: times in seconds; the print file is off unless `print_file`
// names one.
struct RunSettings {
  double start_time = 0.0;
  double time_step = 1.0;
  std::string end_time = "10.0";  // as written in the case (an integer to test that)
  double record_start = 0.0;
  double record_interval = 1.0;
  std::string print_file;  // empty: "ICON_01" = 1
  std::string extra;       // further [conditions] lines
};
std::string conditions_text(const RunSettings& settings);

// A case on the rectangle of nx x ny cells (dx = dy = 10 m), flat bed at 0 and the given
// initial depth, with the given conditions text.
std::string rectangle_case(int nx, int ny, double depth, const std::string& conditions);

struct RunResult {
  int status = -1;
  std::string output;    // standard output
  std::string errors;    // standard error (a process)
  long peak_rss_kb = 0;  // largest resident size (run_measured only)
};

// Runs the solver in this process, capturing standard output.
RunResult run_in_process(const std::vector<std::string>& arguments);

// Runs the solver executable with a time limit.
RunResult run_executable(const std::vector<std::string>& arguments);

// Runs the solver executable and reports its peak resident size (wait4); standard output
// and error together in `output`.
RunResult run_measured(const std::vector<std::string>& arguments);

// Record times of a project file; `opened` false when it cannot be opened.
struct Records {
  bool opened = false;
  std::vector<double> times;
};
Records read_records(const std::filesystem::path& project);

// How the console output of an input refused at start-up ends: the message line, then the
// stop.
std::string refusal(const std::string& line);

// A refused input: the case's name, how it makes its project file in the folder given, and
// how the solver's console output must end.
struct Refusal {
  std::string name;
  std::function<std::filesystem::path(const std::filesystem::path&)> make;
  std::string tail;
};

// Runs each case through the executable in a folder of its own: non-zero status, the output
// ending with the case's tail, the project file still readable.
void expect_refusals(const std::vector<Refusal>& cases);

// Copies an example case and the files it names (the case first) from examples/ into
// `folder` and makes its project file `project_name` there with nelto; an empty path (and a
// test failure) when nelto refuses it.
std::filesystem::path make_example(const std::filesystem::path& folder,
                                   const std::vector<std::string>& files,
                                   const std::string& project_name);

}  // namespace flow2d_test
