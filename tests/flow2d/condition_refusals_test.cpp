// Grouped, boundary and sediment conditions that the solver refuses, through the
// executable: the exact message, a non-zero exit status, and a project file that still
// opens. Boundary node numbers out of range are written with the CGNS library, as `nelto
// make` refuses them.
#include <cgns_io.h>
#include <cgnslib.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "flow2d_state.h"
#include "flow2d_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;

// Movable-bed settings; one grain class of 1 mm unless grain-size groups are asked for.
struct Bed {
  // When false, case_text writes none of the bed keys below and leaves ICON_13 as conditions_text
  // wrote it.
  bool movable = false;
  // Chooses which of pct and ddm reaches the file: 0 writes PCT_00 = pct, anything else writes DDM
  // = ddm, so exactly one of the two appears.
  int idp = 0;
  // Values stay strings and are copied into the text unchanged, so a case can write values the
  // solver must refuse, such as "0.0" or "100.0".
  std::string s_s = "1.65";
  std::string ramda = "40.0";
  std::string ddm = "0.25";
  // With idp 0 this is the only value written as PCT_00, and the diameter_0 case that sets it to
  // "0.0" expects the grain-diameter refusal for class 1.
  std::string pct = "1.0";
  // Adds the suspended-load keys, ICON_12 = 1 among them; it is read only when movable is also
  // true.
  bool suspended = false;
};

// Builds a project text on an nx x ny rectangle: `extra` and the bed keys go into the conditions,
// and `tail` (boundaries, groups) follows after a newline so its first table header starts on a
// line of its own.
std::string case_text(int nx, int ny, const Bed& bed, const std::string& extra,
                      const std::string& tail) {
  // Only end_time and extra are set; every other setting keeps its RunSettings default.
  RunSettings settings;
  settings.end_time = "0.0";
  std::ostringstream c;
  c << extra;
  // A default Bed writes nothing here, so `{}` at the call sites gives a fixed bed.
  if (bed.movable) {
    c << "IFCS_00 = 0\nSNS = 0.0\nBK_START = 0.0\nBK_END = 0.0\nIBF_00 = 0\nIDP_00 = " << bed.idp
      << "\nS_S = " << bed.s_s << "\nRAMDA = " << bed.ramda << "\n";
    if (bed.idp == 0) c << "PCT_00 = " << bed.pct << "\n";
    if (bed.idp != 0) c << "DDM = " << bed.ddm << "\n";
    // Nested inside the movable branch, so suspended is ignored on a fixed bed.
    if (bed.suspended) c << "ICON_12 = 1\nIEES_00 = 0\nICAS_00 = 0\nITYPE_SUS = 2\n";
  }
  settings.extra = c.str();
  std::string text = rectangle_case(nx, ny, 1.0, conditions_text(settings));
  // 11 is the length of "ICON_13 = 0". If the text lacked it, find would return npos and
  // std::string::replace would throw std::out_of_range, so rectangle_case must write that exact
  // key for a movable bed.
  if (bed.movable) text.replace(text.find("ICON_13 = 0"), 11, "ICON_13 = 1");
  return text + "\n" + tail;
}

// Concatenates n copies of `text`; n of 0 or less gives an empty string. Used to write 51 boundary
// tables or 201 group tables.
std::string repeat(int n, const std::string& text) {
  std::string out;
  for (int k = 0; k < n; ++k) out += text;
  return out;
}

// Comma-separated integers from first to last inclusive: numbers(1, 3) gives "1, 2, 3"; first
// above last gives "".
std::string numbers(int first, int last) {
  std::string out;
  for (int k = first; k <= last; ++k) out += (k > first ? ", " : "") + std::to_string(k);
  return out;
}

// n values 0, step, 2 step, ... joined by ", ". std::showpoint keeps the decimal point and
// trailing zeros at the default six digits, so reals(3, 1.0) gives "0.00000, 1.00000, 2.00000" and
// reals(n, 0.0) gives n zeros.
std::string reals(int n, double step) {
  std::ostringstream out;
  for (int k = 0; k < n; ++k) out << (k > 0 ? ", " : "") << std::showpoint << k * step;
  return out.str();
}

