// Water motion through whole runs, read from the state tables: the lake at rest stays at
// rest over an uneven bed on an irregular mesh (also with dry ground), a closed basin keeps
// its volume, a bottom inflow adds exactly what it gives; and the point rules of the half
// steps (optimal-upwind factor, wind drag bands, time-series value) as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "element_terms.h"
#include "flow2d_state.h"
#include "flow2d_test_support.h"
#include "level_boundaries.h"
#include "main_program.h"
#include "velocity_update.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;

constexpr double surface = 2.0;  // m, level of the lake at rest

// Bed of the uneven cases: a ridge rising above the lake level near x = 150 m (an island
// when `islands`) and a beach rising above it at the +x end (when `beach`).
double bed_at(double x, double y, bool islands, bool beach) {
  double z = 0.4 * std::sin(x / 35.0) + 0.3 * std::cos(y / 25.0);
  if (islands) z += 2.5 * std::exp(-((x - 60.0) * (x - 60.0) + (y - 50.0) * (y - 50.0)) / 200.0);
  if (beach && x > 150.0) z += (x - 150.0) * 0.08;
  return z;
}

std::string lines_of_values(const std::vector<double>& values) {
  std::ostringstream t;
  t.precision(17);
  for (const double v : values) t << v << "\n";
  return t.str();
}

// Writes the mesh, bed and depth files into `dir` and returns the case text.
std::string mesh_case(const fs::path& dir, const Mesh& m, const std::vector<double>& bed,
                      const std::vector<double>& depth, const std::string& conditions,
                      const std::string& extra = "") {
  write_mesh_files(dir, m);
  write_file(dir / "bed.txt", lines_of_values(bed));
  write_file(dir / "depth.txt", lines_of_values(depth));
  return conditions +
         "\n[grid]\ntype = \"triangles\"\nnode_file = \"mesh.node\"\nele_file = \"mesh.ele\"\n"
         "[node_attributes]\nElevation = { file = \"bed.txt\" }\n"
         "DEPTH_00 = { file = \"depth.txt\" }\n[cell_attributes]\nROUGH_MN = 0.03\n" +
         extra;
}

// Volume of the wet domain: the sum over the available elements of (h1 + h2 + h3) A / 3.
double wet_volume() {
  const flow2d::HydraulicState& h = flow2d::hydraulics;
  double v = 0.0;
  for (int i = 1; i <= h.available_element_count; ++i) {
    const int e = h.available_elements.element(i);
    v +=
        (h.flow_depth(h.available_elements.node1(i)) + h.flow_depth(h.available_elements.node2(i)) +
         h.flow_depth(h.available_elements.node3(i))) *
        flow2d::geometry.element_third_area(e);
  }
  return v;
}

