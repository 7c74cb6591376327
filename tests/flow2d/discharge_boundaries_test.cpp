// Discharge boundaries and land inflow: the boundary passes the series' discharge, a closed
// basin fed or drained through one changes by its integral, boundaries along one edge let in
// their hydrographs in every list order, a boundary without a wet section stops its nodes and
// lets the discharge in at the wet nodes inside, a channel fed through one settles with its
// H-Q outlet passing the inflow, at no more than the critical speed where the curve lies below
// the ground, and an H-Q outlet lets water out, never in, approaching its curve's level;
// a land inflow acts only inside its window and adds the integral of its discharge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "discharge_boundaries.h"
#include "element_terms.h"
#include "flow2d_state.h"
#include "flow2d_test_support.h"
#include "level_boundaries.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;
using namespace flow2d;

constexpr int nx = 10;
constexpr int ny = 4;

int node_at(int i, int j) { return j * (nx + 1) + i + 1; }

// Volume of water by the element rule (area times the mean depth of its three nodes).
double water_volume() {
  double v = 0.0;
  for (int e = 1; e <= mesh.element_count; ++e) {
    v += geometry.element_area(e) *
         (hydraulics.flow_depth(mesh.element_node1(e)) +
          hydraulics.flow_depth(mesh.element_node2(e)) +
          hydraulics.flow_depth(mesh.element_node3(e))) /
         3.0;
  }
  return v;
}

// The same by the depths the case starts from.
double initial_water_volume() {
  double v = 0.0;
  for (int e = 1; e <= mesh.element_count; ++e) {
    v += geometry.element_area(e) *
         (mesh.initial_depth(mesh.element_node1(e)) + mesh.initial_depth(mesh.element_node2(e)) +
          mesh.initial_depth(mesh.element_node3(e))) /
         3.0;
  }
  return v;
}

// A closed 100 m x 40 m basin, flat bed, 1 m of water, with a type-3 boundary along x = 0
// (top to bottom: the domain on its left) carrying Q(t) = 5 m3/s from t = 0 on.
fs::path discharge_basin(const fs::path& dir, double q, double time_step, const std::string& end) {
  RunSettings s;
  s.time_step = time_step;
  s.end_time = end;
  s.record_start = std::stod(s.end_time);  // one record, at the end
  s.record_interval = s.record_start;
  const std::string nodes = node_chain(ny, 0, [](int j) { return node_at(0, j); });
  std::ostringstream b;
  b << "[[boundary.IPON_PARM]]\nnodes = [" << nodes << "]\nIPON_IN = 3\n"
    << "HYDOR_Q = { HYDRO_TIME = [0.0, 10000.0], HYDRO_QQ = [" << q << ", " << q << "] }\n";
  return make_project(dir, rectangle_case(nx, ny, 1.0, conditions_text(s)) + b.str());
}

// Depths of the nodes of open boundary k, in chain order.
std::vector<double> boundary_depths(int k) {
  std::vector<double> depths;
  for (int s = 1; s <= open_boundaries.open_boundary_node_count(k); ++s) {
    depths.push_back(hydraulics.flow_depth(open_boundaries.open_boundary_nodes(k, s)));
  }
  return depths;
}

// The flux through the boundary that the continuity half takes from its velocities: over
// each segment the integral of h u.n, with the depths `depth` (those of the start of the
// step) and h and u linear along it.
double boundary_flux(int k, const std::vector<double>& depth) {
  const OpenBoundaries& ob = open_boundaries;
  double flux = 0.0;
  for (int s = 1; s < ob.open_boundary_node_count(k); ++s) {
    const int a = ob.open_boundary_nodes(k, s);
    const int b = ob.open_boundary_nodes(k, s + 1);
    // Inward normal of the segment times its length: the domain lies on the left.
    const double nx = -(mesh.node_y(b) - mesh.node_y(a));
    const double ny = mesh.node_x(b) - mesh.node_x(a);
    const double ua = hydraulics.velocity_x(a) * nx + hydraulics.velocity_y(a) * ny;
    const double ub = hydraulics.velocity_x(b) * nx + hydraulics.velocity_y(b) * ny;
    const double ha = depth[static_cast<std::size_t>(s - 1)];
    const double hb = depth[static_cast<std::size_t>(s)];
    flux += ((2.0 * ha + hb) * ua + (ha + 2.0 * hb) * ub) / 6.0;
  }
  return flux;
}

// Right after the routine the boundary passes exactly the series' discharge, into the
// domain for Q > 0 and out of it for Q < 0; before the series' first time it passes nothing.
TEST(DischargeBoundary, PassesTheSeriesDischargeAlongTheInwardNormal) {
  ScratchFolder dir;
  const fs::path project = discharge_basin(dir.path(), 5.0, 0.5, "1.0");
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const int k = open_boundaries.discharge_boundary_list(1);
  // Uneven depths inside: the boundary takes the mean inner level.
  hydraulics.flow_depth(node_at(1, 2)) += 0.3;
  for (const double q : {5.0, -2.0}) {
    open_boundaries.discharge_series_discharge(1, 1) = q;
    open_boundaries.discharge_series_discharge(1, 2) = q;
    run_control.current_time = 50.0;
    const std::vector<double> before = boundary_depths(k);
    apply_discharge_boundary();
    EXPECT_NEAR(boundary_flux(k, before), q, 1e-12 * std::abs(q));
    // The chord runs from top to bottom: the inward normal is +x.
    const int mid = node_at(0, 2);
    EXPECT_EQ(q > 0.0, hydraulics.velocity_x(mid) > 0.0);
    EXPECT_NEAR(hydraulics.velocity_y(mid), 0.0, 1e-12);
  }
  run_control.current_time = -1.0;
  apply_discharge_boundary();
  for (int j = 0; j <= ny; ++j) {
    EXPECT_EQ(hydraulics.velocity_x(node_at(0, j)), 0.0);
    EXPECT_EQ(hydraulics.velocity_y(node_at(0, j)), 0.0);
  }
}