// Every node (or cell) of a family in group `g`, in a file named after the family.
std::string all_in_group(const fs::path& dir, const std::string& family, int count, int g) {
  // One line holding g per node or cell, so `count` must match the family's count on the mesh: 6
  // nodes and 4 cells on the 2 x 1 rectangle (3 x 2 nodes, two triangles per cell).
  std::string values;
  for (int k = 0; k < count; ++k) values += std::to_string(g) + "\n";
  write_file(dir / (family + ".txt"), values);
  // The returned line belongs under a [node_groups] or [cell_groups] header that the caller writes
  // first.
  return family + " = { file = \"" + family + ".txt\" }\n";
}

// A tide boundary (IPON_IN = 1) with every tide item present, so a case can change only the
// period, as tide_period_0 does with "0.0".
std::string tide_boundary(const std::string& nodes, const std::string& period = "600.0") {
  return "[[boundary.IPON_PARM]]\nnodes = [" + nodes + "]\nIPON_IN = 1\nT_PERIOD = " + period +
         "\nAMPLITUDE = 0.5\nPHASE_S = 0.0\nPHASE_E = 0.0\nAVRG_WELE = 0.0\n";
}

// One grain-size group carrying a distribution (IG_PRT = 1); both lists are copied verbatim, so
// their lengths and order are whatever the case needs to break.
std::string grain_group(const std::string& diameters, const std::string& cumulative) {
  return "[[groups.GRAIN_SIZE]]\nIG_PRT = 1\nIGS_CORD = { DPAI_01 = [" + diameters +
         "], PCT_01 = [" + cumulative + "] }\n";
}

// Sets the first node of the first open boundary's point list.
void set_first_boundary_node(const fs::path& project, int node) {
  // Opens the written project in modify mode and edits the stored point list through the CGNS
  // low-level I/O by path, without any check on the value written.
  int fn = 0;
  ASSERT_EQ(cg_open(project.c_str(), CG_MODE_MODIFY, &fn), CG_OK);
  int cgio = 0;
  double root = 0.0;
  double id = 0.0;
  ASSERT_EQ(cg_get_cgio(fn, &cgio), CG_OK);
  ASSERT_EQ(cg_root_id(fn, &root), CG_OK);
  // IPON_PARM_0001 is the node of the first open boundary in the project as make_project writes
  // it.
  ASSERT_EQ(cgio_get_node_id(cgio, root, "/Case/Zone1/ZoneBC/IPON_PARM_0001/PointList", &id), 0);
  int dims = 0;
  cgsize_t size[12] = {};
  ASSERT_EQ(cgio_get_dimensions(cgio, id, &dims, size), 0);
  // Entry count is size[0] times size[1] for a 2-D list, else size[0]; the 2-node boundary "3, 6"
  // stored as a 1-D list gives 2 entries.
  std::vector<cgsize_t> list(static_cast<std::size_t>(size[0] * (dims > 1 ? size[1] : 1)));
  ASSERT_EQ(cgio_read_all_data(cgio, id, list.data()), 0);
  // Only the first entry changes; with nodes 3 and 6 on the 6-node mesh, 0 or 7 puts one node
  // outside 1 to 6 and the other stays valid.
  list[0] = node;
  ASSERT_EQ(cgio_write_all_data(cgio, id, list.data()), 0);
  cg_close(fn);
}

// Expected text of a capacity refusal: capacity("GROUPS OF GRAIN_SIZE", 100, 101) gives "\n\n\n
// GROUPS OF GRAIN_SIZE OVER 100 : 101" followed by the GOOD LUCK line and "DIMENSION SIZE OVER".
std::string capacity(const std::string& what, int limit, int value) {
  return "\n\n\n " + what + " OVER " + std::to_string(limit) + " : " + std::to_string(value) +
         "\n\n     GOOD LUCK  !!\nDIMENSION SIZE OVER\n";
}

// A movable bed whose grain sizes come from one group on every node.
Bed movable_grains() {
  // idp = 1 makes case_text write DDM instead of PCT_00, so the grain sizes must come from the
  // GRAIN_SIZE groups.
  Bed grains;
  grains.movable = true;
  grains.idp = 1;
  return grains;
}