// Lake at rest: k-epsilon, Manning friction and both vegetation codes on a third of the
// cells each; 1000 steps leave every velocity below 1e-10 m/s and the surface flat to
// 1e-10 m at every wet node; dry ground stays dry through the wet/dry tasks.
TEST(WaterMotion, LakeAtRestStaysAtRest) {
  struct Case {
    const char* name;
    bool islands;
    bool beach;
  };
  for (const Case& c : {Case{"all_wet", false, false}, Case{"islands_and_beach", true, true}}) {
    ScratchFolder dir;
    const Mesh m = irregular_mesh(20, 10);
    std::vector<double> bed, depth;
    for (std::size_t k = 0; k < m.x.size(); ++k) {
      bed.push_back(bed_at(m.x[k], m.y[k], c.islands, c.beach));
      depth.push_back(std::max(0.0, surface - bed.back()));
    }
    std::string groups;
    for (std::size_t e = 0; e < m.triangles.size(); ++e) groups += std::to_string(e % 3) + "\n";
    write_file(dir / "veg.txt", groups);
    RunSettings s = steps_of(0.5, 1000);
    s.extra = "ICON_15 = 1\n";
    const std::string text =
        mesh_case(dir.path(), m, bed, depth, conditions_text(s),
                  "[cell_groups]\nTR_EFCT = { file = \"veg.txt\" }\n"
                  "[[groups.TR_EFCT]]\nTR_COD = 1\nTR_COE1 = 0.7\n"
                  "[[groups.TR_EFCT]]\nTR_COD = 2\nTR_COE2 = 0.3\nVEG_HT = 1.0\n");
    const fs::path project = make_project(dir.path(), text);
    // The wet/dry tasks run every 100 steps: no node ever changes state and the exchange
    // rate they leave is zero everywhere.
    int changes = 0;
    int nonzero_rates = 0;
    flow2d::set_step_observer([&](int) {
      const flow2d::HydraulicState& h = flow2d::hydraulics;
      for (int n = 1; n <= flow2d::mesh.node_count; ++n) {
        const bool wet_at_start = depth[static_cast<std::size_t>(n - 1)] >= h.min_depth;
        if (h.wet_flag(n) != (wet_at_start ? 1 : 0)) ++changes;
        if (h.wet_dry_exchange_rate(n) != 0.0) ++nonzero_rates;
      }
    });
    const RunResult run = run_in_process({project.string()});
    flow2d::set_step_observer({});
    ASSERT_EQ(run.status, 0) << c.name << "\n" << run.output;
    EXPECT_EQ(changes, 0) << c.name;
    EXPECT_EQ(nonzero_rates, 0) << c.name;
    const flow2d::HydraulicState& h = flow2d::hydraulics;
    ASSERT_GT(h.available_element_count, 100) << c.name;
    EXPECT_GT(flow2d::geometry.vegetation_resistance_cell_count, 0);
    EXPECT_GT(flow2d::geometry.vegetation_density_cell_count, 0);
    int dry = 0;
    for (int n = 1; n <= flow2d::mesh.node_count; ++n) {
      EXPECT_LT(std::abs(h.velocity_x(n)), 1e-10) << c.name << " node " << n;
      EXPECT_LT(std::abs(h.velocity_y(n)), 1e-10) << c.name << " node " << n;
      const bool wet_at_start = depth[static_cast<std::size_t>(n - 1)] >= h.min_depth;
      EXPECT_EQ(h.wet_flag(n), wet_at_start ? 1 : 0) << c.name << " node " << n;
      if (h.active_node_flag(n) == 1) {
        EXPECT_NEAR(flow2d::mesh.bed_elevation(n) + h.flow_depth(n), surface, 1e-10)
            << c.name << " node " << n;
      } else {
        ++dry;
      }
    }
    if (c.islands) {
      EXPECT_GT(dry, 10);
    }
  }
}

// Bed and depths of a closed basin on mesh `m` whose water stands level but for a hump of
// 0.3 m around (50, 40).
std::pair<std::vector<double>, std::vector<double>> hump_basin(const Mesh& m) {
  std::vector<double> bed, depth;
  for (std::size_t k = 0; k < m.x.size(); ++k) {
    bed.push_back(bed_at(m.x[k], m.y[k], false, false));
    const double dx = m.x[k] - 50.0;
    const double dy = m.y[k] - 40.0;
    depth.push_back(surface - bed.back() + 0.3 * std::exp(-(dx * dx + dy * dy) / 300.0));
  }
  return {bed, depth};
}

