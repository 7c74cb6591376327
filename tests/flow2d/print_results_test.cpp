// Print-file tables: a golden hydraulic table and both riverbed layouts with the grain-size
// table of a 4-node, 2-class state, written by hand from the column layouts; the edge cases
// of dry nodes, one class, no suspended class and more than 20 classes.
#include "print_results.h"

#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "flow2d_state.h"
#include "flow2d_test_support.h"

namespace {

using namespace flow2d;
using flow2d_test::lines_of;
using flow2d_test::read_file;
using flow2d_test::ScratchFolder;

// Builds a run of n spaces, so the expected texts below can spell out the fixed column widths of
// the printed tables.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Expected heading of the hydraulic table; it starts with two empty lines, and the console test
// searches the print file for it to split the time lines from the table.
const std::string flow_heading =
    "\n\n" + blanks(15) + "  Velocity    " + blanks(4) + " :" + blanks(11) +
    "  Flux           :\n"
    "  Node No." +
    blanks(8) + "U-  " + blanks(6) + "V-    :" + blanks(8) + "U-  " + blanks(8) +
    "V-      :" + blanks(3) + "Friction    Initial     Depth      W-ele." +
    "    Grand    Node No.\n" + blanks(13) +
    "component component  :" + "    component   component   :" + blanks(3) +
    "velocity     depth                 change" + "  elevation\n" + blanks(16) + "(m/s)" +
    blanks(6) + "(m/s)  :" + blanks(4) + "(m**3/s)" + blanks(5) + "(m**3/s)   :" + blanks(5) +
    "(m/s)" + blanks(8) + "(m)" + blanks(8) + "(m)" + blanks(7) + "(cm)" + blanks(8) + "(m)\n";

// Four nodes: 1 with wet neighbours 2 and 3 (its display depth the mean of levels), 2 and 3
// without neighbours (the depth itself), 4 not flagged (dry in the display).
void four_node_state(int classes, bool suspended) {
  // The state tables are shared globals, so they are cleared first to keep values from an earlier
  // test out of this one.
  reset_state_tables();
  mesh.node_count = 4;
  hydraulics.min_depth = 0.05;
  const double h[] = {1.2, 2.0, 0.5, 0.3};
  const double z[] = {0.0, -1.0, 0.5, 2.0};
  const double h0[] = {1.2, 1.5, 0.5, 0.25};
  const double u[] = {0.5, -0.25, 0.0, 1.0};
  const double v[] = {0.0, 0.125, 0.0, 2.0};
  for (int i = 1; i <= 4; ++i) {
    hydraulics.flow_depth(i) = h[i - 1];
    mesh.bed_elevation(i) = z[i - 1];
    mesh.initial_depth(i) = h0[i - 1];
    hydraulics.velocity_x(i) = u[i - 1];
    hydraulics.velocity_y(i) = v[i - 1];
    geometry.node_manning_n(i) = 0.025;
    // Nodes 1 to 3 are flagged active and node 4 is not, so node 4 takes the dry path in any table
    // printed from active_node_flag.
    hydraulics.active_node_flag(i) = i <= 3 ? 1 : 0;
    neighbours.node_neighbours.count(i) = 1;
    neighbours.node_neighbours.list(i, 1) = i;
  }
  neighbours.node_neighbours.count(1) = 3;
  neighbours.node_neighbours.list(1, 2) = 2;
  neighbours.node_neighbours.list(1, 3) = 3;

  run_control.current_time = 3600.0;
  // Switch 12 follows the suspended argument. EdgeCases later keeps the switch on but clears
  // suspended_class_count, to test the two apart.
  run_control.switch_table(12) = suspended ? 1 : 0;
  Sediment& s = sediment;
  s.class_count = classes;
  s.suspended_class_count = suspended ? classes : 0;
  for (int q = 1; q <= classes; ++q) s.grain_diameter(q) = q == 1 ? 0.001 : 0.0005;
  for (int i = 1; i <= 4; ++i) {
    s.near_bed_velocity_x(i) = 0.1;
    s.near_bed_velocity_y(i) = -0.05;
    s.bedload_x(i) = 1.5e-6;
    s.bedload_y(i) = -2.5e-7;
    s.initial_bed_elevation(i) = 0.0;
    s.bed_change_bedload(i) = 0.002;
    s.bed_change(i) = -0.004;
    s.total_suspended_concentration(i) = 1e-4;
    s.bed_change_suspended(i) = -1e-3;
    for (int q = 1; q <= classes; ++q) {
      s.pickup_rate(i, q) = 1e-5 * q;
      s.reference_concentration(i, q) = 0.001 * q;
      // With two classes the fractions 0.25 and 0.75 print as 25.000 and 75.000. Any other count
      // gets equal shares, e.g. 1/21 prints as 4.762.
      s.layer_fraction(i, q, 1) = classes == 2 ? (q == 1 ? 0.25 : 0.75) : 1.0 / classes;
    }
    s.layer_thickness(i, 1) = 0.05;
  }
}

// The change column is (display depth − initial depth) × 100 cm, e.g. node 2 gives (2.0 − 1.5) ×
// 100 = 50. The flux is velocity × display depth, e.g. −0.25 × 2.0 = −0.5. Node 4 shows depth 0,
// so its fluxes are 0 and its change is −25.
TEST(PrintResults, GoldenHydraulicTable) {
  four_node_state(2, false);
  const std::string expected =
      flow_heading +
      "         1     0.5000     0.0000  :   5.5000E-01   0.0000E+00  :     0.0385     1.2000"
      "     1.1000   -10.0000     1.1000         1\n"
      "         2    -0.2500     0.1250  :  -5.0000E-01   2.5000E-01  :     0.0195     1.5000"
      "     2.0000    50.0000     1.0000         2\n"
      "         3     0.0000     0.0000  :   0.0000E+00   0.0000E+00  :     0.0000     0.5000"
      "     0.5000     0.0000     1.0000         3\n"
      "         4     1.0000     2.0000  :   0.0000E+00   0.0000E+00  :     0.0000     0.2500"
      "     0.0000   -25.0000     2.0000         4\n";
  EXPECT_EQ(flow_table_text(hydraulics.active_node_flag), expected);
}

const std::string bed_heading =
    "\n\n  Results of riverbed variation   Time=   3600.00  sec\n\n" + blanks(6) +
    "velocity near riverbed" + blanks(12) + "Bedload\n  Node" + blanks(5) + " u -  " + blanks(5) +
    " v -  " + blanks(7) + " u -  " + blanks(7) + " v -  " + blanks(3) + "  Initial " +
    "   Grand    G-elevation        Total" + "   Suspended      Hoisting   Refference" +
    "    Suspended      Node\n" + "        component  component" + blanks(2) +
    "  component    component    elevation" + " elevation     change         change" +
    "     concent.       speed       concet." + "      change\n" + blanks(11) + "(m/s)" +
    blanks(6) + "(m/s)" + blanks(6) + "(m**2/s)" + blanks(5) + "(m**2/s)" + blanks(9) + "(m)" +
    blanks(7) + "(m)" + blanks(9) + "(m)" + blanks(10) + "(m)" + blanks(7) + "(mg/l)\n";

// The central diameter is the fraction-weighted mean in mm: 0.25 × 1.0 + 0.75 × 0.5 = 0.625. The
// units line always has 20 columns, whatever the class count.
std::string grain_table_2() {
  std::string percents = blanks(10) + "      (m)      (mm)   :  ";
  std::string units = blanks(35);
  for (int k = 0; k < 20; ++k) {
    percents += "      (\x81\x93)";
    units += "      (mm)";
  }
  std::string text = "\n\n Grain diameter distribution\n\n" + blanks(20) +
                     "  diameter  :  " + "     1.000     0.500\n" + units +
                     "\n  Node no.   Exchang   Central\n      Node    layer   diameter" +
                     blanks(20) + "Percentage of Grain Size Distribution\n" + percents + "\n";
  for (int j = 1; j <= 4; ++j) {
    text += "         " + std::to_string(j) + "     0.050     0.625  :      25.000    75.000\n";
  }
  return text;
}

TEST(PrintResults, GoldenRiverbedTablesInBothLayouts) {
  const double z[] = {0.0, -1.0, 0.5, 2.0};
  const char* zs[] = {"     0.000", "    -1.000", "     0.500", "     2.000"};
  four_node_state(2, false);
  std::string expected = bed_heading;
  for (int i = 1; i <= 4; ++i) {
    // The elevation strings in zs are only valid while the bed elevations are exactly as
    // four_node_state set them.
    ASSERT_EQ(mesh.bed_elevation(i), z[i - 1]);
    // Without suspended load, the four suspended columns are replaced by 40 blanks before the
    // closing node number.
    expected += "     " + std::to_string(i) +
                "    0.10000   -0.05000   1.5000E-06  -2.5000E-07        0.000" + zs[i - 1] +
                "   2.0000E-03  -4.0000E-03" + blanks(40) + "         " + std::to_string(i) + "\n";
  }
  EXPECT_EQ(bed_table_text(), expected + grain_table_2());

  four_node_state(2, true);
  expected = bed_heading;
  for (int i = 1; i <= 4; ++i) {
    // Pickup and reference columns are sums over classes: 1e-5 + 2e-5 = 3e-5 and 0.001 + 0.002 =
    // 0.003.
    expected += "     " + std::to_string(i) +
                "    0.10000   -0.05000   1.5000E-06  -2.5000E-07        0.000" + zs[i - 1] +
                "   2.0000E-03  -4.0000E-03   1.0000E-04   3.0000E-05   3.0000E-03  -1.0000E-03"
                "         " +
                std::to_string(i) + "\n";
  }
  EXPECT_EQ(bed_table_text(), expected + grain_table_2());
}

// The fields of one node line of the hydraulic table.
std::vector<std::string> flow_fields(const std::string& table, int node) {
  std::istringstream line(lines_of(table).at(static_cast<std::size_t>(5 + node)));
  std::vector<std::string> fields;
  // Splitting on whitespace gives 13 fields, counting the two colons: node, u, v, :, two fluxes,
  // :, friction velocity, initial depth, depth, change, level and node.
  for (std::string f; line >> f;) fields.push_back(f);
  return fields;
}

TEST(PrintResults, EdgeCases) {
  // A node not flagged: depth 0, change -100 h0, level z, friction velocity 0, whatever its
  // own depth (here 0.3, and 0).
  four_node_state(1, false);
  // Node 4 is unflagged, so a positive depth and a zero depth must print the same line.
  for (const double h : {0.3, 0.0}) {
    hydraulics.flow_depth(4) = h;
    const std::vector<std::string> f = flow_fields(flow_table_text(hydraulics.active_node_flag), 4);
    ASSERT_EQ(f.size(), 13u);
    EXPECT_EQ(f[7], "0.0000");     // friction velocity
    EXPECT_EQ(f[9], "0.0000");     // display depth
    EXPECT_EQ(f[10], "-25.0000");  // -100 h0
    EXPECT_EQ(f[11], "2.0000");    // level z
  }
  // The restart table's flag: all four wet.
  for (int i = 1; i <= 4; ++i) hydraulics.wet_flag(i) = 1;
  hydraulics.flow_depth(4) = 0.3;
  EXPECT_EQ(flow_fields(flow_table_text(hydraulics.wet_flag), 4)[9], "0.3000");

  // One class: the riverbed table alone.
  const std::string one = bed_table_text();
  EXPECT_EQ(one.find("Grain diameter"), std::string::npos);
  // The riverbed heading takes 8 lines, followed by 4 node lines, with no grain table after them.
  EXPECT_EQ(lines_of(one).size(), 8u + 4u);

  // Suspended load without a suspended class: pickup and reference columns 0.
  four_node_state(2, true);
  sediment.suspended_class_count = 0;
  const std::string line = lines_of(bed_table_text()).at(8);
  EXPECT_NE(line.find("   1.0000E-04   0.0000E+00   0.0000E+00  -1.0000E-03         1"),
            std::string::npos)
      << line;
}

// 21 classes: the extra value continues on a line of its own from column 36; fractions of
// 1/21 give percentages that sum to 100.
TEST(PrintResults, MoreThanTwentyClasses) {
  four_node_state(21, false);
  const std::vector<std::string> lines = lines_of(bed_table_text());
  // Returns the index of the first line that begins with start, or lines.size() when none does.
  // The ASSERT_LT checks below guard against that case.
  const auto at = [&](const std::string& start) {
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (lines[k].rfind(start, 0) == 0) return k;
    }
    return lines.size();
  };
  const std::size_t diam = at(blanks(20) + "  diameter  :  ");
  ASSERT_LT(diam + 1, lines.size());
  // A 35-character prefix plus 20 values of width 10. The 21st diameter, 0.500, wraps to the next
  // line.
  EXPECT_EQ(lines[diam].size(), 35u + 200u);
  EXPECT_EQ(lines[diam + 1], blanks(35) + "     0.500");
  const std::size_t node1 = at("         1     0.050");
  ASSERT_LT(node1 + 1, lines.size());
  EXPECT_EQ(lines[node1 + 1], blanks(35) + "     4.762");
  // Dropping the first 35 characters removes the node, layer and central-diameter columns, so only
  // the 21 percentages are summed.
  std::istringstream values(lines[node1].substr(35) + lines[node1 + 1]);
  double sum = 0.0;
  for (double p; values >> p;) sum += p;
  // Each of the 21 printed values is rounded to three decimals, so each can be off by up to
  // 0.0005.
  EXPECT_NEAR(sum, 100.0, 21 * 0.0005);
}

