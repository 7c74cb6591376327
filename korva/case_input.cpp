// Case input: fault segments (from the conditions or a fault-segment file), the grid and
// its depths, the grid spacing, the time step and the ghost ring of the node arrays.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "initial_state.h"
#include "korva_state.h"
#include "boundaries.h"
#include "neltolib.h"
#include "source_terms.h"
#include "text_format.h"

namespace korva {

void FaultSegments::add_from_input_units(const double (&v)[9]) {
  longitude.push_back(v[0] * degree_to_radian);
  latitude.push_back(v[1] * degree_to_radian);
  length.push_back(v[2]);
  width.push_back(v[3]);
  slip.push_back(v[4] / 1000.0);
  strike.push_back(v[5] * degree_to_radian);
  dip.push_back(v[6] * degree_to_radian);
  rake.push_back(v[7] * degree_to_radian);
  depth.push_back(v[8]);
}

namespace {

// The nine numbers of a segment, in the order of a row of the fault-segment file.
constexpr std::string_view segment_columns =
    "longitude, latitude, length, width, slip, strike, dip, rake, depth";

// The values of a line: tokens between blanks, tabs, carriage returns and commas; whether
// each is a number is for the record reader to say.
std::vector<std::string_view> values_of(std::string_view line) {
  std::vector<std::string_view> values;
  std::size_t start = 0;
  bool in_value = false;
  for (std::size_t k = 0; k <= line.size(); ++k) {
    const char c = k < line.size() ? line[k] : ' ';
    const bool separator = c == ' ' || c == '\t' || c == '\r' || c == ',';
    if (!separator && !in_value) start = k;
    if (separator && in_value) values.push_back(line.substr(start, k - start));
    in_value = !separator;
  }
  return values;
}

// Whether a value reads as a number, as the record reader reads one.
bool is_number(std::string_view value) {
  std::istringstream in{std::string(value)};
  try {
    return textfmt::RecordReader(in).read(1).has_value();
  } catch (const textfmt::RecordError&) {
    return false;
  }
}

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// The next line of a text file, without its line end; false at the end of the file. A line
// ends at LF, at CR LF, or at a lone CR (the line end of older desktop systems, which some
// spreadsheet exports still write).
bool read_line(std::istream& in, std::string& line) {
  line.clear();
  int c = in.get();
  if (c == std::char_traits<char>::eof()) return false;
  while (c != std::char_traits<char>::eof() && c != '\n' && c != '\r') {
    line += static_cast<char>(c);
    c = in.get();
  }
  if (c == '\r' && in.peek() == '\n') in.get();
  return true;
}

// A byte-order mark that some editors put before the first line of a UTF-8 text file.
constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

// The lines of one segment as they stand in the file: from its first line that is not blank
// through the line that brings its values to nine (or the end of the file).
struct SegmentLines {
  std::string text;             // the lines, each ended by '\n', blank ones inside included
  long first_line = 0;          // line number of the first line
  long last_line = 0;           // line number of the last line that holds values
  std::size_t values = 0;       // values on all its lines, those after the ninth included
  std::size_t last_values = 0;  // values on its last line
  std::string last_text;        // its last line that holds values
};

// The fault-segment file, read as its format allows: nine numbers a segment (longitude,
// latitude, length, width, slip, strike, dip, rake, depth), separated by blanks, tabs, line
// ends or a single comma (a line ends at LF, CR LF or a lone CR); every segment starts on a
// new line; values after the ninth on that line are ignored (a label column), and a segment
// whose values do not fit on its first line continues on the next ones. Blank lines are
// skipped and a byte-order mark at the start of the file is passed over. Refused, with the
// file and the line named: a value that is not a finite number, an empty value between two
// commas, a segment cut short by the end of the file, and a segment completed from a later
// line that leaves numbers over on that line (a short row: read on, it would take the next
// row's first values and drop the rest of that row, and with it a segment); a label after
// them is ignored there too. A missing or unopenable file is refused when opened.
class SegmentFile {
public:
  explicit SegmentFile(const std::filesystem::path& path) : path_(path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      throw FaultFileError{"Fault conditions file not found: " + path.string()};
    }
    if (!std::filesystem::is_regular_file(path, ec)) {
      throw FaultFileError{"Fault conditions file cannot be opened: " + path.string()};
    }
    in_.open(path);
    if (!in_) {
      throw FaultFileError{"Fault conditions file cannot be opened: " + path.string()};
    }
  }

