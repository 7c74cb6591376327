// The time loop through whole runs: the step rule and the record cadence read back from the
// project file with the CGNS library, progress lines and job times of a run as a process,
// start-up values left in the tables, and resident memory that follows the mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "flow2d_state.h"
#include "flow2d_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;

struct CadenceCase {
  const char* name;
  double time_step;
  const char* end_time;
  double record_start;
  double record_interval;
  std::vector<double> times;
};

// Steps: trunc(((t - t0) / dt * 1000 + 1) * 0.001f). 10, 9.9999 and 9.998 time steps give
// 10, 10 and 9 steps; a first record time at the start time gives a first step below 1,
// replaced by the interval; an interval of 0 gives one record at the first step.
TEST(TimeLoop, StepRuleAndRecordCadence) {
  const std::vector<CadenceCase> cases = {
      {"ten_steps", 0.5, "5.0", 0.0, 0.5, {0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5}},
      {"nearly_ten_steps", 0.5, "4.99995", 0.0, 0.5, {0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5}},
      {"nine_steps", 0.5, "4.999", 0.0, 0.5, {0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5}},
      {"first_at_start", 1.0, "200.0", 0.0, 50.0, {50, 100, 150, 200}},
      {"interval_zero", 1.0, "20.0", 7.0, 0.0, {7}},
  };
  ScratchFolder dir;
  for (const CadenceCase& c : cases) {
    RunSettings s;
    s.time_step = c.time_step;
    s.end_time = c.end_time;
    s.record_start = c.record_start;
    s.record_interval = c.record_interval;
    const fs::path project = make_project(dir.path(), rectangle_case(2, 1, 1.0, conditions_text(s)),
                                          std::string(c.name) + ".cgn");
    const RunResult run = run_in_process({project.string()});
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.output;
    const Records records = read_records(project);
    ASSERT_TRUE(records.opened) << c.name;
    EXPECT_EQ(records.times, c.times) << c.name;
  }
}

