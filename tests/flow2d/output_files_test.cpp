// The files the solver writes beside the project: an output never takes the place of the
// project file, of a file the run reads or of another output; a print file that cannot be
// written stops the run with the project's completed records kept; a dump cadence near the
// 32-bit limit of steps.
#include <gtest/gtest.h>

#include "flow2d_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;

// A dump interval of 2147483647 steps after a first dump at step 1: the next dump step lies
// past the 32-bit range and is never reached, so a four-step run dumps once (the sum wrapped
// in 32 bits before, a sanitizer fault in the test build).
TEST(OutputFiles, DumpIntervalAtTheThirtyTwoBitLimit) {
  ScratchFolder dir;
  RunSettings s;
  s.time_step = 0.5;
  s.end_time = "2.0";
  s.extra = "PLOT_FILE = \"dump.txt\"\nFS_TIME = 0.5\nDL_TIME = 1073741772.5\n";
  std::string text = rectangle_case(2, 1, 1.0, conditions_text(s));
  text.replace(text.find("ICON_05 = 0"), 11, "ICON_05 = 1");
  const fs::path project = make_project(dir.path(), text);
  const RunResult run = run_executable({project.string()});
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  // Header (2 lines), 6 nodes, 4 triangles, then one record: its time line and 8 tables.
  const std::vector<std::string> lines = lines_of(read_file(dir / "dump.txt"));
  ASSERT_GE(lines.size(), 13u);
  EXPECT_EQ(lines[12], "      0.50");
  int time_lines = 0;
  for (const std::string& line : lines) time_lines += line.size() == 10 ? 1 : 0;
  EXPECT_EQ(time_lines, 1);
}

}  // namespace
