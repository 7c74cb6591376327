// Grouped and boundary conditions: each group's items, then the group number of every node
// or cell, turned into the per-node, per-cell and per-list tables; the open boundaries with
// their series (each with one added row that holds the last value up to ten times the last
// time), and the sediment settings of the open boundaries.
//
// Every item, table and group-number array that is read must be there: nothing carries over
// from an earlier group. Indices and capacities are checked as they are read.
#include "grouped_conditions.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "flow2d_state.h"
#include "neltolib.h"
#include "project_input.h"
#include "survey_interpolation.h"

namespace flow2d {

namespace {

std::string str(long long v) { return std::to_string(v); }

// The fewest digits that read back as the same double, exponent in capitals.
std::string shortest_text(double v) {
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), v).ptr;
  std::string s(text.data(), end);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// How far (in per cent) a grain-size curve may end from 100 % and be taken as ending there:
// a relative 1e-6, the round-off of a sum of rounded percentages.
constexpr double curve_end_tolerance = 100.0 * 1e-6;

// An item that could not be read. When the host library found it but could not take it (of
// the wrong type or size, say), a second line names the item and what is wrong with it.
[[noreturn]] void refuse_missing(std::string_view kind, std::string_view condition, int k,
                                 std::string_view item) {
  const std::string place = std::string(condition) + " NUMBER " + str(k);
  const std::string line =
      std::string(kind) + " " + place + " : ITEM " + std::string(item) + " IS MISSING";
  const std::string problem = read_problem_text();
  if (problem.empty() || problem == "IS MISSING") refuse_input({line});
  refuse_input({line, "ITEM " + std::string(item) + " OF " + place + " " + problem});
}

// A capacity exceeded: the limit, the value and the place, then "DIMENSION SIZE OVER".
[[noreturn]] void refuse_capacity(const std::string& what, long long value, int limit) {
  std::string text = "\n\n\n " + what + " OVER " + str(limit) + " : " + str(value) + "\n";
  text += "\n     GOOD LUCK  !!\n";
  console_text(text);
  stop_run("DIMENSION SIZE OVER");
}

void check_capacity(const std::string& what, long long value, int limit) {
  if (value > limit) refuse_capacity(what, value, limit);
}

// Items of group k of a grouped condition.
struct GroupItems {
  const char* group;
  int k;

  int integer(const char* item) const {
    int value = 0;
    int ier = 0;
    CG_NELTO_READ_COMPLEX_INTEGER_F(group, k, item, value, ier);
    if (ier != 0) refuse_missing("GROUPED CONDITION", group, k, item);
    return value;
  }
  double real(const char* item) const {
    double value = 0.0;
    int ier = 0;
    CG_NELTO_READ_COMPLEX_REAL_F(group, k, item, value, ier);
    if (ier != 0) refuse_missing("GROUPED CONDITION", group, k, item);
    return value;
  }
  std::string text(const char* item) const {
    std::string buffer(1 << 16, ' ');
    int ier = 0;
    CG_NELTO_READ_COMPLEX_STRING_F(group, k, item, buffer, ier);
    if (ier != 0) refuse_missing("GROUPED CONDITION", group, k, item);
    while (!buffer.empty() && buffer.back() == ' ') buffer.pop_back();
    return buffer;
  }
  int rows(const char* item) const {
    int n = 0;
    int ier = 0;
    CG_NELTO_READ_COMPLEX_FUNCTIONALSIZE_F(group, k, item, n, ier);
    if (ier != 0) refuse_missing("GROUPED CONDITION", group, k, item);
    if (n < 1) refuse_missing("GROUPED CONDITION", group, k, std::string(item) + " (NO ROWS)");
    return n;
  }
  std::vector<double> column(const char* item, const char* name, int n) const {
    std::vector<double> values(static_cast<std::size_t>(n), 0.0);
    int ier = 0;
    CG_NELTO_READ_COMPLEX_FUNCTIONALWITHNAME_F(group, k, item, name, values, ier);
    if (ier != 0) refuse_missing("GROUPED CONDITION", group, k, std::string(item) + ":" + name);
    return values;
  }
};

// Items of open boundary k.
struct BoundaryItems {
  int k;
  static constexpr const char* type = "IPON_PARM";

