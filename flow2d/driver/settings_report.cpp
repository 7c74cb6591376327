// The settings report. Each section is one or a few fixed-format writes; sections whose
// condition fails are skipped. Long lists continue on further lines: node lists ten to a line
// after 15 blanks, hydrographs twelve to a line from the line's start, and per-class values
// twenty to a line starting at the first value's column.
#include "settings_report.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "console.h"
#include "flow2d_state.h"
#include "text_format.h"

namespace flow2d {

namespace {

// Code page 932 bytes of the few characters outside ASCII.
#define KAPPA "\x83\xC8"
#define FULL_MINUS "\x81\x7C"
#define EPSILON "\x83\xC3"
#define TAU "\x83\xD1"
#define FULL_SPACE "\x81\x40"

// Values per line in class_lines; 45 classes print as lines of 20, 20 and 5.
constexpr int class_columns = 20;

// Open-boundary condition names by folded type code.
constexpr const char* condition_names[8] = {
    "             No condition               ", "           Tidal condition              ",
    " Time varying water elevation (outflow) ", "        Time varying dischage           ",
    "            H - Q curve                 ", "   Time varying elevation and discharge ",
    "  Time varying water elevation (inflow) ", " Time varying elevation (for each node) "};

using textfmt::Value;

// Collects the report in one string. Each write formats with textfmt and appends, and take hands
// the text over by move, leaving the object's text unspecified, so a Report is drained once.
class Report {
public:
  void write(std::string_view format, std::initializer_list<Value> values = {}) {
    text_ += textfmt::format(format, values);
  }
  // Overload for lists built at run time, such as node lists and hydrographs.
  void write(std::string_view format, const std::vector<Value>& values) {
    text_ += textfmt::format(format, std::span<const Value>(values));
  }
  void raw(const std::string& text) { text_ += text; }
  std::string take() { return std::move(text_); }

private:
  std::string text_;
};

// Pads with blanks up to width; longer text is returned whole, never cut.
std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Codes without a name show as "unknown (code N)", padded to the field width.
std::string unknown_name(int code, std::size_t width) {
  return padded("unknown (code " + std::to_string(code) + ")", width);
}

// Any nonzero slot value is YES; both strings are four wide to fill the A4 fields.
std::string yes_no(int slot) { return run_control.switch_table(slot) != 0 ? "YES " : "NO  "; }

// `head` and the values, `per_line` to a line; further lines start with blanks as wide as
// `head`.
template <class F>
std::string class_lines(const std::string& head, int count, F field) {
  // An empty count gives the head alone and a newline. The continuation indent equals head.size()
  // in bytes, so a head holding the two-byte TAU indents by two for it.
  std::string text = head;
  for (int k = 1; k <= count; ++k) {
    if (k > 1 && (k - 1) % class_columns == 0) {
      text += '\n';
      text.append(head.size(), ' ');
    }
    text += field(k);
  }
  return text + "\n";
}

// All count values go in one write; the repeated 10I10 group carries values past ten onto further
// lines.
void node_list(Report& r, const Table2D<int>& nodes, int entry, int count) {
  std::vector<Value> values;
  for (int p = 1; p <= count; ++p) values.emplace_back(std::int64_t{nodes(entry, p)});
  r.write("(15X,10I10)", values);
}

// Times and discharges are two writes, so with more than twelve rows every time line comes before
// any discharge line.
void hydrograph(Report& r, const InflowKind& kind, int entry) {
  std::vector<Value> times;
  std::vector<Value> discharges;
  for (int row = 1; row <= kind.hydrograph_length(entry); ++row) {
    times.emplace_back(kind.time(entry, row));
    discharges.emplace_back(kind.discharge(entry, row));
  }
  r.write("(10X,12(' Time = ',F10.2))", times);
  r.write("(10X,12('    Q = ',F10.3))", discharges);
}

void title_and_mesh(Report& r) {
  // The title is padded to 256 characters; a longer title prints whole.
  r.write("(//10X,A)", {padded(run_texts.run_title, 256)});
  r.write(
      "(///10X,'Number of elements              = ',I6/"
      "10X,'Number of nodes                 = ',I6/"
      "10X,'Number of nodes on land boudary = ',I6/"
      "10X,'Number of open boudaries        = ',I6/"
      "10X,'Number of nodes on open boudary = ',I6)",
      {std::int64_t{mesh.element_count}, std::int64_t{mesh.node_count},
       std::int64_t{mesh.node_code_census.land}, std::int64_t{open_boundaries.open_boundary_count},
       std::int64_t{mesh.node_code_census.open}});
}

void time_and_files(Report& r) {
  const RunControl& rc = run_control;
  const OutputCadences& oc = rc.output_cadences;
  r.write(
      "(///15X,'Start time of integration     = ',F15.3/"
      "15X,'Time step                     = ',F15.3/"
      "15X,'Numer of steps of integration = ',I15)",
      {rc.start_time, rc.time_step, std::int64_t{rc.step_total}});
  r.write(
      "(///15X,'Time step st which output starts to',' external file = ',I10/"
      "15X,'Time step st which output ends to',' external file   = ',I10/"
      "15X,'Time step interval to output to',' external file     = ',I10)",
      {std::int64_t{oc.print_first}, std::int64_t{oc.print_last}, std::int64_t{oc.print_interval}});
  // Slots 3, 4 and 5 answer restart input, restart output and the dump file, in that order of
  // lines.
  r.write(
      "(///10X/15X,'Computation from restart file     ','                       = ',A4/"
      "15X,'Save the last step in restart file','                       = ',A4/"
      "15X,'Output unedited calculation result',' to external dump file = ',A4)",
      {yes_no(3), yes_no(4), yes_no(5)});
}

void physical_options(Report& r) {
  const RunControl& rc = run_control;
  // Slot 9 values other than 1, 2 and 3 print no turbulence line.
  switch (rc.switch_table(9)) {
    case 1:
      r.write("(/15X,'Turbulence model : " KAPPA FULL_MINUS EPSILON " model (simple) ')");
      break;
    case 2:
      r.write("(/15X,'Turbulence model : zero equation model ')");
      break;
    case 3:
      r.write("(/15X,'Turbulence model : direct input of',' kinematic eddy viscosity')");
      break;
    default:
      break;
  }
  if (rc.switch_table(13) == 1) {
    r.write(
        "(/15X,'Movable bed computation = ',A4/"
        "20X,'Movable bed computation start time = ',F10.2,' (s)'/"
        "20X,'Movable bed computation end time = ',F10.2,' (s)')",
        {yes_no(13), rc.start_time + rc.bed_step.first * rc.time_step,
         rc.start_time + rc.bed_step.last * rc.time_step});
  } else {
    r.write("(/15X,'Flow only')");
  }
  if (rc.switch_table(14) == 1) {
    r.write(
        "(/15X,'Consider wind effect'/"
        "20X,'Wind magnitude at 10m above ground (m/s)  = ',F10.2/"
        "20X,'Wind direction at 10m above ground (m/s)  = ',F10.2)",
        {conditions.wind_speed, conditions.wind_direction});
  } else {
    r.write("(/15X,'Ignore wind effect')");
  }
  if (rc.switch_table(15) < 1) {
    r.write("(/15X,'Ignore vegetation effect')");
  } else {
    // With vegetation on, each kind prints only when its cell count is positive, so neither line
    // may appear.
    if (geometry.vegetation_resistance_cell_count > 0) {
      r.write(
          "(/15X,'Consider vagetation by \"Vegetation Resistance Coefficient\"'/"
          "30X,'Mumber of elements  :  ',I5)",
          {std::int64_t{geometry.vegetation_resistance_cell_count}});
    }
    if (geometry.vegetation_density_cell_count > 0) {
      r.write(
          "(/15X,'Consider vagetation by',' \"Vegetation Density\"'/"
          "60X,'MuMber of elements  :  ',I5)",
          {std::int64_t{geometry.vegetation_density_cell_count}});
    }
  }
  r.write(
      "(///10X,'Gravity accelation           = ',F10.3/"
      "10X,'Water density                = ',F10.3)",
      {gravity, water_density});
  // Dump parameters print only when slot 5, the same slot shown as the dump answer above, is
  // nonzero.
  if (rc.switch_table(5) != 0) {
    const OutputCadences& oc = rc.output_cadences;
    r.write(
        "(///10X,'Parameteres of external dump file'/"
        "15X,'Start step of output',I10,' step'/"
        "15X,'Step interval       ',I10,' step '/"
        "15X,'End step of output  ',I10,' step')",
        {std::int64_t{oc.dump_first}, std::int64_t{oc.dump_interval}, std::int64_t{oc.dump_last}});
  }
}

void open_boundary_section(Report& r) {
  const OpenBoundaries& ob = open_boundaries;
  const BoundaryListCounts& lists = boundary_list_counts;
  // With no open boundaries the whole section, heading included, is left out.
  if (ob.open_boundary_count < 1) return;
  r.write("(///1X,'Open boundary')");
  for (int b = 1; b <= ob.open_boundary_count; ++b) {
    r.write("(//'Number of nodes = ',I5,5X,'Boundary condition = ',A40/'Node number     = ')",
            {std::int64_t{ob.open_boundary_node_count(b)},
             boundary_condition_name(ob.open_boundary_type(b))});
    node_list(r, ob.open_boundary_nodes, b, ob.open_boundary_node_count(b));
  }
  // Each typed list is indexed by its own position t, while the boundary number comes from the
  // list; phases print for as many nodes as that boundary has.
  for (int t = 1; t <= lists.tide_count; ++t) {
    const int b = ob.tide_boundary_list(t);
    r.write(
        "(/5X,'Line number of open boundary',I5,'  :  Tidal condition'/"
        "10X,'Tidal period  = ',F10.2/10X,'Amplitude     = ',F10.3/"
        "10X,'Average level = ',F10.2/)",
        {std::int64_t{b}, ob.tide_period(t), ob.tide_amplitude(t), ob.tide_mean_level(t)});
    for (int p = 1; p <= ob.open_boundary_node_count(b); ++p) {
      r.write("(10X,'Node No. = ',I5,5X,'Phase = ',F10.2)",
              {std::int64_t{geometry.tide_phase_nodes(t, p)}, geometry.tide_phase(t, p)});
    }
  }
  for (int l = 1; l <= lists.level_count; ++l) {
    r.write("(/5X,'Line number of open boundary',I5,'  :  Time varying water elevation ')",
            {std::int64_t{ob.level_boundary_list(l)}});
    for (int row = 1; row <= ob.level_series_length(l); ++row) {
      r.write("(10X,'Time = ',F12.3,'" FULL_SPACE ": elevation = ',F12.3)",
              {ob.level_series_time(l, row), ob.level_series_level(l, row)});
    }
  }
  for (int q = 1; q <= lists.discharge_count; ++q) {
    r.write("(/5X,'Line number of open boundary',I5,'" FULL_SPACE ":  Time varying dischage')",
            {std::int64_t{ob.discharge_boundary_list(q)}});
    for (int row = 1; row <= ob.discharge_series_length(q); ++row) {
      r.write("(10X,'Time = ',F12.3,'" FULL_SPACE ":  Discharge = ',F12.5)",
              {ob.discharge_series_time(q, row), ob.discharge_series_discharge(q, row)});
    }
  }
  for (int h = 1; h <= lists.hq_count; ++h) {
    r.write("(/5X,'Line number of open boundary',I5,'" FULL_SPACE
            ":    H - Q curve'//"
            "5X,'Parameter A = ',F10.3,5X,'Parameter B = ',F10.3)",
            {std::int64_t{ob.hq_boundary_list(h)}, ob.hq_coefficient_a(h), ob.hq_coefficient_b(h)});
  }
}

void dike_and_inflow_sections(Report& r) {
  const RunControl& rc = run_control;
  // Slot 16 turns on dike breaks; groups by time and then by water level print, each with its node
  // list.
  if (rc.switch_table(16) == 1) {
    r.write("(//'Dike break'/)");
    const DikeBreakKind& by_time = dike_break_groups.by_time;
    for (int g = 1; g <= group_counts.dike_by_time; ++g) {
      r.write(
          "(/10X,'Dike break setting up by time       = ',F12.3/"
          "10X,'Grand - elevation after dike broken = ',F12.3)",
          {by_time.trigger(g), by_time.ground_elevation(g)});
      r.write("(10X,'Node number =')");
      node_list(r, by_time.nodes, g, by_time.node_count(g));
    }
    const DikeBreakKind& by_level = dike_break_groups.by_level;
    for (int g = 1; g <= group_counts.dike_by_level; ++g) {
      r.write(
          "(/10X,'Dike break setting up by water elvation = ',F12.3/"
          "10X,'Grand - elevation after dike broken     = ',F12.3,10X,'Node number =')",
          {by_level.trigger(g), by_level.ground_elevation(g)});
      node_list(r, by_level.nodes, g, by_level.node_count(g));
    }
  }
  // Slots 10 and 11 gate the land-boundary and bottom hydrographs; a land entry is placed by node,
  // a bottom one by element.
  if (rc.switch_table(10) == 1) {
    r.write("(//' In / out flow condition on land boundary')");
    const InflowKind& land = inflow_groups.land_boundary;
    for (int e = 1; e <= group_counts.land_inflow_entries; ++e) {
      r.write("(/5X,' Node number = ',I5)", {std::int64_t{land.place(e)}});
      hydrograph(r, land, e);
    }
  }
  if (rc.switch_table(11) == 1) {
    r.write("(//' In / out flow condition on bottom')");
    const InflowKind& bottom = inflow_groups.bottom;
    for (int e = 1; e <= group_counts.bottom_inflow_entries; ++e) {
      r.write("(/5X,' Element number = ',I5)", {std::int64_t{bottom.place(e)}});
      hydrograph(r, bottom, e);
    }
  }
}

// Names are padded to 30 for the A30 field, unknown codes too.
std::string bedload_formula_name(int code) {
  switch (code) {
    case 0:
      return "Meyer - Peter - Muller formula";
    case 1:
      return "Ashida - Michiue formula      ";
    case 2:
      return "Engelund - Hansen formula     ";
    default:
      return unknown_name(code, 30);
  }
}

// Pickup and reference names are padded to the 26 of their A26 fields.
std::string pickup_formula_name(int code) {
  switch (code) {
    case 0:
      return padded("Itakura - Kishi formula", 26);
    case 1:
      return padded("Garcia - Parker formula", 26);
    case 2:
      return padded("Einstein formula", 26);
    default:
      return unknown_name(code, 26);
  }
}

std::string reference_formula_name(int code) {
  switch (code) {
    // Codes 0 and 1 both name Lane - Kalinske.
    case 0:
    case 1:
      return padded("Lane - Kalinske formula", 26);
    case 2:
      return padded("Rouse formula", 26);
    default:
      return unknown_name(code, 26);
  }
}

// Shows the constants derived at the end of input: diameters already in metres (F10.6), the
// critical Shields number of node 1 for each class, and the settling velocities.
void bed_section(Report& r) {
  const Sediment& s = sediment;
  const SedimentParameters& sp = s.sediment_parameters;
  const int classes = s.class_count;
  r.write(
      "(/'Patameters of movable bed computation'//"
      "10X,'  static f.c. kinetic f.c.relative w.','   void raio   ex. layer   secondary'/"
      "10X,6F12.3/)",
      {sp.static_friction, sp.kinetic_friction, sp.submerged_density, sp.porosity,
       sp.exchange_thickness, sp.secondary_flow});
  r.write("(/10X,'Total bed load velocity  : ',A30)", {bedload_formula_name(sp.bedload_formula)});
  const std::string ten(10, ' ');
  r.raw("\n");
  r.raw(class_lines(ten + " diameter(m)          = ", classes,
                    [&](int k) { return textfmt::format_f(s.grain_diameter(k), 10, 6); }));
  r.raw(class_lines(ten + TAU "-c                  = ", classes,
                    [&](int k) { return textfmt::format_f(s.critical_shields(1, k), 10, 5); }));
  r.raw("\n");
  r.raw(class_lines(ten + "Sedimentation speed   = ", classes, [&](int k) {
    return textfmt::format_e(s.class_constants.fall_velocity(k), 12, 4);
  }));
  // Printed only when the protected node count is positive.
  if (conditions.protected_node_count > 0) {
    r.write("(/10X,'Fixed or movable bed  ',I5,' elements  :       Fixed')",
            {std::int64_t{conditions.protected_node_count}});
  }
  // One supply-ratio line per open boundary, in boundary order.
  for (int j = 1; j <= open_boundaries.open_boundary_count; ++j) {
    r.write(
        "(/10X,'Line number of open boundary : ',I5,5X,'Ratio of sediment discharge',F10.3,"
        "'  (%)')",
        {std::int64_t{j}, s.sediment_supply_ratio(j)});
  }
}

void suspended_section(Report& r) {
  const Sediment& s = sediment;
  const SedimentParameters& sp = s.sediment_parameters;
  const int suspended = s.suspended_class_count;
  // Relative weight shows specific_gravity, set to s + 1 by derive_suspended_load_constants, so
  // that must run first.
  r.write(
      "(//'Suspended load'//5X,'Initial concentration   :  ',F14.4/"
      "5X,'Relative weight         :  ',F14.4//"
      "5X,'Velocity of buoyanct    :  ',A26/"
      "5X,'Reference concentration :" FULL_SPACE "',A26)",
      {s.initial_concentration, s.specific_gravity, pickup_formula_name(sp.pickup_formula),
       reference_formula_name(sp.reference_option)});
  const std::string ten(10, ' ');
  // Per-class lines cover classes 1 to suspended_class_count; diameters are turned back from
  // metres into millimetres.
  const auto millimetres = [&](int k) {
    return textfmt::format_f(1000.0 * s.grain_diameter(k), 12, 5);
  };
  r.raw("\n");
  r.raw(class_lines(ten + "Diameter of suspended sediment(mm) = ", suspended, millimetres));
  r.raw("\n");
  r.raw(class_lines(ten + "Sedimentation speed(m/s)           = ", suspended, [&](int k) {
    return textfmt::format_e(s.class_constants.fall_velocity(k), 12, 4);
  }));
  const SuspendedBoundarySettings& b = s.suspended_boundary_settings;
  const std::string fifteen(15, ' ');
  for (int j = 1; j <= open_boundaries.open_boundary_count; ++j) {
    // Boundary types 0 to 3 pick the form; any other type prints nothing for that boundary.
    switch (b.type(j)) {
      case 0:
        r.write("(/10X,'Line number of open boundary : ',I5,5X,'Equilibrium sediment discharge')",
                {std::int64_t{j}});
        break;
      case 1:
        r.write("(/10X,'Line number of open boundary : ',I5,5X)", {std::int64_t{j}});
        r.raw(class_lines(fifteen + "Diameter (mm)            ", suspended, [&](int k) {
          return textfmt::format_f(1000.0 * s.grain_diameter(k), 13, 5);
        }));
        r.raw(class_lines(fifteen + "Fixed concentraion (mg/l)", suspended,
                          [&](int k) { return textfmt::format_f(b.class_values(j, k), 13, 5); }));
        break;
      case 2:
        r.write(
            "(/10X,'Line number of open boundary : ',I5,5X,'Discharge - suspended distribution')",
            {std::int64_t{j}});
        // Example: coefficient 2.5 and exponent -3 print as 2.5 * 10 ** ( -3 ) * Q ** 2.
        r.write("(/10X,'Concentration = ',F5.1,' * 10 ** ( ',I4,' ) * Q ** 2')",
                {b.coefficient(j), std::int64_t{b.exponent(j)}});
        break;
      case 3:
        r.write(
            "(/10X,'Line number of open boundary        : ',I5/"
            "10X,'Appointed outflow boundary          : ',I5/"
            "10X,'Ratio of Appointed outflow boundary : ',F10.2)",
            {std::int64_t{j}, std::int64_t{b.appointed_boundary(j)}, b.ratio(j)});
        break;
      default:
        break;
    }
  }
}

}  // namespace

std::string boundary_condition_name(int type) {
  // Codes 10 to 19 fold by 10 and codes from 20 by 20, so 13 and 23 both name condition 3. A
  // folded value outside 0 to 7, such as 8, 18 or 30, falls back to the no-condition name; so does
  // any negative code.
  const int folded = type < 10 ? type : (type > 19 ? type - 20 : type - 10);
  return folded >= 0 && folded <= 7 ? condition_names[folded] : condition_names[0];
}

std::string settings_report_text() {
  Report r;
  // Sections run in page order; the bed section needs slot 13 set to 1 and the suspended section
  // needs slot 12 as well.
  title_and_mesh(r);
  time_and_files(r);
  physical_options(r);
  open_boundary_section(r);
  dike_and_inflow_sections(r);
  if (run_control.switch_table(13) == 1) {
    bed_section(r);
    if (run_control.switch_table(12) == 1) suspended_section(r);
  }
  return r.take();
}

void write_settings_report() {
  // Without an open print file nothing is built or written.
  if (open_files.print_file == nullptr) return;
  print_text(settings_report_text());
}

}  // namespace flow2d
