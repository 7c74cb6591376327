// Derived sediment constants: Rubey settling velocities, Iwagaki's critical shear with
// Egiazaroff's hiding and the Ashida-Michiue limit, exchange lengths; checked against the
// values worked by hand from the formulas (s = 1.65) and against Iwagaki's published cgs
// form, which nobody here wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "flow2d_state.h"
#include "flow2d_test_support.h"
#include "sediment_constants.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;
using namespace flow2d;

constexpr double s = 1.65;
constexpr double g = gravity;
constexpr double nu = kinematic_viscosity;

double shields(double d) { return iwagaki_critical_velocity_squared(d, s, g, nu) / (s * g * d); }

TEST(SedimentConstants, OneClassValues) {
  // 1 mm: R* = 127.16, the 0.034 band; w = 0.0980 m/s; 1 mm lies below the single 0.001.
  EXPECT_NEAR(std::sqrt(0.001) * 0.001 * std::sqrt(s * g) / nu, 127.16, 0.005);
  EXPECT_NEAR(shields(0.001), 0.03400000184774399, 1e-16);
  EXPECT_NEAR(rubey_fall_velocity(0.001, s, g, nu), 0.0980000, 1e-6 * 0.098);
  EXPECT_EQ(exchange_length_factor(0.001) * 0.001, 0.05);
  // 10 mm: R* > 671; factor 2.
  EXPECT_NEAR(shields(0.01), 0.05000000074505806, 1e-16);
  EXPECT_EQ(exchange_length_factor(0.01) * 0.01, 0.02);
  // 0.1 mm: R* = 4.02, the lowest power-law band.
  EXPECT_NEAR(shields(0.0001), 0.1061597, 1e-6 * 0.1061597);
}

// Iwagaki's relation in its published cgs form for s = 1.65 and water at 20 C:
// u*c^2 = 55.0 d for 0.0565 <= d <= 0.118 cm, 8.41 d^(11/32) for 0.0065 <= d <= 0.0565 cm
// (cm, s). The published coefficients are rounded to three figures: agreement within 1 %.
TEST(SedimentConstants, IwagakiPublishedForm) {
  const double ours_1mm = iwagaki_critical_velocity_squared(0.001, s, g, nu) * 1e4;
  const double ours_01mm = iwagaki_critical_velocity_squared(0.0001, s, g, nu) * 1e4;
  const double published_1mm = 55.0 * 0.1;
  const double published_01mm = 8.41 * std::pow(0.01, 11.0 / 32.0);
  std::printf("u*c^2 1 mm: %.5f cm2/s2 (published %.5f), 0.1 mm: %.5f (published %.5f)\n", ours_1mm,
              published_1mm, ours_01mm, published_01mm);
  EXPECT_NEAR(ours_1mm / published_1mm, 1.0, 0.01);
  EXPECT_NEAR(ours_01mm / published_01mm, 1.0, 0.01);
}

// The bands meet only to the rounding of their single-precision constants (about 0.2 %):
// the value jumps a little at each limit, never by much.
TEST(SedimentConstants, BandsMeetNearlyButNotExactly) {
  for (const double r_limit : {671.0, static_cast<double>(162.7f), static_cast<double>(54.2f),
                               static_cast<double>(2.14f)}) {
    const double d = std::pow(r_limit * nu / std::sqrt(s * g), 2.0 / 3.0);
    const double below = iwagaki_critical_velocity_squared(d * (1.0 - 1e-12), s, g, nu);
    const double above = iwagaki_critical_velocity_squared(d * (1.0 + 1e-12), s, g, nu);
    const double jump = std::abs(above / below - 1.0);
    std::printf("R* = %g: relative jump %.3e\n", r_limit, jump);
    EXPECT_GT(jump, 1e-9) << r_limit;
    EXPECT_LT(jump, 5e-3) << r_limit;
  }
}

TEST(SedimentConstants, HidingAroundTheMeanDiameter) {
  // dm just below 1 mm (the single-precision 0.01 in the mean): 0.3 mm takes the
  // Ashida-Michiue limit 0.85 * 0.034, 2 mm Egiazaroff's 2 * 0.034 * (ln 19 / ln 38)^2.
  const double dm = 0.001 * single_0_01 * 100.0;
  const double tau_m = iwagaki_critical_velocity_squared(dm, s, g, nu) / (s * dm * g);
  EXPECT_NEAR(hiding_critical_shields(0.0003, dm, tau_m), 0.0289, 1e-6);
  EXPECT_NEAR(hiding_critical_shields(0.002, dm, tau_m), 0.044554, 1e-6);
  // 0.4 mm over a mean just below 1 mm is a ratio just above 0.4: Egiazaroff's side.
  const double r = 0.0004 / dm;
  const double f = std::log(19.0) / std::log(19.0 * r);
  EXPECT_GT(r, 0.4000000059604645);
  EXPECT_NEAR(hiding_critical_shields(0.0004, dm, tau_m), r * tau_m * f * f, 1e-15);
  EXPECT_NE(hiding_critical_shields(0.0004, dm, tau_m), 0.8500000238418579 * tau_m);
}

