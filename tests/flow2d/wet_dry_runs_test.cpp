// Wetting and drying through whole runs, watched after every step from the state tables:
// nodes change state only on the update steps of the every-step_period tasks (and the ground
// an inflow wets at the end of its step); a tilted lake runs up a sloping beach and back with
// no negative depth and its water kept to round-off; closed basins keep their water through
// wetting and drying; a lake at rest against a dry beach never changes a node; inflow water
// on a dry bank runs off as it arrives; an inflow through one wall node onto a thin sheet
// enters no faster than the critical speed of its depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "flow2d_state.h"
#include "flow2d_test_support.h"
#include "main_program.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;
using flow2d::hydraulics;
using flow2d::mesh;


std::string values_file(const std::vector<double>& values) {
  std::ostringstream t;
  t.precision(17);
  for (const double v : values) t << v << "\n";
  return t.str();
}

// A rectangle of nx x ny cells of 10 m (nodes x fastest) whose bed and water level at a
// node are given as functions of x; depth max(0, level - bed).
fs::path beach_case(const fs::path& dir, int nx, int ny, const std::function<double(double)>& bed,
                    const std::function<double(double)>& level, const std::string& conditions,
                    const std::string& tail = "", double roughness = 0.025) {
  std::vector<double> z, h;
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i <= nx; ++i) {
      const double x = 10.0 * i;
      z.push_back(bed(x));
      h.push_back(std::max(0.0, level(x) - z.back()));
    }
  }
  write_file(dir / "bed.txt", values_file(z));
  write_file(dir / "depth.txt", values_file(h));
  std::ostringstream t;
  t << conditions << "\n[grid]\ntype = \"triangles\"\n"
    << "rectangle = { nx = " << nx << ", ny = " << ny
    << ", x0 = 0.0, y0 = 0.0, dx = 10.0, dy = 10.0 }\n"
    << "[node_attributes]\nElevation = { file = \"bed.txt\" }\n"
    << "DEPTH_00 = { file = \"depth.txt\" }\n[cell_attributes]\nROUGH_MN = " << std::showpoint
    << roughness << "\n"
    << tail;
  return make_project(dir, t.str());
}

// The water of the domain: each node's depth over a third of the area of every triangle at
// it, wet or not (the measure the depths of the records give), of the given depths.
double water_of(const flow2d::Table1D<double>& depth) {
  double v = 0.0;
  for (int e = 1; e <= mesh.element_count; ++e) {
    v += (depth(mesh.element_node1(e)) + depth(mesh.element_node2(e)) +
          depth(mesh.element_node3(e))) *
         flow2d::geometry.element_area(e) / 3.0;
  }
  return v;
}

double wet_volume() { return water_of(hydraulics.flow_depth); }
double initial_volume() { return water_of(mesh.initial_depth); }

// The largest x of an active node: the shoreline on a beach rising towards +x.
double shoreline() {
  double x = 0.0;
  for (int n = 1; n <= mesh.node_count; ++n) {
    if (hydraulics.active_node_flag(n) == 1) x = std::max(x, mesh.node_x(n));
  }
  return x;
}

std::vector<int> wet_flags() {
  std::vector<int> flags;
  for (int n = 1; n <= mesh.node_count; ++n) flags.push_back(hydraulics.wet_flag(n));
  return flags;
}

// Water 1 m deep over the left half of a flat channel, dry ground on the right: the front
// advances, but nodes change state (and the available list changes) only on the steps of the
// every-100-steps tasks, never in between.
TEST(WetDryRuns, NodesChangeStateOnlyOnUpdateSteps) {
  ScratchFolder dir;
  const fs::path project = beach_case(
      dir.path(), 20, 2, [](double) { return 0.0; },
      [](double x) { return x <= 100.0 ? 1.0 : 0.0; }, conditions_text(steps_of(1.0, 400)));
  std::vector<int> before;
  int available_before = 0;
  std::vector<int> changed_at;
  const WatchSteps watch([&](int m) {
    const std::vector<int> now = wet_flags();
    if (m > 1 && (now != before || hydraulics.available_element_count != available_before)) {
      changed_at.push_back(m);
    }
    before = now;
    available_before = hydraulics.available_element_count;
  });
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_FALSE(changed_at.empty());
  for (const int m : changed_at) EXPECT_EQ(m % 100, 0) << m;
  EXPECT_GT(shoreline(), 100.0);  // the front has moved onto the dry half
}