// A closed basin fed or drained through the boundary: the volume changes by Q t. Measured
// 1.000000 Q t filling and draining after 100 s, now that the boundary's reference discharge
// is the flux the continuity half takes from its velocities (1.00002 and 0.99996 before; 0.9971
// and 0.9931 while the levelling made water).
TEST(DischargeBoundary, ClosedBasinChangesByTheIntegralOfTheDischarge) {
  struct Case {
    double q, tolerance;
  };
  for (const auto [q, tolerance] : {Case{5.0, 0.001}, Case{-5.0, 0.001}}) {
    ScratchFolder dir;
    const fs::path project = discharge_basin(dir.path(), q, 0.5, "100.0");
    const double start_volume = 100.0 * 40.0 * 1.0;
    const RunResult run = run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const double gained = water_volume() - start_volume;
    EXPECT_NEAR(gained, q * 100.0, tolerance * 500.0) << q;
    RecordProperty(q > 0 ? "gain_ratio_in" : "gain_ratio_out",
                   std::to_string(gained / (q * 100.0)));
  }
}

// A 300 m x 50 m channel (30 x 5 cells) fed 2 m3/s through its west edge, closed elsewhere.
// With `pool`: a pool at -1.5 m, 1 m deep, up to x = 20 m, then dry ground falling 1 cm per
// metre from -0.3 m; without: wet everywhere to a flat level over a bed falling 1 mm per
// metre from -1 m. Made in `dir` with the time step `dt`, to `end` seconds.
fs::path fed_channel(const fs::path& dir, bool pool, double dt, double end) {
  constexpr int cells_x = 30;
  constexpr int cells_y = 5;
  std::ostringstream bed;
  std::ostringstream depth;
  bed.precision(17);
  depth.precision(17);
  for (int j = 0; j <= cells_y; ++j) {
    for (int i = 0; i <= cells_x; ++i) {
      const double x = 10.0 * i;
      const double z = pool ? (x <= 20.0 ? -1.5 : -0.01 * x) : -1.0 - 0.001 * x;
      bed << z << "\n";
      depth << (pool ? (x <= 20.0 ? 1.0 : 0.0) : -z) << "\n";
    }
  }
  write_file(dir / "bed.txt", bed.str());
  write_file(dir / "depth.txt", depth.str());
  RunSettings s;
  s.time_step = dt;
  std::ostringstream end_text;
  end_text << std::showpoint << end;
  s.end_time = end_text.str();
  s.record_start = end;
  s.record_interval = end;
  const std::string nodes = node_chain(0, cells_y, [&](int j) { return j * (cells_x + 1) + 1; });
  std::ostringstream c;
  c << conditions_text(s) << "\n[grid]\ntype = \"triangles\"\n"
    << "rectangle = { nx = " << cells_x << ", ny = " << cells_y
    << ", x0 = 0.0, y0 = 0.0, dx = 10.0, dy = 10.0 }\n"
    << "[node_attributes]\nElevation = { file = \"bed.txt\" }\n"
    << "DEPTH_00 = { file = \"depth.txt\" }\n[cell_attributes]\nROUGH_MN = 0.025\n"
    << "[[boundary.IPON_PARM]]\nnodes = [" << nodes << "]\nIPON_IN = 3\n"
    << "HYDOR_Q = { HYDRO_TIME = [0.0, 10000.0], HYDRO_QQ = [2.0, 2.0] }\n";
  return make_project(dir, c.str());
}

// The water stored after `end` seconds of 2 m3/s in the channel of `fed_channel` at the step
// `dt`, over Q t.
double stored_over_inflow(bool pool, double dt, double end) {
  ScratchFolder dir;
  const fs::path project = fed_channel(dir.path(), pool, dt, end);
  const RunResult run = run_in_process({project.string()});
  EXPECT_EQ(run.status, 0) << run.output;
  return (water_volume() - initial_water_volume()) / (2.0 * end);
}

// Onto a pool and a dry slope the channel stores Q t whatever the step and whenever it is
// measured: levelling the boundary nodes with the water inside makes no water of its own,
// and the wetting and drying of the slope neither makes nor loses any. Before, the levelling
// added about as much as the inflow (1.84 Q t at 1200 s with steps of 0.5 s); then the
// wetting and drying stored 0.56 to 0.72 Q t at 300 s and 0.96 at 1200 s. Measured now
// 0.9997 to 1.0000 (the wet channel's own few parts in 1e4 at the start of the inflow).
TEST(DischargeBoundary, PoolAndDrySlopeStoreWhatFlowsIn) {
  struct Case {
    double dt;
    double end;
  };
  for (const Case c : {Case{0.25, 300.0}, Case{0.5, 300.0}, Case{1.0, 300.0}, Case{0.5, 1200.0}}) {
    const double ratio = stored_over_inflow(true, c.dt, c.end);
    RecordProperty("ratio_dt" + std::to_string(c.dt) + "_t" + std::to_string(c.end),
                   std::to_string(ratio));
    EXPECT_NEAR(ratio, 1.0, 1e-3) << c.dt << " " << c.end;
  }
}

