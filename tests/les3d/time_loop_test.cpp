// The time loop through the real host layer: progress lines, the cadence of the records,
// the end test and the cancel poll, a failing write, the solid-point clearing, and the 3-D
// grid and records read back with the CGNS library.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fields_m.h"
#include "les3d_test_support.h"
#include "main_program.h"
#include "text_format.h"

namespace {

namespace fs = std::filesystem;
using les3d_test::Case;
using les3d_test::ScratchDir;

struct CadenceCase {
  const char* name;
  double start, dt, interval;
  int steps;
  std::vector<int> due_steps;  // steps (1-based) in which the output is due
};

// The cadence rule on the running time sum, as the loop forms it: the Part's examples.
TEST(Cadence, ExamplesOfTheRule) {
  const CadenceCase cases[] = {
      {"otime 0.6, dt 0.25", 0.0, 0.25, 0.6, 12, {3, 5, 8, 10, 12}},
      {"start -2.5, dt 1, otime 1", -2.5, 1.0, 1.0, 5, {1, 2, 4, 5}},
      {"dt 0.2, otime 0.5: the tenth step ends below 2.0", 0.0, 0.2, 0.5, 11, {3, 5, 8, 11}},
      {"step longer than the interval", 0.0, 0.25, 0.1, 3, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double time = c.start;
    std::vector<int> due;
    for (int n = 1; n <= c.steps; ++n) {
      const double told = time;
      time = time + c.dt;
      if (les3d::output_due(time, told, c.interval)) due.push_back(n);
    }
    EXPECT_EQ(due, c.due_steps);
  }
  // 0.95 -> 1.0 reaches a multiple; 1.0 -> 1.05 does not; crossing 0 triggers nothing.
  EXPECT_TRUE(les3d::output_due(1.0, 0.95, 1.0));
  EXPECT_FALSE(les3d::output_due(1.05, 1.0, 1.0));
  EXPECT_FALSE(les3d::output_due(0.5, -0.5, 1.0));
  // Quotients beyond the 32-bit range stay defined.
  EXPECT_TRUE(les3d::output_due(3.0e9 + 1.0, 3.0e9 + 0.5, 1.0));
  EXPECT_FALSE(les3d::output_due(3.0e9 + 0.75, 3.0e9 + 0.5, 1.0));
  EXPECT_EQ(les3d::tecplot_number(5.0e9 + 0.5, 1.0), 5.0e9);
}

// dt 0.25 larger than the Tecplot interval 0.1: one file per step, numbered 2, 5, 7, 10,
// 12, 15 by the interval count of its end time.
TEST(Cadence, TecplotNumbersJump) {
  double time = 0.0;
  std::vector<double> numbers;
  for (int n = 1; n <= 6; ++n) {
    const double told = time;
    time = time + 0.25;
    if (les3d::output_due(time, told, 0.1)) numbers.push_back(les3d::tecplot_number(time, 0.1));
  }
  EXPECT_EQ(numbers, (std::vector<double>{2, 5, 7, 10, 12, 15}));
}

class Loop : public testing::Test {
protected:
  void SetUp() override { omp_set_num_threads(2); }
  void TearDown() override { les3d::test_hooks::status_hook = nullptr; }

  fs::path make(const Case& c) { return les3d_test::make_project(dir_.path(), c); }
  ScratchDir dir_{"loop"};
};

std::vector<double> loop_times(double start, double dt, int steps) {
  std::vector<double> times;
  double time = start;
  for (int n = 0; n < steps; ++n) {
    time = time + dt;
    times.push_back(time);
  }
  return times;
}

int count_lines(const std::string& output, const std::string& line) {
  int n = 0;
  for (const auto& l : les3d_test::lines_of(output)) n += l == line ? 1 : 0;
  return n;
}

// Records fall where the cadence puts them, with the time reached (not the multiple), in both
// bases; the initial record at the start time; the run ends at the end time. The water stays
// at rest (no discharge, no gravity): at steps this long the discharge controller overshoots
// more each step, from any round-off, until the run stops as broken down.
TEST_F(Loop, RecordsOnTheCadence) {
  Case c = les3d_test::small_case();
  c.set("OTimeItm", "0.6").set("endtimeItm", "3.0");
  c.set("dischargeItm", "0.0").set("gravityItm", "0.0");
  const fs::path project = make(c);
  const auto run = les3d_test::run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto records = les3d_test::read_records(project);
  const std::vector<double> expected = {0.0, 0.75, 1.25, 2.0, 2.5, 3.0};
  EXPECT_EQ(records.times_base1, expected);
  EXPECT_EQ(records.times_base2, expected);
  EXPECT_EQ(records.solutions, 6);
  EXPECT_EQ(count_lines(run.output, " Writing Nelto output ..."), 5);
  EXPECT_EQ(count_lines(run.output, " " + std::string(56, '-')), 12);
}

// A start time below zero: records at -1.5, -0.5, 1.5 and 2.5, none at 0.5. With dt 0.2 and
// an interval of 0.5 the record of time 2 falls in step 11, at the time sum of 11 steps.
TEST_F(Loop, NegativeStartAndTheRunningSum) {
  {
    Case c = les3d_test::small_case();
    c.set("starttimeItm", "-2.5").set("timestepItm", "1.0").set("OTimeItm", "1.0");
    c.set("endtimeItm", "2.5").set("dischargeItm", "0.0").set("gravityItm", "0.0");
    const fs::path project = make(c);
    const auto run = les3d_test::run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(les3d_test::read_records(project).times_base1,
              (std::vector<double>{-2.5, -1.5, -0.5, 1.5, 2.5}));
  }
  {
    ScratchDir dir("running_sum");
    Case c = les3d_test::small_case();
    c.set("timestepItm", "0.2").set("OTimeItm", "0.5").set("endtimeItm", "2.1");
    c.set("dischargeItm", "0.0").set("gravityItm", "0.0");
    const fs::path project = les3d_test::make_project(dir.path(), c);
    const auto run = les3d_test::run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const auto t = loop_times(0.0, 0.2, 11);
    ASSERT_LT(t[9], 2.0);
    EXPECT_EQ(les3d_test::read_records(project).times_base1,
              (std::vector<double>{0.0, t[2], t[4], t[7], t[10]}));
  }
}

// The seven progress lines of a step, exact, through the list-directed layout; the record's
// console line follows them.
TEST_F(Loop, ProgressLines) {
  Case c = les3d_test::small_case();
  c.set("endtimeItm", "0.25").set("OTimeItm", "0.25").set("iPerturbItm", "0");
  const fs::path project = make(c);
  const auto run = les3d_test::run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  // The pressure solve's figures depend on the solver; each of their lines is its label and
  // one value in the list-directed layout.
  const auto lines = les3d_test::lines_of(run.output);
  ASSERT_EQ(lines.size(), 8u) << run.output;
  EXPECT_EQ(lines[0], " Step Number        =            1");
  EXPECT_EQ(lines[0] + "\n", textfmt::list_line({"Step Number        = ", std::int64_t{1}}));
  EXPECT_EQ(lines[1] + "\n", textfmt::list_line({"Time Step          = ", 0.25}));
  EXPECT_EQ(lines[2] + "\n", textfmt::list_line({"Time               = ", 0.25}));
  const std::int64_t npois = std::stoll(lines[3].substr(22));
  EXPECT_EQ(lines[3] + "\n", textfmt::list_line({"Number of Poisson  = ", npois}));
  EXPECT_GE(npois, 2);
  for (const auto& [n, label] :
       {std::pair{4, "Maximum divergence = "}, std::pair{5, "Total divergence   = "}}) {
    const double value = std::stod(lines[static_cast<std::size_t>(n)].substr(22));
    EXPECT_EQ(lines[static_cast<std::size_t>(n)] + "\n", textfmt::list_line({label, value}));
  }
  EXPECT_EQ(lines[6], " --------------------------------------------------------");
  EXPECT_EQ(lines[7], " Writing Nelto output ...");
}

// End time not above the start time: exactly one step, then the close (no cancel poll is
// needed to end it).
TEST_F(Loop, EndTimeNotAboveStartTimeRunsOneStep) {
  for (const char* end : {"0.0", "-1.0"}) {
    ScratchDir dir("one_step");
    Case c = les3d_test::small_case();
    c.set("endtimeItm", end);
    const fs::path project = les3d_test::make_project(dir.path(), c);
    const auto run = les3d_test::run_in_process({project.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(count_lines(run.output, " " + std::string(56, '-')), 1) << end;
    EXPECT_EQ(les3d_test::read_records(project).times_base1, (std::vector<double>{0.0}));
  }
}

// A cancel present from the start ends the run after the first step's outputs; exit 0, the
// file closed and whole (cgnscheck finds no error).
TEST_F(Loop, CancelEndsTheRunAfterTheFirstStep) {
  Case c = les3d_test::small_case();
  c.set("endtimeItm", "100.0").set("OTimeItm", "0.25");
  const fs::path project = make(c);
  testing_support::write_file(project.string() + ".cancel", "");
  const auto run = les3d_test::run_executable({project.string()});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(count_lines(run.output, " " + std::string(56, '-')), 1);
  EXPECT_EQ(count_lines(run.output, " Writing Nelto output ..."), 1);
  EXPECT_EQ(les3d_test::read_records(project).times_base1, (std::vector<double>{0.0, 0.25}));
  const auto check = les3d_test::run_program({"cgnscheck", project.string()});
  EXPECT_EQ(check.output.find("ERROR"), std::string::npos) << check.output;
}

// A write that fails in the third record: its message, a non-zero exit, and the records
// completed before it readable with every field.
TEST_F(Loop, FailingWriteStopsAndKeepsTheRecordsSoFar) {
  Case c = les3d_test::small_case();
  c.set("endtimeItm", "2.0").set("OTimeItm", "0.25");
  const fs::path project = make(c);
  int velocity_y_writes = 0;
  les3d::test_hooks::status_hook = [&](std::string_view call, int& status) {
    if (call == "CG_NELTO_WRITE_SOL_REAL_F VelocityY" && ++velocity_y_writes == 3) status = 1;
  };
  const auto run = les3d_test::run_in_process({project.string()});
  les3d::test_hooks::status_hook = nullptr;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(les3d_test::lines_of(run.output).back(), " Error in writing to the cgn file ...");
  EXPECT_EQ(count_lines(run.output, " " + std::string(56, '-')), 2);
  const auto records = les3d_test::read_records(project);
  ASSERT_TRUE(records.opened);
  ASSERT_GE(records.times_base1.size(), 2u);
  EXPECT_EQ(records.times_base1[1], 0.25);
  for (int record = 1; record <= 2; ++record) {
    for (const char* name :
         {"VelocityX", "VelocityY", "VelocityZ", "Pressure", "Vorticity", "Coherent"}) {
      EXPECT_EQ(les3d_test::read_field(project, record, name).size(), 5u * 4u * 3u) << name;
    }
  }
}

// The 3-D grid (host x and y in every layer, z = zmin + k dz) and the initial record: the
// start velocity discharge / width / zmax at nodes above the node bed, 0 on or below it.
TEST_F(Loop, GridAndInitialRecordReadBack) {
  Case c = les3d_test::small_case();
  c.elevation = 0.0;  // the nodes of the bottom layer lie at the bed: masked
  c.set("endtimeItm", "0.25").set("OTimeItm", "10.0");
  const fs::path project = make(c);
  const auto run = les3d_test::run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto records = les3d_test::read_records(project);
  EXPECT_EQ(records.grid_size, (std::vector<int>{5, 4, 3}));
  const auto x = les3d_test::read_coordinate(project, "CoordinateX");
  const auto y = les3d_test::read_coordinate(project, "CoordinateY");
  const auto z = les3d_test::read_coordinate(project, "CoordinateZ");
  ASSERT_EQ(z.size(), 60u);
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 5; ++i) {
        const auto n = static_cast<std::size_t>(i + 5 * (j + 4 * k));
        EXPECT_EQ(x[n], 0.25 * i);
        EXPECT_EQ(y[n], 0.5 * j);
        EXPECT_EQ(z[n], 0.5 * k);
      }
    }
  }
  const auto u = les3d_test::read_field(project, 1, "VelocityX");
  const auto pressure = les3d_test::read_field(project, 1, "Pressure");
  ASSERT_EQ(u.size(), 60u);
  const double start_velocity = 0.375 / 1.5 / 1.0;  // discharge / width / zmax
  for (std::size_t n = 0; n < u.size(); ++n) {
    EXPECT_EQ(u[n], n < 20 ? 0.0 : start_velocity) << n;
    EXPECT_EQ(pressure[n], 0.0);
  }
  const auto check = les3d_test::run_program({"cgnscheck", project.string()});
  EXPECT_EQ(check.output.find("ERROR"), std::string::npos) << check.output;
}

// The bed perturbation continues the random stream after the velocity draws of INITIAL (three
// passes over the cell ranges, drawn even with a zero amplitude) with one number per node,
// j outer and i inner: a node of the bottom layer (z = 0 on a bed at 0) is masked in the
// initial record exactly where its number raised the bed, r >= 0.5.
TEST_F(Loop, BedPerturbationContinuesTheStream) {
  Case c = les3d_test::small_case();
  c.elevation = 0.0;
  c.set("iPerturbItm", "1").set("amplitudeItm", "0.0");
  c.set("iBedPerturbItm", "1").set("BAmplitudeItm", "0.25");
  c.set("endtimeItm", "0.25").set("OTimeItm", "10.0");
  const fs::path project = make(c);
  const auto run = les3d_test::run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto u = les3d_test::read_field(project, 1, "VelocityX");
  ASSERT_EQ(u.size(), 60u);
  std::mt19937_64 stream;
  stream.discard(3 * (4 + 2) * (3 + 2) * (2 + 2));  // the three velocity passes
  const double start_velocity = 0.375 / 1.5 / 1.0;
  int masked = 0;
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 5; ++i) {
      const double r = static_cast<double>(stream() >> 11) * 0x1.0p-53;
      const bool raised = 0.0 <= 0.0 + (r - 0.5) * (2.0 * 0.25);
      masked += raised ? 1 : 0;
      const auto n = static_cast<std::size_t>(i + 5 * j);
      EXPECT_EQ(u[n], raised ? 0.0 : start_velocity) << i << " " << j;
      EXPECT_EQ(u[n + 20], start_velocity);
    }
  }
  EXPECT_GT(masked, 0);
  EXPECT_LT(masked, 20);
}

