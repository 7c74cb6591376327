// The life of a tsunami run: open and bind the project file, build the initial state,
// write the initial record, then step in time with the host's cancel and lock checks and a
// result record every "Interval" steps.
#include <cgnslib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console.h"
#include "initial_state.h"
#include "korva_state.h"
#include "neltolib.h"
#include "output_files.h"
#include "platform.h"

namespace korva {

void print_line(std::initializer_list<textfmt::Value> values) {
  std::cout << textfmt::list_line(values) << std::flush;
}

void stop_run(int exit_status, std::initializer_list<textfmt::Value> values) {
  throw SolverStop{exit_status, textfmt::list_line(values)};
}

namespace {

// Length of the project-path buffer the host hands over.
constexpr std::size_t project_path_length = 256;

// A record write that the host library reports as failed (status non-zero) stops the run:
// a run that went on would end as a success with its results missing.
void check_record_write(int ier, const std::string& what) {
  if (ier != 0) {
    stop_run(1, {"Error writing a result record: " + what + " failed with status " +
                 std::to_string(ier)});
  }
}

// Scales the four node fields into result_buffer one after the other and writes each.
void write_record_fields() {
  int ier = 0;
  const auto write = [&ier](const char* name) {
    CG_NELTO_WRITE_SOL_REAL_F(name, result_buffer.data(), ier);
    check_record_write(ier, std::string("\"") + name + "\"");
  };
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) result_buffer(i, j) = velocity_unit * east_velocity(i, j);
  write("VelocityX");
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) result_buffer(i, j) = velocity_unit * north_velocity(i, j);
  write("VelocityY");
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) result_buffer(i, j) = 1000.0 * eta(i, j);
  write("SElevation");
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) result_buffer(i, j) = -1000.0 * water_depth(i, j);
  write("Elevation");
}

// The record's time, then its fields.
void write_record() {
  int ier = 0;
  CG_NELTO_WRITE_SOL_TIME_F(model_time * time_unit, ier);
  check_record_write(ier, "the record time");
  write_record_fields();
}

// Waits while the host holds the project file: one second between checks while it answers
// "held", at once again on an answer that is neither held nor free. A wait says so once, so
// that a run that seems to stand still tells why.
void wait_for_lock(const std::string& project_path) {
  int flag = 0;
  bool said = false;
  for (;;) {
    NELTO_CHECK_LOCK_F(project_path, flag);
    if (flag == 0) return;
    if (flag == 1) {
      if (!said) {
        print_line({"Waiting: the project file is locked by a reader (" + project_path +
                    ".lock); the run goes on when it is released"});
        said = true;
      }
      platform::sleep_seconds(1);
    }
  }
}

// The open project file: closed when its owner goes, on every way out of the run.
class ProjectFile {
public:
  explicit ProjectFile(const std::string& path) {
    is_open_ = cg_open(path.c_str(), CG_MODE_MODIFY, &fid_) == CG_OK;
  }
  ProjectFile(const ProjectFile&) = delete;
  ProjectFile& operator=(const ProjectFile&) = delete;
  ~ProjectFile() { close(); }

  bool is_open() const { return is_open_; }
  int fid() const { return fid_; }
  // Closes the file now; false when the close failed (what was written may not be whole).
  bool close() {
    if (!is_open_) return true;
    is_open_ = false;
    int status = cg_close(fid_) == CG_OK ? 0 : 1;
    if (test_hooks::close_status_hook) test_hooks::close_status_hook(status);
    return status == 0;
  }

private:
  int fid_ = 0;
  bool is_open_ = false;
};

// The grid arrays reach index ni + 2 and nj + 2, which must stay representable, and the
// largest of them must have a size in bytes.
bool grid_fits_in_memory() {
  constexpr int largest_count = std::numeric_limits<int>::max() - 3;
  if (ni > largest_count || nj > largest_count) return false;
  std::size_t points = 0;
  std::size_t bytes = 0;
  return !__builtin_mul_overflow(static_cast<std::size_t>(ni) + 3, static_cast<std::size_t>(nj) + 3,
                                 &points) &&
         !__builtin_mul_overflow(points, sizeof(double), &bytes);
}