  // The lines of the next segment, or nothing at the end of the file.
  std::optional<SegmentLines> next_lines() {
    SegmentLines segment;
    std::string line;
    while (segment.values < 9 && read_line(in_, line)) {
      ++line_number_;
      if (line_number_ == 1 && line.starts_with(utf8_byte_order_mark)) {
        line.erase(0, utf8_byte_order_mark.size());
      }
      if (is_blank(line)) {
        if (segment.first_line != 0) segment.text += '\n';
        continue;
      }
      if (segment.first_line == 0) segment.first_line = line_number_;
      segment.last_line = line_number_;
      segment.last_values = values_of(line).size();
      segment.last_text = line;
      segment.values += segment.last_values;
      segment.text += line;
      segment.text += '\n';
    }
    if (segment.first_line == 0) return std::nullopt;
    return segment;
  }

  // The nine numbers of the next segment; nothing at the end of the file. A segment that
  // cannot be read throws FaultFileError naming the file and the line.
  std::optional<std::array<double, 9>> next() {
    const std::optional<SegmentLines> segment = next_lines();
    if (!segment) return std::nullopt;
    const std::string file = " in " + path_.string() + " at line ";
    const std::string where = file + std::to_string(segment->first_line);
    const std::string columns = "a segment is nine numbers (" + std::string(segment_columns) +
                                ") starting on a new line";
    std::istringstream lines(segment->text);
    textfmt::RecordReader reader(lines, {.refuse_empty_values = true, .finite_only = true});
    std::optional<std::vector<double>> record;
    try {
      record = reader.read(9);
    } catch (const textfmt::RecordError& e) {
      if (!e.end_of_file()) {
        throw FaultFileError{"Unreadable fault segment" + file +
                             std::to_string(segment->first_line + e.line() - 1)};
      }
    }
    if (!record) {
      throw FaultFileError{"Fault segment" + where + " holds " + values_text(segment->values) +
                           ": the file ends before its nine numbers; " + columns};
    }
    const std::size_t first_values = segment->values - segment->last_values;
    if (segment->last_line != segment->first_line && numbers_left_over(*segment, first_values)) {
      throw FaultFileError{
          "Fault segment" + where + " holds " + values_text(first_values) +
          " and is completed from line " + std::to_string(segment->last_line) + ", which holds " +
          values_text(segment->last_values) + ": the " + std::to_string(segment->values - 9) +
          " left over would be lost (is line " + std::to_string(segment->first_line) +
          " short of a value?); " + columns};
    }
    std::array<double, 9> values{};
    std::copy(record->begin(), record->end(), values.begin());
    return values;
  }

private:
  // Whether the line that completes a segment begun on an earlier line holds numbers after
  // the ones the segment takes (a label after them is ignored, as after a ninth number).
  static bool numbers_left_over(const SegmentLines& segment, std::size_t first_values) {
    const std::vector<std::string_view> values = values_of(segment.last_text);
    for (std::size_t k = 9 - first_values; k < values.size(); ++k) {
      if (is_number(values[k])) return true;
    }
    return false;
  }

  static std::string values_text(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " value" : " values");
  }

  std::filesystem::path path_;
  std::ifstream in_;
  long line_number_ = 0;
};

}  // namespace

int count_fault_segments(const std::filesystem::path& path) {
  SegmentFile reader(path);
  int n = 0;
  while (reader.next_lines()) ++n;
  return n;
}

FaultSegments read_fault_segments(const std::filesystem::path& path, int count) {
  SegmentFile reader(path);
  FaultSegments segments;
  for (int k = 1; k <= count; ++k) {
    const auto record = reader.next();
    if (!record) {
      throw FaultFileError{"Fault conditions file ended before segment " + std::to_string(k) +
                           ": " + path.string()};
    }
    double values[9];
    std::copy(record->begin(), record->end(), values);
    segments.add_from_input_units(values);
  }
  return segments;
}