// That bed (or `bed`) with the given grouped conditions.
fs::path grain_case(const fs::path& d, const std::string& groups,
                    const Bed& bed = movable_grains()) {
  // The returned family line is dropped; the next line writes the same entry under its own
  // [node_groups] header. All 6 nodes go to group 1.
  all_in_group(d, "GRAIN_SIZE", 6, 1);
  const std::string nodes = "[node_groups]\nGRAIN_SIZE = { file = \"GRAIN_SIZE.txt\" }\n";
  return make_project(d, case_text(2, 1, bed, "", nodes + groups));
}

// Grain-size distributions that differ, missing items and series, backward times, indices
// out of range.
TEST(ConditionRefusals, ItemsAndIndices) {
  // Each entry holds a name, a builder that writes the project into a scratch folder, and the
  // expected refusal text.
  const std::vector<Refusal> cases = {
      {"rows_5_and_4",
       [&](const fs::path& d) {
         // Two distributions of 5 and 4 classes; the refusal names both counts.
         return grain_case(d,
                           grain_group("0.1, 0.2, 0.5, 1.0, 2.0", "10.0, 20.0, 50.0, 90.0, 100.0") +
                               grain_group("0.1, 0.2, 0.5, 1.0", "10.0, 20.0, 50.0, 100.0"));
       },
       refusal("GRAIN-SIZE GROUPS 1 AND 2 : DISTRIBUTIONS OF 5 AND 4 CLASSES (ALL MUST HAVE THE "
               "SAME CLASSES)")},
      {"other_diameters",
       [&](const fs::path& d) {
         // Same class count, but class 2 is 0.2 in one group and 0.3 in the other.
         return grain_case(
             d, grain_group("0.1, 0.2", "50.0, 100.0") + grain_group("0.1, 0.3", "40.0, 100.0"));
       },
       refusal("GRAIN-SIZE GROUPS 1 AND 2 : OTHER DIAMETERS DPAI_01 IN CLASS 2 (ALL MUST HAVE "
               "THE SAME CLASSES)")},
      {"falling_cumulative",
       [&](const fs::path& d) {
         // Cumulative 10, 50, 40: class 3 drops below class 2.
         return grain_case(d, grain_group("0.1, 0.2, 0.5", "10.0, 50.0, 40.0"));
       },
       refusal("GRAIN-SIZE GROUP 1 : CUMULATIVE PERCENTAGE PCT_01 OF CLASS 3 FALLS OR LIES "
               "OUTSIDE 0 TO 100")},
      {"no_distribution",
       [&](const fs::path& d) { return grain_case(d, "[[groups.GRAIN_SIZE]]\nIG_PRT = 0\n"); },
       refusal("GRAIN-SIZE GROUPS GRAIN_SIZE : IDP_00 = 1 BUT NO GROUP CARRIES A DISTRIBUTION "
               "(IG_PRT = 1)")},
      {"missing_item",
       [](const fs::path& d) {
         // IPON_IN = 1 asks for a tide, whose T_PERIOD item is left out.
         return make_project(d, case_text(2, 1, {}, "",
                                          "[[boundary.IPON_PARM]]\nnodes = [3, 6]\nIPON_IN = 1\n"
                                          "AMPLITUDE = 0.5\n"));
       },
       refusal("BOUNDARY CONDITION IPON_PARM NUMBER 1 : ITEM T_PERIOD IS MISSING")},
      {"missing_series",
       [](const fs::path& d) {
         // IPON_IN = 3 needs the HYDOR_Q series, which is not written at all.
         return make_project(
             d, case_text(2, 1, {}, "", "[[boundary.IPON_PARM]]\nnodes = [3, 6]\nIPON_IN = 3\n"));
       },
       refusal("BOUNDARY CONDITION IPON_PARM NUMBER 1 : ITEM HYDOR_Q IS MISSING")},
      {"backward_times",
       [](const fs::path& d) {
         // Times 0, 60, 30: the third row lies before the second.
         return make_project(d, case_text(2, 1, {}, "",
                                          "[[boundary.IPON_PARM]]\nnodes = [3, 6]\nIPON_IN = 3\n"
                                          "HYDOR_Q = { HYDRO_TIME = [0.0, 60.0, 30.0], "
                                          "HYDRO_QQ = [1.0, 2.0, 3.0] }\n"));
       },
       refusal("OPEN BOUNDARY 1 : HYDRO_TIME GOES BACK IN TIME AT ROW 3")},
      // A series that cannot define a value: all its rows at one time t <= 0 hold their
      // value from t to 10 t <= t, so it gives 0 for the whole run.
      {"series_of_one_row_at_0",
       [](const fs::path& d) {
         return make_project(d, case_text(2, 1, {}, "",
                                          "[[boundary.IPON_PARM]]\nnodes = [3, 6]\nIPON_IN = 3\n"
                                          "HYDOR_Q = { HYDRO_TIME = [0.0], HYDRO_QQ = [1.0] }\n"));
       },
       refusal("OPEN BOUNDARY 1 : HYDRO_TIME NEEDS TWO ROWS OR MORE AT DIFFERENT TIMES, OR ONE "
               "TIME ABOVE 0")},
      {"series_at_one_negative_time",
       [](const fs::path& d) {
         // Two rows, both at -5, fail the same rule as the one row at 0 above.
         return make_project(d, case_text(2, 1, {}, "",
                                          "[[boundary.IPON_PARM]]\nnodes = [3, 6]\nIPON_IN = 2\n"
                                          "HYDOR_ELV_OUT = { TIME_EL_OUT = [-5.0, -5.0], "
                                          "ELV_OUT = [1.0, 2.0] }\n"));
       },
       refusal("OPEN BOUNDARY 1 : TIME_EL_OUT NEEDS TWO ROWS OR MORE AT DIFFERENT TIMES, OR ONE "
               "TIME ABOVE 0")},
      {"group_number_over_the_count",
       [](const fs::path& d) {
         // Cell 1 in group 2 and the other three cells in group 0, while only one TR_EFCT table is
         // given.
         write_file(d / "veg.txt", "2\n0\n0\n0\n");
         return make_project(d, case_text(2, 1, {}, "ICON_15 = 1\n",
                                          "[cell_groups]\nTR_EFCT = { file = \"veg.txt\" }\n"
                                          "[[groups.TR_EFCT]]\nTR_COD = 1\nTR_COE1 = 0.5\n"));
       },
       refusal("GROUPED CONDITION TR_EFCT : CELL 1 IN GROUP 2, BEYOND THE 1 GROUPS")},
      {"boundary_node_0",
       [](const fs::path& d) {
         // The boundary is written valid and then edited, so make_project accepts it and the
         // solver sees node 0.
         const fs::path p = make_project(d, case_text(2, 1, {}, "", tide_boundary("3, 6")));
         set_first_boundary_node(p, 0);
         return p;
       },
       refusal("OPEN BOUNDARY 1 : NODE LIST MISSING OR HOLDING A NODE OUTSIDE 1 TO 6")},
      {"boundary_node_past_the_last",
       [](const fs::path& d) {
         const fs::path p = make_project(d, case_text(2, 1, {}, "", tide_boundary("3, 6")));
         // 7 is one past the last node of the 3 x 2 node mesh.
         set_first_boundary_node(p, 7);
         return p;
       },
       refusal("OPEN BOUNDARY 1 : NODE LIST MISSING OR HOLDING A NODE OUTSIDE 1 TO 6")},
  };
  // Runs every case and checks each one's message, exit status and that its project still opens.
  expect_refusals(cases);
}

