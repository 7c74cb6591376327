// Project input: the command line, the project file and its binding to the host library,
// the triangle mesh (read with the CGNS library and checked before any table is filled),
// the calculation conditions in their fixed order, the grid attributes and the print file;
// then the grouped, boundary and sediment conditions in their places.
#include "project_input.h"

#include <cgnslib.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "console.h"
#include "dump_file.h"
#include "grouped_conditions.h"
#include "neltolib.h"
#include "output_files.h"
#include "sediment_constants.h"
#include "survey_interpolation.h"

namespace flow2d {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t text_buffer_length = 256;
constexpr std::size_t long_text_buffer_length = 1 << 16;

std::string trim_right(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// A condition the case needs that cannot be read stops the run before its first step, named
// with what is wrong with it ("IS MISSING", "HAS THE WRONG TYPE", ...): read as 0 it would
// quietly switch a process off or divide by nothing.
[[noreturn]] void refuse_condition(const char* key, const std::string& problem) {
  refuse_input({"CONDITION " + std::string(key) + " " +
                (problem.empty() ? std::string("CANNOT BE READ") : problem)});
}

// An integer condition (one stored as a real is of the wrong type, as for every solver of
// the suite).
int read_integer(const char* key) {
  int value = 0;
  int ier = 0;
  CG_NELTO_READ_INTEGER_F(key, value, ier);
  if (ier != 0) refuse_condition(key, read_problem_text());
  return value;
}

// A real condition (a whole number stored as an integer is read as its value); it must be a
// finite number.
double read_real(const char* key) {
  double value = 0.0;
  int ier = 0;
  CG_NELTO_READ_REAL_F(key, value, ier);
  if (ier != 0) refuse_condition(key, read_problem_text());
  if (!std::isfinite(value)) refuse_condition(key, "IS NOT A FINITE NUMBER");
  return value;
}

// An output cadence from its start and interval times: the first step below 1 becomes the
// interval.
void cadence_of(double start, double interval_time, const char* start_key, const char* interval_key,
                int& first, int& interval, int& last) {
  const double t0 = run_control.start_time;
  const double dt = run_control.time_step;
  first = checked_step(step_value(start, t0, dt), start_key);
  interval = checked_step(step_value(t0 + interval_time, t0, dt), interval_key);
  last = run_control.step_total;
  if (first < 1) first = interval;
}

// An output whose cadence reaches no step would let a run of one step or more end as a success
// without writing it (a run without steps only sets up, and writes none in any case): an
// interval below one step from a first time that is not a step of its own, or a first time
// after the last step.
struct CadenceNames {
  const char* output;
  const char* start_key;
  const char* interval_key;
};
void refuse_silent_cadence(int first, const CadenceNames& names, double start,
                           double interval_time) {
  if (run_control.step_total < 1) return;
  if (first < 1) {
    refuse_input(
        {std::string(names.output) + " INTERVAL " + names.interval_key +
         " MUST BE AT LEAST ONE TIME STEP :" + textfmt::format_e(interval_time, 13, 5, 1)});
  }
  if (first <= run_control.step_total) return;
  const RunControl& rc = run_control;
  if (checked_step(step_value(start, rc.start_time, rc.time_step), names.start_key) < 1) {
    // From the start time the first output comes one interval later.
    refuse_input(
        {std::string(names.output) + " INTERVAL " + names.interval_key +
         " REACHES NO STEP BEFORE END_TIME :" + textfmt::format_e(interval_time, 13, 5, 1)});
  }
  refuse_input({std::string("FIRST ") + names.output + " TIME " + names.start_key +
                " LIES AFTER END_TIME :" + textfmt::format_e(start, 13, 5, 1)});
}

// The zone size, limits and the mesh. Everything is checked on scratch buffers before node_x,
// node_y and element_nodes are filled.
void read_mesh(int fid, std::vector<double>& x, std::vector<double>& y) {
  char zone_name[text_buffer_length + 1] = {};
  cgsize_t size[9] = {};
  if (cg_zone_read(fid, 1, 1, zone_name, size) != CG_OK) {
    cg_error_print();
    stop_run("*** Open ereror of zone_read ***");
  }
  CGNS_ENUMT(ZoneType_t) zone_type{};
  if (cg_zone_type(fid, 1, 1, &zone_type) != CG_OK || zone_type != CGNS_ENUMV(Unstructured)) {
    refuse_input({"MESH ERROR : ZONE 1 OF BASE 1 IS NOT AN UNSTRUCTURED MESH OF TRIANGLES"});
  }
  const cgsize_t nodes = size[0];
  const cgsize_t elements = size[1];
  if (nodes > max_nodes || elements > max_elements) {
    console_format(
        "(///' TOTAL NODES    OVER ',I7/'            OR '/' TOTAL ELEMENTS OVER ',I7//"
        "5X,'GOOD LUCK  !!')",
        {std::int64_t{max_nodes}, std::int64_t{max_elements}});
    stop_run("DIMENSION SIZE OVER");
  }
  const int node_count = static_cast<int>(nodes);
  const int element_count = static_cast<int>(elements);
  if (node_count < 3 || element_count < 1) {
    refuse_input({"MESH ERROR : ZONE 1 HOLDS " + std::to_string(node_count) + " NODES AND " +
                  std::to_string(element_count) + " TRIANGLES (AT LEAST 3 AND 1)"});
  }

  int sections = 0;
  if (cg_nsections(fid, 1, 1, &sections) != CG_OK || sections < 1) {
    refuse_input({"MESH ERROR : ZONE 1 HAS NO ELEMENT SECTION"});
  }
  char section_name[text_buffer_length + 1] = {};
  CGNS_ENUMT(ElementType_t) type{};
  cgsize_t start = 0;
  cgsize_t end = 0;
  int boundary_elements = 0;
  int parent_flag = 0;
  if (cg_section_read(fid, 1, 1, 1, section_name, &type, &start, &end, &boundary_elements,
                      &parent_flag) != CG_OK) {
    cg_error_print();
    refuse_input({"MESH ERROR : SECTION 1 OF ZONE 1 CANNOT BE READ"});
  }
  if (type != CGNS_ENUMV(TRI_3)) {
    refuse_input({"MESH ERROR : SECTION 1 OF ZONE 1 IS NOT OF TRIANGLES (TRI_3)"});
  }
  cgsize_t data_size = 0;
  if (start != 1 || end != element_count || cg_ElementDataSize(fid, 1, 1, 1, &data_size) != CG_OK ||
      data_size != 3 * static_cast<cgsize_t>(element_count)) {
    refuse_input({"MESH ERROR : SECTION 1 OF ZONE 1 HOLDS ELEMENTS " + std::to_string(start) +
                  " TO " + std::to_string(end) + ", NOT 1 TO " + std::to_string(element_count)});
  }

  x.assign(static_cast<std::size_t>(node_count), 0.0);
  y.assign(static_cast<std::size_t>(node_count), 0.0);
  cgsize_t first = 1;
  cgsize_t last = node_count;
  for (auto [name, values] : {std::pair{"CoordinateX", &x}, std::pair{"CoordinateY", &y}}) {
    if (cg_coord_read(fid, 1, 1, name, CGNS_ENUMV(RealDouble), &first, &last, values->data()) !=
        CG_OK) {
      cg_error_print();
      refuse_input({std::string("MESH ERROR : ") + name + " OF ZONE 1 CANNOT BE READ"});
    }
  }
  std::vector<cgsize_t> connectivity(3 * static_cast<std::size_t>(element_count), 0);
  if (cg_elements_read(fid, 1, 1, 1, connectivity.data(), nullptr) != CG_OK) {
    cg_error_print();
    refuse_input({"MESH ERROR : THE TRIANGLES OF SECTION 1 OF ZONE 1 CANNOT BE READ"});
  }
  for (int k = 1; k <= element_count; ++k) {
    for (int c = 0; c < 3; ++c) {
      const cgsize_t n = connectivity[3 * static_cast<std::size_t>(k - 1) + c];
      if (n < 1 || n > node_count) {
        refuse_input({"MESH ERROR : TRIANGLE " + std::to_string(k) + " HAS NODE NUMBER " +
                      std::to_string(n) + ", OUTSIDE 1 TO " + std::to_string(node_count)});
      }
    }
  }

  mesh.node_count = node_count;
  mesh.element_count = element_count;
  for (int i = 1; i <= node_count; ++i) {
    mesh.node_x(i) = x[static_cast<std::size_t>(i - 1)];
    mesh.node_y(i) = y[static_cast<std::size_t>(i - 1)];
  }
  for (int k = 1; k <= element_count; ++k) {
    const std::size_t at = 3 * static_cast<std::size_t>(k - 1);
    mesh.element_node1(k) = static_cast<int>(connectivity[at]);
    mesh.element_node2(k) = static_cast<int>(connectivity[at + 1]);
    mesh.element_node3(k) = static_cast<int>(connectivity[at + 2]);
  }
}

// The time axis. A run whose end time lies before its start time has no step and so can write
// no record: it is refused, as is a time step that is not a positive number.
void read_times() {
  RunControl& rc = run_control;
  rc.start_time = read_real("START_TIME");
  int ier = 0;
  CG_NELTO_READ_REAL_F("DLETA_T", rc.time_step, ier);
  const std::string time_step_problem = ier != 0 ? read_problem_text() : std::string();
  double end_time = 0.0;
  CG_NELTO_READ_REAL_F("END_TIME", end_time, ier);
  if (!(std::isfinite(rc.time_step) && rc.time_step > 0.0)) {
    const std::string line =
        "TIME STEP DLETA_T MUST BE A POSITIVE NUMBER :" + textfmt::format_e(rc.time_step, 13, 5, 1);
    if (time_step_problem.empty()) refuse_input({line});
    refuse_input({line, "DLETA_T " + time_step_problem});
  }
  if (ier != 0) {
    refuse_input(
        {"END TIME END_TIME IS MISSING OR NOT A NUMBER", "END_TIME " + read_problem_text()});
  }
  if (end_time < rc.start_time) {
    refuse_input(
        {"END TIME END_TIME IS BEFORE START_TIME :" + textfmt::format_e(end_time, 13, 5, 1) + " <" +
         textfmt::format_e(rc.start_time, 13, 5, 1)});
  }
  rc.roughness_mode = 1;
  rc.gradient_mode = 1;
  for (int slot = 1; slot <= 16; ++slot) rc.switch_table(slot) = 0;
  rc.step_total = checked_step(step_value(end_time, rc.start_time, rc.time_step), "END_TIME");
  // A run longer than nothing but shorter than one step would end without a step, a record or
  // a word.
  if (end_time > rc.start_time && rc.step_total < 1) {
    refuse_input({"TIME STEP DLETA_T IS LONGER THAN THE RUN :" +
                  textfmt::format_e(rc.time_step, 13, 5, 1) + " >" +
                  textfmt::format_e(end_time - rc.start_time, 13, 5, 1) +
                  " = END_TIME - START_TIME"});
  }
}

// The switches, each read by its own call in this order.
struct Switches {
  int icon01, icon03, icon04, icon05, icon07, icon09, icon10, icon11, icon12, icon13, icon14,
      icon15, icon16;
};

Switches read_switches() {
  Switches s{};
  s.icon01 = read_integer("ICON_01");
  s.icon03 = read_integer("ICON_03");
  s.icon04 = read_integer("ICON_04");
  s.icon05 = read_integer("ICON_05");
  s.icon07 = read_integer("ICON_07");
  s.icon09 = read_integer("ICON_09");
  s.icon10 = read_integer("ICON_10");
  s.icon11 = read_integer("ICON_11");
  s.icon12 = read_integer("ICON_12");
  s.icon13 = read_integer("ICON_13");
  s.icon14 = read_integer("ICON_14");
  s.icon15 = read_integer("ICON_15");
  s.icon16 = read_integer("ICON_16");
  // A switch beyond its usual values keeps the meaning it has always had, said once.
  const auto say_switch = [](const char* key, int value, const std::string& meaning) {
    say_once(key, "SWITCH " + std::string(key) + " = " + std::to_string(value) + " : " + meaning);
  };
  if (s.icon01 != 0 && s.icon01 != 1) {
    say_switch("ICON_01", s.icon01, "NO PRINT FILE (ONLY 0 WRITES ONE)");
  }
  for (const auto& [key, value] : {std::pair{"ICON_03", s.icon03}, std::pair{"ICON_04", s.icon04},
                                   std::pair{"ICON_05", s.icon05}, std::pair{"ICON_10", s.icon10},
                                   std::pair{"ICON_11", s.icon11}, std::pair{"ICON_12", s.icon12},
                                   std::pair{"ICON_13", s.icon13}, std::pair{"ICON_14", s.icon14},
                                   std::pair{"ICON_16", s.icon16}}) {
    if (value != 0 && value != 1) say_switch(key, value, "OFF (ONLY 1 TURNS IT ON)");
  }
  if (s.icon15 < 0 || s.icon15 > 1) {
    say_switch("ICON_15", s.icon15,
               s.icon15 > 0 ? "VEGETATION ON (ON ABOVE 0)" : "VEGETATION OFF (ON ABOVE 0)");
  }
  // 0 is no closure at all (no viscosity, no upwind part); 4 the cell table with its upwind
  // part; any other value acts as 0.
  if (s.icon09 < 0 || s.icon09 > 4) {
    say_switch("ICON_09", s.icon09, "NO EDDY VISCOSITY AND NO UPWIND DIFFUSION (AS 0)");
  }
  if (s.icon12 == 1 && s.icon13 != 1) {
    console_text(" SWITCH ICON_12 = 1 IS IGNORED : SUSPENDED LOAD NEEDS THE MOVABLE BED "
                 "(ICON_13 = 1)\n");
  }
  Table1D<int>& slot = run_control.switch_table;
  slot(1) = s.icon01;
  slot(8) = 0;
  slot(10) = s.icon10;
  slot(11) = s.icon11;
  slot(12) = s.icon12;
  slot(13) = s.icon13;
  slot(14) = s.icon14;
  slot(3) = s.icon03 == 1 ? 20 : 0;
  slot(4) = s.icon04 == 1 ? 21 : 0;
  slot(9) = s.icon09;
  slot(5) = s.icon05 == 1 ? 22 : 0;
  slot(15) = s.icon15;
  slot(16) = s.icon16;
  return s;
}

// Three cell components v, v, 0.1 v (single-precision 0.1).
void set_cell_components(Table1D<double>& xx, Table1D<double>& yy, Table1D<double>& third, int cell,
                         double v) {
  xx(cell) = v;
  yy(cell) = v;
  third(cell) = single_0_1 * v;
}

// The print file, created or replaced; a blank name cannot be opened. The error names the
// file and why, or what was wrong with "PRINT_FILE" (`name_problem`).
void open_print_file(const std::string& name_problem) {
  const std::string path = resolve_input_path(run_texts.print_file_name);
  // Never cut in place while another process writes it (a live project under a hard link).
  std::string why;
  std::FILE* file = path.empty() ? nullptr : output_files::open_to_replace(path, why);
  if (file == nullptr) {
    const std::string detail =
        !path.empty() ? path + " : " + why
                      : "PRINT_FILE " + (name_problem.empty() ? "IS BLANK" : name_problem);
    console_format("(/' OUTPUT FILE ERROR . CHECK OUTPUT FILE .')");
    console_text(" " + detail + "\n");
    stop_run();
  }
  open_files.print_file = file;
}

// A file of the run: what names it (for the message) and its path.
struct RunFile {
  std::string what;
  std::string path;
};

// No output may take the place of the project file, of a file the run reads, or of another
// output: a print file named like the project destroyed it. Checked before any output is
// opened; each output's own error, then a line naming both. The restart output may be the
// restart input (a run continues its own chain that way).
void check_output_names(bool surveys_read) {
  // The host's files beside the project file are the project's too: its single list.
  const std::string& project = run_texts.project_path;
  std::vector<RunFile> inputs;
  for (const output_files::ProjectFile& file : output_files::project_files(project)) {
    std::string what = file.what;
    for (char& c : what) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    inputs.push_back({what, file.path});
  }
  const std::string restart_input = resolve_input_path(run_texts.restart_input_name);
  if (!restart_input.empty()) inputs.push_back({"IR_FILE", restart_input});
  if (surveys_read) {
    for (const Survey& survey : surveys) {
      inputs.push_back({"THE SURVEY FILE " + survey.file, resolve_input_path(survey.file)});
    }
  }
  struct Output {
    RunFile file;
    const char* error;
  };
  const char* const print_error = "\n OUTPUT FILE ERROR . CHECK OUTPUT FILE .\n";
  const char* const dump_error = "\n EXTERNAL DUMP FILE ERROR . CHECK DUMP FILE . \n";
  const char* const restart_error = "\n RESTART FILE WRITING ERROR . CHECK RESTART FILE .\n";
  std::vector<Output> outputs;
  const std::string print = resolve_input_path(run_texts.print_file_name);
  if (!print.empty()) outputs.push_back({{"PRINT_FILE", print}, print_error});
  const std::string dump = resolve_input_path(run_texts.dump_file_name);
  if (!dump.empty()) {
    const std::string folder = mesh_file_folder(dump);
    outputs.push_back({{"PLOT_FILE", dump}, dump_error});
    outputs.push_back({{"THE MESH FILE Meshdata.node", folder + "Meshdata.node"}, dump_error});
    outputs.push_back({{"THE MESH FILE Meshdata.ele", folder + "Meshdata.ele"}, dump_error});
    outputs.push_back(
        {{"THE TEMPORARY MESH FILE Meshdata.node.part", folder + "Meshdata.node.part"}, dump_error});
    outputs.push_back(
        {{"THE TEMPORARY MESH FILE Meshdata.ele.part", folder + "Meshdata.ele.part"}, dump_error});
  }
  const std::string restart_output = resolve_input_path(run_texts.restart_output_name);
  if (!restart_output.empty()) outputs.push_back({{"OR_FILE", restart_output}, restart_error});

  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const Output& out = outputs[k];
    std::vector<RunFile> others = inputs;
    for (std::size_t j = 0; j < k; ++j) others.push_back(outputs[j].file);
    for (const RunFile& other : others) {
      if (out.file.what == "OR_FILE" && other.what == "IR_FILE") continue;
      if (!output_files::same_file(out.file.path, other.path)) continue;
      console_text(std::string(out.error) + " " + out.file.what + " NAMES THE SAME FILE AS " +
                   other.what + " : " + out.file.path + "\n");
      stop_run();
    }
  }
  // Each output is written as the restart output is: never through a link, never in place of
  // a folder, a pipe or a device (a pipe would block the run before its first step with the
  // writer lock held). The restart output is checked with its folder by its own routine. A
  // temporary mesh file is made fresh: one that stands already is refused.
  for (const Output& out : outputs) {
    if (out.file.what == "OR_FILE") continue;
    std::string reason = output_files::refusal(out.file.path, project);
    struct stat st {};
    if (reason.empty() && out.file.what.starts_with("THE TEMPORARY") &&
        ::lstat(out.file.path.c_str(), &st) == 0) {
      reason = "it exists (left by an earlier run? remove it)";
    }
    if (reason.empty()) continue;
    for (char& c : reason) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    console_text(std::string(out.error) + " " + out.file.what + " : " + out.file.path + " : " +
                 reason + "\n");
    stop_run();
  }
}

// An attribute value that is not a finite number would run through every step (a dry node's
// bed is never used by the flow) and stand in every record: refused, the first one named.
void refuse_non_finite(const char* name, const char* place, const std::vector<double>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (std::isfinite(values[i])) continue;
    refuse_input({"ATTRIBUTE " + std::string(name) + " OF " + place + " " + std::to_string(i + 1) +
                  " IS NOT A FINITE NUMBER"});
  }
}