// The run from the command line to the last record. Every way out other than the normal
// end throws SolverStop; the project file closes as the exception leaves.
void run(std::span<const std::string> arguments) {
  std::string project_path;
  if (arguments.size() == 1) {
    project_path = arguments[0];
    if (project_path.size() > project_path_length) {
      stop_run(1, {"Project file path longer than 256 characters"});
    }
  } else {
    print_line({"Nargs Error"});
  }

  ProjectFile project(project_path);
  if (!project.is_open()) stop_run(1, {"*****Open error of cgns file*******"});
  int ier = 0;
  CG_NELTO_INIT_F(project.fid(), ier);
  if (ier != 0) stop_run(1, {"*****Initialize error of cgns file*******"});
  NELTO_INITOPTION_F(1, ier);

  CG_NELTO_GOTOGRIDCOORD2D_F(ni, nj, ier);
  print_line({"i,j=", static_cast<std::int64_t>(ni), static_cast<std::int64_t>(nj)});
  if (ni < 2 || nj < 2) stop_run(1, {"Grid error: at least 2 nodes are needed in each direction"});

  try {
    if (!grid_fits_in_memory()) throw std::bad_alloc();
    create_module_arrays();
  } catch (const std::exception&) {
    stop_run(1, {"Out of memory: the grid arrays cannot be created"});
  }

  // A project named through a symbolic link is the file the link names: its fault file is
  // looked for beside that file, where its side files are.
  project_folder = std::filesystem::path(output_files::project_path(project_path)).parent_path();
  setup_initial_state();

  // The run settings are read and checked before the initial record, so that a run refused
  // for them leaves no record behind.
  maxstp = read_integer_condition("Maxstp", "the number of time steps");
  const int interval =
      read_integer_condition("Interval", "the number of steps between result records");
  dlayer = read_integer_condition("Dlayer", "the width of the sponge layer in cells");
  damp = static_cast<double>(read_integer_condition("Damp", "the sponge coefficient"));
  // A negative coefficient turns the sponge's damping into a growth rate where the layers
  // of two sides meet.
  if (damp < 0.0) {
    stop_run(1, {"Damp must not be negative: the sponge coefficient, not " +
                 std::to_string(static_cast<int>(damp))});
  }
  if (interval == 0) stop_run(1, {"Interval must not be 0: steps between result records"});
  // A negative "Interval" k gives a record after every |k| steps; a "Maxstp" below 1 takes
  // no step, leaving the initial record only. The console says what such a value does.
  const long long record_every = std::llabs(static_cast<long long>(interval));
  if (interval < 0) {
    const std::string every = record_every == 1 ? "step" : std::to_string(record_every) + " steps";
    print_line({"Interval " + std::to_string(interval) + " acts as " +
                std::to_string(record_every) + ": a record after every " + every});
  }
  if (maxstp < 0) {
    print_line({"Maxstp " + std::to_string(maxstp) +
                " is below 1: no time step is taken, the initial record is the only one"});
  }

  keep_sponge_stable();

  // Initial record at time 0, outside the start/end bracket.
  write_record();

  print_line({"KORVA is working..."});
  const int steps = maxstp;
  bool cancelled = false;
  for (int n = 1; n <= steps; ++n) {
    int flag = 0;
    NELTO_CHECK_CANCEL_F(flag);
    if (flag == 1) {
      cancelled = true;
      break;
    }
    advance_time_step();
    if (n % record_every == 0) {
      // A state that has broken down is never written: the run stops before this record,
      // with the records before it kept.
      if (const std::string breakdown = state_breakdown(); !breakdown.empty()) {
        std::ostringstream seconds;
        seconds << model_time * time_unit;
        // The likely cause is named only where the grid shows it.
        const std::string note = depth_step_note();
        stop_run(1, {"Breakdown at step " + std::to_string(n) + " (time " + seconds.str() +
                     " s): " + breakdown + "; the run stops before this record." +
                     (note.empty() ? "" : " " + note)});
      }
      print_line({"time", model_time * time_unit, "s  (", static_cast<std::int64_t>(n), "/",
                  static_cast<std::int64_t>(maxstp), ")"});
      wait_for_lock(project_path);
      NELTO_WRITE_SOL_START_F(project_path, ier);
      check_record_write(ier, "the record start");
      write_record();
      NELTO_WRITE_SOL_END_F(project_path, ier);
      check_record_write(ier, "the record end");
    }
  }
  // A normal end and a cancel both close the file here: a failed close (the last records may
  // not be on disk) turns either into an error stop.
  const std::string cancel_line =
      cancelled ? textfmt::list_line({"Solver is stopped because the STOP button was clicked."})
                : std::string();
  if (!project.close()) {
    throw SolverStop{
        1, cancel_line + textfmt::list_line(
                             {"Error closing the project file: the last records may be lost"})};
  }
  if (cancelled) throw SolverStop{0, cancel_line};
}

}  // namespace

int run_tsunami_solver(std::span<const std::string> arguments) {
  platform::enable_flush_to_zero();
  std::optional<SolverStop> stop;
  try {
    run(arguments);
  } catch (const SolverStop& s) {
    stop = s;
  } catch (const std::bad_alloc&) {
    stop = SolverStop{1, textfmt::list_line({"Out of memory"})};
  } catch (const std::length_error&) {
    stop = SolverStop{1, textfmt::list_line({"Out of memory"})};
  } catch (const std::exception& e) {
    stop = SolverStop{1, textfmt::list_line({std::string("Error: ") + e.what()})};
  }
  release_module_arrays();
  // The project file is closed by now: the stop message is the run's last line.
  if (!stop) return 0;
  std::cout << stop->message << std::flush;
  return stop->exit_status;
}

}  // namespace korva