namespace {

[[noreturn]] void input_error(const std::string& message) { stop_run(1, {message}); }

// The refusal of a condition: its key, the host library's reason, and what it should hold.
[[noreturn]] void condition_error(std::string_view key, std::string_view problem,
                                  std::string_view meaning) {
  input_error("Condition \"" + std::string(key) + "\" " + std::string(problem) + ": " +
              std::string(meaning));
}

std::string shortest_text(double value) {
  std::ostringstream text;
  text.precision(std::numeric_limits<double>::max_digits10);
  text << value;
  return text.str();
}

}  // namespace

int read_integer_condition(std::string_view key, std::string_view meaning) {
  int value = 0;
  int ier = 0;
  CG_NELTO_READ_INTEGER_F(key, value, ier);
  if (ier == 0) return value;
  const std::string problem(NELTO_READ_PROBLEM());
  // A case file may give a whole number with a decimal point: stored as a real, it is read as
  // that whole number; a fraction, or a value beyond the integers, is refused.
  double real = 0.0;
  int real_ier = 0;
  CG_NELTO_READ_REAL_F(key, real, real_ier);
  if (real_ier == 0) {
    if (std::isfinite(real) && real == std::trunc(real) &&
        real >= std::numeric_limits<int>::min() && real <= std::numeric_limits<int>::max()) {
      return static_cast<int>(real);
    }
    condition_error(key, "has the wrong type",
                    std::string(meaning) + ", a whole number, not " + shortest_text(real));
  }
  condition_error(key, problem.empty() ? std::string_view("cannot be read") : std::string_view(problem),
                  std::string(meaning) + ", a whole number");
}

double read_real_condition(std::string_view key, std::string_view meaning) {
  double value = 0.0;
  int ier = 0;
  CG_NELTO_READ_REAL_F(key, value, ier);
  if (ier != 0) {
    const std::string_view problem = NELTO_READ_PROBLEM();
    condition_error(key, problem.empty() ? std::string_view("cannot be read") : problem,
                    std::string(meaning) + ", a real");
  }
  if (!std::isfinite(value)) {
    condition_error(key, "is not a finite number",
                    std::string(meaning) + ", not " + shortest_text(value));
  }
  return value;
}

