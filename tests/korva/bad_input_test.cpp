// Bad input through the solver executable: the right message, a non-zero exit status, and
// nothing corrupted or created.
#include <cgnslib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "korva_test_support.h"

namespace {

namespace fs = std::filesystem;
using korva_test::ScratchDir;

std::string settings(int interval) {
  return "Maxstp = 3\nInterval = " + std::to_string(interval) + "\nDlayer = 2\nDamp = 0\n";
}

std::string file_mode(const std::string& name) {
  return "InputManner = 2\nFaultConditions = \"" + name + "\"\n";
}

// A case on a grid given by its corner and spacing in degrees.
std::string grid_case(int ni, int nj, double x0, double dx, double y0, double dy,
                      const std::string& conditions) {
  std::ostringstream s;
  s.precision(17);
  s << "[conditions]\n" << conditions << "\n[grid]\ntype = \"structured\"\n"
    << "ni = " << ni << "\nnj = " << nj << "\n"
    << "x = { start = " << x0 << ", step = " << dx << " }\n"
    << "y = { start = " << y0 << ", step = " << dy << " }\n"
    << "[node_attributes]\nElevation = -3000.0\n";
  return s.str();
}

// Turns the longitudes of a project file's grid round so that they decrease with i (the
// host stand-in refuses to make such a grid, but a project file may hold one).
void reverse_longitudes(const fs::path& project) {
  int fn = 0;
  ASSERT_EQ(cg_open(project.c_str(), CG_MODE_MODIFY, &fn), CG_OK);
  char zone_name[33] = {};
  cgsize_t size[9] = {};
  ASSERT_EQ(cg_zone_read(fn, 1, 1, zone_name, size), CG_OK);
  const cgsize_t ni = size[0], nj = size[1];
  std::vector<double> x(static_cast<std::size_t>(ni * nj));
  cgsize_t rmin[2] = {1, 1}, rmax[2] = {ni, nj};
  ASSERT_EQ(cg_coord_read(fn, 1, 1, "CoordinateX", CGNS_ENUMV(RealDouble), rmin, rmax,
                          x.data()), CG_OK);
  for (cgsize_t j = 0; j < nj; ++j)
    std::reverse(x.begin() + j * ni, x.begin() + (j + 1) * ni);
  int c = 0;
  ASSERT_EQ(cg_coord_write(fn, 1, 1, CGNS_ENUMV(RealDouble), "CoordinateX", x.data(), &c),
            CG_OK);
  cg_close(fn);
}

// Puts NaN into the "Elevation" of node (3, 2) of a project file's 6 x 5 grid (the host
// stand-in refuses to make one, but a project file may hold one).
void put_nan_elevation(const fs::path& project) {
  int fn = 0;
  ASSERT_EQ(cg_open(project.c_str(), CG_MODE_MODIFY, &fn), CG_OK);
  std::vector<double> elevation(30, -3000.0);
  elevation[2 + 6 * 1] = std::nan("");
  ASSERT_EQ(cg_goto(fn, 1, "Zone1", 0, "NodeAttributes", 0, "end"), CG_OK);
  const cgsize_t dims[2] = {6, 5};
  ASSERT_EQ(cg_array_write("Elevation", CGNS_ENUMV(RealDouble), 2, dims, elevation.data()),
            CG_OK);
  cg_close(fn);
}

// A project file whose structured grid has a single node along i, written with the CGNS
// library (the host stand-in refuses to make one).
void write_single_column_grid(const fs::path& project) {
  int fn = 0, base = 0, zone = 0, c = 0;
  ASSERT_EQ(cg_open(project.c_str(), CG_MODE_WRITE, &fn), CG_OK);
  ASSERT_EQ(cg_base_write(fn, "Case", 2, 2, &base), CG_OK);
  cgsize_t size[6] = {1, 5, 0, 4, 0, 0};
  ASSERT_EQ(cg_zone_write(fn, base, "Zone1", size, CGNS_ENUMV(Structured), &zone), CG_OK);
  const std::vector<double> x(5, 142.0);
  const std::vector<double> y = {38.0, 38.1, 38.2, 38.3, 38.4};
  ASSERT_EQ(cg_coord_write(fn, base, zone, CGNS_ENUMV(RealDouble), "CoordinateX", x.data(), &c),
            CG_OK);
  ASSERT_EQ(cg_coord_write(fn, base, zone, CGNS_ENUMV(RealDouble), "CoordinateY", y.data(), &c),
            CG_OK);
  cg_close(fn);
}

struct BadInput {
  const char* name;
  // Prepares the folder and returns the command-line arguments.
  std::function<std::vector<std::string>(const ScratchDir&)> prepare;
  std::string message;
  bool project_kept;  // the project file exists and must still open as CGNS
  // Words of a console line that must come before the message (none when empty).
  std::vector<std::string> line_before = {};
  // Most records the project may hold afterwards: the initial one, or none for a refusal
  // that comes before it.
  std::size_t records_at_most = 1;
};

// Index of the first console line whose words are `words`, or of the first line holding
// `text`; the number of lines when there is none.
std::size_t line_index(const std::string& output, const std::vector<std::string>& words) {
  const auto lines = korva_test::words_of_lines(output);
  return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), words) - lines.begin());
}
std::size_t line_index(const std::string& output, const std::string& text) {
  const std::size_t at = output.find(text);
  if (at == std::string::npos) return korva_test::words_of_lines(output).size();
  return static_cast<std::size_t>(std::count(output.begin(), output.begin() + at, '\n'));
}