  int integer(const char* item) const {
    int value = 0;
    int ier = 0;
    CG_NELTO_READ_BC_INTEGER_F(type, k, item, value, ier);
    if (ier != 0) refuse_missing("BOUNDARY CONDITION", type, k, item);
    return value;
  }
  double real(const char* item) const {
    double value = 0.0;
    int ier = 0;
    CG_NELTO_READ_BC_REAL_F(type, k, item, value, ier);
    if (ier != 0) refuse_missing("BOUNDARY CONDITION", type, k, item);
    return value;
  }
  int rows(const char* item) const {
    int n = 0;
    int ier = 0;
    CG_NELTO_READ_BC_FUNCTIONALSIZE_F(type, k, item, n, ier);
    if (ier != 0) refuse_missing("BOUNDARY CONDITION", type, k, item);
    if (n < 1) refuse_missing("BOUNDARY CONDITION", type, k, std::string(item) + " (NO ROWS)");
    return n;
  }
  std::vector<double> column(const char* item, const char* name, int n) const {
    std::vector<double> values(static_cast<std::size_t>(n), 0.0);
    int ier = 0;
    CG_NELTO_READ_BC_FUNCTIONALWITHNAME_F(type, k, item, name, values, ier);
    if (ier != 0) refuse_missing("BOUNDARY CONDITION", type, k, std::string(item) + ":" + name);
    return values;
  }
};

int group_count(const char* group, int limit) {
  int n = 0;
  int ier = 0;
  CG_NELTO_READ_COMPLEX_COUNT_F(group, n, ier);
  check_capacity(std::string("GROUPS OF ") + group, n, limit);
  return n;
}

// The group number of every node or cell (1-based positions), read into a cleared buffer.
// A number above the family's count is refused; zero or negative means no group.
std::vector<int> group_numbers(const char* group, bool cells, int count) {
  const int n = cells ? mesh.element_count : mesh.node_count;
  std::vector<int> numbers(static_cast<std::size_t>(n), 0);
  int ier = 0;
  if (cells) {
    CG_NELTO_READ_GRID_COMPLEX_CELL_F(group, numbers, ier);
  } else {
    CG_NELTO_READ_GRID_COMPLEX_NODE_F(group, numbers, ier);
  }
  const char* place = cells ? "CELL" : "NODE";
  if (ier != 0) {
    refuse_input({std::string("GROUPED CONDITION ") + group + " : THE " + place +
                  " GROUP NUMBERS ARE MISSING"});
  }
  for (int i = 1; i <= n; ++i) {
    const int g = numbers[static_cast<std::size_t>(i - 1)];
    if (g > count) {
      refuse_input({std::string("GROUPED CONDITION ") + group + " : " + place + " " + str(i) +
                    " IN GROUP " + str(g) + ", BEYOND THE " + str(count) + " GROUPS"});
    }
  }
  return numbers;
}

// A time column may hold equal consecutive times but never go back.
void check_times(const std::vector<double>& times, const std::string& place, const char* column) {
  for (std::size_t r = 1; r < times.size(); ++r) {
    if (!(times[r] >= times[r - 1])) {
      refuse_input({place + " : " + column + " GOES BACK IN TIME AT ROW " + str(r + 1)});
    }
  }
}

// Work tables of the grouped input, kept from one block to the next while the input runs.
struct GroupedInputWork {
  std::vector<int> protection_type_of_group;  // by bed-protection group
  std::vector<double> protection_depth;       // "BLDPT" by group
  std::vector<double> protection_height;      // "BLHIT" by group
  std::vector<int> protection_group_of_node;  // by node, 0 for no group
};
GroupedInputWork work;

// One kind of in/out flow.
struct InflowSource {
  const char* group;
  const char* active_item;
  const char* table;
  const char* time_column;
  const char* discharge_column;
  bool cells;
};

void read_inflow_groups(const InflowSource& source, InflowKind& kind, int& entry_count) {
  struct RawGroup {
    int group;
    std::vector<double> time;
    std::vector<double> discharge;
    std::vector<int> members;
  };
  const int count = group_count(source.group, max_groups);
  std::vector<RawGroup> raw;
  std::vector<int> raw_of_group(static_cast<std::size_t>(count) + 1, -1);
  for (int k = 1; k <= count; ++k) {
    const GroupItems items{source.group, k};
    if (items.integer(source.active_item) != 1) continue;
    const int n = items.rows(source.table);
    check_capacity(std::string("ROWS OF ") + source.table + " IN GROUP " + str(k), n,
                   max_inflow_rows);
    RawGroup g{k,
               items.column(source.table, source.time_column, n),
               items.column(source.table, source.discharge_column, n),
               {}};
    check_times(g.time, std::string("GROUPED CONDITION ") + source.group + " NUMBER " + str(k),
                source.time_column);
    raw_of_group[static_cast<std::size_t>(k)] = static_cast<int>(raw.size());
    raw.push_back(std::move(g));
  }
  const std::vector<int> numbers = group_numbers(source.group, source.cells, count);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const int g = numbers[i];
    if (g >= 1 && raw_of_group[static_cast<std::size_t>(g)] >= 0) {
      raw[static_cast<std::size_t>(raw_of_group[static_cast<std::size_t>(g)])].members.push_back(
          static_cast<int>(i) + 1);
    }
  }
  int entries = 0;
  for (const RawGroup& g : raw) {
    const int m = static_cast<int>(g.members.size());
    check_capacity(std::string("ENTRIES OF ") + source.group, static_cast<long long>(entries) + m,
                   max_inflow_entries);
    for (const int member : g.members) {
      ++entries;
      const int n = static_cast<int>(g.time.size());
      kind.place(entries) = member;
      kind.hydrograph_length(entries) = n;
      for (int r = 1; r <= n; ++r) {
        kind.time(entries, r) = g.time[static_cast<std::size_t>(r - 1)];
        kind.discharge(entries, r) = g.discharge[static_cast<std::size_t>(r - 1)] / m;
      }
    }
  }
  entry_count = entries;
}

