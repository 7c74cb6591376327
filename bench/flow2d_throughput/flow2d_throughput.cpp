// Time per step of the 2-D shallow-water solver on the largest rectangle its limits allow,
// beside the time per element of a STREAM-style triad a = b + s * c measured in the same run
// on arrays far larger than the caches, and the ratio of the two.
//
// The case, made as `nelto make` makes it (in this process): a rectangle of 157 x 157 cells
// of 10 m (24 964 nodes, 49 298 triangles), a bed rising from 2 m below the mean sea level at
// x = 0 to a beach that leaves about a third of the nodes dry, a 0.5 m hump of water, a tide
// on the x = 0 side, k-epsilon viscosity, Manning friction and wind; steps of 0.5 s.
//
// flow2d_throughput [steps [repetitions]]   (default 3 runs of 500 steps): each run is the
// whole solver; only its steps are timed, from the console's progress line of step 100 to
// that of the last step, so the span holds the every-100-step wet/dry tasks in proportion.
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "bench_common.h"
#include "case.h"
#include "flow2d_state.h"
#include "main_program.h"

namespace {

namespace fs = std::filesystem;
using bench::build_type;
using bench::Clock;
using bench::sanitized;

constexpr int cells = 157;
constexpr double cell_size = 10.0;  // m
constexpr double time_step = 0.5;   // s

double bed_at(double x, double y) {
  const double length = cells * cell_size;
  return -2.0 + 3.0 * x / length + 0.2 * std::sin(x / 90.0) * std::cos(y / 70.0);
}

double depth_at(double x, double y) {
  const double still = std::max(0.0, -bed_at(x, y));
  if (still == 0.0) return 0.0;
  const double dx = x - 400.0;
  const double dy = y - 785.0;
  return still + 0.5 * std::exp(-(dx * dx + dy * dy) / 10000.0);
}

void write_values(const fs::path& file, double (*f)(double, double)) {
  std::ofstream out(file);
  out.precision(17);
  for (int j = 0; j <= cells; ++j)
    for (int i = 0; i <= cells; ++i) out << f(cell_size * i, cell_size * j) << "\n";
}

// Writes the project file of a run of `steps` steps into `folder`; returns its path.
fs::path make_case(const fs::path& folder, int steps) {
  write_values(folder / "bed.txt", bed_at);
  write_values(folder / "depth.txt", depth_at);
  const double end = time_step * steps;
  std::string tide_nodes;
  for (int j = cells; j >= 0; --j) {
    tide_nodes += (j != cells ? ", " : "") + std::to_string(j * (cells + 1) + 1);
  }
  std::ostringstream t;
  t.precision(17);
  t << std::showpoint << "[conditions]\nTITLE = \"flow2d throughput\"\n"
    << "START_TIME = 0.0\nDLETA_T = " << time_step << "\nEND_TIME = " << end << "\n"
    << "NELTO_STR_TIME = " << end << "\nNELTO_DLT_TIME = " << end << "\n"
    << "ICON_01 = 1\nICON_03 = 0\nICON_04 = 0\nICON_05 = 0\nICON_07 = 0\nICON_09 = 1\n"
    << "ICON_10 = 0\nICON_11 = 0\nICON_12 = 0\nICON_13 = 0\nICON_14 = 1\nICON_15 = 0\n"
    << "ICON_16 = 0\nIBH_00 = 0\nWIND_MAG = 10.0\nWIND_DIR = 45.0\n"
    << "[grid]\ntype = \"triangles\"\nrectangle = { nx = " << cells << ", ny = " << cells
    << ", x0 = 0.0, y0 = 0.0, dx = " << cell_size << ", dy = " << cell_size << " }\n"
    << "[node_attributes]\nElevation = { file = \"bed.txt\" }\n"
    << "DEPTH_00 = { file = \"depth.txt\" }\n[cell_attributes]\nROUGH_MN = 0.025\n"
    << "[[boundary.IPON_PARM]]\nnodes = [" << tide_nodes << "]\nIPON_IN = 1\n"
    << "T_PERIOD = 600.0\nAMPLITUDE = 0.3\nPHASE_S = 0.0\nPHASE_E = 20.0\nAVRG_WELE = 0.0\n";
  const fs::path project = folder / "throughput.cgn";
  nelto::write_project(nelto::read_case_text(t.str(), folder, "throughput.toml"), project);
  return project;
}

// Standard output of the solver, dropped, with the time at which each progress line
// (" TIME STEP = ...") ends and the step it names.
class ProgressClock : public std::streambuf {
public:
  struct Mark {
    long step;
    Clock::time_point at;
  };
  std::vector<Mark> marks;

protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return 0;
    if (c != '\n') {
      line_.push_back(static_cast<char>(c));
      return c;
    }
    const auto now = Clock::now();
    static constexpr char head[] = " TIME STEP = ";
    if (line_.rfind(head, 0) == 0)
      marks.push_back({std::atol(line_.c_str() + sizeof head - 1), now});
    line_.clear();
    return c;
  }

private:
  std::string line_;
};