// A wet channel over a gentle slope stores Q t to within a few parts in 1e5 (measured 1.00002
// at both steps; 1.0035 before, when the levelling added water).
TEST(DischargeBoundary, WetChannelStoresWhatFlowsIn) {
  for (const double dt : {1.0, 2.0}) {
    const double ratio = stored_over_inflow(false, dt, 600.0);
    RecordProperty("ratio_dt" + std::to_string(dt), std::to_string(ratio));
    EXPECT_NEAR(ratio, 1.0, 0.002) << dt;
  }
}

// A discharge boundary lets in its whole hydrograph wherever it lies: between two walls in
// the middle of an edge as over the whole edge. Its end nodes are also wall nodes, listed on
// the waterline with the wall as their front; the projection onto the wall took their inflow
// (before: 4500.7 of 6000 m3 through five nodes of a 30 x 10 basin, a quarter lost). An end
// node whose wall runs across the inflow now carries none of it, the other nodes all of it.
// Five nodes in the middle of the 80 m edge of a 100 m x 80 m basin, seven whose end nodes
// are next to the corners (the wall beside each end node is one edge long), and the whole
// edge; 3 m of water, no node dries; 2 m3/s for 600 s. Measured 1199.98, 1200.04 and 1200.00
// m3 in the release and the sanitizer builds alike.
TEST(DischargeBoundary, BoundaryBetweenTwoWallsLetsInItsWholeHydrograph) {
  constexpr int wide = 8;  // cells across: the boundary has wall nodes on both sides
  const auto node = [](int i, int j) { return j * (nx + 1) + i + 1; };
  struct Case {
    const char* name;
    int first_j;
    int last_j;
  };
  for (const Case c : {Case{"middle of the edge", 6, 2}, Case{"next to the corners", 7, 1},
                       Case{"whole edge", wide, 0}}) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    RunSettings s;
    s.end_time = "600.0";
    s.record_start = 600.0;
    s.record_interval = 600.0;
    const std::string nodes = node_chain(c.first_j, c.last_j, [&](int j) { return node(0, j); });
    const std::string boundary =
        "[[boundary.IPON_PARM]]\nnodes = [" + nodes +
        "]\nIPON_IN = 3\nHYDOR_Q = { HYDRO_TIME = [0.0, 1000.0], HYDRO_QQ = [2.0, 2.0] }\n";
    const fs::path project =
        make_project(dir.path(), rectangle_case(nx, wide, 3.0, conditions_text(s)) + boundary);
    const RunResult run = run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const double gained = water_volume() - initial_water_volume();
    RecordProperty(std::string("gained ") + c.name, std::to_string(gained));
    EXPECT_NEAR(gained, 1200.0, 1200.0 * 2e-3);
  }
}

// Two discharge boundaries on one edge, the usual way to split an inflow into two hydrographs
// (a channel and its floodplain): 1 and 2 m3/s for 300 s into a closed 100 m x 60 m basin with
// 3 m of water, chains j = 6..3 and j = 3..0 of the west edge (meeting at one node) in both
// orders, and j = 6..3 and j = 2..0 (one edge between them). Right after the routine each
// boundary passes its own discharge, and the basin gains (1 + 2) x 300 = 900 m3. Before, the
// node the two share kept the velocity of the boundary handled last, which the other one's
// end segment carried too: 950.005 and 850.000 m3 in a 200 m basin, nothing said.
TEST(DischargeBoundary, TwoBoundariesMeetingAtANodeLetInTheirTwoHydrographs) {
  constexpr int tall = 6;
  const auto node = [](int i, int j) { return j * (nx + 1) + i + 1; };
  struct Case {
    const char* name;
    int second_first_j;  // the first node of the second chain
    double q1, q2;
  };
  for (const Case c : {Case{"sharing a node, 1 then 2 m3/s", 3, 1.0, 2.0},
                       Case{"sharing a node, 2 then 1 m3/s", 3, 2.0, 1.0},
                       Case{"one edge apart", 2, 1.0, 2.0}}) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    RunSettings s;
    s.time_step = 0.5;
    s.end_time = "300.0";
    s.record_start = 300.0;
    s.record_interval = 300.0;
    std::ostringstream b;
    const auto boundary = [&](int first_j, int last_j, double q) {
      b << "[[boundary.IPON_PARM]]\nnodes = ["
        << node_chain(first_j, last_j, [&](int j) { return node(0, j); })
        << "]\nIPON_IN = 3\nHYDOR_Q = { HYDRO_TIME = [0.0, 10000.0], HYDRO_QQ = [" << q << ", "
        << q << "] }\n";
    };
    boundary(tall, 3, c.q1);
    boundary(c.second_first_j, 0, c.q2);
    const fs::path project =
        make_project(dir.path(), rectangle_case(nx, tall, 3.0, conditions_text(s)) + b.str());
    const RunResult run = run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const double gained = water_volume() - initial_water_volume();
    RecordProperty(std::string("gained ") + c.name, std::to_string(gained));
    EXPECT_NEAR(gained, 900.0, 1e-3);
    // Each boundary passes its own discharge, with the depths of the start of the step.
    const int k1 = open_boundaries.discharge_boundary_list(1);
    const int k2 = open_boundaries.discharge_boundary_list(2);
    const std::vector<double> before1 = boundary_depths(k1);
    const std::vector<double> before2 = boundary_depths(k2);
    apply_discharge_boundary();
    EXPECT_NEAR(boundary_flux(k1, before1), c.q1, 1e-12);
    EXPECT_NEAR(boundary_flux(k2, before2), c.q2, 1e-12);
  }
}

