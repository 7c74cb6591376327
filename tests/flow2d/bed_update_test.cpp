// The bedload direction and the Exner bed update on small wet rectangles.
#include <gtest/gtest.h>

#include <cmath>

#include "bed_fixture.h"
#include "bed_step.h"
#include "bedload.h"
#include "flow2d_state.h"

namespace {

using namespace flow2d;
using namespace flow2d_test;

// Every node of class 1 moving with the given bedload, with plenty to erode. The rectangle's
// edge is made open, so that the Exner sums are checked on bedload that leaves through it (a
// land boundary keeps the bedload of its nodes along it).
template <typename Field>
void set_moving_bedload(Field field) {
  BedStepTables& t = bed_step_tables;
  for (int i = 1; i <= mesh.node_count; ++i) {
    if (mesh.node_code(i) != 0) mesh.node_code(i) = 2;
  }
  for (int i = 1; i <= mesh.node_count; ++i) {
    const auto [qx, qy] = field(mesh.node_x(i), mesh.node_y(i));
    t.class_bedload_x(i, 1) = qx;
    t.class_bedload_y(i, 1) = qy;
    t.class_moving_flag(i, 1) = 1;
    sediment.class_erodible_amount(i, 1) = -10.0;
    sediment.layer_fraction(i, 1, 1) = 1.0;
    sediment.exchange_length(i) = 10.0;
  }
}

TEST(BedUpdate, LinearBedloadGivesItsDivergenceEverywhere) {
  // The divergence of a linear field is constant, so every node, boundary nodes included,
  // gets exner_factor (a + f) to round-off.
  prepare_bed_case({.nx = 4, .ny = 3});
  const double a = 2e-6, b = -1e-6, c = 3e-5, e = 4e-7, f = 5e-6, g = -2e-5;
  set_moving_bedload([&](double x, double y) {
    return std::pair{a * x + b * y + c, e * x + f * y + g};
  });
  update_bed_elevation();
  const double expected = run_control.exner_factor.factor * (a + f);
  for (int i = 1; i <= mesh.node_count; ++i) {
    EXPECT_NEAR(bed_step_tables.class_bed_change(i, 1), expected, 1e-12) << "node " << i;
    EXPECT_EQ(sediment.bed_change_bedload(i), 0.0);
    EXPECT_DOUBLE_EQ(sediment.bedload_x(i), a * mesh.node_x(i) + b * mesh.node_y(i) + c);
  }
}

TEST(BedUpdate, SecondPassWithTheFirstPassFlagsAndTheClamp) {
  // Two cells (nodes 1 2 3 along y = 0, 4 5 6 along y = 10), qx = 1e-4 x: the first pass
  // erodes exner * 1e-4 = -0.01 m everywhere. Node 2 may lose only 0.005 m, so its bedload
  // is taken away and the second pass gives, by hand from the shape derivatives (+-0.1 or 0
  // per node and element, areas 50 m2):
  //   node 1: elements (1 2 5), (1 5 4): (0 + 1e-4) / 2 -> -0.005
  //   node 2: (1 2 5), (2 3 6), (2 6 5): (0 + 2e-4 + 1e-4) / 3 -> -0.01, then its limit -0.005
  //   node 3: (2 3 6): 2e-4 -> -0.02, clamped to the exchange length 0.018
  //   node 4: (1 5 4): 1e-4 -> -0.01;  node 5: (0 + 1e-4 + 1e-4) / 3;  node 6: 1.5e-4
  prepare_bed_case({.nx = 2, .ny = 1});
  set_moving_bedload([](double x, double) { return std::pair{1e-4 * x, 0.0}; });
  for (int i = 1; i <= mesh.node_count; ++i) sediment.exchange_length(i) = 0.018;
  sediment.class_erodible_amount(2, 1) = -0.005;
  update_bed_elevation();
  const double expected[] = {-0.005, -0.005, -0.018, -0.01, -0.02 / 3.0, -0.015};
  for (int i = 1; i <= 6; ++i) {
    EXPECT_NEAR(bed_step_tables.class_bed_change(i, 1), expected[i - 1], 1e-15) << "node " << i;
  }
  EXPECT_EQ(sediment.bedload_x(2), 0.0);
  EXPECT_EQ(sediment.bedload_x(3), 2e-3);
}

TEST(BedUpdate, ClosedDomainKeepsItsSedimentVolume) {
  // Bedload only inside (zero on the boundary, so nothing crosses it): the bed changes,
  // weighted by the lumped areas, sum to zero.
  prepare_bed_case({.nx = 6, .ny = 5});
  set_moving_bedload([](double x, double y) {
    const bool inside = x > 0.0 && x < 60.0 && y > 0.0 && y < 50.0;
    return inside ? std::pair{1e-5 * std::sin(x / 7.0) + 2e-5, 1e-5 * std::cos(y / 5.0)}
                  : std::pair{0.0, 0.0};
  });
  update_bed_elevation();
  double volume = 0.0;
  double moved = 0.0;
  for (int i = 1; i <= mesh.node_count; ++i) {
    const double v = bed_step_tables.class_bed_change(i, 1) * hydraulics.node_lumped_area(i);
    volume += v;
    moved += std::abs(v);
  }
  EXPECT_GT(moved, 1e-3);
  EXPECT_NEAR(volume, 0.0, 1e-14 * moved);
}

TEST(BedUpdate, ElementsTakePartByTheirMovingNodes) {
  // One cell, triangles (1 2 4) and (1 4 3); only node 1 moves (bedload 1e-4 along x): an
  // element with one moving node takes part only where that node is a strict local high.
  struct Case {
    double z1;
    bool changes;
  };
  for (const Case c : {Case{1.0, true}, Case{0.0, false}}) {
    prepare_bed_case({.nx = 1, .ny = 1});
    set_moving_bedload([](double x, double y) {
      return x == 0.0 && y == 0.0 ? std::pair{1e-4, 0.0} : std::pair{0.0, 0.0};
    });
    for (int i = 2; i <= 4; ++i) bed_step_tables.class_moving_flag(i, 1) = 0;
    mesh.bed_elevation(1) = c.z1;
    update_bed_elevation();
    const bool changed = bed_step_tables.class_bed_change(2, 1) != 0.0;
    EXPECT_EQ(changed, c.changes) << c.z1;
  }
}

TEST(BedloadFlux, PlaneBedSlopesInTheFlowFrame) {
  // A plane bed rising with slope S along the flow: streamwise sine sin(atan S), transverse
  // 0; rising to the left of the flow: transverse -sin(atan S).
  const double slope = 0.05;
  const double sine = std::sin(std::atan(slope));
  struct Case {
    double u, v;    // flow
    double gx, gy;  // bed gradient
    double along, across;
  };
  const double r = std::sqrt(0.5);
  const Case cases[] = {
      {1.0, 0.0, slope, 0.0, sine, 0.0},       {0.0, 1.0, 0.0, slope, sine, 0.0},
      {r, r, slope * r, slope * r, sine, 0.0}, {-1.0, 0.0, -slope, 0.0, sine, 0.0},
      {1.0, 0.0, 0.0, slope, 0.0, -sine},      {0.0, 1.0, -slope, 0.0, 0.0, -sine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.u << " " << c.v);
    prepare_bed_case({.nx = 3, .ny = 3});
    set_uniform_velocity(c.u, c.v);
    for (int i = 1; i <= mesh.node_count; ++i) {
      mesh.bed_elevation(i) = c.gx * mesh.node_x(i) + c.gy * mesh.node_y(i);
    }
    compute_bedload_flux();
    for (int i = 1; i <= mesh.node_count; ++i) {
      EXPECT_NEAR(bed_step_tables.streamwise_slope(i), c.along, 1e-14) << i;
      EXPECT_NEAR(bed_step_tables.transverse_slope(i), c.across, 1e-14) << i;
    }
  }
}

TEST(BedloadFlux, UniformFlowHasManningFrictionAndNoDeviation) {
  // Straight uniform flow: no curvature, so no deviation; the friction velocity is Manning's
  // n sqrt(g) V / h^(1/6), or 1.25 V / 8.5 where that is smaller.
  for (const double n : {0.03, 0.3}) {
    prepare_bed_case({.nx = 3, .ny = 2, .depth = 0.8, .manning_n = n});
    set_uniform_velocity(0.6, 0.8);
    compute_bedload_flux();
    const double manning = std::sqrt(gravity * (n * n) * std::pow(0.8, -one_third)) * 1.0;
    const double expected = std::min(manning, 1.25 / 8.5);
    for (int i = 1; i <= mesh.node_count; ++i) {
      EXPECT_NEAR(sediment.friction_velocity(i), expected, 1e-14) << i;
      EXPECT_NEAR(bed_step_tables.deviation_cos(i), 1.0, 1e-15);
      EXPECT_NEAR(bed_step_tables.deviation_sin(i), 0.0, 1e-15);
      EXPECT_NEAR(bed_step_tables.streamwise_velocity(i), 1.0, 1e-15);
      const double vb = std::min(8.5 * expected, 1.25);
      EXPECT_NEAR(sediment.near_bed_velocity_x(i), 0.6 * vb, 1e-14);
      EXPECT_NEAR(sediment.near_bed_velocity_y(i), 0.8 * vb, 1e-14);
      EXPECT_NEAR(bed_step_tables.shields_number(i, 1),
                  expected * expected / sediment.class_constants.submerged_weight_term(1), 1e-14);
    }
  }
}

TEST(BedloadFlux, StillWaterFrameAndTinySpeeds) {
  // No flow: theta = pi/2, phi = 0, streamwise (0, 1). A rotating flow so slow that the
  // cube of its speed underflows gives no curvature instead of inf * 0.
  prepare_bed_case({.nx = 3, .ny = 3});
  compute_bedload_flux();
  EXPECT_EQ(bed_step_tables.flow_frame_cos(5), 1.0);
  EXPECT_EQ(bed_step_tables.flow_frame_sin(5), 0.0);
  for (int i = 1; i <= mesh.node_count; ++i) {
    hydraulics.velocity_x(i) = -1e-110 * (mesh.node_y(i) - 15.0);
    hydraulics.velocity_y(i) = 1e-110 * (mesh.node_x(i) - 15.0);
  }
  sediment.sediment_parameters.secondary_flow = 7.0;
  compute_bedload_flux();
  for (int i = 1; i <= mesh.node_count; ++i) {
    EXPECT_TRUE(std::isfinite(sediment.near_bed_velocity_x(i))) << i;
    EXPECT_TRUE(std::isfinite(bed_step_tables.deviation_sin(i))) << i;
  }
  // Flow along -y: phi = -pi, cos -1, sin taken as 0.
  set_uniform_velocity(0.0, -1.0);
  compute_bedload_flux();
  EXPECT_EQ(bed_step_tables.flow_frame_cos(5), -1.0);
  EXPECT_EQ(bed_step_tables.flow_frame_sin(5), 0.0);
}

TEST(BedloadFlux, CurvedFlowDeviatesTowardsTheInnerBank) {
  // Solid-body rotation about the centre: streamlines are circles, the flow turns left, the
  // near-bed flow deviates inwards (to the left: deviation_sin < 0) by SNS h / r, clamped
  // to 0.5.
  prepare_bed_case({.nx = 6, .ny = 6, .depth = 2.0});
  for (int i = 1; i <= mesh.node_count; ++i) {
    hydraulics.velocity_x(i) = -0.01 * (mesh.node_y(i) - 30.0);
    hydraulics.velocity_y(i) = 0.01 * (mesh.node_x(i) - 30.0);
  }
  sediment.sediment_parameters.secondary_flow = 7.0;
  compute_bedload_flux();
  // Node (40, 30), radius 10: tangent -(1/10) 7 2 = -1.4, clamped to -0.5.
  const int node = 3 * 7 + 5;
  EXPECT_NEAR(bed_step_tables.deviation_sin(node), -0.5 / std::sqrt(1.25), 1e-12);
}

TEST(BedStep, FlatBedUnderUniformFlowStaysFlat) {
  // A channel with inflow on the left and outflow on the right, uniform flow along x over a
  // flat bed: bedload everywhere and no bed change anywhere; the inflow nodes are flagged.
  for (const int formula : {0, 1, 2}) {
    SCOPED_TRACE(formula);
    prepare_bed_case({.nx = 6,
                      .ny = 2,
                      .depth = 0.5,
                      .manning_n = 0.03,
                      .boundaries = {{15, 8, 1}, {7, 14, 21}}});
    sediment.sediment_parameters.bedload_formula = formula;
    set_uniform_velocity(1.2, 0.0);
    compute_sediment_step();
    for (int i = 1; i <= mesh.node_count; ++i) {
      EXPECT_GT(sediment.bedload_x(i), 1e-6) << i;
      EXPECT_NEAR(sediment.bed_change(i), 0.0, 1e-15) << i;
      EXPECT_EQ(mesh.bed_elevation(i), sediment.bed_change(i));
    }
    EXPECT_EQ(sediment.boundary_inflow_flag(1), 1);
    EXPECT_EQ(sediment.boundary_inflow_flag(8), 1);
    EXPECT_EQ(sediment.boundary_inflow_flag(7), 0);
  }
}

TEST(BedStep, HumpErodesUpstreamFaceAndInflowNodesKeepTheirBed) {
  prepare_bed_case({.nx = 8, .ny = 2, .depth = 0.5, .boundaries = {{19, 10, 1}, {9, 18, 27}}});
  for (int i = 1; i <= mesh.node_count; ++i) {
    const double x = mesh.node_x(i);
    mesh.bed_elevation(i) = 0.1 * std::exp(-((x - 40.0) / 15.0) * ((x - 40.0) / 15.0));
  }
  // Faster over the hump (constant discharge per width), so the upstream face erodes.
  for (int i = 1; i <= mesh.node_count; ++i) {
    const double u = 0.6 / (0.5 - mesh.bed_elevation(i) + 0.5);
    hydraulics.velocity_x(i) = u;
    hydraulics.speed(i) = u;
  }
  compute_sediment_step();
  EXPECT_EQ(sediment.bed_change(1), 0.0);
  EXPECT_EQ(sediment.bed_change(10), 0.0);
  EXPECT_EQ(sediment.bed_change_bedload(10), 0.0);
  EXPECT_LT(sediment.bed_change(12), 0.0);  // x = 20, upstream face
  EXPECT_GT(sediment.bed_change(15), 0.0);  // x = 50, lee side
  for (int i = 1; i <= mesh.node_count; ++i) {
    EXPECT_TRUE(std::isfinite(sediment.bed_change(i)));
    EXPECT_EQ(sediment.bed_change(i), sediment.bed_change_bedload(i));
  }
}

TEST(BedStep, ActiveNodeWithoutDepthCarriesNothing) {
  // A level boundary may dry an active node before the list is rebuilt: no 0/0 there.
  prepare_bed_case({.nx = 3, .ny = 2, .depth = 0.5});
  set_uniform_velocity(1.2, 0.0);
  hydraulics.flow_depth(6) = 0.0;
  compute_sediment_step();
  EXPECT_EQ(bed_step_tables.class_moving_flag(6, 1), 0);
  EXPECT_EQ(bed_step_tables.class_bedload_x(6, 1), 0.0);
  for (int i = 1; i <= mesh.node_count; ++i) EXPECT_TRUE(std::isfinite(sediment.bed_change(i)));

  // Dry since before the momentum half step, whose friction factor is infinite there: in
  // still water no infinity times zero speed reaches the friction velocities.
  prepare_bed_case({.nx = 3, .ny = 2, .depth = 0.5});
  hydraulics.flow_depth(6) = 0.0;
  compute_element_averages();
  compute_sediment_step();
  for (int i = 1; i <= mesh.node_count; ++i) {
    EXPECT_EQ(sediment.friction_velocity(i), 0.0) << i;
    EXPECT_EQ(sediment.bed_change(i), 0.0) << i;
  }
}

TEST(BedStep, BalanceScalesAClassOnlyByAFactorOfAtMostOne) {
  // Two cells by two; the right side (x = 20 m: nodes 3, 6, 9, inward normal -x, segments of
  // 10 m) carries q across it, so that with Tb = 100 s and no pores 20 m x 100 s x q crosses
  // (1 m3 for q = 5e-4 m2/s); the class deposits D at node 4 and erodes E at node 5.
  struct Case {
    const char* name;
    bool entering;
    double q;     // m2/s across the right side
    double d, e;  // m3
    double d_factor, e_factor;
  };
  const Case cases[] = {
      {"1 m3 leaving, 0.1 eroded: the 1e-9 deposit would grow 9e8-fold", false, 5e-4, 1e-9, -0.1,
       1.0, 1.0},
      {"1 m3 entering: the 0.01 eroded would grow 90-fold", true, 5e-4, 0.1, -0.01, 1.0, 1.0},
      {"0.5 m3 leaving: erosion scaled to (net - D) / E", false, 2.5e-4, 0.1, -1.0, 1.0, 0.6},
      {"nothing crossing: deposition scaled to (net - E) / D", false, 0.0, 0.4, -0.1, 0.25, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare_bed_case({.nx = 2, .ny = 2, .boundaries = {{3, 6, 9}}});
    for (const int p : {3, 6, 9}) {
      bed_step_tables.class_bedload_x(p, 1) = c.q;
      sediment.boundary_inflow_flag(p) = c.entering ? 1 : 0;
    }
    const double deposit = c.d / hydraulics.node_lumped_area(4);
    const double erosion = c.e / hydraulics.node_lumped_area(5);
    bed_step_tables.class_bed_change(4, 1) = deposit;
    bed_step_tables.class_bed_change(5, 1) = erosion;
    balance_class_volumes();
    const double crossing = 20.0 * 100.0 * c.q;
    EXPECT_NEAR(bed_step_tables.inflow_volume(1), c.entering ? crossing : 0.0, 1e-15);
    EXPECT_NEAR(bed_step_tables.outflow_volume(1), c.entering ? 0.0 : -crossing, 1e-15);
    EXPECT_NEAR(bed_step_tables.deposition_volume(1), c.d, 1e-15 * c.d);
    EXPECT_NEAR(bed_step_tables.erosion_volume(1), c.e, 1e-15 * -c.e);
    EXPECT_NEAR(bed_step_tables.class_bed_change(4, 1), deposit * c.d_factor, 1e-15 * deposit);
    EXPECT_NEAR(bed_step_tables.class_bed_change(5, 1), erosion * c.e_factor, 1e-15 * -erosion);
  }
}

TEST(BedStep, BalanceFactorNeverExceedsOne) {
  struct Case {
    double net, d, e;
    double factor;
    bool erosion;
  };
  const Case cases[] = {
      {-1.0, 1e-9, -0.1, 1.0, false},  // would multiply the deposit by 9e8: left alone
      {1.0, 0.1, -0.01, 1.0, false},   // would multiply the erosion by 90: left alone
      {-0.5, 0.1, -1.0, 0.6, true},    // erosion beyond the balance: scaled to (net - D) / E
      {0.0, 0.4, -0.1, 0.25, false},   // deposition beyond it: scaled to (net - E) / D
      {-0.5, 0.0, -1.0, 0.5, true},
      {0.0, 0.0, -1.0, 0.0, true},   // erosion and nothing to balance it: none
      {0.0, 0.3, 0.0, 0.0, false},   // deposition and nothing to balance it: none
      {-0.5, 0.1, 0.0, 1.0, false},  // no erosion, more leaving than deposited
  };
  for (const Case& c : cases) {
    const BalanceFactor f = class_balance_factor(c.net, c.d, c.e);
    EXPECT_NEAR(f.factor, c.factor, 1e-15) << c.net << " " << c.d << " " << c.e;
    if (c.factor != 1.0) {
      EXPECT_EQ(f.scale_erosion, c.erosion);
    }
  }
}

}  // namespace
