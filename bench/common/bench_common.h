// What every benchmark prints and measures alike: the build type it was compiled in, a
// steady clock, and the STREAM-style memory triad a = b + s c that the solvers' figures are
// set against.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// The CMake build type this was compiled in: a figure from a Debug or sanitizer build says
// nothing about the solver's speed.
#ifdef HYDRO_BUILD_TYPE
inline constexpr const char* build_type = HYDRO_BUILD_TYPE[0] != '\0' ? HYDRO_BUILD_TYPE : "(none)";
#else
inline constexpr const char* build_type = "(unknown)";
#endif
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best time per element, in seconds, of a = b + s c over arrays of n doubles on `threads`
// threads (OpenMP; one thread without it), each thread touching first the part it later
// streams.
inline double triad_seconds_per_element(std::size_t n, [[maybe_unused]] int threads, int repeats) {
  std::vector<double> a(n), b(n), c(n);
  const auto count = static_cast<long>(n);
#ifdef _OPENMP
#pragma omp parallel for schedule(static) num_threads(threads)
#endif
  for (long k = 0; k < count; ++k) {
    a[k] = 0.0;
    b[k] = 1.0;
    c[k] = 2.0;
  }
  const double s = 3.0;
  double best = 1e30;
  for (int r = 0; r < repeats; ++r) {
    const auto start = Clock::now();
    double* pa = a.data();
    const double* pb = b.data();
    const double* pc = c.data();
#ifdef _OPENMP
#pragma omp parallel for schedule(static) num_threads(threads)
#endif
    for (long k = 0; k < count; ++k) pa[k] = pb[k] + s * pc[k];
    best = std::min(best, seconds_since(start));
    b[static_cast<std::size_t>(r) % n] =
        a[(static_cast<std::size_t>(r) * 7919) % n];  // keep the results alive
  }
  if (a[n / 2] < 0.0) std::puts("");
  return best / static_cast<double>(n);
}

// The machine's load average over the last minute, or -1 when it cannot be read: on a
// shared machine the spread of the figures follows it, so it is printed beside them.
inline double load_average() {
  double load[1] = {-1.0};
  return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

}  // namespace bench
