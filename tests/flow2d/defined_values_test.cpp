// Values beyond the usual ones whose effect is defined: each runs (exit 0, at most one set-up
// line saying what it does) and does what it means. A row runs a closed basin with the value
// and, where another value means the same, with that value too: the two runs end bit for bit
// alike; where a value is named for a process it switches on, a run with the process on
// differs, so the basin shows the effect. Rows without such a twin check their effect on the
// state or the files the run leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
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

constexpr int basin_nx = 12;
constexpr int basin_ny = 4;

// Changes to the basin's case text: lines replaced, [conditions] lines added, and the
// groups and boundaries after the attributes; the files they name (name, text).
struct Edit {
  std::vector<std::pair<std::string, std::string>> replace;
  std::string extra;
  std::string tail;
  std::vector<std::pair<std::string, std::string>> files;
};

// A closed basin of 12 x 4 cells of 10 m, ground at -1 m, water 1.5 m deep west of x = 60 m
// and 1.0 m from there on, step 0.5 s, 60 s, a record every 30 s ("depth.txt"). "dry_east.txt"
// holds -0.5 m in the east column, "zero_east.txt" 0 there.
std::string basin_text(const fs::path& dir, const Edit& edit) {
  std::ostringstream depth, dry_east, zero_east;
  for (int j = 0; j <= basin_ny; ++j) {
    for (int i = 0; i <= basin_nx; ++i) {
      const char* h = i < basin_nx / 2 ? "1.5\n" : "1.0\n";
      depth << h;
      dry_east << (i == basin_nx ? "-0.5\n" : h);
      zero_east << (i == basin_nx ? "0.0\n" : h);
    }
  }
  write_file(dir / "depth.txt", depth.str());
  write_file(dir / "dry_east.txt", dry_east.str());
  write_file(dir / "zero_east.txt", zero_east.str());
  for (const auto& [name, values] : edit.files) write_file(dir / name, values);
  std::string text =
      "[conditions]\nTITLE = \"defined values\"\nSTART_TIME = 0.0\nDLETA_T = 0.5\n"
      "END_TIME = 60.0\nNELTO_STR_TIME = 30.0\nNELTO_DLT_TIME = 30.0\nICON_01 = 1\n"
      "ICON_03 = 0\nICON_04 = 0\nICON_05 = 0\nICON_07 = 0\nICON_09 = 1\nICON_10 = 0\n"
      "ICON_11 = 0\nICON_12 = 0\nICON_13 = 0\nICON_14 = 0\nICON_15 = 0\nICON_16 = 0\n"
      "IBH_00 = 0\n" +
      edit.extra +
      "\n[grid]\ntype = \"triangles\"\nrectangle = { nx = 12, ny = 4, x0 = 0.0, y0 = 0.0, "
      "dx = 10.0, dy = 10.0 }\n[node_attributes]\nElevation = -1.0\n"
      "DEPTH_00 = { file = \"depth.txt\" }\n[cell_attributes]\nROUGH_MN = 0.025\n" +
      edit.tail;
  for (const auto& [from, to] : edit.replace) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) {
      ADD_FAILURE() << "no " << from << " in the case";
      continue;
    }
    text.replace(at, from.size(), to);
  }
  return text;
}

// Node of grid point (i, j).
int grid_node(int i, int j) { return j * (basin_nx + 1) + i + 1; }

// The state a run leaves: depths, velocities, ground, the concentration of class 1.
std::vector<double> end_state() {
  std::vector<double> s;
  for (int n = 1; n <= mesh.node_count; ++n) {
    s.insert(s.end(), {hydraulics.flow_depth(n), hydraulics.velocity_x(n), hydraulics.velocity_y(n),
                       mesh.bed_elevation(n), sediment.suspended_concentration(n, 1)});
  }
  return s;
}

double gained_water() {
  return water_of([](int n) { return hydraulics.flow_depth(n); }) -
         water_of([](int n) { return mesh.initial_depth(n); });
}

double largest_of(const std::function<double(int)>& value) {
  double largest = 0.0;
  for (int n = 1; n <= mesh.node_count; ++n) largest = std::max(largest, value(n));
  return largest;
}

