// Grains in a closed basin: a dam break over sand moves the bed, and bed and water together
// keep the grains they started with; no bedload crosses the land boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bedload.h"
#include "flow2d_state.h"
#include "flow2d_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;
using namespace flow2d;

constexpr int cells_x = 30;
constexpr int cells_y = 6;

// A closed 300 m x 60 m basin, flat ground at -1 m, water 2.5 m deep for x < 100 m and 1 m
// beyond; one class of 0.5 mm sand, porosity 40 %, Meyer-Peter and Mueller bedload, steps of
// 0.1 s (a bed step every 10 s) to `end`.
// `restart` replaces the restart switches when not empty; the run starts at `start`; the bed
// moves until `bed_end` ("BK_END").
std::string dam_break_case(const fs::path& dir, const std::string& end, bool suspension = false,
                           const std::string& restart = "", double start = 0.0,
                           const std::string& bed_end = "100000.0") {
  std::ostringstream depth;
  for (int j = 0; j <= cells_y; ++j) {
    for (int i = 0; i <= cells_x; ++i) depth << (10.0 * i < 100.0 ? "2.5\n" : "1.0\n");
  }
  write_file(dir / "depth.txt", depth.str());
  RunSettings s;
  s.time_step = 0.1;
  s.end_time = end;
  s.start_time = start;
  s.record_start = std::min(start + 10.0, std::stod(end));
  s.record_interval = 10.0;
  s.extra = std::string(suspension ? "ICON_12 = 1\n" : "ICON_12 = 0\n") +
            "IFCS_00 = 0\nIBF_00 = 0\nIEES_00 = 1\nICAS_00 = 0\nITYPE_SUS = 2\n"
            "SNS = 0.0\nS_S = 1.65\nRAMDA = 40.0\nBK_START = 0.0\nBK_END = " +
            bed_end + "\nIDP_00 = 0\nPCT_00 = 0.5\n";
  std::string text = conditions_text(s);
  text.replace(text.find("ICON_13 = 0"), 11, "ICON_13 = 1");
  const std::string no_restart = "ICON_03 = 0\nICON_04 = 0\n";
  if (!restart.empty()) text.replace(text.find(no_restart), no_restart.size(), restart);
  std::ostringstream c;
  c << text << "\n[grid]\ntype = \"triangles\"\n"
    << "rectangle = { nx = " << cells_x << ", ny = " << cells_y
    << ", x0 = 0.0, y0 = 0.0, dx = 10.0, dy = 10.0 }\n"
    << "[node_attributes]\nElevation = -1.0\nDEPTH_00 = { file = \"depth.txt\" }\n"
    << "[cell_attributes]\nROUGH_MN = 0.025\n";
  return c.str();
}
fs::path dam_break_on_sand(const fs::path& dir, const std::string& end, bool suspension = false,
                           const std::string& restart = "", double start = 0.0,
                           const std::string& bed_end = "100000.0") {
  return make_project(dir, dam_break_case(dir, end, suspension, restart, start, bed_end));
}

// Grains in the bed beyond the start (pores excluded) and the grains moved (the same of the
// magnitudes), by the element rule.
struct BedGrains {
  double net = 0.0;
  double moved = 0.0;
};
// The pores are those the bed update divides by (the porosity in per cent times 0.01 in single
// precision), so that the exchange with the water balances to round-off.
BedGrains bed_grains() {
  const double packing = 1.0 - single_0_01 * sediment.sediment_parameters.porosity;
  BedGrains g;
  for (int e = 1; e <= mesh.element_count; ++e) {
    for (const int n : {mesh.element_node1(e), mesh.element_node2(e), mesh.element_node3(e)}) {
      g.net += sediment.bed_change(n) * geometry.element_third_area(e) * packing;
      g.moved += std::abs(sediment.bed_change(n)) * geometry.element_third_area(e) * packing;
    }
  }
  return g;
}