// A boundary series of n rows stored in rows 1..n of list entry `entry`, with the added row
// n + 1: ten times the last time, the last value.
void store_series(Table2D<double>& time_table, Table2D<double>& value_table, int entry,
                  const std::vector<double>& times, const std::vector<double>& values) {
  const int n = static_cast<int>(times.size());
  for (int r = 1; r <= n; ++r) {
    time_table(entry, r) = times[static_cast<std::size_t>(r - 1)];
    value_table(entry, r) = values[static_cast<std::size_t>(r - 1)];
  }
  time_table(entry, n + 1) = 10.0 * times[static_cast<std::size_t>(n - 1)];
  value_table(entry, n + 1) = values[static_cast<std::size_t>(n - 1)];
}

// A discharge boundary spreads its discharge over the segments of its chain: with one node,
// or with every node at one point (no segment of positive length, whatever the chain's
// order), it could never carry flow.
void check_discharge_boundary_nodes(int k) {
  const int n = open_boundaries.open_boundary_node_count(k);
  if (n < 2) {
    refuse_input({"OPEN BOUNDARY " + str(k) + " : A DISCHARGE BOUNDARY NEEDS TWO NODES OR MORE (" +
                  str(n) + " GIVEN)"});
  }
  const int first = open_boundaries.open_boundary_nodes(k, 1);
  for (int i = 2; i <= n; ++i) {
    const int node = open_boundaries.open_boundary_nodes(k, i);
    if (mesh.node_x(node) != mesh.node_x(first) || mesh.node_y(node) != mesh.node_y(first)) return;
  }
  refuse_input({"OPEN BOUNDARY " + str(k) +
                " : ALL NODES OF THE DISCHARGE BOUNDARY LIE AT ONE POINT (NO SEGMENT OF "
                "POSITIVE LENGTH)"});
}

// Rows of a boundary series, room for the added row included.
int series_rows(const BoundaryItems& items, const char* table) {
  const int n = items.rows(table);
  check_capacity(std::string("ROWS OF ") + table + " OF OPEN BOUNDARY " + str(items.k) +
                     " (WITH THE ADDED ROW)",
                 static_cast<long long>(n) + 1, max_series_rows);
  return n;
}

// A boundary series defines a value only between two rows at different times, the added row
// at ten times the last time included: one row, or rows all at one time t, hold their last
// value from t to 10 t, and at t <= 0 would give 0 for the whole run. Where the run goes on
// past the last row, the console says so at set-up: the last value holds to ten times that
// time, then 0.
std::vector<double> series_times(const BoundaryItems& items, const char* table, const char* column,
                                 int n) {
  std::vector<double> times = items.column(table, column, n);
  const std::string place = "OPEN BOUNDARY " + str(items.k);
  check_times(times, place, column);
  const RunControl& rc = run_control;
  const double end = rc.start_time + rc.step_total * rc.time_step;
  if (!(times.back() > times.front())) {
    if (!(times.back() > 0.0)) {
      refuse_input({place + " : " + column +
                    " NEEDS TWO ROWS OR MORE AT DIFFERENT TIMES, OR ONE TIME ABOVE 0"});
    }
    say_once(column, place + " : " + column + " HOLDS ONE TIME (" +
                         textfmt::format_e(times.back(), 13, 5, 1) +
                         " S) : ITS LAST VALUE HOLDS FROM THERE TO TEN TIMES THAT TIME");
  }
  if (end > times.back()) {
    console_text(" " + place + " : THE RUN GOES PAST THE LAST ROW OF " + column + " (" +
                 textfmt::format_e(times.back(), 13, 5, 1) +
                 " S) : ITS LAST VALUE HOLDS TO TEN TIMES THAT TIME, THEN 0\n");
  }
  return times;
}

}  // namespace

