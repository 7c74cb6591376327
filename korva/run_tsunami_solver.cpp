// The life of a tsunami run: open and bind the project file, build the initial state,
// write the initial record, then step in time with the host's cancel and lock checks and a
// result record every "Interval" steps.
#include <cgnslib.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console.h"
#include "initial_state.h"
#include "korva_state.h"
#include "neltolib.h"
#include "platform.h"

namespace korva {

void print_line(std::initializer_list<textfmt::Value> values) {
  std::cout << textfmt::list_line(values) << std::flush;
}

namespace {

// Length of the project-path buffer the host hands over.
constexpr std::size_t project_path_length = 256;

// Scales the four node fields into result_buffer one after the other and writes each.
void write_record_fields() {
  int ier = 0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) result_buffer(i, j) = velocity_unit * east_velocity(i, j);
  CG_NELTO_WRITE_SOL_REAL_F("VelocityX", result_buffer.data(), ier);
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) result_buffer(i, j) = velocity_unit * north_velocity(i, j);
  CG_NELTO_WRITE_SOL_REAL_F("VelocityY", result_buffer.data(), ier);
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) result_buffer(i, j) = 1000.0 * eta(i, j);
  CG_NELTO_WRITE_SOL_REAL_F("SElevation", result_buffer.data(), ier);
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) result_buffer(i, j) = -1000.0 * water_depth(i, j);
  CG_NELTO_WRITE_SOL_REAL_F("Elevation", result_buffer.data(), ier);
}

// Waits while the host holds the project file: one second between checks while it answers
// "held", at once again on an answer that is neither held nor free.
void wait_for_lock(const std::string& project_path) {
  int flag = 0;
  for (;;) {
    NELTO_CHECK_LOCK_F(project_path, flag);
    if (flag == 0) return;
    if (flag == 1) platform::sleep_seconds(1);
  }
}

// The project file, closed on every way out once it is open.
class ProjectFile {
public:
  ~ProjectFile() { close(); }
  bool open(const std::string& path) {
    is_open_ = cg_open(path.c_str(), CG_MODE_MODIFY, &fid_) == CG_OK;
    return is_open_;
  }
  void close() {
    if (is_open_) cg_close(fid_);
    is_open_ = false;
  }
  int fid() const { return fid_; }

private:
  int fid_ = 0;
  bool is_open_ = false;
};

int run(std::span<const std::string> arguments) {
  platform::enable_flush_to_zero();

  std::string project_path;
  if (arguments.size() == 1) {
    project_path = arguments[0];
    if (project_path.size() > project_path_length) {
      print_line({"Project file path longer than 256 characters"});
      return 1;
    }
  } else {
    print_line({"Nargs Error"});
  }

  ProjectFile project;
  if (!project.open(project_path)) {
    print_line({"*****Open error of cgns file*******"});
    return 1;
  }
  int ier = 0;
  CG_NELTO_INIT_F(project.fid(), ier);
  if (ier != 0) {
    project.close();
    print_line({"*****Initialize error of cgns file*******"});
    return 1;
  }
  NELTO_INITOPTION_F(1, ier);

  try {
    CG_NELTO_GOTOGRIDCOORD2D_F(ni, nj, ier);
    print_line({"i,j=", static_cast<std::int64_t>(ni), static_cast<std::int64_t>(nj)});
    if (ni < 2 || nj < 2) {
      project.close();
      print_line({"Grid error: at least 2 nodes are needed in each direction"});
      return 1;
    }

    // The arrays reach index ni + 2 and nj + 2, which must stay representable.
    constexpr int largest_count = std::numeric_limits<int>::max() - 3;
    try {
      if (ni > largest_count || nj > largest_count) throw std::bad_alloc();
      create_module_arrays();
    } catch (const std::exception&) {
      project.close();
      print_line({"Out of memory: the grid arrays cannot be created"});
      return 1;
    }

    project_folder = std::filesystem::path(project_path).parent_path();
    setup_initial_state();

    // Initial record at time 0, outside the start/end bracket.
    CG_NELTO_WRITE_SOL_TIME_F(model_time * time_unit, ier);
    write_record_fields();

    int interval = 0;
    int damp_value = 0;
    CG_NELTO_READ_INTEGER_F("Maxstp", maxstp, ier);
    CG_NELTO_READ_INTEGER_F("Interval", interval, ier);
    CG_NELTO_READ_INTEGER_F("Dlayer", dlayer, ier);
    CG_NELTO_READ_INTEGER_F("Damp", damp_value, ier);
    damp = static_cast<double>(damp_value);
    if (interval == 0) {
      project.close();
      print_line({"Interval must not be 0: steps between result records"});
      return 1;
    }

    print_line({"KORVA is working..."});
    const int steps = maxstp;
    for (int n = 1; n <= steps; ++n) {
      int flag = 0;
      NELTO_CHECK_CANCEL_F(flag);
      if (flag == 1) {
        project.close();
        print_line({"Solver is stopped because the STOP button was clicked."});
        return 0;
      }
      advance_time_step();
      if (n % interval == 0) {
        print_line({"time", model_time * time_unit, "s  (", static_cast<std::int64_t>(n), "/",
                    static_cast<std::int64_t>(maxstp), ")"});
        wait_for_lock(project_path);
        NELTO_WRITE_SOL_START_F(project_path, ier);
        CG_NELTO_WRITE_SOL_TIME_F(model_time * time_unit, ier);
        write_record_fields();
        NELTO_WRITE_SOL_END_F(project_path, ier);
      }
    }
  } catch (const SolverStop& stop) {
    project.close();
    return stop.exit_status;
  } catch (const std::bad_alloc&) {
    project.close();
    print_line({"Out of memory"});
    return 1;
  } catch (const std::length_error&) {
    project.close();
    print_line({"Out of memory"});
    return 1;
  } catch (const std::exception& e) {
    project.close();
    print_line({std::string("Error: ") + e.what()});
    return 1;
  }

  project.close();
  return 0;
}

}  // namespace

int run_tsunami_solver(std::span<const std::string> arguments) {
  const int status = run(arguments);
  release_module_arrays();
  return status;
}

}  // namespace korva