// A 250-step run as a process: progress lines at steps 100 and 200 with the available
// elements of the whole wet rectangle, the job times on the console and in the print file.
TEST(TimeLoop, ProgressLinesAndJobTimes) {
  ScratchFolder dir;
  RunSettings s;
  s.end_time = "250.0";
  s.record_interval = 100.0;
  s.print_file = "run.prt";
  const fs::path project = make_project(dir.path(), rectangle_case(3, 2, 1.0, conditions_text(s)));
  const RunResult run = run_executable({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  std::string echo = " " + project.string();
  echo.resize(257, ' ');
  const std::vector<std::string> lines = lines_of(run.output);
  ASSERT_EQ(lines.size(), 13u) << run.output;
  EXPECT_EQ(lines[0], echo);
  EXPECT_EQ(lines[1],
            " TIME STEP =        100   : AVAILABLE ELEMENTS =       12   : VARY =        0");
  EXPECT_EQ(lines[2],
            " TIME STEP =        200   : AVAILABLE ELEMENTS =       12   : VARY =        0");
  // The time lines of the print at the end (250 s), then the job times.
  EXPECT_EQ(lines[5], " Time=    250.00  sec");
  const std::regex printing("      PRINTING TIME AT        : \\d\\d:\\d\\d:\\d\\d");
  EXPECT_TRUE(std::regex_match(lines[7], printing)) << lines[7];
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(lines[10], "");
  const std::regex start("      JOB START TIME IS        : \\d\\d:\\d\\d:\\d\\d");
  const std::regex end("      JOB END TIME IS          : \\d\\d:\\d\\d:\\d\\d");
  EXPECT_TRUE(std::regex_match(lines[11], start)) << lines[11];
  EXPECT_TRUE(std::regex_match(lines[12], end)) << lines[12];
  const std::vector<std::string> printed = lines_of(read_file(dir / "run.prt"));
  // The settings report, the tables at 250 s, then the job times at the end.
  ASSERT_GE(printed.size(), 5u);
  EXPECT_EQ(printed[2], "          test case" + std::string(247, ' '));
  EXPECT_EQ(printed[printed.size() - 2], lines[11]);
  EXPECT_EQ(read_records(project).times, (std::vector<double>{100, 200}));
}

// The tables stay after an in-process run, so the start-up values can be read from them.
TEST(TimeLoop, StartUpValuesOfTheCase) {
  struct Case {
    double depth;
    double time_step;
    double min_depth;
    double rewet_depth;
    int wet_age_cap;
  };
  const double small = 0.05000000074505806;
  ScratchFolder dir;
  for (const Case c :
       {Case{0.4, 0.1, small * 0.4, 1.5 * small * 0.4, 600}, Case{0.005, 1.0, 0.0005, 0.00075, 100},
        Case{1.0, 5.0, small, 0.10000000149011612, 100}}) {
    RunSettings s;
    s.time_step = c.time_step;
    s.end_time = "0.0";
    const fs::path project =
        make_project(dir.path(), rectangle_case(2, 2, c.depth, conditions_text(s)));
    const RunResult run = run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(flow2d::hydraulics.min_depth, c.min_depth) << c.depth;
    EXPECT_EQ(flow2d::hydraulics.rewet_depth, c.rewet_depth) << c.depth;
    EXPECT_EQ(flow2d::hydraulics.wet_age_cap, c.wet_age_cap) << c.time_step;
    EXPECT_EQ(flow2d::hydraulics.wet_flag(1), 1);
    EXPECT_EQ(flow2d::run_control.step_period, 100);
    EXPECT_EQ(flow2d::hydraulics.initial_available_element_count, 8);
  }
}

// Few hundred nodes, sanitizers on: the 650 MB of fixed tables stay untouched zero pages.
// The bound is on what the run adds to the resident size of the same binary stopped before it
// reads its project (the sanitizer runtime, its shadow, the libraries: about 133 MB, which
// grows with every routine added and differs between builds): about 21 MB today. 48 MB sits
// well above that and below each of the two largest tables, the layer fractions (150 MB) and
// the element concentrations (60 MB): touching either of them whole fails (measured 182 and
// 75 MB over the stopped binary; the bound of 300 MB on the whole footprint let the second
// pass at 207 MB).
TEST(TimeLoop, ResidentMemoryFollowsTheMesh) {
  ScratchFolder dir;
  const RunResult idle = run_measured({(dir / "absent.cgn").string()});
  ASSERT_NE(idle.status, 0) << idle.output;
  ASSERT_GT(idle.peak_rss_kb, 0);
  RunSettings s;
  s.end_time = "20.0";
  s.record_interval = 10.0;
  s.print_file = "run.prt";
  const fs::path project =
      make_project(dir.path(), rectangle_case(20, 10, 1.0, conditions_text(s)));
  const RunResult run = run_measured({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  std::printf("peak resident size: %ld kB, %ld kB over the binary stopped at once\n",
              run.peak_rss_kb, run.peak_rss_kb - idle.peak_rss_kb);
  EXPECT_LT(run.peak_rss_kb - idle.peak_rss_kb, 48 * 1024);
}

// A field that stops being a number stops the run before the step's outputs: the console
// names the field and the node, the exit status is 1, the records before stay readable. A
// concentration made NaN after step 20 (10 s) under suspended load is carried into the
// suspended load of step 21, which stops there (before, every record held NaN in "Suspended
// load" and the run ended with 0).
TEST(TimeLoop, AFieldThatIsNotANumberStopsTheRun) {
  ScratchFolder dir;
  RunSettings s;
  s.time_step = 0.5;
  s.end_time = "30.0";
  s.extra =
      "ICON_12 = 1\nIFCS_00 = 0\nIBF_00 = 0\nIEES_00 = 1\nICAS_00 = 0\nITYPE_SUS = 2\n"
      "SNS = 0.0\nS_S = 1.65\nRAMDA = 40.0\nBK_START = 0.0\nBK_END = 30.0\nIDP_00 = 0\n"
      "PCT_00 = 1.0\n";
  std::string text = rectangle_case(4, 2, 1.0, conditions_text(s));
  text.replace(text.find("ICON_13 = 0"), 11, "ICON_13 = 1");
  const fs::path project = make_project(dir.path(), text);
  const WatchSteps watch([](int m) {
    if (m == 20) flow2d::sediment.suspended_concentration(8, 1) = std::nan("");
  });
  const RunResult run = run_in_process({project.string()});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("\n      SUSPENDED LOAD IS NOT A NUMBER\n     NODE NUMBER =       "),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(run.output.ends_with(" CALCULATION STOP !! \n")) << run.output;
  const Records records = read_records(project);
  EXPECT_TRUE(records.opened);
  ASSERT_FALSE(records.times.empty());
  for (const double t : records.times) EXPECT_LT(t, 10.5 - 1e-9);
  EXPECT_EQ(records.times.back(), 10.0);
}

}  // namespace
