// Suspended load: the equilibrium of pickup and deposition, the limits of the exchange and
// the concentrations imposed at inflowing open-boundary nodes.
#include "suspended_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bed_fixture.h"
#include "bed_step.h"
#include "flow2d_state.h"
#include "flow2d_test_support.h"
#include "main_program.h"
#include "sediment_formulas.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d;
using namespace flow2d_test;

constexpr double u_star = 0.05;
constexpr double speed = 0.8;

// A wet rectangle of one 0.1 mm class in uniform flow along x with the given friction
// velocity; plenty to erode. The bed step is 10 s, so that with 2 m of water the settling
// cap (w Tb / h below u* I(beta) / V) does not bind.
void uniform_fine_case(int pickup, int profile, std::vector<std::vector<int>> boundaries = {}) {
  prepare_bed_case({.nx = 4,
                    .ny = 2,
                    .depth = 2.0,
                    .diameters_mm = {0.1},
                    .tb = 10.0,
                    .boundaries = std::move(boundaries)});
  Sediment& sd = sediment;
  sd.sediment_parameters.pickup_formula = pickup;
  sd.sediment_parameters.reference_option = profile;
  set_uniform_velocity(speed, 0.0);
  for (int i = 1; i <= mesh.node_count; ++i) {
    sd.friction_velocity(i) = u_star;
    bed_step_tables.shields_number(i, 1) =
        u_star * u_star / sd.class_constants.submerged_weight_term(1);
    sd.class_erodible_amount(i, 1) = -10.0;
    sd.exchange_length(i) = 10.0;
    sd.layer_fraction(i, 1, 1) = 1.0;
  }
}

double beta() { return sediment.class_constants.fall_velocity_over_kappa(1) / u_star; }

double equilibrium_pickup(int pickup) {
  const ClassConstants& cc = sediment.class_constants;
  return pickup_rate_of(pickup, u_star, bed_step_tables.shields_number(1, 1), 1.0,
                        cc.itakura_kishi_factor(1), cc.pickup_factor(1),
                        cc.half_inverse_diameter(1), 0.0);
}

TEST(SuspendedLoad, EquilibriumConcentrationExchangesNothing) {
  for (int pickup : {0, 1}) {
    for (int profile : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << pickup << " " << profile);
      uniform_fine_case(pickup, profile);
      ASSERT_EQ(sediment.suspended_class_count, 1);
      const double e = equilibrium_pickup(pickup);
      ASSERT_GT(e, 0.0);
      const double mean = mean_from_reference(profile, e, speed, u_star, beta()).value;
      // The settling cap must not bind: C h / (Tb w) above c_ref = E.
      ASSERT_GT(mean * 2.0 / 10.0 / sediment.class_constants.fall_velocity(1), e);
      for (int i = 1; i <= mesh.node_count; ++i) sediment.suspended_concentration(i, 1) = mean;
      compute_suspended_load();
      for (int i = 1; i <= mesh.node_count; ++i) {
        EXPECT_NEAR(sediment.pickup_rate(i, 1), e, 1e-15);
        EXPECT_NEAR(sediment.reference_concentration(i, 1), e, 1e-12 * e);
        EXPECT_NEAR(sediment.bed_change_suspended(i), 0.0, 1e-16);
        EXPECT_NEAR(bed_step_tables.class_bed_change(i, 1), 0.0, 1e-16);
      }
    }
  }
}

TEST(SuspendedLoad, LimitsOfTheExchange) {
  uniform_fine_case(1, 0);
  const double e = equilibrium_pickup(1);
  const double w = sediment.class_constants.fall_velocity(1);
  const double tb = 10.0;
  for (int i = 1; i <= mesh.node_count; ++i) sediment.suspended_concentration(i, 1) = 0.0;
  // Node 7: a bed step's pickup (w E Tb) would take all it may lose: no pickup at all.
  sediment.class_erodible_amount(7, 1) = -0.5 * w * e * tb;
  // Node 8: the flow cannot hold the grains (u*/w at 1.08).
  sediment.friction_velocity(8) = pickup_speed_ratio * w;
  // Node 9: erosion limited by a small erodible amount that still allows pickup.
  sediment.class_erodible_amount(9, 1) = -1.5 * w * e * tb;
  // Node 12: active, but dried by a level boundary since the list was built.
  hydraulics.flow_depth(12) = 0.0;
  compute_suspended_load();
  EXPECT_EQ(sediment.pickup_rate(7, 1), 0.0);
  EXPECT_EQ(sediment.pickup_rate(8, 1), 0.0);
  EXPECT_EQ(sediment.pickup_rate(12, 1), 0.0);
  EXPECT_GT(sediment.pickup_rate(9, 1), 0.0);
  for (int i = 1; i <= mesh.node_count; ++i) {
    // No concentration: no deposition, whatever the profile (the settling cap).
    EXPECT_LE(sediment.bed_change_suspended(i), 0.0) << i;
    EXPECT_GE(sediment.bed_change_suspended(i), sediment.class_erodible_amount(i, 1)) << i;
  }
  // Interior node 8's neighbours still pick up, so only its own lumped pickup is 0.
  EXPECT_EQ(sediment.bed_change_suspended(8), 0.0);
  EXPECT_EQ(sediment.bed_change_suspended(12), 0.0);
  // An interior node with full pickup erodes w E Tb (porosity 0).
  EXPECT_NEAR(sediment.bed_change_suspended(13), -w * e * tb, 1e-12 * w * e * tb);
}

