// A whole run through the real host layer on project files made by the host stand-in:
// console lines, result records and their times, cancel and lock handling.
#include <cgnslib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "held_lock.h"
#include "korva_state.h"
#include "korva_test_support.h"
#include "platform.h"

namespace {

namespace fs = std::filesystem;
using korva_test::ScratchDir;

// One thrust segment from the conditions; the second segment's longitude 0 ends the list.
std::string fault_conditions() {
  return "InputManner = 0\n"
         "Longitude = 142.05\nLatitude = 38.12\nLength = 12.0\nWidth = 8.0\n"
         "Slip = 3.0\nStrike = 0.0\nDip = 20.0\nRake = 90.0\nDepth = 1.0\n"
         "Longitude2 = 0.0\nLatitude2 = 0.0\nLength2 = 0.0\nWidth2 = 0.0\n"
         "Slip2 = 0.0\nStrike2 = 0.0\nDip2 = 0.0\nRake2 = 0.0\nDepth2 = 0.0\n"
         "Dlayer = 2\nDamp = 0\n";
}

std::string run_settings(int maxstp, int interval) {
  return "Maxstp = " + std::to_string(maxstp) + "\nInterval = " + std::to_string(interval) + "\n";
}

// Time step of a 1-arc-minute grid over 4000 m of water, in time units:
// (6370 / sqrt(4)) * sin(1/60 degree) / 10, about 0.09265 (0.936 s).
double expected_time_step() {
  return (6370.0 / 2.0) * std::sin((1.0 / 60.0) * 0.017453291681077746) / 10.0;
}

// Record time after n steps: the sum of the n steps times the time unit.
double record_time(int n) {
  double t = 0.0;
  for (int k = 0; k < n; ++k) t += expected_time_step();
  return t * 10.10152530670166;
}

std::vector<std::string> lines_starting(const std::string& output, const std::string& word) {
  std::vector<std::string> found;
  for (const auto& words : korva_test::words_of_lines(output)) {
    if (!words.empty() && words[0] == word) {
      std::string joined;
      for (const auto& w : words) joined += (joined.empty() ? "" : " ") + w;
      found.push_back(joined);
    }
  }
  return found;
}

// The first two nodes along i and along j of a project file's grid, read with the CGNS
// library: x(1,1), x(2,1), y(1,1), y(1,2) in degrees.
std::array<double, 4> first_nodes(const fs::path& project) {
  std::array<double, 4> nodes{};
  int fn = 0;
  if (cg_open(project.c_str(), CG_MODE_READ, &fn) != CG_OK) return nodes;
  char zone_name[33] = {};
  cgsize_t size[9] = {};
  cg_zone_read(fn, 1, 1, zone_name, size);
  const auto count = static_cast<std::size_t>(size[0] * size[1]);
  std::vector<double> x(count), y(count);
  cgsize_t rmin[2] = {1, 1}, rmax[2] = {size[0], size[1]};
  cg_coord_read(fn, 1, 1, "CoordinateX", CGNS_ENUMV(RealDouble), rmin, rmax, x.data());
  cg_coord_read(fn, 1, 1, "CoordinateY", CGNS_ENUMV(RealDouble), rmin, rmax, y.data());
  cg_close(fn);
  const auto ni = static_cast<std::size_t>(size[0]);
  return {x[0], x[1], y[0], y[ni]};
}

std::vector<double> numbers_of(const std::vector<std::string>& words, std::size_t from = 0) {
  std::vector<double> values;
  for (std::size_t k = from; k < words.size(); ++k) values.push_back(std::stod(words[k]));
  return values;
}

class RunControl : public testing::Test {
protected:
  fs::path make(int maxstp, int interval) {
    return korva_test::make_project(
        dir_.path(), korva_test::basin_case(14, 12, -4000.0,
                                            fault_conditions() + run_settings(maxstp, interval)));
  }
  void TearDown() override {
    platform::set_sleep_hook({});
    korva::test_hooks::close_status_hook = {};
  }

