// Inflow budgets: a closed basin fed through a discharge boundary, its bed or its land
// boundary stores what the series says, whether the water comes in over wet ground or dry, a
// short chain or a long one. Each case runs on a small rectangle (10 m cells) and compares the
// water the basin gained (depth over a third of every triangle at each node) with Q t.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "flow2d_state.h"
#include "flow2d_test_support.h"
#include "records.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;
using namespace flow2d;

// A closed rectangle of nx x ny cells of 10 m with the ground `bed`(x, y) and water at level
// 0 (dry where the ground is above it), with a hump on it when asked, run with step dt to
// `end` seconds. `extra` holds further [conditions] lines; `tail` the boundaries and groups;
// `cell_in` and `node_in` choose the members of the bed and land inflow groups, when set.
struct Basin {
  int nx = 20;
  int ny = 6;
  std::function<double(double, double)> bed;
  double time_step = 0.5;
  double end = 300.0;
  std::string extra;
  std::string tail;
  std::function<bool(double, double)> cell_in;  // cell centre in the bed-inflow group
  std::function<bool(double, double)> node_in;  // node in the land-inflow group
  double hump = 0.0;  // m of water over the still level at (30 m, 30 m), falling off over 15 m
  // Skewed: grid point (i, j) lies at x = 10 i, y = 10 j (1 + 0.3 i / nx) + 0.15 x, so that no
  // wall meets another at a right angle and the north wall runs at a slant to the south one,
  // and the cells are split along alternating diagonals. `cell_in` and `node_in` still get the
  // grid coordinates (10 i, 10 j).
  bool skewed = false;
  double lean = 0.0;     // skewed: grid point (i, j) moves east by lean 10 j (a sharper corner)
  bool one_way = false;  // skewed: every cell split along the same diagonal
};

// Node number of grid point (i, j) of a basin nx cells wide.
int grid_node(int nx, int i, int j) { return j * (nx + 1) + i + 1; }

// Position of grid point (i, j) of basin b.
std::pair<double, double> grid_point(const Basin& b, int i, int j) {
  const double x = 10.0 * i;
  if (!b.skewed) return {x, 10.0 * j};
  return {x + b.lean * 10.0 * j, 10.0 * j * (1.0 + 0.3 * i / b.nx) + 0.15 * x};
}

// The Triangle files of a skewed basin.
std::string skewed_grid(const fs::path& dir, const Basin& b) {
  std::ostringstream node;
  std::ostringstream ele;
  node.precision(17);
  node << (b.nx + 1) * (b.ny + 1) << " 2 0 0\n";
  for (int j = 0; j <= b.ny; ++j) {
    for (int i = 0; i <= b.nx; ++i) {
      const auto [x, y] = grid_point(b, i, j);
      node << grid_node(b.nx, i, j) << " " << x << " " << y << "\n";
    }
  }
  ele << 2 * b.nx * b.ny << " 3 0\n";
  int e = 0;
  for (int j = 0; j < b.ny; ++j) {
    for (int i = 0; i < b.nx; ++i) {
      const int p = grid_node(b.nx, i, j);
      const int q = grid_node(b.nx, i + 1, j);
      const int r = grid_node(b.nx, i + 1, j + 1);
      const int t = grid_node(b.nx, i, j + 1);
      if (b.one_way || (i + j) % 2 == 0) {
        ele << ++e << " " << p << " " << q << " " << r << "\n";
        ele << ++e << " " << p << " " << r << " " << t << "\n";
      } else {
        ele << ++e << " " << p << " " << q << " " << t << "\n";
        ele << ++e << " " << q << " " << r << " " << t << "\n";
      }
    }
  }
  write_file(dir / "m.node", node.str());
  write_file(dir / "m.ele", ele.str());
  return "[grid]\ntype = \"triangles\"\nnode_file = \"m.node\"\nele_file = \"m.ele\"\n";
}