TEST(SuspendedLoad, BoundaryConcentrationsByType) {
  // Boundary 1 on the left (inflow, inward normal +x), boundary 2 on the right (outflow).
  const double h = 2.0;
  uniform_fine_case(1, 0, {{11, 6, 1}, {5, 10, 15}});
  SuspendedBoundarySettings& st = sediment.suspended_boundary_settings;
  hydraulics.wet_flag(6) = 1;
  // Type 1: the class value, copied.
  st.type(1) = 1;
  st.class_values(1, 1) = 3e-4;
  set_boundary_concentration();
  EXPECT_EQ(sediment.suspended_concentration(6, 1), 3e-4);
  EXPECT_EQ(sediment.suspended_concentration(5, 1), 0.0);
  // Type 2: rating Qs = 10^3 a Q^2 with Q = sum L h V = 20 m x 2 m x 0.8 m/s; each inflow
  // node's rating concentration is 10^3 a Q f1.
  st.type(1) = 2;
  st.exponent(1) = 3;
  st.coefficient(1) = 2e-6;
  for (int i = 1; i <= mesh.node_count; ++i) sediment.layer_fraction(i, 1, 1) = 0.5;
  set_boundary_concentration();
  const double q = 20.0 * h * speed;
  EXPECT_NEAR(sediment.reference_concentration(6, 1), 1000.0 * 2e-6 * q * 0.5, 1e-15);
  EXPECT_NEAR(sediment.suspended_concentration(6, 1),
              mean_from_reference(0, 1000.0 * 2e-6 * q * 0.5, speed, u_star, beta()).value, 1e-15);
  // Type 3: the load leaving through boundary 2 over the inflow, times the ratio.
  st.type(1) = 3;
  st.appointed_boundary(1) = 2;
  st.ratio(1) = 0.4;
  for (const int p : {5, 10, 15}) sediment.suspended_concentration(p, 1) = 5e-4;
  set_boundary_concentration();
  // The 1e-5 tolerance stays part of both normal speeds.
  const double tol = concentration_inflow_tolerance;
  const double appointed = 0.4 * 5e-4 * (speed - tol) / (speed + tol);
  for (const int p : {1, 6, 11}) {
    EXPECT_NEAR(sediment.suspended_concentration(p, 1), appointed, 1e-12 * appointed) << p;
  }
  for (const int p : {5, 10, 15}) sediment.suspended_concentration(p, 1) = 0.0;
  set_boundary_concentration();
  EXPECT_EQ(sediment.suspended_concentration(6, 1), 0.0);
  // Type 0: what the bed step left for the boundary.
  st.type(1) = 0;
  sediment.boundary_class_concentration(1, 2, 1) = 7e-5;
  set_boundary_concentration();
  EXPECT_EQ(sediment.suspended_concentration(6, 1), 7e-5);
}

TEST(SuspendedLoad, BedStepGivesBoundariesWithoutSettingTheirEquilibrium) {
  // Bedload off; the bed step's own friction velocity. The inflow nodes of a boundary
  // without a setting keep their bed and get C = u* I(beta) E / V.
  uniform_fine_case(1, 0, {{11, 6, 1}, {5, 10, 15}});
  run_control.switch_table(12) = 1;
  sediment.sediment_parameters.bedload_formula = 7;
  compute_sediment_step();
  for (int j = 1; j <= 3; ++j) {
    const int p = open_boundaries.open_boundary_nodes(1, j);
    const double us = sediment.friction_velocity(p);
    ASSERT_GT(us, 0.0);
    const double b = sediment.class_constants.fall_velocity_over_kappa(1) / us;
    const double expected =
        profile_integral(b) * us * sediment.pickup_rate(p, 1) / hydraulics.speed(p);
    EXPECT_GT(expected, 0.0);
    EXPECT_NEAR(sediment.boundary_class_concentration(1, j, 1), expected, 1e-15) << p;
    EXPECT_EQ(sediment.bed_change(p), 0.0);
  }
  // Clear water elsewhere: the bed erodes by pickup.
  EXPECT_LT(sediment.bed_change(8), 0.0);
}