namespace {

FaultSegments segments_from_conditions() {
  static constexpr std::array<std::string_view, 9> keys1 = {
      "Longitude", "Latitude", "Length", "Width", "Slip", "Strike", "Dip", "Rake", "Depth"};
  static constexpr std::array<std::string_view, 9> keys2 = {"Longitude2", "Latitude2", "Length2",
                                                            "Width2",     "Slip2",     "Strike2",
                                                            "Dip2",       "Rake2",     "Depth2"};
  static constexpr std::array<std::string_view, 9> meanings = {
      "the longitude of the fault origin in degrees",
      "the latitude of the fault origin in degrees",
      "the fault length along strike in km",
      "the fault width down dip in km",
      "the slip in m",
      "the strike in degrees",
      "the dip in degrees",
      "the rake in degrees",
      "the depth of the fault's lower edge in km"};
  FaultSegments segments;
  int segment = 0;
  for (const auto* keys : {&keys1, &keys2}) {
    ++segment;
    double values[9] = {};
    for (std::size_t f = 0; f < keys->size(); ++f) {
      values[f] = read_real_condition(
          (*keys)[f], std::string(meanings[f]) + " of fault segment " + std::to_string(segment));
    }
    segments.add_from_input_units(values);
  }
  return segments;
}

FaultSegments segments_from_file() {
  std::vector<char> buffer(fault_file_name_length, ' ');
  int ier = 0;
  CG_NELTO_READ_STRING_F("FaultConditions", buffer, ier);
  if (ier != 0) {
    const std::string_view problem = NELTO_READ_PROBLEM();
    constexpr std::string_view meaning = "the name of the fault-segment file, text";
    if (problem == "is longer than the buffer") {
      condition_error("FaultConditions", "is longer than 200 characters", meaning);
    }
    condition_error("FaultConditions", problem.empty() ? "cannot be read" : problem, meaning);
  }
  std::string name(buffer.begin(), buffer.end());
  name.erase(name.find_last_not_of(' ') + 1);
  fault_file_name = name;

  std::filesystem::path path(name);
  if (name.empty()) {
    input_error("Fault conditions file not given (\"FaultConditions\" is blank)");
  }
  if (path.is_relative()) path = project_folder / path;
  try {
    // A missing or unopenable file stops the run before the lines that report the open.
    SegmentFile probe(path);
  } catch (const FaultFileError& e) {
    input_error(e.message);
  }
  print_line({"Reading Fault Conditions"});
  try {
    const int n = count_fault_segments(path);
    // A file without a segment leaves the sea floor still: the run starts from a sea at rest.
    print_line({"Total segments", static_cast<std::int64_t>(n)});
    return read_fault_segments(path, n);
  } catch (const FaultFileError& e) {
    input_error(e.message);
  }
}

// Echo of the segments in internal units; stops at the first implausible one, which is
// only a warning.
void echo_segments(const FaultSegments& s) {
  for (int k = 0; k < s.count(); ++k) {
    print_line(
        {s.longitude[k], s.latitude[k], s.slip[k], s.strike[k], s.dip[k], s.rake[k], s.depth[k]});
    if (std::fabs(s.dip[k]) >= half_pi || s.depth[k] < 0.0) {
      print_line({"Parameter Error!!!"});
      break;
    }
  }
}

// A longitude in degrees, to ten significant digits (the input's value, not the last bits of
// its conversion to radians and back).
std::string degree_text(double degrees) {
  std::ostringstream text;
  text.precision(10);
  text << degrees;
  return text.str();
}

// The first segment whose longitude is below the minimum longitude (0.0573 degrees) ends the
// segment list, as stored fault files expect: the console says so and how many segments act
// (none when it is the first: the sea starts still). A longitude west of Greenwich that ends
// the list while segments follow it, or before any segment acts, was meant as a place on the
// map: refused, with its value from 0 to 360 degrees.
void check_segment_list_end(const FaultSegments& s) {
  int used = 0;
  while (used < s.count() && !(s.longitude[static_cast<std::size_t>(used)] < minimum_longitude)) {
    ++used;
  }
  if (used == s.count()) return;
  const double degrees = s.longitude[static_cast<std::size_t>(used)] / degree_to_radian;
  const std::string segment = "Fault segment " + std::to_string(used + 1) + " (longitude " +
                              degree_text(degrees) + " degrees)";
  const std::string rule = "a longitude below 0.0573 degrees ends the segment list";
  const std::string west =
      degrees < 0.0 ? "; give longitudes from 0 to 360 degrees (" + degree_text(degrees) +
                          " is " + degree_text(degrees + 360.0) + ")"
                    : std::string();
  if (degrees < 0.0 && used + 1 < s.count()) {
    const std::string after = used + 2 == s.count()
                                  ? "segment " + std::to_string(s.count())
                                  : "segments " + std::to_string(used + 2) + " to " +
                                        std::to_string(s.count());
    input_error(segment + " lies west of Greenwich and " + rule + ", so " + after +
                " after it would not act" + west);
  }
  if (used == 0 && degrees < 0.0) {
    input_error(segment + ": " + rule + ", so no fault segment acts" + west);
  }
  print_line({segment + " ends the segment list (" + rule + "): " + std::to_string(used) +
              " of " + std::to_string(s.count()) + " segments used" +
              (used == 0 ? "; the sea starts still" : "")});
}

// Grid spacing from the first nodes, and the checks the scheme needs: positive, finite
// spacings and latitudes strictly between the poles, ghost rows included.
void check_grid(const std::vector<double>& x, const std::vector<double>& y) {
  const auto at = [](const std::vector<double>& a, int i, int j) {
    return a[static_cast<std::size_t>(i - 1) +
             static_cast<std::size_t>(ni) * static_cast<std::size_t>(j - 1)];
  };
  const double spacing_lon = (at(x, 2, 1) - at(x, 1, 1)) * degree_to_radian;
  const double spacing_lat = (at(y, 1, 2) - at(y, 1, 1)) * degree_to_radian;
  if (!(std::isfinite(spacing_lon) && spacing_lon > 0.0 && std::isfinite(spacing_lat) &&
        spacing_lat > 0.0)) {
    stop_run(1, {"Grid error: the longitude and latitude spacings must be positive, dx=",
                 spacing_lon, ", dy=", spacing_lat});
  }
  for (int i = 1; i <= ni; ++i) {
    for (int j = 1; j <= nj; ++j) {
      double lat = at(y, i, j) * degree_to_radian;
      if (j == 1) lat = std::min(lat, lat - spacing_lat);
      if (j == nj) lat = std::max(lat, lat + spacing_lat);
      if (!(std::fabs(lat) < half_pi) || !std::isfinite(at(x, i, j))) {
        input_error("Grid error: latitudes must lie between the poles, ghost ring included");
      }
    }
  }
}

// Where a cell lies, for the console: "at latitude 84.6 N (node 1, 31, 4000 m deep) the cells
// are 0.1 km wide".
std::string place_text(int i, int j) {
  const double degrees = node_lat(i, j) / degree_to_radian;
  std::ostringstream text;
  text.precision(4);
  text << "at latitude " << std::fabs(degrees) << (degrees < 0.0 ? " S" : " N") << " (node " << i
       << ", " << j << ", " << 1000.0 * water_depth(i, j) << " m deep) the cells are "
       << earth_radius * std::cos(node_lat(i, j)) * dlon << " km wide";
  return text.str();
}

// The time step's console line when it is shortened: from what to what, where and why.
void say_step_shortened(double from, double to, int i, int j, const std::string& why) {
  std::ostringstream text;
  text.precision(4);
  text << "Time step shortened from " << from << " to " << to << ": " << place_text(i, j)
       << " and " << why << ", so \"Maxstp\" steps cover less time";
  print_line({text.str()});
}

// The step `dt` as it is wherever the long wave stays within the scheme's stable limit in
// every wet cell. The step takes the cell width along latitude as R dlon at every latitude,
// and the width R cos(latitude) dlon shrinks toward the poles: where the Courant number
// passes the limit (about 84 degrees on a grid of equal spacings in deep water), the step is
// shortened to the Courant number shortened_step_courant in the worst cell, and the console
// says so, naming that cell's latitude. Needs node_lat and water_depth of the grid's nodes.
double stable_time_step(double dt) {
  double worst = 0.0;
  int worst_i = 0;
  int worst_j = 0;
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      if (!(water_depth(i, j) > dry_depth)) continue;
      const double courant = long_wave_courant(water_depth(i, j), node_lat(i, j), dt, dlon, dlat);
      if (courant > worst) {
        worst = courant;
        worst_i = i;
        worst_j = j;
      }
    }
  }
  if (!(worst > stable_courant_limit)) return dt;
  const double shortened = dt * (shortened_step_courant / worst);
  std::ostringstream why;
  why.precision(4);
  why << "the long wave's Courant number would be " << worst
      << ", beyond the scheme's stable limit of " << stable_courant_limit
      << "; the shorter step keeps it at " << shortened_step_courant;
  say_step_shortened(dt, shortened, worst_i, worst_j, why.str());
  return shortened;
}

