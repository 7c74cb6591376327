// Result records read back with the CGNS library: still water, the fields by switch, the
// boundary discharges with their names, an inactive node, the discharge and friction
// velocity of a uniform flow, and a write that fails.
#include <gtest/gtest.h>

#include <cmath>

#include "boundary_tables.h"
#include "element_geometry.h"
#include "flow2d_test_support.h"
#include "mesh_checks.h"
#include "mesh_fixture.h"
#include "node_neighbours.h"
#include "result_output.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;

const std::vector<std::string> seven_fields{"Initial Elevation (m)",
                                            "Water surface elevation (m)",
                                            "Depth (m)",
                                            "Velocity (m_s)_X",
                                            "Velocity (m_s)_Y",
                                            "Flux (m**2_s)",
                                            "Friction velocity (m_s)"};

// Still water over a flat bed, one node dry: depth = initial depth, a flat level, no flux and
// no friction velocity at the wet nodes; the dry node shows depth 0 and its ground.
TEST(ResultRecords, StillWaterAndADryNode) {
  ScratchFolder dir;
  std::string depths;
  for (int i = 1; i <= 20; ++i) depths += i == 20 ? "0.0\n" : "1.5\n";
  write_file(dir / "depth.txt", depths);
  RunSettings s;
  s.end_time = "2.0";
  s.record_interval = 2.0;
  std::string text = rectangle_case(4, 3, 1.5, conditions_text(s));
  const std::size_t at = text.find("DEPTH_00 = ");
  text.replace(at, text.find('\n', at) - at, "DEPTH_00 = { file = \"depth.txt\" }");
  const fs::path project = make_project(dir.path(), text);
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const ProjectRecords records(project);
  ASSERT_EQ(records.count(), 1);
  EXPECT_EQ(records.field_names(1), seven_fields);
  const std::vector<double> depth = records.field(1, "Depth (m)");
  const std::vector<double> level = records.field(1, "Water surface elevation (m)");
  const std::vector<double> flux = records.field(1, "Flux (m**2_s)");
  const std::vector<double> friction = records.field(1, "Friction velocity (m_s)");
  for (int i = 1; i <= 20; ++i) {
    const std::size_t k = static_cast<std::size_t>(i - 1);
    // Node 20, the upper-right corner, is dry and in no available element; every other
    // node keeps a wet element.
    const bool inactive = i == 20;
    EXPECT_EQ(depth[k], inactive ? 0.0 : 1.5) << i;
    EXPECT_EQ(level[k], inactive ? 0.0 : 1.5) << i;
    EXPECT_EQ(flux[k], 0.0) << i;
    EXPECT_EQ(friction[k], 0.0) << i;
  }
}

// Fields by switch: 7 with a fixed bed, 14 with a movable bed, 15 with suspended load too.
TEST(ResultRecords, FieldsBySwitch) {
  struct Case {
    std::string switches;
    std::size_t fields;
  };
  for (const Case& c : {Case{"", 7}, Case{"ICON_12 = 0\n", 14},
                        Case{"ICON_12 = 1\nIEES_00 = 0\nICAS_00 = 0\nITYPE_SUS = 2\n", 15}}) {
    ScratchFolder dir;
    RunSettings s;
    s.end_time = "1.0";
    s.extra = c.switches.empty() ? ""
                                 : c.switches +
                                       "IBF_00 = 0\nIDP_00 = 0\nPCT_00 = 1.0\nS_S = 1.65\n"
                                       "RAMDA = 40.0\nIFCS_00 = 0\nSNS = 0.0\nBK_START = 0.0\n"
                                       "BK_END = 1.0\n";
    std::string text = rectangle_case(2, 1, 1.0, conditions_text(s));
    if (!c.switches.empty()) text.replace(text.find("ICON_13 = 0\n"), 12, "ICON_13 = 1\n");
    const fs::path project = make_project(dir.path(), text);
    const RunResult run = run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const ProjectRecords records(project);
    const std::vector<std::string> names = records.field_names(1);
    ASSERT_EQ(names.size(), c.fields) << c.switches;
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 7), seven_fields);
    if (c.fields >= 14) {
      EXPECT_EQ(names[7], "Elevation (m)");
      EXPECT_EQ(names[11], "Central grain diameter (mm)");
      EXPECT_EQ(names[13], "Vel(bottom) (m_s)_Y");
      // One class of 1 mm, all of layer 1.
      // Layer 1 holds 100 percent times the single-precision 0.01.
      EXPECT_EQ(records.field(1, "Central grain diameter (mm)")[0],
                1000.0 * (100.0 * 0.009999999776482582 * 0.001));
    }
    if (c.fields == 15) {
      EXPECT_EQ(names[14], "Suspended load");
    }
  }
}

