// Throughput of the 3-D large-eddy solver's time step and of its pressure solve.
//
// A periodic flume 3.2 m x 1.6 m x 0.2 m over a sinusoidal bed (dunes 0.8 m long, crests
// across the flume, a gentle cross-flume wave on top), 256 x 128 x 128 cells, fixed dt, the
// example case's physics and smoother settings, a fixed number of multigrid cycles per step
// ("epsItm" 0), no output. It reports
//   - cell-steps per second of whole steps for 1, 2, 4 and 8 threads, with the time of the
//     predictor, the pressure solve and the rest of the step, and the processor time per
//     wall-clock second (below the thread count when other work shares the cores);
//   - the pressure solve alone: the residual reduction factor per cycle and the cost of a
//     cycle in work units (1 work unit = one line-smoothing sweep of the finest level, timed),
//     with the cycle settings of the example case (V-cycle, "igammaItm" 1, 2 + 2 sweeps) and
//     with "igammaItm" 2, on this grid and on the same flume with a half and a quarter of the
//     cells in each direction (the factor must not grow with the grid), on one thread;
//   - the STREAM triad bandwidth a = b + s c measured in this run with the same thread
//     counts, and the fraction of it that the smoothing sweeps reach (a sweep reads phi and
//     rhs and writes phi: 24 bytes per cell, as the triad moves 24 bytes per element).
//
// les3d_throughput [divisor [steps]]: the grid is 256/d x 128/d x 128/d (d a power of two,
// default 1) and each thread count runs `steps` steps (default 4) after one warm-up step.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "boundary_m.h"
#include "correction_m.h"
#include "fields_m.h"
#include "flagdeter_m.h"
#include "forces_m.h"
#include "immersing_m.h"
#include "main_program.h"
#include "multigridp_m.h"
#include "smagorinsky_m.h"
#include "velocity_m.h"
#include "wall_m.h"