// A discharge boundary of the basin below: the chain of column i (0 the west edge, listed
// downward; nx the east edge, listed upward) from row first_j to row last_j, with q m3/s.
struct Chain {
  int i;
  int first_j, last_j;
  double q;
};

// Runs a closed 100 m x 60 m basin with 3 m of still water for 100 s, fed through the chains
// listed in each of the given orders (indexes into `chains`). In every order the basin gains
// the whole of every hydrograph, and right after the routine each boundary passes its own
// discharge.
void expect_hydrographs_in_every_order(const std::vector<Chain>& chains,
                                       const std::vector<std::vector<int>>& orders) {
  constexpr int tall = 6;
  constexpr double end = 100.0;
  const auto node = [](int i, int j) { return j * (nx + 1) + i + 1; };
  double hydrographs = 0.0;
  for (const Chain& c : chains) hydrographs += c.q * end;
  for (const std::vector<int>& listed : orders) {
    std::string name = "listed";
    for (const int c : listed) name += " " + std::to_string(c);
    SCOPED_TRACE(name);
    ScratchFolder dir;
    RunSettings s = steps_of(0.5, 200);
    std::ostringstream b;
    for (const int index : listed) {
      const Chain& c = chains[static_cast<std::size_t>(index)];
      b << "[[boundary.IPON_PARM]]\nnodes = ["
        << node_chain(c.first_j, c.last_j, [&](int j) { return node(c.i, j); })
        << "]\nIPON_IN = 3\nHYDOR_Q = { HYDRO_TIME = [0.0, 10000.0], HYDRO_QQ = [" << c.q << ", "
        << c.q << "] }\n";
    }
    const fs::path project =
        make_project(dir.path(), rectangle_case(nx, tall, 3.0, conditions_text(s)) + b.str());
    const RunResult run = run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NEAR(water_volume() - initial_water_volume(), hydrographs, 5e-3);
    const int count = static_cast<int>(listed.size());
    std::vector<std::vector<double>> before;
    for (int e = 1; e <= count; ++e) {
      before.push_back(boundary_depths(open_boundaries.discharge_boundary_list(e)));
    }
    apply_discharge_boundary();
    for (int e = 1; e <= count; ++e) {
      const double q = chains[static_cast<std::size_t>(listed[static_cast<std::size_t>(e - 1)])].q;
      EXPECT_NEAR(boundary_flux(open_boundaries.discharge_boundary_list(e),
                                before[static_cast<std::size_t>(e - 1)]),
                  q, 1e-12)
          << e;
    }
  }
}

// Every order of the indexes 0 .. count - 1.
std::vector<std::vector<int>> every_order(int count) {
  std::vector<int> order(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) order[static_cast<std::size_t>(i)] = i;
  std::vector<std::vector<int>> orders;
  do orders.push_back(order);
  while (std::next_permutation(order.begin(), order.end()));
  return orders;
}

// Chains along the west edge that meet at nodes, the usual way to split an inflow into
// hydrographs (a channel and its floodplains), in every order: two (the top one, rows 6..4,
// 1 m3/s, and one below it, rows 4..0, 2 m3/s) and three (rows 6..4, 4..2 and 2..0 with 1, 2
// and 3 m3/s). Before, a node just inside went to the first boundary in list order that
// reached it, so a boundary listed after its neighbours took its level from one corner node,
// or found none at all: only the orders that listed the top chain first ran, the others
// stopped with DO NOT CONVERGE or with a discharge error in 3 m of water.
TEST(DischargeBoundary, ChainsMeetingAtNodesLetInTheirHydrographsInEveryOrder) {
  {
    SCOPED_TRACE("two chains");
    expect_hydrographs_in_every_order({{0, 6, 4, 1.0}, {0, 4, 0, 2.0}}, every_order(2));
  }
  SCOPED_TRACE("three chains");
  expect_hydrographs_in_every_order({{0, 6, 4, 1.0}, {0, 4, 2, 2.0}, {0, 2, 0, 3.0}},
                                    every_order(3));
}

// Chains with wall edges between them: three on the west edge (rows 1..0, 4..2 and 6..5 with
// 3, 2 and 1 m3/s) in the three orders that begin with each, and four, one of them on the east
// edge (rows 1..3), in their order, the reverse and two more. Before, the orders listing the
// lower chains first stopped with DO NOT CONVERGE.
TEST(DischargeBoundary, ChainsApartLetInTheirHydrographsInAnyOrder) {
  {
    SCOPED_TRACE("three chains with gaps");
    expect_hydrographs_in_every_order({{0, 1, 0, 3.0}, {0, 4, 2, 2.0}, {0, 6, 5, 1.0}},
                                      {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}});
  }
  SCOPED_TRACE("four chains, one on the east edge");
  expect_hydrographs_in_every_order(
      {{nx, 1, 3, 1.0}, {0, 2, 1, 1.0}, {0, 4, 3, 1.0}, {0, 6, 5, 1.0}},
      {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 3, 0, 2}, {2, 0, 3, 1}});
}

