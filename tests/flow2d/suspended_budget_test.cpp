// Suspended load keeps the sediment: at each bed step the water takes up exactly what the bed
// gives up, whatever limits the bed's erosion, and no boundary concentration is denser than
// the grains packed in the bed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bed_fixture.h"
#include "bed_step.h"
#include "element_terms.h"
#include "flow2d_state.h"
#include "flow2d_test_support.h"
#include "sediment_formulas.h"
#include "suspended_load.h"
#include "velocity_update.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d;
using namespace flow2d_test;

constexpr double porosity = 40.0;  // "RAMDA", percent
constexpr double time_step = 1.0;  // s; the bed step is 100 steps

// A closed rectangle of 0.5 m of water running at 1.2 m/s over one class of 0.1 mm (Manning
// 0.025, u* about 0.1 m/s) with the given pickup formula, Meyer-Peter and Mueller bedload
// (which the Einstein pickup reads) and the Lane-Kalinske profile; the water holds the
// concentration c0 everywhere.
void fine_channel(int pickup, double c0) {
  prepare_bed_case({.nx = 6,
                    .ny = 3,
                    .depth = 0.5,
                    .manning_n = 0.025,
                    .diameters_mm = {0.1},
                    .tb = 100.0 * time_step,
                    .porosity = porosity});
  RunControl& rc = run_control;
  rc.time_step = time_step;
  rc.bed_step.interval = 100;
  rc.switch_table(12) = 1;
  Sediment& sd = sediment;
  sd.sediment_parameters.bedload_formula = 0;
  sd.sediment_parameters.pickup_formula = pickup;
  sd.sediment_parameters.reference_option = 0;
  set_uniform_velocity(1.2, 0.0);
  for (int i = 1; i <= mesh.node_count; ++i) sd.suspended_concentration(i, 1) = c0;
}

// Grains in the water, sum of C times the node's depth times its lumped area (the water the
// continuity keeps), which is what the concentration update divides by.
double water_grains() {
  double v = 0.0;
  for (int i = 1; i <= mesh.node_count; ++i)
    v += sediment.suspended_concentration(i, 1) * hydraulics.flow_depth(i) *
         hydraulics.node_lumped_area(i);
  return v;
}

// The grains the bed step's suspended exchange took from the bed (pores excluded).
double bed_grains_lost() {
  const double packing = 1.0 - single_0_01 * porosity;
  double v = 0.0;
  for (int i = 1; i <= mesh.node_count; ++i)
    v -= sediment.bed_change_suspended(i) * hydraulics.node_lumped_area(i) * packing;
  return v;
}