// Values that give no meaning or NaN, and indices out of range.
TEST(ConditionRefusals, Values) {
  const std::vector<Refusal> cases = {
      {"tide_period_0",
       [](const fs::path& d) {
         // Same tide as elsewhere with the period set to 0.
         return make_project(d, case_text(2, 1, {}, "", tide_boundary("3, 6", "0.0")));
       },
       refusal("OPEN BOUNDARY 1 : TIDE PERIOD T_PERIOD MUST BE POSITIVE")},
      {"hq_coefficient_negative",
       [](const fs::path& d) {
         // IPON_IN = 4 with H_Q_PARM_A of -1.
         return make_project(d, case_text(2, 1, {}, "",
                                          "[[boundary.IPON_PARM]]\nnodes = [3, 6]\nIPON_IN = 4\n"
                                          "H_Q_PARM_A = -1.0\nH_Q_PARM_B = 0.0\n"));
       },
       refusal("OPEN BOUNDARY 1 : H_Q_PARM_A MUST NOT BE NEGATIVE")},
      {"s_s_0",
       [](const fs::path& d) {
         Bed bed;
         bed.movable = true;
         bed.s_s = "0.0";
         return make_project(d, case_text(2, 1, bed, "", ""));
       },
       refusal("SUBMERGED RELATIVE DENSITY S_S MUST BE POSITIVE WITH A MOVABLE BED")},
      {"diameter_0",
       [](const fs::path& d) {
         Bed bed;
         bed.movable = true;
         bed.pct = "0.0";
         return make_project(d, case_text(2, 1, bed, "", ""));
       },
       refusal("GRAIN DIAMETER OF CLASS 1 MUST BE POSITIVE WITH A MOVABLE BED")},
      {"ramda_100",
       [](const fs::path& d) {
         // RAMDA is a percentage; 100 is the first value outside the accepted range.
         Bed bed;
         bed.movable = true;
         bed.ramda = "100.0";
         return make_project(d, case_text(2, 1, bed, "", ""));
       },
       refusal("POROSITY RAMDA MUST LIE IN 0 TO BELOW 100 PERCENT")},
      {"ddm_0",
       [&](const fs::path& d) {
         // Grain groups are used here because DDM is written only when idp is not 0.
         Bed bed = movable_grains();
         bed.ddm = "0.0";
         return grain_case(d, grain_group("0.1, 0.2", "50.0, 100.0"), bed);
       },
       refusal("EXCHANGE-LAYER THICKNESS DDM MUST BE POSITIVE")},
      {"linn_es_0",
       [](const fs::path& d) {
         // LINN_ES names an open boundary; with one boundary only 1 is valid, so 0 and 2 both
         // fail.
         Bed bed;
         bed.movable = true;
         bed.suspended = true;
         return make_project(d, case_text(2, 1, bed, "",
                                          "[[boundary.IPON_PARM]]\nnodes = [3, 6]\nIPON_IN = 0\n"
                                          "IPON_BED = 0\nIPON_SUS = 3\nLINN_ES = 0\n"
                                          "RATIO_SS = 10.0\n"));
       },
       refusal("OPEN BOUNDARY 1 : LINN_ES = 0 IS NO OPEN BOUNDARY (1 TO 1)")},
      {"linn_es_past_the_last",
       [](const fs::path& d) {
         Bed bed;
         bed.movable = true;
         bed.suspended = true;
         return make_project(d, case_text(2, 1, bed, "",
                                          "[[boundary.IPON_PARM]]\nnodes = [3, 6]\nIPON_IN = 0\n"
                                          "IPON_BED = 0\nIPON_SUS = 3\nLINN_ES = 2\n"
                                          "RATIO_SS = 10.0\n"));
       },
       refusal("OPEN BOUNDARY 1 : LINN_ES = 2 IS NO OPEN BOUNDARY (1 TO 1)")},
      {"iqs_ss_39",
       [](const fs::path& d) {
         // IQS_SS of 39 is one past the 38 the message allows.
         Bed bed;
         bed.movable = true;
         bed.suspended = true;
         return make_project(d, case_text(2, 1, bed, "",
                                          "[[boundary.IPON_PARM]]\nnodes = [3, 6]\nIPON_IN = 0\n"
                                          "IPON_BED = 0\nIPON_SUS = 2\nQPS_SS = 1.0\n"
                                          "IQS_SS = 39\n"));
       },
       refusal("OPEN BOUNDARY 1 : IQS_SS = 39 MUST NOT EXCEED 38")},
      {"diameters_falling",
       [&](const fs::path& d) { return grain_case(d, grain_group("2.0, 0.1", "50.0, 100.0")); },
       refusal("GRAIN-SIZE GROUP 1 : DIAMETER DPAI_01 OF CLASS 2 IS NOT ABOVE THAT OF CLASS 1")},
  };
  expect_refusals(cases);
}