// 0, 4 and 12 open boundaries: no discharge, four, and the first ten, the fourth under its
// own spelling.
TEST(ResultRecords, BoundaryDischargeNames) {
  for (const int count : {0, 4, 12}) {
    ScratchFolder dir;
    RunSettings s;
    s.end_time = "1.0";
    std::string text = rectangle_case(6, 1, 1.0, conditions_text(s));
    for (int b = 1; b <= count; ++b) {
      text += "[[boundary.IPON_PARM]]\nnodes = [" + std::to_string(b) + "]\nIPON_IN = 0\n";
    }
    const fs::path project = make_project(dir.path(), text);
    const RunResult run = run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const ProjectRecords records(project);
    if (count == 0) {
      EXPECT_THROW(records.scalar("Discharge_Open_Boundary_1"), std::exception);
      continue;
    }
    EXPECT_EQ(records.scalar("Discharge_Open_Boundary_1"), std::vector<double>{0.0});
    EXPECT_THROW(records.scalar("Discharge_Open_Boundary_11"), std::exception);
    EXPECT_THROW(records.scalar("Discharge_Open_Boundary_4"), std::exception);
    EXPECT_EQ(records.scalar("Discharg_Opene_Boundary_4"), std::vector<double>{0.0});
    if (count == 12) {
      EXPECT_EQ(records.scalar("Discharge_Open_Boundary_10"), std::vector<double>{0.0});
    }
  }
}

// Uniform depth h and speed U across a straight boundary of length L: Q = L h U, a magnitude
// whatever the direction; friction velocity U sqrt(g n^2 h^(-1/3)) with the single-precision
// third.
TEST(ResultRecords, UniformFlowDischargeAndFrictionVelocity) {
  const Rectangle r = rectangle(4, 3);
  set_mesh(r.points, r.triangles);
  set_open_boundary(1, {1, 2, 3, 4, 5});
  flow2d::run_control.gradient_mode = 1;
  const double h = 2.0;
  const double n = 0.025;
  for (int e = 1; e <= flow2d::mesh.element_count; ++e) flow2d::conditions.manning_n(e) = n;
  for (int i = 1; i <= flow2d::mesh.node_count; ++i) {
    flow2d::mesh.initial_depth(i) = h;
    flow2d::hydraulics.flow_depth(i) = h;
    flow2d::hydraulics.wet_flag(i) = 1;
    flow2d::hydraulics.active_node_flag(i) = 1;
  }
  flow2d::classify_boundary_nodes();
  flow2d::compute_element_geometry();
  flow2d::build_node_neighbours();
  for (const double u : {0.8, -0.8}) {
    for (int i = 1; i <= flow2d::mesh.node_count; ++i) {
      flow2d::hydraulics.velocity_y(i) = u;
      flow2d::hydraulics.speed(i) = std::abs(u);
    }
    const flow2d::DisplayValues d = flow2d::display_values(flow2d::hydraulics.active_node_flag);
    EXPECT_NEAR(flow2d::boundary_discharge(1, d.depth), 40.0 * h * 0.8, 1e-12) << u;
    const double expected =
        0.8 * std::sqrt(flow2d::gravity * n * n * std::pow(h, -0.3333333432674408));
    EXPECT_NEAR(d.friction_velocity[7], expected, 1e-15);
    EXPECT_EQ(d.depth[7], h);
  }
  // An inactive node at the boundary: its segments carry nothing.
  flow2d::hydraulics.active_node_flag(5) = 0;
  const flow2d::DisplayValues d = flow2d::display_values(flow2d::hydraulics.active_node_flag);
  EXPECT_NEAR(flow2d::boundary_discharge(1, d.depth), 30.0 * h * 0.8, 1e-12);
  EXPECT_EQ(d.depth[4], 0.0);
  EXPECT_EQ(d.friction_velocity[4], 0.0);
}

// A write the host layer refuses (no project file bound) stops the run, naming the call.
TEST(ResultRecords, FailedWriteStops) {
  const Rectangle r = rectangle(1, 1);
  set_mesh(r.points, r.triangles);
  bool stopped = false;
  const auto [text, stop] = run_capturing([] { flow2d::write_solution_results(); }, stopped);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(text,
            "\n\n\n RESULT RECORD ERROR : CG_NELTO_WRITE_SOL_TIME_F (time) RETURNED           1\n");
}

}  // namespace