// Oracle: conservation. After every bed step the bed holds the grains it started with, to
// round-off. Before, a bed step that only eroded (no deposition anywhere to balance it) was
// left as it was, and the grains it took were lost: -3.2e-5 m3 against 1.2 m3 moved, in the
// bed step at 380 s.
TEST(GrainBudget, ClosedBasinBedloadKeepsItsGrains) {
  ScratchFolder dir;
  const fs::path project = dam_break_on_sand(dir.path(), "380.0");
  double worst = 0.0;
  const RunResult run = [&] {
    const WatchSteps watch([&](int m) {
      if (m % 100 != 0) return;
      const BedGrains g = bed_grains();
      worst = std::max(worst, std::abs(g.net));
    });
    return run_in_process({project.string()});
  }();
  ASSERT_EQ(run.status, 0) << run.output;
  const BedGrains g = bed_grains();
  RecordProperty("moved", std::to_string(g.moved));
  RecordProperty("worst_imbalance", testing::PrintToString(worst));
  ASSERT_GT(g.moved, 0.1);
  EXPECT_LE(worst, 1e-12 * g.moved);
}

// Grains in suspension: concentration x the node's water (its depth over the lumped area of
// every element at it, the measure the continuity keeps), summed over the nodes and classes.
double suspended_grains() {
  double sum = 0.0;
  for (int n = 1; n <= mesh.node_count; ++n) {
    for (int q = 1; q <= sediment.suspended_class_count; ++q) {
      sum += sediment.suspended_concentration(n, q) * hydraulics.flow_depth(n) *
             hydraulics.node_water_area(n);
    }
  }
  return sum;
}

// Oracle: conservation. With suspended load the grains in the bed and in the water together
// stay what they were at the start, sampled between bed steps: what the water takes up the
// bed gives, and the transport in between only moves them. Before, the transport (advection
// of C alone, divided by a mass the continuity does not keep, and undershoots set to 0) made
// +2.65 m3 by 195 s against a peak of 196 m3 in suspension; now about 1e-8 m3, the round-off
// of 2000 steps.
TEST(GrainBudget, ClosedBasinWithSuspensionKeepsItsGrains) {
  ScratchFolder dir;
  const fs::path project = dam_break_on_sand(dir.path(), "200.0", true);
  double worst = 0.0;
  double peak = 0.0;
  const RunResult run = [&] {
    const WatchSteps watch([&](int m) {
      const double suspended = suspended_grains();
      peak = std::max(peak, suspended);
      if (m % 100 != 50) return;
      worst = std::max(worst, std::abs(bed_grains().net + suspended));
    });
    return run_in_process({project.string()});
  }();
  ASSERT_EQ(run.status, 0) << run.output;
  RecordProperty("peak_suspended", testing::PrintToString(peak));
  RecordProperty("worst_imbalance", testing::PrintToString(worst));
  ASSERT_GT(peak, 1.0);
  EXPECT_LE(worst, 1e-9 * peak);
}

// Oracle: conservation after the bed window. The bed steps end at "BK_END" = 50 s; the
// water's exchange with the bed ends with them (the last one's exchange included), so from
// then on the bed stands still and the grains in suspension are only carried: bed and water
// together keep their grains at every step to 120 s. Before, the transport went on taking up
// the last bed step's pickup and settling its deposition every 100 steps with no bed to
// charge: +0.69 m3 by 612 s in the hump example, growing without end.
TEST(GrainBudget, SuspensionAfterTheBedWindowKeepsItsGrains) {
  ScratchFolder dir;
  const fs::path project = dam_break_on_sand(dir.path(), "120.0", true, "", 0.0, "50.0");
  double worst = 0.0;
  double peak = 0.0;
  double bed_at_window_end = 0.0;
  double bed_moved_after = 0.0;
  const RunResult run = [&] {
    const WatchSteps watch([&](int m) {
      const double suspended = suspended_grains();
      peak = std::max(peak, suspended);
      const BedGrains bed = bed_grains();
      if (m == 501) bed_at_window_end = bed.moved;  // the exchange of the step at 50 s paid
      if (m > 501) {
        bed_moved_after = std::max(bed_moved_after, std::abs(bed.moved - bed_at_window_end));
      }
      if (m >= 501) worst = std::max(worst, std::abs(bed.net + suspended));
    });
    return run_in_process({project.string()});
  }();
  ASSERT_EQ(run.status, 0) << run.output;
  std::printf("after the bed window: worst imbalance %.3e m3, peak in suspension %.3f m3\n", worst,
              peak);
  ASSERT_GT(peak, 1.0);
  EXPECT_GT(suspended_grains(), 1e-3 * peak);  // still carried at the end
  EXPECT_EQ(bed_moved_after, 0.0);
  EXPECT_LE(worst, 1e-9 * peak);
}