// The solid points are cleared only in steps shorter than 0.0008 s (flags set to solid at
// the last condition read, before the loop; the record of step 1 shows the result).
TEST_F(Loop, ZeroSolidOnlyBelowTheStepLimit) {
  for (const char* dt : {"0.0008", "0.00079"}) {
    ScratchDir dir("zerosolid");
    Case c = les3d_test::small_case();
    c.set("timestepItm", dt).set("OTimeItm", dt).set("endtimeItm", dt);
    const fs::path project = les3d_test::make_project(dir.path(), c);
    les3d::test_hooks::status_hook = [](std::string_view call, int& /*status*/) {
      if (call != "CG_NELTO_READ_REAL_F epsItm") return;
      for (auto* flags : {&les3d::flagU, &les3d::flagV, &les3d::flagW, &les3d::flagP}) {
        flags->fill(-1);
      }
    };
    const auto run = les3d_test::run_in_process({project.string()});
    les3d::test_hooks::status_hook = nullptr;
    ASSERT_EQ(run.status, 0) << run.output;
    const auto u = les3d_test::read_field(project, 2, "VelocityX");
    ASSERT_EQ(u.size(), 60u);
    const bool cleared = std::string(dt) == "0.00079";
    // Not cleared: the start velocity 0.25 m/s plus 1.5 dt fx of the first predictor, with
    // fx = 100 x the discharge 0.375 m^3/s since no point of the west face counts (solid);
    // the projection adds the x gradient of a pressure that is uniform in x only to the
    // solver's tolerance (about 1e-7 m/s here). Cleared: exactly 0 (uniform in x).
    const double dt_value = std::stod(dt);
    EXPECT_NEAR(u[30], cleared ? 0.0 : 0.25 + 1.5 * dt_value * 37.5, 1e-6) << dt;
  }
}

