/*
 * Builds test cases for the 2-D solver as text, turns them into project files, runs the solver and
 * reads back what it left. Case text comes from conditions_text followed by rectangle_case, or by
 * mesh files from irregular_mesh and write_mesh_files, and make_project turns it into a project
 * file. A case can run three ways: run_in_process, run_executable, or run_measured through a
 * helper that reports peak memory. Only run_in_process leaves the solver's global tables in this
 * process, which water_of and the observer set by WatchSteps depend on.
 */
#include "flow2d_test_support.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cmath>
#include <iostream>
#include <sstream>
#include <utility>

#include "flow2d_state.h"
#include "main_program.h"

namespace flow2d_test {

namespace fs = std::filesystem;

fs::path make_project(const fs::path& folder, const std::string& case_toml,
                      const std::string& name) {
  return testing_support::make_project(case_toml, folder / name);
}

// The end time is written with 17 significant digits and a decimal point: dt 0.5 and 10 steps give
// "5.0000000000000000". Record start and interval both equal that end, so exactly one record falls
// at the last step.
RunSettings steps_of(double dt, int steps) {
  RunSettings s;
  s.time_step = dt;
  std::ostringstream end;
  end.precision(17);
  end << std::showpoint << dt * steps;
  s.end_time = end.str();
  s.record_start = dt * steps;
  s.record_interval = dt * steps;
  return s;
}

std::string conditions_text(const RunSettings& s) {
  std::ostringstream t;
  t.precision(17);
  // ICON_01 is 1 only when no print file is named.
  t << std::showpoint << "[conditions]\nTITLE = \"test case\"\n"
    << "START_TIME = " << s.start_time << "\n"
    << "DLETA_T = " << s.time_step << "\n"
    << "END_TIME = " << s.end_time << "\n"
    << "NELTO_STR_TIME = " << s.record_start << "\n"
    << "NELTO_DLT_TIME = " << s.record_interval << "\n"
    << "ICON_01 = " << (s.print_file.empty() ? 1 : 0) << "\n"
    << "ICON_03 = 0\nICON_04 = 0\nICON_05 = 0\nICON_09 = 1\nICON_13 = 0\n";
  // The other switches the solver needs, off unless the further lines set them.
  for (const char* key :
       {"ICON_07", "ICON_10", "ICON_11", "ICON_12", "ICON_14", "ICON_15", "ICON_16", "IBH_00"}) {
    // A key already present in `extra` as "KEY =" is not written again, so setting ICON_14 = 1
    // there never produces a second ICON_14 line.
    if (s.extra.find(std::string(key) + " =") == std::string::npos) t << key << " = 0\n";
  }
  if (!s.print_file.empty()) {
    // One print of the tables, at the end (a print time the run never reaches is refused).
    t << "PRINT_FILE = \"" << s.print_file << "\"\nPS_TIME = " << s.end_time
      << "\nPDL_TIME = 1000.0\n";
  }
  // The caller's extra lines come last, after every default.
  t << s.extra << "\n";
  return t.str();
}

std::string node_chain(int first, int last, const std::function<int(int)>& node) {
  // Counting down when `last` is below `first`: first 2, last 0 gives "node(2), node(1), node(0)".
  // When first equals last, the list holds a single entry.
  const int step = last < first ? -1 : 1;
  std::string text;
  for (int j = first;; j += step) {
    text += (j != first ? ", " : "") + std::to_string(node(j));
    if (j == last) return text;
  }
}

std::string rectangle_case(int nx, int ny, double depth, const std::string& conditions) {
  std::ostringstream t;
  t.precision(17);
  t << conditions << "\n[grid]\ntype = \"triangles\"\n"
    << "rectangle = { nx = " << nx << ", ny = " << ny
    << ", x0 = 0.0, y0 = 0.0, dx = 10.0, dy = 10.0 }\n"
    << "[node_attributes]\nElevation = 0.0\nDEPTH_00 = " << std::showpoint << depth << "\n"
    << "[cell_attributes]\nROUGH_MN = 0.025\n";
  return t.str();
}

RunResult run_in_process(const std::vector<std::string>& arguments) {
  // The solver turns on flush-to-zero for its process; the tests that follow in this process
  // (making meshes with coordinates near the underflow, for one) get their own mode back.
  std::fenv_t floating_point;
  // The environment is saved before the run so that both the normal and the throwing paths can
  // restore it, together with std::cout's buffer.
  std::fegetenv(&floating_point);
  std::ostringstream captured;
  std::streambuf* const old = std::cout.rdbuf(captured.rdbuf());
  RunResult result;
  try {
    result.status = flow2d::run_2d_flow_solver(arguments);
  } catch (...) {
    std::cout.rdbuf(old);
    std::fesetenv(&floating_point);
    throw;
  }
  std::cout.rdbuf(old);
  std::fesetenv(&floating_point);
  result.output = captured.str();
  return result;
}

RunResult run_executable(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{FLOW2D_EXECUTABLE};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const testing_support::ProcessResult r = testing_support::run_process(argv);
  // Peak resident size is not measured here and stays 0.
  return {r.exit_code, r.out, r.err, 0};
}

RunResult run_measured(const std::vector<std::string>& arguments) {
  RunResult result;
  const ScratchFolder scratch;
  const fs::path report = scratch / "peak_rss_kb";
  int fds[2];
  // If the pipe cannot be made, the result keeps status -1 and empty output.
  if (::pipe(fds) != 0) return result;
  std::vector<std::string> argv{PEAK_RESIDENT_EXECUTABLE, report.string(), FLOW2D_EXECUTABLE};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  // The child sends both standard output and standard error into the pipe. If execv fails, it
  // exits with status 127.
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // The parent closes its copy of the write end first. Otherwise read would never see end-of-file
  // once the child exits.
  std::array<char, 4096> buffer{};
  ssize_t n = 0;
  while ((n = ::read(fds[0], buffer.data(), buffer.size())) > 0) {
    result.output.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives status -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The helper writes the solver's peak size in kB to `report`; if nothing can be parsed from it,
  // peak_rss_kb holds 0.
  std::istringstream(read_file(report)) >> result.peak_rss_kb;
  return result;
}

Records read_records(const fs::path& project) {
  Records records;
  try {
    const ProjectRecords file(project);
    // `opened` is set before times() is read, so if times() throws, `opened` stays true with no
    // times.
    records.opened = true;
    records.times = file.times();
  } catch (const std::exception&) {
  }
  return records;
}

std::string refusal(const std::string& line) {
  return "\n\n\n " + line + "\n\n     GOOD LUCK  !!\nINPUT DATA ERROR\n";
}

void expect_refusals(const std::vector<Refusal>& cases) {
  ScratchFolder dir;
  for (const Refusal& c : cases) {
    const fs::path folder = dir / c.name;
    fs::create_directories(folder);
    const fs::path project = c.make(folder);
    const RunResult run = run_executable({project.string()});
    EXPECT_NE(run.status, 0) << c.name << "\n" << run.output;
    EXPECT_TRUE(run.output.ends_with(c.tail)) << c.name << "\n" << run.output;
    // A refused input must still leave a project file that opens.
    EXPECT_TRUE(read_records(project).opened) << c.name;
  }
}

fs::path make_example(const fs::path& folder, const std::vector<std::string>& files,
                      const std::string& project_name) {
  const fs::path examples = fs::path(FLOW2D_SOURCE_DIR) / "examples";
  // copy_file without options throws when the target already exists, so each call needs a fresh
  // folder.
  for (const std::string& name : files) fs::copy_file(examples / name, folder / name);
  const fs::path project = folder / project_name;
  const testing_support::ProcessResult made = testing_support::run_process(
      {NELTO_EXECUTABLE, "make", (folder / files.front()).string(), "-o", project.string()});
  if (made.exit_code != 0) {
    ADD_FAILURE() << "nelto make " << files.front() << ": " << made.err;
    return {};
  }
  return project;
}

Mesh irregular_mesh(int nx, int ny, double jitter) {
  Mesh m;
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i <= nx; ++i) {
      double x = 10.0 * i;
      double y = 10.0 * j;
      // Only interior nodes are jittered, so the outline stays the exact rectangle.
      if (i > 0 && i < nx && j > 0 && j < ny) {
        x += jitter * std::sin(1.7 * i + 2.3 * j);
        y += jitter * std::cos(2.9 * i - 1.1 * j);
      }
      m.x.push_back(x);
      m.y.push_back(y);
    }
  }
  // Node numbers run from 1, row by row: with nx = 2, node(1, 1) = 1 * 3 + 1 + 1 = 5.
  auto node = [nx](int i, int j) { return j * (nx + 1) + i + 1; };
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      // Alternating the diagonal by the parity of i + j gives the alternating split. On the
      // unjittered grid, every triangle is listed anticlockwise.
      if ((i + j) % 2 == 0) {
        m.triangles.push_back({node(i, j), node(i + 1, j), node(i + 1, j + 1)});
        m.triangles.push_back({node(i, j), node(i + 1, j + 1), node(i, j + 1)});
      } else {
        m.triangles.push_back({node(i, j), node(i + 1, j), node(i, j + 1)});
        m.triangles.push_back({node(i + 1, j), node(i + 1, j + 1), node(i, j + 1)});
      }
    }
  }
  return m;
}