void read_vegetation_groups() {
  const char* group = "TR_EFCT";
  const int count = group_count(group, max_groups);
  std::vector<int> code(static_cast<std::size_t>(count) + 1, 0);
  std::vector<double> a(static_cast<std::size_t>(count) + 1, 0.0);
  std::vector<double> b(static_cast<std::size_t>(count) + 1, 0.0);
  for (int k = 1; k <= count; ++k) {
    const GroupItems items{group, k};
    const std::size_t g = static_cast<std::size_t>(k);
    code[g] = items.integer("TR_COD");
    const std::string place = "VEGETATION GROUP " + str(k) + " : ";
    if (code[g] == 1) {
      a[g] = items.real("TR_COE1");
      b[g] = 1.0;
      // The drag 0.5 TR_COE1 h |u| u of a negative coefficient pushes the water along.
      if (a[g] < 0.0) {
        refuse_input({place + "TR_COE1 IS NEGATIVE (0 TURNS THE GROUP'S VEGETATION OFF)"});
      }
    } else if (code[g] == 2) {
      a[g] = items.real("TR_COE2");
      b[g] = items.real("VEG_HT");
      // The drag g / TR_COE2^2 min(h, VEG_HT) |u| u: a negative TR_COE2 gives the drag of its
      // size, a negative plant height would reverse it.
      if (a[g] < 0.0) {
        say_once("TR_COE2", place + "TR_COE2 = " + number_text(a[g]) +
                                " : THE DRAG G / TR_COE2**2 IS THAT OF " + number_text(-a[g]));
      }
      if (b[g] < 0.0) refuse_input({place + "PLANT HEIGHT VEG_HT IS NEGATIVE"});
    } else if (code[g] != 0) {
      // Any code but 1 and 2 reads nothing more and gives its cells no vegetation, as 0 does.
      say_once("TR_COD",
               place + "TR_COD = " + str(code[g]) + " : ITS CELLS CARRY NO VEGETATION (AS 0)");
    }
  }
  const std::vector<int> numbers = group_numbers(group, true, count);
  for (int e = 1; e <= mesh.element_count; ++e) {
    const int g = numbers[static_cast<std::size_t>(e - 1)];
    if (g < 1) continue;
    const std::size_t gi = static_cast<std::size_t>(g);
    conditions.vegetation_code(e) = code[gi];
    conditions.vegetation_value_a(e) = a[gi];
    conditions.vegetation_value_b(e) = a[gi] != 0.0 ? b[gi] : 0.0;
  }
}

void read_area_groups() {
  const char* group = "AREA_CORD";
  const int count = group_count(group, max_groups);
  constexpr int flat_surface = -9;
  std::vector<int> survey_of_group(static_cast<std::size_t>(count) + 1, 0);
  std::vector<double> water_surface(static_cast<std::size_t>(count) + 1, 0.0);
  surveys.clear();
  int survey_count = 0;
  for (int k = 1; k <= count; ++k) {
    const GroupItems items{group, k};
    const int kind = items.integer("IAREA");
    if (kind == 1 || kind == 2) {
      ++survey_count;
      check_capacity("SURVEY AREAS", survey_count, max_groups);
      survey_of_group[static_cast<std::size_t>(k)] = survey_count;
      const std::string path = resolve_input_path(items.text("SURVEY_FILE"));
      // Opened for reading only: a survey file that is not there is never created.
      std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
      if (file == nullptr) {
        console_text("\n\n\n SURVEY FILE " + str(k) + " DOSE NOT FIND \n\n     GOOD LUCK  !!\n");
        stop_run();
      }
      std::fclose(file);
      Survey survey = read_survey_file(path, items.text("SURVEY_FILE"), kind);
      survey.level = items.real("HQ_00");
      survey.rise = items.real("DSX_00");
      surveys.push_back(std::move(survey));
    } else if (kind == 3) {
      water_surface[static_cast<std::size_t>(k)] = items.real("WATER_S");
      survey_of_group[static_cast<std::size_t>(k)] = flat_surface;
    }
  }
  const std::vector<int> numbers = group_numbers(group, false, count);
  // min_depth still holds its first value here; the main program sets the case's later.
  const double min_depth = hydraulics.min_depth;
  for (int i = 1; i <= mesh.node_count; ++i) {
    const int g = numbers[static_cast<std::size_t>(i - 1)];
    if (g < 1) continue;
    const int survey = survey_of_group[static_cast<std::size_t>(g)];
    if (survey >= 1) {
      mesh.survey_index_of_node(i) = survey;
    } else if (survey == flat_surface) {
      const double level = water_surface[static_cast<std::size_t>(g)];
      mesh.survey_index_of_node(i) = 0;
      mesh.initial_depth(i) =
          mesh.bed_elevation(i) < level - min_depth ? level - mesh.bed_elevation(i) : 0.0;
    }
  }
  if (!surveys.empty()) interpolate_survey_sections();
}