fs::path make_basin(const fs::path& dir, const Basin& b) {
  std::ostringstream bed;
  std::ostringstream depth;
  std::ostringstream nodes;
  bed.precision(17);
  depth.precision(17);
  for (int j = 0; j <= b.ny; ++j) {
    for (int i = 0; i <= b.nx; ++i) {
      const auto [x, y] = grid_point(b, i, j);
      const double z = b.bed(x, y);
      bed << z << "\n";
      const double dx = x - 30.0;
      const double dy = y - 30.0;
      const double level = b.hump * std::exp(-(dx * dx + dy * dy) / 225.0);
      depth << std::max(0.0, level - z) << "\n";
      if (b.node_in) nodes << (b.node_in(10.0 * i, 10.0 * j) ? 1 : 0) << "\n";
    }
  }
  write_file(dir / "bed.txt", bed.str());
  write_file(dir / "depth.txt", depth.str());
  std::string groups;
  if (b.cell_in) {
    std::string cells;
    for (int j = 0; j < b.ny; ++j) {
      for (int i = 0; i < b.nx; ++i) {
        const char* g = b.cell_in(10.0 * i + 5.0, 10.0 * j + 5.0) ? "1\n" : "0\n";
        cells += std::string(g) + g;
      }
    }
    write_file(dir / "cells.txt", cells);
    groups += "[cell_groups]\nIN_OUT_FLOW_BTM = { file = \"cells.txt\" }\n";
  }
  if (b.node_in) {
    write_file(dir / "nodes.txt", nodes.str());
    groups += "[node_groups]\nIN_OUT_FLOW_CB = { file = \"nodes.txt\" }\n";
  }
  RunSettings s;
  s.time_step = b.time_step;
  std::ostringstream end;
  end << std::showpoint << b.end;
  s.end_time = end.str();
  s.record_start = b.end;
  s.record_interval = b.end;
  s.extra = b.extra;
  std::ostringstream c;
  c << conditions_text(s) << "\n";
  if (b.skewed) {
    c << skewed_grid(dir, b);
  } else {
    c << "[grid]\ntype = \"triangles\"\nrectangle = { nx = " << b.nx << ", ny = " << b.ny
      << ", x0 = 0.0, y0 = 0.0, dx = 10.0, dy = 10.0 }\n";
  }
  c << "[node_attributes]\nElevation = { file = \"bed.txt\" }\n"
    << "DEPTH_00 = { file = \"depth.txt\" }\n[cell_attributes]\nROUGH_MN = 0.025\n"
    << groups << b.tail;
  return make_project(dir, c.str());
}

// A discharge boundary of q m3/s (from t = 0 on) over the chain of grid points (0, j),
// j = first..last, on the west edge.
std::string west_discharge(int nx, int first, int last, double q) {
  std::ostringstream t;
  t << "[[boundary.IPON_PARM]]\nnodes = ["
    << node_chain(first, last, [nx](int j) { return grid_node(nx, 0, j); })
    << "]\nIPON_IN = 3\nHYDOR_Q = { HYDRO_TIME = [0.0, 10000.0], HYDRO_QQ = [" << q << ", " << q
    << "] }\n";
  return t.str();
}

// Ground of the basins: a flat bed 3 m below the water; a ledge at +0.3 m along the west
// edge in front of a bed at -1 m; a lake at -1 m up to x = 120 m and a beach rising to +1 m at
// x = 200 m (dry beyond x = 160 m).
double deep(double, double) { return -3.0; }
double ledge(double x, double) { return x < 1.0 ? 0.3 : -1.0; }
double beach(double x, double) { return x < 120.0 ? -1.0 : -1.0 + (x - 120.0) / 40.0; }
// The ledge along the west edge of a skewed basin that leans 0.6 m east per m north.
double leaning_ledge(double x, double y) { return x < 0.6 * y + 1.0 ? 0.3 : -1.0; }
// A channel along x, 2 m deep in its 20 m wide bottom, its banks rising 1:10 to the water's
// edge at y = 0 and 60 m.
double channel(double, double y) { return -2.0 + std::max(0.0, std::abs(y - 30.0) - 10.0) / 10.0; }

Basin basin(double (*bed)(double, double), int nx = 20, int ny = 6) {
  Basin b;
  b.nx = nx;
  b.ny = ny;
  b.bed = bed;
  return b;
}