// A run that outlasts its series is told so at set-up: the last value holds to ten times the
// last time, then the discharge is 0 (before, the channel drained without a word).
TEST(DischargeBoundary, SetUpSaysWhenTheRunOutlastsItsSeries) {
  ScratchFolder dir;
  RunSettings s;
  s.end_time = "3.0";
  s.record_start = 3.0;
  s.record_interval = 3.0;
  const std::string nodes = node_chain(ny, 0, [](int j) { return node_at(0, j); });
  const std::string boundary = "[[boundary.IPON_PARM]]\nnodes = [" + nodes +
                               "]\nIPON_IN = 3\n"
                               "HYDOR_Q = { HYDRO_TIME = [0.0, 2.0], HYDRO_QQ = [1.0, 1.0] }\n";
  const fs::path project =
      make_project(dir.path(), rectangle_case(nx, ny, 1.0, conditions_text(s)) + boundary);
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(" OPEN BOUNDARY 1 : THE RUN GOES PAST THE LAST ROW OF HYDRO_TIME "
                            "(  2.00000E+00 S) : ITS LAST VALUE HOLDS TO TEN TIMES THAT TIME, "
                            "THEN 0\n"),
            std::string::npos)
      << run.output;
}

// No wet section (S = 0): the boundary nodes are not active though water stands inside. The
// nodes get velocity 0, never an infinite or NaN one, their depths stay, the console says once
// per boundary where the discharge goes instead, and in the time loop (with the volume kept)
// the whole discharge enters the continuity residual of the wet nodes just inside.
TEST(DischargeBoundary, NoWetSectionStopsTheNodes) {
  ScratchFolder dir;
  const fs::path project = discharge_basin(dir.path(), 5.0, 0.5, "1.0");
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("NO WET SECTION"), std::string::npos);
  for (int j = 0; j <= ny; ++j) {
    hydraulics.active_node_flag(node_at(0, j)) = 0;
    hydraulics.flow_depth(node_at(0, j)) = 0.7;
    hydraulics.velocity_x(node_at(0, j)) = 0.4;
  }
  run_control.current_time = 50.0;
  std::string said;
  {
    testing_support::CoutCapture capture;
    apply_discharge_boundary();
    apply_discharge_boundary();
    said = capture.text();
  }
  EXPECT_EQ(said,
            " DISCHARGE BOUNDARY 1 : NO WET SECTION, THE DISCHARGE ENTERS AT THE WET NODES "
            "JUST INSIDE IT\n");
  for (int j = 0; j <= ny; ++j) {
    EXPECT_EQ(hydraulics.velocity_x(node_at(0, j)), 0.0) << j;
    EXPECT_EQ(hydraulics.velocity_y(node_at(0, j)), 0.0) << j;
    EXPECT_EQ(hydraulics.flow_depth(node_at(0, j)), 0.7) << j;
  }
  for (int n = 1; n <= mesh.node_count; ++n) element_terms.continuity_residual(n) = 0.0;
  apply_discharge_boundary(true);
  double entered = 0.0;
  for (int n = 1; n <= mesh.node_count; ++n) {
    const double r = element_terms.continuity_residual(n);
    if (r != 0.0) {
      EXPECT_EQ(n % (nx + 1), 2) << "node " << n << " is not just inside";
    }
    entered -= r;
  }
  EXPECT_NEAR(entered, 5.0, 1e-12);
}

// A 200 m x 20 m channel, flat bed, 1 m of water at rest, fed 10 m3/s through a type-3
// boundary at x = 0 and drained through an H-Q boundary at x = 200 m with the coefficients
// A and B, run for 1000 s.
constexpr int hq_cx = 20;
constexpr int hq_cy = 2;
int hq_node(int i, int j) { return j * (hq_cx + 1) + i + 1; }

fs::path hq_channel(const fs::path& dir, double a, double b) {
  RunSettings s;
  s.time_step = 0.5;
  s.end_time = "1000.0";
  s.record_start = std::stod(s.end_time);  // one record, at the end
  s.record_interval = s.record_start;
  const std::string inlet = node_chain(hq_cy, 0, [](int j) { return hq_node(0, j); });
  const std::string outlet = node_chain(hq_cy, 0, [](int j) { return hq_node(hq_cx, j); });
  std::ostringstream coefficients;
  coefficients.precision(17);
  coefficients << std::showpoint << "H_Q_PARM_A = " << a << "\nH_Q_PARM_B = " << b << "\n";
  const std::string boundaries =
      "[[boundary.IPON_PARM]]\nnodes = [" + inlet +
      "]\nIPON_IN = 3\nHYDOR_Q = { HYDRO_TIME = [0.0, 10000.0], HYDRO_QQ = [10.0, 10.0] }\n"
      "[[boundary.IPON_PARM]]\nnodes = [" +
      outlet + "]\nIPON_IN = 4\n" + coefficients.str();
  return make_project(dir, rectangle_case(hq_cx, hq_cy, 1.0, conditions_text(s)) + boundaries);
}

