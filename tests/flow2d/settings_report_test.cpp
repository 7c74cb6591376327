// The settings report: one golden report with every section on, written by hand from the
// layouts, and the sections' switches and name rules as a table.
#include "settings_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow2d_state.h"

namespace {

using namespace flow2d;

// Returns n blanks. The expected report builds every fixed column from these calls, so each field
// width can be counted against the layout.
std::string b(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
// Pads with blanks to w, or cuts to w if the text is longer, so a text fills its field exactly.
// The title, for example, fills 256 columns.
std::string pad(std::string s, std::size_t w) {
  s.resize(w, ' ');
  return s;
}

// The two raw bytes the report writes in some separators: before ": elevation" and ": Discharge",
// and in front of the reference-concentration name. They stay as bytes so that the comparison is
// byte for byte.
const std::string sjis_space = "\x81\x40";

// Seven open boundaries of types 1 to 6 and 28; boundary 1 has 11 nodes, the others 2.
void full_case() {
  // Starts from reset_state_tables so that each call builds the same case.
  // SectionsFollowTheirSwitches relies on this, because it calls full_case again before each
  // change.
  reset_state_tables();
  run_texts.run_title = "Settings case";
  mesh.element_count = 16;
  mesh.node_count = 15;
  // These counts appear as the land-boundary and open-boundary node lines of the first block,
  // beside 16 elements and 15 nodes.
  mesh.node_code_census.land = 10;
  mesh.node_code_census.open = 6;
  RunControl& rc = run_control;
  rc.start_time = 0.0;
  rc.time_step = 0.5;
  rc.step_total = 7200;
  // The six cadences are, in order: external file start, end and interval (100, 7200, 100), then
  // dump start, end and interval (10, 7200, 20), as the expected report prints them.
  rc.output_cadences = {100, 7200, 100, 10, 7200, 20};
  // Every listed slot is nonzero, so every section is on. Slot 9 picks the turbulence line, 12
  // suspended load, 13 the movable bed and 15 vegetation. Zeroing 5, 10, 11, 14 and 16 together
  // drops the wind, dump, dike and inflow sections.
  for (const auto& [slot, value] : std::vector<std::pair<int, int>>{{3, 20},
                                                                    {4, 21},
                                                                    {5, 22},
                                                                    {9, 1},
                                                                    {10, 1},
                                                                    {11, 1},
                                                                    {12, 1},
                                                                    {13, 1},
                                                                    {14, 1},
                                                                    {15, 1},
                                                                    {16, 1}}) {
    rc.switch_table(slot) = value;
  }
  // With start 0 and time step 0.5, steps 100 and 7200 are printed as the movable-bed start and
  // end times: 100 × 0.5 = 50.00 s and 7200 × 0.5 = 3600.00 s.
  rc.bed_step.first = 100;
  rc.bed_step.last = 7200;
  conditions.wind_speed = 5.0;
  conditions.wind_direction = 270.0;
  // The report prints each vegetation line only for a nonzero count. With slot 15 still on,
  // setting both counts to zero drops every vegetation line.
  geometry.vegetation_resistance_cell_count = 3;
  geometry.vegetation_density_cell_count = 2;

  OpenBoundaries& ob = open_boundaries;
  // Node numbers are 100 k + p, so each printed node shows its boundary. Boundary 1 has 11 nodes,
  // which forces its node list onto a second line. Type 28 prints the "No condition" name.
  ob.open_boundary_count = 7;
  const int types[] = {1, 2, 3, 4, 5, 6, 28};
  for (int k = 1; k <= 7; ++k) {
    ob.open_boundary_type(k) = types[k - 1];
    const int n = k == 1 ? 11 : 2;
    ob.open_boundary_node_count(k) = n;
    for (int p = 1; p <= n; ++p) ob.open_boundary_nodes(k, p) = 100 * k + p;
  }
  BoundaryListCounts& lists = boundary_list_counts;
  // One tidal list entry, pointing at boundary 1, with a phase for each of its 11 nodes (101 to
  // 111, phase 10 p).
  lists.tide_count = 1;
  ob.tide_boundary_list(1) = 1;
  ob.tide_period(1) = 44712.0;
  ob.tide_amplitude(1) = 1.25;
  ob.tide_mean_level(1) = 0.5;
  for (int p = 1; p <= 11; ++p) {
    geometry.tide_phase_nodes(1, p) = 100 + p;
    geometry.tide_phase(1, p) = 10.0 * p;
  }
  // Series rows are indexed by list position, not by boundary number, so level_series_time(2, …)
  // belongs to boundary 5. The level list covers boundaries 2, 5 and 6 with 2, 2 and 1 rows.
  lists.level_count = 3;
  const int level_boundary[] = {2, 5, 6};
  const int level_rows[] = {2, 2, 1};
  for (int l = 1; l <= 3; ++l) {
    ob.level_boundary_list(l) = level_boundary[l - 1];
    ob.level_series_length(l) = level_rows[l - 1];
  }
  ob.level_series_time(1, 1) = 0.0;
  ob.level_series_level(1, 1) = 1.0;
  ob.level_series_time(1, 2) = 3600.0;
  ob.level_series_level(1, 2) = 1.5;
  ob.level_series_time(2, 1) = 0.0;
  ob.level_series_level(2, 1) = 2.0;
  ob.level_series_time(2, 2) = 7200.0;
  ob.level_series_level(2, 2) = 2.5;
  ob.level_series_time(3, 1) = 0.0;
  ob.level_series_level(3, 1) = 0.75;
  // Boundary 5 is in both the level list and the discharge list, so it gets both an elevation
  // block and a discharge block.
  lists.discharge_count = 2;
  ob.discharge_boundary_list(1) = 3;
  ob.discharge_boundary_list(2) = 5;
  ob.discharge_series_length(1) = 2;
  ob.discharge_series_length(2) = 2;
  ob.discharge_series_time(1, 1) = 0.0;
  ob.discharge_series_discharge(1, 1) = 10.0;
  ob.discharge_series_time(1, 2) = 3600.0;
  ob.discharge_series_discharge(1, 2) = 12.5;
  ob.discharge_series_time(2, 1) = 0.0;
  ob.discharge_series_discharge(2, 1) = 5.0;
  ob.discharge_series_time(2, 2) = 7200.0;
  ob.discharge_series_discharge(2, 2) = 6.0;
  // H - Q curve on boundary 4; the report prints its coefficients as Parameter A and Parameter B.
  lists.hq_count = 1;
  ob.hq_boundary_list(1) = 4;
  ob.hq_coefficient_a(1) = 1.5;
  ob.hq_coefficient_b(1) = 0.25;

  // One dike group triggered by time (3600 s, nodes 5 to 7) and one triggered by water level (2.5
  // m, nodes 8 and 9).
  group_counts.dike_by_time = 1;
  DikeBreakKind& t = dike_break_groups.by_time;
  t.trigger(1) = 3600.0;
  t.ground_elevation(1) = 1.0;
  t.node_count(1) = 3;
  for (int p = 1; p <= 3; ++p) t.nodes(1, p) = 4 + p;
  group_counts.dike_by_level = 1;
  DikeBreakKind& l = dike_break_groups.by_level;
  l.trigger(1) = 2.5;
  l.ground_elevation(1) = 0.5;
  l.node_count(1) = 2;
  l.nodes(1, 1) = 8;
  l.nodes(1, 2) = 9;

  // One land-boundary entry at node 4 and one bottom entry at element 3. Both get the same 13-row
  // hydrograph, so the expected report uses the same time and flow lines for both sections.
  group_counts.land_inflow_entries = 1;
  group_counts.bottom_inflow_entries = 1;
  inflow_groups.land_boundary.place(1) = 4;
  inflow_groups.bottom.place(1) = 3;
  for (InflowKind* kind : {&inflow_groups.land_boundary, &inflow_groups.bottom}) {
    kind->hydrograph_length(1) = 13;
    // The format's group is taken up again for the thirteenth value, and its text runs up to
    // the first field left without a value.
    for (int r = 1; r <= 13; ++r) {
      // Times run 0 to 7200 s in steps of 600 s, and discharges run 0.5 to 6.5 in steps of 0.5.
      kind->time(1, r) = 600.0 * (r - 1);
      kind->discharge(1, r) = 0.5 * r;
    }
  }

  Sediment& s = sediment;
  // The report prints static and kinetic friction first (0.400, 0.700), although they come fifth
  // and sixth here. From the integer codes it expects the Ashida - Michiue bed load, the Garcia -
  // Parker pickup and the Rouse reference.
  s.sediment_parameters = {1.65, 40.0, 0.05, 7.0, static_friction, kinetic_friction, 1, 1, 2, 0};
  s.class_count = 2;
  s.suspended_class_count = 2;
  // Diameters are in metres: the movable-bed block prints 0.001000, and the suspended block prints
  // the same values in millimetres (1.00000).
  s.grain_diameter(1) = 0.001;
  s.grain_diameter(2) = 0.0002;
  // Only row 1 of the critical Shields table is set; the report prints 0.05000 and 0.06000 from
  // it.
  s.critical_shields(1, 1) = 0.05;
  s.critical_shields(1, 2) = 0.06;
  s.class_constants.fall_velocity(1) = 0.1;
  s.class_constants.fall_velocity(2) = 0.02;
  // A nonzero count prints the "Fixed or movable bed 4 elements" line; zero drops it.
  conditions.protected_node_count = 4;
  // A ratio for each of the seven boundaries gives seven "Ratio of sediment discharge 100.000 (%)"
  // lines.
  for (int k = 1; k <= 7; ++k) s.sediment_supply_ratio(k) = 100.0;
  s.initial_concentration = 0.0;
  s.specific_gravity = 2.65;
  SuspendedBoundarySettings& sb = s.suspended_boundary_settings;
  // Type 0 prints the equilibrium line, 1 the fixed concentrations by class, 2 the discharge
  // relation from coefficient and exponent, and 3 the appointed boundary with its ratio.
  // Boundaries of type 9 print nothing.
  const int sus_types[] = {0, 1, 2, 3, 9, 9, 9};
  for (int k = 1; k <= 7; ++k) sb.type(k) = sus_types[k - 1];
  sb.class_values(2, 1) = 10.0;
  sb.class_values(2, 2) = 20.0;
  sb.coefficient(3) = 1.5;
  sb.exponent(3) = -6;
  sb.appointed_boundary(4) = 5;
  sb.ratio(4) = 0.5;
}

// Builds the report section by section in the order the report writes them, each section opening
// with its own blank lines.
std::string golden_report() {
  std::string t;
  // The title is padded to 256 columns, so trailing blanks are part of the expected text.
  t += "\n\n" + b(10) + pad("Settings case", 256) + "\n";
  t += "\n\n\n" + b(10) + "Number of elements              =     16\n" + b(10) +
       "Number of nodes                 =     15\n" + b(10) +
       "Number of nodes on land boudary =     10\n" + b(10) +
       "Number of open boudaries        =      7\n" + b(10) +
       "Number of nodes on open boudary =      6\n";
  t += "\n\n\n" + b(15) + "Start time of integration     = " + b(10) + "0.000\n" + b(15) +
       "Time step                     = " + b(10) + "0.500\n" + b(15) +
       "Numer of steps of integration = " + b(11) + "7200\n";
  t += "\n\n\n" + b(15) + "Time step st which output starts to external file = " + b(7) + "100\n" +
       b(15) + "Time step st which output ends to external file   = " + b(6) + "7200\n" + b(15) +
       "Time step interval to output to external file     = " + b(7) + "100\n";
  // "YES " keeps a trailing blank: the NO form is "NO  ", so both answers fill the same width.
  t += "\n\n\n\n" + b(15) + "Computation from restart file     " + b(23) + "= YES \n" + b(15) +
       "Save the last step in restart file" + b(23) + "= YES \n" + b(15) +
       "Output unedited calculation result to external dump file = YES \n";
  // Slot 9 = 1 selects this line; the model name stays as raw bytes.
  t += "\n" + b(15) + "Turbulence model : \x83\xC8\x81\x7C\x83\xC3 model (simple) \n";
  t += "\n" + b(15) + "Movable bed computation = YES \n" + b(20) +
       "Movable bed computation start time =      50.00 (s)\n" + b(20) +
       "Movable bed computation end time =    3600.00 (s)\n";
  t += "\n" + b(15) + "Consider wind effect\n" + b(20) +
       "Wind magnitude at 10m above ground (m/s)  =       5.00\n" + b(20) +
       "Wind direction at 10m above ground (m/s)  =     270.00\n";
  t += "\n" + b(15) + "Consider vagetation by \"Vegetation Resistance Coefficient\"\n" + b(30) +
       "Mumber of elements  :      3\n";
  t += "\n" + b(15) + "Consider vagetation by \"Vegetation Density\"\n" + b(60) +
       "MuMber of elements  :      2\n";
  // full_case sets neither gravity nor density; these are the values the report is expected to
  // show.
  t += "\n\n\n" + b(10) + "Gravity accelation           =      9.800\n" + b(10) +
       "Water density                =   1024.000\n";
  // The dump lines take the last three cadences: start 10, interval 20, end 7200.
  t += "\n\n\n" + b(10) + "Parameteres of external dump file\n" + b(15) +
       "Start step of output        10 step\n" + b(15) + "Step interval               20 step \n" +
       b(15) + "End step of output        7200 step\n";
  // Open boundaries.
  const char* names[] = {
      "           Tidal condition              ", " Time varying water elevation (outflow) ",
      "        Time varying dischage           ", "            H - Q curve                 ",
      "   Time varying elevation and discharge ", "  Time varying water elevation (inflow) ",
      "             No condition               "};
  t += "\n\n\n Open boundary\n";
  // Boundaries appear in number order with the names of types 1 to 6 and then the "No condition"
  // name.
  for (int k = 1; k <= 7; ++k) {
    const int n = k == 1 ? 11 : 2;
    // The node count fills five columns: 11 gets three blanks and 2 gets four.
    t += "\n\nNumber of nodes = " + b(n >= 10 ? 3 : 4) + std::to_string(n);
    t += b(5) + "Boundary condition = " + names[k - 1] + "\nNode number     = \n" + b(15);
    for (int p = 1; p <= n; ++p) {
      // Ten node numbers fit on a line, each as seven blanks and three digits; the eleventh starts
      // a new line indented by 15.
      if (p == 11) t += "\n" + b(15);
      t += b(7) + std::to_string(100 * k + p);
    }
    t += "\n";
  }
  t += "\n" + b(5) + "Line number of open boundary    1  :  Tidal condition\n" + b(10) +
       "Tidal period  =   44712.00\n" + b(10) + "Amplitude     =      1.250\n" + b(10) +
       "Average level =       0.50\n\n";
  // Each phase is right-aligned in ten columns: "10.00" gets five blanks and "110.00" gets four.
  for (int p = 1; p <= 11; ++p) {
    const std::string phase = std::to_string(10 * p) + ".00";
    t += b(10) + "Node No. =   " + std::to_string(100 + p) + b(5) +
         "Phase = " + b(10 - static_cast<int>(phase.size())) + phase + "\n";
  }
  // Level blocks follow list order 2, 5, 6. Their header ends with a blank where the boundary name
  // had "(outflow)" or "(inflow)".
  t += "\n" + b(5) + "Line number of open boundary    2  :  Time varying water elevation \n";
  t += b(10) + "Time =        0.000" + sjis_space + ": elevation =        1.000\n";
  t += b(10) + "Time =     3600.000" + sjis_space + ": elevation =        1.500\n";
  t += "\n" + b(5) + "Line number of open boundary    5  :  Time varying water elevation \n";
  t += b(10) + "Time =        0.000" + sjis_space + ": elevation =        2.000\n";
  t += b(10) + "Time =     7200.000" + sjis_space + ": elevation =        2.500\n";
  t += "\n" + b(5) + "Line number of open boundary    6  :  Time varying water elevation \n";
  t += b(10) + "Time =        0.000" + sjis_space + ": elevation =        0.750\n";
  t +=
      "\n" + b(5) + "Line number of open boundary    3" + sjis_space + ":  Time varying dischage\n";
  t += b(10) + "Time =        0.000" + sjis_space + ":  Discharge =     10.00000\n";
  t += b(10) + "Time =     3600.000" + sjis_space + ":  Discharge =     12.50000\n";
  t +=
      "\n" + b(5) + "Line number of open boundary    5" + sjis_space + ":  Time varying dischage\n";
  t += b(10) + "Time =        0.000" + sjis_space + ":  Discharge =      5.00000\n";
  t += b(10) + "Time =     7200.000" + sjis_space + ":  Discharge =      6.00000\n";
  t += "\n" + b(5) + "Line number of open boundary    4" + sjis_space + ":    H - Q curve\n\n" +
       b(5) + "Parameter A =      1.500" + b(5) + "Parameter B =      0.250\n";
  // Dike breaks.
  t += "\n\nDike break\n\n";
  // Each dike node fills ten columns (nine blanks and one digit) after an indent of 15.
  t += "\n" + b(10) + "Dike break setting up by time       =     3600.000\n" + b(10) +
       "Grand - elevation after dike broken =        1.000\n" + b(10) + "Node number =\n" + b(15) +
       b(9) + "5" + b(9) + "6" + b(9) + "7\n";
  t += "\n" + b(10) + "Dike break setting up by water elvation =        2.500\n" + b(10) +
       "Grand - elevation after dike broken     =        0.500" + b(10) + "Node number =\n" +
       b(15) + b(9) + "8" + b(9) + "9\n";
  // Inflows: 13 rows, twelve to a line.
  std::string times = b(10);
  // The flow line is assembled beside the time line so that both break after the same value.
  std::string flows = b(10);
  // The format's group is taken up again for the thirteenth value, and its text runs up to
  // the first field left without a value.
  for (int r = 1; r <= 13; ++r) {
    // Twelve values fill a line, so the break comes just before the thirteenth.
    if (r == 13) {
      times += "\n";
      flows += "\n";
    }
    // Times are right-aligned in ten columns: "0.00" gets six blanks and "7200.00" gets three.
    std::string time = std::to_string(600 * (r - 1)) + ".00";
    times += " Time = " + b(10 - static_cast<int>(time.size())) + time;
    const char* q[] = {"0.500", "1.000", "1.500", "2.000", "2.500", "3.000", "3.500",
                       "4.000", "4.500", "5.000", "5.500", "6.000", "6.500"};
    // Each discharge fills ten columns: five blanks and a five-character value.
    flows += "    Q = " + b(5) + q[r - 1];
  }
  // A label with no value closes each line.
  times += " Time = ";
  flows += "    Q = ";
  t += "\n\n In / out flow condition on land boundary\n\n" + b(5) + " Node number =     4\n" +
       times + "\n" + flows + "\n";
  t += "\n\n In / out flow condition on bottom\n\n" + b(5) + " Element number =     3\n" + times +
       "\n" + flows + "\n";
  // Movable bed.
  t += "\nPatameters of movable bed computation\n\n" + b(10) +
       "  static f.c. kinetic f.c.relative w.   void raio   ex. layer   secondary\n" + b(10) +
       "       0.400       0.700       1.650      40.000       0.050       7.000\n\n";
  t += "\n" + b(10) + "Total bed load velocity  : Ashida - Michiue formula      \n";
  t += "\n" + b(10) + " diameter(m)          =   0.001000  0.000200\n";
  t += b(10) + "\x83\xD1-c                  =    0.05000   0.06000\n";
  t += "\n" + b(10) + "Sedimentation speed   =   0.1000E+00  0.2000E-01\n";
  t += "\n" + b(10) + "Fixed or movable bed      4 elements  :       Fixed\n";
  // One ratio line for each open boundary j = 1 to 7.
  for (int j = 1; j <= 7; ++j) {
    t += "\n" + b(10) + "Line number of open boundary :     " + std::to_string(j) + b(5) +
         "Ratio of sediment discharge   100.000  (%)\n";
  }
  // Suspended load.
  t += "\n\nSuspended load\n\n" + b(5) + "Initial concentration   :          0.0000\n" + b(5) +
       "Relative weight         :          2.6500\n\n" + b(5) +
       "Velocity of buoyanct    :  " + pad("Garcia - Parker formula", 26) + "\n" + b(5) +
       "Reference concentration :" + sjis_space + pad("Rouse formula", 26) + "\n";
  // 0.001 m and 0.0002 m print as 1.00000 and 0.20000 mm.
  t += "\n" + b(10) + "Diameter of suspended sediment(mm) =      1.00000     0.20000\n";
  t += "\n" + b(10) + "Sedimentation speed(m/s)           =   0.1000E+00  0.2000E-01\n";
  t += "\n" + b(10) + "Line number of open boundary :     1" + b(5) +
       "Equilibrium sediment discharge\n";
  t += "\n" + b(10) + "Line number of open boundary :     2\n" + b(15) +
       "Diameter (mm)                  1.00000      0.20000\n" + b(15) +
       "Fixed concentraion (mg/l)     10.00000     20.00000\n";
  t += "\n" + b(10) + "Line number of open boundary :     3" + b(5) +
       "Discharge - suspended distribution\n\n" + b(10) +
       "Concentration =   1.5 * 10 ** (   -6 ) * Q ** 2\n";
  // Type 3 on boundary 4: outflow boundary 5 and ratio 0.5, printed as 0.50.
  t += "\n" + b(10) + "Line number of open boundary        :     4\n" + b(10) +
       "Appointed outflow boundary          :     5\n" + b(10) +
       "Ratio of Appointed outflow boundary :       0.50\n";
  return t;
}

TEST(SettingsReport, GoldenReportWithEverySection) {
  full_case();
  const std::string report = settings_report_text();
  const std::string expected = golden_report();
  // The whole-text comparison decides the test; the check below only narrows a failure down.
  EXPECT_EQ(report, expected);
  // Where they part, for reading a failure.
  std::size_t at = 0;
  while (at < report.size() && at < expected.size() && report[at] == expected[at]) ++at;
  // Shows 160 characters starting 80 before the first differing byte. The at > 80 test keeps the
  // unsigned subtraction from wrapping when the texts differ near the start.
  EXPECT_EQ(report.substr(at > 80 ? at - 80 : 0, 160), expected.substr(at > 80 ? at - 80 : 0, 160));
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(SettingsReport, SectionsFollowTheirSwitches) {
  struct Case {
    const char* name;
    // A captureless lambda, so it converts to this plain function pointer.
    void (*change)();
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Each case changes one thing in the full case and lists texts that must appear and texts that
  // must not.
  const std::vector<Case> cases = {
      {"no_open_boundaries",
       [] { open_boundaries.open_boundary_count = 0; },
       {"Patameters of movable bed"},
       {"Open boundary", "Ratio of sediment discharge", "Line number of open boundary"}},
      {"codes_12_and_22",
       [] {
         // Codes 12 and 22 print as code 2's name. The first node follows after 22 blanks: an
         // indent of 15 plus 7.
         open_boundaries.open_boundary_type(2) = 12;
         open_boundaries.open_boundary_type(3) = 22;
       },
       {"Number of nodes =     2     Boundary condition =  Time varying water elevation "
        "(outflow) \nNode number     = \n" +
            b(22) + "201",
        "Boundary condition =  Time varying water elevation (outflow) \nNode number     = \n" +
            b(22) + "301"},
       {}},
      {"unknown_code_folds_to_none",
       [] { open_boundaries.open_boundary_type(2) = 18; },
       {"Boundary condition =              No condition               \nNode number     = \n" +
        b(22) + "201"},
       {}},
      {"turbulence_0", [] { run_control.switch_table(9) = 0; }, {}, {"Turbulence model"}},
      {"turbulence_2",
       [] { run_control.switch_table(9) = 2; },
       {"Turbulence model : zero equation model \n"},
       {}},
      {"turbulence_3",
       [] { run_control.switch_table(9) = 3; },
       {"Turbulence model : direct input of kinematic eddy viscosity\n"},
       {}},
      {"vegetation_switch_on_no_cells",
       [] {
         // Slot 15 stays on here, so neither spelling may appear anywhere, including the "Ignore
         // vegetation effect" line.
         geometry.vegetation_resistance_cell_count = 0;
         geometry.vegetation_density_cell_count = 0;
       },
       {},
       {"vagetation", "vegetation"}},
      {"vegetation_off",
       [] { run_control.switch_table(15) = 0; },
       {"Ignore vegetation effect"},
       {"vagetation"}},
      {"fixed_bed",
       [] { run_control.switch_table(13) = 0; },
       {"               Flow only\n"},
       {"Patameters", "Suspended load", "Movable bed computation"}},
      {"no_suspended_load",
       [] { run_control.switch_table(12) = 0; },
       {"Patameters"},
       {"Suspended load"}},
      {"no_wind_dump_dikes_inflows",
       [] {
         for (int slot : {5, 10, 11, 14, 16}) run_control.switch_table(slot) = 0;
       },
       {"Ignore wind effect", "Output unedited calculation result to external dump file = NO  \n"},
       {"Parameteres of external dump", "Dike break", "In / out flow", "Consider wind"}},
      {"no_protected_nodes",
       [] { conditions.protected_node_count = 0; },
       {},
       {"Fixed or movable bed"}},
      {"unknown_formula_codes",
       [] {
         // An unknown code prints "unknown (code N)" padded to its field width. The bed-load field
         // is 30 columns (16 characters + 14 blanks), as "Ashida - Michiue formula" + 6 blanks is
         // in the expected report. The pickup and reference fields are 26 columns: 17 + 9 and 16 +
         // 10.
         sediment.sediment_parameters.bedload_formula = 7;
         sediment.sediment_parameters.pickup_formula = -1;
         sediment.sediment_parameters.reference_option = 5;
       },
       {"Total bed load velocity  : unknown (code 7)" + b(14) + "\n",
        "Velocity of buoyanct    :  unknown (code -1)" + b(9) + "\n",
        "Reference concentration :\x81\x40unknown (code 5)" + b(10) + "\n"},
       {}},
      {"pickup_0_reference_1",
       [] {
         sediment.sediment_parameters.pickup_formula = 0;
         sediment.sediment_parameters.reference_option = 1;
         sediment.sediment_parameters.bedload_formula = 2;
       },
       {"Itakura - Kishi formula   \n", "\x81\x40Lane - Kalinske formula   \n",
        "Engelund - Hansen formula     \n"},
       {}},
  };
  // full_case runs before each change, so no change carries over into the next case.
  for (const Case& c : cases) {
    full_case();
    c.change();
    const std::string report = settings_report_text();
    for (const std::string& p : c.present) EXPECT_TRUE(has(report, p)) << c.name << ": " << p;
    for (const std::string& a : c.absent) EXPECT_FALSE(has(report, a)) << c.name << ": " << a;
  }
}

// More than 20 classes: the values continue on lines of 20 that start at the first value's
// column.
TEST(SettingsReport, MoreThanTwentyClasses) {
  full_case();
  sediment.class_count = 21;
  for (int k = 1; k <= 21; ++k) sediment.grain_diameter(k) = 0.001;
  const std::string report = settings_report_text();
  // The label fills 34 columns: an indent of 10 plus 24 characters.
  const std::string head = b(10) + " diameter(m)          = ";
  std::string line = head;
  for (int k = 0; k < 20; ++k) line += "  0.001000";
  // Twenty values fill the first line, and the 21st continues under an indent of 34 blanks, so it
  // lines up with the first value.
  EXPECT_TRUE(has(report, "\n" + line + "\n" + b(34) + "  0.001000\n"));
}

TEST(SettingsReport, BoundaryNameFolding) {
  // Codes 12 and 22 fold to 2, and 17 and 27 fold to 7. Codes 8, 19, -1 and 31 share the name of
  // code 0.
  for (const auto& [code, folded] : std::vector<std::pair<int, int>>{{0, 0},
                                                                     {2, 2},
                                                                     {7, 7},
                                                                     {12, 2},
                                                                     {17, 7},
                                                                     {22, 2},
                                                                     {27, 7},
                                                                     {8, 0},
                                                                     {19, 0},
                                                                     {-1, 0},
                                                                     {31, 0}}) {
    EXPECT_EQ(boundary_condition_name(code), boundary_condition_name(folded)) << code;
    // Every name, folded or not, is 40 characters long, so the boundary line keeps its width.
    EXPECT_EQ(boundary_condition_name(code).size(), 40u);
  }
}

}  // namespace
