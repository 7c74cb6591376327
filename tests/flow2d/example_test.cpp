// The channel example as a new user runs it: `nelto make`, `nelto run flow2d`, records in
// the project file and a print file beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "flow2d_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;

TEST(Example, ChannelRunsWithRecordsAndPrintFile) {
  ScratchFolder dir;
  const fs::path examples = fs::path(FLOW2D_SOURCE_DIR) / "examples";
  for (const char* name : {"flow2d_channel.toml", "flow2d_channel_elevation.txt",
                           "flow2d_channel_depth.txt", "flow2d_channel_bottom_cells.txt"}) {
    fs::copy_file(examples / name, dir / name);
  }
  const fs::path project = dir / "channel.cgn";
  const testing_support::ProcessResult made = testing_support::run_process(
      {NELTO_EXECUTABLE, "make", (dir / "flow2d_channel.toml").string(), "-o", project.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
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
  const fs::path examples = fs::path(FLOW2D_SOURCE_DIR) / "examples";
  for (const char* name : {"flow2d_hump.toml", "flow2d_hump_elevation.txt", "flow2d_hump_depth.txt",
                           "flow2d_hump_grain_groups.txt"}) {
    fs::copy_file(examples / name, dir / name);
  }
  const fs::path project = dir / "hump.cgn";
  const testing_support::ProcessResult made = testing_support::run_process(
      {NELTO_EXECUTABLE, "make", (dir / "flow2d_hump.toml").string(), "-o", project.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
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

}  // namespace
