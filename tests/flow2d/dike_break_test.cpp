// Dike breaks: a group's ground is lowered once, by time (strictly after its time) or by the
// water level of the active nodes around it; a wet node keeps its level and unit discharge.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "dike_breaks.h"
#include "flow2d_state.h"
#include "flow2d_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;

// A 4 x 3 rectangle of still water 1 m deep on a flat bed at 0, after one step, with one dike
// group of each kind holding nodes 8 (20, 10) and 9 (30, 10).
void set_up(const ScratchFolder& dir, double break_time, double trigger_level, double ground) {
  RunSettings s;
  s.end_time = "1.0";
  const fs::path project = make_project(dir.path(), rectangle_case(4, 3, 1.0, conditions_text(s)));
  ASSERT_EQ(run_in_process({project.string()}).status, 0);
  flow2d::group_counts.dike_by_time = 1;
  flow2d::group_counts.dike_by_level = 1;
  for (flow2d::DikeBreakKind* kind :
       {&flow2d::dike_break_groups.by_time, &flow2d::dike_break_groups.by_level}) {
    kind->node_count(1) = 2;
    kind->nodes(1, 1) = 8;
    kind->nodes(1, 2) = 9;
    kind->group_number(1) = kind == &flow2d::dike_break_groups.by_time ? 1 : 2;
    kind->ground_elevation(1) = ground;
  }
  flow2d::dike_break_groups.by_time.trigger(1) = break_time;
  flow2d::dike_break_groups.by_level.trigger(1) = trigger_level;
  flow2d::set_up_dike_breaks();
}

// By time: a check at the break time itself does not break (strict); the next one does, and
// a group breaks once only.
TEST(DikeBreak, ByTimeBreaksAtTheFirstCheckAfterItsTime) {
  ScratchFolder dir;
  set_up(dir, 100.0, 1.0e9, -1.0);
  flow2d::HydraulicState& h = flow2d::hydraulics;
  flow2d::run_control.current_time = 100.0;
  flow2d::apply_dike_breaks();
  EXPECT_EQ(flow2d::mesh.bed_elevation(8), 0.0);
  flow2d::run_control.current_time = 200.0;
  flow2d::apply_dike_breaks();
  for (const int n : {8, 9}) {
    EXPECT_EQ(flow2d::mesh.bed_elevation(n), -1.0) << n;
    EXPECT_EQ(h.flow_depth(n), 2.0) << n;  // the water level stays at 1 m
    EXPECT_EQ(h.wet_age(n), 1) << n;
  }
  EXPECT_EQ(flow2d::mesh.bed_elevation(7), 0.0);  // not in the group
  flow2d::mesh.bed_elevation(8) = 0.5;
  flow2d::apply_dike_breaks();
  EXPECT_EQ(flow2d::mesh.bed_elevation(8), 0.5);
}