void write_mesh_files(const fs::path& folder, const Mesh& mesh) {
  std::ostringstream node;
  node.precision(17);
  node << mesh.x.size() << " 2 0 0\n";
  for (std::size_t k = 0; k < mesh.x.size(); ++k)
    node << k + 1 << " " << mesh.x[k] << " " << mesh.y[k] << "\n";
  std::ostringstream ele;
  ele << mesh.triangles.size() << " 3 0\n";
  for (std::size_t k = 0; k < mesh.triangles.size(); ++k) {
    const std::array<int, 3>& t = mesh.triangles[k];
    ele << k + 1 << " " << t[0] << " " << t[1] << " " << t[2] << "\n";
  }
  write_file(folder / "mesh.node", node.str());
  write_file(folder / "mesh.ele", ele.str());
}

double water_of(const std::function<double(int)>& depth) {
  using flow2d::mesh;
  double v = 0.0;
  // Reads the solver's global mesh and geometry, so it is meaningful only after a run_in_process.
  // `depth` is called with node numbers starting at 1.
  for (int e = 1; e <= mesh.element_count; ++e) {
    v += flow2d::geometry.element_area(e) *
         (depth(mesh.element_node1(e)) + depth(mesh.element_node2(e)) +
          depth(mesh.element_node3(e))) /
         3.0;
  }
  return v;
}

WatchSteps::WatchSteps(std::function<void(int)> observer) {
  flow2d::set_step_observer(std::move(observer));
}

// Clearing the observer keeps later runs from calling a function whose captured locals are gone.
WatchSteps::~WatchSteps() { flow2d::set_step_observer({}); }

}  // namespace flow2d_test