// Every bed elevation must be a number: one that is not gives a depth that turns every
// value it meets into NaN.
void check_elevations(const std::vector<double>& elevation) {
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      const double e = elevation[static_cast<std::size_t>(i - 1) +
                                 static_cast<std::size_t>(ni) * static_cast<std::size_t>(j - 1)];
      if (!std::isfinite(e)) {
        input_error("Node attribute \"Elevation\" at node (" + std::to_string(i) + ", " +
                    std::to_string(j) + ") is not a finite number (" + shortest_text(e) +
                    "): the bed elevation of every node in m");
      }
    }
  }
}

// Node coordinates in radians, depths in km, the deepest point, the ghost columns and
// rows, the time step and the ghost ring of the depth.
void derive_grid_state(const std::vector<double>& x, const std::vector<double>& y,
                       const std::vector<double>& elevation) {
  const auto idx = [](int i, int j) {
    return static_cast<std::size_t>(i - 1) +
           static_cast<std::size_t>(ni) * static_cast<std::size_t>(j - 1);
  };
  dlon = (x[idx(2, 1)] - x[idx(1, 1)]) * degree_to_radian;
  dlat = (y[idx(1, 2)] - y[idx(1, 1)]) * degree_to_radian;

  double hmax = minimum_depth;
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      node_lon(i, j) = x[idx(i, j)] * degree_to_radian;
      node_lat(i, j) = y[idx(i, j)] * degree_to_radian;
      water_depth(i, j) = elevation[idx(i, j)] / (-1000.0);
      hmax = std::max(hmax, water_depth(i, j));
    }
    node_lon(0, j) = node_lon(1, j) - dlon;
    node_lat(0, j) = node_lat(1, j);
    node_lon(ni1, j) = node_lon(ni, j) + dlon;
    node_lat(ni1, j) = node_lat(ni, j);
  }
  for (int i = 0; i <= ni1; ++i) {
    node_lat(i, 0) = node_lat(i, 1) - dlat;
    node_lon(i, 0) = node_lon(i, 1);
    node_lat(i, nj1) = node_lat(i, nj) + dlat;
    node_lon(i, nj1) = node_lon(i, nj);
  }

  // Long-wave speed of the deepest water sets the step; near a pole, the east-west width of
  // the cells may set a shorter one.
  time_step_nd = stable_time_step(grid_time_step(hmax, dlon, dlat));
  print_line({"dx=", dlon, ", dy=", dlat, ", dt=", time_step_nd});

  for (int j = 1; j <= nj; ++j) {
    water_depth(0, j) = water_depth(1, j);
    water_depth(ni1, j) = water_depth(ni, j);
  }
  for (int i = 1; i <= ni; ++i) {
    water_depth(i, 0) = water_depth(i, 1);
    water_depth(i, nj1) = water_depth(i, nj);
  }
  water_depth(0, 0) = water_depth(1, 1);
  water_depth(0, nj1) = water_depth(1, nj);
  water_depth(ni1, 0) = water_depth(ni, 1);
  water_depth(ni1, nj1) = water_depth(ni, nj);
}