// A movable bed of one 0.1 mm grain, the bed window over the whole run; with suspended load
// (Garcia and Parker pickup) when asked.
Edit movable_bed(bool suspended, const std::string& more = "") {
  Edit e;
  e.replace.push_back({"ICON_13 = 0", "ICON_13 = 1"});
  if (suspended) e.replace.push_back({"ICON_12 = 0", "ICON_12 = 1"});
  e.extra =
      "IFCS_00 = 0\nIBF_00 = 0\nSNS = 0.0\nS_S = 1.65\nRAMDA = 40.0\nIDP_00 = 0\nPCT_00 = 0.1\n" +
      std::string(suspended ? "IEES_00 = 1\nICAS_00 = 0\nITYPE_SUS = 2\n" : "") + more;
  if (more.find("BK_START") == std::string::npos) e.extra += "BK_START = 0.0\nBK_END = 1000.0\n";
  return e;
}

// The same with one line replaced (`from` must stand in the conditions).
Edit with(Edit e, const std::string& from, const std::string& to) {
  e.replace.push_back({from, to});
  return e;
}

Edit switch_to(const std::string& key, int value, const std::string& extra = "",
               const std::string& tail = "") {
  Edit e;
  e.replace.push_back({key + " = 0\n", key + " = " + std::to_string(value) + "\n"});
  e.extra = extra;
  e.tail = tail;
  return e;
}

Edit icon09(int value) {
  Edit e;
  e.replace.push_back({"ICON_09 = 1\n", "ICON_09 = " + std::to_string(value) + "\n"});
  return e;
}

// Vegetation on every cell, one group.
Edit vegetation(int icon15, const std::string& group) {
  return switch_to("ICON_15", icon15, "",
                   "[cell_groups]\nTR_EFCT = 1\n[[groups.TR_EFCT]]\n" + group);
}

Edit wind(int icon14, const std::string& speed) {
  return switch_to("ICON_14", icon14, "WIND_MAG = " + speed + "\nWIND_DIR = 60.0\n");
}

// Group numbers in a file: 1 where `in` says, else 0.
std::pair<std::string, std::string> members(const std::string& name, int count,
                                            const std::function<bool(int)>& in) {
  std::string values;
  for (int k = 1; k <= count; ++k) values += in(k) ? "1\n" : "0\n";
  return {name, values};
}

constexpr int basin_nodes = (basin_nx + 1) * (basin_ny + 1);
constexpr int basin_cells = 2 * basin_nx * basin_ny;

// Land inflow of 2 m3/s through the west wall's middle node; bottom inflow of 2 m3/s into
// the first cell; a dike on the middle column that breaks down to -2 m at 10 s.
Edit land_inflow(int icon10) {
  Edit e = switch_to("ICON_10", icon10, "",
                     "[node_groups]\nIN_OUT_FLOW_CB = { file = \"land.txt\" }\n"
                     "[[groups.IN_OUT_FLOW_CB]]\nICB_PRT = 1\n"
                     "ETCBQQ_00 = { ETSUT_01 = [0.0, 1000.0], ETSUQ_01 = [2.0, 2.0] }\n");
  e.files.push_back(members("land.txt", basin_nodes, [](int n) { return n == grid_node(0, 2); }));
  return e;
}
Edit bottom_inflow(int icon11) {
  Edit e = switch_to("ICON_11", icon11, "",
                     "[cell_groups]\nIN_OUT_FLOW_BTM = { file = \"bottom.txt\" }\n"
                     "[[groups.IN_OUT_FLOW_BTM]]\nIBTM_PRT = 1\n"
                     "ETBTMQQ_00 = { BTMT_01 = [0.0, 1000.0], BTMQ_01 = [2.0, 2.0] }\n");
  e.files.push_back(members("bottom.txt", basin_cells, [](int c) { return c == 1; }));
  return e;
}
Edit dike(int icon16) {
  Edit e = switch_to("ICON_16", icon16, "",
                     "[node_groups]\nHTNZ_COD = { file = \"dike.txt\" }\n"
                     "[[groups.HTNZ_COD]]\nIHT_TYP = 1\nHTNZZZ = -2.0\nHTTIME = 10.0\n");
  e.files.push_back(members("dike.txt", basin_nodes,
                            [](int n) { return (n - 1) % (basin_nx + 1) == basin_nx / 2; }));
  return e;
}