// Closed basins whose ground wets and dries keep their water to round-off after every step
// (the records are written after a step): a dam break onto a dry flat bed, and a channel with
// sloping banks whose water, tilted along it, runs down it wetting the banks at one end and
// drying them at the other. Before, the residuals carried water through the edge of the wet
// region and through the walls at waterline nodes, the wet/dry exchange was taken in the
// measure of the available elements while the depths of the records stand for a third of
// every triangle at the node, and the clipping kept what it added where no receiver was
// near: the dam break lost 1.2 % in 900 s and the channel had gained 10.5 % by 200 s and
// lost 16.7 % by 1800 s. Measured now a few parts in 1e15.
TEST(WetDryRuns, ClosedBasinsKeepTheirWaterWhileTheGroundWetsAndDries) {
  struct Case {
    const char* name;
    int nx;
    int ny;
    double (*bed)(double x, double y);
    double (*level)(double x);
    int steps;
  };
  const Case cases[] = {
      {"dam break onto a dry bed", 30, 2, [](double, double) { return 0.0; },
       [](double x) { return x <= 100.0 ? 2.0 : 0.0; }, 1200},
      {"channel with sloping banks", 30, 6,
       [](double, double y) { return std::max(0.0, std::abs(y - 30.0) - 10.0) * 0.125; },
       [](double x) { return 1.5 - 0.002 * x; }, 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    std::vector<double> z, depth;
    for (int j = 0; j <= c.ny; ++j) {
      for (int i = 0; i <= c.nx; ++i) {
        z.push_back(c.bed(10.0 * i, 10.0 * j));
        depth.push_back(std::max(0.0, c.level(10.0 * i) - z.back()));
      }
    }
    write_file(dir.path() / "bed.txt", values_file(z));
    write_file(dir.path() / "depth.txt", values_file(depth));
    std::ostringstream t;
    t << conditions_text(steps_of(0.5, c.steps)) << "\n[grid]\ntype = \"triangles\"\n"
      << "rectangle = { nx = " << c.nx << ", ny = " << c.ny
      << ", x0 = 0.0, y0 = 0.0, dx = 10.0, dy = 10.0 }\n"
      << "[node_attributes]\nElevation = { file = \"bed.txt\" }\n"
      << "DEPTH_00 = { file = \"depth.txt\" }\n[cell_attributes]\nROUGH_MN = 0.025\n";
    const fs::path project = make_project(dir.path(), t.str());
    double v0 = 0.0;
    double worst = 0.0;
    int changes = 0;
    std::vector<int> before;
    const WatchSteps watch([&](int m) {
      if (m == 1) v0 = initial_volume();
      worst = std::max(worst, std::abs(wet_volume() - v0) / v0);
      const std::vector<int> now = wet_flags();
      if (m > 1 && now != before) ++changes;
      before = now;
    });
    const RunResult run = run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_GE(changes, 2);  // the ground wet or dried at several tasks
    EXPECT_LT(worst, 1e-6) << worst;
    RecordProperty(std::string("worst_drift ") + c.name, std::to_string(worst));
  }
}

// A lake tilted 0.8 m over 400 m, high against a beach rising 1 % towards +x: the shoreline
// runs down the beach and back up while every depth stays >= 0 after every step, and the
// water (depth over a third of every triangle at the node) is kept after every step, at the
// wet/dry tasks too. Before, read only between tasks over the available elements, it moved
// by up to 0.36 % over 2000 steps; now a few parts in 1e15.
TEST(WetDryRuns, TiltedLakeRunsDownTheBeachAndBackKeepingItsWater) {
  ScratchFolder dir;
  const auto bed = [](double x) { return x < 100.0 ? -2.0 : -2.0 + 0.01 * (x - 100.0); };
  const auto level = [](double x) { return -0.4 + 0.002 * x; };
  const fs::path project =
      beach_case(dir.path(), 40, 3, bed, level, conditions_text(steps_of(0.5, 2000)));
  double v1 = 0.0;
  double worst_drift = 0.0;
  double lowest_depth = 0.0;
  std::vector<double> shore;
  const WatchSteps watch([&](int m) {
    for (int n = 1; n <= mesh.node_count; ++n) {
      lowest_depth = std::min(lowest_depth, hydraulics.flow_depth(n));
    }
    if (m == 1) v1 = initial_volume();
    worst_drift = std::max(worst_drift, std::abs(wet_volume() - v1) / v1);
    if (m % 100 == 0) shore.push_back(shoreline());
  });
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_GE(lowest_depth, 0.0);
  EXPECT_LT(worst_drift, 1e-6) << worst_drift;
  std::ostringstream trace;
  for (const double x : shore) trace << x << " ";
  // Down the beach from where it started, then up again.
  const auto lowest = std::min_element(shore.begin(), shore.end());
  ASSERT_EQ(shore.size(), 20U);
  EXPECT_LT(*lowest, shore.front()) << trace.str();
  EXPECT_GT(*std::max_element(lowest, shore.end()), *lowest) << trace.str();
  RecordProperty("shoreline", trace.str());
  RecordProperty("worst_drift", std::to_string(worst_drift));
}

// The dike-split basin: 160 m x 20 m, a dike column at x = 80 m standing 2 m above a flat
// bed, 1.5 m of water on its left and dry ground on its right. A group holding the dike nodes
// lowers them to the bed: by default by time, at 100 s.
constexpr int dike_nx = 16;
constexpr int dike_ny = 2;
constexpr double dike_x = 80.0;

// `restart` replaces the restart switches of the conditions when not empty.
fs::path dike_basin(const fs::path& dir, const RunSettings& settings,
                    const std::string& restart = "",
                    const std::string& group = "IHT_TYP = 1\nHTNZZZ = 0.0\nHTTIME = 100.0\n") {
  std::string groups;
  for (int j = 0; j <= dike_ny; ++j) {
    for (int i = 0; i <= dike_nx; ++i) groups += 10.0 * i == dike_x ? "1\n" : "0\n";
  }
  write_file(dir / "dike.txt", groups);
  RunSettings s = settings;
  s.extra += "ICON_16 = 1\n";
  std::string conditions = conditions_text(s);
  const std::string no_restart = "ICON_03 = 0\nICON_04 = 0\n";
  if (!restart.empty()) conditions.replace(conditions.find(no_restart), no_restart.size(), restart);
  return beach_case(
      dir, dike_nx, dike_ny, [](double x) { return x == dike_x ? 2.0 : 0.0; },
      [](double x) { return x < dike_x ? 1.5 : 0.0; }, conditions,
      "[node_groups]\nHTNZ_COD = { file = \"dike.txt\" }\n[[groups.HTNZ_COD]]\n" + group, 0.06);
}

// With DT = 1 s the checks fall at 100 s (the break time itself: no break), 200 s (break),
// ...: until step 200 nothing crosses the dike; after it the water spreads over the right
// half, one ring of nodes per wet/dry task at most, and the two halves level out. Measured
// after 4000 s: mean levels of the halves within 2 cm (a stationary node-to-node ripple of
// about 4 cm stays on the surface). The breach lowers dry nodes, so the basin keeps its
// water after every step; before, a wetted element with no deep neighbour passed nothing
// on and the water over the available elements grew by 2.04 % over 17 rewettings.
TEST(WetDryRuns, DikeSplitBasinBreaksByTimeAndLevelsOut) {
  ScratchFolder dir;
  const fs::path project = dike_basin(dir.path(), steps_of(1.0, 4000));
  double v1 = 0.0;
  double worst_drift = 0.0;
  int crossed_before = 0;
  int first_right_wet = 0;
  const WatchSteps watch([&](int m) {
    if (m == 1) v1 = initial_volume();
    worst_drift = std::max(worst_drift, std::abs(wet_volume() - v1) / v1);
    for (int n = 1; n <= mesh.node_count; ++n) {
      if (mesh.node_x(n) < dike_x) continue;
      const bool water = hydraulics.wet_flag(n) != 0 || hydraulics.flow_depth(n) != 0.0;
      if (water && m < 200) ++crossed_before;
      if (water && first_right_wet == 0 && mesh.node_x(n) > dike_x) first_right_wet = m;
    }
  });
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(crossed_before, 0);
  EXPECT_GE(first_right_wet, 200);
  for (int n = 1; n <= mesh.node_count; ++n) {
    if (mesh.node_x(n) == dike_x) {
      EXPECT_EQ(mesh.bed_elevation(n), 0.0) << n;
    }
  }
  double left = 0.0;
  double right = 0.0;
  int counted = 0;
  for (int n = 1; n <= mesh.node_count; ++n) {
    ASSERT_EQ(hydraulics.active_node_flag(n), 1) << n;  // the whole basin is wet
    const double level = mesh.bed_elevation(n) + hydraulics.flow_depth(n);
    if (mesh.node_x(n) < dike_x) left += level;
    if (mesh.node_x(n) > dike_x) right += level;
    counted += mesh.node_x(n) < dike_x;
  }
  left /= counted;
  right /= counted;
  EXPECT_LT(std::abs(left - right), 0.02) << left << " " << right;
  EXPECT_LT(worst_drift, 1e-6) << worst_drift;
  RecordProperty("level_difference", std::to_string(left - right));
  RecordProperty("worst_drift", std::to_string(worst_drift));
  RecordProperty("first_right_wet", std::to_string(first_right_wet));
}

// The dike-break flags are not in the restart file and start at 0 in every run, so a by-time
// group that broke before the restart breaks again at the first check after it (kept as the
// rules have it; with a movable bed this puts the breach ground back to HTNZZZ). Its nodes
// already stand at the new ground and keep their water: the trace is the lowering's wet flag
// 1 and wet age 1 at the check, 2 after that step's increment, where without the break the
// wet age is back at 0 by then.
TEST(WetDryRuns, RestartBreaksAByTimeGroupAgain) {
  ScratchFolder dir;
  RunSettings s = steps_of(1.0, 400);
  s.extra = "IR_FILE = \"state.rst\"\nOR_FILE = \"state.rst\"\n";
  const fs::path first = dike_basin(dir.path(), s, "ICON_03 = 0\nICON_04 = 1\n");
  RunResult run = run_in_process({first.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<int> dike_nodes;
  for (int n = 1; n <= mesh.node_count; ++n) {
    if (mesh.node_x(n) == dike_x) dike_nodes.push_back(n);
  }
  ASSERT_EQ(dike_nodes.size(), 3U);
  for (const int n : dike_nodes) {
    ASSERT_EQ(mesh.bed_elevation(n), 0.0) << n;  // broken at 200 s
    ASSERT_GT(hydraulics.flow_depth(n), 0.5) << n;
  }

  s.start_time = 400.0;
  s.end_time = "500.0";
  s.record_start = 500.0;
  s.record_interval = 100.0;
  const fs::path second = dike_basin(dir.path(), s, "ICON_03 = 1\nICON_04 = 0\n");
  std::vector<int> age_at_check;
  const WatchSteps watch([&](int m) {
    for (const int n : dike_nodes) {
      if (m == 100) age_at_check.push_back(hydraulics.wet_age(n));
      EXPECT_EQ(mesh.bed_elevation(n), 0.0) << n << " step " << m;
    }
  });
  run = run_in_process({second.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(age_at_check, (std::vector<int>{2, 2, 2}));

  // The same 500 s in one run: at that check the group has broken already.
  ScratchFolder once;
  const fs::path whole = dike_basin(once.path(), steps_of(1.0, 500));
  std::vector<int> age_without_restart;
  const WatchSteps watch_whole([&](int m) {
    for (const int n : dike_nodes) {
      if (m == 500) age_without_restart.push_back(hydraulics.wet_age(n));
    }
  });
  run = run_in_process({whole.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(age_without_restart, (std::vector<int>{0, 0, 0}));
  for (const int n : dike_nodes) {
    EXPECT_EQ(hydraulics.wet_flag(n), 1) << n;
    EXPECT_GT(hydraulics.flow_depth(n), 0.5) << n;
  }
}

// By level: the water beside the dike (1.5 m) stands above a trigger of 1.2 m from the start,
// so the group breaks at the first check (step 100), not before; a trigger of 1.6 m is never
// passed and the dike stands.
TEST(WetDryRuns, DikeBreaksByLevelAtTheFirstCheckAfterTheTrigger) {
  struct Case {
    const char* trigger;
    int break_step;  // 0: never
  };
  for (const Case& c : {Case{"1.2", 100}, Case{"1.6", 0}}) {
    ScratchFolder dir;
    const fs::path project =
        dike_basin(dir.path(), steps_of(1.0, 300), "",
                   std::string("IHT_TYP = 2\nHTNZZZ = 0.0\nHTLEVEL = ") + c.trigger + "\n");
    int broke_at = 0;
    const WatchSteps watch([&](int m) {
      for (int n = 1; n <= mesh.node_count; ++n) {
        if (mesh.node_x(n) == dike_x && mesh.bed_elevation(n) == 0.0 && broke_at == 0) {
          broke_at = m;
        }
      }
    });
    const RunResult run = run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(broke_at, c.break_step) << c.trigger;
  }
}

}  // namespace

namespace {

// How water reaches a basin of dry flat ground at 0 m beside a pond 1 m deep (x <= 10 m): a
// puddle standing on it, or an inflow through its bed or its land boundary.
// `one_node` and `corner_node` put the water on a single node: 1.5 m on grid point (10, 4), or
// an inflow through the north-east corner node and its two wall neighbours; `wall_node` is an
// inflow through the one wall node (6, 8).
enum class Source { puddle, bed, wall, corner, one_node, corner_node, wall_node };

// The basin: 12 x 8 cells of 10 m split along alternating diagonals (every node has four or
// eight neighbours), or all along the diagonals from north-west to south-east (`one_way`, so
// that the north-east corner lies in one triangle), its inner nodes moved by up to `jitter` m,
// the source centred on grid point (6, 4), which has eight; `q` m3/s for the inflows. `cell`
// scales the whole basin, jitter included, to cells of that size (m).
fs::path spreading_case(const fs::path& dir, Source source, double q, double jitter,
                        double time_step, int steps, bool one_way = false, double cell = 10.0) {
  constexpr int nx = 12;
  constexpr int ny = 8;
  const auto node = [](int i, int j) { return j * (nx + 1) + i + 1; };
  Mesh grid = irregular_mesh(nx, ny, jitter);
  const double scale = cell / 10.0;
  for (double& x : grid.x) x *= scale;
  for (double& y : grid.y) y *= scale;
  if (one_way) {
    grid.triangles.clear();
    for (int j = 0; j < ny; ++j) {
      for (int i = 0; i < nx; ++i) {
        grid.triangles.push_back({node(i, j), node(i + 1, j), node(i, j + 1)});
        grid.triangles.push_back({node(i + 1, j), node(i + 1, j + 1), node(i, j + 1)});
      }
    }
  }
  write_mesh_files(dir, grid);
  std::vector<double> z(grid.x.size(), 0.0);
  std::vector<double> depth(grid.x.size(), 0.0);
  std::string land;
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i <= nx; ++i) {
      const std::size_t k = static_cast<std::size_t>(node(i, j) - 1);
      if (i <= 1) {
        z[k] = -1.0;
        depth[k] = 1.0;
      }
      if (source == Source::puddle && std::abs(i - 6) <= 1 && std::abs(j - 4) <= 1) depth[k] = 3.0;
      if (source == Source::one_node && i == 10 && j == 4) depth[k] = 1.5;
      const bool on_wall = (source == Source::wall && j == ny && std::abs(i - 6) <= 2) ||
                           (source == Source::wall_node && j == ny && i == 6);
      const int reach = source == Source::corner_node ? 1 : 2;
      const bool round_corner = (source == Source::corner || source == Source::corner_node) &&
                                ((j == ny && i >= nx - reach) || (i == nx && j >= ny - reach));
      land += on_wall || round_corner ? "1\n" : "0\n";
    }
  }
  std::string cells;
  for (const auto& t : grid.triangles) {
    double cx = 0.0;
    double cy = 0.0;
    for (const int n : t) {
      cx += grid.x[static_cast<std::size_t>(n - 1)] / 3.0;
      cy += grid.y[static_cast<std::size_t>(n - 1)] / 3.0;
    }
    const bool fed = std::abs(cx / scale - 60.0) <= 10.0 && std::abs(cy / scale - 40.0) <= 10.0;
    cells += fed ? "1\n" : "0\n";
  }
  write_file(dir / "bed.txt", values_file(z));
  write_file(dir / "depth.txt", values_file(depth));
  write_file(dir / "land.txt", land);
  write_file(dir / "cells.txt", cells);
  RunSettings s = steps_of(time_step, steps);
  std::ostringstream series;
  series << "[0.0, 100000.0], " << (source == Source::bed ? "BTMQ_01" : "ETSUQ_01") << " = ["
         << q << ", " << q << "] }\n";
  std::string groups;
  if (source == Source::bed) {
    s.extra = "ICON_11 = 1\n";
    groups = "[cell_groups]\nIN_OUT_FLOW_BTM = { file = \"cells.txt\" }\n"
             "[[groups.IN_OUT_FLOW_BTM]]\nIBTM_PRT = 1\nETBTMQQ_00 = { BTMT_01 = " +
             series.str();
  } else if (source != Source::puddle && source != Source::one_node) {
    s.extra = "ICON_10 = 1\n";
    groups = "[node_groups]\nIN_OUT_FLOW_CB = { file = \"land.txt\" }\n"
             "[[groups.IN_OUT_FLOW_CB]]\nICB_PRT = 1\nETCBQQ_00 = { ETSUT_01 = " +
             series.str();
  }
  return make_project(dir, conditions_text(s) +
                               "\n[grid]\ntype = \"triangles\"\nnode_file = \"mesh.node\"\n"
                               "ele_file = \"mesh.ele\"\n[node_attributes]\n"
                               "Elevation = { file = \"bed.txt\" }\n"
                               "DEPTH_00 = { file = \"depth.txt\" }\n"
                               "[cell_attributes]\nROUGH_MN = 0.03\n" +
                               groups);
}

// The ground of the last run that stood above the water at the start (bed at or above 0): how
// many of its nodes are wet, and the deepest water on it.
struct GroundWater {
  int wet = 0;
  double deepest = 0.0;
};
GroundWater water_on_ground() {
  GroundWater g;
  for (int n = 1; n <= mesh.node_count; ++n) {
    if (mesh.bed_elevation(n) < 0.0) continue;
    if (hydraulics.flow_depth(n) > 0.0) ++g.wet;
    g.deepest = std::max(g.deepest, hydraulics.flow_depth(n));
  }
  return g;
}

}  // namespace

// Water on dry ground reaches the ground around it, on a mesh of alternating diagonals as on
// one whose diagonals all run one way, and the basin keeps what entered. Before, the wet
// patch stopped growing after the first tasks: a front node of four neighbours lies in one
// wet element whose other corners are front nodes too, and the one at the inner corner of the
// notch of dry ground beside it slid along the chord of its front neighbours, parallel to the
// element's side opposite that node, so no velocity carried water to it: it stayed at the
// minimum depth, below what the wetting test needs of a neighbour. After 600 s, nodes of the
// 99 of the dry ground wet (deepest): a puddle 21 (3.11 m), a bed inflow 21 (1.46 m), a land
// inflow 17 (2.27 m), round the corner 12 (4.17 m), the same with the nodes moved 12 (4.32
// m); now (with the later mends of the wetting at the edge of the wet domain) all 99, below 2 m.
TEST(WetDryRuns, WaterOnDryGroundSpreadsOnAMeshOfAlternatingDiagonals) {
  struct Case {
    const char* name;
    Source source;
    double q;
    double jitter;
  };
  const Case cases[] = {
      {"a puddle 3 m deep on 9 nodes", Source::puddle, 0.0, 0.0},
      {"a bed inflow through 8 triangles", Source::bed, 2.0, 0.0},
      {"a land inflow through 5 wall nodes", Source::wall, 2.0, 0.0},
      {"a land inflow round the corner", Source::corner, 2.0, 0.0},
      {"the same, inner nodes moved by up to 2 m", Source::corner, 2.0, 2.0},
  };
  constexpr double time_step = 0.5;
  constexpr int steps = 1200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    const fs::path project = spreading_case(dir.path(), c.source, c.q, c.jitter, time_step, steps);
    const RunResult run = run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    int dry_ground = 0;
    int wet = 0;
    double deepest = 0.0;
    for (int n = 1; n <= mesh.node_count; ++n) {
      if (mesh.bed_elevation(n) < 0.0) continue;
      ++dry_ground;
      if (hydraulics.flow_depth(n) > 0.0) ++wet;
      deepest = std::max(deepest, hydraulics.flow_depth(n));
    }
    const double entered = c.q * time_step * steps;
    const double gained = wet_volume() - initial_volume();
    EXPECT_GT(wet, dry_ground / 2) << wet << " of " << dry_ground;
    EXPECT_LT(deepest, 2.0);
    EXPECT_LT(std::abs(gained - entered), 1e-6 * std::max(entered, initial_volume()))
        << gained << " for " << entered;
    RecordProperty(std::string("wet_of_dry_ground ") + c.name, std::to_string(wet));
  }
}

// Water that stands on a node at the edge of the wet domain, with no way onto the ground
// beside it but the wetting test, stays there and spreads from there. Before, a puddle on one
// node, whose dry neighbours each have one wet neighbour where the test asks for two in a row,
// dried at the first task and its water went to the whole wet domain: its 200 m3 turned up in
// the pond 80 m away with the ground between dry; and an inflow into a corner triangle whose
// three nodes are all inflow nodes entered at those nodes, their velocities held and their
// neighbours at the minimum depth: after 600 s the corner stood 5.39 m deep with 6 of the 99
// dry-ground nodes wet. Now water that has no other way floods the ground beside it once it
// stands the rewetting depth above it, the water for that taken from beside it, a puddle
// levels with the ground it floods, and the inflow enters over the corner's ring: 13 and 78
// nodes wet, deepest 0.20 and 0.14 m, the land keeps its water.
TEST(WetDryRuns, WaterAtTheEdgeOfTheWetDomainSpreadsFromWhereItIsPut) {
  struct Case {
    const char* name;
    Source source;
    double q;
    bool one_way;
  };
  const Case cases[] = {
      {"a puddle on one node", Source::one_node, 0.0, false},
      {"a land inflow into a corner triangle", Source::corner_node, 1.0, true},
  };
  constexpr double time_step = 0.5;
  constexpr int steps = 1200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    const fs::path project =
        spreading_case(dir.path(), c.source, c.q, 0.0, time_step, steps, c.one_way);
    const RunResult run = run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const auto [wet, deepest] = water_on_ground();
    const double entered = c.q * time_step * steps;
    const auto on_land = [](const flow2d::Table1D<double>& depth) {
      return water_of([&](int n) { return mesh.bed_elevation(n) < 0.0 ? 0.0 : depth(n); });
    };
    const double land0 = on_land(mesh.initial_depth);
    EXPECT_GT(wet, 10);
    EXPECT_LT(deepest, 2.0);
    // The water put on the land stays on it: none of it has gone to the pond.
    EXPECT_GT(on_land(hydraulics.flow_depth), 0.99 * (land0 + entered))
        << on_land(hydraulics.flow_depth) << " of " << land0 + entered;
    EXPECT_LT(std::abs(wet_volume() - initial_volume() - entered),
              1e-6 * std::max(entered, initial_volume()));
    RecordProperty(std::string("wet_of_dry_ground ") + c.name, std::to_string(wet));
  }
}

// An inflow through one wall node onto a thin sheet enters no faster than the critical speed
// of the node's depth, and the rest of it deepens the water there, on a mesh of 5 m cells
// whose inner nodes are moved by up to 1 m. Before, the discharge entered as speed alone at the
// minimum depth (0.05 m): the node ran at 3.6 m/s, several times the critical speed, and the
// nodes beside it, no longer following it, swung from step to step until the run stopped with
// "DO NOT CONVERGE" (at 40 s for 1 m3/s, 17.5 s for 2 m3/s). Now every node stays below
// 2 m/s, the water at the inflow node stands near the critical depth of the discharge over
// the node's 5 m of wall (after 600 s 0.16 m where that depth is 0.16 m, 0.30 m where it is
// 0.25 m), and the basin keeps what entered.
TEST(WetDryRuns, AnInflowThroughOneWallNodeEntersAtMostAtCriticalSpeed) {
  const double discharges[] = {1.0, 2.0};
  constexpr double time_step = 0.5;
  constexpr int steps = 1200;
  constexpr double cell = 5.0;
  for (const double q : discharges) {
    SCOPED_TRACE(q);
    ScratchFolder dir;
    const fs::path project = spreading_case(dir.path(), Source::wall_node, q, 2.0, time_step,
                                            steps, false, cell);
    double fastest = 0.0;
    const flow2d_test::WatchSteps watch([&](int) {
      for (int n = 1; n <= mesh.node_count; ++n) {
        const double speed = std::hypot(hydraulics.velocity_x(n), hydraulics.velocity_y(n));
        fastest = std::max(fastest, speed);
      }
    });
    const RunResult run = run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_LT(fastest, 2.0);
    const double entered = q * time_step * steps;
    EXPECT_LT(std::abs(wet_volume() - initial_volume() - entered),
              1e-6 * std::max(entered, initial_volume()));
    // The inflow node, grid point (6, 8), against the critical depth of q over 5 m of wall.
    const int inflow = 8 * 13 + 6 + 1;
    const double critical = std::cbrt((q / cell) * (q / cell) / 9.8);
    EXPECT_NEAR(hydraulics.flow_depth(inflow), critical, 0.25 * critical);
    RecordProperty("depth_at_the_inflow_node " + std::to_string(q),
                   std::to_string(hydraulics.flow_depth(inflow)));
    RecordProperty("fastest " + std::to_string(q), std::to_string(fastest));
  }
}

namespace {

// Squares of 14 m cut into four triangles round a centre node (so every node is about 10 m
// from its nearest neighbours), 8 x 5 squares: a pond 1 m deep on the corners of the first
// column, flat dry ground beyond, and 1.5 m of water on the four corners and the centre of
// square (4, 2).
fs::path centre_node_puddle_case(const fs::path& dir, int steps) {
  constexpr int nx = 14;
  constexpr int ny = 7;
  constexpr double side = 300.0 / 21.0;
  constexpr double height = 150.0 / 11.0;
  const auto corner = [](int i, int j) { return j * (nx + 1) + i + 1; };
  const auto centre = [](int i, int j) { return (nx + 1) * (ny + 1) + j * nx + i + 1; };
  Mesh grid;
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i <= nx; ++i) {
      grid.x.push_back(side * i);
      grid.y.push_back(height * j);
    }
  }
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      grid.x.push_back(side * (i + 0.5));
      grid.y.push_back(height * (j + 0.5));
      const int c = centre(i, j);
      grid.triangles.push_back({corner(i, j), corner(i + 1, j), c});
      grid.triangles.push_back({corner(i + 1, j), corner(i + 1, j + 1), c});
      grid.triangles.push_back({corner(i + 1, j + 1), corner(i, j + 1), c});
      grid.triangles.push_back({corner(i, j + 1), corner(i, j), c});
    }
  }
  write_mesh_files(dir, grid);
  std::vector<double> z(grid.x.size(), 0.0);
  std::vector<double> depth(grid.x.size(), 0.0);
  for (std::size_t k = 0; k < grid.x.size(); ++k) {
    z[k] = grid.x[k] < 30.0 ? -1.0 : 0.3;
    depth[k] = grid.x[k] < 30.0 ? 1.0 : 0.0;
  }
  for (const int n : {corner(9, 3), corner(10, 3), corner(9, 4), corner(10, 4), centre(9, 3)}) {
    depth[static_cast<std::size_t>(n - 1)] = 1.5;
  }
  write_file(dir / "bed.txt", values_file(z));
  write_file(dir / "depth.txt", values_file(depth));
  return make_project(dir, conditions_text(steps_of(0.5, steps)) +
                               "\n[grid]\ntype = \"triangles\"\nnode_file = \"mesh.node\"\n"
                               "ele_file = \"mesh.ele\"\n[node_attributes]\n"
                               "Elevation = { file = \"bed.txt\" }\n"
                               "DEPTH_00 = { file = \"depth.txt\" }\n"
                               "[cell_attributes]\nROUGH_MN = 0.03\n");
}

}  // namespace