TEST(BadInput, MessageStatusAndNothingCorrupted) {
  const std::string good_faults = "142.05 38.05 10 8 2 0 20 90 1\n";
  const auto project_with = [&](const std::string& case_toml, const std::string& faults) {
    return [=](const ScratchDir& dir) {
      if (!faults.empty()) testing_support::write_file(dir / "faults.txt", faults);
      return std::vector<std::string>{korva_test::make_project(dir.path(), case_toml).string()};
    };
  };
  const double minute = 1.0 / 60.0;
  const BadInput cases[] = {
      {"missing project file",
       [](const ScratchDir& dir) { return std::vector<std::string>{(dir / "none.cgn").string()}; },
       "*****Open error of cgns file*******", false},
      {"not a CGNS file",
       [](const ScratchDir& dir) {
         testing_support::write_file(dir / "text.cgn", "not a project\n");
         return std::vector<std::string>{(dir / "text.cgn").string()};
       },
       "*****Open error of cgns file*******", false},
      {"two arguments",
       [](const ScratchDir& dir) {
         return std::vector<std::string>{(dir / "a.cgn").string(), (dir / "b.cgn").string()};
       },
       // the run goes on with an empty path, whose open fails
       "Nargs Error\n *****Open error of cgns file*******\n", false},
      {"missing fault file",
       project_with(grid_case(6, 5, 142.0, minute, 38.0, minute,
                              file_mode("absent.txt") + settings(1)), ""),
       "Fault conditions file not found", true},
      {"unreadable segment",
       project_with(grid_case(6, 5, 142.0, minute, 38.0, minute,
                              file_mode("faults.txt") + settings(1)),
                    good_faults + "142.05 38.05 10 8 2 zero 20 90 1\n"),
       // the counting pass counts the bad segment; reading it then stops the run
       "line 2", true, {"Total", "segments", "2"}},
      // A short row completed from the next one took that row's longitude as its depth and
      // dropped the rest of it; at the end of the file, a short row is a segment cut short.
      {"short row before a whole one",
       project_with(grid_case(6, 5, 142.0, minute, 38.0, minute,
                              file_mode("faults.txt") + settings(1)),
                    "142.05 38.05 10 8 2 0 20 90\n" + good_faults),
       "faults.txt at line 1 holds 8 values and is completed from line 2, which holds 9 "
       "values: the 8 left over would be lost (is line 1 short of a value?); a segment is nine "
       "numbers (longitude, latitude, length, width, slip, strike, dip, rake, depth) starting "
       "on a new line",
       true, {"Total", "segments", "1"}},
      {"one short row",
       project_with(grid_case(6, 5, 142.0, minute, 38.0, minute,
                              file_mode("faults.txt") + settings(1)),
                    "142.05 38.05 10 8 2 0 20 90\n"),
       "faults.txt at line 1 holds 8 values: the file ends before its nine numbers", true,
       {"Total", "segments", "1"}},
      // A longitude below 0.0573 degrees ends the segment list; west of Greenwich with
      // segments after it, or before any segment acts, the list is refused (at 0 up to 0.0573
      // degrees before any segment acts, the sea starts still: run_control_test).
      {"segments after a longitude west of Greenwich",
       project_with(grid_case(6, 5, 142.0, minute, 38.0, minute,
                              file_mode("faults.txt") + settings(1)),
                    good_faults + "-73 38.05 10 8 2 0 20 90 1\n" + good_faults + good_faults),
       "Fault segment 2 (longitude -73 degrees) lies west of Greenwich and a longitude below "
       "0.0573 degrees ends the segment list, so segments 3 to 4 after it would not act; give "
       "longitudes from 0 to 360 degrees (-73 is 287)",
       true},
      {"only a segment west of Greenwich",
       project_with(grid_case(6, 5, 142.0, minute, 38.0, minute,
                              file_mode("faults.txt") + settings(1)),
                    "-73 38.05 10 8 2 0 20 90 1\n"),
       "Fault segment 1 (longitude -73 degrees): a longitude below 0.0573 degrees ends the "
       "segment list, so no fault segment acts; give longitudes from 0 to 360 degrees (-73 is "
       "287)",
       true},
      {"only a segment just west of Greenwich",
       project_with(grid_case(6, 5, 142.0, minute, 38.0, minute,
                              file_mode("faults.txt") + settings(1)),
                    "-0.01 38.05 10 8 2 0 20 90 1\n"),
       "Fault segment 1 (longitude -0.01 degrees): a longitude below 0.0573 degrees ends the "
       "segment list, so no fault segment acts; give longitudes from 0 to 360 degrees",
       true},
      {"one-node grid direction",
       [](const ScratchDir& dir) {
         write_single_column_grid(dir / "single.cgn");
         return std::vector<std::string>{(dir / "single.cgn").string()};
       },
       "at least 2 nodes", true},
      {"decreasing longitudes",
       [&](const ScratchDir& dir) {
         auto arguments = project_with(grid_case(6, 5, 142.0, minute, 38.0, minute,
                                                 file_mode("faults.txt") + settings(1)),
                                       good_faults)(dir);
         reverse_longitudes(arguments[0]);
         return arguments;
       },
       "spacings must be positive", true},
      // A bed elevation that is not a number is named, not blamed on the fault segments.
      {"elevation not a number",
       [&](const ScratchDir& dir) {
         auto arguments = project_with(grid_case(6, 5, 142.0, minute, 38.0, minute,
                                                 file_mode("faults.txt") + settings(1)),
                                       good_faults)(dir);
         put_nan_elevation(arguments[0]);
         return arguments;
       },
       "Node attribute \"Elevation\" at node (3, 2) is not a finite number (nan): the bed "
       "elevation of every node in m",
       true, {}, 0},
      // An elevation far beyond any bed on earth beside the fault gives a sea surface beyond
      // any range through its depth slope: the elevation is named, not the fault segments.
      {"elevation beyond any bed",
       [&](const ScratchDir& dir) {
         std::string elevations;
         for (int k = 1; k <= 30; ++k) elevations += k == 9 ? "-1e12\n" : "-3000\n";
         testing_support::write_file(dir / "elevation.txt", elevations);
         std::string toml =
             grid_case(6, 5, 142.0, minute, 38.0, minute, file_mode("faults.txt") + settings(1));
         toml.replace(toml.find("Elevation = -3000.0"), 19,
                      "Elevation = { file = \"elevation.txt\" }");
         return project_with(toml, good_faults)(dir);
       },
       "Node attribute \"Elevation\" at node (3, 2) is -1000000000000 m, beyond any bed on "
       "earth: the depth slopes beside it give a sea surface that is not finite or beyond any "
       "range",
       true, {}, 0},
      {"ghost row at the pole",
       project_with(grid_case(6, 3, 142.0, minute, 90.0 - 3 * minute, minute,
                              file_mode("faults.txt") + settings(1)), good_faults),
       "between the poles", true},
      {"fault file name over 200 characters",
       project_with(grid_case(6, 5, 142.0, minute, 38.0, minute,
                              file_mode(std::string(201, 'f')) + settings(1)), good_faults),
       "longer than 200 characters", true},
      {"Interval 0",
       project_with(grid_case(6, 5, 142.0, minute, 38.0, minute,
                              file_mode("faults.txt") + settings(0)), good_faults),
       "Interval must not be 0", true, {}, 0},
      // A negative sponge coefficient would make the sponge corners amplify the wave.
      {"Damp negative",
       project_with(grid_case(6, 5, 142.0, minute, 38.0, minute,
                              file_mode("faults.txt") +
                                  "Maxstp = 3\nInterval = 1\nDlayer = 2\nDamp = -1\n"),
                    good_faults),
       "Damp must not be negative: the sponge coefficient, not -1", true, {}, 0},
      // A condition the run needs, missing or of a type that does not give its value, stops
      // the run before its first step with the condition named and why.
      {"Maxstp missing",
       project_with(grid_case(6, 5, 142.0, minute, 38.0, minute,
                              file_mode("faults.txt") + "Interval = 1\nDlayer = 2\nDamp = 0\n"),
                    good_faults),
       "Condition \"Maxstp\" is missing: the number of time steps, a whole number", true},
      {"Maxstp a fraction",
       project_with(grid_case(6, 5, 142.0, minute, 38.0, minute,
                              file_mode("faults.txt") +
                                  "Maxstp = 3.5\nInterval = 1\nDlayer = 2\nDamp = 0\n"),
                    good_faults),
       "Condition \"Maxstp\" has the wrong type: the number of time steps, a whole number, "
       "not 3.5", true},
      {"Damp a fraction",
       project_with(grid_case(6, 5, 142.0, minute, 38.0, minute,
                              file_mode("faults.txt") +
                                  "Maxstp = 3\nInterval = 1\nDlayer = 2\nDamp = 2.5\n"),
                    good_faults),
       "Condition \"Damp\" has the wrong type: the sponge coefficient, a whole number, not 2.5",
       true},
      {"Interval as text",
       project_with(grid_case(6, 5, 142.0, minute, 38.0, minute,
                              file_mode("faults.txt") +
                                  "Maxstp = 3\nInterval = \"ten\"\nDlayer = 2\nDamp = 0\n"),
                    good_faults),
       "Condition \"Interval\" has the wrong type", true},
      {"Dlayer missing",
       project_with(grid_case(6, 5, 142.0, minute, 38.0, minute,
                              file_mode("faults.txt") + "Maxstp = 3\nInterval = 1\nDamp = 0\n"),
                    good_faults),
       "Condition \"Dlayer\" is missing", true},
      {"InputManner missing",
       project_with(grid_case(6, 5, 142.0, minute, 38.0, minute,
                              "FaultConditions = \"faults.txt\"\n" + settings(1)),
                    good_faults),
       "Condition \"InputManner\" is missing", true},
      {"Slip of segment 2 missing",
       project_with(grid_case(6, 5, 142.0, minute, 38.0, minute,
                              "InputManner = 0\nLongitude = 142.05\nLatitude = 38.05\n"
                              "Length = 10.0\nWidth = 8.0\nSlip = 2.0\nStrike = 0.0\n"
                              "Dip = 20.0\nRake = 90.0\nDepth = 1.0\nLongitude2 = 0.0\n"
                              "Latitude2 = 0.0\nLength2 = 0.0\nWidth2 = 0.0\nStrike2 = 0.0\n"
                              "Dip2 = 0.0\nRake2 = 0.0\nDepth2 = 0.0\n" + settings(1)),
                    ""),
       "Condition \"Slip2\" is missing: the slip in m of fault segment 2, a real", true},
      {"FaultConditions a number",
       project_with(grid_case(6, 5, 142.0, minute, 38.0, minute,
                              "InputManner = 2\nFaultConditions = 3\n" + settings(1)),
                    good_faults),
       "Condition \"FaultConditions\" has the wrong type", true},
      // Fault values far out of range would fill the records with NaN: refused.
      {"slip of 1e30 m",
       project_with(grid_case(6, 5, 142.0, minute, 38.0, minute,
                              file_mode("faults.txt") + settings(1)),
                    "142.05 38.05 10 8 1e30 0 20 90 1\n"),
       "the fault segments give a sea surface that is not finite or beyond any range", true},
      {"length of 1e300 km",
       project_with(grid_case(6, 5, 142.0, minute, 38.0, minute,
                              file_mode("faults.txt") + settings(1)),
                    "142.05 38.05 1e300 8 2 0 20 90 1\n"),
       "the fault segments give a sea surface that is not finite or beyond any range", true},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("bad_input");
    const std::vector<std::string> arguments = c.prepare(dir);
    std::vector<std::pair<fs::path, std::string>> before;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      before.emplace_back(entry.path(), testing_support::read_file(entry.path()));

    const auto run = korva_test::run_executable(arguments);
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    if (!c.line_before.empty()) {
      EXPECT_LT(line_index(run.output, c.line_before), line_index(run.output, c.message))
          << run.output;
    }

    // No file appeared; files other than the project file are unchanged.
    std::size_t after_count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++after_count;
    EXPECT_EQ(after_count, before.size());
    for (const auto& [path, text] : before) {
      if (path.extension() != ".cgn" || !c.project_kept) {
        EXPECT_EQ(testing_support::read_file(path), text) << path;
      }
    }
    if (c.project_kept) {
      const auto records = korva_test::read_records(arguments[0]);
      EXPECT_TRUE(records.opened);
      EXPECT_LE(records.times.size(), c.records_at_most);
      if (!records.times.empty()) {
        EXPECT_FALSE(korva_test::read_field(arguments[0], 1, "Elevation").empty());
      }
    }
  }
}

}  // namespace
