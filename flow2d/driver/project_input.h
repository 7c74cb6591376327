// Reading the case: command line, project file, mesh, calculation conditions and grid
// attributes, then the grouped and boundary conditions and the derived sediment constants.
#pragma once

#include <cmath>
#include <span>
#include <string>

#include "flow2d_state.h"

namespace flow2d {

// The result cadence of the project file, in steps.
struct RecordCadence {
  int first = 0;
  int interval = 0;
  int last = 0;
};

// Reads the whole case. `arguments` are the command-line arguments after the program name.
// Stores the project file's id in `file_id` (0 while it is not open) and fills the record
// cadence. Every failure writes its message and throws SolverStop.
void read_project_input(std::span<const std::string> arguments, int& file_id,
                        RecordCadence& cadence);

// The step of a time: ((t - t0) / dt * 1000 + 1) * 0.001 (single-precision 0.001), before
// truncation toward zero. An interval is the step of t0 + interval.
inline double step_value(double t, double t0, double dt) {
  return ((t - t0) / dt * 1000.0 + 1.0) * single_0_001;
}

// The truncated step of a value, refused by name when it does not fit 32 bits (or is not a
// number).
int checked_step(double value, const char* what);

// A file name from a condition, trailing blanks removed, resolved against the project
// file's folder when relative. A blank name stays blank.
std::string resolve_input_path(const std::string& name);

// Why the last host-library read failed, in capitals ("IS MISSING", "HAS THE WRONG TYPE",
// ...); empty after a good read.
std::string read_problem_text();

// What was wrong with "IR_FILE" when it could not be read (the host library's problem, in
// capitals), for the restart-file error; empty when it was read or not asked for.
inline std::string restart_input_name_problem;

// A string condition held whole (never cut to the 256-character buffer), trailing blanks
// removed; missing gives "".
std::string read_string_condition(const char* key);

// Says on the console how the run takes a value that acts as another, once per `what` and
// run (the first place it stands): one line at set-up, as " " + `line`.
void say_once(const std::string& what, const std::string& line);

// A number as the set-up lines write it (%.6G).
std::string number_text(double value);

}  // namespace flow2d