// A bed inflow of q m3/s (from t = 0 on) over the cells whose centre lies in x0 < x < x1,
// 20 < y < 40 m.
Basin bed_inflow(double x0, double x1, double q) {
  Basin b = basin(beach);
  b.extra = "ICON_11 = 1\n";
  b.cell_in = [x0, x1](double x, double y) { return x0 < x && x < x1 && 20.0 < y && y < 40.0; };
  std::ostringstream t;
  t << "[[groups.IN_OUT_FLOW_BTM]]\nIBTM_PRT = 1\n"
    << "ETBTMQQ_00 = { BTMT_01 = [0.0, 10000.0], BTMQ_01 = [" << q << ", " << q << "] }\n";
  b.tail = t.str();
  return b;
}

// A land-boundary inflow of q m3/s (from t = 0 on) shared by the wall nodes `where` picks.
Basin land_inflow_at(std::function<bool(double, double)> where, double q) {
  Basin b = basin(beach);
  b.extra = "ICON_10 = 1\n";
  b.node_in = std::move(where);
  std::ostringstream t;
  t << "[[groups.IN_OUT_FLOW_CB]]\nICB_PRT = 1\n"
    << "ETCBQQ_00 = { ETSUT_01 = [0.0, 10000.0], ETSUQ_01 = [" << q << ", " << q << "] }\n";
  b.tail = t.str();
  return b;
}

// The same through the wall nodes x0 <= x <= x1 of the south edge.
Basin land_inflow(double x0, double x1, double q) {
  return land_inflow_at([x0, x1](double x, double y) { return y == 0.0 && x0 <= x && x <= x1; },
                        q);
}

Basin skewed(Basin b) {
  b.skewed = true;
  return b;
}

Basin with_tail(Basin b, const std::string& tail) {
  b.tail = tail;
  return b;
}

// Water the basin gained in the run just made, by its depths now and at the start.
double gained_water() {
  return water_of([](int n) { return hydraulics.flow_depth(n); }) -
         water_of([](int n) { return mesh.initial_depth(n); });
}

struct BudgetCase {
  const char* name;
  Basin basin;
  double expected;  // m3 the basin must gain in 300 s
};

