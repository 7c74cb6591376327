// The bed layers keep the sediment of every class through deposition, erosion, push-down,
// pull-up with refill and the cleared stack; the exchange length and the critical shear
// follow the new exchange layer.
#include "bed_layers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "bed_fixture.h"
#include "bed_step.h"
#include "flow2d_state.h"

namespace {

using namespace flow2d;
using namespace flow2d_test;

constexpr int node = 1;
constexpr int classes = 3;

// A stack of 0.25 m layers whose composition changes with depth.
void layered_node(double scour_limit) {
  prepare_bed_case({.nx = 1, .ny = 1, .classes = classes, .diameters_mm = {0.3, 1.0, 2.0}});
  for (int k = 1; k <= bed_layers; ++k) {
    const double a = 0.2 + 0.02 * k;
    const double b = 0.5 - 0.01 * k;
    sediment.layer_fraction(node, 1, k) = a;
    sediment.layer_fraction(node, 2, k) = b;
    sediment.layer_fraction(node, 3, k) = 1.0 - a - b;
  }
  conditions.scour_limit(node) = scour_limit;
}

std::array<double, classes> class_content() {
  std::array<double, classes> sum{};
  for (int q = 1; q <= classes; ++q) {
    for (int k = 1; k <= bed_layers; ++k) {
      sum[q - 1] += sediment.layer_thickness(node, k) * sediment.layer_fraction(node, q, k);
    }
  }
  return sum;
}

TEST(BedLayers, EveryClassKeepsItsSediment) {
  struct Case {
    const char* name;
    std::array<double, classes> change;  // class bed change of the step, m
    double scour_limit;
    double layer1_after;
    double layer15_after;
  };
  const Case cases[] = {
      {"deposition in the band", {0.02, 0.05, 0.03}, -25.0, 0.35, 0.25},
      {"push down", {0.05, 0.1, 0.05}, -25.0, 0.2, 0.25},
      {"erosion in the band", {-0.01, -0.03, -0.01}, -25.0, 0.2, 0.25},
      {"pull up, refill whole", {-0.02, -0.06, -0.03}, -25.0, 0.39, 0.25},
      {"pull up, refill part", {-0.02, -0.06, -0.03}, -3.9, 0.39, 0.15},
      {"pull up, nothing left", {-0.02, -0.06, -0.03}, -3.7, 0.39, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layered_node(c.scour_limit);
    const std::array<double, classes> before = class_content();
    std::array<double, classes> dropped{};
    for (int q = 1; q <= classes; ++q) {
      dropped[q - 1] =
          sediment.layer_thickness(node, bed_layers) * sediment.layer_fraction(node, q, bed_layers);
    }
    const double total = c.change[0] + c.change[1] + c.change[2];
    for (int q = 1; q <= classes; ++q) bed_step_tables.class_bed_change(node, q) = c.change[q - 1];
    sediment.bed_change_bedload(node) = total;
    sediment.bed_change(node) = total;
    update_bed_layers();
    EXPECT_NEAR(sediment.layer_thickness(node, 1), c.layer1_after, 1e-15);
    EXPECT_NEAR(sediment.layer_thickness(node, bed_layers), c.layer15_after, 1e-15);
    const bool pushed = 0.25 + total > 0.4;
    const bool pulled = total < 0.0 && 0.25 + total < 0.15;
    const std::array<double, classes> after = class_content();
    for (int q = 1; q <= classes; ++q) {
      double expected = before[q - 1] + c.change[q - 1];
      if (pushed) expected -= dropped[q - 1];
      if (pulled) {
        expected += sediment.layer_thickness(node, bed_layers) *
                    sediment.layer_fraction(node, q, bed_layers);
      }
      EXPECT_NEAR(after[q - 1], expected, 1e-12) << "class " << q;
    }
    for (int k = 1; k <= bed_layers; ++k) {
      if (sediment.layer_thickness(node, k) <= 0.0) continue;
      double sum = 0.0;
      for (int q = 1; q <= classes; ++q) sum += sediment.layer_fraction(node, q, k);
      EXPECT_NEAR(sum, 1.0, 1e-14) << "layer " << k;
    }
  }
}

TEST(BedLayers, StackClearedAtTheScourLimit) {
  layered_node(-0.1);
  sediment.bed_change(node) = -0.1;
  sediment.bed_change_bedload(node) = -0.05;
  update_bed_layers();
  for (int k = 1; k <= bed_layers; ++k) {
    EXPECT_EQ(sediment.layer_thickness(node, k), 0.0);
    for (int q = 1; q <= classes; ++q) EXPECT_EQ(sediment.layer_fraction(node, q, k), 0.0);
  }
  EXPECT_EQ(sediment.exchange_length(node), 0.0);
  EXPECT_EQ(sediment.mean_diameter(node), 0.0);
  EXPECT_EQ(sediment.critical_shields(node, 2), 9999.0);
}

TEST(BedLayers, ExchangeLengthNeverNegative) {
  // Bedload and suspended load together took more than the exchange layer held; layer 2 is
  // empty, so layer 1 stays below zero, without fractions.
  layered_node(-25.0);
  sediment.layer_thickness(node, 1) = 0.05;
  for (int k = 2; k <= bed_layers; ++k) sediment.layer_thickness(node, k) = 0.0;
  for (int q = 1; q <= classes; ++q) bed_step_tables.class_bed_change(node, q) = -0.03;
  sediment.bed_change_bedload(node) = -0.09;
  sediment.bed_change(node) = -0.09;
  update_bed_layers();
  EXPECT_NEAR(sediment.layer_thickness(node, 1), -0.04, 1e-15);
  EXPECT_EQ(sediment.exchange_length(node), 0.0);
  EXPECT_EQ(sediment.critical_shields(node, 1), 9999.0);
}

TEST(BedLayers, CriticalShearFollowsTheExchangeLayer) {
  // Exchange layer all 1 mm: dm = 1 mm, tau_cm = 0.034; 0.3 mm hides (0.85 tau_cm), 2 mm by
  // Egiazaroff's relation. Class 1 (0.3 mm) sets the exchange length with the 1 mm class:
  // 50 x 1 mm (1 mm lies below the single-precision 0.001). Node 4 is inactive: 9999.
  layered_node(-25.0);
  sediment.layer_fraction(node, 1, 1) = 0.0;
  sediment.layer_fraction(node, 2, 1) = 1.0;
  sediment.layer_fraction(node, 3, 1) = 0.0;
  hydraulics.active_node_flag(4) = 0;
  update_bed_layers();
  EXPECT_NEAR(sediment.mean_diameter(node), 0.001, 1e-18);
  EXPECT_NEAR(sediment.critical_shields(node, 1), 0.0289, 1e-6 * 0.0289);
  EXPECT_NEAR(sediment.critical_shields(node, 2), 0.034, 1e-6 * 0.034);
  EXPECT_NEAR(sediment.critical_shields(node, 3), 0.044554, 1e-5 * 0.044554);
  EXPECT_NEAR(sediment.exchange_length(node), 0.05, 1e-15);
  for (int q = 1; q <= classes; ++q) EXPECT_EQ(sediment.critical_shields(4, q), 9999.0);
  EXPECT_EQ(sediment.mean_diameter(4), 0.0);
}

}  // namespace