// The basin of the dam break with a beach: the ground at -1 m rises 1:50 from x = 200 m to
// +1 m at the far wall, a lake at level 0 and 1.5 m more water for x < 100 m, one class of
// 0.2 mm sand in suspension. The wave runs up the beach and drains off it again, drying and
// wetting nodes at the wet/dry tasks.
fs::path beach_with_suspension(const fs::path& dir, const std::string& end,
                               const std::string& restart = "", double start = 0.0) {
  std::ostringstream bed;
  std::ostringstream depth;
  bed.precision(17);
  depth.precision(17);
  for (int j = 0; j <= cells_y; ++j) {
    for (int i = 0; i <= cells_x; ++i) {
      const double x = 10.0 * i;
      const double z = x < 200.0 ? -1.0 : -1.0 + (x - 200.0) / 50.0;
      bed << z << "\n";
      depth << (x < 100.0 ? 1.5 - z : std::max(0.0, -z)) << "\n";
    }
  }
  write_file(dir / "bed.txt", bed.str());
  write_file(dir / "beach_depth.txt", depth.str());
  std::string text = dam_break_case(dir, end, true, restart, start);
  text.replace(text.find("PCT_00 = 0.5"), 12, "PCT_00 = 0.2");
  text.replace(text.find("Elevation = -1.0"), 16, "Elevation = { file = \"bed.txt\" }");
  text.replace(text.find("depth.txt"), 9, "beach_depth.txt");
  return make_project(dir, text, "beach.cgn");
}

// Oracle: conservation over ground that wets and dries, on the beach above. Bed and water
// together keep their grains, sampled between bed steps, to 1e-6 of the grains the bed
// exchanged. Before, the water at a waterline node was counted over its wet elements alone
// while the bed change was spread over all of them, and a node that dried dropped its grains:
// +5.9 m3 by 1234.5 s on a larger beach.
TEST(GrainBudget, SuspensionOverGroundThatWetsAndDriesKeepsItsGrains) {
  ScratchFolder dir;
  const fs::path project = beach_with_suspension(dir.path(), "300.0");
  double worst = 0.0;
  double exchanged = 0.0;
  int dry_nodes = 0;
  int changes = 0;
  std::vector<int> was_wet;
  const RunResult run = [&] {
    const WatchSteps watch([&](int m) {
      int dry = 0;
      was_wet.resize(static_cast<std::size_t>(mesh.node_count) + 1, -1);
      for (int n = 1; n <= mesh.node_count; ++n) {
        const int wet = hydraulics.wet_flag(n);
        if (wet == 0) ++dry;
        int& before = was_wet[static_cast<std::size_t>(n)];
        if (before != -1 && before != wet) ++changes;
        before = wet;
      }
      dry_nodes = std::max(dry_nodes, dry);
      if (m % 100 != 50) return;
      const BedGrains g = bed_grains();
      exchanged = std::max(exchanged, g.moved);
      worst = std::max(worst, std::abs(g.net + suspended_grains()));
    });
    return run_in_process({project.string()});
  }();
  ASSERT_EQ(run.status, 0) << run.output;
  std::printf(
      "beach: worst imbalance %.3e m3, bed exchanged up to %.3f m3, %d wet/dry changes, "
      "up to %d dry nodes\n",
      worst, exchanged, changes, dry_nodes);
  ASSERT_GT(changes, 10);
  ASSERT_GT(exchanged, 1.0);
  EXPECT_LE(worst, 1e-6 * exchanged);
}

// At every wall node the bedload runs along the wall (its normal part 0) and at the four
// corners none moves; inside the basin it moves.
TEST(GrainBudget, NoBedloadCrossesTheWalls) {
  ScratchFolder dir;
  const fs::path project = dam_break_on_sand(dir.path(), "20.0");
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  int moving_inside = 0;
  for (int j = 0; j <= cells_y; ++j) {
    for (int i = 0; i <= cells_x; ++i) {
      const int n = j * (cells_x + 1) + i + 1;
      const double qx = sediment.bedload_x(n);
      const double qy = sediment.bedload_y(n);
      const bool east_west = i == 0 || i == cells_x;
      const bool north_south = j == 0 || j == cells_y;
      if (east_west) {
        EXPECT_EQ(qx, 0.0) << n;
      }
      if (north_south) {
        EXPECT_EQ(qy, 0.0) << n;
      }
      if (!east_west && !north_south && (qx != 0.0 || qy != 0.0)) ++moving_inside;
    }
  }
  EXPECT_GT(moving_inside, 0);
}