// A grid attribute the case needs that the host library could not deliver: read as 0 it would
// put the bed at the datum, leave every node dry or turn a viscosity off. Refused by name,
// with what the attribute holds; a `missing_as_zero` attribute may be absent (it then reads
// as 0) but not present and unreadable.
void check_attribute_read(int ier, const char* name, const char* holds,
                          bool missing_as_zero = false) {
  if (ier == 0) return;
  std::string problem = read_problem_text();
  if (problem.empty()) problem = "CANNOT BE READ";
  if (missing_as_zero && problem == "IS MISSING") return;
  refuse_input({"ATTRIBUTE " + std::string(name) + " " + problem + " : " + holds});
}

// The largest Manning's n accepted (s/m^(1/3)): dense brush on a flood plain is about 0.2.
constexpr double largest_manning_n = 1.0;

// The grid attributes into cleared buffers.
void read_grid_attributes() {
  const int nodes = mesh.node_count;
  const int cells = mesh.element_count;
  for (int i = 1; i <= nodes; ++i) {
    mesh.survey_index_of_node(i) = 0;
    sediment.grain_distribution_of_node(i) = 0;
  }
  for (int e = 1; e <= cells; ++e) conditions.vegetation_code(e) = 0;

  std::vector<double> node_buffer(static_cast<std::size_t>(nodes), 0.0);
  std::vector<double> cell_buffer(static_cast<std::size_t>(cells), 0.0);
  int ier = 0;
  CG_NELTO_READ_GRID_REAL_NODE_F("Elevation", node_buffer, ier);
  check_attribute_read(ier, "Elevation", "THE BED ELEVATION OF EVERY NODE IN M, REALS");
  refuse_non_finite("Elevation", "NODE", node_buffer);
  for (int i = 1; i <= nodes; ++i) mesh.bed_elevation(i) = node_buffer[i - 1];
  std::fill(node_buffer.begin(), node_buffer.end(), 0.0);
  CG_NELTO_READ_GRID_REAL_NODE_F("DEPTH_00", node_buffer, ier);
  check_attribute_read(ier, "DEPTH_00",
                       "THE INITIAL DEPTH OF EVERY NODE IN M, REALS (0 FOR A DRY NODE)");
  refuse_non_finite("DEPTH_00", "NODE", node_buffer);
  for (int i = 1; i <= nodes; ++i) {
    // A depth made as a water level minus the bed is negative on dry land: such a node is
    // dry, and no negative water may reach the budgets, the records or the restart file.
    const double h = node_buffer[i - 1];
    if (h < 0.0) {
      say_once("DEPTH_00", "ATTRIBUTE DEPTH_00 OF NODE " + std::to_string(i) + " IS " +
                               number_text(h) + " : A NEGATIVE DEPTH IS READ AS 0 (DRY)");
    }
    mesh.initial_depth(i) = h < 0.0 ? 0.0 : h;
  }
  CG_NELTO_READ_GRID_REAL_CELL_F("ROUGH_MN", cell_buffer, ier);
  check_attribute_read(ier, "ROUGH_MN", "MANNING'S N OF EVERY CELL, REALS (0 GIVES 0.03)");
  refuse_non_finite("ROUGH_MN", "CELL", cell_buffer);
  for (int e = 1; e <= cells; ++e) {
    // A negative n stays as read: the friction takes g n^2, that of its size.
    const double n = cell_buffer[e - 1];
    if (std::abs(n) > largest_manning_n) {
      refuse_input({"ATTRIBUTE ROUGH_MN OF CELL " + std::to_string(e) + " IS " + number_text(n) +
                        " : MANNING'S N MUST LIE BETWEEN -1 AND 1",
                    "(0 GIVES THE DEFAULT 0.03; NO CHANNEL HAS A ROUGHNESS ABOVE 1)"});
    }
    if (n < 0.0) {
      say_once("ROUGH_MN", "ATTRIBUTE ROUGH_MN OF CELL " + std::to_string(e) + " IS " +
                               number_text(n) + " : THE FRICTION IS THAT OF " + number_text(-n));
    }
    conditions.manning_n(e) = n == 0.0 ? default_manning_n : n;
  }
  if (run_control.switch_table(9) == 3) {
    std::fill(cell_buffer.begin(), cell_buffer.end(), 0.0);
    CG_NELTO_READ_GRID_REAL_CELL_F("EDY_CO_DIN", cell_buffer, ier);
    check_attribute_read(ier, "EDY_CO_DIN",
                         "THE EDDY-VISCOSITY COEFFICIENT OF EVERY CELL, REALS, "
                         "WHICH ICON_09 = 3 TAKES");
    refuse_non_finite("EDY_CO_DIN", "CELL", cell_buffer);
    for (int e = 1; e <= cells; ++e) {
      set_cell_components(conditions.eddy_viscosity_xx, conditions.eddy_viscosity_yy,
                          conditions.eddy_viscosity_third, e, cell_buffer[e - 1]);
    }
  }
  if (sediment.sediment_parameters.diffusion_source == 1) {
    // Cleared like the others: a missing "DIFF_CO" gives 0.
    std::fill(cell_buffer.begin(), cell_buffer.end(), 0.0);
    CG_NELTO_READ_GRID_REAL_CELL_F("DIFF_CO", cell_buffer, ier);
    check_attribute_read(ier, "DIFF_CO",
                         "THE DIFFUSIVITY OF THE SUSPENDED GRAINS OF EVERY CELL IN M2/S, REALS "
                         "(A MISSING ONE GIVES 0)",
                         true);
    refuse_non_finite("DIFF_CO", "CELL", cell_buffer);
    for (int e = 1; e <= cells; ++e) {
      set_cell_components(conditions.sediment_diffusion_xx, conditions.sediment_diffusion_yy,
                          conditions.sediment_diffusion_third, e, cell_buffer[e - 1]);
    }
  }
}