// On squares cut round a centre node the wetting test's pairs hold water still: each dry node
// beside the puddle has only one neighbour standing the rewetting depth above it (its other
// neighbour in a row is a centre or corner left at the minimum depth), every front node's
// velocity is held by the front, and the centres and corners rest at different levels. The
// puddle used to stay 1.48 m deep where it was put for the whole run. Water that still stands
// above the same dry ground at the next task now floods it: the puddle spreads over the dry
// ground and keeps its water.
TEST(WetDryRuns, PuddleOnSquaresCutRoundACentreNodeSpreads) {
  ScratchFolder dir;
  const fs::path project = centre_node_puddle_case(dir.path(), 1200);
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto [wet, deepest] = water_on_ground();
  const double land0 =
      water_of([](int n) { return mesh.bed_elevation(n) < 0.0 ? 0.0 : mesh.initial_depth(n); });
  const double land =
      water_of([](int n) { return mesh.bed_elevation(n) < 0.0 ? 0.0 : hydraulics.flow_depth(n); });
  // 5 nodes held the puddle; spread to about 0.1 m it covers some 40.
  EXPECT_GT(wet, 25);
  EXPECT_LT(deepest, 0.5);
  EXPECT_GT(land, 0.99 * land0) << land << " of " << land0;
  EXPECT_LT(std::abs(wet_volume() - initial_volume()), 1e-6 * initial_volume());
}