// An open boundary along the west (or east) edge.
std::string boundary(bool west, const std::string& body) {
  const int i = west ? 0 : basin_nx;
  return "[[boundary.IPON_PARM]]\nnodes = [" +
         node_chain(0, basin_ny, [&](int j) { return grid_node(i, j); }) + "]\n" + body;
}
Edit boundary_edit(bool west, const std::string& body) {
  Edit e;
  e.tail = boundary(west, body);
  return e;
}

struct DefinedValue {
  std::string name;
  Edit value;                   // the case with the value
  std::optional<Edit> same_as;  // a case with a value of the same meaning: the same run
  std::optional<Edit> unlike;   // a case with the process on: another run
  std::string said;             // the set-up lines on what the value does, each once ("" none)
  // Checks after the value's run, on the state it leaves and its folder.
  std::function<void(const fs::path&)> effect;
};

// The end state of the run of each case already run in this process, by its text and files:
// a twin shared by several rows runs once.
std::map<std::string, std::vector<double>> end_states;

void run_row(const DefinedValue& row) {
  SCOPED_TRACE(row.name);
  ScratchFolder dir;
  const auto run = [&](const Edit& e, const std::string& name) {
    const fs::path project = make_project(dir.path(), basin_text(dir.path(), e), name);
    const RunResult result = run_in_process({project.string()});
    EXPECT_EQ(result.status, 0) << result.output;
    return result;
  };
  const auto state_of = [&](const Edit& e, const std::string& name) {
    std::string key = basin_text(dir.path(), e);
    for (const auto& [file, values] : e.files) key += "\n" + file + "\n" + values;
    const auto known = end_states.find(key);
    if (known != end_states.end()) return known->second;
    run(e, name);
    return end_states[key] = end_state();
  };
  std::optional<std::vector<double>> other;
  if (row.unlike) other = state_of(*row.unlike, "unlike.cgn");
  std::optional<std::vector<double>> same;
  if (row.same_as) same = state_of(*row.same_as, "same.cgn");
  const RunResult result = run(row.value, "project.cgn");
  const std::vector<double> state = end_state();
  if (row.effect) row.effect(dir.path());
  if (same) {
    EXPECT_TRUE(state == *same) << "not the run of the value of the same meaning";
  }
  if (other) {
    EXPECT_FALSE(state == *other) << "the process left on";
  }
  std::istringstream said(row.said);
  for (std::string text; std::getline(said, text);) {
    const std::string line = " " + text + "\n";
    const std::size_t at = result.output.find(line);
    EXPECT_NE(at, std::string::npos) << text << "\n" << result.output;
    if (at != std::string::npos) {
      EXPECT_EQ(result.output.find(line, at + 1), std::string::npos) << "said twice: " << text;
    }
  }
}