void read_bed_protection_groups() {
  const char* group = "IBF_COD";
  const int count = group_count(group, max_groups);
  work.protection_type_of_group.assign(static_cast<std::size_t>(count) + 1, 0);
  work.protection_depth.assign(static_cast<std::size_t>(count) + 1, 0.0);
  work.protection_height.assign(static_cast<std::size_t>(count) + 1, 0.0);
  for (int k = 1; k <= count; ++k) {
    const GroupItems items{group, k};
    const std::size_t g = static_cast<std::size_t>(k);
    work.protection_type_of_group[g] = items.integer("IBF_TYP");
    if (work.protection_type_of_group[g] == 1) work.protection_depth[g] = items.real("BLDPT");
    if (work.protection_type_of_group[g] == 2) work.protection_height[g] = items.real("BLHIT");
  }
  const std::vector<int> numbers = group_numbers(group, false, count);
  work.protection_group_of_node.assign(static_cast<std::size_t>(mesh.node_count), 0);
  for (int i = 1; i <= mesh.node_count; ++i) {
    const int g = numbers[static_cast<std::size_t>(i - 1)];
    work.protection_group_of_node[static_cast<std::size_t>(i - 1)] = g >= 1 ? g : 0;
  }
}

void set_bed_protection_codes() {
  constexpr double deepest_scour = -25.0;
  sediment.movable_bed_flag = 1;
  conditions.protected_node_count = 0;
  for (int i = 1; i <= mesh.node_count; ++i) {
    // Without bed-protection groups every node has type 0.
    const std::size_t g = work.protection_group_of_node.empty()
                              ? 0
                              : static_cast<std::size_t>(
                                    work.protection_group_of_node[static_cast<std::size_t>(i - 1)]);
    const int type = g >= 1 ? work.protection_type_of_group[g] : 0;
    int code = 0;
    double limit = deepest_scour;
    if (type == 1 && work.protection_depth[g] <= 0.0) {
      code = 1;
      limit = work.protection_depth[g];
    } else if (type == 2 && work.protection_height[g] < mesh.bed_elevation(i)) {
      code = 2;
      limit = work.protection_height[g] - mesh.bed_elevation(i);
    } else if (type == 3) {
      code = 3;
      limit = 0.0;
    }
    if (code != 0) ++conditions.protected_node_count;
    conditions.bed_protection_code(i) = code;
    conditions.scour_limit(i) = limit < deepest_scour ? deepest_scour : limit;
  }
}

void read_dike_break_groups() {
  const char* group = "HTNZ_COD";
  int count = 0;
  int ier = 0;
  CG_NELTO_READ_COMPLEX_COUNT_F(group, count, ier);
  DikeBreakKind& by_time = dike_break_groups.by_time;
  DikeBreakKind& by_level = dike_break_groups.by_level;
  group_counts.dike_by_time = 0;
  group_counts.dike_by_level = 0;
  for (int k = 1; k <= count; ++k) {
    const GroupItems items{group, k};
    const int type = items.integer("IHT_TYP");
    if (type != 1 && type != 2) continue;
    DikeBreakKind& kind = type == 1 ? by_time : by_level;
    int& entries = type == 1 ? group_counts.dike_by_time : group_counts.dike_by_level;
    ++entries;
    check_capacity(type == 1 ? "DIKE-BREAK GROUPS BY TIME" : "DIKE-BREAK GROUPS BY WATER LEVEL",
                   entries, max_dike_groups);
    kind.group_number(entries) = k;
    kind.ground_elevation(entries) = items.real("HTNZZZ");
    kind.trigger(entries) = items.real(type == 1 ? "HTTIME" : "HTLEVEL");
  }
  const std::vector<int> numbers = group_numbers(group, false, count);
  for (const int type : {1, 2}) {
    DikeBreakKind& kind = type == 1 ? by_time : by_level;
    const int entries = type == 1 ? group_counts.dike_by_time : group_counts.dike_by_level;
    if (entries == 0) continue;
    std::vector<int> entry_of_group(static_cast<std::size_t>(count) + 1, 0);
    for (int e = 1; e <= entries; ++e) {
      kind.node_count(e) = 0;
      entry_of_group[static_cast<std::size_t>(kind.group_number(e))] = e;
    }
    for (int i = 1; i <= mesh.node_count; ++i) {
      const int g = numbers[static_cast<std::size_t>(i - 1)];
      if (g < 1) continue;
      const int e = entry_of_group[static_cast<std::size_t>(g)];
      if (e == 0) continue;
      const int m = ++kind.node_count(e);
      check_capacity("NODES OF DIKE-BREAK GROUP " + str(g), m, max_dike_nodes);
      kind.nodes(e, m) = i;
    }
  }
}