  ScratchDir dir_{"run_control"};
};

TEST(TimeStep, OneArcMinuteOverFourKilometres) {
  EXPECT_NEAR(expected_time_step(), 0.09265, 0.00001);
  EXPECT_NEAR(expected_time_step() * 10.10152530670166, 0.936, 0.001);
}

// A run of 300 steps over 4000 m of open sea on 61 x 31 nodes from 10 E and `south`, cells of
// `spacing` degrees, a sponge layer of `layer` cells with "Damp" 1 (none when 0), and the
// thrust `fault` (a fault-file line): the console, the usual step of the grid
// (6370 / sqrt(4)) sin(spacing) / 10, the step used (the "dt=" value), the largest |surface|
// in m of the records after the initial one, the spacings in radians, and the record times.
struct OpenSeaRun {
  std::string output;
  double usual = 0.0;
  double dt = 0.0;
  std::vector<double> times;
  double highest = 0.0;
  double dlon = 0.0;
  double dlat = 0.0;
};
OpenSeaRun open_sea_run(const std::string& name, double south, double spacing, int layer,
                        const std::string& fault) {
  ScratchDir dir("open_sea_" + name);
  testing_support::write_file(dir / "faults.txt", fault);
  std::ostringstream toml;
  toml << "[conditions]\nInputManner = 2\nFaultConditions = \"faults.txt\"\nMaxstp = 300\n"
          "Interval = 100\nDlayer = "
       << layer << "\nDamp = " << (layer > 0 ? 1 : 0)
       << "\n[grid]\ntype = \"structured\"\nni = 61\nnj = 31\nx = { start = 10.0, step = "
       << spacing << " }\ny = { start = " << south << ", step = " << spacing
       << " }\n[node_attributes]\nElevation = -4000.0\n";
  const fs::path project = korva_test::make_project(dir.path(), toml.str());
  const auto run = korva_test::run_in_process({project.string()});
  EXPECT_EQ(run.status, 0) << run.output;
  OpenSeaRun result;
  result.output = run.output;
  const auto nodes = first_nodes(project);
  result.dlon = (nodes[1] - nodes[0]) * 0.017453291681077746;
  result.dlat = (nodes[3] - nodes[2]) * 0.017453291681077746;
  result.usual = (6370.0 / std::sqrt(4.0)) * std::sin(std::min(result.dlon, result.dlat)) / 10.0;
  for (const auto& words : korva_test::words_of_lines(run.output)) {
    if (words.size() == 8 && words[0] == "dx=") result.dt = std::stod(words[7]);
  }
  result.times = korva_test::read_records(project).times;
  EXPECT_EQ(result.times.size(), 4u);
  for (int r = 2; r <= 4; ++r) {
    const auto surface = korva_test::read_field(project, r, "SElevation");
    EXPECT_EQ(surface.size(), 61u * 31u) << "record " << r;
    for (const double e : surface) result.highest = std::max(result.highest, std::fabs(e));
  }
  return result;
}

// A run that keeps the usual step: its records fall at 100 usual steps, nothing is said of a
// shorter step, and the sea stays bounded.
void expect_usual_step(const OpenSeaRun& run) {
  EXPECT_EQ(run.dt, run.usual);
  ASSERT_EQ(run.times.size(), 4u);
  EXPECT_NEAR(run.times[1], 100 * run.usual * 10.10152530670166, 1e-9);
  EXPECT_EQ(run.output.find("shortened"), std::string::npos) << run.output;
  EXPECT_LT(run.highest, 1.0);
}

// A run whose step was shortened: its records fall before `fraction` of 100 usual steps, the
// console holds each of `said`, and the sea stays bounded.
void expect_shortened_step(const OpenSeaRun& run, double fraction,
                           std::initializer_list<const char*> said) {
  ASSERT_EQ(run.times.size(), 4u);
  EXPECT_LT(run.times[1], fraction * 100 * run.usual * 10.10152530670166);
  for (const char* text : said) EXPECT_NE(run.output.find(text), std::string::npos) << run.output;
  EXPECT_LT(run.highest, 1.0);
}

// Cells of 0.02 degrees up to 84.6 N, a 5 m thrust. The usual step takes the east-west cell
// width as R dlon; at 84.6 N it is R cos(84.6) dlon, a tenth of that, and the long wave's
// Courant number, 0.1 x sqrt(1 / cos^2 + 1), passes 1: the northern rows grew to a kilometre
// and NaN within 100 steps. The step is now shortened to the Courant number 0.9 there, said
// on the console, and the wave decays. Two degrees further south the step stays the usual
// one, bit for bit, and nothing is said.
TEST(TimeStep, ShortenedWhereTheLongWaveWouldOutrunTheCellsNearThePole) {
  const auto north = open_sea_run("north", 84.0, 0.02, 0, "10.6 84.3 10 8 5 10 30 90 10\n");
  const double width = 6370.0 * std::cos(84.6 * 0.017453291681077746) * north.dlon;
  const double courant = 2.0 * north.usual *
                         std::sqrt(1.0 / (width * width) + 1.0 / std::pow(6370.0 * north.dlat, 2));
  EXPECT_GT(courant, 1.0);
  EXPECT_NEAR(north.dt, north.usual * 0.9 / courant, 1e-6 * north.usual);
  EXPECT_NE(north.output.find(" Time step shortened from 0.1112 to "), std::string::npos)
      << north.output;
  EXPECT_NE(north.output.find(": at latitude 84.6 N (node 1, 31, 4000 m deep)"),
            std::string::npos)
      << north.output;
  EXPECT_LT(north.highest, 1.0);

  expect_usual_step(open_sea_run("south", 82.0, 0.02, 0, "10.6 82.3 10 8 5 10 30 90 10\n"));
}

// Cells of 0.001 degrees (110 m) at 78 N with a sponge layer of 5 cells: the floor of the
// layer's eddy viscosity does not shrink with the cells, and across cells 23 m wide the
// forward stage took 2.6 times a velocity in one step: NaN within 100 steps. The step is now
// shortened for it once the sponge settings are read, said on the console, and the run stays
// bounded; at 40 N the same grid keeps the usual step, bit for bit.
TEST(TimeStep, ShortenedWhereTheSpongeWouldOutgrowNarrowCells) {
  const std::string fault = "10.03 78.015 2 2 5 10 30 90 3\n";
  expect_shortened_step(open_sea_run("sponge_north", 78.0, 0.001, 5, fault), 0.9,
                        {" Time step shortened from 0.005559 to ",
                         "the sponge layer's damping and eddy viscosity would take 2.6"});

  expect_usual_step(
      open_sea_run("sponge_south", 40.0, 0.001, 5, "10.03 40.015 2 2 5 10 30 90 3\n"));
}

// Cells of 0.1 degrees reaching 81.5 N with a sponge layer of 10 cells and "Damp" 1: on the
// northern faces of the layer the sponge takes 1.15 times a velocity in one step and the long
// wave's Courant number is 0.68, each under its own limit (2 and 1), but in the
// forward-backward stage they share one budget, a + 2 C^2 <= 2, which they pass (2.09): the
// layer grew the sea to some 200 m within 300 steps, with exit 0. The step is now shortened
// for the two together, said on the console, and the sea stays bounded. Reaching 81.0 N the
// sum is 1.99: the usual step, bit for bit, and nothing said (that grid stays calm).
TEST(TimeStep, ShortenedWhereTheSpongeAndTheLongWaveTogetherWouldGrow) {
  expect_shortened_step(
      open_sea_run("sponge_wave_north", 78.5, 0.1, 10, "13.0 80.0 10 10 5 10 30 90 10\n"), 0.95,
      {" Time step shortened from 0.5559 to ", "at latitude 81.5 N",
       "where the long wave's Courant number is 0.68",
       "together beyond the scheme's stable limit (a + 2 C^2 = 2.0"});

  expect_usual_step(
      open_sea_run("sponge_wave_south", 78.0, 0.1, 10, "13.0 79.5 10 10 5 10 30 90 10\n"));
}

// On the grid's edge a face couples with one cell only: there the budget is a + C^2 / 2 <= 2.
// Cells of 0.163 degrees (18 km) reaching 45 N, a layer of 10 cells with "Damp" 1: the sponge
// takes 1.995 times a velocity in one step on the outermost faces, just under its own limit
// of 2, and with C = 0.17 the edge's budget passes 2 (2.01): the corner and sides grew to
// some 100 m in 3000 steps. The step is now shortened; cells of 0.16 degrees (budget 1.97,
// calm for 30000 steps) keep the usual step.
TEST(TimeStep, ShortenedWhereTheSpongeWouldOutgrowTheGridsEdge) {
  const std::string fault = "15.0 42.0 60 40 5 10 30 90 30\n";
  expect_shortened_step(open_sea_run("sponge_edge_mid", 40.0, 0.163, 10, fault), 0.95,
                        {"(a + C^2 / 2 on the grid's edge = 2.0"});

  expect_usual_step(open_sea_run("sponge_edge_calm", 40.0, 0.16, 10, fault));
}

// A sponge layer over a bed that deepens in equal ratios (1.1 between neighbours) near the
// pole, 41 x 41 nodes, "Dlayer" 10: across cells a few metres wide the layer's eddy viscosity
// holds the flow in step, and where the bed curves the continuity's depth-slope term fed it:
// the sea grew from 10 m to 68 m with exit 0, or broke down, whatever the step (the same
// growth at a tenth of it). Such grids are now refused before the first step, naming the
// place, and leave no record; gentle ramps, a level bed, a shelf edge on fine cells and runs
// without the layer's damping go on and stay within their initial height.
TEST(TimeStep, SpongeOverACurvingBedNearThePoleIsRefusedOrStaysBounded) {
  struct Case {
    const char* name;
    double south;    // latitude of the first row, degrees
    double spacing;  // degrees, both ways
    double west;     // depth in m of the westmost column; it changes in equal ratios to...
    double east;     // ... the depth of the eastmost column
    int step_at;     // or, when not 0, the column from which the depth is `east`
    int damp;
    const char* refusal;  // words of the refusal, or nullptr for a run that goes on
  };
  const Case cases[] = {
      {"ramp, 0.01 degrees to 89.5 N", 89.1, 0.01, 80, 4000, 0, 1,
       "Sponge layer error: at latitude 89.5 N (node 1, 41, 80 m deep) the cells are 0.009702 "
       "km wide and the bed curves inside the layer"},
      {"reversed ramp, 0.01 degrees to 89.5 N", 89.1, 0.01, 4000, 80, 0, 1,
       "Sponge layer error: at latitude 89.5 N (node 41, 41, 80 m deep)"},
      {"ramp, 0.002 degrees to 87 N", 86.92, 0.002, 80, 4000, 0, 1, "Sponge layer error:"},
      {"ramp, 0.002 degrees to 89.5 N, Damp 5", 89.42, 0.002, 80, 4000, 0, 5,
       "Sponge layer error:"},
      {"ramp without the layer's damping", 89.1, 0.01, 80, 4000, 0, 0, nullptr},
      {"level bed, 0.01 degrees to 89.5 N", 89.1, 0.01, 4000, 4000, 0, 1, nullptr},
      {"gentle ramp, 0.01 degrees to 89.5 N", 89.1, 0.01, 3000, 4000, 0, 1, nullptr},
      {"ramp, 0.002 degrees to 87 N, Damp 5", 86.92, 0.002, 200, 4000, 0, 5, nullptr},
      // A step of the bed inside the layer, whose slope is the same on either side of it, is
      // no curving bed.
      {"shelf edge, 0.001 degrees at 40 N", 40.0, 0.001, 100, 500, 5, 1, nullptr},
  };
  constexpr int n = 41;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("sponge_curved_bed");
    std::ostringstream elevation;
    elevation.precision(17);
    for (int j = 1; j <= n; ++j) {
      for (int i = 1; i <= n; ++i) {
        const double depth = c.step_at != 0
                                 ? (i < c.step_at ? c.west : c.east)
                                 : c.west * std::pow(c.east / c.west, (i - 1) / (n - 1.0));
        elevation << -depth << "\n";
      }
    }
    testing_support::write_file(dir / "elevation.txt", elevation.str());
    // A small thrust in the middle of the grid.
    const double middle = c.south + 20 * c.spacing;
    std::ostringstream fault;
    fault << 140.0 + 15 * c.spacing << " " << middle << " "
          << 1110 * c.spacing * std::cos(middle * 0.017453291681077746) << " " << 1554 * c.spacing
          << " 5 0 30 90 " << 1110 * c.spacing << "\n";
    testing_support::write_file(dir / "faults.txt", fault.str());
    std::ostringstream toml;
    toml << "[conditions]\nInputManner = 2\nFaultConditions = \"faults.txt\"\nMaxstp = 150\n"
            "Interval = 50\nDlayer = 10\nDamp = "
         << c.damp << "\n[grid]\ntype = \"structured\"\nni = 41\nnj = 41\nx = { start = 140.0, "
         << "step = " << c.spacing << " }\ny = { start = " << c.south << ", step = " << c.spacing
         << " }\n[node_attributes]\nElevation = { file = \"elevation.txt\" }\n";
    const fs::path project = korva_test::make_project(dir.path(), toml.str());
    const auto run = korva_test::run_in_process({project.string()});
    const auto records = korva_test::read_records(project);
    ASSERT_TRUE(records.opened);
    if (c.refusal != nullptr) {
      EXPECT_EQ(run.status, 1) << run.output;
      EXPECT_NE(run.output.find(c.refusal), std::string::npos) << run.output;
      EXPECT_NE(run.output.find("the sea would grow with any time step"), std::string::npos)
          << run.output;
      EXPECT_EQ(run.output.find("KORVA is working"), std::string::npos) << run.output;
      EXPECT_EQ(records.times.size(), 0u);
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Sponge layer error"), std::string::npos) << run.output;
    ASSERT_EQ(records.times.size(), 4u);
    const auto highest = [&](int record) {
      double h = 0.0;
      for (const double e : korva_test::read_field(project, record, "SElevation")) {
        EXPECT_TRUE(std::isfinite(e));
        h = std::max(h, std::fabs(e));
      }
      return h;
    };
    const double initial = highest(1);
    EXPECT_GT(initial, 0.01);
    for (int r = 2; r <= 4; ++r) EXPECT_LE(highest(r), initial) << "record " << r;
  }
}

// "Maxstp" 0: only the initial record at time 0, holding the initial surface, velocities
// at rest and the bed elevation; the console lines come in their order.
TEST_F(RunControl, MaxstpZeroWritesInitialRecordOnly) {
  const fs::path project = make(0, 10);
  const auto run = korva_test::run_in_process({project.string()});
  EXPECT_EQ(run.status, 0) << run.output;

  const auto records = korva_test::read_records(project);
  ASSERT_TRUE(records.opened);
  ASSERT_EQ(records.times.size(), 1u);
  EXPECT_EQ(records.times[0], 0.0);
  ASSERT_EQ(records.solution_names.size(), 1u);

  const auto bed = korva_test::read_field(project, 1, "Elevation");
  ASSERT_EQ(bed.size(), 14u * 12u);
  for (double v : bed) EXPECT_DOUBLE_EQ(v, -4000.0);
  for (const char* name : {"VelocityX", "VelocityY"}) {
    const auto velocity = korva_test::read_field(project, 1, name);
    ASSERT_EQ(velocity.size(), 14u * 12u) << name;
    for (double v : velocity) EXPECT_EQ(v, 0.0) << name;
  }
  const auto surface = korva_test::read_field(project, 1, "SElevation");
  ASSERT_EQ(surface.size(), 14u * 12u);
  const double highest = *std::max_element(surface.begin(), surface.end());
  EXPECT_GT(highest, 0.01);  // metres of uplift from 3 m of reverse slip
  EXPECT_LT(highest, 3.0);

  // Console: grid size, input manner, one echoed segment per segment, the segment that ends
  // the list and how many act, the spacing line, then the start of the loop and nothing else.
  const auto lines = korva_test::words_of_lines(run.output);
  std::vector<std::string> first_words;
  for (const auto& w : lines) first_words.push_back(w.empty() ? "" : w[0]);
  ASSERT_GE(first_words.size(), 7u) << run.output;
  EXPECT_EQ(lines[0], (std::vector<std::string>{"i,j=", "14", "12"}));
  EXPECT_EQ(lines[1], (std::vector<std::string>{"InputManner", "0", "0"}));
  EXPECT_EQ(lines[2].size(), 7u);  // segment 1
  EXPECT_EQ(lines[3].size(), 7u);  // segment 2 (echoed, though it does not act)
  EXPECT_NE(run.output.find(" Fault segment 2 (longitude 0 degrees) ends the segment list (a "
                            "longitude below 0.0573 degrees ends the segment list): 1 of 2 "
                            "segments used\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(first_words[4], "Fault");
  EXPECT_EQ(first_words[5], "dx=");

  // The segment echo is in internal units: radians, slip and depth in km (longitude,
  // latitude, slip, strike, dip, rake, depth).
  const double deg = 0.017453291681077746;
  EXPECT_EQ(numbers_of(lines[2]), (std::vector<double>{142.05 * deg, 38.12 * deg, 3.0 / 1000.0,
                                                       0.0 * deg, 20.0 * deg, 90.0 * deg, 1.0}));
  // The spacing comes from the first two nodes in each direction; the time step is
  // (6370 / sqrt(hmax)) * sin(min(dlon, dlat)) / 10 with hmax the 4 km depth.
  const auto nodes = first_nodes(project);
  const double dlon = (nodes[1] - nodes[0]) * deg;
  const double dlat = (nodes[3] - nodes[2]) * deg;
  const double dt = (6370.0 / std::sqrt(4.0)) * std::sin(std::min(dlon, dlat)) / 10.0;
  ASSERT_EQ(lines[5].size(), 8u) << run.output;
  EXPECT_EQ(lines[5][0] + lines[5][2] + lines[5][3] + lines[5][5] + lines[5][6], "dx=,dy=,dt=");
  EXPECT_EQ(std::stod(lines[5][1]), dlon);
  EXPECT_EQ(std::stod(lines[5][4]), dlat);
  EXPECT_EQ(std::stod(lines[5][7]), dt);
  EXPECT_EQ(run.output.substr(run.output.rfind("KORVA")), "KORVA is working...\n");
  EXPECT_TRUE(lines_starting(run.output, "time").empty());
}

// "Maxstp" 25 with "Interval" 10: records after steps 10 and 20; the record times and the
// progress lines equal the sum of the steps times the time unit.
TEST_F(RunControl, RecordsEveryIntervalWithStepTimes) {
  const fs::path project = make(25, 10);
  const auto run = korva_test::run_in_process({project.string()});
  EXPECT_EQ(run.status, 0) << run.output;

  const auto records = korva_test::read_records(project);
  ASSERT_TRUE(records.opened);
  ASSERT_EQ(records.times.size(), 3u);
  EXPECT_EQ(records.solution_names.size(), 3u);
  EXPECT_EQ(records.times[0], 0.0);
  EXPECT_NEAR(records.times[1], record_time(10), 1e-9 * record_time(10));
  EXPECT_NEAR(records.times[2], record_time(20), 1e-9 * record_time(20));

  const auto progress = korva_test::words_of_lines(run.output);
  std::vector<std::vector<std::string>> time_lines;
  for (const auto& w : progress)
    if (!w.empty() && w[0] == "time") time_lines.push_back(w);
  ASSERT_EQ(time_lines.size(), 2u) << run.output;
  for (std::size_t k = 0; k < 2; ++k) {
    const auto& w = time_lines[k];
    ASSERT_GE(w.size(), 7u);
    EXPECT_NEAR(std::stod(w[1]), records.times[k + 1], 1e-5 * records.times[k + 1]);
    EXPECT_EQ(w[2], "s");
    EXPECT_EQ(w[3], "(");
    EXPECT_EQ(w[4], std::to_string(10 * (k + 1)));
    EXPECT_EQ(w[5], "/");
    EXPECT_EQ(w[6], "25");
  }
}

// A grid entirely on land: the deepest point stays at the single-precision 0.1 km that
// bounds the time step, and the bed elevation comes back as read.
TEST_F(RunControl, LandGridStepFromShallowestDepth) {
  const fs::path project = korva_test::make_project(
      dir_.path(), korva_test::basin_case(6, 5, 20.0, fault_conditions() + run_settings(10, 10)));
  const auto run = korva_test::run_in_process({project.string()});
  EXPECT_EQ(run.status, 0) << run.output;
  const double step = (6370.0 / std::sqrt(0.10000000149011612)) *
                      std::sin((1.0 / 60.0) * 0.017453291681077746) / 10.0;
  double t = 0.0;
  for (int k = 0; k < 10; ++k) t += step;
  const auto records = korva_test::read_records(project);
  ASSERT_EQ(records.times.size(), 2u);
  EXPECT_NEAR(records.times[1], t * 10.10152530670166, 1e-9 * t * 10.10152530670166);
  for (double v : korva_test::read_field(project, 2, "Elevation")) EXPECT_NEAR(v, 20.0, 1e-12);
}

// An "Interval" larger than "Maxstp" leaves only the initial record.
TEST_F(RunControl, LargeInterval) {
  struct Case {
    int maxstp, interval;
    std::size_t records;
  };
  for (const Case c : {Case{12, 13, 1}, Case{4, 5, 1}}) {
    SCOPED_TRACE(testing::Message() << "Maxstp " << c.maxstp << " Interval " << c.interval);
    const fs::path project = make(c.maxstp, c.interval);
    const auto run = korva_test::run_in_process({project.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(korva_test::read_records(project).times.size(), c.records);
  }
}

// Values the run settings and the fault list give a meaning run as that meaning, exit 0: a
// negative "Interval" -k records after every k steps (the records of k, bit for bit), a
// "Maxstp" below 1 takes no step (the initial record only), and a fault file with no segment,
// or whose first segment is an end marker (a longitude of 0 up to 0.0573 degrees), leaves
// the sea still: every record holds a flat sea at rest.
TEST_F(RunControl, ValuesWithADefinedMeaningRunAsThatMeaning) {
  struct Case {
    const char* name;
    std::string conditions;
    const char* faults;  // the fault file, nullptr for the segments from the conditions
    std::size_t records;
    const char* console;       // a console line the run must print (its words)
    const char* same_records;  // the case whose records these must equal, or nullptr
    bool still;                // every record a flat sea at rest
  };
  const std::string file = "InputManner = 2\nFaultConditions = \"faults.txt\"\n";
  const std::string sponge = "Dlayer = 2\nDamp = 0\n";
  const Case cases[] = {
      {"interval 6", fault_conditions() + run_settings(18, 6), nullptr, 4, "KORVA is working...",
       nullptr, false},
      {"interval -6", fault_conditions() + run_settings(18, -6), nullptr, 4,
       "Interval -6 acts as 6: a record after every 6 steps", "interval 6", false},
      {"interval 1", fault_conditions() + run_settings(4, 1), nullptr, 5, "KORVA is working...",
       nullptr, false},
      {"interval -1", fault_conditions() + run_settings(4, -1), nullptr, 5,
       "Interval -1 acts as 1: a record after every step", "interval 1", false},
      {"maxstp -5", fault_conditions() + run_settings(-5, 1), nullptr, 1,
       "Maxstp -5 is below 1: no time step is taken, the initial record is the only one",
       nullptr, false},
      {"empty fault file", file + sponge + run_settings(4, 2), "", 3,
       "Total segments 0", nullptr, true},
      {"blank fault file, CR line ends", file + sponge + run_settings(4, 2), "\r \r\r", 3,
       "Total segments 0", nullptr, true},
      {"end marker at longitude 0", file + sponge + run_settings(4, 2),
       "0 38.12 12 8 3 0 20 90 1\n142.05 38.12 12 8 3 0 20 90 1\n", 3,
       "Fault segment 1 (longitude 0 degrees) ends the segment list (a longitude below 0.0573 "
       "degrees ends the segment list): 0 of 2 segments used; the sea starts still",
       nullptr, true},
      {"end marker at 0.05 degrees", file + sponge + run_settings(4, 2),
       "0.05 38.12 12 8 3 0 20 90 1\n", 3,
       "Fault segment 1 (longitude 0.05 degrees) ends the segment list (a longitude below "
       "0.0573 degrees ends the segment list): 0 of 1 segments used; the sea starts still",
       nullptr, true},
      {"end marker from the conditions",
       "InputManner = 0\nLongitude = 0.0\nLatitude = 38.12\nLength = 12.0\nWidth = 8.0\n"
       "Slip = 3.0\nStrike = 0.0\nDip = 20.0\nRake = 90.0\nDepth = 1.0\n"
       "Longitude2 = 142.05\nLatitude2 = 38.12\nLength2 = 12.0\nWidth2 = 8.0\n"
       "Slip2 = 3.0\nStrike2 = 0.0\nDip2 = 20.0\nRake2 = 90.0\nDepth2 = 1.0\n" + sponge +
           run_settings(4, 2),
       nullptr, 3,
       "Fault segment 1 (longitude 0 degrees) ends the segment list (a longitude below 0.0573 "
       "degrees ends the segment list): 0 of 2 segments used; the sea starts still",
       nullptr, true},
  };
  std::map<std::string, fs::path> projects;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_.path() / ("case" + std::to_string(projects.size()));
    fs::create_directories(folder);
    if (c.faults != nullptr) testing_support::write_file(folder / "faults.txt", c.faults);
    const fs::path project = korva_test::make_project(
        folder, korva_test::basin_case(14, 12, -4000.0, c.conditions));
    const auto run = korva_test::run_in_process({project.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    const auto lines = korva_test::words_of_lines(run.output);
    EXPECT_NE(std::find(lines.begin(), lines.end(), korva_test::words_of_lines(c.console)[0]),
              lines.end())
        << run.output;
    const auto records = korva_test::read_records(project);
    ASSERT_EQ(records.times.size(), c.records) << run.output;
    EXPECT_EQ(records.times[0], 0.0);
    for (int r = 1; r <= static_cast<int>(c.records); ++r) {
      for (const char* name : {"SElevation", "VelocityX", "VelocityY"}) {
        const auto field = korva_test::read_field(project, r, name);
        ASSERT_EQ(field.size(), 14u * 12u) << name;
        if (c.still) {
          for (double v : field) ASSERT_EQ(v, 0.0) << name << " record " << r;
        }
        if (c.same_records != nullptr) {
          EXPECT_EQ(field, korva_test::read_field(projects.at(c.same_records), r, name))
              << name << " record " << r;
        }
      }
    }
    if (c.same_records != nullptr) {
      EXPECT_EQ(records.times, korva_test::read_records(projects.at(c.same_records)).times);
    }
    projects.emplace(c.name, project);
  }
}

// A stop request present before the first step: the message, exit 0, no step taken, and the
// initial record readable from the closed file.
TEST_F(RunControl, CancelBeforeFirstStep) {
  const fs::path project = make(25, 10);
  testing_support::write_file(project.string() + ".cancel", "");
  const auto run = korva_test::run_in_process({project.string()});
  EXPECT_EQ(run.status, 0);
  const std::string message = "Solver is stopped because the STOP button was clicked.\n";
  ASSERT_GE(run.output.size(), message.size());
  EXPECT_EQ(run.output.substr(run.output.size() - message.size()), message) << run.output;
  EXPECT_TRUE(lines_starting(run.output, "time").empty());
  const auto records = korva_test::read_records(project);
  ASSERT_TRUE(records.opened);
  EXPECT_EQ(records.times, std::vector<double>{0.0});
  EXPECT_EQ(korva_test::read_field(project, 1, "SElevation").size(), 14u * 12u);
  // The request belongs to this run: taken away, and the stop said on the console.
  EXPECT_FALSE(fs::exists(project.string() + ".cancel"));
  EXPECT_NE(run.output.find("Stop requested ("), std::string::npos) << run.output;
}

// The host holds the file for two checks: two one-second sleeps, then the record.
TEST_F(RunControl, LockWaitSleepsWhileHeld) {
  const fs::path project = make(10, 10);
  testing_support::HeldLock lock(project);
  int sleeps = 0;
  platform::set_sleep_hook([&](int seconds) {
    EXPECT_EQ(seconds, 1);
    ++sleeps;
    if (sleeps >= 2) lock.release();  // the host lets go after the second check
  });
  const auto run = korva_test::run_in_process({project.string()});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(sleeps, 2);
  // The wait is said once on the console, however long it lasts.
  EXPECT_EQ(lines_starting(run.output, "Waiting:").size(), 1u) << run.output;
  EXPECT_EQ(korva_test::read_records(project).times.size(), 2u);
}

// No lock: no sleep at all, the initial record never waits.
TEST_F(RunControl, NoSleepWithoutLock) {
  const fs::path project = make(20, 10);
  int sleeps = 0;
  platform::set_sleep_hook([&](int) { ++sleeps; });
  const auto run = korva_test::run_in_process({project.string()});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(sleeps, 0);
  EXPECT_EQ(korva_test::read_records(project).times.size(), 3u);
}

// A lock file whose holder is gone (killed with kill -9: the file stays, its flock went with
// the process; or an empty file an older host left) holds no one: no sleep, every record.
TEST_F(RunControl, ALockLeftByAHolderThatIsGoneHoldsNoOne) {
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty lock file" : "lock file naming its holder");
    const fs::path project = make(20, 10);
    if (empty) {
      testing_support::write_file(project.string() + ".lock", "");
    } else {
      testing_support::HeldLock lock(project);
      lock.abandon();
    }
    ASSERT_TRUE(fs::exists(project.string() + ".lock"));
    int sleeps = 0;
    platform::set_sleep_hook([&](int) { ++sleeps; });
    const auto run = korva_test::run_in_process({project.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(sleeps, 0);
    EXPECT_EQ(korva_test::read_records(project).times.size(), 3u);
  }
}

// A record write that the host library reports as failed (here the project file may not
// grow, as on a full disk) is an error stop: the message once, a non-zero exit status, and
// no step, progress line or record after it. The solver runs as its own process, so that its
// exit after the failed write is part of what is tested. With no growth allowed at all the
// initial record fails; with the growth of a run that wrote the initial record only, a
// record fails at the latest at the first loop record (the host library may refuse one
// early when it sees too little room left).
TEST_F(RunControl, FailedRecordWriteIsAnErrorStop) {
  const fs::path initial_only = make(0, 10);
  ASSERT_EQ(korva_test::run_executable({initial_only.string()}).status, 0);
  const std::uintmax_t size_with_initial_record = fs::file_size(initial_only);
  for (const bool initial_record : {true, false}) {
    SCOPED_TRACE(initial_record ? "no growth" : "growth of the initial record");
    const fs::path project = make(20, 10);
    const std::uintmax_t limit = initial_record ? fs::file_size(project) : size_with_initial_record;
    const auto run = korva_test::run_executable_with_file_size_limit({project.string()}, limit);
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string message = "Error writing a result record: ";
    const std::size_t at = run.output.find(message);
    ASSERT_NE(at, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(message, at + 1), std::string::npos) << "printed twice";
    EXPECT_NE(run.output.find("failed with status", at), std::string::npos) << run.output;
    // Nothing after the failed record: at most the progress line of the first loop record,
    // and none after the message.
    EXPECT_LE(lines_starting(run.output, "time").size(), initial_record ? 0u : 1u) << run.output;
    EXPECT_EQ(run.output.find("\n time", at), std::string::npos) << run.output;
    if (initial_record) {
      EXPECT_EQ(run.output.find("KORVA is working"), std::string::npos) << run.output;
    }
  }
}

// A failed close of the project file (its last records may not be on disk) turns a normal end
// and a cancel alike into an error stop: the close message as the last line, after the cancel
// line of a cancel, and exit status 1. A close that succeeds leaves both ends as they were.
TEST_F(RunControl, FailedCloseIsAnErrorStop) {
  struct Case {
    const char* name;
    bool cancel;
    bool close_fails;
    int status;
  };
  // Free-format lines: a leading blank.
  const std::string cancel_line = " Solver is stopped because the STOP button was clicked.\n";
  const std::string close_line = " Error closing the project file: the last records may be lost\n";
  const Case cases[] = {
      {"normal end, close fails", false, true, 1},
      {"cancel, close fails", true, true, 1},
      {"normal end, close succeeds", false, false, 0},
      {"cancel, close succeeds", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path project = make(10, 10);
    if (c.cancel) testing_support::write_file(project.string() + ".cancel", "");
    int closes = 0;
    korva::test_hooks::close_status_hook = [&](int& status) {
      ++closes;
      EXPECT_EQ(status, 0) << "the real close failed";
      if (c.close_fails) status = 1;
    };
    const auto run = korva_test::run_in_process({project.string()});
    korva::test_hooks::close_status_hook = {};
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(run.status, c.status) << run.output;
    const std::string expected =
        std::string(c.cancel ? cancel_line : "") + (c.close_fails ? close_line : std::string());
    if (expected.empty()) {
      EXPECT_EQ(run.output.find("Error closing"), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find("Solver is stopped"), std::string::npos) << run.output;
    } else {
      ASSERT_GE(run.output.size(), expected.size()) << run.output;
      EXPECT_EQ(run.output.substr(run.output.size() - expected.size()), expected) << run.output;
    }
    // The file itself was closed whole: the records written are there (one step's record
    // without the cancel, the initial one only with it).
    const auto records = korva_test::read_records(project);
    ASSERT_TRUE(records.opened);
    EXPECT_EQ(records.times.size(), c.cancel ? 1u : 2u);
    fs::remove(project.string() + ".cancel");
  }
}

// Segments from a file named relative to the project file's folder (the run starts
// elsewhere); a negative depth is only a warning that ends the echo. End to end: the project
// file comes from the real `nelto make`.
TEST(FaultFileRun, RelativeFileWarningAndEcho) {
  ScratchDir dir("fault_run");
  testing_support::write_file(dir / "faults.txt",
                         "142.05 38.12 12 8 3 0 20 90 -1\n"
                         "142.10 38.10 12 8 3 0 20 90 1\n\n");
  const fs::path project = korva_test::make_project_with_nelto(
      dir.path(), korva_test::basin_case(
                      14, 12, -4000.0,
                      "InputManner = 2\nFaultConditions = \"faults.txt\"\nDlayer = 2\nDamp = 0\n" +
                          run_settings(0, 1)));
  ASSERT_NE(fs::current_path(), dir.path());
  const auto run = korva_test::run_in_process({project.string()});
  EXPECT_EQ(run.status, 0) << run.output;
  const auto lines = korva_test::words_of_lines(run.output);
  ASSERT_GE(lines.size(), 7u) << run.output;
  // No debug lines ("file id 100", the bare status, "file 100 0") between these.
  EXPECT_EQ(lines[1], (std::vector<std::string>{"InputManner", "2", "0"}));
  EXPECT_EQ(lines[2], (std::vector<std::string>{"Reading", "Fault", "Conditions"}));
  EXPECT_EQ(lines[3], (std::vector<std::string>{"Total", "segments", "2"}));
  EXPECT_EQ(lines[4].size(), 7u);
  EXPECT_EQ(lines[5], (std::vector<std::string>{"Parameter", "Error!!!"}));
  EXPECT_EQ(lines[6][0], "dx=");
  // Both segments act although the echo stopped: the surface is not flat.
  const auto surface = korva_test::read_field(project, 1, "SElevation");
  ASSERT_FALSE(surface.empty());
  EXPECT_GT(*std::max_element(surface.begin(), surface.end()), 0.01);
}

// A project named through a symbolic link is the file the link names: its fault file, like
// its side files, is the one beside that file, not one beside the link. Beside each link
// lies a fault file of two segments (a decoy); beside the real project file, one of one.
TEST(FaultFileRun, ProjectThroughALinkReadsTheFaultFileBesideTheRealFile) {
  struct Case {
    const char* name;
    const char* link;     // the link the run is given, in the scratch folder
    const char* target;   // what it names, relative to its folder ("" for the project's path)
    const char* between;  // a link to the project that `target` names, or nullptr
  };
  const Case cases[] = {
      {"absolute link in another folder", "elsewhere/link.cgn", "", nullptr},
      {"relative link in another folder", "elsewhere/link.cgn", "../real/project.cgn", nullptr},
      {"link to a link", "chain/link.cgn", "../elsewhere/first.cgn", "elsewhere/first.cgn"},
  };
  const std::string decoy = "142.05 38.12 12 8 3 0 20 90 1\n142.1 38.1 12 8 3 0 20 90 1\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("fault_link");
    fs::create_directories(dir / "real");
    testing_support::write_file(dir / "real" / "faults.txt", "142.05 38.12 12 8 3 0 20 90 1\n");
    const fs::path project = korva_test::make_project(
        dir / "real",
        korva_test::basin_case(
            14, 12, -4000.0,
            "InputManner = 2\nFaultConditions = \"faults.txt\"\nDlayer = 2\nDamp = 0\n" +
                run_settings(2, 1)));
    const fs::path link = dir / c.link;
    for (const fs::path& folder : {link.parent_path(), dir / "elsewhere"}) {
      fs::create_directories(folder);
      testing_support::write_file(folder / "faults.txt", decoy);
    }
    if (c.between != nullptr) fs::create_symlink(project, dir / c.between);
    fs::create_symlink(std::string(c.target).empty() ? project : fs::path(c.target), link);
    const auto run = korva_test::run_in_process({link.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(lines_starting(run.output, "Total"),
              (std::vector<std::string>{"Total segments 1"}))
        << run.output;
    EXPECT_EQ(korva_test::read_records(project).times.size(), 3u);
    EXPECT_TRUE(fs::is_symlink(link));
  }
}

}  // namespace

namespace {

// A last row west of Greenwich still ends the segment list, as stored fault files expect, but
// never in silence: the console names it and says how many segments act. The segments before
// it act as they do without it.
TEST(FaultFileRun, EndOfListRowIsReported) {
  const auto run_with = [](const std::string& name, const std::string& faults) {
    ScratchDir dir("fault_end_" + name);
    testing_support::write_file(dir / "faults.txt", faults);
    const fs::path project = korva_test::make_project(
        dir.path(),
        korva_test::basin_case(
            14, 12, -4000.0,
            "InputManner = 2\nFaultConditions = \"faults.txt\"\nDlayer = 2\nDamp = 0\n" +
                run_settings(0, 1)));
    const auto run = korva_test::run_in_process({project.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    return std::make_pair(run.output, korva_test::read_field(project, 1, "SElevation"));
  };
  const std::string segment = "142.05 38.12 12 8 3 0 20 90 1\n";
  const auto [plain_output, plain] = run_with("plain", segment + segment);
  const auto [ended_output, ended] = run_with("ended", segment + segment + "-1 0 0 0 0 0 0 0 0\n");
  EXPECT_EQ(plain_output.find("ends the segment list"), std::string::npos) << plain_output;
  EXPECT_NE(ended_output.find(" Fault segment 3 (longitude -1 degrees) ends the segment list (a "
                              "longitude below 0.0573 degrees ends the segment list): 2 of 3 "
                              "segments used\n"),
            std::string::npos)
      << ended_output;
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(ended, plain);
}

// A fault file read as its format allows: values after the ninth on a segment's line
// ignored (numbers or a label column), a segment continued on the next lines. Such files
// give the records of the same segments written one to a line.
TEST(FaultFileRun, LabelledAndContinuedRowsGiveTheSameRecords) {
  const auto run_with = [](const std::string& name, const std::string& faults) {
    ScratchDir dir("fault_layout_" + name);
    testing_support::write_file(dir / "faults.txt", faults);
    const fs::path project = korva_test::make_project(
        dir.path(),
        korva_test::basin_case(
            14, 12, -4000.0,
            "InputManner = 2\nFaultConditions = \"faults.txt\"\nDlayer = 2\nDamp = 0\n" +
                run_settings(2, 1)));
    const auto run = korva_test::run_in_process({project.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<double> records;
    for (int r = 1; r <= 3; ++r) {
      for (const char* field : {"SElevation", "VelocityX", "VelocityY"}) {
        const auto values = korva_test::read_field(project, r, field);
        EXPECT_FALSE(values.empty()) << name << " record " << r << " " << field;
        records.insert(records.end(), values.begin(), values.end());
      }
    }
    return records;
  };
  const auto plain = run_with("plain", "142.05 38.12 12 8 3 0 20 90 1\n"
                                       "142.10 38.10 12 8 2 10 25 90 2\n");
  const auto labelled = run_with("labelled", "142.05 38.12 12 8 3 0 20 90 1 99 99\n"
                                             "142.10 38.10 12 8 2 10 25 90 2 south\n");
  const auto continued = run_with("continued", "142.05 38.12 12 8\n3 0 20 90 1\n\n"
                                               "142.10 38.10\n12 8 2 10\n25, 90, 2\n");
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(labelled, plain);
  EXPECT_EQ(continued, plain);
}

// The echo of the segments from the conditions: a dip of 90 degrees or more, or a negative
// depth, prints "Parameter Error!!!" after that segment's line and ends the echo; the run
// goes on.
TEST(SegmentEcho, ParameterWarningEndsEcho) {
  struct Case {
    const char* name;
    const char* dip1;
    const char* depth1;
    std::size_t segment_lines;
    bool warning;
  };
  const Case cases[] = {
      {"plausible", "89.9", "1.0", 2, false},
      {"vertical dip", "90.0", "1.0", 1, true},
      {"overturned dip", "-95.0", "1.0", 1, true},
      {"negative depth", "20.0", "-0.5", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("segment_echo");
    const std::string conditions =
        std::string("InputManner = 1\n") +
        "Longitude = 142.05\nLatitude = 38.12\nLength = 12.0\nWidth = 8.0\nSlip = 3.0\n"
        "Strike = 0.0\nDip = " +
        c.dip1 + "\nRake = 90.0\nDepth = " + c.depth1 + "\n" +
        "Longitude2 = 142.1\nLatitude2 = 38.1\nLength2 = 12.0\nWidth2 = 8.0\nSlip2 = 3.0\n"
        "Strike2 = 0.0\nDip2 = 20.0\nRake2 = 90.0\nDepth2 = 5.0\nDlayer = 2\nDamp = 0\n" +
        run_settings(0, 1);
    const fs::path project =
        korva_test::make_project(dir.path(), korva_test::basin_case(8, 6, -4000.0, conditions));
    const auto run = korva_test::run_in_process({project.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    const auto lines = korva_test::words_of_lines(run.output);
    std::size_t segment_lines = 0;
    bool warning = false;
    for (std::size_t k = 2; k < lines.size() && !lines[k].empty() && lines[k][0] != "dx="; ++k) {
      if (lines[k] == std::vector<std::string>{"Parameter", "Error!!!"}) {
        warning = true;
      } else {
        EXPECT_EQ(lines[k].size(), 7u);
        EXPECT_FALSE(warning) << "segment line after the warning";
        ++segment_lines;
      }
    }
    EXPECT_EQ(segment_lines, c.segment_lines) << run.output;
    EXPECT_EQ(warning, c.warning) << run.output;
    EXPECT_EQ(korva_test::read_records(project).times.size(), 1u);
  }
}

}  // namespace

namespace {

// An integer condition written with a decimal point ("Maxstp = 25.0", "Damp = 2.0") is read as
// that whole number: the run is the one the integers give, record for record.
TEST(Conditions, WholeNumberRealsAreReadAsTheirIntegers) {
  const auto run_case = [&](const std::string& name, const std::string& settings) {
    ScratchDir dir("whole_number_" + name);
    std::string conditions = fault_conditions();
    conditions.replace(conditions.find("Dlayer = 2\nDamp = 0\n"), 20, settings);
    const fs::path project =
        korva_test::make_project(dir.path(), korva_test::basin_case(14, 12, -4000.0, conditions));
    const auto run = korva_test::run_in_process({project.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    return std::make_pair(korva_test::read_records(project).times,
                          korva_test::read_field(project, 3, "SElevation"));
  };
  const auto integers =
      run_case("int", "Dlayer = 3\nDamp = 2\nMaxstp = 25\nInterval = 10\n");
  const auto reals =
      run_case("real", "Dlayer = 3.0\nDamp = 2.0\nMaxstp = 25.0\nInterval = 10.0\n");
  const auto undamped =
      run_case("undamped", "Dlayer = 3\nDamp = 0\nMaxstp = 25\nInterval = 10\n");
  ASSERT_EQ(integers.first.size(), 3u);
  EXPECT_EQ(reals.first, integers.first);
  EXPECT_EQ(reals.second, integers.second);
  EXPECT_NE(reals.second, undamped.second) << "Damp = 2.0 must not act as Damp = 0";
}

}  // namespace
