/*
 * Builds project files for the solver's tests, runs the solver either in this process or as a
 * child process, and reads the written records back through the CGNS library. The project makers
 * write case.toml and then project.cgn beside it. The runners return a RunResult holding the exit
 * status and the captured text. The readers open the project read-only, use base 1 and zone 1, and
 * close it again before returning. When setup fails, the result is a test failure or an empty
 * value rather than an exception.
 */
#include "korva_test_support.h"

#include <cgnslib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <sstream>

#include "capture.h"
#include "korva_state.h"
#include "process.h"
#include "project.h"
#include "scratch.h"

namespace korva_test {

namespace fs = std::filesystem;

fs::path make_project(const fs::path& folder, const std::string& case_toml) {
  const fs::path project = folder / "project.cgn";
  testing_support::write_file(folder / "case.toml", case_toml);
  try {
    // The project path is returned even when the case is refused, so the test goes on and its
    // later reads come back empty.
    testing_support::make_project(case_toml, project);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the case was refused: " << e.what();
  }
  return project;
}

fs::path make_project_with_nelto(const fs::path& folder, const std::string& case_toml) {
  const fs::path case_file = folder / "case.toml";
  const fs::path project = folder / "project.cgn";
  testing_support::write_file(case_file, case_toml);
  const auto made = testing_support::make_project_with_nelto(NELTO_EXECUTABLE, case_file, project);
  EXPECT_EQ(made.exit_code, 0) << made.out << made.err;
  return project;
}

std::string basin_case(int ni, int nj, double elevation, const std::string& conditions) {
  std::ostringstream s;
  // Because std::fixed is set just before the elevation, 17 counts the digits after the point:
  // -4000.0 is written as -4000 followed by 17 zeros.
  s.precision(17);
  s << "[conditions]\n"
    << conditions << "\n"
    << "[grid]\n"
    << "type = \"structured\"\n"
    << "ni = " << ni << "\nnj = " << nj << "\n"
    << "x = { start = 142.0, step = 0.016666666666666666 }\n"
    << "y = { start = 38.0, step = 0.016666666666666666 }\n"
    << "[node_attributes]\n"
    << "Elevation = " << std::fixed << elevation << "\n";
  return s.str();
}

RunResult run_in_process(const std::vector<std::string>& arguments) {
  // Capture starts before the solver call, and the text must be taken while the capture object
  // still exists.
  const testing_support::CoutCapture capture;
  RunResult result;
  result.status = korva::run_tsunami_solver(arguments);
  result.output = capture.text();
  return result;
}

RunResult run_executable(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{KORVA_EXECUTABLE};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  testing_support::ProcessOptions options;
  options.time_limit = std::chrono::seconds(120);
  const auto run = testing_support::run_process(argv, options);
  // Standard error is appended after all of standard output, not interleaved with it.
  return {run.exit_code, run.out + run.err};
}

RunResult run_executable_with_file_size_limit(const std::vector<std::string>& arguments,
                                              std::uintmax_t max_bytes) {
  RunResult result;
  int out[2] = {-1, -1};
  // On a pipe or fork failure, the result keeps status -1 and empty output.
  if (::pipe(out) != 0) return result;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return result;
  }
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    // The size limit would otherwise end the solver with SIGXFSZ at the first write past it.
    std::signal(SIGXFSZ, SIG_IGN);
    // The current limits are read first so that only the soft limit is lowered and the hard limit
    // stays. If setrlimit refuses, the child exits with 126, which the parent reports as the
    // status.
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(max_bytes);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    ::alarm(120);  // a hung run ends with SIGALRM
    // execv needs mutable char pointers, so local copies of the program path and the words are
    // kept alive up to the call. If execv returns, the child exits with 127.
    std::vector<char*> argv;
    std::string program = KORVA_EXECUTABLE;
    std::vector<std::string> words(arguments);
    argv.push_back(program.data());
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent has closed its write end above; otherwise read would never see end of file after
  // the child exits.
  std::array<char, 4096> buffer{};
  for (;;) {
    // EINTR retries the read, while end of file or any other error ends the loop.
    const ssize_t n = ::read(out[0], buffer.data(), buffer.size());
    if (n > 0) {
      result.output.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal, such as SIGALRM after 120 s, gives -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Empty lines are kept as empty word lists, so indices match console line numbers.
std::vector<std::vector<std::string>> words_of_lines(const std::string& output) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    std::string word;
    while (words >> word) w.push_back(word);
    lines.push_back(w);
  }
  return lines;
}

Records read_records(const fs::path& project) {
  Records records;
  int fn = 0;
  if (cg_open(project.c_str(), CG_MODE_READ, &fn) != CG_OK) return records;
  records.opened = true;
  int nsols = 0;
  if (cg_nsols(fn, 1, 1, &nsols) == CG_OK) {
    for (int s = 1; s <= nsols; ++s) {
      // 33 bytes hold a CGNS name of up to 32 characters plus its terminator.
      char name[33] = {};
      CGNS_ENUMT(GridLocation_t) location{};
      cg_sol_info(fn, 1, 1, s, name, &location);
      records.solution_names.emplace_back(name);
    }
  }
  char biter_name[33] = {};
  int steps = 0;
  // cg_goto positions the library at base 1's iterative data, which cg_narrays and cg_array_info
  // then read.
  if (cg_biter_read(fn, 1, biter_name, &steps) == CG_OK && steps > 0 &&
      cg_goto(fn, 1, "BaseIterativeData_t", 1, "end") == CG_OK) {
    int narrays = 0;
    cg_narrays(&narrays);
    for (int a = 1; a <= narrays; ++a) {
      char name[33] = {};
      CGNS_ENUMT(DataType_t) type{};
      int dim = 0;
      cgsize_t size[12] = {};
      cg_array_info(a, name, &type, &dim, size);
      if (std::string(name) == "TimeValues") {
        // size[0] is the number of stored times, and they are read as doubles whatever their
        // stored type.
        records.times.resize(static_cast<std::size_t>(size[0]));
        cg_array_read_as(a, CGNS_ENUMV(RealDouble), records.times.data());
      }
    }
  }
  cg_close(fn);
  return records;
}

std::vector<double> read_field(const fs::path& project, int record, const std::string& name) {
  std::vector<double> values;
  int fn = 0;
  if (cg_open(project.c_str(), CG_MODE_READ, &fn) != CG_OK) return values;
  char zone_name[33] = {};
  cgsize_t size[9] = {};
  if (cg_zone_read(fn, 1, 1, zone_name, size) == CG_OK) {
    cgsize_t rmin[2] = {1, 1};
    // For a structured two-dimensional zone, size[0] and size[1] are the vertex counts along i and
    // j, so this range covers the whole zone.
    cgsize_t rmax[2] = {size[0], size[1]};
    values.resize(static_cast<std::size_t>(size[0] * size[1]));
    if (cg_field_read(fn, 1, 1, record, name.c_str(), CGNS_ENUMV(RealDouble), rmin, rmax,
                      values.data()) != CG_OK) {
      // A failed read returns empty, the same as an unopened file or zone.
      values.clear();
    }
  }
  cg_close(fn);
  return values;
}

}  // namespace korva_test
