// Time per cell and step of the tsunami time step on a 1000 x 1000 grid (records off),
// beside the time per element of a STREAM-style triad a = b + s * c measured in the same
// run on arrays far larger than the caches, and the ratio of the two.
//
// korva_throughput [steps [repetitions]]   (default 20 repetitions of 5 steps after 2
// warm-up steps): the time of each phase of the step and of the whole step, min / median /
// mean / max over the repetitions, in ns per cell and step, and the machine's load average
// before and after (on a shared machine the spread follows the load; many short
// repetitions give the steadiest minimum and median). The averaging and the gradient
// correction run in one sweep (each row is corrected right after its northern neighbour is
// averaged), so they are timed together.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "korva_state.h"
#include "platform.h"
#include "time_step.h"

namespace {

using bench::build_type;
using bench::Clock;
using bench::sanitized;
using bench::seconds_since;

// A 1000 x 1000 arc-minute grid off Japan: a deep basin rising to a shelf and a coast
// along the west edge, an island, a 2 m hump, sponge of 20 cells.
void set_up_case() {
  using namespace korva;
  release_module_arrays();
  ni = 1000;
  nj = 1000;
  create_module_arrays();
  const double step_deg = 1.0 / 60.0;
  dlon = step_deg * degree_to_radian;
  dlat = step_deg * degree_to_radian;
  double hmax = minimum_depth;
  for (int j = 0; j <= nj + 1; ++j) {
    for (int i = 0; i <= ni + 1; ++i) {
      const int ic = std::clamp(i, 1, ni);
      const int jc = std::clamp(j, 1, nj);
      node_lon(i, j) = (138.0 + (i - 1) * step_deg) * degree_to_radian;
      node_lat(i, j) = (30.0 + (j - 1) * step_deg) * degree_to_radian;
      double h = -0.2 + 6.0 * std::tanh(ic / 150.0) + 0.3 * std::sin(jc / 40.0);
      if ((ic - 600) * (ic - 600) + (jc - 500) * (jc - 500) < 900) h = -0.05;
      water_depth(i, j) = h;
      if (i == ic && j == jc) hmax = std::max(hmax, h);
    }
  }
  time_step_nd = grid_time_step(hmax, dlon, dlat);
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      if (water_depth(i, j) <= 0.0) continue;
      const double r2 = ((i - 400) * (i - 400) + (j - 450) * (j - 450)) / 900.0;
      eta(i, j) = 0.002 * std::exp(-r2);
    }
  }
  dlayer = 20;
  damp = 1.0;
  model_time = 0.0;
}

// Best time per element of a = b + s * c over arrays of n doubles, in ns (one thread).
double triad_ns_per_element(std::size_t n, int repeats) {
  return 1e9 * bench::triad_seconds_per_element(n, 1, repeats);
}

// The process's anonymous memory and the part of it on 2 MB pages, in MB (-1 when
// /proc/self/smaps_rollup cannot be read). The grid arrays ask for 2 MB pages, and whether
// the kernel finds them varies from run to run with the machine's free memory: a run with
// fewer of them is slower in every phase, so this is printed beside the figures.
struct PageUse {
  double anonymous_mb = -1.0;
  double huge_mb = -1.0;
};
PageUse page_use() {
  PageUse use;
  std::FILE* f = std::fopen("/proc/self/smaps_rollup", "r");
  if (f == nullptr) return use;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    double kb = 0.0;
    if (std::sscanf(line, "Anonymous: %lf kB", &kb) == 1) use.anonymous_mb = kb / 1024.0;
    if (std::sscanf(line, "AnonHugePages: %lf kB", &kb) == 1) use.huge_mb = kb / 1024.0;
  }
  std::fclose(f);
  return use;
}

// min / median / mean / max of a series.
struct Spread {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  double min() const { return *std::min_element(values.begin(), values.end()); }
  double max() const { return *std::max_element(values.begin(), values.end()); }
  double mean() const {
    double sum = 0.0;
    for (double v : values) sum += v;
    return sum / static_cast<double>(values.size());
  }
  double median() const {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) * 0.5;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  const double load_before = bench::load_average();
  platform::enable_flush_to_zero();

  const double triad_before = triad_ns_per_element(std::size_t{20} << 20, 5);

  set_up_case();
  for (int n = 0; n < 2; ++n) korva::advance_time_step();  // warm-up: work arrays, caches
  const double cells = static_cast<double>(korva::ni) * static_cast<double>(korva::nj);
  constexpr int phases = static_cast<int>(korva::StepPhase::count);
  Spread total;
  Spread phase[phases];
  double elapsed = 0.0;
  for (int r = 0; r < repetitions; ++r) {
    korva::StepPhaseTimes times;
    const auto start = Clock::now();
    for (int n = 0; n < steps; ++n) korva::advance_time_step(&times);
    const double seconds = seconds_since(start);
    elapsed += seconds;
    total.add(seconds * 1e9 / (cells * steps));
    for (int p = 0; p < phases; ++p) phase[p].add(times.seconds[p] * 1e9 / (cells * steps));
  }

  const double triad_after = triad_ns_per_element(std::size_t{20} << 20, 5);
  const double triad = std::min(triad_before, triad_after);

  const PageUse pages = page_use();
  double checksum = 0.0;
  for (double v : korva::eta.data()) checksum += std::fabs(v);
  std::printf("build type: %s%s\n", build_type, sanitized ? " (sanitizers on)" : "");
  std::printf(
      "problem size: grid %d x %d cells, %d repetitions of %d steps after 2 warm-up steps\n",
      korva::ni, korva::nj, repetitions, steps);
  std::printf("%d steps in %.3f s\n", repetitions * steps, elapsed);
  std::printf("load average (1 min): %.2f before, %.2f after, %u hardware threads\n", load_before,
              bench::load_average(), std::thread::hardware_concurrency());
  std::printf("2 MB pages: %.0f MB of %.0f MB anonymous memory\n", pages.huge_mb,
              pages.anonymous_mb);
  std::printf("ns per cell-step        min   median     mean      max\n");
  const auto print_spread = [](const char* name, const Spread& s) {
    std::printf("  %-15s %6.2f %8.2f %8.2f %8.2f\n", name, s.min(), s.median(), s.mean(), s.max());
  };
  for (int p = 0; p < phases; ++p) print_spread(korva::step_phase_names[p], phase[p]);
  print_spread("whole step", total);
  std::printf("time step: %.1f ns per cell-step (best repetition), median %.1f\n", total.min(),
              total.median());
  std::printf("triad a = b + s*c: %.3f ns per element (best of before and after: %.3f, %.3f)\n",
              triad, triad_before, triad_after);
  std::printf("ratio: %.1f triads per cell-step\n", total.min() / triad);
  std::printf("(checksum of |eta|: %.17g)\n", checksum);
  korva::release_module_arrays();
  return 0;
}