// The time lines go to the console and the print file, the table to the print file only.
TEST(PrintResults, TimeLinesOnConsoleAndFile) {
  ScratchFolder dir;
  four_node_state(1, false);
  open_files.print_file = std::fopen((dir / "p.txt").c_str(), "w");
  std::ostringstream captured;
  // cout is redirected to capture the console text. It is restored before any assertion, so
  // failure messages reach the real console.
  std::streambuf* const old = std::cout.rdbuf(captured.rdbuf());
  print_flow_results(hydraulics.active_node_flag);
  std::cout.rdbuf(old);
  // The file is closed before it is read back so buffered output is flushed. The pointer is then
  // nulled so later code cannot write to the closed handle.
  std::fclose(open_files.print_file);
  open_files.print_file = nullptr;
  // The clock time varies between runs, so only its HH:MM:SS shape is matched.
  const std::regex time_lines(
      "\n\n Time=   3600.00  sec\n\n      PRINTING TIME AT        : \\d\\d:\\d\\d:\\d\\d\n");
  EXPECT_TRUE(std::regex_match(captured.str(), time_lines)) << captured.str();
  const std::string file = read_file(dir / "p.txt");
  const std::size_t table = file.find(flow_heading);
  ASSERT_NE(table, std::string::npos);
  // The print file carries the same time lines as the console, directly before the table.
  EXPECT_TRUE(std::regex_match(file.substr(0, table), time_lines));
  EXPECT_EQ(file.substr(table), flow_table_text(hydraulics.active_node_flag));
}

}  // namespace