// Inputs that would act as something else: a negative vegetation resistance that drives the
// flow, a negative plant height that reverses the drag, a grain-size curve that stops short of
// 100 % (a bed with fewer grains than its volume).
TEST(ConditionRefusals, InputsThatActAsSomethingElse) {
  // All 4 cells of the 2 x 1 rectangle go to vegetation group 1, with ICON_15 = 1 turning
  // vegetation on; `group` is the body of that one table.
  auto vegetation_case = [](const fs::path& d, const std::string& group) {
    return make_project(d, case_text(2, 1, {}, "ICON_15 = 1\n",
                                     "[cell_groups]\n" + all_in_group(d, "TR_EFCT", 4, 1) +
                                         "[[groups.TR_EFCT]]\n" + group));
  };
  const std::vector<Refusal> cases = {
      {"tr_coe1_negative",
       [&](const fs::path& d) { return vegetation_case(d, "TR_COD = 1\nTR_COE1 = -0.02\n"); },
       refusal("VEGETATION GROUP 1 : TR_COE1 IS NEGATIVE (0 TURNS THE GROUP'S VEGETATION OFF)")},
      {"veg_ht_negative",
       [&](const fs::path& d) {
         return vegetation_case(d, "TR_COD = 2\nTR_COE2 = 0.3\nVEG_HT = -1.0\n");
       },
       refusal("VEGETATION GROUP 1 : PLANT HEIGHT VEG_HT IS NEGATIVE")},
      {"cumulative_short_of_100",
       [&](const fs::path& d) {
         // Expected text is written out whole here, ending in INPUT DATA ERROR, so it also checks
         // the distance and tolerance line.
         return grain_case(d, grain_group("0.1, 0.2, 0.5", "10.0, 50.0, 90.0"));
       },
       "\n\n\n GRAIN-SIZE GROUP 1 : CUMULATIVE PERCENTAGE PCT_01 ENDS AT 90 IN CLASS 3, NOT "
       "AT 100\n (IT LIES 10 FROM 100; WITHIN A RELATIVE 1E-06 IT WOULD BE TAKEN AS 100)\n\n"
       "     GOOD LUCK  !!\nINPUT DATA ERROR\n"},
      // Just beyond the round-off: printed to five decimals it read as 100 (9.99999E+01);
      // the figures in full show why it is refused.
      {"cumulative_a_hair_short_of_100",
       [&](const fs::path& d) {
         // Taken relative to 100, a 1E-06 band is 1E-04 wide; 100 - 99.9999 in doubles is
         // 0.00010000000000331966, just outside it.
         return grain_case(d, grain_group("0.1, 0.2, 0.5", "10.0, 50.0, 99.9999"));
       },
       "\n\n\n GRAIN-SIZE GROUP 1 : CUMULATIVE PERCENTAGE PCT_01 ENDS AT 99.9999 IN CLASS 3, "
       "NOT AT 100\n (IT LIES 0.00010000000000331966 FROM 100; WITHIN A RELATIVE 1E-06 IT WOULD "
       "BE TAKEN AS 100)\n\n     GOOD LUCK  !!\nINPUT DATA ERROR\n"},
  };
  expect_refusals(cases);
}