// The direction of the wall at a node from its two wall neighbours: along a straight or
// gently bending wall the chord between them, at a corner (a turn of more than 45 degrees)
// none.
TEST(GrainBudget, WallDirection) {
  struct Case {
    double xa, ya, xb, yb;
    bool straight;
    double c, s;
  };
  const Case cases[] = {
      {10.0, 0.0, -10.0, 0.0, true, 1.0, 0.0},  // straight, along +x
      {0.0, -5.0, 0.0, 7.0, true, 0.0, -1.0},   // straight, along -y, uneven edges
      {10.0 * std::cos(0.5), 10.0 * std::sin(0.5), -10.0, 0.0, true, std::cos(0.25),
       std::sin(0.25)},  // bends by 0.5 rad
      {10.0 * std::cos(0.8), 10.0 * std::sin(0.8), -10.0, 0.0, false, 0.0, 0.0},  // 0.8 rad
      {0.0, 10.0, -10.0, 0.0, false, 0.0, 0.0},  // a right-angled corner
      {10.0, 0.0, 10.0, 0.0, false, 0.0, 0.0},   // the wall turns back on itself
  };
  for (const Case& c : cases) {
    const WallDirection w = wall_direction(0.0, 0.0, c.xa, c.ya, c.xb, c.yb);
    EXPECT_EQ(w.straight, c.straight) << c.xa << " " << c.ya;
    EXPECT_NEAR(w.cos, c.c, 1e-15);
    EXPECT_NEAR(w.sin, c.s, 1e-15);
  }
}

// Oracle: conservation across restarts. A bed step changes the bed at once and leaves the
// pickup rate and reference concentration for the next time step to move the same grains into
// the water; a restart file written at the end of that step holds the exchange still owed,
// one written later none. A chain 0-30 s (its last step a bed step), 30-35 s (ending between
// bed steps) and 35-62 s keeps the grains of bed and water together as the uninterrupted run
// does. Before, the restarted run lost the exchange owed at 30 s (7.0 of 20.6 m3 in
// suspension on a larger beach) and a restart between bed steps gave the last exchange twice
// (+2.2 m3).
TEST(GrainBudget, RestartedRunsWithSuspensionKeepTheirGrains) {
  ScratchFolder dir;
  struct Leg {
    double start;
    const char* end;
    const char* restart;
  };
  const Leg legs[] = {
      {0.0, "30.0", "ICON_03 = 0\nICON_04 = 1\nOR_FILE = \"a.rst\"\n"},
      {30.0, "35.0", "ICON_03 = 1\nIR_FILE = \"a.rst\"\nICON_04 = 1\nOR_FILE = \"b.rst\"\n"},
      {35.0, "62.0", "ICON_03 = 1\nIR_FILE = \"b.rst\"\nICON_04 = 0\n"},
  };
  std::vector<double> imbalance;
  double suspended = 0.0;
  for (const Leg& leg : legs) {
    const fs::path project = dam_break_on_sand(dir.path(), leg.end, true, leg.restart, leg.start);
    const RunResult run = run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    suspended = suspended_grains();
    imbalance.push_back(bed_grains().net + suspended);
  }
  ScratchFolder once;
  ASSERT_EQ(run_in_process({dam_break_on_sand(once.path(), "62.0", true).string()}).status, 0);
  const double uninterrupted = bed_grains().net + suspended_grains();
  RecordProperty("suspended", testing::PrintToString(suspended));
  ASSERT_GT(suspended, 1.0);
  // At 30 s the water has not yet had the bed step's exchange: the file holds it.
  EXPECT_GT(std::abs(imbalance[0]), 1e-3 * suspended);
  EXPECT_LE(std::abs(imbalance[1]), 1e-9 * suspended);
  EXPECT_LE(std::abs(imbalance[2]), 1e-9 * suspended);
  EXPECT_LE(std::abs(uninterrupted), 1e-9 * suspended);
}