void read_grain_size_groups() {
  const char* group = "GRAIN_SIZE";
  const int count = group_count(group, max_grain_groups);
  struct Distribution {
    int group;
    std::vector<double> diameter;
    std::vector<double> cumulative;
  };
  std::vector<Distribution> distributions;
  std::vector<int> distribution_of_group(static_cast<std::size_t>(count) + 1, 0);
  for (int k = 1; k <= count; ++k) {
    const GroupItems items{group, k};
    if (items.integer("IG_PRT") != 1) continue;
    const int rows = items.rows("IGS_CORD");
    check_capacity("GRAIN CLASSES OF GRAIN-SIZE GROUP " + str(k), rows, max_classes);
    distributions.push_back(
        {k, items.column("IGS_CORD", "DPAI_01", rows), items.column("IGS_CORD", "PCT_01", rows)});
    check_capacity("GRAIN-SIZE DISTRIBUTIONS", static_cast<long long>(distributions.size()),
                   max_distributions);
    distribution_of_group[static_cast<std::size_t>(k)] = static_cast<int>(distributions.size());
  }
  if (distributions.empty()) {
    refuse_input(
        {"GRAIN-SIZE GROUPS GRAIN_SIZE : IDP_00 = 1 BUT NO GROUP CARRIES A "
         "DISTRIBUTION (IG_PRT = 1)"});
  }
  // A curve that ends within a relative 1e-6 of 100 % (a sum of rounded percentages) ends
  // at 100.
  for (Distribution& d : distributions) {
    if (!d.cumulative.empty() && std::abs(d.cumulative.back() - 100.0) <= curve_end_tolerance) {
      d.cumulative.back() = 100.0;
    }
  }
  // One class list serves every distribution: all must share its rows and diameters.
  const Distribution& last = distributions.back();
  for (const Distribution& d : distributions) {
    const std::string groups = "GRAIN-SIZE GROUPS " + str(d.group) + " AND " + str(last.group);
    if (d.diameter.size() != last.diameter.size()) {
      refuse_input({groups + " : DISTRIBUTIONS OF " +
                    str(static_cast<long long>(d.diameter.size())) + " AND " +
                    str(static_cast<long long>(last.diameter.size())) +
                    " CLASSES (ALL MUST HAVE THE SAME CLASSES)"});
    }
    for (std::size_t c = 0; c < d.diameter.size(); ++c) {
      if (d.diameter[c] != last.diameter[c]) {
        refuse_input({groups + " : OTHER DIAMETERS DPAI_01 IN CLASS " +
                      str(static_cast<long long>(c) + 1) + " (ALL MUST HAVE THE SAME CLASSES)"});
      }
      const double previous = c == 0 ? 0.0 : d.cumulative[c - 1];
      if (!(d.cumulative[c] >= previous && d.cumulative[c] <= 100.0)) {
        refuse_input({"GRAIN-SIZE GROUP " + str(d.group) +
                      " : CUMULATIVE PERCENTAGE PCT_01 OF CLASS " +
                      str(static_cast<long long>(c) + 1) + " FALLS OR LIES OUTSIDE 0 TO 100"});
      }
    }
    // The class contents are the steps of the cumulative curve: short of 100 % the bed would
    // hold less than its volume of grains.
    // Both figures in full: a curve a hair beyond the round-off would print as 100 in fewer.
    if (!d.cumulative.empty() && d.cumulative.back() != 100.0) {
      refuse_input({"GRAIN-SIZE GROUP " + str(d.group) +
                    " : CUMULATIVE PERCENTAGE PCT_01 ENDS AT " +
                    shortest_text(d.cumulative.back()) + " IN CLASS " +
                    str(static_cast<long long>(d.cumulative.size())) + ", NOT AT 100",
                    "(IT LIES " + shortest_text(std::abs(100.0 - d.cumulative.back())) +
                        " FROM 100; WITHIN A RELATIVE 1E-06 IT WOULD BE TAKEN AS 100)"});
    }
  }
  // The suspended classes are taken as the first ones in class order, so the diameters
  // must rise from class to class.
  for (std::size_t c = 1; c < last.diameter.size(); ++c) {
    if (!(last.diameter[c] > last.diameter[c - 1])) {
      refuse_input({"GRAIN-SIZE GROUP " + str(last.group) + " : DIAMETER DPAI_01 OF CLASS " +
                    str(static_cast<long long>(c) + 1) + " IS NOT ABOVE THAT OF CLASS " +
                    str(static_cast<long long>(c))});
    }
  }
  const int classes = static_cast<int>(last.diameter.size());
  sediment.class_count = classes;
  for (int q = 1; q <= classes; ++q) {
    sediment.grain_diameter(q) = last.diameter[static_cast<std::size_t>(q - 1)];
  }
  const std::vector<int> numbers = group_numbers(group, false, count);
  for (int i = 1; i <= mesh.node_count; ++i) {
    const int g = numbers[static_cast<std::size_t>(i - 1)];
    const int d = g >= 1 ? distribution_of_group[static_cast<std::size_t>(g)] : 0;
    sediment.grain_distribution_of_node(i) = d;
    for (int q = 1; q <= classes; ++q) {
      double content = 0.0;
      if (d != 0) {
        const std::vector<double>& c = distributions[static_cast<std::size_t>(d - 1)].cumulative;
        const std::size_t at = static_cast<std::size_t>(q - 1);
        content = q == 1 ? c[0] : c[at] - c[at - 1];
      }
      sediment.grain_content(i, q) = content;
    }
  }
}