// Capacities: limit, value and place named, "DIMENSION SIZE OVER" last. Open boundaries.
TEST(ConditionRefusals, BoundaryCapacities) {
  const std::vector<Refusal> cases = {
      {"boundaries_51",
       [](const fs::path& d) {
         // 51 boundaries, each on node 3 alone, against a limit of 50; this message gives no
         // value, so it is spelled out instead of built by capacity.
         return make_project(d, case_text(2, 1, {}, "",
                                          repeat(51,
                                                 "[[boundary.IPON_PARM]]\nnodes = [3]\n"
                                                 "IPON_IN = 0\n")));
       },
       "\n\n\n OPEN BOUNDARY  OVER    50\n\n     GOOD LUCK  !!\nDIMENSION SIZE OVER\n"},
      {"boundary_nodes_1001",
       [](const fs::path& d) {
         // A 40 x 25 rectangle has 41 x 26 = 1066 nodes, so the 1001 listed nodes all exist and
         // only the count is over.
         return make_project(d, case_text(40, 25, {}, "",
                                          "[[boundary.IPON_PARM]]\nnodes = [" + numbers(1, 1001) +
                                              "]\nIPON_IN = 0\n"));
       },
       capacity("NODES OF OPEN BOUNDARY 1", 1000, 1001)},
      {"series_rows_2000",
       [](const fs::path& d) {
         // Times 0 to 1999 rise and all levels are 0; the 2000 rows plus the row the solver adds
         // make 2001.
         return make_project(
             d, case_text(2, 1, {}, "",
                          "[[boundary.IPON_PARM]]\nnodes = [3, 6]\nIPON_IN = 2\n"
                          "HYDOR_ELV_OUT = { TIME_EL_OUT = [" +
                              reals(2000, 1.0) + "], ELV_OUT = [" + reals(2000, 0.0) + "] }\n"));
       },
       capacity("ROWS OF HYDOR_ELV_OUT OF OPEN BOUNDARY 1 (WITH THE ADDED ROW)", 2000, 2001)},
  };
  expect_refusals(cases);
}