// Each case stores Q t to 1e-6 (the water is kept to round-off; users need 1e-3), and its
// run ends normally.
TEST(InflowBudget, EveryInflowStoresWhatItsSeriesSays) {
  const BudgetCase cases[] = {
      // A discharge boundary of one mesh edge between two walls: its two nodes are both end
      // nodes against the wall (before: 0 of 600 m3, exit 0).
      {"two-node chain between walls", with_tail(basin(deep, 10), west_discharge(10, 3, 2, 2.0)),
       600.0},
      // Boundary nodes on a ledge 0.3 m above the water, 1 m of water just inside them (before:
      // 0 of 600 m3, exit 0).
      {"dry boundary nodes over wet ground",
       with_tail(basin(ledge, 10), west_discharge(10, 4, 2, 2.0)), 600.0},
      // A discharge boundary across the whole west edge of a channel whose banks wet as it
      // fills (before: 1.5 % more than the hydrograph).
      {"discharge across a channel with banks",
       with_tail(basin(channel), west_discharge(20, 6, 0, 5.0)), 1500.0},
      // The same boundary stopping one node short of each wall corner, whose corner nodes wet as
      // the channel fills (before: 0.54 % too much, the corners sliding across both walls).
      {"discharge across a channel, short of its corners",
       with_tail(basin(channel), west_discharge(20, 5, 1, 5.0)), 1500.0},
      // Bed inflows over the lake and over the dry beach (before: the beach made water, the
      // nodes raised to the minimum depth at every wet/dry task from nowhere).
      {"bed inflow over the lake", bed_inflow(40.0, 80.0, 0.5), 150.0},
      {"bed inflow over the dry beach", bed_inflow(160.0, 200.0, 0.5), 150.0},
      // Land inflows through wall nodes beside the lake and on the dry shore (before: the shore
      // lost what came while its node was dry).
      {"land inflow beside the lake", land_inflow(40.0, 60.0, 1.0), 300.0},
      {"land inflow on the dry shore", land_inflow(170.0, 190.0, 1.0), 300.0},
      // A land inflow at a node of the dry east wall, whose wall neighbours, sliding along a front
      // that crosses the wall, carried water through its wall sides (before: 365 m3).
      {"land inflow on the dry east wall",
       land_inflow_at([](double x, double y) { return x == 200.0 && y == 30.0; }, 1.0), 300.0},
      // A land inflow next to a dry corner, whose triangle also joins it to the wall node across
      // the corner: the node's wall ran from that node, at a slant (before: 243 m3).
      {"land inflow next to a dry corner",
       land_inflow_at([](double x, double y) { return x == 200.0 && y == 10.0; }, 1.0), 300.0},
      // Land inflows round a corner, beside the lake and on the dry shore: at the corner node the
      // velocity crosses both walls at a slant (before: 271 and 220 m3).
      {"land inflow round a corner of the lake",
       land_inflow_at([](double x, double y) { return x + y == 10.0 || x + y == 0.0; }, 1.0),
       300.0},
      {"land inflow round a dry corner",
       land_inflow_at(
           [](double x, double y) { return (x >= 190.0 && y == 0.0) || (x == 200.0 && y == 10.0); },
           1.0),
       300.0},
      // A land inflow at the wall node beside the end of a discharge boundary, whose levelling
      // changes the depths around it within the step: the inflow's flow section takes the depths
      // of the start of the step, those the continuity half works with (before: 4e-5 short).
      {"land inflow beside the end of a discharge boundary",
       [] {
         Basin b = land_inflow_at([](double x, double y) { return x == 0.0 && y == 10.0; }, 1.0);
         b.tail += west_discharge(20, 6, 2, 1.0);
         return b;
       }(),
       600.0},
      // Two discharge boundaries side by side on the west edge, one mesh edge between their
      // ends: that edge belongs to neither and is a wall (before: the velocities of both ends
      // passed water through it, 22 % more than the two hydrographs).
      {"two discharge boundaries side by side",
       with_tail(basin(beach), west_discharge(20, 6, 3, 1.0) + west_discharge(20, 2, 0, 2.0)),
       900.0},
      // On a skewed basin, a discharge boundary from corner to corner, whose end nodes slide
      // along walls at a slant to the inflow (before: 0.64 % too little).
      {"discharge from corner to corner of a skewed basin",
       skewed(with_tail(basin(beach), west_discharge(20, 6, 0, 2.0))), 600.0},
      // Land inflows at and next to a dry corner of a skewed basin, which is not a right angle:
      // the corner kept its flow along the chord of its neighbours, through both walls (before:
      // 18 % too much), and slid along it beside an inflow (before: 2 % too little).
      {"land inflow at a dry corner of a skewed basin",
       skewed(land_inflow_at([](double x, double y) { return x == 200.0 && y == 0.0; }, 1.0)),
       300.0},
      {"land inflow next to a dry corner of a skewed basin",
       skewed(land_inflow_at([](double x, double y) { return x == 200.0 && y == 10.0; }, 1.0)),
       300.0},
  };
  for (const BudgetCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    const fs::path project = make_basin(dir.path(), c.basin);
    const RunResult run = run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const double gained = gained_water();
    RecordProperty(std::string("gained ") + c.name, std::to_string(gained));
    EXPECT_NEAR(gained, c.expected, 1e-6 * c.expected);
  }
}

// Where no wet section of a discharge boundary can carry its discharge, the boundary's record
// shows the discharge that entered at the wet nodes just inside (before: 0, from the still
// boundary nodes, while the whole hydrograph came in).
TEST(InflowBudget, DischargeEnteringInsideIsRecorded) {
  for (const Basin& b : {with_tail(basin(deep, 10), west_discharge(10, 3, 2, 2.0)),
                         with_tail(basin(ledge, 10), west_discharge(10, 4, 2, 2.0))}) {
    ScratchFolder dir;
    const fs::path project = make_basin(dir.path(), b);
    const RunResult run = run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_NE(run.output.find("NO WET SECTION"), std::string::npos) << run.output;
    const testing_support::ProjectRecords records(project);
    const std::vector<double> recorded = records.scalar("Discharge_Open_Boundary_1");
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.back(), 2.0);
  }
}

