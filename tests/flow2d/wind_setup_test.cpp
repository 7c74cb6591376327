// Wind set-up in a closed basin: at rest under a steady wind the surface slope balances the
// wind stress, g h grad(eta) = tau, so the slope is tau / (g h), the water piled at +y for a
// wind direction of 0 and at -x for 90.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "flow2d_state.h"
#include "flow2d_test_support.h"
#include "main_program.h"
#include "velocity_update.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;
using flow2d::hydraulics;
using flow2d::mesh;

// Least-squares slope of the water level against x and against y over all nodes.
struct Slope {
  double x = 0.0;
  double y = 0.0;
};
Slope level_slope() {
  const int n = mesh.node_count;
  double mx = 0.0, my = 0.0, me = 0.0;
  for (int i = 1; i <= n; ++i) {
    mx += mesh.node_x(i);
    my += mesh.node_y(i);
    me += mesh.bed_elevation(i) + hydraulics.flow_depth(i);
  }
  mx /= n;
  my /= n;
  me /= n;
  double sxx = 0.0, syy = 0.0, sxe = 0.0, sye = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double dx = mesh.node_x(i) - mx;
    const double dy = mesh.node_y(i) - my;
    const double de = mesh.bed_elevation(i) + hydraulics.flow_depth(i) - me;
    sxx += dx * dx;
    syy += dy * dy;
    sxe += dx * de;
    sye += dy * de;
  }
  return {sxe / sxx, sye / syy};
}

// A 100 m square basin, flat bed, 1 m of water, Manning 0.1 to damp the seiche the sudden
// wind starts, a 20 m/s wind from `direction` degrees (drag 3.12e-6, tau = 1.248e-3 m2/s2,
// a slope of 1.27e-4). The slope is averaged over the last 400 s of 800 s (some six periods
// of the basin's 64 s seiche, which the roughness damps), with the mean depth of the same
// steps: 0.26 % off in both directions, within 2 %.
TEST(WindSetUp, SurfaceSlopeBalancesTheWindStress) {
  struct Case {
    double direction;
    double tau_x_sign;
    double tau_y_sign;
  };
  for (const Case& c : {Case{0.0, 0.0, 1.0}, Case{90.0, -1.0, 0.0}}) {
    ScratchFolder dir;
    RunSettings s;
    s.time_step = 0.5;
    s.end_time = "800.0";
    s.record_start = 800.0;
    s.record_interval = 800.0;
    std::ostringstream wind;
    wind << std::showpoint << "ICON_14 = 1\nWIND_MAG = 20.0\nWIND_DIR = " << c.direction << "\n";
    s.extra = wind.str();
    std::string text = rectangle_case(10, 10, 1.0, conditions_text(s));
    text.replace(text.find("ROUGH_MN = 0.025"), 16, "ROUGH_MN = 0.1");
    const fs::path project = make_project(dir.path(), text);
    Slope sum;
    double depth_sum = 0.0;
    int counted = 0;
    flow2d::set_step_observer([&](int m) {
      if (m <= 800) return;
      const Slope now = level_slope();
      sum.x += now.x;
      sum.y += now.y;
      for (int i = 1; i <= mesh.node_count; ++i) depth_sum += hydraulics.flow_depth(i);
      ++counted;
    });
    const RunResult run = run_in_process({project.string()});
    flow2d::set_step_observer({});
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(counted, 800);
    const double tau = 3.12e-6 * 20.0 * 20.0;
    EXPECT_NEAR(flow2d::wind_stress_components.x, c.tau_x_sign * tau, 1e-12 * tau);
    EXPECT_NEAR(flow2d::wind_stress_components.y, c.tau_y_sign * tau, 1e-12 * tau);
    const double h = depth_sum / counted / mesh.node_count;
    const double expected = tau / (flow2d::gravity * h);
    const double sx = sum.x / counted;
    const double sy = sum.y / counted;
    EXPECT_NEAR(sx, c.tau_x_sign * expected, 0.02 * expected) << c.direction;
    EXPECT_NEAR(sy, c.tau_y_sign * expected, 0.02 * expected) << c.direction;
    RecordProperty("slope_error_" + std::to_string(static_cast<int>(c.direction)),
                   std::to_string((c.tau_x_sign * sx + c.tau_y_sign * sy) / expected - 1.0));
  }
}

}  // namespace
