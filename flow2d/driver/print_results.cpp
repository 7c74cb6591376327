// The print-file tables. The hydraulic table shows the display depth (smoothed over the
// node's wet neighbours as in the result records) with the level change from the initial
// depth, the unit discharges and the friction velocity n |U| sqrt(g / D^(1/3)).
#include "print_results.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "console.h"
#include "platform.h"
#include "result_output.h"

namespace flow2d {

namespace {

// The full-width percent sign in code page 932.
constexpr const char* full_width_percent = "\x81\x93";

// Values beyond the 20 columns of a grain-size line continue on lines of 20 that start at the
// first value's column.
constexpr int grain_columns = 20;
// The continuation indent of 35 equals the width of each line's head: 20 spaces plus "  diameter
// :  " (15 characters) on the diameter line, or three 10-wide numbers plus "  :  " on a node line.
// Continued values therefore line up under the first one.
constexpr int grain_first_column = 35;

void write_text(const std::string& text) { print_text(text); }

// Gives 0 when either depth is exactly 0, so std::pow(0, -1/3) never yields infinity. Here h is
// the solver's flow depth and d is the display depth. Example: with n = 0.03, u = 3, v = 4 and d =
// 1, the result is 0.03 · 5 · sqrt(g) = 0.15 sqrt(g).
double friction_velocity(double n, double u, double v, double h, double d) {
  if (h == 0.0 || d == 0.0) return 0.0;
  return n * std::sqrt(u * u + v * v) * std::sqrt(gravity * std::pow(d, -one_third));
}

// `head` followed by the values as F10.3, 20 to a line.
std::string grain_lines(const std::string& head, const std::vector<double>& values) {
  std::string text = head;
  for (std::size_t k = 0; k < values.size(); ++k) {
    // A break goes before every index that is a positive multiple of 20. With 45 values, the lines
    // hold 20, 20 and 5 values, and the later lines start with 35 spaces.
    if (k > 0 && k % grain_columns == 0) text += "\n" + std::string(grain_first_column, ' ');
    text += textfmt::format_f(values[k], 10, 3);
  }
  return text + "\n";
}

}  // namespace

std::string flow_table_text(const Table1D<int>& flag) {
  const int nodes = mesh.node_count;
  // The display depths are built once for all nodes. The vector is 0-based while nodes count from
  // 1, so node i reads entry i - 1.
  const std::vector<double> depth = display_values(flag).depth;
  std::string text = textfmt::format(
      "(//15X,'  Velocity    ',4X,' :',11X,'  Flux           :'/"
      "'  Node No.',8X,'U-  ',6X,'V-    :',8X,'U-  ',8X,'V-      :',3X,"
      "'Friction    Initial     Depth      W-ele.','    Grand    Node No.'/"
      "13X,'component component  :','    component   component   :',3X,"
      "'velocity     depth                 change','  elevation'/"
      "16X,'(m/s)',6X,'(m/s)  :',4X,'(m**3/s)',5X,'(m**3/s)   :',5X,'(m/s)',8X,'(m)',8X,"
      "'(m)',7X,'(cm)',8X,'(m)')",
      {});
  for (int i = 1; i <= nodes; ++i) {
    const double d = depth[static_cast<std::size_t>(i - 1)];
    const double h0 = mesh.initial_depth(i);
    const double u = hydraulics.velocity_x(i);
    const double v = hydraulics.velocity_y(i);
    const double z = mesh.bed_elevation(i);
    // The friction velocity takes the node's own Manning's n and the display depth d. It still
    // reports 0 when the flow depth is 0, even if smoothing gave d a value.
    const double ustar =
        friction_velocity(geometry.node_manning_n(i), u, v, hydraulics.flow_depth(i), d);
    // The unit discharges multiply the velocity by the display depth. The change column is (d -
    // h0) · 100 in cm, e.g. d = 1.25 and h0 = 1.20 give 5. The grand elevation is d + z.
    text += textfmt::format("(I10,2F11.4,'  :',1P,2E13.4,'  :',0P,5F11.4,I10)",
                            {std::int64_t{i}, u, v, u * d, v * d, ustar, h0, d, (d - h0) * 100.0,
                             d + z, std::int64_t{i}});
  }
  return text;
}

void print_flow_results(const Table1D<int>& node_flag) {
  // The time and clock lines go to both the console and the print file, but the table goes only to
  // the print file.
  const std::string time_line =
      textfmt::format("(//' Time=',F10.2,'  sec')", {run_control.current_time});
  console_text(time_line);
  write_text(time_line);
  const std::string clock_line =
      textfmt::format("(/5X,' PRINTING TIME AT        : ',A)", {platform::time_of_day()});
  console_text(clock_line);
  write_text(clock_line);
  write_text(flow_table_text(node_flag));
}

std::string bed_table_text() {
  const Sediment& s = sediment;
  const int nodes = mesh.node_count;
  const int classes = s.class_count;
  // Switch slot 12 equal to 1 selects the row with four extra suspended-load columns. Any other
  // value writes the bedload row with 40 blank columns before the node number.
  const bool suspended = run_control.switch_table(12) == 1;
  std::string text = textfmt::format(
      "(//'  Results of riverbed variation   Time=',F10.2,'  sec'//"
      "6X,'velocity near riverbed',12X,'Bedload'/"
      "'  Node',5X,' u -  ',5X,' v -  ',7X,' u -  ',7X,' v -  ',3X,'  Initial ',"
      "'   Grand    G-elevation        Total','   Suspended      Hoisting   Refference',"
      "'    Suspended      Node'/"
      "'        component  component',2X,'  component    component    elevation',"
      "' elevation     change         change','     concent.       speed       concet.',"
      "'      change'/"
      "11X,'(m/s)',6X,'(m/s)',6X,'(m**2/s)',5X,'(m**2/s)',9X,'(m)',7X,'(m)',9X,'(m)',10X,'(m)',"
      "7X,'(mg/l)')",
      {run_control.current_time});
  for (int i = 1; i <= nodes; ++i) {
    if (!suspended) {
      text += textfmt::format(
          "(I6,2F11.5,1P,2E13.4,3X,0P,2F10.3,1P,2E13.4,40X,I10)",
          {std::int64_t{i}, s.near_bed_velocity_x(i), s.near_bed_velocity_y(i), s.bedload_x(i),
           s.bedload_y(i), s.initial_bed_elevation(i), mesh.bed_elevation(i),
           s.bed_change_bedload(i), s.bed_change(i), std::int64_t{i}});
      continue;
    }
    // The pickup rate and the reference concentration are sums over the suspended classes. With no
    // suspended class, both stay 0.
    double pickup = 0.0;
    double reference = 0.0;
    for (int q = 1; q <= s.suspended_class_count; ++q) {
      pickup += s.pickup_rate(i, q);
      reference += s.reference_concentration(i, q);
    }
    text += textfmt::format(
        "(I6,2F11.5,1P,2E13.4,3X,0P,2F10.3,1P,6E13.4,I10)",
        {std::int64_t{i}, s.near_bed_velocity_x(i), s.near_bed_velocity_y(i), s.bedload_x(i),
         s.bedload_y(i), s.initial_bed_elevation(i), mesh.bed_elevation(i), s.bed_change_bedload(i),
         s.bed_change(i), s.total_suspended_concentration(i), pickup, reference,
         s.bed_change_suspended(i), std::int64_t{i}});
  }
  // With fewer than 2 classes there is no distribution to show, so only the riverbed table is
  // returned.
  if (classes < 2) return text;

  std::vector<double> diameter_mm(static_cast<std::size_t>(classes));
  for (int k = 1; k <= classes; ++k) {
    // Diameters are shown in millimetres, e.g. a diameter of 0.002 becomes 2.
    diameter_mm[static_cast<std::size_t>(k - 1)] = 1000.0 * s.grain_diameter(k);
  }
  text += "\n\n Grain diameter distribution\n\n";
  text += grain_lines(std::string(20, ' ') + "  diameter  :  ", diameter_mm);
  std::string units = std::string(35, ' ');
  std::string percents = std::string(10, ' ') + "      (m)      (mm)   :  ";
  // The units and percent header rows always hold 20 entries, one full line, whatever the class
  // count.
  for (int k = 0; k < grain_columns; ++k) {
    units += "      (mm)";
    percents += std::string("      (") + full_width_percent + ")";
  }
  text += units + "\n  Node no.   Exchang   Central\n      Node    layer   diameter" +
          std::string(20, ' ') + "Percentage of Grain Size Distribution\n" + percents + "\n";
  std::vector<double> percent(static_cast<std::size_t>(classes));
  for (int j = 1; j <= nodes; ++j) {
    double central = 0.0;
    for (int k = 1; k <= classes; ++k) {
      // The central diameter is the fraction-weighted mean over exchange layer 1. Example:
      // fractions 0.6 and 0.4 of 1 mm and 3 mm give 1.8 mm, printed as 60 and 40 percent.
      central += s.layer_fraction(j, k, 1) * diameter_mm[static_cast<std::size_t>(k - 1)];
      percent[static_cast<std::size_t>(k - 1)] = 100.0 * s.layer_fraction(j, k, 1);
    }
    // The node number, layer-1 thickness and central diameter (each 10 wide) plus "  :  " make the
    // 35-column head, matching grain_first_column.
    text +=
        grain_lines(textfmt::format_i(j, 10) + textfmt::format_f(s.layer_thickness(j, 1), 10, 3) +
                        textfmt::format_f(central, 10, 3) + "  :  ",
                    percent);
  }
  return text;
}

void print_bed_results() { write_text(bed_table_text()); }

}  // namespace flow2d