// SAVEPREVIOUS copies the cell ranges and leaves the -1 layers of uo, vo, wo; ZEROSOLID
// clears velocities and eddy viscosity at solid points only.
TEST(LoopRoutines, SavePreviousAndZeroSolid) {
  using namespace les3d;
  reset_module_data();
  imax = 2;
  jmax = 2;
  kmax = 2;
  LEVELCOUNT();
  ALLOCATION();
  u.fill(1.0);
  v.fill(2.0);
  w.fill(3.0);
  uo.fill(-1.0);
  vo.fill(-2.0);
  wo.fill(-3.0);
  SAVEPREVIOUS();
  EXPECT_EQ(uo(0, 1, 1), 1.0);
  EXPECT_EQ(uo(-1, 1, 1), -1.0);
  EXPECT_EQ(vo(1, -1, 1), -2.0);
  EXPECT_EQ(vo(1, 3, 3), 2.0);
  EXPECT_EQ(wo(1, 1, -1), -3.0);
  EXPECT_EQ(wo(3, 3, 0), 3.0);

  nut.fill(0.5);
  flagU.fill(1);
  flagU(1, 1, 1) = -1;
  flagU(2, 1, 1) = 0;
  flagU(-1, 1, 1) = -1;
  flagV(1, 2, 1) = -1;
  flagW.fill(1);
  flagW(0, 0, 0) = -1;
  flagP.fill(1);
  flagP(3, 3, 3) = -1;
  ZEROSOLID();
  EXPECT_EQ(u(1, 1, 1), 0.0);
  EXPECT_EQ(u(2, 1, 1), 1.0);
  EXPECT_EQ(u(-1, 1, 1), 1.0);  // the -1 layer is left alone
  EXPECT_EQ(v(1, 2, 1), 0.0);
  EXPECT_EQ(v(1, 1, 1), 2.0);  // a forcing point (flag 0) keeps its value
  EXPECT_EQ(w(0, 0, 0), 0.0);
  EXPECT_EQ(w(1, 1, 1), 3.0);
  EXPECT_EQ(nut(3, 3, 3), 0.0);
  EXPECT_EQ(nut(1, 1, 1), 0.5);
  reset_module_data();
}

}  // namespace