// A thin sheet of water on a 1:20 slope, apart from a pond at its foot: as it runs down, the
// ground it floods takes its minimum depth from the deep wet elements around, and the list of
// those reaches four elements away, into the pond 30 m off across dry ground (5 m3 at the
// third task); what the clipping at the minimum depth owes, no node near being deep enough to
// give it, was taken from the whole wet domain, the pond included. Now each body of water pays
// its own: the pond keeps its water to the last digit while the sheet is apart from it, and
// the sheet keeps what it had.
TEST(WetDryRuns, ASeparateSheetTakesNoWaterFromThePond) {
  ScratchFolder dir;
  constexpr int nx = 12;
  constexpr int ny = 8;
  std::vector<double> z;
  std::vector<double> h;
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i <= nx; ++i) {
      z.push_back(i <= 1 ? -1.0 : 0.5 * (i - 1));
      const bool sheet = i >= 7 && i <= 9 && j >= 3 && j <= 5;
      h.push_back(i <= 1 ? 1.0 : (sheet ? 0.08 : 0.0));
    }
  }
  write_file(dir.path() / "bed.txt", values_file(z));
  write_file(dir.path() / "depth.txt", values_file(h));
  const fs::path project = make_project(
      dir.path(), conditions_text(steps_of(0.5, 300)) +
                      "\n[grid]\ntype = \"triangles\"\nrectangle = { nx = 12, ny = 8, x0 = 0.0, "
                      "y0 = 0.0, dx = 10.0, dy = 10.0 }\n[node_attributes]\n"
                      "Elevation = { file = \"bed.txt\" }\nDEPTH_00 = { file = \"depth.txt\" }\n"
                      "[cell_attributes]\nROUGH_MN = 0.03\n");
  const auto pond = [](const flow2d::Table1D<double>& depth) {
    return water_of([&](int n) { return mesh.bed_elevation(n) < 0.0 ? depth(n) : 0.0; });
  };
  double pond_seen = 0.0;
  bool apart = true;
  WatchSteps watch([&](int) {
    // The sheet stays apart from the pond: no wet node on the slope's foot (x = 20 m).
    for (int n = 1; n <= mesh.node_count; ++n) {
      if (std::abs(mesh.node_x(n) - 20.0) < 1.0 && hydraulics.wet_flag(n) == 1) apart = false;
    }
    if (apart) pond_seen = pond(hydraulics.flow_depth);
  });
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_TRUE(apart);
  const double pond0 = pond(mesh.initial_depth);
  const double sheet0 = initial_volume() - pond0;
  EXPECT_NEAR(pond_seen, pond0, 1e-9 * pond0);
  EXPECT_NEAR(wet_volume() - pond(hydraulics.flow_depth), sheet0, 1e-9 * initial_volume());
}

