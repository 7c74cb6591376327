// A small case that exercises every branch of the time step: a mid-latitude grid with a
// sloping shelf, land along part of an edge, an island, a hump off centre with an initial
// current, and the sponge on; optionally with node latitudes that vary slightly along each
// row (a grid that is not exactly regular). Its fields after a number of steps are recorded as text
// (hexadecimal floating point, exact) and compared bit for bit.
#pragma once

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korva_state.h"
#include "step_case.h"

namespace korva_step_test {

inline constexpr int small_case_steps = 40;

inline void set_up_small_case(bool uneven_latitudes) {
  using namespace korva;
  GridCase c;
  c.ni = 26;
  c.nj = 19;
  c.west_deg = 141.0;
  c.south_deg = 36.5;
  c.dlon_deg = 2.0 / 60.0;
  c.dlat_deg = 1.5 / 60.0;
  c.sponge_cells = 4;
  c.sponge_strength = 1.0;
  c.depth_km = [](int i, int j) {
    if (i <= 2 && j >= 8 && j <= 14) return -0.15;                    // coast on the west edge
    if ((i - 17) * (i - 17) + (j - 12) * (j - 12) <= 4) return -0.02;  // island
    return 0.3 + 0.25 * i + 0.004 * (j - 10) * (j - 10);               // shelf and slope
  };
  set_up_grid(c);
  if (uneven_latitudes) {
    for (int j = 0; j <= nj + 1; ++j) {
      for (int i = 0; i <= ni + 1; ++i) node_lat(i, j) += 2e-6 * std::sin(0.7 * i + 0.3 * j);
    }
  }
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      if (water_depth(i, j) <= 0.0) continue;
      const double r2 = ((i - 11) * (i - 11) + 0.6 * (j - 8) * (j - 8)) / 9.0;
      eta(i, j) = 0.003 * std::exp(-r2);
    }
  }
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni + 1; ++i) east_velocity(i, j) = 0.002 * std::sin(0.4 * i + 0.2 * j);
  }
  for (int j = 1; j <= nj + 1; ++j) {
    for (int i = 1; i <= ni; ++i) north_velocity(i, j) = -0.0015 * std::cos(0.3 * i - 0.5 * j);
  }
}

struct NamedValues {
  std::string name;
  std::vector<double> values;
};

// Every array and scalar that a step carries to the next.
inline std::vector<NamedValues> carried_state() {
  using namespace korva;
  auto of = [](const std::string& name, std::span<const double> d) {
    return NamedValues{name, std::vector<double>(d.begin(), d.end())};
  };
  return {of("eta", eta.data()),
          of("east_velocity", east_velocity.data()),
          of("north_velocity", north_velocity.data()),
          of("eta_gx", eta_gx.data()),
          of("eta_gy", eta_gy.data()),
          of("u_gx", u_gx.data()),
          of("u_gy", u_gy.data()),
          of("v_gx", v_gx.data()),
          of("v_gy", v_gy.data()),
          of("eta_prev", eta_prev.data()),
          of("radiation_speed_west", radiation_speed.west.data()),
          of("radiation_speed_east", radiation_speed.east.data()),
          of("radiation_speed_south", radiation_speed.south.data()),
          of("radiation_speed_north", radiation_speed.north.data()),
          NamedValues{"model_time", {model_time}}};
}

// Text form: a line "name count", then one hexadecimal floating-point value per line.
inline std::string state_as_text(const std::vector<NamedValues>& state) {
  std::string out;
  char buffer[64];
  for (const NamedValues& item : state) {
    out += item.name + " " + std::to_string(item.values.size()) + "\n";
    for (double v : item.values) {
      std::snprintf(buffer, sizeof buffer, "%a\n", v);
      out += buffer;
    }
  }
  return out;
}

inline std::vector<NamedValues> state_from_text(std::istream& in) {
  std::vector<NamedValues> state;
  std::string name;
  std::size_t count = 0;
  while (in >> name >> count) {
    NamedValues item{name, {}};
    std::string word;
    for (std::size_t k = 0; k < count && in >> word; ++k) {
      item.values.push_back(std::strtod(word.c_str(), nullptr));
    }
    state.push_back(std::move(item));
  }
  return state;
}

}  // namespace korva_step_test