// The discharge through the H-Q boundary by the rule's own sum over its segments.
double hq_outlet_discharge() {
  const int k = open_boundaries.hq_boundary_list(1);
  const OpenBoundaries& ob = open_boundaries;
  double q = 0.0;
  for (int seg = 1; seg < ob.open_boundary_node_count(k); ++seg) {
    const int a = ob.open_boundary_nodes(k, seg);
    const int b = ob.open_boundary_nodes(k, seg + 1);
    const double speed_a = std::hypot(hydraulics.velocity_x(a), hydraulics.velocity_y(a));
    const double speed_b = std::hypot(hydraulics.velocity_x(b), hydraulics.velocity_y(b));
    q += geometry.open_boundary_segment_length(k, seg) * 0.5 *
         (hydraulics.flow_depth(a) + hydraulics.flow_depth(b)) * 0.5 * (speed_a + speed_b);
  }
  return q;
}

// With A = 10, B = 0 the level sqrt(Q / A) - B is 1 m at 10 m3/s. Once steady, the discharge
// the H-Q rule computes from the outlet's depths and speeds equals the inflow within 1 %
// (measured 0.05 % after 1000 s) and the outlet level sits on the curve. Then one state of the
// outlet, a crest above the water, and A = 0.
TEST(HqBoundary, SteadyOutletPassesTheInflow) {
  constexpr int cx = hq_cx;
  constexpr int cy = hq_cy;
  const auto node = hq_node;
  ScratchFolder dir;
  const fs::path project = hq_channel(dir.path(), 10.0, 0.0);
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(boundary_list_counts.hq_count, 1);
  for (int j = 0; j <= cy; ++j) ASSERT_EQ(hydraulics.active_node_flag(node(cx, j)), 1) << j;
  const double q = hq_outlet_discharge();
  EXPECT_NEAR(q, 10.0, 0.01 * 10.0);
  for (int j = 0; j <= cy; ++j) {
    const int n = node(cx, j);
    // On the curve at the inflow: 1 % in Q is 0.5 % in the level.
    EXPECT_NEAR(mesh.bed_elevation(n) + hydraulics.flow_depth(n), std::sqrt(10.0 / 10.0), 0.005)
        << n;
    EXPECT_GT(hydraulics.velocity_x(n), 0.0) << n;  // out of the channel
  }
  RecordProperty("outlet_discharge", std::to_string(q));

  // One state at the outlet: a level of 1.2 m and flow into the channel and along the outlet.
  // The outlet lets out A (H + B)^2 = 14.4 m3/s by the rule's sum, every node along the
  // outward normal and none inward, and keeps its depths. With the crest above the water
  // (B = -1.5) it lets out nothing, and with A = 0 its level is 0, below min_depth over this
  // ground, so the nodes keep min_depth with their velocities 0 and wet flags as they were.
  for (int j = 0; j <= cy; ++j) {
    hydraulics.flow_depth(node(cx, j)) = 1.2;
    hydraulics.velocity_x(node(cx, j)) = -0.3;
    hydraulics.velocity_y(node(cx, j)) = 0.2 * j;
  }
  apply_hq_boundary();
  EXPECT_NEAR(hq_outlet_discharge(), 10.0 * 1.2 * 1.2, 1e-12);
  for (int j = 0; j <= cy; ++j) {
    const int n = node(cx, j);
    EXPECT_EQ(hydraulics.flow_depth(n), 1.2) << j;
    EXPECT_GT(hydraulics.velocity_x(n), 0.0) << j;
    EXPECT_EQ(hydraulics.velocity_y(n), 0.0) << j;
  }
  open_boundaries.hq_coefficient_b(1) = -1.5;
  apply_hq_boundary();
  for (int j = 0; j <= cy; ++j) {
    EXPECT_EQ(hydraulics.flow_depth(node(cx, j)), 1.2) << j;
    EXPECT_EQ(hydraulics.velocity_x(node(cx, j)), 0.0) << j;
  }
  open_boundaries.hq_coefficient_a(1) = 0.0;
  apply_hq_boundary();
  for (int j = 0; j <= cy; ++j) {
    const int n = node(cx, j);
    EXPECT_EQ(hydraulics.flow_depth(n), hydraulics.min_depth) << j;
    EXPECT_EQ(hydraulics.velocity_x(n), 0.0) << j;
    EXPECT_EQ(hydraulics.velocity_y(n), 0.0) << j;
    EXPECT_EQ(hydraulics.wet_flag(n), 1) << j;
  }
}

