// In-memory tsunami cases for the time-step tests: a regular longitude/latitude grid with
// its ghost ring, depths, spacing, time step and sponge settings written straight into the
// module arrays, as the case input would leave them.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>

#include "korva_state.h"

namespace korva_step_test {

struct GridCase {
  int ni = 10;
  int nj = 10;
  double west_deg = 140.0;  // longitude of node i = 1
  double south_deg = 0.0;   // latitude of node j = 1
  double dlon_deg = 1.0 / 60.0;
  double dlat_deg = 1.0 / 60.0;
  // Still-water depth (km, negative on land) of grid node (i, j), 1-based.
  std::function<double(int, int)> depth_km = [](int, int) { return 4.0; };
  int sponge_cells = 0;        // "Dlayer"
  double sponge_strength = 0;  // "Damp"
};

// Creates the module arrays for the case and fills grid, depths (ghost ring copied from
// the nearest node), spacing and the time step of the deepest water; every field zero.
inline void set_up_grid(const GridCase& c) {
  using namespace korva;
  release_module_arrays();
  ni = c.ni;
  nj = c.nj;
  create_module_arrays();
  dlon = c.dlon_deg * degree_to_radian;
  dlat = c.dlat_deg * degree_to_radian;
  double hmax = minimum_depth;
  for (int j = 0; j <= nj + 1; ++j) {
    for (int i = 0; i <= ni + 1; ++i) {
      node_lon(i, j) = (c.west_deg + (i - 1) * c.dlon_deg) * degree_to_radian;
      node_lat(i, j) = (c.south_deg + (j - 1) * c.dlat_deg) * degree_to_radian;
      const int ic = i < 1 ? 1 : (i > ni ? ni : i);
      const int jc = j < 1 ? 1 : (j > nj ? nj : j);
      water_depth(i, j) = c.depth_km(ic, jc);
      if (i >= 1 && i <= ni && j >= 1 && j <= nj) hmax = std::max(hmax, water_depth(i, j));
    }
  }
  time_step_nd = grid_time_step(hmax, dlon, dlat);
  model_time = 0.0;
  dlayer = c.sponge_cells;
  damp = c.sponge_strength;
}

// Sum of eta times cell area (km^3) over the wet grid cells.
inline double wet_volume() {
  using namespace korva;
  double volume = 0.0;
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      if (water_depth(i, j) <= static_cast<double>(1e-5f)) continue;
      const double area = earth_radius * earth_radius * std::cos(node_lat(i, j)) * dlon * dlat;
      volume += eta(i, j) * area;
    }
  }
  return volume;
}

}  // namespace korva_step_test