namespace {

// A channel bank: 8 x 10 cells of 10 m, the bed falling 1 m per 10 m from +2 m at the x = 0
// wall to -2 m at x = 40 m and flat beyond, the water at 0, so the ground of x < 20 m is dry.
// An inflow of 0.5 -> 2 -> 1 m3/s over 0-200-600 s onto that dry ground: through the wall
// nodes of the corner (x <= 20 m on the y = 0 wall, y <= 10 m on the x = 0 wall), or through
// the bed of the four triangles of the corner squares (x < 20 m, y < 10 m) or of the two
// squares by the x = 0 wall halfway along it (x < 10 m, 40 m < y < 60 m).
enum class BankInflow { land_at_corner, bed_at_corner, bed_by_wall };

// The water the series 0.5 -> 2 m3/s over 200 s, then down to 1 m3/s at 600 s, lets in over
// `steps` steps, taken `before` of a step ahead of each step's end: half a step through the
// land (the momentum half), none through the bed (the continuity half).
double rising_and_falling_inflow(double time_step, int steps, double before) {
  double entered = 0.0;
  for (int m = 1; m <= steps; ++m) {
    const double t = (m - before) * time_step;
    entered += (t <= 200.0 ? 0.5 + 1.5 * t / 200.0 : 2.0 - (t - 200.0) / 400.0) * time_step;
  }
  return entered;
}

fs::path bank_inflow_case(const fs::path& dir, BankInflow source, double time_step, int steps) {
  constexpr int nx = 8;
  constexpr int ny = 10;
  std::string land;
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i <= nx; ++i) land += (j == 0 && i <= 2) || (i == 0 && j <= 1) ? "1\n" : "0\n";
  }
  std::string cells;
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      const bool fed = source == BankInflow::bed_by_wall ? i == 0 && (j == 4 || j == 5)
                                                         : i <= 1 && j == 0;
      cells += fed ? "1\n1\n" : "0\n0\n";
    }
  }
  write_file(dir / "land.txt", land);
  write_file(dir / "cells.txt", cells);
  RunSettings s = steps_of(time_step, steps);
  std::string groups;
  if (source != BankInflow::land_at_corner) {
    s.extra = "ICON_11 = 1\n";
    groups = "[cell_groups]\nIN_OUT_FLOW_BTM = { file = \"cells.txt\" }\n"
             "[[groups.IN_OUT_FLOW_BTM]]\nIBTM_PRT = 1\nETBTMQQ_00 = { BTMT_01 = "
             "[0.0, 200.0, 600.0], BTMQ_01 = [0.5, 2.0, 1.0] }\n";
  } else {
    s.extra = "ICON_10 = 1\n";
    groups = "[node_groups]\nIN_OUT_FLOW_CB = { file = \"land.txt\" }\n"
             "[[groups.IN_OUT_FLOW_CB]]\nICB_PRT = 1\nETCBQQ_00 = { ETSUT_01 = "
             "[0.0, 200.0, 600.0], ETSUQ_01 = [0.5, 2.0, 1.0] }\n";
  }
  return beach_case(
      dir, nx, ny, [](double x) { return std::max(-2.0, 2.0 - 0.1 * x); },
      [](double) { return 0.0; }, conditions_text(s), groups);
}

}  // namespace