// The switches of the files: "ICON_01" 0 is the print file and any other value none; the
// restart input and output and the dump file ("ICON_03" to "ICON_05") are on only when 1.
TEST(DefinedValues, SwitchesOfFiles) {
  const auto no_file = [](const char* name) {
    return [name](const fs::path& dir) { EXPECT_FALSE(fs::exists(dir / name)) << name; };
  };
  const std::string print_keys = "PRINT_FILE = \"print.txt\"\nPS_TIME = 60.0\nPDL_TIME = 60.0\n";
  Edit print_off;
  print_off.replace.push_back({"ICON_01 = 1\n", "ICON_01 = 2\n"});
  print_off.extra = print_keys;
  const std::vector<DefinedValue> rows = {
      {"icon01_2", print_off, Edit{}, std::nullopt,
       "SWITCH ICON_01 = 2 : NO PRINT FILE (ONLY 0 WRITES ONE)", no_file("print.txt")},
      {"icon03_2",
       switch_to("ICON_03", 2, "IR_FILE = \"missing.rst\"\n"),
       Edit{},
       std::nullopt,
       "SWITCH ICON_03 = 2 : OFF (ONLY 1 TURNS IT ON)",
       {}},
      {"icon04_2", switch_to("ICON_04", 2, "OR_FILE = \"out.rst\"\n"), Edit{}, std::nullopt,
       "SWITCH ICON_04 = 2 : OFF (ONLY 1 TURNS IT ON)", no_file("out.rst")},
      {"icon05_minus_3",
       switch_to("ICON_05", -3, "PLOT_FILE = \"dump.txt\"\nFS_TIME = 30.0\nDL_TIME = 30.0\n"),
       Edit{}, std::nullopt, "SWITCH ICON_05 = -3 : OFF (ONLY 1 TURNS IT ON)", no_file("dump.txt")},
  };
  for (const DefinedValue& row : rows) run_row(row);
}

// The switches of the inflows, the bed and the dike breaks: on only when 1.
TEST(DefinedValues, SwitchesOfInflowsBedAndDikes) {
  const std::vector<DefinedValue> rows = {
      {"icon10_2",
       land_inflow(2),
       land_inflow(0),
       land_inflow(1),
       "SWITCH ICON_10 = 2 : OFF (ONLY 1 TURNS IT ON)",
       {}},
      {"icon11_minus_1",
       bottom_inflow(-1),
       bottom_inflow(0),
       bottom_inflow(1),
       "SWITCH ICON_11 = -1 : OFF (ONLY 1 TURNS IT ON)",
       {}},
      {"icon12_2",
       with(movable_bed(true), "ICON_12 = 1", "ICON_12 = 2"),
       with(movable_bed(true), "ICON_12 = 1", "ICON_12 = 0"),
       movable_bed(true),
       "SWITCH ICON_12 = 2 : OFF (ONLY 1 TURNS IT ON)",
       {}},
      {"icon13_2",
       with(movable_bed(false), "ICON_13 = 1", "ICON_13 = 2"),
       with(movable_bed(false), "ICON_13 = 1", "ICON_13 = 0"),
       movable_bed(false),
       "SWITCH ICON_13 = 2 : OFF (ONLY 1 TURNS IT ON)",
       {}},
      {"icon16_2", dike(2), dike(0), dike(1), "SWITCH ICON_16 = 2 : OFF (ONLY 1 TURNS IT ON)", {}},
  };
  for (const DefinedValue& row : rows) run_row(row);
}

// The switches of the forces: wind on only when 1, vegetation above 0; "ICON_09" outside 0 to 4
// is no eddy viscosity and no upwind part, as 0.
TEST(DefinedValues, SwitchesOfForces) {
  const std::vector<DefinedValue> rows = {
      {"icon09_5",
       icon09(5),
       icon09(0),
       icon09(1),
       "SWITCH ICON_09 = 5 : NO EDDY VISCOSITY AND NO UPWIND DIFFUSION (AS 0)",
       {}},
      {"icon09_minus_1",
       icon09(-1),
       icon09(0),
       icon09(2),
       "SWITCH ICON_09 = -1 : NO EDDY VISCOSITY AND NO UPWIND DIFFUSION (AS 0)",
       {}},
      {"icon14_2",
       wind(2, "12.0"),
       wind(0, "12.0"),
       wind(1, "12.0"),
       "SWITCH ICON_14 = 2 : OFF (ONLY 1 TURNS IT ON)",
       {}},
      {"icon15_2",
       vegetation(2, "TR_COD = 1\nTR_COE1 = 0.5\n"),
       vegetation(1, "TR_COD = 1\nTR_COE1 = 0.5\n"),
       vegetation(0, "TR_COD = 1\nTR_COE1 = 0.5\n"),
       "SWITCH ICON_15 = 2 : VEGETATION ON (ON ABOVE 0)",
       {}},
      {"icon15_minus_1",
       vegetation(-1, "TR_COD = 1\nTR_COE1 = 0.5\n"),
       vegetation(0, "TR_COD = 1\nTR_COE1 = 0.5\n"),
       vegetation(1, "TR_COD = 1\nTR_COE1 = 0.5\n"),
       "SWITCH ICON_15 = -1 : VEGETATION OFF (ON ABOVE 0)",
       {}},
  };
  for (const DefinedValue& row : rows) run_row(row);
}