// Capacities of the grouped conditions.
TEST(ConditionRefusals, GroupCapacities) {
  const std::vector<Refusal> cases = {
      {"vegetation_groups_201",
       [](const fs::path& d) {
         // Cells in group 0 keep the table count as the only fault: 201 tables over a limit of
         // 200.
         return make_project(d, case_text(2, 1, {}, "ICON_15 = 1\n",
                                          "[cell_groups]\n" + all_in_group(d, "TR_EFCT", 4, 0) +
                                              repeat(201, "[[groups.TR_EFCT]]\nTR_COD = 0\n")));
       },
       capacity("GROUPS OF TR_EFCT", 200, 201)},
      {"grain_groups_101",
       [&](const fs::path& d) {
         return grain_case(d, repeat(101, "[[groups.GRAIN_SIZE]]\nIG_PRT = 0\n"));
       },
       capacity("GROUPS OF GRAIN_SIZE", 100, 101)},
      {"distributions_51",
       [&](const fs::path& d) { return grain_case(d, repeat(51, grain_group("1.0", "100.0"))); },
       capacity("GRAIN-SIZE DISTRIBUTIONS", 50, 51)},
      {"classes_51",
       [&](const fs::path& d) {
         // Diameters 1 to 51 rise; the cumulative list is 51 zeros, and the expected message is
         // the class count.
         return grain_case(d, grain_group(numbers(1, 51), reals(51, 0.0)));
       },
       capacity("GRAIN CLASSES OF GRAIN-SIZE GROUP 1", 50, 51)},
  };
  expect_refusals(cases);
}

// Capacities of dike-break groups and in/out flows on a mesh of 2091 nodes.
TEST(ConditionRefusals, MemberCapacities) {
  const std::vector<Refusal> cases = {
      {"dike_nodes_2001",
       [](const fs::path& d) {
         // 50 x 40 cells give 51 x 41 = 2091 nodes, all in dike group 1; the expected value is
         // 2001, one past the limit, not the 2091 members.
         return make_project(d, case_text(50, 40, {}, "ICON_16 = 1\n",
                                          "[node_groups]\n" + all_in_group(d, "HTNZ_COD", 2091, 1) +
                                              "[[groups.HTNZ_COD]]\nIHT_TYP = 1\nHTNZZZ = 0.0\n"
                                              "HTTIME = 1.0\n"));
       },
       capacity("NODES OF DIKE-BREAK GROUP 1", 2000, 2001)},
      {"inflow_entries_2001",
       [](const fs::path& d) {
         // Same 2091 nodes in one inflow group, but here the expected value is the full 2091.
         return make_project(
             d, case_text(50, 40, {}, "ICON_10 = 1\n",
                          "[node_groups]\n" + all_in_group(d, "IN_OUT_FLOW_CB", 2091, 1) +
                              "[[groups.IN_OUT_FLOW_CB]]\nICB_PRT = 1\n"
                              "ETCBQQ_00 = { ETSUT_01 = [0.0], ETSUQ_01 = [1.0] }\n"));
       },
       capacity("ENTRIES OF IN_OUT_FLOW_CB", 2000, 2091)},
      {"hydrograph_rows_2001",
       [](const fs::path& d) {
         // 2001 rows with rising times, one over the limit of 2000.
         return make_project(
             d, case_text(2, 1, {}, "ICON_11 = 1\n",
                          "[cell_groups]\n" + all_in_group(d, "IN_OUT_FLOW_BTM", 4, 1) +
                              "[[groups.IN_OUT_FLOW_BTM]]\nIBTM_PRT = 1\n"
                              "ETBTMQQ_00 = { BTMT_01 = [" +
                              reals(2001, 1.0) + "], BTMQ_01 = [" + reals(2001, 0.0) + "] }\n"));
       },
       capacity("ROWS OF ETBTMQQ_00 IN GROUP 1", 2000, 2001)},
  };
  expect_refusals(cases);
}

