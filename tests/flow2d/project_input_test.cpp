// Project input read in this process: conditions, switches and attributes as stored in the
// tables, file names resolved against the project file's folder, long paths held whole.
#include <gtest/gtest.h>

#include <string>

#include "flow2d_state.h"
#include "flow2d_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;
using flow2d::conditions;
using flow2d::run_control;

// Rough cells 0 (replaced by the single-precision 0.03), negative (kept) and 0.02 on a
// rectangle of 2 x 1 cells (4 triangles).
TEST(ProjectInput, RoughnessSwitchesAndEddyViscosity) {
  ScratchFolder dir;
  write_file(dir / "n.txt", "0.0\n0.01\n0.02\n0.0\n");
  struct Case {
    int icon09;
    double xx;
    double third;
  };
  for (const Case c : {Case{1, 1.0, 0.10000000149011612}, Case{2, 5.0, 0.5}, Case{4, 0.0, 0.0},
                       Case{0, 0.0, 0.0}}) {
    RunSettings s;
    s.end_time = "0.0";
    s.extra =
        "ICON_07 = 5\nICON_10 = 0\nICON_11 = 0\nICON_14 = 0\nICON_15 = 0\nICON_16 = 0\n"
        "ICON_04 = 1\nOR_FILE = \"restart.out\"\n";
    std::string text = rectangle_case(2, 1, 1.0, conditions_text(s));
    text.replace(text.find("ICON_09 = 1"), 11, "ICON_09 = " + std::to_string(c.icon09));
    text.replace(text.find("ROUGH_MN = 0.025"), 16, "ROUGH_MN = { file = \"n.txt\" }");
    text.replace(text.find("ICON_04 = 0\n"), 12, "");
    const fs::path project = make_project(dir.path(), text);
    const RunResult run = run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(conditions.manning_n(1), 0.029999999329447746);
    EXPECT_EQ(conditions.manning_n(2), 0.01);
    EXPECT_EQ(conditions.manning_n(3), 0.02);
    EXPECT_EQ(conditions.manning_n(4), 0.029999999329447746);
    EXPECT_EQ(conditions.eddy_viscosity_xx(4), c.xx) << c.icon09;
    EXPECT_EQ(conditions.eddy_viscosity_yy(4), c.xx) << c.icon09;
    EXPECT_EQ(conditions.eddy_viscosity_third(4), c.third) << c.icon09;
    EXPECT_EQ(conditions.eddy_viscosity_xx(5), 0.0);  // beyond the mesh: untouched
    EXPECT_EQ(run_control.switch_table(1), 1);
    EXPECT_EQ(run_control.switch_table(3), 0);
    EXPECT_EQ(run_control.switch_table(4), 21);
    EXPECT_EQ(run_control.switch_table(5), 0);
    EXPECT_EQ(run_control.switch_table(7), 0);
    EXPECT_EQ(run_control.switch_table(9), c.icon09);
    EXPECT_EQ(run_control.switch_table(17), 8);
    EXPECT_EQ(flow2d::run_texts.restart_output_name, "restart.out");
    EXPECT_EQ(flow2d::mesh.node_count, 6);
    EXPECT_EQ(flow2d::mesh.element_count, 4);
    EXPECT_EQ(flow2d::mesh.node_x(6), 20.0);
    EXPECT_EQ(flow2d::mesh.node_y(6), 10.0);
    EXPECT_EQ(flow2d::mesh.element_node2(4), 6);  // (n00, n11, n01) of the second cell
  }
}

// Suspended load needs the movable bed: with "ICON_13" = 0 the switch "ICON_12" = 1 is
// ignored, and the set-up says so; without it no such line.
TEST(ProjectInput, SuspendedLoadWithoutMovableBedIsNamed) {
  const std::string line =
      " SWITCH ICON_12 = 1 IS IGNORED : SUSPENDED LOAD NEEDS THE MOVABLE BED (ICON_13 = 1)\n";
  for (const int icon12 : {1, 0}) {
    ScratchFolder dir;
    RunSettings s;
    s.end_time = "2.0";
    s.extra = "ICON_12 = " + std::to_string(icon12) + "\n";
    const fs::path project =
        make_project(dir.path(), rectangle_case(2, 1, 1.0, conditions_text(s)));
    const RunResult run = run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find(line) != std::string::npos, icon12 == 1) << run.output;
    EXPECT_EQ(flow2d::sediment.suspended_class_count, 0);
  }
}

// The print file is created beside the project file, not in the working folder, and an
// existing one is replaced; the output cadence of the print file comes from its times.
TEST(ProjectInput, PrintFileBesideTheProjectFile) {
  ScratchFolder dir;
  write_file(dir / "run.prt",
             "old text of an earlier run, longer than the new one ............"
             "..............................................................\n");
  RunSettings s;
  s.end_time = "0.0";
  s.print_file = "run.prt";
  const fs::path project = make_project(dir.path(), rectangle_case(1, 1, 1.0, conditions_text(s)));
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(fs::exists("run.prt"));
  const std::string printed = read_file(dir / "run.prt");
  EXPECT_EQ(printed.find("old text"), std::string::npos);
  EXPECT_NE(printed.find("JOB END TIME IS"), std::string::npos);
  EXPECT_EQ(run_control.output_cadences.print_interval, 1000);
  EXPECT_EQ(run_control.output_cadences.print_first, 1000);
  EXPECT_EQ(run_control.output_cadences.print_last, 0);
}

// A project path of more than 256 characters is held whole: echoed whole, and the print
// file lands in its folder.
TEST(ProjectInput, LongPathsAreHeldWhole) {
  ScratchFolder dir;
  fs::path folder = dir.path();
  for (int k = 0; k < 5; ++k) folder /= std::string(60, static_cast<char>('a' + k));
  fs::create_directories(folder);
  RunSettings s;
  s.end_time = "0.0";
  s.print_file = "run.prt";
  const fs::path project = make_project(folder, rectangle_case(1, 1, 1.0, conditions_text(s)));
  ASSERT_GT(project.string().size(), 256u);
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(lines_of(run.output).at(0), " " + project.string());
  EXPECT_TRUE(fs::exists(folder / "run.prt"));
}

}  // namespace