// A run with grain-size groups: one distribution over 0.5, 2 and 20 mm with contents 0,
// 100, 0 on every node but the last, which lies in no distribution.
TEST(SedimentConstants, GrainSizeGroupsThroughTheInput) {
  ScratchFolder dir;
  std::string groups;
  for (int i = 1; i <= 15; ++i) groups += i == 15 ? "0\n" : "1\n";
  write_file(dir / "grain.txt", groups);
  RunSettings settings;
  settings.end_time = "0.0";
  settings.extra =
      "IDP_00 = 1\nDDM = 1.0\nS_S = 1.65\nRAMDA = 40.0\nIBF_00 = 0\nICON_12 = 1\nIFCS_00 = 0\n"
      "SNS = 0.0\nBK_START = 0.0\nBK_END = 0.0\n"
      "IEES_00 = 0\nICAS_00 = 0\nITYPE_SUS = 2\n";
  std::string text = rectangle_case(4, 2, 1.0, conditions_text(settings));
  text.replace(text.find("ICON_13 = 0"), 11, "ICON_13 = 1");
  text += R"(
[node_groups]
GRAIN_SIZE = { file = "grain.txt" }

[[groups.GRAIN_SIZE]]
IG_PRT = 1
IGS_CORD = { DPAI_01 = [0.5, 2.0, 20.0], PCT_01 = [0.0, 100.0, 100.0] }
[[groups.GRAIN_SIZE]]
IG_PRT = 0

[[boundary.IPON_PARM]]
nodes = [5, 10, 15]
IPON_IN = 0
IPON_BED = 1
RATIO_ES = 40.0
IPON_SUS = 1
VVS_ES = { VVS_ID = [1.0, 2.0], VSS_ES = [0.001, 0.002] }
[[boundary.IPON_PARM]]
nodes = [1, 6]
IPON_IN = 0
IPON_BED = 0
IPON_SUS = 3
LINN_ES = 1
RATIO_SS = 50.0
[[boundary.IPON_PARM]]
nodes = [2]
IPON_IN = 0
IPON_BED = 0
IPON_SUS = 2
QPS_SS = 0.5
IQS_SS = 2
)";
  const fs::path project = make_project(dir.path(), text);
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;

  EXPECT_EQ(sediment.class_count, 3);
  EXPECT_EQ(sediment.grain_diameter(2), 0.002);
  EXPECT_EQ(sediment.grain_content(1, 1), 0.0);
  EXPECT_EQ(sediment.grain_content(1, 2), 100.0);
  EXPECT_EQ(sediment.grain_content(1, 3), 0.0);
  EXPECT_EQ(sediment.grain_distribution_of_node(1), 1);
  EXPECT_EQ(sediment.grain_distribution_of_node(15), 0);
  // max(50 * 0.5 mm, 10 * 2 mm); class 3 has no content there. "DDM" = 1 m does not limit.
  EXPECT_EQ(sediment.exchange_length(1), 0.025);
  EXPECT_EQ(sediment.exchange_length(15), 0.025);  // first value: 50 * 0.5 mm
  EXPECT_NEAR(sediment.mean_diameter(1), 0.002, 1e-10);
  EXPECT_EQ(sediment.mean_diameter(15), 0.0);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(sediment.critical_shields(15, k), 9999.0) << k;
  EXPECT_EQ(sediment.suspended_class_count, 1);
  EXPECT_EQ(sediment.specific_gravity, 2.65);
  // Sediment supply: the nodes of boundary 1 with their ratio, as a fraction after start-up.
  ASSERT_EQ(sediment.sediment_supply_nodes.count, 3);
  EXPECT_EQ(sediment.sediment_supply_nodes.node(3), 15);
  EXPECT_EQ(sediment.sediment_supply_nodes.ratio(1), 40.0 * single_0_01);
  EXPECT_EQ(sediment.sediment_supply_ratio(2), 100.0);
  const SuspendedBoundarySettings& sus = sediment.suspended_boundary_settings;
  EXPECT_EQ(sus.type(1), 1);
  EXPECT_EQ(sus.class_values(1, 2), 0.002);
  EXPECT_EQ(sus.class_values(1, 3), 0.0);
  EXPECT_EQ(sus.appointed_boundary(2), 1);
  EXPECT_EQ(sus.ratio(2), 50.0 * single_0_01);
  EXPECT_EQ(sus.coefficient(3), 0.5);
  EXPECT_EQ(sus.exponent(3), 2);
}

}  // namespace