// A straight channel in uniform flow carries its equilibrium concentration. The channel is
// 100 m x 20 m (10 x 2 cells); its bed falls with the slope S = (V n / h^(2/3))^2 that holds
// V = 0.25 m/s at h = 0.2 m with n = 0.03. The run starts from that uniform flow (a restart
// file) with clear water; a discharge of V h B enters at x = 0 and the normal level holds
// x = 100 m. One class of 0.1 mm, no bedload ("IFCS_00" 7), Garcia-Parker pickup, the
// Lane-Kalinske profile, and an inflow boundary without a setting ("IPON_SUS" 0), which
// brings in the equilibrium concentration of its own nodes. The bed steps start after 144 s
// of flow alone and come every Tb = 3.6 s (DT 0.036 s). Choice of DT and depth: w Tb / h =
// 0.0084 x 3.6 / 0.2 = 0.15 stays below u* I(beta) / V = 0.17 (u* 0.030, beta 0.68, V 0.24),
// so the settling cap does not bind, and each bed step's exchange moves the concentration
// the fraction k = (w Tb / h) / (u* I / V) = 0.89 of the way to u* I(beta) E / V: it
// converges, monotonically (k < 1), within a few bed steps. The node speeds carry a small
// node-to-node ripple (a few per cent) that the transported concentration does not follow,
// so the middle reach (x = 30 m to 70 m, 15 nodes) is compared by its means.
namespace channel {

constexpr int nx = 10;
constexpr int ny = 2;
constexpr double depth = 0.2;
constexpr double flow_speed = 0.25;
constexpr double manning_n = 0.03;
constexpr double time_step = 0.036;
constexpr double start_time = 1000.0;
constexpr double flow_alone = 144.0;  // s before the bed window
constexpr int bed_steps = 12;

int node_at(int i, int j) { return j * (nx + 1) + i + 1; }

void put_bytes(std::string& out, const void* p, std::size_t n) {
  out.append(static_cast<const char*>(p), n);
}
// A sequential unformatted record: its byte count, the body, the count again.
void put_record(std::string& out, const std::string& body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  put_bytes(out, &n, 4);
  out += body;
  put_bytes(out, &n, 4);
}

// The restart file of the uniform flow: time; velocity, depth, bed, the two reserved
// tables, concentration and bed change of every node, then the wet flags.
std::string uniform_flow_restart(const std::vector<double>& bed) {
  const std::size_t n = bed.size();
  std::string time;
  put_bytes(time, &start_time, 8);
  std::string state;
  auto put_table = [&](auto value) {
    for (std::size_t i = 0; i < n; ++i) {
      const double v = value(i);
      put_bytes(state, &v, 8);
    }
  };
  put_table([](std::size_t) { return flow_speed; });
  put_table([](std::size_t) { return 0.0; });
  put_table([](std::size_t) { return depth; });
  put_table([&](std::size_t i) { return bed[i]; });
  for (int k = 0; k < 4; ++k) put_table([](std::size_t) { return 0.0; });
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t wet = 1;
    put_bytes(state, &wet, 4);
  }
  std::string file;
  put_record(file, time);
  put_record(file, state);
  return file;
}