// A discharge whose one-edge chain lies on a dry ledge at the sharp south-west corner of a
// skewed basin (50 degrees) enters at the wet nodes just inside, which are waterline nodes:
// they must pass it on into the lake, which rises evenly, as it does when the chain is wet
// (there the levels span 0.075 m). Before: those nodes, stopped or turned along the dry
// front, could not carry it away; it piled on the node just inside while the flow the pile
// drove drew the wall nodes beside it down below the level the lake started at (levels
// -0.021 .. +0.410 m around a lake at +0.208 m).
TEST(InflowBudget, DischargeBesideADryCornerChainSpreadsIntoTheLake) {
  Basin b = skewed(with_tail(basin(leaning_ledge, 10), west_discharge(10, 1, 0, 2.0)));
  b.lean = 0.6;
  b.one_way = true;
  b.time_step = 1.0;
  b.end = 600.0;
  ScratchFolder dir;
  const fs::path project = make_basin(dir.path(), b);
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NEAR(gained_water(), 1200.0, 1e-6 * 1200.0);
  double lowest = 1e30;
  double highest = -1e30;
  for (int n = 1; n <= mesh.node_count; ++n) {
    if (hydraulics.active_node_flag(n) != 1) continue;
    const double level = hydraulics.flow_depth(n) + mesh.bed_elevation(n);
    lowest = std::min(lowest, level);
    highest = std::max(highest, level);
  }
  EXPECT_GT(lowest, 0.0);
  EXPECT_LT(highest - lowest, 0.15);
}

// A bed outflow over dry ground takes only the water there is, and says so once.
TEST(InflowBudget, BedOutflowOverDryGroundSaysItTakesLess) {
  ScratchFolder dir;
  const fs::path project = make_basin(dir.path(), bed_inflow(170.0, 190.0, -0.5));
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NEAR(gained_water(), 0.0, 1e-9);
  const std::string notice = " : THE GROUND IS DRY THERE, THE OUTFLOW TAKES LESS THAN ITS SERIES\n";
  const std::size_t first = run.output.find(" BED OUTFLOW ON ELEMENT ");
  ASSERT_NE(first, std::string::npos) << run.output;
  EXPECT_NE(run.output.find(notice, first), std::string::npos) << run.output;
}

// Basin b with a hump of water sloshing up its beach, walled all round (kind "") or with a
// chain with no condition of type `kind` along its west edge from corner to corner; run in
// `dir`, its run ending normally and the basin keeping its water to 1e-6.
void run_sloshing_basin(const fs::path& dir, Basin b, const char* kind) {
  if (*kind != '\0') {
    b.tail = "[[boundary.IPON_PARM]]\nnodes = [" +
             node_chain(0, b.ny, [&](int j) { return grid_node(b.nx, 0, j); }) +
             "]\nIPON_IN = " + kind + "\n";
  }
  b.hump = 0.4;
  const fs::path project = make_basin(dir, b);
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NEAR(gained_water(), 0.0, 1e-6 * water_of([](int n) { return mesh.initial_depth(n); }));
}

// A chain with no condition ("IPON_IN" 0 or 7) along the west edge of a closed basin whose
// water sloshes up the beach is a wall: the basin keeps its water and moves as without the
// chain (before: it made 120 % of its water in 200 s and diverged).
TEST(InflowBudget, ChainWithNoConditionIsAWall) {
  std::vector<double> walled;
  for (const char* kind : {"", "0", "7"}) {
    SCOPED_TRACE(kind);
    ScratchFolder dir;
    Basin b = basin(beach);
    b.end = 200.0;
    b.time_step = 0.25;
    run_sloshing_basin(dir.path(), b, kind);
    for (int n = 1; n <= mesh.node_count; ++n) {
      if (*kind == '\0') {
        walled.push_back(hydraulics.flow_depth(n));
      } else {
        EXPECT_NEAR(hydraulics.flow_depth(n), walled[static_cast<std::size_t>(n - 1)], 1e-9) << n;
      }
    }
  }
}

// A closed skewed basin, whose walls bend at every corner by other than a right angle, keeps
// its water to 1e-6, walled all round or with a chain with no condition along its west edge
// (before: 3e-6 of its water made through the corners that slide along the chord of their
// neighbours, 3e-5 lost at the ends of the chain).
TEST(InflowBudget, ClosedSkewedBasinKeepsItsWater) {
  for (const char* kind : {"", "0", "7"}) {
    SCOPED_TRACE(kind);
    ScratchFolder dir;
    run_sloshing_basin(dir.path(), skewed(basin(beach)), kind);
  }
}

}  // namespace