void read_land_inflow_groups() {
  read_inflow_groups({"IN_OUT_FLOW_CB", "ICB_PRT", "ETCBQQ_00", "ETSUT_01", "ETSUQ_01", false},
                     inflow_groups.land_boundary, group_counts.land_inflow_entries);
}

void read_bottom_inflow_groups() {
  read_inflow_groups({"IN_OUT_FLOW_BTM", "IBTM_PRT", "ETBTMQQ_00", "BTMT_01", "BTMQ_01", true},
                     inflow_groups.bottom, group_counts.bottom_inflow_entries);
}

void read_open_boundaries() {
  OpenBoundaries& ob = open_boundaries;
  BoundaryListCounts& lists = boundary_list_counts;
  int count = 0;
  CG_NELTO_READ_BC_COUNT_F("IPON_PARM", count);
  if (count > max_open_boundaries) {
    console_format("(///' OPEN BOUNDARY  OVER ',I5//5X,'GOOD LUCK  !!')",
                   {std::int64_t{max_open_boundaries}});
    stop_run("DIMENSION SIZE OVER");
  }
  ob.open_boundary_count = count;
  lists = BoundaryListCounts{};
  for (int k = 1; k <= count; ++k) {
    const BoundaryItems items{k};
    int n = 0;
    int ier = 0;
    // The host layer refuses a node list that names a node outside the mesh.
    const std::string unreadable = "OPEN BOUNDARY " + str(k) +
                                   " : NODE LIST MISSING OR HOLDING A NODE OUTSIDE 1 TO " +
                                   str(mesh.node_count);
    CG_NELTO_READ_BC_INDICESSIZE_F("IPON_PARM", k, n, ier);
    if (ier != 0) refuse_input({unreadable});
    check_capacity("NODES OF OPEN BOUNDARY " + str(k), n, max_boundary_nodes);
    std::vector<int> nodes(static_cast<std::size_t>(n), 0);
    CG_NELTO_READ_BC_INDICES_F("IPON_PARM", k, nodes, ier);
    if (ier != 0) refuse_input({unreadable});
    ob.open_boundary_node_count(k) = n;
    for (int i = 1; i <= n; ++i) {
      const int node = nodes[static_cast<std::size_t>(i - 1)];
      if (node < 1 || node > mesh.node_count) {
        refuse_input({"OPEN BOUNDARY " + str(k) + " : NODE NUMBER " + str(node) + " OUTSIDE 1 TO " +
                      str(mesh.node_count)});
      }
      ob.open_boundary_nodes(k, i) = node;
    }

    const int type = items.integer("IPON_IN");
    // 0 (and 7, a level series per node, which has no input) is a chain with no condition,
    // and so is any code beyond them: only the type is recorded.
    if (type < 0 || type > 7) {
      say_once("IPON_IN", "OPEN BOUNDARY " + str(k) + " : IPON_IN = " + str(type) +
                              " : NO CONDITION, THE CHAIN IS A WALL (AS 0)");
    }
    ob.open_boundary_type(k) = type;
    if (type == 1) {
      const int t = ++lists.tide_count;
      ob.tide_boundary_list(t) = k;
      ob.tide_period(t) = items.real("T_PERIOD");
      if (!(ob.tide_period(t) > 0.0)) {
        refuse_input({"OPEN BOUNDARY " + str(k) + " : TIDE PERIOD T_PERIOD MUST BE POSITIVE"});
      }
      ob.tide_amplitude(t) = items.real("AMPLITUDE");
      ob.tide_phase_start(t) = items.real("PHASE_S");
      ob.tide_phase_end(t) = items.real("PHASE_E");
      ob.tide_mean_level(t) = items.real("AVRG_WELE");
      ob.tide_omega(t) = pi * 2.0 / ob.tide_period(t);
    } else if (type == 2 || type == 6) {
      const char* table = type == 2 ? "HYDOR_ELV_OUT" : "HYDOR_ELV_IN";
      const char* time_column = type == 2 ? "TIME_EL_OUT" : "TIME_EL_IN";
      const char* level_column = type == 2 ? "ELV_OUT" : "ELE_IN";
      const int l = ++lists.level_count;
      if (type == 6) ++lists.inflow_level_count;
      ob.level_boundary_list(l) = k;
      ob.level_boundary_kind(l) = type;
      const int rows = series_rows(items, table);
      const std::vector<double> times = series_times(items, table, time_column, rows);
      store_series(ob.level_series_time, ob.level_series_level, l, times,
                   items.column(table, level_column, rows));
      ob.level_series_length(l) = rows + 1;
    } else if (type == 3) {
      check_discharge_boundary_nodes(k);
      const int q = ++lists.discharge_count;
      ob.discharge_boundary_list(q) = k;
      const int rows = series_rows(items, "HYDOR_Q");
      const std::vector<double> times = series_times(items, "HYDOR_Q", "HYDRO_TIME", rows);
      store_series(ob.discharge_series_time, ob.discharge_series_discharge, q, times,
                   items.column("HYDOR_Q", "HYDRO_QQ", rows));
      ob.discharge_series_length(q) = rows + 1;
    } else if (type == 4) {
      const int h = ++lists.hq_count;
      ob.hq_boundary_list(h) = k;
      ob.hq_coefficient_a(h) = items.real("H_Q_PARM_A");
      ob.hq_coefficient_b(h) = items.real("H_Q_PARM_B");
      if (!(ob.hq_coefficient_a(h) >= 0.0)) {
        refuse_input({"OPEN BOUNDARY " + str(k) + " : H_Q_PARM_A MUST NOT BE NEGATIVE"});
      }
      // With A = 0 the level is 0 whatever B says: the outlet drains or floods to the datum.
      if (ob.hq_coefficient_a(h) == 0.0) {
        say_once("H_Q_PARM_A", "OPEN BOUNDARY " + str(k) +
                                   " : H_Q_PARM_A = 0 : THE LEVEL IS 0 WHATEVER H_Q_PARM_B SAYS");
      }
    } else if (type == 5) {
      check_discharge_boundary_nodes(k);
      const int l = ++lists.level_count;
      ob.level_boundary_list(l) = k;
      const int q = ++lists.discharge_count;
      ob.discharge_boundary_list(q) = k;
      const int rows = series_rows(items, "HYDOR_Q_E");
      const std::vector<double> times = series_times(items, "HYDOR_Q_E", "TIME_Q_E", rows);
      store_series(ob.level_series_time, ob.level_series_level, l, times,
                   items.column("HYDOR_Q_E", "HYD_Q_E", rows));
      store_series(ob.discharge_series_time, ob.discharge_series_discharge, q, times,
                   items.column("HYDOR_Q_E", "HYD_Q_Q", rows));
      ob.level_series_length(l) = rows + 1;
      ob.discharge_series_length(q) = rows + 1;
    }
  }
}