// A curve whose level lies below the ground of the outlet (B = 1.5: -0.5 m at 10 m3/s over a
// bed at 0) asks for more than the water there can carry; it leaves as over a free overfall,
// at the critical speed of its depth, and so at the critical depth of its unit discharge
// (0.5 m2/s: hc = (q^2 / g)^(1/3) = 0.294 m). The channel settles, its water steady, so
// passing the inflow, at a Froude number of at most 1 and about the critical depth at the
// outlet.
TEST(HqBoundary, OutletBelowTheCriticalDepthTakesItFromUpstream) {
  ScratchFolder dir;
  const fs::path project = hq_channel(dir.path(), 10.0, 1.5);
  double volume_at_900 = 0.0;
  RunResult run;
  {
    const WatchSteps watch([&](int m) {
      if (m == 1800) volume_at_900 = water_volume();
    });
    run = run_in_process({project.string()});
  }
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(boundary_list_counts.hq_count, 1);
  // Steady: what leaves over the last 100 s is what came in, within 1 %.
  const double outflow = 10.0 - (water_volume() - volume_at_900) / 100.0;
  EXPECT_NEAR(outflow, 10.0, 0.01 * 10.0);
  const double critical = std::cbrt(0.5 * 0.5 / gravity);
  for (int j = 0; j <= hq_cy; ++j) {
    const int n = hq_node(hq_cx, j);
    const double h = hydraulics.flow_depth(n);
    const double speed = std::hypot(hydraulics.velocity_x(n), hydraulics.velocity_y(n));
    EXPECT_LE(speed / std::sqrt(gravity * h), 1.0 + 1e-9) << n;
    EXPECT_NEAR(h, critical, 0.1 * critical) << n;
  }
  RecordProperty("outflow", std::to_string(outflow));

  // One state at the outlet: 0.1 m of water, and a curve that asks for far more than that
  // can carry (A = 1e9). Every node leaves at the critical speed of its depth, sqrt(g h), and
  // keeps its depth; a node at depth 0 lets nothing out.
  const int k = open_boundaries.hq_boundary_list(1);
  const int first = open_boundaries.open_boundary_nodes(k, 1);
  for (int j = 1; j <= open_boundaries.open_boundary_node_count(k); ++j) {
    const int n = open_boundaries.open_boundary_nodes(k, j);
    hydraulics.flow_depth(n) = n == first ? 0.0 : 0.1;
    hydraulics.velocity_x(n) = -1.0;
    hydraulics.velocity_y(n) = 0.0;
  }
  open_boundaries.hq_coefficient_a(1) = 1e9;
  apply_hq_boundary();
  EXPECT_EQ(hydraulics.velocity_x(first), 0.0);
  for (int j = 2; j <= open_boundaries.open_boundary_node_count(k); ++j) {
    const int n = open_boundaries.open_boundary_nodes(k, j);
    EXPECT_EQ(hydraulics.flow_depth(n), 0.1) << n;
    EXPECT_DOUBLE_EQ(hydraulics.velocity_x(n), std::sqrt(gravity * 0.1)) << n;
  }
}

// A closed 100 m x 20 m basin, flat bed at -3 m, still water at level 0, fed Q through a
// discharge boundary on its west edge and drained through an H-Q boundary on its east edge,
// with the coefficients of a weir whose crest is the still level (B = 0: A = 100, 10 and 1,
// passing 2 m3/s at heads of 0.14, 0.45 and 1.41 m) and of one that passes 2 m3/s at the still
// level (B = 3, crest at the bed). The basin never gains more than came in, the run goes to
// its end, and the outlet's level comes ever nearer the curve's level for Q, sqrt(Q / A) - B:
// an outlet lets water out at the level its curve gives, never in. With B = 3 the outlet lets
// out 2 m3/s from the start, before the inflow's water reaches it, and the level stays within
// the 2 cm of the seiche this starts. With no inflow the basin stays at rest. Before, the
// level taken from the node speeds whatever their direction drove the water in (3267 m3
// gained where 600 m3 came in, in 300 s of the 200 m x 60 m basin) or broke the run down (DO
// NOT CONVERGE within 2.5 to 13 s).
TEST(HqBoundary, OutletLetsWaterOutAndApproachesItsCurve) {
  constexpr int cx = 10;
  constexpr int cy = 2;
  const auto node = [](int i, int j) { return j * (cx + 1) + i + 1; };
  struct Case {
    double a, b, q;
    double nearer;  // the end distance to the curve's level is at most this part of the first
    double within;  // m, and the distance never exceeds the first by more than this
  };
  for (const Case c : {Case{1.0, 0.0, 0.0, 0.0, 1e-12}, Case{100.0, 0.0, 2.0, 0.01, 1e-3},
                       Case{10.0, 0.0, 2.0, 0.2, 1e-3}, Case{1.0, 0.0, 2.0, 0.7, 1e-3},
                       Case{0.2222222222, 3.0, 2.0, 0.0, 0.03}}) {
    std::ostringstream name;
    name << "A = " << c.a << ", B = " << c.b << ", inflow " << c.q;
    SCOPED_TRACE(name.str());
    ScratchFolder dir;
    RunSettings s = steps_of(0.5, 1200);
    std::ostringstream b;
    b.precision(17);
    b << "[[boundary.IPON_PARM]]\nnodes = [" << node_chain(cy, 0, [&](int j) { return node(0, j); })
      << "]\nIPON_IN = 3\nHYDOR_Q = { HYDRO_TIME = [0.0, 10000.0], HYDRO_QQ = [" << c.q << ", "
      << c.q << "] }\n[[boundary.IPON_PARM]]\nnodes = ["
      << node_chain(0, cy, [&](int j) { return node(cx, j); })
      << "]\nIPON_IN = 4\nH_Q_PARM_A = " << std::showpoint << c.a << "\nH_Q_PARM_B = " << c.b
      << "\n";
    std::string text = rectangle_case(cx, cy, 3.0, conditions_text(s)) + b.str();
    text.replace(text.find("Elevation = 0.0"), 15, "Elevation = -3.0");
    const fs::path project = make_project(dir.path(), text);
    const double curve = std::sqrt(c.q / c.a) - c.b;
    const auto outlet_level = [&] {
      double sum = 0.0;
      for (int j = 0; j <= cy; ++j) sum += hydraulics.flow_depth(node(cx, j)) - 3.0;
      return sum / (cy + 1);
    };
    double start = 0.0;
    double most_gained = -1.0;     // m3 above what came in, the largest after any step
    double largest_inward = 0.0;   // m/s, the largest inward velocity at the outlet
    std::vector<double> distance;  // to the curve's level every 100 s
    RunResult run;
    {
      const WatchSteps watch([&](int m) {
        if (m == 1) start = initial_water_volume();
        most_gained = std::max(most_gained, water_volume() - start - c.q * 0.5 * m);
        for (int j = 0; j <= cy; ++j) {
          largest_inward = std::max(largest_inward, -hydraulics.velocity_x(node(cx, j)));
        }
        if (m % 200 == 0) distance.push_back(std::abs(outlet_level() - curve));
      });
      run = run_in_process({project.string()});
    }
    ASSERT_EQ(run.status, 0) << run.output;
    std::string distances;
    for (const double d : distance) distances += " " + std::to_string(d);
    RecordProperty(name.str() + ": distance to the curve's level every 100 s", distances);
    EXPECT_LE(most_gained, 1e-3);
    EXPECT_EQ(largest_inward, 0.0);
    ASSERT_EQ(distance.size(), 6u);
    const double first = std::abs(0.0 - curve);
    EXPECT_LE(distance.back(), c.nearer * first + c.within);
    for (std::size_t i = 0; i < distance.size(); ++i) {
      const double before = i == 0 ? first : distance[i - 1];
      EXPECT_LE(distance[i], before + c.within) << "at " << 100 * (i + 1) << " s";
    }
    if (c.q == 0.0) {
      EXPECT_NEAR(water_volume(), start, 1e-9 * start);
    }
  }
}

