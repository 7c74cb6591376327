// Creation and release of the solver's run state.
#include "korva_state.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>

#include "source_terms.h"

namespace korva {

// Builds, checks and tears down the solver's global run state. create_module_arrays sizes every
// grid array from ni and nj through grid_array and the staggering helpers, so ni and nj must be
// set before it runs. state_breakdown and depth_step_note scan the host nodes and return an empty
// text when they find nothing wrong. release_module_arrays frees the same arrays and returns the
// scalars to zero.
Table2D grid_array(int i_last, int j_last) {
  Table2D t(0, i_last, 0, j_last);
  // Advice only (the storage is a fresh anonymous mapping, not yet touched): where the
  // kernel does not follow it, the array works the same on small pages.
  if (!t.empty()) ::madvise(t.data().data(), t.size() * sizeof(double), MADV_HUGEPAGE);
  return t;
}

void create_module_arrays() {
  // Emptied before the new arrays are made, so the first step on the new grid rebuilds its work
  // arrays and tables instead of reusing ones keyed to an earlier grid.
  step_cache = StepCache{};
  ni1 = ni + 1;
  nj1 = nj + 1;
  ni2 = ni + 2;
  nj2 = nj + 2;
  node_lon = node_array();
  node_lat = node_array();
  east_velocity = east_face_array();
  north_velocity = north_face_array();
  eta = node_array();
  water_depth = node_array();
  // Covers the host nodes only (1..ni x 1..nj, no ghost ring), so it is built directly rather than
  // through node_array.
  result_buffer = Table2D(1, ni, 1, nj);
  eta_prev = node_array();
  radiation_speed.west = Table1D(0, nj1);
  radiation_speed.east = Table1D(0, nj1);
  radiation_speed.south = Table1D(0, ni1);
  radiation_speed.north = Table1D(0, ni1);
  eta_gx = node_array();
  eta_gy = node_array();
  u_gx = east_face_array();
  u_gy = east_face_array();
  v_gx = north_face_array();
  v_gy = north_face_array();
}

std::string state_breakdown() {
  const auto node = [](int i, int j) {
    return " at node (" + std::to_string(i) + ", " + std::to_string(j) + ") is ";
  };
  const auto number = [](double value) {
    std::ostringstream text;
    text.precision(6);
    text << value;
    return text.str();
  };
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      const double e = eta(i, j);
      if (!std::isfinite(e)) {
        return "the sea surface" + node(i, j) + "not a finite number (" + number(e) + ")";
      }
      // eta and surface_bound are in km and are printed times 1000 in metres: eta = 1.2 is
      // reported as 1200 m against a 1000 m bound.
      if (std::fabs(e) > surface_bound) {
        return "the sea surface" + node(i, j) + number(1000.0 * e) +
               " m, beyond any physical bound (" + number(1000.0 * surface_bound) + " m)";
      }
    }
  }
  // Velocities are checked only once every surface node has passed, so a surface fault anywhere is
  // named before any velocity fault.
  const std::pair<const char*, const Table2D*> velocities[] = {{"VelocityX", &east_velocity},
                                                               {"VelocityY", &north_velocity}};
  for (const auto& [name, field] : velocities) {
    for (int j = 1; j <= nj; ++j) {
      for (int i = 1; i <= ni; ++i) {
        const double v = (*field)(i, j);
        if (!std::isfinite(v)) {
          return std::string(name) + node(i, j) + "not a finite number (" +
                 number(velocity_unit * v) + ")";
        }
      }
    }
  }
  return "";
}

std::string depth_step_note() {
  constexpr double ratio_limit = 5.0;
  double worst = 0.0;
  int a = 0, b = 0, c = 0, d = 0;
  const auto compare = [&](int i, int j, int k, int l) {
    const double h1 = water_depth(i, j);
    const double h2 = water_depth(k, l);
    // Skips any pair with a node at or below dry_depth (or not a number), which also keeps the
    // ratio's denominator positive.
    if (!(h1 > dry_depth && h2 > dry_depth)) return;
    const double ratio = std::max(h1, h2) / std::min(h1, h2);
    if (ratio > worst) {
      worst = ratio;
      a = i, b = j, c = k, d = l;
    }
  };
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      if (i < ni) compare(i, j, i + 1, j);
      if (j < nj) compare(i, j, i, j + 1);
    }
  }
  // Depths 0.02 and 0.15 km give 7.5, which is reported; a ratio of exactly 5 is not.
  if (!(worst > ratio_limit)) return "";
  std::ostringstream text;
  text.precision(3);
  text << "The depth changes " << worst << "-fold between the nodes (" << a << ", " << b
       << ") and (" << c << ", " << d
       << "): depths that change by more than about 5 times between neighbouring nodes can "
          "make the scheme grow without bound (README, korva)";
  return text.str();
}

void release_module_arrays() {
  for (Table2D* a : {&node_lon, &node_lat, &east_velocity, &north_velocity, &eta, &water_depth,
                     &result_buffer, &eta_prev, &eta_gx, &eta_gy, &u_gx, &u_gy, &v_gx, &v_gy}) {
    a->release();
  }
  // Assigning fresh empty values releases the radiation tables and the cache's work arrays and
  // geometry tables.
  radiation_speed = RadiationSpeeds{};
  step_cache = StepCache{};
  project_folder.clear();
  ni = nj = ni1 = nj1 = ni2 = nj2 = 0;
  dlon = dlat = time_step_nd = model_time = 0.0;
  maxstp = dlayer = 0;
  damp = 0.0;
  fault_file_name.clear();
}

}  // namespace korva
