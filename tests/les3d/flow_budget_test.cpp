// The flow over time. With nothing to drive it a flow only loses kinetic energy: advection in
// divergence form moves it, the viscosities take it out, the projection adds none and no water
// passes the bottom or the top of the channel. A flow that is the same across the channel
// stays so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "fields_m.h"
#include "les3d_test_support.h"
#include "main_program.h"

namespace {

namespace fs = std::filesystem;
using namespace les3d;

// The kinetic energy per unit mass of the water's face velocities, 0.5 (u² + v² + w²) summed
// over the interior faces of each component that are not inside the bed and divided by the
// cell count (m²/s²).
double kinetic_energy() {
  double sum = 0.0;
  for (int k = 1; k <= kmax; ++k) {
    for (int j = 1; j <= jmax; ++j) {
      for (int i = 1; i <= imax; ++i) {
        if (flagU(i, j, k) != -1) sum += u(i, j, k) * u(i, j, k);
        if (flagV(i, j, k) != -1) sum += v(i, j, k) * v(i, j, k);
        if (flagW(i, j, k) != -1) sum += w(i, j, k) * w(i, j, k);
      }
    }
  }
  return 0.5 * sum / (static_cast<double>(imax) * jmax * kmax);
}

// A bed file for `c`: 0.05 + amplitude sin(2 pi x / 0.8 m) over its plan grid (the same in
// every row), written beside the case.
void sine_bed(les3d_test::Case& c, const fs::path& folder, double amplitude) {
  std::string bed;
  for (int j = 0; j < c.nj; ++j) {
    for (int i = 0; i < c.ni; ++i) {
      const double z = 0.05 + amplitude * std::sin(2.0 * std::numbers::pi * i * c.dx / 0.8);
      bed += std::to_string(z) + (i + 1 < c.ni ? " " : "\n");
    }
  }
  testing_support::write_file(folder / "bed.txt", bed);
  c.elevation_toml = "{ file = \"bed.txt\" }";
}

// The largest speed of the water (every face that is not inside the bed), m/s.
double largest_water_speed() {
  double largest = 0.0;
  for (int k = 1; k <= kmax; ++k) {
    for (int j = 1; j <= jmax; ++j) {
      for (int i = 1; i <= imax; ++i) {
        if (flagU(i, j, k) != -1) largest = std::max(largest, std::abs(u(i, j, k)));
        if (flagV(i, j, k) != -1) largest = std::max(largest, std::abs(v(i, j, k)));
        if (flagW(i, j, k) != -1) largest = std::max(largest, std::abs(w(i, j, k)));
      }
    }
  }
  return largest;
}

// A box of 8 x 4 x 4 cells of 5 cm, periodic in x and y, free-slip top, the bed 0.5 m below
// the domain (no solid or forcing point), no discharge: a random start of 0.1 m/s and nothing
// that feeds it.
les3d_test::Case unforced_box(double step_length, double end) {
  les3d_test::Case c = les3d_test::small_case();
  c.ni = 9;
  c.nj = 5;
  c.dx = 0.05;
  c.dy = 0.05;
  c.elevation = -0.5;
  c.set("kmaxItm", "2").set("zminItm", "0.0").set("zmaxItm", "0.2");
  c.set("dischargeItm", "0.0").set("InitialItm", "2");
  c.set("iPerturbItm", "1").set("amplitudeItm", "0.1");
  c.set("timestepItm", std::to_string(step_length)).set("endtimeItm", std::to_string(end));
  c.set("OTimeItm", std::to_string(end)).set("smagorinskyItm", "0.1");
  c.set("kpoismaxItm", "20").set("epsItm", "1.0e-4");
  return c;
}

// The energy of the box every quarter second from 0.25 s to 2 s: it falls from each sample to
// the next, with periodic sides at two step lengths, between side walls (wall laws), over a
// gentle sine bed in the domain (forcing points), and over that bed between side walls. The
// vertical velocity on the bottom and top faces stays 0 in every step (a closed channel;
// water that passed the bottom face fed the flow). The boxes with walls or a bed start at
// 0.01 m/s, so that energy fed in at the walls or the bed is not hidden by a fast decay.
// (While gravity was added to the predicted w, the sine-bed boxes gained half their energy
// again within these 2 s.)
TEST(UnforcedBox, LosesEnergyFromRecordToRecord) {
  struct BoxCase {
    const char* name;
    double step_length;
    const char* ybound;
    double bed_amplitude;   // m; no bed in the domain when 0
    const char* amplitude;  // of the random start velocities, m/s
  };
  const BoxCase cases[] = {{"periodic sides", 0.01, "0", 0.0, "0.1"},
                           {"periodic sides, half the step", 0.005, "0", 0.0, "0.1"},
                           {"side walls", 0.01, "1", 0.0, "0.01"},
                           {"sine bed", 0.01, "0", 0.02, "0.01"},
                           {"sine bed between side walls", 0.01, "1", 0.02, "0.01"}};
  for (const auto& bc : cases) {
    SCOPED_TRACE(bc.name);
    les3d_test::ScratchDir dir("unforced_box");
    les3d_test::Case c = unforced_box(bc.step_length, 2.0);
    c.set("yBoundItm", bc.ybound).set("gravityItm", "9.81").set("amplitudeItm", bc.amplitude);
    if (bc.bed_amplitude > 0.0) {
      c.ni = 17;
      c.set("BedItm", "1").set("SedimentItm", "1.0");
      sine_bed(c, dir.path(), bc.bed_amplitude);
    }
    const auto project = les3d_test::make_project(dir.path(), c);
    const int per_sample = static_cast<int>(std::lround(0.25 / bc.step_length));
    std::vector<double> energy;
    double through_faces = 0.0;
    test_hooks::step_hook = [&] {
      for (int j = 1; j <= jmax; ++j) {
        for (int i = 1; i <= imax; ++i) {
          through_faces = std::max({through_faces, std::abs(w(i, j, 0)), std::abs(w(i, j, kmax))});
        }
      }
      if (step % per_sample == 0) energy.push_back(kinetic_energy());
    };
    const auto run = les3d_test::run_in_process({project.string()});
    test_hooks::step_hook = nullptr;
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(energy.size(), 8u);
    std::printf("%s: energy", bc.name);
    for (const double e : energy) std::printf(" %.4e", e);
    std::printf(" m2/s2\n");
    for (std::size_t n = 1; n < energy.size(); ++n) {
      EXPECT_LT(energy[n], energy[n - 1]) << "sample " << n;
    }
    EXPECT_EQ(through_faces, 0.0);
  }
}

// Water at rest in a closed box of one density: gravity only sets a hydrostatic pressure, so
// the water stays at rest over any bed, between side walls and under a no-slip top, at the
// example's fixed step. (Gravity added to every predicted w and taken out by the projection
// was left in where the bed's forcing points and the walls' rows overwrite w: a sine bed
// reached 8 cm/s in 20 s, side walls a growing cross-stream flow.)
TEST(StillWater, StaysStillOverABedAndBetweenWalls) {
  struct StillCase {
    const char* name;
    const char* ybound;
    const char* zbound;
    double bed_amplitude;  // m; no bed in the domain when 0
  };
  const StillCase cases[] = {{"sine bed 0..0.1 m, periodic sides", "0", "0", 0.05},
                             {"side walls, no bed in the domain", "1", "0", 0.0},
                             {"side walls over a sine bed, no-slip top", "1", "1", 0.05}};
  for (const auto& sc : cases) {
    SCOPED_TRACE(sc.name);
    les3d_test::ScratchDir dir("still_water");
    les3d_test::Case c = unforced_box(0.01, 1.0);
    c.ni = 17;
    c.set("iPerturbItm", "0").set("yBoundItm", sc.ybound).set("zBoundItm", sc.zbound);
    c.set("BedItm", "1").set("SedimentItm", "1.0").set("gravityItm", "9.81");
    if (sc.bed_amplitude > 0.0) sine_bed(c, dir.path(), sc.bed_amplitude);
    const auto project = les3d_test::make_project(dir.path(), c);
    double largest = 0.0;
    test_hooks::step_hook = [&] { largest = std::max(largest, largest_water_speed()); };
    const auto run = les3d_test::run_in_process({project.string()});
    test_hooks::step_hook = nullptr;
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_LT(largest, 1e-4);
    std::printf("%s: largest speed over 100 steps %.3e m/s\n", sc.name, largest);
  }
}

// The "Pressure" of a record is the running sum of the step pressures, and each step's
// pressure holds the weight of the water: at rest after n steps the pressure grows downwards
// by n x density x gravity x layer thickness from node layer to node layer, over a bed too.
TEST(StillWater, PressureHoldsTheWeightOfTheWater) {
  les3d_test::ScratchDir dir("hydrostatic");
  les3d_test::Case c = unforced_box(0.01, 0.1);
  c.ni = 17;
  c.set("iPerturbItm", "0").set("gravityItm", "9.81").set("densItm", "998.0");
  c.set("OTimeItm", "0.05");
  sine_bed(c, dir.path(), 0.05);
  const auto project = les3d_test::make_project(dir.path(), c);
  const auto run = les3d_test::run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto records = les3d_test::read_records(project);
  ASSERT_EQ(records.times_base1.size(), 3u);
  const int ni = 17;
  const int nj = 5;
  const int nk = 5;
  for (int record = 2; record <= 3; ++record) {
    const auto pressure = les3d_test::read_field(project, record, "Pressure");
    ASSERT_EQ(pressure.size(), static_cast<std::size_t>(ni * nj * nk));
    // The steps up to the record: its time over the step.
    const double steps = std::round(records.times_base1[record - 1] / 0.01);
    const double per_layer = steps * 998.0 * 9.81 * 0.05;
    for (int k = 0; k + 1 < nk; ++k) {
      for (int j = 0; j < nj; ++j) {
        for (int i = 0; i < ni; ++i) {
          const auto at = [&](int kk) {
            return pressure[static_cast<std::size_t>((kk * nj + j) * ni + i)];
          };
          EXPECT_NEAR(at(k) - at(k + 1), per_layer, 1e-9 * per_layer)
              << "record " << record << " node " << i << " " << j << " " << k;
        }
      }
    }
  }
}

// With the adaptive step still water stays still and a decaying flow keeps decaying: the step
// grows as the flow slows, up to the discharge controller's limit, not beyond (there, round-off
// grew into a mean flow of 0.2 m/s through a box with no drive; over a sine bed between side
// walls under a no-slip top the first step of 1 s broke down).
TEST(AdaptiveStep, StillWaterStaysStillAndADecayingFlowDecays) {
  struct AdaptiveCase {
    const char* name;
    const char* ybound;
    const char* zbound;
    double bed_amplitude;  // m; no bed in the domain when 0
    const char* amplitude;  // of the random start velocities, m/s; "0" at rest
    double section;         // m2 across the west face: 0.2 m wide, above the bed
  };
  const AdaptiveCase cases[] = {
      {"at rest, no bed in the domain", "0", "0", 0.0, "0", 0.2 * 0.2},
      {"at rest, sine bed between side walls, no-slip top", "1", "1", 0.05, "0", 0.2 * 0.15},
      {"decaying, no bed in the domain", "0", "0", 0.0, "0.02", 0.2 * 0.2}};
  for (const auto& ac : cases) {
    SCOPED_TRACE(ac.name);
    les3d_test::ScratchDir dir("adaptive_step");
    les3d_test::Case c = unforced_box(0.01, 20.0);
    c.ni = 17;
    c.set("timetypeItm", "0").set("cflItm", "0.5");
    c.set("iPerturbItm", ac.amplitude == std::string("0") ? "0" : "1");
    c.set("amplitudeItm", ac.amplitude).set("yBoundItm", ac.ybound).set("zBoundItm", ac.zbound);
    c.set("BedItm", "1").set("SedimentItm", "1.0").set("gravityItm", "9.81");
    if (ac.bed_amplitude > 0.0) sine_bed(c, dir.path(), ac.bed_amplitude);
    const auto project = les3d_test::make_project(dir.path(), c);
    double largest = 0.0;
    double longest = 0.0;
    std::vector<double> energy;  // at every whole second
    double previous_time = 0.0;
    test_hooks::step_hook = [&] {
      largest = std::max(largest, largest_water_speed());
      longest = std::max(longest, dt);
      if (std::trunc(les3d::time) != std::trunc(previous_time)) energy.push_back(kinetic_energy());
      previous_time = les3d::time;
    };
    const auto run = les3d_test::run_in_process({project.string()});
    test_hooks::step_hook = nullptr;
    ASSERT_EQ(run.status, 0) << run.output;
    // 100 x section x step reaches 0.5 and stays there.
    EXPECT_NEAR(100.0 * ac.section * longest, 0.5, 1e-9);
    std::printf("%s: longest step %.4f s, largest speed %.3e m/s\n", ac.name, longest, largest);
    if (ac.amplitude == std::string("0")) {
      EXPECT_LT(largest, 1e-4);
    } else {
      ASSERT_GE(energy.size(), 19u);
      for (std::size_t n = 1; n < energy.size(); ++n) {
        EXPECT_LT(energy[n], energy[n - 1]) << "second " << n + 1;
      }
    }
  }
}

// With the viscosities all but removed (a molecular viscosity of 1e-9 m²/s, no eddy
// viscosity) the advection in divergence form only moves energy about: over 200 steps after
// the first projection the box keeps its energy to a small fraction of a percent. (With water
// passing the bottom face it grew by 2 % within that second.)
TEST(UnforcedBox, PureAdvectionKeepsItsEnergy) {
  les3d_test::ScratchDir dir("pure_advection");
  les3d_test::Case c = unforced_box(0.005, 1.0);
  c.set("viscItm", "1.0e-9").set("smagorinskyItm", "0.0");
  const auto project = les3d_test::make_project(dir.path(), c);
  double first = 0.0;
  double last = 0.0;
  test_hooks::step_hook = [&] {
    if (step == 1) first = kinetic_energy();
    last = kinetic_energy();
  };
  const auto run = les3d_test::run_in_process({project.string()});
  test_hooks::step_hook = nullptr;
  ASSERT_EQ(run.status, 0) << run.output;
  std::printf("energy after the first step %.6e, after 1 s %.6e m2/s2 (change %.3e)\n", first, last,
              last / first - 1.0);
  EXPECT_LT(std::abs(last / first - 1.0), 2e-3);
}

// Flow over dunes that are the same across the channel (a bed varying in x only, with cut
// cells and forcing points), driven by the discharge, with no random start and a pressure
// solved to round-off: the cross-stream velocity stays 0 and the streamwise velocity the same
// in every row, to round-off, over 30 steps. (A wall-law sample cut off at the periodic seam
// and a nearest bed point chosen by the last bits of the coordinates made them differ.)
TEST(UniformAcrossTheChannel, StaysUniform) {
  les3d_test::ScratchDir dir("uniform_across");
  les3d_test::Case c = unforced_box(0.01, 0.3);
  c.ni = 17;
  c.nj = 9;
  c.set("dischargeItm", "0.004").set("InitialItm", "0").set("iPerturbItm", "0");
  c.set("BedItm", "1").set("SedimentItm", "1.0");
  c.set("kpoismaxItm", "100").set("epsItm", "1.0e-12");
  // One dune of the example, 0.8 m long and 4 cm high in the lowest layer: a stoss side over
  // 12 nodes, a lee side over 4, its trough at the periodic seam.
  std::string bed;
  for (int j = 0; j < c.nj; ++j) {
    for (int i = 0; i < c.ni; ++i) {
      const int m = i % 16;
      const double z = m <= 12 ? 0.01 + 0.04 * m / 12.0 : 0.05 - 0.01 * (m - 12);
      bed += std::to_string(z) + (i + 1 < c.ni ? " " : "\n");
    }
  }
  testing_support::write_file(dir / "bed.txt", bed);
  c.elevation_toml = "{ file = \"bed.txt\" }";
  const auto project = les3d_test::make_project(dir.path(), c);
  double cross = 0.0;
  double rows = 0.0;
  double along = 0.0;
  test_hooks::step_hook = [&] {
    for (int k = 1; k <= kmax; ++k) {
      for (int j = 1; j <= jmax; ++j) {
        for (int i = 1; i <= imax; ++i) {
          cross = std::max(cross, std::abs(v(i, j, k)));
          rows = std::max(
              {rows, std::abs(u(i, j, k) - u(i, 1, k)), std::abs(w(i, j, k) - w(i, 1, k))});
          along = std::max(along, std::abs(u(i, j, k)));
        }
      }
    }
  };
  const auto run = les3d_test::run_in_process({project.string()});
  test_hooks::step_hook = nullptr;
  ASSERT_EQ(run.status, 0) << run.output;
  std::printf("largest |u| %.3e m/s, |v| %.3e m/s, row difference of u and w %.3e m/s\n", along,
              cross, rows);
  EXPECT_GT(along, 0.05);
  EXPECT_LT(cross, 1e-11 * along);
  EXPECT_LT(rows, 1e-11 * along);
}

}  // namespace