fs::path make_case(const fs::path& dir) {
  const double slope = std::pow(flow_speed * manning_n / std::pow(depth, 2.0 / 3.0), 2.0);
  const double length = 10.0 * nx;
  const double discharge = flow_speed * depth * 10.0 * ny;
  std::vector<double> bed;
  std::ostringstream elevation;
  elevation.precision(17);
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i <= nx; ++i) {
      bed.push_back(-slope * 10.0 * i);
      elevation << bed.back() << "\n";
    }
  }
  write_file(dir / "elevation.txt", elevation.str());
  write_file(dir / "restart.bin", uniform_flow_restart(bed));
  const double end = start_time + flow_alone + bed_steps * 100 * time_step;
  const double level = depth - slope * length;
  std::ostringstream t;
  t.precision(17);
  t << std::showpoint << "[conditions]\nTITLE = \"settling channel\"\n"
    << "START_TIME = " << start_time << "\nDLETA_T = " << time_step << "\nEND_TIME = " << end
    << "\nNELTO_STR_TIME = " << end << "\nNELTO_DLT_TIME = 100.0\n"
    << "ICON_01 = 1\nICON_03 = 1\nIR_FILE = \"" << (dir / "restart.bin").string() << "\"\n"
    << "ICON_04 = 0\nICON_05 = 0\nICON_07 = 0\nICON_09 = 1\nICON_10 = 0\nICON_11 = 0\n"
    << "ICON_12 = 1\nICON_13 = 1\nICON_14 = 0\nICON_15 = 0\nICON_16 = 0\nIBH_00 = 0\n"
    << "IFCS_00 = 7\nIBF_00 = 0\nIEES_00 = 1\nICAS_00 = 0\nITYPE_SUS = 2\nSNS = 7.0\n"
    << "S_S = 1.65\nRAMDA = 40.0\nBK_START = " << start_time + flow_alone << "\nBK_END = " << end
    << "\nIDP_00 = 0\nPCT_00 = 0.1\n"
    << "[grid]\ntype = \"triangles\"\nrectangle = { nx = " << nx << ", ny = " << ny
    << ", x0 = 0.0, y0 = 0.0, dx = 10.0, dy = 10.0 }\n"
    << "[node_attributes]\nElevation = { file = \"elevation.txt\" }\nDEPTH_00 = " << depth
    << "\n[cell_attributes]\nROUGH_MN = " << manning_n << "\n";
  t << "[[boundary.IPON_PARM]]\nnodes = [" << node_at(0, 0) << ", " << node_at(0, 1) << ", "
    << node_at(0, 2) << "]\nIPON_IN = 3\nIPON_BED = 0\nIPON_SUS = 0\n"
    << "HYDOR_Q = { HYDRO_TIME = [0.0, 100000.0], HYDRO_QQ = [" << discharge << ", " << discharge
    << "] }\n";
  t << "[[boundary.IPON_PARM]]\nnodes = [" << node_at(nx, 2) << ", " << node_at(nx, 1) << ", "
    << node_at(nx, 0) << "]\nIPON_IN = 2\nIPON_BED = 0\nIPON_SUS = 0\n"
    << "HYDOR_ELV_OUT = { TIME_EL_OUT = [0.0, 100000.0], ELV_OUT = [" << level << ", " << level
    << "] }\n";
  return make_project(dir, t.str());
}

// Reach means at one bed step.
struct ReachState {
  double concentration = 0.0;  // C
  double equilibrium = 0.0;    // u* I(beta) E / V
  double speed = 0.0;
  double settling_ratio = 0.0;  // largest (w Tb / h) / (u* I / V)
};

}  // namespace channel

TEST(SuspendedLoad, UniformChannelSettlesAtTheEquilibriumConcentration) {
  using namespace channel;
  ScratchFolder dir;
  const fs::path project = make_case(dir.path());
  std::vector<double> bed_step_speed;  // node speeds the bed step reads (end of the step before)
  std::vector<ReachState> states;
  const WatchSteps watch([&](int m) {
    const int nodes = mesh.node_count;
    if ((m + 1) % 100 == 0) {
      bed_step_speed.assign(static_cast<std::size_t>(nodes) + 1, 0.0);
      for (int i = 1; i <= nodes; ++i)
        bed_step_speed[static_cast<std::size_t>(i)] = hydraulics.speed(i);
    }
    if (m % 100 != 0 || m < run_control.bed_step.first || m > run_control.bed_step.last) return;
    const double w = sediment.class_constants.fall_velocity(1);
    const double tb = run_control.bed_step.time_step;
    ReachState s;
    int count = 0;
    for (int j = 0; j <= ny; ++j) {
      for (int i = 3; i <= 7; ++i) {
        const int p = node_at(i, j);
        const double u_star = sediment.friction_velocity(p);
        const double v = bed_step_speed[static_cast<std::size_t>(p)];
        const double profile =
            profile_integral(sediment.class_constants.fall_velocity_over_kappa(1) / u_star);
        s.concentration += sediment.suspended_concentration(p, 1);
        s.equilibrium += u_star * profile * sediment.pickup_rate(p, 1) / v;
        s.speed += v;
        s.settling_ratio = std::max(s.settling_ratio,
                                    (w * tb / hydraulics.flow_depth(p)) / (u_star * profile / v));
        ++count;
      }
    }
    s.concentration /= count;
    s.equilibrium /= count;
    s.speed /= count;
    states.push_back(s);
  });
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(states.size(), static_cast<std::size_t>(bed_steps));
  // The first bed step finds clear water.
  EXPECT_EQ(states.front().concentration, 0.0);
  for (const ReachState& s : states) {
    EXPECT_LT(s.settling_ratio, 1.0) << "the settling cap would bind";
    EXPECT_NEAR(s.speed, flow_speed, 0.05 * flow_speed);
  }
  const ReachState& last = states.back();
  const ReachState& before = states[states.size() - 2];
  EXPECT_NEAR(last.concentration / before.concentration, 1.0, 0.005) << "not settled";
  EXPECT_NEAR(last.concentration / last.equilibrium, 1.0, 0.01)
      << last.concentration << " against " << last.equilibrium;
}

}  // namespace