// A face of the sponge layer: the sponge's share of a velocity and the long wave's Courant
// number of its cells (the larger of those on the grid), both for a step of 1, whether it
// lies on the grid's edge (between an edge cell and a ghost cell), and the node it names.
struct SpongeFace {
  double share;
  double courant;
  bool edge;
  int i;
  int j;
};

bool on_grid(int i, int j) { return i >= 1 && i <= ni && j >= 1 && j <= nj; }

// Calls visit(latitude, i1, j1, i2, j2, sponge, viscosity) for every face of the sponge layer
// between two wet cells: the face's latitude, its two cells (the second inside the layer's
// ramp), the damping rate there and the eddy viscosity of the face's mean depth.
template <class Visit>
void for_each_wet_sponge_face(Visit visit) {
  const auto face = [&](double latitude, int i1, int j1, int i2, int j2) {
    const double h1 = water_depth(i1, j1);
    const double h2 = water_depth(i2, j2);
    if (!(h1 > dry_depth && h2 > dry_depth)) return;
    const double sponge = sponge_damping(i2, j2);
    if (sponge == 0.0) return;
    const double viscosity = face_viscosity((h1 + h2) * 0.5, sponge, damp, dlon, dlat);
    visit(latitude, i1, j1, i2, j2, sponge, viscosity);
  };
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni + 1; ++i) face(node_lat(i - 1, j), i - 1, j, i, j);
  }
  for (int j = 1; j <= nj + 1; ++j) {
    for (int i = 1; i <= ni; ++i) {
      face((node_lat(i, j) + node_lat(i, j - 1)) * 0.5, i, j - 1, i, j);
    }
  }
}

// Calls visit(face) for every face of the sponge layer between two wet cells.
template <class Visit>
void for_each_sponge_face(Visit visit) {
  const double dy = earth_radius * dlat;
  for_each_wet_sponge_face([&](double latitude, int i1, int j1, int i2, int j2, double sponge,
                               double viscosity) {
    const double dx = earth_radius * std::cos(latitude) * dlon;
    double courant = 0.0;
    for (const auto& [i, j] : {std::pair{i1, j1}, std::pair{i2, j2}}) {
      if (!on_grid(i, j)) continue;
      courant =
          std::max(courant, long_wave_courant(water_depth(i, j), node_lat(i, j), 1.0, dlon, dlat));
    }
    visit(SpongeFace{2.0 * sponge + viscosity * (4.0 / (dx * dx) + 4.0 / (dy * dy)), courant,
                     !(on_grid(i1, j1) && on_grid(i2, j2)), std::min(i2, ni), std::min(j2, nj)});
  });
}