// Oracle: conservation across restarts over ground that wets and dries. The beach run whole
// to 55.5 s, and as a chain of runs through the restart file split at the bed steps of 40 and
// 50 s (a link's last step a bed step, whose exchange with the water the file owes) and
// between bed steps at 53.7 s: the chain ends with the grains of bed and water together that
// the whole run ends with. A bed step charges the bed node by node, and the wet/dry task after
// it changes the wet elements around the waterline, so the water must take the same grains at
// the same nodes. Before, the continued run paid the exchange owed by the pickup rate and
// reference concentration over its own wet elements, which made grains: +1.39 m3 here against
// 5e-10 m3 for the whole run (+0.395 m3 on a larger beach split at 200 s).
TEST(GrainBudget, RestartChainOverGroundThatWetsAndDriesKeepsTheGrainsOfTheWholeRun) {
  const std::string end = "55.5";
  ScratchFolder once;
  ASSERT_EQ(run_in_process({beach_with_suspension(once.path(), end).string()}).status, 0);
  const double whole = bed_grains().net + suspended_grains();
  const double exchanged = bed_grains().moved;
  ScratchFolder dir;
  const std::vector<std::string> splits = {"40.0", "50.0", "53.7"};
  for (std::size_t k = 0; k <= splits.size(); ++k) {
    const bool last = k == splits.size();
    const std::string input =
        k == 0 ? "ICON_03 = 0\n" : "ICON_03 = 1\nIR_FILE = \"" + std::to_string(k) + ".rst\"\n";
    const std::string output =
        last ? "ICON_04 = 0\n" : "ICON_04 = 1\nOR_FILE = \"" + std::to_string(k + 1) + ".rst\"\n";
    const double start = k == 0 ? 0.0 : std::stod(splits[k - 1]);
    const fs::path project =
        beach_with_suspension(dir.path(), last ? end : splits[k], input + output, start);
    const RunResult run = run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
  }
  const double kept = bed_grains().net + suspended_grains();
  std::printf("chain: %.3e m3, whole run %.3e m3, bed exchanged %.3f m3\n", kept, whole,
              exchanged);
  ASSERT_GT(exchanged, 1.0);
  EXPECT_NEAR(kept, whole, 1e-6 * exchanged);
}

// A small closed basin on an irregular mesh: 120 m x 30 m (12 x 3 cells, inner nodes moved by
// up to 3 m, alternating diagonals), ground at -1 m rising 1:30 from x = 60 m to +1 m at the
// far wall, a lake at level 0 and 1.5 m more water for x < 30 m; one class of 0.2 mm sand in
// suspension alone (no bedload), steps of 0.2 s, so that the wet/dry tasks and the bed steps
// fall together every 20 s. The wave runs up the beach and off it again.
fs::path small_beach_with_suspension(const fs::path& dir, const std::string& end) {
  constexpr int nx = 12;
  constexpr int ny = 3;
  const flow2d_test::Mesh grid = irregular_mesh(nx, ny, 3.0);
  write_mesh_files(dir, grid);
  std::ostringstream bed;
  std::ostringstream depth;
  bed.precision(17);
  depth.precision(17);
  for (const double x : grid.x) {
    const double z = x < 60.0 ? -1.0 : -1.0 + (x - 60.0) / 30.0;
    bed << z << "\n";
    depth << (x < 30.0 ? 1.5 - z : std::max(0.0, -z)) << "\n";
  }
  write_file(dir / "bed.txt", bed.str());
  write_file(dir / "depth.txt", depth.str());
  RunSettings s;
  s.time_step = 0.2;
  s.end_time = end;
  s.record_start = std::stod(end);
  s.record_interval = 10.0;
  s.extra = "ICON_12 = 1\nIFCS_00 = 5\nIBF_00 = 0\nIEES_00 = 1\nICAS_00 = 0\nITYPE_SUS = 2\n"
            "SNS = 0.0\nS_S = 1.65\nRAMDA = 40.0\nBK_START = 0.0\nBK_END = 100000.0\n"
            "IDP_00 = 0\nPCT_00 = 0.2\n";
  std::string text = conditions_text(s);
  text.replace(text.find("ICON_13 = 0"), 11, "ICON_13 = 1");
  text += "[grid]\ntype = \"triangles\"\nnode_file = \"mesh.node\"\nele_file = \"mesh.ele\"\n"
          "[node_attributes]\nElevation = { file = \"bed.txt\" }\n"
          "DEPTH_00 = { file = \"depth.txt\" }\n[cell_attributes]\nROUGH_MN = 0.025\n";
  return make_project(dir, text);
}