// Oracle: conservation. A bed step followed by the next time step's momentum half (the step
// in which the exchange enters the water) changes the grains in the water by the grains the
// bed lost; the domain is closed and the concentration uniform, so advection and diffusion
// move nothing (to round-off). The exchange length (5 mm for 0.1 mm grains) limits the
// erosion at every node in these cases (checked): the water must then take up only that.
TEST(SuspendedBudget, WaterTakesUpWhatTheBedGivesUp) {
  struct Case {
    const char* name;
    int pickup;
    double c0;
  };
  const std::vector<Case> cases = {
      {"Itakura-Kishi, clear water", 0, 0.0}, {"Itakura-Kishi, turbid", 0, 2e-3},
      {"Garcia-Parker, clear water", 1, 0.0}, {"Garcia-Parker, turbid", 1, 2e-3},
      {"Einstein, clear water", 2, 0.0},      {"Einstein, turbid", 2, 2e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fine_channel(c.pickup, c.c0);
    compute_sediment_step();
    // Erosion held to the exchange length (no deposition without concentration) at every node
    // off the walls across the flow, where no bedload runs into the wall (the Einstein pickup
    // reads the bedload).
    int limited = 0;
    int counted = 0;
    for (int i = 1; i <= mesh.node_count; ++i) {
      if (mesh.node_x(i) == 0.0 || mesh.node_x(i) == 60.0) continue;
      ++counted;
      if (c.c0 == 0.0 && sediment.bed_change_suspended(i) == -sediment.exchange_length(i))
        ++limited;
    }
    if (c.c0 == 0.0) {
      EXPECT_EQ(limited, counted);
    }
    const double lost = bed_grains_lost();
    ASSERT_GT(lost, 0.0);

    // The next time step's momentum half.
    run_control.sediment_step_counter = 1;
    fill_element_node_velocities();
    fill_element_node_concentration();
    fill_element_node_level();
    compute_element_averages();
    compute_element_diffusion();
    const double before = water_grains();
    update_suspended_concentration();
    const double gained = water_grains() - before;
    std::printf("%s: bed lost %.9g m3 of grains, water gained %.9g m3\n", c.name, lost, gained);
    EXPECT_NEAR(gained, lost, 1e-12 * lost);
    for (int i = 1; i <= mesh.node_count; ++i) {
      EXPECT_LE(sediment.suspended_concentration(i, 1), 1.0 - single_0_01 * porosity) << i;
    }
  }
}

// A boundary without a suspended-load setting takes its inflowing concentration from the
// pickup at its inflow nodes; a pickup beyond the packing of the bed (1 - RAMDA/100 = 0.6)
// gives a concentration no denser than the packed bed, by every profile.
TEST(SuspendedBudget, BoundaryConcentrationNeverDenserThanThePackedBed) {
  const double packing = 1.0 - single_0_01 * porosity;
  for (const int profile : {0, 1, 2}) {
    for (const double pickup : {0.3, 0.6, 2.0, 50.0}) {
      SCOPED_TRACE(testing::Message() << "profile " << profile << ", pickup " << pickup);
      prepare_bed_case({.nx = 4,
                        .ny = 2,
                        .depth = 0.5,
                        .diameters_mm = {0.1},
                        .porosity = porosity,
                        .boundaries = {{11, 6, 1}}});
      sediment.sediment_parameters.reference_option = profile;
      set_uniform_velocity(1.2, 0.0);
      for (int i = 1; i <= mesh.node_count; ++i) {
        sediment.friction_velocity(i) = 0.1;
        sediment.pickup_rate(i, 1) = pickup;
      }
      boundary_reference_concentration(1);
      const double beta = sediment.class_constants.fall_velocity_over_kappa(1) / 0.1;
      const double unlimited = mean_from_reference(profile, pickup, 1.2, 0.1, beta).value;
      const double limited =
          mean_from_reference(profile, std::min(pickup, packing), 1.2, 0.1, beta).value;
      for (int j = 1; j <= 3; ++j) {
        const double c = sediment.boundary_class_concentration(1, j, 1);
        EXPECT_LE(c, packing);
        // Below the packing the pickup's own concentration, unchanged.
        if (pickup <= packing)
          EXPECT_EQ(c, unlimited);
        else
          EXPECT_EQ(c, std::min(limited, packing));
      }
    }
  }
}

// A river channel that lifts fine sand into suspension: 200 m x 20 m (20 x 2 cells), bed
// falling with the slope S = (V n / h^(2/3))^2 that carries V = 1.2 m/s at h = 0.5 m with
// n = 0.025, starting from 0.5 m of still water; 12 m3/s enter at x = 0 with the equilibrium
// concentration of their bed (no suspended-load setting) and the normal level holds x = 200 m.
// One class of 0.1 mm, no bedload except where the Einstein pickup needs it, the
// Lane-Kalinske profile, a bed step every 50 s (DT 0.5 s) from the start. The exchange length
// (5 mm) limits the erosion at most eroding nodes. Oracle: the water holds only what came in
// with the inflow and what the bed gave up, so no concentration inside exceeds the largest
// inflowing one by more than the bed steps so far could give to the shallowest water column
// (the exchange length of grains, pores excluded, per bed step), none reaches the packing of
// the bed (1 - RAMDA/100 = 0.6), and the run ends normally.
namespace river {

constexpr int nx = 20;
constexpr int ny = 2;
constexpr double depth = 0.5;
constexpr double flow_speed = 1.2;
constexpr double manning_n = 0.025;

fs::path make_case(const fs::path& dir, int pickup) {
  const double slope = std::pow(flow_speed * manning_n / std::pow(depth, 2.0 / 3.0), 2.0);
  const double length = 10.0 * nx;
  const double discharge = flow_speed * depth * 10.0 * ny;
  std::ostringstream elevation;
  elevation.precision(17);
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i <= nx; ++i) elevation << -slope * 10.0 * i << "\n";
  }
  write_file(dir / "elevation.txt", elevation.str());
  const double level = depth - slope * length;
  std::ostringstream t;
  t.precision(17);
  t << std::showpoint << "[conditions]\nTITLE = \"river with fine sand\"\n"
    << "START_TIME = 0.0\nDLETA_T = 0.5\nEND_TIME = 400.0\n"
    << "NELTO_STR_TIME = 400.0\nNELTO_DLT_TIME = 400.0\n"
    << "ICON_01 = 1\nICON_03 = 0\nICON_04 = 0\nICON_05 = 0\nICON_07 = 0\nICON_09 = 1\n"
    << "ICON_10 = 0\nICON_11 = 0\nICON_12 = 1\nICON_13 = 1\nICON_14 = 0\nICON_15 = 0\n"
    << "ICON_16 = 0\nIBH_00 = 0\nIFCS_00 = " << (pickup == 2 ? 0 : 7)
    << "\nIBF_00 = 0\nIEES_00 = " << pickup << "\nICAS_00 = 0\nITYPE_SUS = 2\nSNS = 7.0\n"
    << "S_S = 1.65\nRAMDA = 40.0\nBK_START = 0.0\nBK_END = 400.0\nIDP_00 = 0\nPCT_00 = 0.1\n"
    << "[grid]\ntype = \"triangles\"\nrectangle = { nx = " << nx << ", ny = " << ny
    << ", x0 = 0.0, y0 = 0.0, dx = 10.0, dy = 10.0 }\n"
    << "[node_attributes]\nElevation = { file = \"elevation.txt\" }\nDEPTH_00 = " << depth
    << "\n[cell_attributes]\nROUGH_MN = " << manning_n << "\n";
  t << "[[boundary.IPON_PARM]]\nnodes = [1, " << nx + 2 << ", " << 2 * nx + 3
    << "]\nIPON_IN = 3\nIPON_BED = 0\nIPON_SUS = 0\n"
    << "HYDOR_Q = { HYDRO_TIME = [0.0, 100000.0], HYDRO_QQ = [" << discharge << ", " << discharge
    << "] }\n";
  t << "[[boundary.IPON_PARM]]\nnodes = [" << 3 * nx + 3 << ", " << 2 * nx + 2 << ", " << nx + 1
    << "]\nIPON_IN = 2\nIPON_BED = 0\nIPON_SUS = 0\n"
    << "HYDOR_ELV_OUT = { TIME_EL_OUT = [0.0, 100000.0], ELV_OUT = [" << level << ", " << level
    << "] }\n";
  return make_project(dir, t.str());
}

}  // namespace river

