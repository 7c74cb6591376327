// A basin that starts dry behind an open boundary whose water level rises floods to that
// level: the water standing at a boundary whose level is imposed (a level series or a tide)
// wets the dry ground around it like any other wet neighbour.
//
// The basin is 200 m x 60 m (20 x 6 cells of 10 m), its ground rising from -1 m at the west
// edge to +1 m at the east edge (1 in 100), every node dry at the start. The west edge holds a
// level that rises from -0.5 m to +0.5 m. Oracle: once the level has stood at +0.5 m long
// enough for the front to climb the beach (one ring of nodes per wet/dry check at most, each
// newly wet node waiting out its wet age before it wets the next), the water is at rest and
// level: every node whose ground lies below the level by more than the rewetting margin is
// wet, every node clearly above it is dry, and the volume is that of a flat surface at 0.5 m
// over the ground, V = 60 m x integral over x of (0.5 - z(x)) = 6750 m3 (the nodal depths
// integrate linearly to this exactly: the wet edge at x = 150 m has ground at the level).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "flow2d_state.h"
#include "flow2d_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;
using flow2d::hydraulics;
using flow2d::mesh;

constexpr int nx = 20;
constexpr int ny = 6;
constexpr double held_level = 0.5;
constexpr double flat_volume = 6750.0;  // m3 below a flat surface at 0.5 m

double ground(double x) { return -1.0 + 0.01 * x; }

// The dry basin with the given west-edge boundary (its lines after "IPON_IN").
fs::path dry_basin(const fs::path& dir, double end_time, const std::string& west_boundary) {
  std::ostringstream z;
  z.precision(17);
  std::ostringstream west;
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i <= nx; ++i) z << ground(10.0 * i) << "\n";
    west << (j == 0 ? "" : ", ") << j * (nx + 1) + 1;
  }
  write_file(dir / "bed.txt", z.str());
  RunSettings s;
  s.time_step = 1.0;
  std::ostringstream end;
  end << std::showpoint << end_time;
  s.end_time = end.str();
  s.record_start = 500.0;
  s.record_interval = 500.0;
  std::ostringstream t;
  t << conditions_text(s) << "[grid]\ntype = \"triangles\"\n"
    << "rectangle = { nx = " << nx << ", ny = " << ny
    << ", x0 = 0.0, y0 = 0.0, dx = 10.0, dy = 10.0 }\n"
    << "[node_attributes]\nElevation = { file = \"bed.txt\" }\nDEPTH_00 = 0.0\n"
    << "[cell_attributes]\nROUGH_MN = 0.025\n"
    << "[[boundary.IPON_PARM]]\nnodes = [" << west.str() << "]\n"
    << west_boundary;
  return make_project(dir, t.str());
}

struct FloodState {
  double volume = 0.0;        // sum of depth x lumped area over all nodes, m3
  int dry_below = 0;          // interior nodes dry although 0.1 m or more below the level
  int wet_above = 0;          // nodes wet although 0.1 m or more above the level
  double lowest_level = 1e9;  // water level over the wet nodes, m
  double highest_level = -1e9;
};

FloodState flood_state() {
  FloodState s;
  for (int e = 1; e <= mesh.element_count; ++e) {
    const double third = flow2d::geometry.element_third_area(e);
    s.volume += (hydraulics.flow_depth(mesh.element_node1(e)) +
                 hydraulics.flow_depth(mesh.element_node2(e)) +
                 hydraulics.flow_depth(mesh.element_node3(e))) *
                third;
  }
  for (int n = 1; n <= mesh.node_count; ++n) {
    const double z = mesh.bed_elevation(n);
    const bool wet = hydraulics.wet_flag(n) == 1;
    if (!wet && z <= held_level - 0.1 + 1e-9) ++s.dry_below;
    if (wet && z >= held_level + 0.1 - 1e-9) ++s.wet_above;
    if (wet) {
      const double level = z + hydraulics.flow_depth(n);
      s.lowest_level = std::min(s.lowest_level, level);
      s.highest_level = std::max(s.highest_level, level);
    }
  }
  return s;
}

struct FloodCase {
  std::string name;
  double end_time;
  std::string west_boundary;
};

TEST(Flooding, DryBasinFloodsToTheLevelHeldAtItsBoundary) {
  const std::vector<FloodCase> cases = {
      // The level rises linearly over 1000 s and then stays.
      {"level series", 4000.0,
       "IPON_IN = 2\nHYDOR_ELV_OUT = { TIME_EL_OUT = [0.0, 1000.0, 100000.0], "
       "ELV_OUT = [-0.5, 0.5, 0.5] }\n"},
      // Period 8000 s, low water (-0.5 m) at 0 s, high water (+0.5 m) at 4000 s.
      {"tide", 4000.0,
       "IPON_IN = 1\nT_PERIOD = 8000.0\nAMPLITUDE = 0.5\nPHASE_S = 2000.0\nPHASE_E = 2000.0\n"
       "AVRG_WELE = 0.0\n"},
  };
  for (const FloodCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    const fs::path project = dry_basin(dir.path(), c.end_time, c.west_boundary);
    FloodState last;
    const WatchSteps watch([&](int) { last = flood_state(); });
    const RunResult run = run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    std::printf("%s: volume %.2f m3 (flat surface %.2f), levels %.4f to %.4f m\n",
                c.name.c_str(), last.volume, flat_volume, last.lowest_level, last.highest_level);
    EXPECT_EQ(last.dry_below, 0);
    EXPECT_EQ(last.wet_above, 0);
    // The front still moves a little at the end (the tide has only just turned): a few per
    // cent.
    EXPECT_NEAR(last.volume / flat_volume, 1.0, 0.03);
    EXPECT_NEAR(last.lowest_level, held_level, 0.05);
    EXPECT_NEAR(last.highest_level, held_level, 0.05);
  }
}

}  // namespace