// Vegetation: a group of any code but 1 and 2 carries none (0 switches a group off); a
// negative "TR_COE2" gives the drag g / TR_COE2^2 of its size.
TEST(DefinedValues, Vegetation) {
  const Edit drag_20 = vegetation(1, "TR_COD = 2\nTR_COE2 = 20.0\nVEG_HT = 0.5\n");
  const std::vector<DefinedValue> rows = {
      {"tr_cod_3", vegetation(1, "TR_COD = 3\n"), Edit{},
       vegetation(1, "TR_COD = 1\nTR_COE1 = 0.5\n"),
       "VEGETATION GROUP 1 : TR_COD = 3 : ITS CELLS CARRY NO VEGETATION (AS 0)",
       [](const fs::path&) {
         EXPECT_EQ(geometry.vegetation_resistance_cell_count, 0);
         EXPECT_EQ(geometry.vegetation_density_cell_count, 0);
       }},
      {"tr_cod_0", vegetation(1, "TR_COD = 0\n"), Edit{}, drag_20, "", {}},
      {"tr_coe2_minus_20",
       vegetation(1, "TR_COD = 2\nTR_COE2 = -20.0\nVEG_HT = 0.5\n"),
       drag_20,
       Edit{},
       "VEGETATION GROUP 1 : TR_COE2 = -20 : THE DRAG G / TR_COE2**2 IS THAT OF 20",
       {}},
  };
  for (const DefinedValue& row : rows) run_row(row);
}

// Sediment codes: "IEES_00" outside 0 to 2 picks nothing up, "ICAS_00" outside 0 to 2 gives
// the reference concentration 0 (no deposition), "ITYPE_SUS" outside 0 to 2 the default
// diffusivities 10, 10, 1; a bed window whose start lies after its end is empty.
TEST(DefinedValues, SedimentCodesAndBedWindow) {
  const Edit suspended = movable_bed(true);
  const auto longer = [](Edit e) {
    return with(std::move(e), "END_TIME = 60.0", "END_TIME = 120.0");
  };
  const auto concentration = [](int n) { return sediment.suspended_concentration(n, 1); };
  const std::vector<DefinedValue> rows = {
      {"iees_00_3", with(suspended, "IEES_00 = 1", "IEES_00 = 3"), std::nullopt, suspended,
       "CODE IEES_00 = 3 : NO PICKUP (ONLY 0, 1 AND 2 NAME A FORMULA)",
       [&](const fs::path&) {
         EXPECT_EQ(largest_of([](int n) { return sediment.pickup_rate(n, 1); }), 0.0);
         EXPECT_EQ(largest_of(concentration), 0.0);
       }},
      {"icas_00_minus_1", longer(with(suspended, "ICAS_00 = 0", "ICAS_00 = -1")), std::nullopt,
       longer(suspended),
       "CODE ICAS_00 = -1 : REFERENCE CONCENTRATION 0 (NO DEPOSITION), BOUNDARY "
       "CONCENTRATIONS AS THEY ARE",
       [&](const fs::path&) {
         EXPECT_GT(largest_of(concentration), 0.0);  // grains in the water, none settles
         EXPECT_EQ(largest_of([](int n) { return sediment.reference_concentration(n, 1); }), 0.0);
         EXPECT_GT(largest_of([](int n) { return -sediment.bed_change_suspended(n); }), 0.0);
         EXPECT_EQ(largest_of([](int n) { return sediment.bed_change_suspended(n); }), 0.0);
       }},
      {"itype_sus_3", with(suspended, "ITYPE_SUS = 2", "ITYPE_SUS = 3"), std::nullopt, suspended,
       "CODE ITYPE_SUS = 3 : THE DEFAULT SEDIMENT DIFFUSIVITIES 10, 10, 1 M2/S",
       [](const fs::path&) {
         for (int e = 1; e <= mesh.element_count; ++e) {
           EXPECT_EQ(conditions.sediment_diffusion_xx(e), 10.0);
           EXPECT_EQ(conditions.sediment_diffusion_yy(e), 10.0);
           EXPECT_EQ(conditions.sediment_diffusion_third(e), 1.0);
         }
       }},
      {"bk_start_after_bk_end", movable_bed(false, "BK_START = 50.0\nBK_END = 40.0\n"),
       movable_bed(false, "BK_START = 40.0\nBK_END = 40.0\n"), movable_bed(false),
       "BED WINDOW : BK_START =  5.00000E+01 LIES AFTER BK_END =  4.00000E+01 : THE BED STANDS "
       "STILL",
       [](const fs::path&) {
         for (int n = 1; n <= mesh.node_count; ++n) EXPECT_EQ(mesh.bed_elevation(n), -1.0) << n;
       }},
  };
  for (const DefinedValue& row : rows) run_row(row);
}

