// The program-wide tables: extents, first index fastest, zero at start, and the constants as
// the exact widened single-precision values.
#include <gtest/gtest.h>

#include "flow2d_state.h"

namespace {

using namespace flow2d;

// Each extent is a product of the capacity limits with the fastest index first; layer_fraction,
// for example, spans 25000 nodes, then 50 for its second index, then 15 for its third.
TEST(StateTables, ExtentsFollowTheLimits) {
  // The tables are program-wide, so every test resets them first rather than depending on the
  // order tests run in.
  reset_state_tables();
  EXPECT_EQ(mesh.node_x.size(), 25000u);
  EXPECT_EQ(mesh.element_node3.size(), 50000u);
  EXPECT_EQ(sediment.layer_fraction.size(), 15u * 50u * 25000u);
  EXPECT_EQ(sediment.boundary_class_concentration.size(), 50u * 1000u * 50u);
  EXPECT_EQ(open_boundaries.open_boundary_nodes.size(), 1000u * 50u);
  EXPECT_EQ(open_boundaries.level_series_time.size(), 2000u * 50u);
  EXPECT_EQ(inflow_groups.land_boundary.time.size(), 2000u * 2000u);
  EXPECT_EQ(dike_break_groups.by_level.nodes.size(), 2000u * 2000u);
  EXPECT_EQ(neighbours.element_neighbours.list.size(), 400u * 50000u);
  EXPECT_EQ(neighbours.node_ring.list.size(), 40u * 25000u);
  // switch_table is 1-based, so its 17 entries are reached as switch_table(1) to switch_table(17).
  EXPECT_EQ(run_control.switch_table.size(), 17u);
}

// Class 2 at node 1 follows class 1 at node 25000; the i-th node of boundary b sits at
// (i - 1) * 50 + b; member m of dike-break group e at (m - 1) * 2000 + e.
TEST(StateTables, FirstIndexVariesFastest) {
  reset_state_tables();
  // The node index runs through all 25000 before the second index advances, so one past (25000, 1,
  // 1) is (1, 2, 1).
  EXPECT_EQ(&sediment.layer_fraction(1, 2, 1), &sediment.layer_fraction(25000, 1, 1) + 1);
  // The third index advances only after the second has reached its extent of 50.
  EXPECT_EQ(&sediment.layer_fraction(1, 1, 2), &sediment.layer_fraction(25000, 50, 1) + 1);
  // The offset is (3 - 1) * 50 + (7 - 1) = 106 elements, because the first extent is 50.
  EXPECT_EQ(&open_boundaries.open_boundary_nodes(7, 3) - &open_boundaries.open_boundary_nodes(1, 1),
            (3 - 1) * 50 + 7 - 1);
  // The offset is 3 * 2000 + 4 = 6004, which shows by_time also has a first extent of 2000.
  EXPECT_EQ(&dike_break_groups.by_time.nodes(5, 4) - &dike_break_groups.by_time.nodes(1, 1),
            (4 - 1) * 2000 + 5 - 1);
  // One step in the third index jumps over the whole 50 × 1000 block of the first two.
  EXPECT_EQ(&sediment.boundary_class_concentration(1, 1, 2) -
                &sediment.boundary_class_concentration(1, 1, 1),
            50 * 1000);
}

TEST(StateTables, EveryRunStartsFromZero) {
  reset_state_tables();
  // These writes sit at the far ends (node 25000, third index 15, switch 17), so the reset must
  // clear whole extents and not just a prefix.
  hydraulics.flow_depth(25000) = 3.0;
  sediment.layer_fraction(17, 3, 15) = 0.5;
  mesh.node_count = 9;
  run_control.switch_table(17) = 8;
  // The reset has to zero scalar counts such as node_count as well as table contents.
  reset_state_tables();
  EXPECT_EQ(hydraulics.flow_depth(25000), 0.0);
  EXPECT_EQ(sediment.layer_fraction(17, 3, 15), 0.0);
  EXPECT_EQ(mesh.node_count, 0);
  EXPECT_EQ(run_control.switch_table(17), 0);
}

TEST(StateTables, ConstantsAreTheWidenedSinglePrecisionValues) {
  // EXPECT_EQ compares exactly, so each value must be the widened float, not the double nearest
  // the decimal.
  EXPECT_EQ(one_third, 0.3333333432674408);
  EXPECT_EQ(five_thirds, 1.6666666269302368);
  EXPECT_EQ(one_sixth, 0.1666666716337204);
  EXPECT_EQ(kinematic_viscosity, 9.999999974752427e-07);
  EXPECT_EQ(pickup_constant, 1.370000006772898e-07);
  EXPECT_EQ(pickup_constant_over_0_3, 4.5666665077799695e-07);
  EXPECT_EQ(one_nineteenth, 0.05263157933950424);
  EXPECT_EQ(ninety_five_hundredths, 0.949999988079071);
  EXPECT_EQ(von_karman, 0.4099999964237213);
  // pi and its multiples are full double precision, unlike the single-precision constants around
  // them.
  EXPECT_EQ(pi, 3.141592653589793);
  EXPECT_EQ(half_pi, 1.5707963267948966);
  EXPECT_EQ(two_pi, 6.283185307179586);
  EXPECT_EQ(waterline_angle_limit, 1.6493360682332356);
  EXPECT_EQ(eddy_viscosity_constant, 0.09000000357627869);
  EXPECT_EQ(gravity, 9.800000190734863);
  // 1024 is exact in single precision, so widening leaves it unchanged.
  EXPECT_EQ(water_density, 1024.0);
  EXPECT_EQ(single_0_001, 0.0010000000474974513);
  EXPECT_EQ(single_0_01, 0.009999999776482582);
  EXPECT_EQ(single_0_05, 0.05000000074505806);
  EXPECT_EQ(single_0_1, 0.10000000149011612);
  EXPECT_EQ(single_0_51, 0.5099999904632568);
  EXPECT_EQ(single_0_0001, 9.999999747378752e-05);
  EXPECT_EQ(default_manning_n, 0.029999999329447746);
  EXPECT_EQ(static_friction, 0.4000000059604645);
  EXPECT_EQ(kinetic_friction, 0.699999988079071);
}

}  // namespace
