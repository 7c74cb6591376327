// Grouped and open-boundary conditions read in this process from a project file that the
// case library writes: series with their added row, the six lists, in/out-flow entries,
// bed protection, vegetation and dike breaks as the tables hold them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow2d_state.h"
#include "flow2d_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;
using namespace flow2d;

// One value per line.
std::string column_file(const std::vector<int>& values) {
  std::string text;
  for (const int v : values) text += std::to_string(v) + "\n";
  return text;
}

// A rectangle of 8 x 2 cells: nodes 1..27 (9 per row, x fastest), cells 1..32, with every
// grouped family and eight open boundaries of types 2, 5, 0, 7, 1, 4, 6 and 3; the bottom
// nodes 2..8 stay land boundary.
fs::path grouped_case(const fs::path& dir) {
  auto nodes = [](std::vector<std::pair<int, int>> groups) {
    std::vector<int> values(27, 0);
    for (const auto& [node, group] : groups) values[static_cast<std::size_t>(node - 1)] = group;
    return column_file(values);
  };
  write_file(dir / "ibf.txt", nodes({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}));
  write_file(dir / "dike.txt", nodes({{7, 1}, {8, 1}, {9, 2}, {12, 3}, {14, 3}}));
  write_file(dir / "area.txt", nodes({{1, 1}, {2, 2}}));
  write_file(dir / "cb.txt", nodes({{3, 1}, {4, 1}, {5, 1}, {6, 1}, {26, 2}}));
  std::vector<int> vegetation(32, 0);
  vegetation[0] = 1;
  vegetation[1] = 2;
  vegetation[2] = 3;
  write_file(dir / "veg.txt", column_file(vegetation));
  RunSettings s;
  s.end_time = "0.0";
  s.extra =
      "IBH_00 = 1\nICON_10 = 1\nICON_15 = 1\nICON_16 = 1\nIBF_00 = 1\nIFCS_00 = 0\nIDP_00 = 0\n"
      "PCT_00 = 1.0\nS_S = 1.65\nRAMDA = 40.0\nSNS = 0.0\nBK_START = 0.0\nBK_END = 0.0\n";
  std::string text = rectangle_case(8, 2, 1.0, conditions_text(s));
  text.replace(text.find("ICON_13 = 0"), 11, "ICON_13 = 1");
  text += R"(
[node_groups]
IBF_COD = { file = "ibf.txt" }
HTNZ_COD = { file = "dike.txt" }
IN_OUT_FLOW_CB = { file = "cb.txt" }
AREA_CORD = { file = "area.txt" }

[cell_groups]
TR_EFCT = { file = "veg.txt" }

[[groups.TR_EFCT]]
TR_COD = 2
TR_COE2 = 0.0
VEG_HT = 1.5
[[groups.TR_EFCT]]
TR_COD = 2
TR_COE2 = 0.3
VEG_HT = 1.5
[[groups.TR_EFCT]]
TR_COD = 1
TR_COE1 = 0.7

[[groups.AREA_CORD]]
IAREA = 3
WATER_S = 0.5
[[groups.AREA_CORD]]
IAREA = 3
WATER_S = 0.04

[[groups.IBF_COD]]
IBF_TYP = 1
BLDPT = -30.0
[[groups.IBF_COD]]
IBF_TYP = 1
BLDPT = 0.5
[[groups.IBF_COD]]
IBF_TYP = 2
BLHIT = 1.0
[[groups.IBF_COD]]
IBF_TYP = 2
BLHIT = -0.5
[[groups.IBF_COD]]
IBF_TYP = 3

[[groups.HTNZ_COD]]
IHT_TYP = 1
HTNZZZ = -1.0
HTTIME = 600.0
[[groups.HTNZ_COD]]
IHT_TYP = 2
HTNZZZ = -2.0
HTLEVEL = 1.5
[[groups.HTNZ_COD]]
IHT_TYP = 1
HTNZZZ = -3.0
HTTIME = 900.0

[[groups.IN_OUT_FLOW_CB]]
ICB_PRT = 1
ETCBQQ_00 = { ETSUT_01 = [0.0, 100.0], ETSUQ_01 = [8.0, 4.0] }
[[groups.IN_OUT_FLOW_CB]]
ICB_PRT = 0

[[boundary.IPON_PARM]]
nodes = [9, 18, 27]
IPON_IN = 2
IPON_BED = 0
HYDOR_ELV_OUT = { TIME_EL_OUT = [0.0, 600.0, 1200.0], ELV_OUT = [1.0, 1.5, 1.2] }
[[boundary.IPON_PARM]]
nodes = [19, 10, 1]
IPON_IN = 5
IPON_BED = 0
HYDOR_Q_E = { TIME_Q_E = [0.0, 60.0], HYD_Q_E = [0.5, 0.7], HYD_Q_Q = [3.0, 4.0] }
[[boundary.IPON_PARM]]
nodes = [20]
IPON_IN = 0
IPON_BED = 0
[[boundary.IPON_PARM]]
nodes = [21]
IPON_IN = 7
IPON_BED = 0
[[boundary.IPON_PARM]]
nodes = [22]
IPON_IN = 1
IPON_BED = 0
T_PERIOD = 43200.0
AMPLITUDE = 0.8
PHASE_S = 10.0
PHASE_E = 20.0
AVRG_WELE = 0.3
[[boundary.IPON_PARM]]
nodes = [23]
IPON_IN = 4
IPON_BED = 0
H_Q_PARM_A = 2.0
H_Q_PARM_B = 0.25
[[boundary.IPON_PARM]]
nodes = [24]
IPON_IN = 6
IPON_BED = 0
HYDOR_ELV_IN = { TIME_EL_IN = [0.0, 0.0, 30.0], ELE_IN = [0.1, 0.2, 0.3] }
[[boundary.IPON_PARM]]
nodes = [25, 26]
IPON_IN = 3
IPON_BED = 0
HYDOR_Q = { HYDRO_TIME = [0.0, 50.0], HYDRO_QQ = [1.0, 2.0] }
)";
  return make_project(dir, text);
}