// A land inflow acts only inside its time window: outside it the node's velocity stays as it
// was (an open-boundary series would give 0 there); inside it the component along the inward
// normal of the wall becomes Q / A and the component along the wall stays.
// The basin of `discharge_basin` without its boundary, a land inflow on the middle node of
// the wall y = 0 with the series (times, discharges), run to `end`.
fs::path land_inflow_basin(const fs::path& dir, const std::string& times,
                           const std::string& discharges, const std::string& end) {
  std::vector<int> groups((nx + 1) * (ny + 1), 0);
  groups[static_cast<std::size_t>(node_at(5, 0) - 1)] = 1;
  std::ostringstream column;
  for (const int g : groups) column << g << "\n";
  write_file(dir / "cb.txt", column.str());
  RunSettings s;
  s.time_step = 0.5;
  s.end_time = end;
  s.record_start = std::stod(s.end_time);  // one record, at the end
  s.record_interval = s.record_start;
  s.extra = "ICON_10 = 1\n";
  const std::string extra =
      "[node_groups]\nIN_OUT_FLOW_CB = { file = \"cb.txt\" }\n"
      "[[groups.IN_OUT_FLOW_CB]]\nICB_PRT = 1\n"
      "ETCBQQ_00 = { ETSUT_01 = [" +
      times + "], ETSUQ_01 = [" + discharges + "] }\n";
  return make_project(dir, rectangle_case(nx, ny, 1.0, conditions_text(s)) + extra);
}

TEST(LandInflow, ActsOnlyInsideItsWindow) {
  ScratchFolder dir;
  const int node = node_at(5, 0);  // middle of the bottom wall
  const fs::path project = land_inflow_basin(dir.path(), "100.0, 200.0", "2.0, 2.0", "1.0");
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(group_counts.land_inflow_entries, 1);
  ASSERT_EQ(inflow_groups.land_boundary.place(1), node);
  for (const double t : {50.0, 250.0}) {
    run_control.current_time = t;
    hydraulics.velocity_x(node) = 0.3;
    hydraulics.velocity_y(node) = -0.2;
    apply_land_inflow();
    EXPECT_EQ(hydraulics.velocity_x(node), 0.3) << t;
    EXPECT_EQ(hydraulics.velocity_y(node), -0.2) << t;
  }
  run_control.current_time = 150.0;
  hydraulics.velocity_x(node) = 0.3;
  hydraulics.velocity_y(node) = -0.2;
  apply_land_inflow();
  // Wall along y = 0, 1 m deep everywhere: A = 0.25 (2 * 10 + 2 * 10) = 10 m2.
  const int r = boundary_tables.inflow_entry_link(1);
  const double c = boundary_tables.land_link_cos(r);
  const double sn = boundary_tables.land_link_sin(r);
  const double u = hydraulics.velocity_x(node);
  const double v = hydraulics.velocity_y(node);
  EXPECT_NEAR(-sn * u + c * v, 2.0 / 10.0, 1e-12);
  EXPECT_NEAR(c * u + sn * v, c * 0.3 + sn * -0.2, 1e-12);
  EXPECT_GT(v, 0.0);  // into the basin
}

// A land inflow of 2 m3/s on a straight wall of the flat basin for 100 s: the basin gains
// the integral of Q. The velocity set at the node carries the water in through the Galerkin
// continuity terms; its flow section is the flux those terms take through the two wall sides
// per unit of its velocity, so the balance holds: measured 1.000000 (0.29 % over while the
// section was the mean depth of each side).
TEST(LandInflow, StraightWallAddsTheIntegralOfTheDischarge) {
  ScratchFolder dir;
  const fs::path project = land_inflow_basin(dir.path(), "0.0, 1000.0", "2.0, 2.0", "100.0");
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const double gained = water_volume() - 100.0 * 40.0 * 1.0;
  EXPECT_NEAR(gained, 200.0, 1e-3 * 200.0);
  RecordProperty("gain_ratio", std::to_string(gained / 200.0));
}

}  // namespace