// Inflow water on a dry bank runs off it as it arrives, at a step the channel alone takes.
// Before, the ground it wetted joined the wet domain only at the next wet/dry task (every 100
// steps) and held every drop meanwhile: 157 m3 stood on this bank at a 1 s step, 179 m3 from
// the bed inflow of the corner at 2 s, and the land inflow at 2 s, let go at once, ran down
// the bank until the run broke down (DO NOT CONVERGE at 244 s). The bed inflow by the wall
// broke down too even once that ground joined at once: the wetted cells held the water until
// the next task.
TEST(WetDryRuns, InflowOntoADryBankRunsOffAsItArrives) {
  struct Case {
    const char* name;
    BankInflow source;
    double time_step;
    int steps;
  };
  const Case cases[] = {
      {"a land inflow through the wall at a 2 s step", BankInflow::land_at_corner, 2.0, 300},
      {"a land inflow through the wall at a 1 s step", BankInflow::land_at_corner, 1.0, 600},
      {"a bed inflow into the corner cells at a 2 s step", BankInflow::bed_at_corner, 2.0, 300},
      {"a bed inflow into cells by the wall at a 2 s step", BankInflow::bed_by_wall, 2.0, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    const fs::path project = bank_inflow_case(dir.path(), c.source, c.time_step, c.steps);
    // The water standing on the bank (ground above the water), watched after every step.
    double most_on_bank = 0.0;
    double most_at = 0.0;
    const flow2d_test::WatchSteps watch([&](int step) {
      const double on_bank = flow2d_test::water_of([](int n) {
        return mesh.bed_elevation(n) > 0.0 ? hydraulics.flow_depth(n) : 0.0;
      });
      if (on_bank > most_on_bank) {
        most_on_bank = on_bank;
        most_at = step * c.time_step;
      }
    });
    const RunResult run = run_in_process({project.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    if (run.status != 0) continue;
    const double entered = rising_and_falling_inflow(
        c.time_step, c.steps, c.source == BankInflow::land_at_corner ? 0.5 : 0.0);
    const double gained = wet_volume() - initial_volume();
    EXPECT_LT(std::abs(gained - entered), 1e-6 * initial_volume()) << gained << " for " << entered;
    // 0.05 m, the minimum depth, over the 1500 m2 of the bank's wet side is 75 m3.
    EXPECT_LT(most_on_bank, 100.0) << "at " << most_at << " s";
    RecordProperty(std::string("most_on_bank ") + c.name, std::to_string(most_on_bank));
  }
}

// A land inflow of 0.1 m3/s through one wall node onto a dry 1:10 bank of 10 m elements
// (alternating diagonals), down to a channel 2 m deep, at a 2 s step. The bed friction is
// taken at the velocity of the step before; on the thin sheet below the inflow it exceeded
// the flow gravity gave and turned it round, the turned flow drove the next step's friction
// the other way, and the swing grew until the run broke down (DO NOT CONVERGE at 318 s).
// Friction now stops a flow at most: the run ends and keeps the water that entered.
TEST(WetDryRuns, AThinSheetBelowAnInflowOnASteepBankRunsAtALongStep) {
  ScratchFolder dir;
  constexpr int nx = 30;
  constexpr int ny = 10;
  constexpr double time_step = 2.0;
  constexpr int steps = 300;
  const Mesh grid = irregular_mesh(nx, ny, 0.0);
  write_mesh_files(dir.path(), grid);
  std::vector<double> z;
  std::vector<double> h;
  std::string land;
  for (std::size_t k = 0; k < grid.x.size(); ++k) {
    const double y = grid.y[k];
    z.push_back(std::min(3.0, -2.0 + 0.1 * std::max({0.0, 40.0 - y, y - 60.0})));
    h.push_back(std::max(0.0, -z.back()));
    land += grid.y[k] == 0.0 && grid.x[k] == 150.0 ? "1\n" : "0\n";
  }
  write_file(dir.path() / "bed.txt", values_file(z));
  write_file(dir.path() / "depth.txt", values_file(h));
  write_file(dir.path() / "land.txt", land);
  RunSettings s = steps_of(time_step, steps);
  s.extra = "ICON_10 = 1\n";
  const fs::path project = make_project(
      dir.path(), conditions_text(s) +
                      "\n[grid]\ntype = \"triangles\"\nnode_file = \"mesh.node\"\n"
                      "ele_file = \"mesh.ele\"\n[node_attributes]\n"
                      "Elevation = { file = \"bed.txt\" }\nDEPTH_00 = { file = \"depth.txt\" }\n"
                      "[cell_attributes]\nROUGH_MN = 0.03\n"
                      "[node_groups]\nIN_OUT_FLOW_CB = { file = \"land.txt\" }\n"
                      "[[groups.IN_OUT_FLOW_CB]]\nICB_PRT = 1\nETCBQQ_00 = { ETSUT_01 = "
                      "[0.0, 100000.0], ETSUQ_01 = [0.1, 0.1] }\n");
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const double entered = 0.1 * time_step * steps;
  EXPECT_LT(std::abs(wet_volume() - initial_volume() - entered), 1e-6 * initial_volume());
}

// Inflow water in a small corner of dry ground runs down the beach below it. A bed inflow
// of 0.5 -> 2 -> 1 m3/s into the two triangles of the top corner of a beach (20 x 10 cells of
// 10 m, the bed rising 0.15 m per cell from -2 m, the water at 0) at a 2 s step: before, the
// corner's nodes held it, each wet/dry task taking up a node or two of the ground around, and
// 3.5 m of water stood there at 600 s (1.8 m once the ground the inflow wetted joined the wet
// domain at once); now 0.11 m.
TEST(WetDryRuns, InflowIntoADryCornerRunsDownTheBeach) {
  constexpr int nx = 20;
  constexpr int ny = 10;
  constexpr double time_step = 2.0;
  constexpr int steps = 300;
  ScratchFolder dir;
  std::string cells;
  for (int k = 1; k <= 2 * nx * ny; ++k) cells += k > 2 * nx * ny - 2 ? "1\n" : "0\n";
  write_file(dir.path() / "cells.txt", cells);
  RunSettings s = steps_of(time_step, steps);
  s.extra = "ICON_11 = 1\n";
  const fs::path project = beach_case(
      dir.path(), nx, ny, [](double x) { return -2.0 + 0.015 * x; }, [](double) { return 0.0; },
      conditions_text(s),
      "[cell_groups]\nIN_OUT_FLOW_BTM = { file = \"cells.txt\" }\n"
      "[[groups.IN_OUT_FLOW_BTM]]\nIBTM_PRT = 1\nETBTMQQ_00 = { BTMT_01 = "
      "[0.0, 200.0, 600.0], BTMQ_01 = [0.5, 2.0, 1.0] }\n");
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const double entered = rising_and_falling_inflow(time_step, steps, 0.0);
  const double gained = wet_volume() - initial_volume();
  EXPECT_LT(std::abs(gained - entered), 1e-6 * initial_volume()) << gained << " for " << entered;
  double deepest = 0.0;
  int deepest_node = 0;
  for (int n = 1; n <= mesh.node_count; ++n) {
    if (mesh.bed_elevation(n) > 0.0 && hydraulics.flow_depth(n) > deepest) {
      deepest = hydraulics.flow_depth(n);
      deepest_node = n;
    }
  }
  EXPECT_LT(deepest, 0.5) << "at node " << deepest_node;
  RecordProperty("deepest_on_the_beach", std::to_string(deepest));
}