TEST(SuspendedBudget, RiverOfFineSandCarriesOnlyWhatItsBedGives) {
  const double packing = 1.0 - single_0_01 * porosity;
  for (const int pickup : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "pickup formula " << pickup);
    ScratchFolder dir;
    const fs::path project = river::make_case(dir.path(), pickup);
    double inflowing = 0.0;  // largest concentration at the inflow nodes (x = 0)
    double inside = 0.0;     // largest concentration at the other nodes
    double shallowest = 1e9;
    double supply = 0.0;  // grains one bed step may give up per unit depth, summed
    const WatchSteps watch([&](int m) {
      const bool bed_step = m % 100 == 0 && run_control.bed_step.first <= m;
      double step_supply = 0.0;
      for (int i = 1; i <= mesh.node_count; ++i) {
        const double c = sediment.suspended_concentration(i, 1);
        if (mesh.node_x(i) == 0.0) {
          inflowing = std::max(inflowing, c);
          continue;
        }
        inside = std::max(inside, c);
        shallowest = std::min(shallowest, hydraulics.flow_depth(i));
        step_supply = std::max(step_supply, sediment.exchange_length(i) * packing);
      }
      if (bed_step) supply += step_supply / shallowest;
    });
    const RunResult run = run_in_process({project.string()});
    std::printf(
        "pickup formula %d: largest concentration inflowing %.4g, inside %.4g (bound "
        "%.4g)\n",
        pickup, inflowing, inside, inflowing + supply);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_GT(supply, 0.0);
    EXPECT_LE(inside, inflowing + supply);
    EXPECT_LT(std::max(inside, inflowing), packing);
  }
}

}  // namespace