namespace {

using bench::build_type;
using bench::Clock;
using bench::sanitized;
using bench::seconds_since;
using bench::triad_seconds_per_element;
using namespace les3d;

constexpr int thread_counts[] = {1, 2, 4, 8};
// Cycles of every step's pressure solve: "kpoismaxItm" 2 with "epsItm" 0 gives 3.
constexpr int step_kpoismax = 2;
// Cycles of the pressure solve alone, whose residuals give the factor per cycle.
constexpr int measured_cycles = 6;

// Flume size and the bed.
constexpr double length = 3.2, width = 1.6, depth = 0.2;
double bed_elevation(double x, double y) {
  const double two_pi = 2.0 * std::numbers::pi;
  return 0.02 + 0.015 * std::sin(two_pi * x / 0.8) + 0.005 * std::sin(two_pi * y / width);
}

// The field set of an ni x nj x nk grid over the flume, set up as the main program does for a
// case with the example's conditions (periodic sides, free-slip top, 40 cm/s mean start
// velocity with the random perturbation, sand bed, V(2,2) cycles), fixed dt.
void set_up_case(int ni, int nj, int nk) {
  reset_module_data();
  set_floating_point_mode();
  imax = ni;
  jmax = nj;
  kmax = nk;
  xmin = 0.0;
  xmax = length;
  ymin = 0.0;
  ymax = width;
  zmin = 0.0;
  zmax = depth;
  dx = (xmax - xmin) / imax;
  dy = (ymax - ymin) / jmax;
  dz = (zmax - zmin) / kmax;
  visc = 1.0e-6;
  dens = 1000.0;
  gravity = 9.81;
  discharge = 0.4 * width * depth;
  dt = 0.002;
  store_boundary_types(0, 0, 0);
  LEVELCOUNT();
  ALLOCATION();
  iinitial = 0;
  iperturb = 1;
  amplitude = 0.01;
  INITIAL();
  hydro::Table2D<double> zbnode(0, imax, 0, jmax);
  for (int j = 0; j <= jmax; ++j) {
    for (int i = 0; i <= imax; ++i) zbnode(i, j) = bed_elevation(i * dx, j * dy);
  }
  cell_centre_bed(zbnode);
  FLAGDETER();
  ibed = 1;
  dgrain = 1.0;
  cs = 0.1;
  iibm = 1;
  igamma = 1;
  ipres = 2;
  iposts = 2;
  kpoismax = step_kpoismax;
  eps = 0.0;
}

void velocity_ghosts() {
  BOUNDARYU();
  BOUNDARYV();
  BOUNDARYW();
}

// The predictor of a step, as the time loop runs it (no side walls: the sides are periodic;
// ZEROSOLID only runs for dt < 0.0008).
void predictor() {
  SMAGORINSKY();
  FORCES();
  XVELOCITY();
  YVELOCITY();
  ZVELOCITY();
  IMMERSING();
  velocity_ghosts();
}

struct StepTimes {
  double predictor = 0.0, pressure = 0.0, rest = 0.0;
  double total() const { return predictor + pressure + rest; }
};

// One whole step of the time loop without progress lines and outputs.
void step_once(StepTimes& times) {
  step = step + 1;
  les3d::time = les3d::time + dt;
  auto start = Clock::now();
  predictor();
  times.predictor += seconds_since(start);
  start = Clock::now();
  int npois = 0;
  POISSONP(npois);
  times.pressure += seconds_since(start);
  start = Clock::now();
  CORRECTION();
  velocity_ghosts();
  DIVERGENCE();
  IMMERSING();
  velocity_ghosts();
  SMAGORINSKY();
  FLAGDETER();
  SAVEPREVIOUS();
  times.rest += seconds_since(start);
}

// Best time of one line-smoothing sweep of level 0.
double sweep_seconds(int repeats) {
  double best = 1e30;
  for (int r = 0; r < repeats; ++r) {
    const auto start = Clock::now();
    SMOOTHINGP(0, 1);
    best = std::min(best, seconds_since(start));
  }
  return best;
}

struct CycleFigures {
  std::vector<double> norms;  // relative residual before and after each cycle
  double mean_factor = 0.0;   // geometric mean over the cycles above round-off
  double last_factor = 0.0;
  double cycle_seconds = 0.0;  // mean time of a cycle with its residual
};

// The pressure equation of the step after the predictor, solved from phi = 0 with
// `measured_cycles` cycles of the given gamma (2 + 2 sweeps).
CycleFigures pressure_cycles(int gamma) {
  SOURCEP();
  for (int l = lmin; l <= 0; ++l) mglevel(l).phi.fill(0.0);
  double norm0 = 0.0;
  DIVNORMP(0, norm0);
  CycleFigures f;
  f.norms.push_back(1.0);
  const auto start = Clock::now();
  for (int n = 0; n < measured_cycles; ++n) {
    MULTIGRIDP(0, gamma, ipres, iposts, coarsest_sweeps);
    OPERATORP(0);
    RESIDUALP(0);
    double rn = 0.0;
    RESNORMP(0, rn);
    f.norms.push_back(rn / norm0);
  }
  f.cycle_seconds = seconds_since(start) / measured_cycles;
  // Factors count only while the residual stays well above round-off.
  int used = 0;
  while (used < measured_cycles && f.norms[static_cast<std::size_t>(used) + 1] > 1e-11) ++used;
  used = std::max(used, 1);
  f.mean_factor = std::pow(f.norms[static_cast<std::size_t>(used)], 1.0 / used);
  f.last_factor =
      f.norms[static_cast<std::size_t>(used)] / f.norms[static_cast<std::size_t>(used) - 1];
  return f;
}

// The pressure solve alone on an ni x nj x nk grid of the flume, after one whole step and the
// next step's predictor: factors and work units for gamma 1 and 2, on `threads` threads.
void report_pressure_solve(int ni, int nj, int nk, int threads) {
  omp_set_num_threads(threads);
  set_up_case(ni, nj, nk);
  StepTimes ignored;
  step_once(ignored);
  predictor();
  const double work_unit = sweep_seconds(3);
  std::printf("pressure solve alone, %d x %d x %d cells (%d levels), %d threads, from phi = 0;\n",
              ni, nj, nk, 1 - lmin, threads);
  std::printf("  1 work unit = one line-smoothing sweep of the finest level = %.4f s\n", work_unit);
  for (const int gamma : {1, 2}) {
    const CycleFigures f = pressure_cycles(gamma);
    std::printf("  igamma %d, ipres %d, iposts %d%s:\n", gamma, ipres, iposts,
                gamma == 1 ? " (the example case's cycle settings)" : "");
    std::printf("    relative residual after each cycle:");
    for (std::size_t n = 1; n < f.norms.size(); ++n) std::printf(" %.2e", f.norms[n]);
    std::printf("\n    factor per cycle: %.4f (geometric mean), %.4f (last cycle)\n", f.mean_factor,
                f.last_factor);
    const double units = f.cycle_seconds / work_unit;
    std::printf("    %.3f s per cycle = %.2f work units; %.2f work units per tenfold reduction\n",
                f.cycle_seconds, units, units / -std::log10(f.mean_factor));
  }
  reset_module_data();
}

}  // namespace