// A survey file that is not there is never created; the message names the area group.
TEST(ConditionRefusals, MissingSurveyFile) {
  // Nodes all go to area group 2, the one naming the survey file, so the message must name group
  // 2.
  ScratchFolder dir;
  const fs::path project = make_project(
      dir.path(), case_text(2, 1, {}, "IBH_00 = 1\n",
                            "[node_groups]\n" + all_in_group(dir.path(), "AREA_CORD", 6, 2) +
                                "[[groups.AREA_CORD]]\nIAREA = 0\n"
                                "[[groups.AREA_CORD]]\nIAREA = 1\n"
                                "SURVEY_FILE = \"survey.txt\"\n"));
  // Run as a separate executable, so the non-zero status and the output's ending come from the
  // real process.
  const RunResult run = run_executable({project.string()});
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(run.output.ends_with("\n\n\n SURVEY FILE 2 DOSE NOT FIND \n\n     GOOD LUCK  !!\n"))
      << run.output;
  // The file still missing after the run shows the solver opened it only to read.
  EXPECT_FALSE(fs::exists(dir / "survey.txt"));
  // The project must still open after the refused run.
  EXPECT_TRUE(read_records(project).opened);
}

// A survey file that is there is opened; reading it is not built yet, and the run says so.
// A bed survey over the whole 2 x 1 rectangle (sections at y = -1 and y = 11, flat profiles at
// -1 m, level 1 m) sets every node's bed to -1 and its depth to 2; a file whose section list
// has no end line is refused.
TEST(ConditionRefusals, SurveyAreaSetsBedAndDepths) {
  ScratchFolder dir;
  // A section list closed by "#", then one profile block per section; the reading this gives is
  // described in the test's comment above.
  write_file(dir / "survey.txt",
             "reach\n1 -1.0 -1.0 21.0 -1.0\n2 -1.0 11.0 21.0 11.0\n#\n"
             "1.0 2\n0.0 -1.0 22.0 -1.0\n2.0 2\n0.0 -1.0\n22.0 -1.0\n");
  // All 6 nodes in area group 1 with IAREA = 2 and level HQ_00 = 1, which gives depth 1 - (-1) = 2
  // on every node.
  const std::string groups = "[node_groups]\n" + all_in_group(dir.path(), "AREA_CORD", 6, 1) +
                             "[[groups.AREA_CORD]]\nIAREA = 2\nSURVEY_FILE = \"survey.txt\"\n"
                             "HQ_00 = 1.0\nDSX_00 = 0.0\n";
  const fs::path project = make_project(dir.path(), case_text(2, 1, {}, "IBH_00 = 1\n", groups));
  // Run in process so that flow2d::mesh can be read after it returns.
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  // The run echoes the file name and one line per cross-section, 1 and 2.
  EXPECT_NE(run.output.find("\n survey.txt\nCrosssection :      1.000  k\n"
                            "Crosssection :      2.000  k\n"),
            std::string::npos)
      << run.output;
  for (int i = 1; i <= 6; ++i) {
    EXPECT_DOUBLE_EQ(flow2d::mesh.bed_elevation(i), -1.0) << i;
    EXPECT_DOUBLE_EQ(flow2d::mesh.initial_depth(i), 2.0) << i;
  }

  // The same project with a survey file of one line, so the section list has no "#".
  write_file(dir / "survey.txt", "1\n");
  const RunResult refused = run_executable({project.string()});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.output.find(" SURVEY FILE survey.txt LINE 2 SECTION 0 : THE SECTION LIST "
                                "HAS NO END LINE \"#\"\n"),
            std::string::npos)
      << refused.output;
}

}  // namespace