// The depth's curvature over the width of the sponge layer relative to the depth, at a wet
// cell (i, j) of the grid, per km^2: the second differences of the depth between the cells
// `reach` cells away on either side, along longitude and along latitude, over the square of
// that distance, over the cell's depth; 0 where one of those cells is dry. Beyond the grid
// the depth is that of its edge, as in the ghost cells, so a bed that slopes up to the edge
// bends there. Over a bed deepening in equal ratios it is the depth's own curvature; a single
// step or bump of the bed, whose slope is the same on either side of it, counts little.
double relative_depth_curvature(int i, int j, int reach) {
  const auto depth = [](int a, int b) {
    return water_depth(std::clamp(a, 0, ni + 1), std::clamp(b, 0, nj + 1));
  };
  for (const auto& [a, b] : {std::pair{i, j}, std::pair{i - reach, j}, std::pair{i + reach, j},
                            std::pair{i, j - reach}, std::pair{i, j + reach}}) {
    if (!(depth(a, b) > dry_depth)) return 0.0;
  }
  const double h = water_depth(i, j);
  const double dx = earth_radius * std::cos(node_lat(i, j)) * dlon * reach;
  const double dy = earth_radius * dlat * reach;
  const double along_x = ((depth(i + reach, j) - h) - (h - depth(i - reach, j))) / (dx * dx);
  const double along_y = ((depth(i, j + reach) - h) - (h - depth(i, j - reach))) / (dy * dy);
  return (along_x + along_y) / h;
}

// The face of the sponge layer where the bed's curvature feeds the flow most against the
// layer's damping (sponge_curvature_ratio), that ratio, and the cell beside the face whose
// bed curves most.
struct CurvatureFace {
  double ratio = 0.0;
  int i = 0;
  int j = 0;
};
CurvatureFace worst_sponge_curvature() {
  CurvatureFace worst;
  for_each_wet_sponge_face([&](double, int i1, int j1, int i2, int j2, double sponge,
                               double viscosity) {
    for (const auto& [i, j] : {std::pair{i1, j1}, std::pair{i2, j2}}) {
      if (!on_grid(i, j)) continue;
      const double ratio =
          sponge_curvature_ratio(viscosity, relative_depth_curvature(i, j, dlayer), sponge);
      if (ratio > worst.ratio) worst = {ratio, i, j};
    }
  });
  return worst;
}

// A grid whose bed curves where the sponge layer's eddy viscosity holds the flow in step is
// refused before the first step: the growth it gives comes from the equations on the grid,
// not from the length of the step, so no shorter step keeps it in bounds.
void refuse_sponge_over_curved_bed() {
  const CurvatureFace worst = worst_sponge_curvature();
  if (!(worst.ratio > stable_sponge_curvature_ratio)) return;
  std::ostringstream text;
  text.precision(4);
  text << "Sponge layer error: " << place_text(worst.i, worst.j)
       << " and the bed curves inside the layer (a bed that slopes up to the grid's edge bends "
          "there): the layer's eddy viscosity, which holds the flow in step across such cells, "
          "feeds it "
       << worst.ratio << " times as fast as the layer's damping takes it away, beyond the "
       << "stable limit of " << stable_sponge_curvature_ratio
       << ", and the sea would grow with any time step; make the bed level or smooth within "
          "the layer, raise \"Damp\", use wider cells, or run without a layer (\"Dlayer\" 0)";
  input_error(text.str());
}

}  // namespace