void read_sediment_supply() {
  SedimentSupplyNodes& supply = sediment.sediment_supply_nodes;
  supply.count = 0;
  for (int k = 1; k <= open_boundaries.open_boundary_count; ++k) {
    const BoundaryItems items{k};
    const int supplied = items.integer("IPON_BED");
    sediment.sediment_supply_ratio(k) = 100.0;
    if (supplied != 1) continue;
    sediment.sediment_supply_ratio(k) = items.real("RATIO_ES");
    for (int i = 1; i <= open_boundaries.open_boundary_node_count(k); ++i) {
      ++supply.count;
      supply.node(supply.count) = open_boundaries.open_boundary_nodes(k, i);
      supply.ratio(supply.count) = sediment.sediment_supply_ratio(k);
    }
  }
}

void read_suspended_boundary_settings() {
  SuspendedBoundarySettings& settings = sediment.suspended_boundary_settings;
  const int count = open_boundaries.open_boundary_count;
  for (int k = 1; k <= count; ++k) {
    const BoundaryItems items{k};
    for (int q = 1; q <= sediment.class_count; ++q) settings.class_values(k, q) = 0.0;
    const int type = items.integer("IPON_SUS");
    settings.type(k) = type;
    if (type == 1) {
      const int rows = items.rows("VVS_ES");
      check_capacity("ROWS OF VVS_ES OF OPEN BOUNDARY " + str(k), rows, max_classes);
      items.column("VVS_ES", "VVS_ID", rows);
      const std::vector<double> values = items.column("VVS_ES", "VSS_ES", rows);
      for (int q = 1; q <= rows; ++q) {
        settings.class_values(k, q) = values[static_cast<std::size_t>(q - 1)];
      }
    } else if (type == 2) {
      settings.coefficient(k) = items.real("QPS_SS");
      settings.exponent(k) = items.integer("IQS_SS");
      // The rating takes 10^IQS_SS in single precision, which overflows above 10^38.
      if (settings.exponent(k) > 38) {
        refuse_input({"OPEN BOUNDARY " + str(k) + " : IQS_SS = " + str(settings.exponent(k)) +
                      " MUST NOT EXCEED 38"});
      }
    } else if (type == 3) {
      const int appointed = items.integer("LINN_ES");
      if (appointed < 1 || appointed > count) {
        refuse_input({"OPEN BOUNDARY " + str(k) + " : LINN_ES = " + str(appointed) +
                      " IS NO OPEN BOUNDARY (1 TO " + str(count) + ")"});
      }
      settings.appointed_boundary(k) = appointed;
      settings.ratio(k) = items.real("RATIO_SS");
    }
  }
}

void release_grouped_input() { work = GroupedInputWork{}; }

}  // namespace flow2d