class GroupedConditions : public ::testing::Test {
protected:
  void SetUp() override {
    const RunResult run = run_in_process({grouped_case(dir_.path()).string()});
    ASSERT_EQ(run.status, 0) << run.output;
  }
  ScratchFolder dir_;
};

TEST_F(GroupedConditions, SeriesGetTheAddedRow) {
  const OpenBoundaries& ob = open_boundaries;
  ASSERT_EQ(ob.open_boundary_count, 8);
  // Level series: (0, 1.0), (600, 1.5), (1200, 1.2) and the added (12000, 1.2).
  EXPECT_EQ(ob.level_series_length(1), 4);
  EXPECT_EQ(ob.level_series_time(1, 4), 12000.0);
  EXPECT_EQ(ob.level_series_level(1, 4), 1.2);
  EXPECT_EQ(ob.level_series_level(1, 2), 1.5);
  // Type 5: a level and a discharge series of 3 rows on the same times.
  EXPECT_EQ(ob.level_series_length(2), 3);
  EXPECT_EQ(ob.discharge_series_length(1), 3);
  for (int r = 1; r <= 3; ++r) {
    EXPECT_EQ(ob.level_series_time(2, r), ob.discharge_series_time(1, r)) << r;
  }
  EXPECT_EQ(ob.level_series_time(2, 3), 600.0);
  EXPECT_EQ(ob.level_series_level(2, 3), 0.7);
  EXPECT_EQ(ob.discharge_series_discharge(1, 3), 4.0);
  // Type 6 keeps equal consecutive times; type 3 is the second discharge entry.
  EXPECT_EQ(ob.level_series_length(3), 4);
  EXPECT_EQ(ob.level_series_time(3, 2), 0.0);
  EXPECT_EQ(ob.level_series_time(3, 4), 300.0);
  EXPECT_EQ(ob.discharge_series_time(2, 3), 500.0);
  EXPECT_EQ(ob.discharge_series_discharge(2, 3), 2.0);
}

TEST_F(GroupedConditions, SixListsInInputOrder) {
  const OpenBoundaries& ob = open_boundaries;
  const BoundaryListCounts& lists = boundary_list_counts;
  EXPECT_EQ(lists.tide_count, 1);
  EXPECT_EQ(lists.level_count, 3);
  EXPECT_EQ(lists.discharge_count, 2);
  EXPECT_EQ(lists.hq_count, 1);
  EXPECT_EQ(lists.inflow_level_count, 1);
  EXPECT_EQ(lists.node_level_count, 0);
  EXPECT_EQ(ob.level_boundary_list(1), 1);
  EXPECT_EQ(ob.level_boundary_list(2), 2);
  EXPECT_EQ(ob.level_boundary_list(3), 7);
  EXPECT_EQ(ob.level_boundary_kind(1), 2);
  EXPECT_EQ(ob.level_boundary_kind(2), 0);
  EXPECT_EQ(ob.level_boundary_kind(3), 6);
  EXPECT_EQ(ob.discharge_boundary_list(1), 2);
  EXPECT_EQ(ob.discharge_boundary_list(2), 8);
  EXPECT_EQ(ob.tide_boundary_list(1), 5);
  EXPECT_EQ(ob.hq_boundary_list(1), 6);
  // "IPON_IN" 0 and 7 record the type only.
  EXPECT_EQ(ob.open_boundary_type(3), 0);
  EXPECT_EQ(ob.open_boundary_type(4), 7);
  // Tide constants, omega = pi * 2 / period.
  EXPECT_EQ(ob.tide_period(1), 43200.0);
  EXPECT_EQ(ob.tide_omega(1), 3.141592653589793 * 2.0 / 43200.0);
  EXPECT_EQ(ob.tide_amplitude(1), 0.8);
  EXPECT_EQ(ob.tide_phase_start(1), 10.0);
  EXPECT_EQ(ob.tide_phase_end(1), 20.0);
  EXPECT_EQ(ob.tide_mean_level(1), 0.3);
  EXPECT_EQ(ob.hq_coefficient_a(1), 2.0);
  EXPECT_EQ(ob.hq_coefficient_b(1), 0.25);
  // Node lists (given in chain order), boundary index fastest.
  EXPECT_EQ(ob.open_boundary_node_count(2), 3);
  EXPECT_EQ(ob.open_boundary_nodes(2, 1), 19);
  EXPECT_EQ(ob.open_boundary_nodes(2, 3), 1);
}