// By level: the highest level of the active nodes around the group, strictly above the
// trigger; with the neighbours inactive the group's own nodes count (they are their own first
// neighbours).
TEST(DikeBreak, ByLevelBreaksWhenTheWaterAroundPassesTheTrigger) {
  struct Case {
    const char* name;
    double trigger;
    bool only_group_active;
    bool breaks;
  };
  const Case cases[] = {
      {"level 1 m above a trigger of 0.9 m", 0.9, false, true},
      {"level equal to the trigger", 1.0, false, false},
      {"own nodes' level when the neighbours are inactive", 0.9, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    set_up(dir, 1.0e9, c.trigger, -1.0);
    flow2d::run_control.current_time = 100.0;
    if (c.only_group_active) {
      for (int n = 1; n <= flow2d::mesh.node_count; ++n) {
        flow2d::hydraulics.active_node_flag(n) = n == 8 || n == 9;
      }
    }
    flow2d::apply_dike_breaks();
    EXPECT_EQ(flow2d::mesh.bed_elevation(8), c.breaks ? -1.0 : 0.0);
  }
}

// Lowering one node: a wet node keeps its level and unit discharge; a dry node, or a wet one
// whose new ground would leave no more than the minimum depth, is dry afterwards (wet age 0
// by time, 1 by level). The node's initial elevation, which the records show, becomes the
// breached ground.
TEST(DikeBreak, LoweringKeepsLevelAndUnitDischarge) {
  struct Case {
    const char* name;
    bool by_time;
    double depth;
    double ground;
    double new_depth;
    double velocity_ratio;
    int wet_flag;
    int wet_age;
  };
  const Case cases[] = {
      {"1 m lowered under 0.5 m, by time", true, 0.5, -1.0, 1.5, 1.0 / 3.0, 1, 1},
      {"1 m lowered under 0.5 m, by level", false, 0.5, -1.0, 1.5, 1.0 / 3.0, 1, 1},
      {"dry node, by time", true, 0.01, -1.0, 0.0, 0.0, 0, 0},
      {"dry node, by level", false, 0.01, -1.0, 0.0, 0.0, 0, 1},
      {"new ground above the water", true, 0.5, 1.0, 0.0, 0.0, 0, 0},
      {"new ground at the water level", false, 0.5, 0.5, 0.0, 0.0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    set_up(dir, c.by_time ? 0.0 : 1.0e9, c.by_time ? 1.0e9 : -1.0e9, c.ground);
    flow2d::HydraulicState& h = flow2d::hydraulics;
    h.flow_depth(8) = c.depth;
    h.velocity_x(8) = 0.6;
    h.velocity_y(8) = -0.3;
    flow2d::sediment.bed_change(8) = 0.25;
    flow2d::run_control.current_time = 100.0;
    flow2d::apply_dike_breaks();
    EXPECT_EQ(flow2d::mesh.bed_elevation(8), c.ground);
    EXPECT_EQ(flow2d::sediment.bed_change(8), 0.0);
    // The records show the breached ground (before, the ground of the start).
    EXPECT_EQ(flow2d::sediment.initial_bed_elevation(8), c.ground);
    EXPECT_NEAR(h.flow_depth(8), c.new_depth, 1e-15);
    EXPECT_NEAR(h.velocity_x(8), 0.6 * c.velocity_ratio, 1e-15);
    EXPECT_NEAR(h.velocity_y(8), -0.3 * c.velocity_ratio, 1e-15);
    EXPECT_EQ(h.wet_flag(8), c.wet_flag);
    EXPECT_EQ(h.wet_age(8), c.wet_age);
  }
}

// A break loses no water (the water of a node is its depth over node_water_area, the measure
// the depth update keeps): a ground raised above the water, or under it, gives the water it
// leaves no room for to the wet nodes around; a lowered wet node keeps its level and gains
// the water of the fall, area times fall. Before, a ground at or above the water dropped the
// node's water and a raised one under water the part above the kept level.
TEST(DikeBreak, BreakLosesNoWater) {
  struct Case {
    const char* name;
    double ground;
    double depth_of_node_8;  // set before the break (1 m: the still water)
    double gained_per_area;  // water gained per m2 of the group's nodes
  };
  const Case cases[] = {
      {"raised 2 m, above the water", 2.0, 1.0, 0.0},
      {"raised to the water level", 1.0, 1.0, 0.0},
      {"raised 0.1 m under the water", 0.1, 1.0, 0.0},
      {"node 8 with a film below the wet depth, raised", 0.5, 0.01, 0.0},
      {"lowered 1 m under the water", -1.0, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    set_up(dir, 0.0, 1.0e9, c.ground);
    flow2d::HydraulicState& h = flow2d::hydraulics;
    h.flow_depth(8) = c.depth_of_node_8;
    const auto water = [&] {
      double sum = 0.0;
      for (int n = 1; n <= flow2d::mesh.node_count; ++n) {
        sum += h.flow_depth(n) * h.node_water_area(n);
      }
      return sum;
    };
    const double before = water();
    const double group_area = h.node_water_area(8) + h.node_water_area(9);
    flow2d::run_control.current_time = 100.0;
    flow2d::apply_dike_breaks();
    const double after = water();
    std::printf("%s: water %.12f -> %.12f m3\n", c.name, before, after);
    EXPECT_NEAR(after, before + c.gained_per_area * group_area, 1e-12 * before);
    if (c.ground >= 1.0) {  // node 8, broken first, is dry; its water went round
      EXPECT_EQ(h.flow_depth(8), 0.0);
      EXPECT_EQ(h.wet_flag(8), 0);
    } else {
      // The level is kept (raised a little by the water node 8 gave around).
      EXPECT_GE(h.flow_depth(9) + flow2d::mesh.bed_elevation(9), 1.0 - 1e-12);
    }
  }
}

}  // namespace