// Wind, roughness and depth: a negative "WIND_MAG" is no wind stress, a negative "ROUGH_MN"
// the friction of its size, a negative "DEPTH_00" a dry node.
TEST(DefinedValues, WindRoughnessAndDepth) {
  const auto attribute = [](const std::string& from, const std::string& to) {
    Edit e;
    e.replace.push_back({from, to});
    return e;
  };
  const std::vector<DefinedValue> rows = {
      {"wind_mag_minus_12",
       wind(1, "-12.0"),
       wind(1, "0.0"),
       wind(1, "12.0"),
       "CONDITION WIND_MAG = -12 : NO WIND STRESS (THE DRAG FACTOR IS 0 FOR A SPEED NOT ABOVE 0)",
       {}},
      {"rough_mn_minus_0_025", attribute("ROUGH_MN = 0.025", "ROUGH_MN = -0.025"), Edit{},
       attribute("ROUGH_MN = 0.025", "ROUGH_MN = 0.05"),
       "ATTRIBUTE ROUGH_MN OF CELL 1 IS -0.025 : THE FRICTION IS THAT OF 0.025",
       [](const fs::path&) { EXPECT_EQ(conditions.manning_n(1), -0.025); }},
      {"depth_00_negative", attribute("depth.txt", "dry_east.txt"),
       attribute("depth.txt", "zero_east.txt"), std::nullopt,
       "ATTRIBUTE DEPTH_00 OF NODE 13 IS -0.5 : A NEGATIVE DEPTH IS READ AS 0 (DRY)",
       [](const fs::path&) {
         for (int j = 0; j <= basin_ny; ++j)
           EXPECT_EQ(mesh.initial_depth(grid_node(basin_nx, j)), 0.0);
         EXPECT_GE(-largest_of([](int n) { return -hydraulics.flow_depth(n); }), 0.0);
       }},
  };
  for (const DefinedValue& row : rows) run_row(row);
}