int main(int argc, char** argv) {
  const int divisor = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const int steps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
  const int ni = std::max(8, 256 / divisor);
  const int nj = std::max(8, 128 / divisor);
  const int nk = std::max(8, 128 / divisor);
  const double cells = static_cast<double>(ni) * nj * nk;

  const int cores = omp_get_num_procs();
  std::printf("build type: %s%s\n", build_type, sanitized ? " (sanitizers on)" : "");
  std::printf(
      "problem size: %d x %d x %d = %.0f cells, dt %.3f s, %d pressure cycles per step, "
      "%d steps per thread count after 1 warm-up step\n",
      ni, nj, nk, cells, 0.002, step_kpoismax + 1, steps);
  std::printf("cores: %d (hardware threads %u)\n", cores, std::thread::hardware_concurrency());
  if (cores < 8) {
    std::printf(
        "NOTE: fewer than 8 cores here: the runs with more threads than cores share "
        "cores and say nothing about scaling\n");
  }
  if (std::ifstream load("/proc/loadavg"); load) {
    std::string line;
    std::getline(load, line);
    std::printf("load average at start: %s\n", line.c_str());
    if (std::atof(line.c_str()) > 0.5 * cores) {
      std::printf("NOTE: the machine is busy: the figures with several threads are low\n");
    }
  }

  // Memory bandwidth before the solver's arrays exist.
  constexpr std::size_t triad_elements = std::size_t{32} << 20;
  std::vector<double> triad_bytes_per_second;
  for (const int t : thread_counts) {
    triad_bytes_per_second.push_back(24.0 / triad_seconds_per_element(triad_elements, t, 5));
  }

  // Whole steps.
  set_up_case(ni, nj, nk);
  omp_set_num_threads(thread_counts[std::size(thread_counts) - 1]);
  StepTimes warm_up;
  step_once(warm_up);
  std::printf("\nwhole steps (%d steps each):\n", steps);
  std::printf(
      "  threads  cell-steps/s  speed-up   s/step  predictor  pressure    rest  cpu/wall\n");
  double one_thread = 0.0;
  std::vector<double> sweep_bytes_per_second;
  for (const int t : thread_counts) {
    omp_set_num_threads(t);
    StepTimes times;
    const std::clock_t cpu_start = std::clock();
    for (int n = 0; n < steps; ++n) step_once(times);
    const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    const double rate = cells * steps / times.total();
    if (t == 1) one_thread = rate;
    std::printf("  %7d  %12.3e  %8.2f  %7.3f  %9.3f  %8.3f  %6.3f  %8.2f\n", t, rate,
                rate / one_thread, times.total() / steps, times.predictor / steps,
                times.pressure / steps, times.rest / steps, cpu / times.total());
    sweep_bytes_per_second.push_back(24.0 * cells / sweep_seconds(3));
  }

  std::printf(
      "\nmemory bandwidth: STREAM triad against the line-smoothing sweep of the finest "
      "level (24 bytes per element or cell)\n");
  std::printf("  threads  triad GB/s  sweep GB/s  sweep/triad\n");
  for (std::size_t n = 0; n < std::size(thread_counts); ++n) {
    std::printf("  %7d  %10.2f  %10.2f  %10.0f %%\n", thread_counts[n],
                triad_bytes_per_second[n] * 1e-9, sweep_bytes_per_second[n] * 1e-9,
                100.0 * sweep_bytes_per_second[n] / triad_bytes_per_second[n]);
  }
  double checksum = 0.0;
  for (double value : u.data()) checksum += std::fabs(value);
  std::printf("(checksum of |u|: %.17g)\n\n", checksum);
  reset_module_data();

  // The iterates do not depend on the thread count; one thread gives work units that are
  // free of fork-join costs on the coarse levels.
  for (int d = 1; d <= 4 && ni / d >= 8 && nj / d >= 8 && nk / d >= 8; d *= 2) {
    report_pressure_solve(ni / d, nj / d, nk / d, 1);
  }
  return 0;
}