struct Spread {
  std::vector<double> values;
  double min() const { return *std::min_element(values.begin(), values.end()); }
  double max() const { return *std::max_element(values.begin(), values.end()); }
  double median() const {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int steps = argc > 1 ? std::max(200, std::atoi(argv[1]) / 100 * 100) : 500;
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

  const double load_before = bench::load_average();
  const double triad_before = bench::triad_seconds_per_element(std::size_t{20} << 20, 1, 5);

  const fs::path folder =
      fs::temp_directory_path() / ("flow2d_throughput_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path project = make_case(folder, steps);

  Spread ms_per_step;
  int elements = 0;
  int nodes = 0;
  int dry = 0;
  int available_first = 0;
  int available_last = 0;
  double checksum = 0.0;
  for (int r = 0; r < repetitions; ++r) {
    ProgressClock progress;
    std::streambuf* const old = std::cout.rdbuf(&progress);
    const int status = flow2d::run_2d_flow_solver(std::vector<std::string>{project.string()});
    std::cout.rdbuf(old);
    if (status != 0 || progress.marks.size() < 2 || progress.marks.back().step != steps) {
      std::fprintf(stderr,
                   "flow2d_throughput: the run ended with status %d after %zu progress lines\n",
                   status, progress.marks.size());
      fs::remove_all(folder);
      return 1;
    }
    const ProgressClock::Mark& first = progress.marks.front();
    const ProgressClock::Mark& last = progress.marks.back();
    const double seconds = std::chrono::duration<double>(last.at - first.at).count();
    ms_per_step.values.push_back(1e3 * seconds / static_cast<double>(last.step - first.step));
    if (r == 0) {
      const flow2d::HydraulicState& h = flow2d::hydraulics;
      elements = flow2d::mesh.element_count;
      nodes = flow2d::mesh.node_count;
      available_first = h.initial_available_element_count;
      available_last = h.available_element_count;
      for (int n = 1; n <= nodes; ++n) {
        dry += h.wet_flag(n) == 0 ? 1 : 0;
        checksum +=
            std::fabs(h.flow_depth(n)) + std::fabs(h.velocity_x(n)) + std::fabs(h.velocity_y(n));
      }
    }
  }
  fs::remove_all(folder);

  const double triad_after = bench::triad_seconds_per_element(std::size_t{20} << 20, 1, 5);
  const double load_after = bench::load_average();
  const double triad_ns = 1e9 * std::min(triad_before, triad_after);
  const double best = ms_per_step.min();

  std::printf("build type: %s%s\n", build_type, sanitized ? " (sanitizers on)" : "");
  std::printf(
      "problem size: %d nodes, %d triangles (%d available at the start, %d at the end, "
      "%d nodes dry at the end); %d repetitions of %d steps, timed from step 100\n",
      nodes, elements, available_first, available_last, dry, repetitions, steps);
  std::printf("machine load (1-minute average): %.2f before, %.2f after\n", load_before,
              load_after);
  std::printf("ms per step         min   median      max\n");
  std::printf("               %8.3f %8.3f %8.3f\n", best, ms_per_step.median(), ms_per_step.max());
  std::printf("time step: %.3f ms per step (best repetition), %.1f ns per triangle and step\n",
              best, 1e6 * best / elements);
  std::printf("triad a = b + s*c: %.3f ns per element (best of before and after: %.3f, %.3f)\n",
              triad_ns, 1e9 * triad_before, 1e9 * triad_after);
  std::printf("ratio: %.0f triad elements per step, %.1f per triangle and step\n",
              1e6 * best / triad_ns, 1e6 * best / triad_ns / elements);
  std::printf("(checksum of |h| + |u| + |v| of the first run: %.17g)\n", checksum);
  return 0;
}