// A closed basin with an initial hump keeps its volume to 1e-10 relative over 1000 steps,
// while the water moves.
TEST(WaterMotion, ClosedBasinKeepsItsVolume) {
  ScratchFolder dir;
  const Mesh m = irregular_mesh(16, 8);
  const auto [bed, depth] = hump_basin(m);
  const fs::path project = make_project(
      dir.path(), mesh_case(dir.path(), m, bed, depth, conditions_text(steps_of(0.5, 1))));
  ASSERT_EQ(run_in_process({project.string()}).status, 0);
  // The volume after the first step (the list is the same in every step of an all-wet run).
  const double v1 = wet_volume();
  const fs::path long_run = make_project(
      dir.path(), mesh_case(dir.path(), m, bed, depth, conditions_text(steps_of(0.5, 1000))),
      "long.cgn");
  const RunResult run = run_in_process({long_run.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const double v = wet_volume();
  EXPECT_NEAR(v, v1, 1e-10 * v1);
  double largest = 0.0;
  for (int n = 1; n <= flow2d::mesh.node_count; ++n) {
    largest = std::max(largest, std::abs(flow2d::hydraulics.velocity_x(n)));
  }
  EXPECT_GT(largest, 1e-3);  // the hump has spread and sloshes
}

// "ICON_09" = 0 is no closure: a hump that spreads meets no viscosity and no upwind part in any
// element, and keeps its volume; with the k-epsilon closure (1) the same hump has both, and
// its depths differ.
TEST(WaterMotion, NoClosureAddsNoViscosity) {
  ScratchFolder dir;
  const Mesh m = irregular_mesh(16, 8);
  const auto [bed, depth] = hump_basin(m);
  struct Outcome {
    int viscous_elements = 0;
    double volume = 0.0;
    std::vector<double> depths;
  };
  auto run_closure = [&](int closure, int steps) {
    std::string text = mesh_case(dir.path(), m, bed, depth, conditions_text(steps_of(0.5, steps)));
    text.replace(text.find("ICON_09 = 1"), 11, "ICON_09 = " + std::to_string(closure));
    const fs::path p = make_project(
        dir.path(), text, "closure_" + std::to_string(closure) + std::to_string(steps) + ".cgn");
    const RunResult run = run_in_process({p.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    Outcome o;
    const flow2d::ElementTerms& t = flow2d::element_terms;
    for (int i = 1; i <= flow2d::hydraulics.available_element_count; ++i) {
      if (t.effective_viscosity_xx(i) != 0.0 || t.effective_viscosity_yy(i) != 0.0 ||
          t.effective_viscosity_shear(i) != 0.0) {
        ++o.viscous_elements;
      }
    }
    o.volume = wet_volume();
    for (int n = 1; n <= flow2d::mesh.node_count; ++n) {
      o.depths.push_back(flow2d::hydraulics.flow_depth(n));
    }
    return o;
  };
  const Outcome first = run_closure(0, 1);
  const Outcome none = run_closure(0, 200);
  const Outcome closure = run_closure(1, 200);
  EXPECT_EQ(none.viscous_elements, 0);
  EXPECT_GT(closure.viscous_elements, 0);
  EXPECT_NEAR(none.volume, first.volume, 1e-10 * first.volume);
  double differ = 0.0;
  for (std::size_t k = 0; k < none.depths.size(); ++k) {
    EXPECT_TRUE(std::isfinite(none.depths[k])) << k;
    differ = std::max(differ, std::abs(none.depths[k] - closure.depths[k]));
  }
  std::printf("largest depth difference of ICON_09 0 and 1: %.3e m\n", differ);
  EXPECT_GT(differ, 1e-6);
}

// A bottom inflow adds DT times what its three nodes take per continuity half (Q times three
// times the single-precision third); a step in the series (two equal times) stays finite.
TEST(WaterMotion, BottomInflowAddsItsDischarge) {
  ScratchFolder dir;
  const Mesh m = irregular_mesh(8, 6);
  std::vector<double> bed, depth;
  for (std::size_t k = 0; k < m.x.size(); ++k) {
    bed.push_back(0.0);
    depth.push_back(1.0);
  }
  std::string cells;
  for (std::size_t e = 0; e < m.triangles.size(); ++e) cells += (e == 40 ? "1\n" : "0\n");
  write_file(dir / "cells.txt", cells);
  const std::string series =
      "[cell_groups]\nIN_OUT_FLOW_BTM = { file = \"cells.txt\" }\n"
      "[[groups.IN_OUT_FLOW_BTM]]\nIBTM_PRT = 1\n"
      "ETBTMQQ_00 = { BTMT_01 = [0.0, 100.0, 100.0, 300.0], BTMQ_01 = [0.5, 1.0, 2.0, 2.0] }\n";
  const double dt = 0.5;
  auto run_steps = [&](int steps, const std::string& name) {
    RunSettings s = steps_of(dt, steps);
    s.extra = "ICON_11 = 1\n";
    const fs::path p = make_project(
        dir.path(), mesh_case(dir.path(), m, bed, depth, conditions_text(s), series), name);
    const RunResult r = run_in_process({p.string()});
    EXPECT_EQ(r.status, 0) << r.output;
    return wet_volume();
  };
  const double v1 = run_steps(1, "one.cgn");
  const double v = run_steps(500, "many.cgn");
  // The inflow of steps 2..500, at the continuity times (every step ends at m dt).
  auto q_at = [](double t) {
    if (t < 100.0) return 0.5 + 0.5 * t / 100.0;
    return 2.0;
  };
  double added = 0.0;
  for (int step = 2; step <= 500; ++step) added += 3.0 * (q_at(step * dt) * flow2d::one_third) * dt;
  EXPECT_TRUE(std::isfinite(v));
  EXPECT_NEAR(v - v1, added, 1e-10 * v);
}

// The optimal-upwind factor at its band edges.
TEST(WaterMotion, UpwindFactorBands) {
  struct Case {
    double nu, p, xi;
  };
  const double pe_low = static_cast<double>(0.95f);
  const std::vector<Case> cases = {
      {0.0, 5.0, 0.0},
      {1.0, pe_low, 0.0},
      {1.0, std::nextafter(pe_low, 1.0),
       1.0 / std::tanh(std::nextafter(pe_low, 1.0)) - 1.0 / pe_low},
      {1.0, 15.0, 1.0 / std::tanh(15.0) - 1.0 / 15.0},
      {1.0, std::nextafter(15.0, 16.0), 1.0},
      {2.0, 4.0, 1.0 / std::tanh(2.0) - 0.5},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(flow2d::upwind_factor(c.nu, c.p), c.xi, 1e-9) << c.nu << " " << c.p;
  }
  EXPECT_EQ(flow2d::upwind_factor(1.0, pe_low), 0.0);
  EXPECT_EQ(flow2d::upwind_factor(1.0, std::nextafter(15.0, 16.0)), 1.0);
  EXPECT_EQ(flow2d::upwind_viscosity(0.0, 3.0), 0.0);
}

// The wind drag bands.
TEST(WaterMotion, WindDragBands) {
  struct Case {
    double w, cw;
  };
  const std::vector<Case> cases = {
      {0.0, 0.0},      {0.5, 1.5e-6 / std::pow(0.5, static_cast<double>(0.2f))},
      {1.0, 1.5e-6},   {10.0, 6e-7 * std::sqrt(10.0)},
      {15.0, 3.12e-6}, {20.0, 3.12e-6}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(flow2d::wind_drag_factor(c.w), c.cw) << c.w;
}

// The time-series value: before, inside, on a row, in the last row, after; the last bracket
// wins; a zero-length bracket gives its later row.
TEST(WaterMotion, TimeSeriesValue) {
  flow2d::Table2D<double> t(1, 1, 1, 5);
  flow2d::Table2D<double> v(1, 1, 1, 5);
  const double times[] = {0.0, 10.0, 10.0, 20.0, 200.0};
  const double values[] = {1.0, 2.0, 5.0, 7.0, 7.0};
  for (int r = 1; r <= 5; ++r) {
    t(1, r) = times[r - 1];
    v(1, r) = values[r - 1];
  }
  struct Case {
    double time, value;
  };
  for (const Case& c : {Case{-1.0, 0.0}, Case{0.0, 1.0}, Case{5.0, 1.5}, Case{10.0, 5.0},
                        Case{15.0, 6.0}, Case{200.0, 7.0}, Case{200.5, 0.0}}) {
    EXPECT_DOUBLE_EQ(flow2d::time_series_value(t, v, 1, 5, c.time), c.value) << c.time;
  }
  EXPECT_EQ(flow2d::time_series_value(t, v, 1, 1, 0.0), 0.0);
}

}  // namespace