// Open boundaries: an "IPON_IN" beyond 0 to 7 is a chain with no condition (a wall); an H-Q
// boundary with "H_Q_PARM_A" 0 holds the level 0; a series of one row, or of rows all at one
// time t > 0, holds its last value from t to 10 t, and a run that goes past t is told so at
// set-up as for a longer series (before, only the first line was said). And a negative record
// interval gives one record, at the first record time; a grain-size curve that ends within
// 1e-6 of 100 % ends at 100.
TEST(DefinedValues, BoundariesRecordsAndGrains) {
  const double water = 1.25 * basin_nx * basin_ny * 100.0;
  const auto stores = [](double volume) {
    return [volume](const fs::path&) { EXPECT_NEAR(gained_water(), volume, 1e-6 * volume); };
  };
  Edit negative_interval;
  negative_interval.replace.push_back({"NELTO_DLT_TIME = 30.0", "NELTO_DLT_TIME = -10.0"});
  const auto grains = [](const std::string& last) {
    Edit e = movable_bed(false);
    e.extra.replace(e.extra.find("IDP_00 = 0\nPCT_00 = 0.1\n"), 23, "IDP_00 = 1\nDDM = 0.25\n");
    e.tail =
        "[node_groups]\nGRAIN_SIZE = 1\n[[groups.GRAIN_SIZE]]\nIG_PRT = 1\n"
        "IGS_CORD = { DPAI_01 = [0.1, 0.2], PCT_01 = [50.0, " +
        last + "] }\n";
    return e;
  };
  // The run to 60 s goes past a series at 20 s: the set-up says so for one row too.
  const std::string runs_past =
      "OPEN BOUNDARY 1 : THE RUN GOES PAST THE LAST ROW OF HYDRO_TIME (  2.00000E+01 S) : ITS "
      "LAST VALUE HOLDS TO TEN TIMES THAT TIME, THEN 0";
  const std::vector<DefinedValue> rows = {
      {"ipon_in_100", boundary_edit(false, "IPON_IN = 100\n"),
       boundary_edit(false, "IPON_IN = 0\n"), std::nullopt,
       "OPEN BOUNDARY 1 : IPON_IN = 100 : NO CONDITION, THE CHAIN IS A WALL (AS 0)",
       [&](const fs::path&) { EXPECT_NEAR(gained_water(), 0.0, 1e-9 * water); }},
      {"h_q_parm_a_0", boundary_edit(false, "IPON_IN = 4\nH_Q_PARM_A = 0.0\nH_Q_PARM_B = -5.0\n"),
       std::nullopt, boundary_edit(false, "IPON_IN = 4\nH_Q_PARM_A = 100.0\nH_Q_PARM_B = 0.0\n"),
       "OPEN BOUNDARY 1 : H_Q_PARM_A = 0 : THE LEVEL IS 0 WHATEVER H_Q_PARM_B SAYS",
       [](const fs::path&) {
         int active = 0;
         for (int j = 0; j <= basin_ny; ++j) {
           const int n = grid_node(basin_nx, j);
           if (hydraulics.active_node_flag(n) != 1) continue;
           ++active;
           EXPECT_EQ(hydraulics.flow_depth(n), 1.0) << n;  // level 0 over ground at -1 m
         }
         EXPECT_GT(active, 0);
       }},
      {"series_of_one_row",
       boundary_edit(true, "IPON_IN = 3\nHYDOR_Q = { HYDRO_TIME = [20.0], HYDRO_QQ = [2.0] }\n"),
       std::nullopt, std::nullopt,
       "OPEN BOUNDARY 1 : HYDRO_TIME HOLDS ONE TIME (  2.00000E+01 S) : ITS LAST VALUE HOLDS "
       "FROM THERE TO TEN TIMES THAT TIME\n" +
           runs_past,
       stores(80.0)},
      {"series_at_one_time",
       boundary_edit(
           true, "IPON_IN = 3\nHYDOR_Q = { HYDRO_TIME = [20.0, 20.0], HYDRO_QQ = [1.0, 2.0] }\n"),
       std::nullopt, std::nullopt,
       "OPEN BOUNDARY 1 : HYDRO_TIME HOLDS ONE TIME (  2.00000E+01 S) : ITS LAST VALUE HOLDS "
       "FROM THERE TO TEN TIMES THAT TIME\n" +
           runs_past,
       stores(80.0)},
      {"nelto_dlt_time_negative", negative_interval, std::nullopt, std::nullopt,
       "RECORD INTERVAL NELTO_DLT_TIME IS NEGATIVE : -1.00000E+01 : ONE RECORD, AT THE FIRST "
       "RECORD TIME",
       [](const fs::path& dir) {
         const testing_support::ProjectRecords records(dir / "project.cgn");
         EXPECT_EQ(records.times(), std::vector<double>{30.0});
       }},
      {"pct_01_within_1e-6_of_100", grains("99.99999"), grains("100.0"), std::nullopt, "", {}},
  };
  for (const DefinedValue& row : rows) run_row(row);
}

}  // namespace
