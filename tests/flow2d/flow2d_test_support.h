// Helpers of the 2-D solver's tests over the shared test-support library: cases on a
// rectangle, project files made in process, runs in this process and as a separate process.
#pragma once

#include <array>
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
// A run of `steps` steps of `dt` s from 0, with one record at its end.
RunSettings steps_of(double dt, int steps);

// The list "a, b, c" of node(j) for j from `first` to `last`, counting down when `last` is
// below `first`: a boundary's chain as its `nodes` key is written.
std::string node_chain(int first, int last, const std::function<int(int)>& node);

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

// Runs the solver executable from a small helper process and reports the solver's own peak
// resident size, however large this process has grown; standard output and error together
// in `output`.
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

// A triangle mesh: node coordinates (node k + 1 at index k) and triangles of node numbers.
struct Mesh {
  std::vector<double> x, y;
  std::vector<std::array<int, 3>> triangles;
};

// An irregular mesh on the rectangle [0, 10 nx] x [0, 10 ny]: interior nodes moved off the
// grid by up to `jitter` m, cells split along alternating diagonals.
Mesh irregular_mesh(int nx, int ny, double jitter = 3.0);

// Writes the mesh as `folder`/mesh.node and `folder`/mesh.ele (coordinates to 17 digits).
void write_mesh_files(const std::filesystem::path& folder, const Mesh& mesh);

// Water on the mesh of the last run in this process by the depths given: each triangle's
// area times the mean depth of its three nodes.
double water_of(const std::function<double(int)>& depth);

// Sets the solver's step observer for the life of the object (cleared at its end).
class WatchSteps {
public:
  explicit WatchSteps(std::function<void(int)> observer);
  ~WatchSteps();
  WatchSteps(const WatchSteps&) = delete;
  WatchSteps& operator=(const WatchSteps&) = delete;
};

}  // namespace flow2d_test