// Four land-boundary nodes sharing 8 m3/s: four entries of 2 m3/s in node order.
TEST_F(GroupedConditions, InflowSharedOutPerMember) {
  const InflowKind& land = inflow_groups.land_boundary;
  ASSERT_EQ(group_counts.land_inflow_entries, 4);
  const std::vector<int> nodes{3, 4, 5, 6};
  for (int e = 1; e <= 4; ++e) {
    EXPECT_EQ(land.place(e), nodes[static_cast<std::size_t>(e - 1)]);
    EXPECT_EQ(land.hydrograph_length(e), 2);
    EXPECT_EQ(land.time(e, 2), 100.0);
    EXPECT_EQ(land.discharge(e, 1), 2.0);
    EXPECT_EQ(land.discharge(e, 2), 1.0);
  }
}

TEST_F(GroupedConditions, BedProtectionCodes) {
  struct Expect {
    int node;
    int code;
    double limit;
  };
  // BLDPT -30 is raised to -25; BLDPT 0.5 and BLHIT above the bed leave the node movable.
  for (const Expect e : {Expect{1, 1, -25.0}, Expect{2, 0, -25.0}, Expect{3, 0, -25.0},
                         Expect{4, 2, -0.5}, Expect{5, 3, 0.0}, Expect{6, 0, -25.0}}) {
    EXPECT_EQ(conditions.bed_protection_code(e.node), e.code) << e.node;
    EXPECT_EQ(conditions.scour_limit(e.node), e.limit) << e.node;
  }
  EXPECT_EQ(conditions.protected_node_count, 3);
  EXPECT_EQ(sediment.movable_bed_flag, 1);
}

TEST_F(GroupedConditions, VegetationCells) {
  EXPECT_EQ(conditions.vegetation_code(1), 2);
  EXPECT_EQ(conditions.vegetation_value_a(1), 0.0);
  EXPECT_EQ(conditions.vegetation_value_b(1), 0.0);  // "TR_COE2" 0: no height
  EXPECT_EQ(conditions.vegetation_value_a(2), 0.3);
  EXPECT_EQ(conditions.vegetation_value_b(2), 1.5);
  EXPECT_EQ(conditions.vegetation_code(3), 1);
  EXPECT_EQ(conditions.vegetation_value_a(3), 0.7);
  EXPECT_EQ(conditions.vegetation_value_b(3), 1.0);
  EXPECT_EQ(conditions.vegetation_code(4), 0);
}

// A flat water surface over the bed, against the first minimum depth 0.05: 0.5 m of water
// at node 1; 0.04 m is below it and gives a dry node 2.
TEST_F(GroupedConditions, AreaWaterSurface) {
  EXPECT_EQ(mesh.initial_depth(1), 0.5);
  EXPECT_EQ(mesh.initial_depth(2), 0.0);
  EXPECT_EQ(mesh.initial_depth(3), 1.0);
  EXPECT_EQ(mesh.survey_index_of_node(1), 0);
}

TEST_F(GroupedConditions, DikeBreakMembers) {
  const DikeBreakKind& by_time = dike_break_groups.by_time;
  const DikeBreakKind& by_level = dike_break_groups.by_level;
  ASSERT_EQ(group_counts.dike_by_time, 2);
  ASSERT_EQ(group_counts.dike_by_level, 1);
  EXPECT_EQ(by_time.group_number(2), 3);
  EXPECT_EQ(by_time.ground_elevation(2), -3.0);
  EXPECT_EQ(by_time.trigger(2), 900.0);
  EXPECT_EQ(by_time.node_count(1), 2);
  EXPECT_EQ(by_time.nodes(1, 1), 7);
  EXPECT_EQ(by_time.nodes(1, 2), 8);
  EXPECT_EQ(by_time.nodes(2, 2), 14);
  EXPECT_EQ(by_level.node_count(1), 1);
  EXPECT_EQ(by_level.nodes(1, 1), 9);
  EXPECT_EQ(by_level.trigger(1), 1.5);
  EXPECT_EQ(by_level.ground_elevation(1), -2.0);
}

}  // namespace