namespace {

// The adaptive step ("timetypeItm" 0): the first step's dt. The start velocity
// 0.375 / 1.5 / 1.0 = 0.25 m/s over cells of 0.25 x 0.5 x 0.5 m with cfl 0.5 would allow about
// 0.5 s, but the discharge controller over the section of 1.5 m x 1 m settles only in steps
// up to 0.5 / (100 x 1.5 m2); with a faster start velocity the CFL rule is the shorter.
TEST_F(Loop, AdaptiveStep) {
  for (const double start_velocity : {0.25, 500.0}) {
    Case c = les3d_test::small_case();
    c.set("timetypeItm", "0").set("cflItm", "0.5").set("endtimeItm", "0.0001");
    c.set("dischargeItm", std::to_string(start_velocity * 1.5));
    const fs::path project = make(c);
    const auto run = les3d_test::run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const double rate = start_velocity / 0.25 +
                        1.0e-6 * (1.0 / (0.25 * 0.25) + 1.0 / (0.5 * 0.5) + 1.0 / (0.5 * 0.5));
    EXPECT_EQ(les3d_test::lines_of(run.output)[1] + "\n",
              textfmt::list_line({"Time Step          = ", std::min(0.5 / rate, 0.5 / 150.0)}));
  }
}

}  // namespace