// The things already said by say_once in this run.
std::set<std::string> said_once;

}  // namespace

void say_once(const std::string& what, const std::string& line) {
  if (!said_once.insert(what).second) return;
  console_text(" " + line + "\n");
}

std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6G", value);
  return text;
}

int checked_step(double value, const char* what) {
  const double t = std::trunc(value);
  if (!(t >= static_cast<double>(INT_MIN) && t <= static_cast<double>(INT_MAX))) {
    refuse_input(
        {std::string("TIME ERROR : ") + what + " GIVES A STEP NUMBER OUTSIDE THE 32-BIT RANGE"});
  }
  return static_cast<int>(t);
}

std::string resolve_input_path(const std::string& name) {
  if (name.empty()) return name;
  const fs::path path(name);
  if (path.is_absolute() || run_texts.project_folder.empty()) return name;
  return (fs::path(run_texts.project_folder) / path).string();
}

std::string read_problem_text() {
  std::string text(NELTO_READ_PROBLEM());
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string read_string_condition(const char* key) {
  int ier = 0;
  std::string buffer(text_buffer_length, ' ');
  CG_NELTO_READ_STRING_F(key, buffer, ier);
  if (ier != 0) {
    // Longer than the host's 256-character buffer (or missing): held whole all the same.
    buffer.assign(long_text_buffer_length, ' ');
    CG_NELTO_READ_STRING_F(key, buffer, ier);
    if (ier != 0) return {};
  }
  return trim_right(std::move(buffer));
}

void read_project_input(std::span<const std::string> arguments, int& file_id,
                        RecordCadence& cadence) {
  said_once.clear();
  // Command line.
  if (arguments.size() != 1) {
    console_line({"Input File not specified."});
    stop_run();
  }
  run_texts.project_path = arguments[0];
  run_texts.project_folder = fs::path(run_texts.project_path).parent_path().string();

  // Open the project file in modify mode (an absent file is not created).
  int fid = 0;
  if (cg_open(run_texts.project_path.c_str(), CG_MODE_MODIFY, &fid) != CG_OK) {
    cg_error_print();
    stop_run("*** Open error of CGNS file ***");
  }
  file_id = fid;
  std::string echo = run_texts.project_path;
  if (echo.size() < text_buffer_length) echo.resize(text_buffer_length, ' ');
  console_line({echo});

  // Bind the host library.
  int ier = 0;
  CG_NELTO_INIT_F(fid, ier);
  if (ier != 0) stop_run("*** Initialize error of CGNS file ***");
  NELTO_INITOPTION_F(1, ier);

  // Title.
  run_texts.run_title = read_string_condition("TITLE");

  // Grid size and mesh; the coordinate buffers live until the print file's cadence is read.
  std::vector<double> x;
  std::vector<double> y;
  read_mesh(fid, x, y);

  // Times.
  read_times();

  // Switches.
  const Switches s = read_switches();
  sediment.sediment_parameters.diffusion_source = 2;

  // Default eddy viscosity of every cell.
  for (int e = 1; e <= mesh.element_count; ++e) {
    if (s.icon09 == 1) {
      conditions.eddy_viscosity_xx(e) = 1.0;
      conditions.eddy_viscosity_yy(e) = 1.0;
      conditions.eddy_viscosity_third(e) = single_0_1;
    } else if (s.icon09 == 2) {
      conditions.eddy_viscosity_xx(e) = 5.0;
      conditions.eddy_viscosity_yy(e) = 5.0;
      conditions.eddy_viscosity_third(e) = 0.5;
    }
  }

  // Result cadence of the project file.
  // A cadence that reaches no step would end a run of one step or more as a success without
  // a single record (a run without steps only sets up, and writes none in any case).
  const double record_start = read_real("NELTO_STR_TIME");
  double record_interval = 0.0;
  CG_NELTO_READ_REAL_F("NELTO_DLT_TIME", record_interval, ier);
  if (ier != 0) refuse_input({"RECORD INTERVAL NELTO_DLT_TIME " + read_problem_text()});
  cadence_of(record_start, record_interval, "NELTO_STR_TIME", "NELTO_DLT_TIME", cadence.first,
             cadence.interval, cadence.last);
  refuse_silent_cadence(cadence.first, {"RECORD", "NELTO_STR_TIME", "NELTO_DLT_TIME"}, record_start,
                        record_interval);
  // From a first record time on a step of its own, a negative interval acts as 0: one record.
  if (record_interval < 0.0) {
    say_once("NELTO_DLT_TIME", "RECORD INTERVAL NELTO_DLT_TIME IS NEGATIVE :" +
                                   textfmt::format_e(record_interval, 13, 5, 1) +
                                   " : ONE RECORD, AT THE FIRST RECORD TIME");
  }

  // Files named by conditions.
  OutputCadences& oc = run_control.output_cadences;
  restart_input_name_problem.clear();
  if (s.icon03 == 1) {
    run_texts.restart_input_name = read_string_condition("IR_FILE");
    restart_input_name_problem = read_problem_text();
  }
  if (s.icon04 == 1) run_texts.restart_output_name = read_string_condition("OR_FILE");
  if (s.icon05 == 1) {
    run_texts.dump_file_name = read_string_condition("PLOT_FILE");
    const double fs_time = read_real("FS_TIME");
    const double dl_time = read_real("DL_TIME");
    cadence_of(fs_time, dl_time, "FS_TIME", "DL_TIME", oc.dump_first, oc.dump_interval,
               oc.dump_last);
    refuse_silent_cadence(oc.dump_first, {"DUMP", "FS_TIME", "DL_TIME"}, fs_time, dl_time);
  }

  // Print file: its name and cadence here; it is opened once every file name of the case
  // is known and checked (at the end of the input).
  std::string print_file_name_problem;
  if (s.icon01 == 0) {
    run_texts.print_file_name = read_string_condition("PRINT_FILE");
    print_file_name_problem = read_problem_text();
    const double ps_time = read_real("PS_TIME");
    const double pdl_time = read_real("PDL_TIME");
    cadence_of(ps_time, pdl_time, "PS_TIME", "PDL_TIME", oc.print_first, oc.print_interval,
               oc.print_last);
    refuse_silent_cadence(oc.print_first, {"PRINT", "PS_TIME", "PDL_TIME"}, ps_time, pdl_time);
  }
  x = {};
  y = {};

  // Areas switch and wind.
  const int ibh00 = read_integer("IBH_00");
  if (s.icon14 == 1) {
    conditions.wind_speed = read_real("WIND_MAG");
    conditions.wind_direction = read_real("WIND_DIR");
    // The drag factor is 0 for a wind speed not above 0.
    if (conditions.wind_speed < 0.0) {
      say_once("WIND_MAG", "CONDITION WIND_MAG = " + number_text(conditions.wind_speed) +
                               " : NO WIND STRESS (THE DRAG FACTOR IS 0 FOR A SPEED NOT ABOVE 0)");
    }
  }

  // Sediment choices.
  SedimentParameters& sp = sediment.sediment_parameters;
  int ibf00 = 0;
  // A suspended-load code outside its list keeps its meaning, said once. (A bedload code
  // other than 0 to 2 is the bed without bedload, for suspended load alone.)
  const auto say_code = [](const char* key, int value, const char* meaning) {
    if (value >= 0 && value <= 2) return;
    say_once(key, "CODE " + std::string(key) + " = " + std::to_string(value) + " : " + meaning);
  };
  if (s.icon13 == 1) {
    sp.bedload_formula = read_integer("IFCS_00");
    ibf00 = read_integer("IBF_00");
    if (s.icon12 == 1) {
      sp.pickup_formula = read_integer("IEES_00");
      say_code("IEES_00", sp.pickup_formula, "NO PICKUP (ONLY 0, 1 AND 2 NAME A FORMULA)");
      sp.reference_option = read_integer("ICAS_00");
      say_code("ICAS_00", sp.reference_option,
               "REFERENCE CONCENTRATION 0 (NO DEPOSITION), BOUNDARY CONCENTRATIONS AS THEY ARE");
      sp.diffusion_source = read_integer("ITYPE_SUS");
      say_code("ITYPE_SUS", sp.diffusion_source,
               "THE DEFAULT SEDIMENT DIFFUSIVITIES 10, 10, 1 M2/S");
      const double v = sp.diffusion_source == 0 ? read_real("DFC_SUS") : 0.0;
      if (v < 0.0) refuse_condition("DFC_SUS", "IS NEGATIVE");
      for (int e = 1; e <= mesh.element_count; ++e) {
        if (sp.diffusion_source != 0) {
          conditions.sediment_diffusion_xx(e) = 10.0;
          conditions.sediment_diffusion_yy(e) = 10.0;
          conditions.sediment_diffusion_third(e) = 1.0;
        } else {
          set_cell_components(conditions.sediment_diffusion_xx, conditions.sediment_diffusion_yy,
                              conditions.sediment_diffusion_third, e, v);
        }
      }
    }
  }

  // Grain classes and the bed.
  sediment.class_count = 1;
  sediment.initial_concentration = 0.0;
  int idp00 = 0;
  if (s.icon13 == 1) {
    sp.secondary_flow = read_real("SNS");
    sp.submerged_density = read_real("S_S");
    sp.porosity = read_real("RAMDA");
    // The bed update divides by 1 - 0.01 "RAMDA".
    if (!(sp.porosity >= 0.0 && sp.porosity < 100.0)) {
      refuse_input({"POROSITY RAMDA MUST LIE IN 0 TO BELOW 100 PERCENT"});
    }
    sp.static_friction = static_friction;
    sp.kinetic_friction = kinetic_friction;
    sp.exchange_thickness = 0.25;
    const double t0 = run_control.start_time;
    const double dt = run_control.time_step;
    const double bk_start = read_real("BK_START");
    const double bk_end = read_real("BK_END");
    // The first bed step is that of BK_START plus 10: a window that ends before it is empty.
    if (bk_start > bk_end) {
      say_once("BK_START", "BED WINDOW : BK_START =" + textfmt::format_e(bk_start, 13, 5, 1) +
                               " LIES AFTER BK_END =" + textfmt::format_e(bk_end, 13, 5, 1) +
                               " : THE BED STANDS STILL");
    }
    const int first_bed = checked_step(step_value(bk_start, t0, dt), "BK_START");
    if (first_bed > INT_MAX - 10) {
      refuse_input({"TIME ERROR : BK_START GIVES A STEP NUMBER OUTSIDE THE 32-BIT RANGE"});
    }
    run_control.bed_step.first = first_bed + 10;
    run_control.bed_step.last = checked_step(step_value(bk_end, t0, dt), "BK_END");
    idp00 = read_integer("IDP_00");
    if (idp00 != 0 && idp00 != 1) {
      refuse_input({"GRAIN SIZE SWITCH IDP_00 = " + std::to_string(idp00) +
                    " : 0 (ONE UNIFORM GRAIN) OR 1 (GRAIN-SIZE GROUPS)"});
    }
    if (idp00 != 0) {
      for (int q = 1; q <= max_classes; ++q) sediment.grain_diameter(q) = 0.0;
      sp.exchange_thickness = read_real("DDM");
      if (!(sp.exchange_thickness > 0.0)) {
        refuse_input({"EXCHANGE-LAYER THICKNESS DDM MUST BE POSITIVE"});
      }
    } else {
      sediment.grain_diameter(1) = read_real("PCT_00");
      sediment.class_count = 1;
      for (int i = 1; i <= mesh.node_count; ++i) sediment.grain_content(i, 1) = 100.0;
    }
  }

  // Grid attributes (the grouped input's work tables start empty).
  release_grouped_input();
  read_grid_attributes();

  // Grouped conditions.
  if (s.icon15 > 0) read_vegetation_groups();
  if (ibh00 == 1) read_area_groups();
  if (s.icon13 == 1 && ibf00 == 1) read_bed_protection_groups();
  if (s.icon13 == 1) set_bed_protection_codes();
  if (s.icon16 == 1) read_dike_break_groups();
  if (s.icon13 == 1 && idp00 == 1) read_grain_size_groups();
  if (s.icon10 == 1) read_land_inflow_groups();
  if (s.icon11 == 1) read_bottom_inflow_groups();

  // gravity and water_density are the constants of flow2d_state.h.
  // Open boundaries.
  read_open_boundaries();

  // Sediment supply and constants.
  if (s.icon13 == 1) {
    read_sediment_supply();
    derive_sediment_constants();
    if (s.icon12 == 1) {
      read_suspended_boundary_settings();
      derive_suspended_load_constants();
    }
  }

  // Scratch released.
  release_grouped_input();

  // The outputs checked against the project, the inputs and each other, then the print file
  // opened.
  check_output_names(ibh00 == 1);
  if (s.icon01 == 0) open_print_file(print_file_name_problem);
}

}  // namespace flow2d
