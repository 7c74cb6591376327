// The examples as a new user runs them: `nelto make`, `nelto run flow2d`, records in the
// project file (and a print file beside it for the channel).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "flow2d_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;

TEST(Example, ChannelRunsWithRecordsAndPrintFile) {
  ScratchFolder dir;
  const fs::path project =
      make_example(dir.path(),
                   {"flow2d_channel.toml", "flow2d_channel_elevation.txt",
                    "flow2d_channel_depth.txt", "flow2d_channel_bottom_cells.txt"},
                   "channel.cgn");
  ASSERT_FALSE(project.empty());
  const testing_support::ProcessResult run =
      testing_support::run_process({NELTO_EXECUTABLE, "run", "flow2d", project.string()});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find(" TIME STEP =       1200   : AVAILABLE ELEMENTS =      300"),
            std::string::npos)
      << run.out;
  const ProjectRecords records(project);
  ASSERT_EQ(records.count(), 10);
  EXPECT_EQ(records.times().front(), 60.0);
  EXPECT_EQ(records.times().back(), 600.0);
  EXPECT_NE(read_file(dir / "flow2d_channel.prt").find("JOB END TIME IS"), std::string::npos);
}

// The movable-bed example: two classes, suspended load, a hump. It runs end to end with
// finite records in every field.
TEST(Example, HumpOnAMovableBedRunsWithFiniteRecords) {
  ScratchFolder dir;
  const fs::path project = make_example(dir.path(),
                                        {"flow2d_hump.toml", "flow2d_hump_elevation.txt",
                                         "flow2d_hump_depth.txt", "flow2d_hump_grain_groups.txt"},
                                        "hump.cgn");
  ASSERT_FALSE(project.empty());
  const testing_support::ProcessResult run =
      testing_support::run_process({NELTO_EXECUTABLE, "run", "flow2d", project.string()});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const ProjectRecords records(project);
  ASSERT_EQ(records.count(), 6);
  for (int r = 1; r <= records.count(); ++r) {
    for (const std::string& name : records.field_names(r)) {
      for (const double v : records.field(r, name)) {
        ASSERT_TRUE(std::isfinite(v)) << name << " in record " << r;
      }
    }
  }
}

// The tidal beach: the records show the tide at the seaward boundary (mean 0, amplitude
// 0.5 m, period 1200 s; a record's level is the display depth over the bed: within 1 cm)
// and the shoreline along the wall y = 0 (the last node with water) running up the beach
// with the rising tide and back down below where it started with the falling one.
TEST(Example, TideAndRiverMoveTheShoreline) {
  ScratchFolder dir;
  const fs::path project = make_example(
      dir.path(), {"flow2d_tide.toml", "flow2d_tide_elevation.txt", "flow2d_tide_depth.txt"},
      "tide.cgn");
  ASSERT_FALSE(project.empty());
  const testing_support::ProcessResult run =
      testing_support::run_process({NELTO_EXECUTABLE, "run", "flow2d", project.string()});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const ProjectRecords records(project);
  ASSERT_EQ(records.count(), 20);
  const std::vector<double> x = records.coordinate("CoordinateX");
  const std::vector<double> y = records.coordinate("CoordinateY");
  const double omega = 2.0 * std::acos(-1.0) / 1200.0;
  std::vector<double> shore;
  for (int r = 1; r <= records.count(); ++r) {
    const double t = records.times()[static_cast<std::size_t>(r - 1)];
    const std::vector<double> level = records.field(r, "Water surface elevation (m)");
    const std::vector<double> depth = records.field(r, "Depth (m)");
    double last_wet = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
      if (x[n] == 0.0) {
        EXPECT_NEAR(level[n], 0.5 * std::sin(omega * t), 0.01) << n << " " << t;
      }
      if (y[n] == 0.0 && depth[n] > 0.0) last_wet = std::max(last_wet, x[n]);
    }
    shore.push_back(last_wet);
  }
  // Up to high water (300 s, record 5) and a little after, then down to low water (900 s).
  const auto high = std::max_element(shore.begin(), shore.begin() + 10);
  EXPECT_GT(*high, shore.front());
  EXPECT_LT(*std::min_element(high, shore.end()), shore.front());
}

}  // namespace