void keep_sponge_stable() {
  if (dlayer <= 0 || damp <= 0.0) return;
  refuse_sponge_over_curved_bed();
  const double usual = time_step_nd;

  // The share alone must stay below 2: where it would not, the step keeps it at 1.8 on the
  // worst face.
  double worst = 0.0;
  SpongeFace worst_face{};
  for_each_sponge_face([&](const SpongeFace& f) {
    const double share = usual * f.share;
    if (share > worst) {
      worst = share;
      worst_face = f;
    }
  });
  const double shortened =
      worst > stable_sponge_limit ? usual * (shortened_step_sponge / worst) : usual;

  // With the long wave, the share and the Courant number draw on one budget on every face: a
  // step that leaves it whole is kept; else the step brings the worst face to 1.8 of it.
  bool within_budget = true;
  for_each_sponge_face([&](const SpongeFace& f) {
    if (sponge_wave_budget(f.share, f.courant, f.edge, shortened) > stable_sponge_wave_budget) {
      within_budget = false;
    }
  });
  double step = shortened;
  std::optional<SpongeFace> binding;
  if (!within_budget) {
    for_each_sponge_face([&](const SpongeFace& f) {
      const double f_step = sponge_wave_step(f.share, f.courant, f.edge,
                                             shortened_sponge_wave_budget);
      if (f_step < step) {
        step = f_step;
        binding = f;
      }
    });
  }
  if (step == usual) return;
  std::ostringstream why;
  why.precision(4);
  if (!binding) {
    why << "the sponge layer's damping and eddy viscosity would take " << worst
        << " times a velocity in one step, beyond the scheme's stable limit of "
        << stable_sponge_limit << "; the shorter step keeps it at " << shortened_step_sponge;
    say_step_shortened(usual, step, worst_face.i, worst_face.j, why.str());
  } else {
    why << "the sponge layer's damping and eddy viscosity would take " << usual * binding->share
        << " times a velocity in one step where the long wave's Courant number is "
        << usual * binding->courant << ": together beyond the scheme's stable limit ("
        << (binding->edge ? "a + C^2 / 2 on the grid's edge" : "a + 2 C^2") << " = "
        << sponge_wave_budget(binding->share, binding->courant, binding->edge, usual)
        << ", at most " << stable_sponge_wave_budget << "); the shorter step keeps it at "
        << shortened_sponge_wave_budget;
    say_step_shortened(usual, step, binding->i, binding->j, why.str());
  }
  time_step_nd = step;
}

void setup_initial_state() {
  const int input_manner = read_integer_condition(
      "InputManner", "where the fault segments come from (2 or more: the file named by "
                     "\"FaultConditions\"; less: the conditions \"Longitude\" ... \"Depth2\")");
  print_line({"InputManner", static_cast<std::int64_t>(input_manner), std::int64_t{0}});
  int ier = 0;

  const FaultSegments segments =
      input_manner < 2 ? segments_from_conditions() : segments_from_file();
  echo_segments(segments);
  check_segment_list_end(segments);

  const std::size_t nodes = static_cast<std::size_t>(ni) * static_cast<std::size_t>(nj);
  std::vector<double> x(nodes, 0.0);
  std::vector<double> y(nodes, 0.0);
  std::vector<double> elevation(nodes, 0.0);
  CG_NELTO_GETGRIDCOORD2D_F(x, y, ier);
  if (ier != 0) input_error("Grid error: the node coordinates cannot be read");
  CG_NELTO_READ_GRID_REAL_NODE_F("Elevation", elevation, ier);
  if (ier != 0) {
    const std::string_view problem = NELTO_READ_PROBLEM();
    input_error("Node attribute \"Elevation\" " +
                std::string(problem.empty() ? "cannot be read" : problem) +
                ": the bed elevation of every node in m, reals");
  }

  check_grid(x, y);
  check_elevations(elevation);
  derive_grid_state(x, y, elevation);
  build_initial_surface(segments);
  // Fault values far out of range (a slip of 1e30 m) give a sea surface that is not finite,
  // or displaced by more than the earth's radius, which the first steps turn into NaN in
  // every record. So does a bed elevation far beyond any on earth beside the node, whose
  // depth slope moves the displaced sea floor up or down by as much.
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      if (std::fabs(eta(i, j)) < earth_radius) continue;
      const std::string surface =
          "give a sea surface that is not finite or beyond any range (node " + std::to_string(i) +
          ", " + std::to_string(j) + ")";
      for (const auto& [a, b] : {std::pair{i, j}, std::pair{i - 1, j}, std::pair{i + 1, j},
                                std::pair{i, j - 1}, std::pair{i, j + 1}}) {
        if (a < 1 || a > ni || b < 1 || b > nj) continue;
        const double metres = -1000.0 * water_depth(a, b);
        if (std::fabs(metres) > elevation_bound) {
          input_error("Node attribute \"Elevation\" at node (" + std::to_string(a) + ", " +
                      std::to_string(b) + ") is " + shortest_text(metres) +
                      " m, beyond any bed on earth: the depth slopes beside it " + surface +
                      "; the bed elevation of every node in m");
        }
      }
      input_error("Fault error: the fault segments " + surface +
                  ": a segment's slip, length, width or depth is out of range");
    }
  }
}

}  // namespace korva