// Oracle: conservation across a bed step whose wet/dry task moves the waterline along a wall.
// The small beach above: what a bed step takes from the bed the water holds one step later,
// so bed and water together hold the same grains in the step after each bed step as in the
// step before it, to 1e-9 of the peak in suspension. At the task of 60 s two elements join
// the wet region and a wall node that stood beside dry ground comes to lie inside it. Before,
// the grain transport of the next step read the velocity that node had slid along its front,
// which ran across the wall, and carried grains out through the wall edge the rebuilt region
// no longer closed: 4.5e-4 m3 lost against 9 m3 in suspension (1.2e-3 of 15.5 m3 on a larger
// basin); every other bed step keeps them to 1e-10 m3.
TEST(GrainBudget, BedStepWhoseWetDryTaskMovesTheWaterlineAlongAWallKeepsItsGrains) {
  constexpr int nx = 12;
  constexpr int ny = 3;
  const auto on_wall = [&](int n) {
    const int i = (n - 1) % (nx + 1);
    const int j = (n - 1) / (nx + 1);
    return i == 0 || i == nx || j == 0 || j == ny;
  };
  // The wall nodes at the waterline: those with an element outside the wet region.
  const auto waterline_wall_nodes = [&] {
    std::vector<char> wet(static_cast<std::size_t>(mesh.element_count) + 1, 0);
    for (int i = 1; i <= hydraulics.available_element_count; ++i) {
      wet[static_cast<std::size_t>(hydraulics.available_elements.element(i))] = 1;
    }
    std::vector<int> nodes;
    for (int e = 1; e <= mesh.element_count; ++e) {
      if (wet[static_cast<std::size_t>(e)] == 1) continue;
      for (const int n : {mesh.element_node1(e), mesh.element_node2(e), mesh.element_node3(e)}) {
        if (on_wall(n)) nodes.push_back(n);
      }
    }
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    return nodes;
  };
  ScratchFolder dir;
  const fs::path project = small_beach_with_suspension(dir.path(), "62.0");
  double before_step = 0.0;  // bed and water together in the step before a bed step
  double worst = 0.0;        // the largest change of that sum across a bed step
  double peak = 0.0;         // grains in suspension
  double suspended_at_task = 0.0;
  int elements_before = 0;
  int elements_changed = 0;
  std::vector<int> waterline_before;
  int came_inside = 0;  // waterline wall nodes of step 299 inside the wet region at step 300
  const RunResult run = [&] {
    const WatchSteps watch([&](int m) {
      const double suspended = suspended_grains();
      peak = std::max(peak, suspended);
      const double sum = bed_grains().net + suspended;
      if (m % 100 == 99) before_step = sum;
      if (m % 100 == 1) worst = std::max(worst, std::abs(sum - before_step));
      if (m == 299) {
        waterline_before = waterline_wall_nodes();
        elements_before = hydraulics.available_element_count;
      }
      if (m == 300) {
        suspended_at_task = suspended;
        elements_changed = hydraulics.available_element_count - elements_before;
        const std::vector<int> now = waterline_wall_nodes();
        for (const int n : waterline_before) {
          if (!std::binary_search(now.begin(), now.end(), n)) ++came_inside;
        }
      }
    });
    return run_in_process({project.string()});
  }();
  ASSERT_EQ(run.status, 0) << run.output;
  std::printf(
      "small beach: worst change across a bed step %.3e m3, peak in suspension %.3f m3 "
      "(%.3f m3 at 60 s); the task of 60 s changed %d elements and took %d waterline wall "
      "nodes inside\n",
      worst, peak, suspended_at_task, elements_changed, came_inside);
  ASSERT_GT(suspended_at_task, 1.0);
  ASSERT_NE(elements_changed, 0);
  ASSERT_GT(came_inside, 0);
  EXPECT_LE(worst, 1e-9 * peak);
}

}  // namespace
