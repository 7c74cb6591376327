// Cases that would run for ever, fill the machine, give no flow silently or break down without
// naming the cause: refused at set-up before the 3-D grid is written, each with a line that
// names the key or file and the value; a read that fails names its key and the reason; a
// damaged hot-start file is the saved-results error; a divergence that is not a number shows
// as such.
#include <cgnslib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "correction_m.h"
#include "fields_m.h"
#include "grid_fixture.h"
#include "hotstart_m.h"
#include "les3d_test_support.h"
#include "main_program.h"
#include "multigridp_m.h"
#include "project_layout.h"
#include "text_format.h"

namespace {

namespace fs = std::filesystem;
using les3d_test::Case;
using les3d_test::ScratchDir;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

using les3d_test::write_real_array;
using les3d_test::write_real_condition;

struct SetUpRefusal {
  const char* name;
  std::vector<std::pair<std::string, std::string>> settings;  // TOML values ("" erases)
  std::vector<std::pair<std::string, double>> written;        // real values written directly
  int nj;                                                     // host nodes in j
  std::string message;                                        // the last console line
  int status;
};

// Every case stops before the 3-D grid is written: the project file has no 3-D zone and no
// record, still opens and still passes the CGNS checker.
const SetUpRefusal set_up_refusals[] = {
    // A start time that adding the step leaves unchanged: time would never advance.
    {"start time -1e300",
     {{"starttimeItm", "-1.0e300"}},
     {},
     4,
     " ERROR : The time step 0.25 s cannot advance the start time -1e+300 s (starttimeItm) ...",
     1},
    {"start time 1e17 with a step of 0.01 s",
     {{"starttimeItm", "1.0e17"}, {"endtimeItm", "1.00000000000001e17"}, {"timestepItm", "0.01"}},
     {},
     4,
     " ERROR : The time step 0.01 s cannot advance the start time 1e+17 s (starttimeItm) ...",
     1},
    {"start time 1e17 with the adaptive step",
     {{"starttimeItm", "1.0e17"}, {"endtimeItm", "2.0e17"}, {"timetypeItm", "0"}},
     {},
     4,
     " ERROR : The largest adaptive time step 1 s cannot advance the start time 1e+17 s "
     "(starttimeItm) ...",
     1},
    {"start time nan",
     {},
     {{"starttimeItm", nan}},
     4,
     " ERROR : starttimeItm must be a finite time, not nan ...",
     1},
    {"start time -inf",
     {},
     {{"starttimeItm", -inf}},
     4,
     " ERROR : starttimeItm must be a finite time, not -inf ...",
     1},
    {"end time inf",
     {},
     {{"endtimeItm", inf}},
     4,
     " ERROR : endtimeItm must be a finite time, not inf ...",
     1},
    {"end time nan",
     {},
     {{"endtimeItm", nan}},
     4,
     " ERROR : endtimeItm must be a finite time, not nan ...",
     1},
    {"time step inf",
     {},
     {{"timestepItm", inf}},
     4,
     " ERROR : timestepItm must be a finite time, not inf ...",
     1},
    // Multigrid counts outside what a step could need.
    {"ipres 2147483647",
     {{"ipresItm", "2147483647"}},
     {},
     4,
     " ERROR : ipresItm must be at most 100 (below 0 it acts as 0), not 2147483647 ...",
     1},
    {"iposts 101",
     {{"ipostsItm", "101"}},
     {},
     4,
     " ERROR : ipostsItm must be at most 100 (below 0 it acts as 0), not 101 ...",
     1},
    // No smoothing sweep on a grid with coarser levels (4 x 3 x 2 cells have one): the cycle
    // never reduced the residual, every step ran to the cycle limit unprojected.
    {"ipres and iposts 0",
     {{"ipresItm", "0"}, {"ipostsItm", "0"}},
     {},
     4,
     " ERROR : ipresItm and ipostsItm are both 0: a multigrid cycle would smooth no level, so "
     "it cannot reduce the residual of the pressure equation ...",
     1},
    {"ipres -1 and iposts 0",
     {{"ipresItm", "-1"}, {"ipostsItm", "0"}},
     {},
     4,
     " ERROR : ipresItm and ipostsItm are both 0 or less: a multigrid cycle would smooth no "
     "level, so it cannot reduce the residual of the pressure equation ...",
     1},
    {"kpoismax 1001",
     {{"kpoismaxItm", "1001"}},
     {},
     4,
     " ERROR : kpoismaxItm must be at most 1000 (below 0 it acts as 0), not 1001 ...",
     1},
    {"igamma 9",
     {{"iCycleItm", "2"}, {"igammaItm", "9"}},
     {},
     4,
     " ERROR : igammaItm must be at most 8 (below 0 it acts as 0), not 9 ...",
     1},
    // Side walls on a channel one or two cells wide.
    {"side walls, 2 cells across",
     {{"yBoundItm", "1"}},
     {},
     3,
     " ERROR : Side walls (yBoundItm = 1) need at least 3 cells across the channel; the grid "
     "has 2 (nj = 3) ...",
     1},
    {"side walls, 1 cell across",
     {{"yBoundItm", "-1"}},
     {},
     2,
     " ERROR : Side walls (yBoundItm = -1) need at least 3 cells across the channel; the grid "
     "has 1 (nj = 2) ...",
     1},
    // A viscosity below 0 or not a number; 0 where the smooth-bed wall laws divide by it.
    {"viscosity -1e-6",
     {{"viscItm", "-1.0e-6"}},
     {},
     4,
     " ERROR : viscItm must be a finite number, 0 or more, not -1e-06 ...",
     1},
    {"viscosity 0 with the smooth wall law",
     {{"viscItm", "0.0"}, {"BedItm", "0"}},
     {},
     4,
     " ERROR : viscItm must be positive with the smooth-bed wall laws (BedItm = 0), which "
     "divide by it, not 0 ...",
     1},
    {"viscosity nan",
     {},
     {{"viscItm", nan}},
     4,
     " ERROR : viscItm must be a finite number, 0 or more, not nan ...",
     1},
    // Gravity, the discharge and the Smagorinsky constant enter every step: a value that is not
    // a number made the run stop only after its first record ("divergence is not finite").
    {"gravity nan",
     {},
     {{"gravityItm", nan}},
     4,
     " ERROR : gravityItm must be a finite number, not nan ...",
     1},
    {"discharge inf",
     {},
     {{"dischargeItm", inf}},
     4,
     " ERROR : dischargeItm must be a finite number, not inf ...",
     1},
    {"Smagorinsky constant nan",
     {},
     {{"smagorinskyItm", nan}},
     4,
     " ERROR : smagorinskyItm must be a finite number, not nan ...",
     1},
    // A domain top beyond any channel: the solver's distances would overflow.
    {"top of the domain at 1e300 m",
     {{"zmaxItm", "1.0e300"}},
     {},
     4,
     " ERROR : zmaxItm 1e+300 m lies farther than 1e+09 m from 0 ...",
     1},
    // A bed amplitude that is not a number would carry into every bed elevation.
    {"bed amplitude nan",
     {{"iBedPerturbItm", "1"}},
     {{"BAmplitudeItm", nan}},
     4,
     " ERROR : BAmplitudeItm must be a finite height, not nan ...",
     1},
    {"bed amplitude -inf",
     {{"iBedPerturbItm", "1"}},
     {{"BAmplitudeItm", -inf}},
     4,
     " ERROR : BAmplitudeItm must be a finite height, not -inf ...",
     1},
};

class SetUpRefusals : public testing::TestWithParam<SetUpRefusal> {};

TEST_P(SetUpRefusals, StopBeforeTheGridIsWritten) {
  const SetUpRefusal& c = GetParam();
  ScratchDir dir("set_up_refusals");
  Case kase = les3d_test::small_case();
  kase.nj = c.nj;
  for (const auto& [k, v] : c.settings) kase.set(k, v);
  const fs::path project = les3d_test::make_project(dir.path(), kase);
  for (const auto& [k, v] : c.written) write_real_condition(project, k, v);
  const auto run = les3d_test::run_in_process({project.string()});
  EXPECT_EQ(run.status, c.status) << run.output;
  const auto lines = les3d_test::lines_of(run.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), c.message);
  EXPECT_EQ(lines.size(), 1u) << run.output;
  const auto records = les3d_test::read_records(project);
  EXPECT_TRUE(records.opened);
  EXPECT_TRUE(records.grid_size.empty());
  EXPECT_EQ(records.solutions, 0);
  const auto check = les3d_test::run_program({"cgnscheck", project.string()});
  EXPECT_EQ(check.output.find("ERROR"), std::string::npos) << check.output;
}

INSTANTIATE_TEST_SUITE_P(Table, SetUpRefusals, testing::ValuesIn(set_up_refusals),
                         [](const testing::TestParamInfo<SetUpRefusal>& info) {
                           return les3d_test::test_name(info.param.name);
                         });

// Runs the project: with no message it runs to its end (two records); otherwise it is refused
// with that one line, exit 1, before its grid is written.
void expect_run_or_refusal(const fs::path& project, const std::string& message) {
  const auto run = les3d_test::run_in_process({project.string()});
  const auto records = les3d_test::read_records(project);
  if (message.empty()) {
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(records.solutions, 2);
    return;
  }
  EXPECT_EQ(run.status, 1);
  const auto lines = les3d_test::lines_of(run.output);
  ASSERT_EQ(lines.size(), 1u) << run.output;
  EXPECT_EQ(lines[0], message);
  EXPECT_TRUE(records.grid_size.empty());
}

// A bed that closes the channel, or leaves a cross-section of it without a fluid point, is
// refused before anything is written, named by position: the drive and the projection moved
// water through the bed itself (0.0106 m3/s through a block above the top, five times the
// discharge asked for; 0.0037 m3/s through a wall at a slant between the side walls, twice),
// or the wall law held every velocity at 0. The small case: nodes 0.25 m apart in x, two
// layers of 0.5 m, the bed at -1 m, raised to 2 m at some nodes. Raised at the node column
// i = 2, the cells on both sides keep only their top layer, forcing points above solid ones
// (one layer of water, which more layers would carry);
// raised at i = 2..3, the face at x = 0.5 m lies inside the bed; raised across three of seven
// cells of the width, the water passes beside it. The walls at a slant (nodes with
// 3 <= i - j <= 4: in each row of cells the two cells i = j + 3, j + 4 lie inside the bed,
// those of neighbouring rows share faces) close no single cross-section: from side wall to
// side wall they close the channel, named by how far the water of each end reaches and where
// the bed stops it (the reaches of a chevron overlap in x); stopped short of the north wall, or
// bent into a chevron whose ends do not meet across periodic sides, they leave the water a way
// round.
bool slanted_wall(int i, int j) { return i - j >= 3 && i - j <= 4; }

TEST(SetUpRefusals, ABedThatClosesTheChannel) {
  using Raised = bool (*)(int i, int j, int nj);  // whether node (i, j) is raised
  struct SectionCase {
    const char* name;
    int ni, nj;
    const char* ybound;
    Raised raised;
    const char* message;
  };
  const SectionCase cases[] = {
      {"forcing points only", 5, 4, "0", [](int i, int, int) { return i == 2; },
       " ERROR : The bed leaves the channel's cross-section at x = 0.375 m (cells i = 2) only "
       "forcing points next to the bed, no fluid point: the grid gives the water there one "
       "layer of cells, whose velocities the wall law takes from fluid points it does not have; "
       "more layers (kmaxItm above 1) would carry it ..."},
      {"closed", 5, 4, "0", [](int i, int, int) { return i >= 2 && i <= 3; },
       " ERROR : The bed closes the channel's cross-section at x = 0.5 m (x faces i = 2): every "
       "point of it lies inside the bed, so no water can pass ..."},
      {"beside the channel", 5, 8, "0",
       [](int i, int j, int) { return i >= 2 && i <= 3 && j >= 5; }, ""},
      {"wall at a slant between the side walls", 12, 5, "1",
       [](int i, int j, int) { return slanted_wall(i, j); },
       " ERROR : The bed closes the channel: no path of water leads through it from one end to "
       "the other; the water of the west end reaches x = 1.5 m (cells i = 6), that of the east "
       "end x = 1.25 m (cells i = 6); the bed stops it between x = 0.75 and x = 2 m (cells i = 4 "
       "to 8), so no water can pass ..."},
      {"wall at a slant short of the north wall", 12, 5, "1",
       [](int i, int j, int) { return j <= 2 && slanted_wall(i, j); }, ""},
      {"chevron meeting itself across periodic sides", 12, 7, "0",
       [](int i, int j, int nj) { return slanted_wall(i, std::min(j, nj - 1 - j)); },
       " ERROR : The bed closes the channel: no path of water leads through it from one end to "
       "the other; the water of the west end reaches x = 1.25 m (cells i = 5), that of the east "
       "end x = 1.25 m (cells i = 6); the bed stops it between x = 0.75 and x = 1.75 m (cells "
       "i = 4 to 7), so no water can pass ..."},
      {"chevron open across periodic sides", 12, 7, "0",
       [](int i, int j, int nj) {
         return j >= 2 && j <= nj - 3 && slanted_wall(i, std::min(j, nj - 1 - j));
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("closed_section");
    Case kase = les3d_test::small_case();
    kase.ni = c.ni;
    kase.nj = c.nj;
    kase.set("yBoundItm", c.ybound);
    const fs::path project = les3d_test::make_project(dir.path(), kase);
    std::vector<double> bed(static_cast<std::size_t>(c.ni * c.nj), -1.0);
    for (int j = 0; j < c.nj; ++j) {
      for (int i = 0; i < c.ni; ++i) {
        if (c.raised(i, j, c.nj)) bed[static_cast<std::size_t>(i + c.ni * j)] = 2.0;
      }
    }
    les3d_test::write_node_bed(project, kase.ni, kase.nj, bed);
    expect_run_or_refusal(project, c.message);
  }
}

// A channel whose only way past a wall leads through forcing points (cells next to the bed,
// no fluid point among them) is refused before anything is written, as a cross-section of
// forcing points only is: run, the drive and the projection moved 69-98 % of the discharge
// through the wall itself, where the records show 0. 32 x 8 plan cells of 5 cm between side
// walls, 8 layers of 2.5 cm over a bed at 0.02 m; a wall at a slant (node rows j, columns
// 8 + j .. 12 + j) 0.3 m high, above the top, or lowered. An independent flood fill over the
// same cells (fluid points only) parts the cases the same way; the walls whose gaps hold fluid
// points still run.
struct SlantedWall {
  double height = 0.3;                 // m, of the wall's nodes
  int first_row = 0;                   // node rows below it keep no wall: a gap by the side
  std::vector<int> gap_rows{};         // node rows without the wall
  std::vector<int> lowered_rows{};     // node rows of the wall at `lowered`
  double lowered = 0.0;
  int slant = 1;                       // 0: straight across the channel
};

std::vector<double> slanted_wall_bed(const SlantedWall& w, int ni, int nj) {
  std::vector<double> bed(static_cast<std::size_t>(ni * nj), 0.02);
  for (int j = w.first_row; j < nj; ++j) {
    if (std::ranges::count(w.gap_rows, j) != 0) continue;
    const double h = std::ranges::count(w.lowered_rows, j) != 0 ? w.lowered : w.height;
    const int first = 8 + w.slant * j;
    for (int i = first; i <= first + 4; ++i) bed[static_cast<std::size_t>(i + ni * j)] = h;
  }
  return bed;
}

struct GapCase {
  const char* name;
  SlantedWall wall;
  std::string message;  // empty: the run goes on
};

std::vector<GapCase> gap_cases() {
  const std::string forcing =
      " ERROR : The bed leaves the channel only forcing points next to the bed as its way "
      "through, no path of fluid points: along fluid points the water of the west end reaches ";
  const std::string forcing_end =
      ", and the water could pass only through points next to the bed, whose velocities the "
      "wall law takes from fluid points it does not have, so the drive and the projection would "
      "move it through the bed itself; a finer grid there would carry it ...";
  const std::string reaches = "x = 0.7000000000000001 m (cells i = 14), that of the east end "
                              "x = 0.7000000000000001 m (cells i = 15); the bed stops it between ";
  return {
      {"gap of one cell by the side wall, two layers deep", {.first_row = 1},
       forcing + reaches + "x = 0.35000000000000003 and x = 1.1 m (cells i = 8 to 22)" +
           forcing_end},
      {"gap of forcing points in the middle", {.gap_rows = {4}},
       forcing + reaches + "x = 0.30000000000000004 and x = 1.1 m (cells i = 7 to 22)" +
           forcing_end},
      {"top layer only over three rows", {.lowered_rows = {3, 4, 5}, .lowered = 0.17},
       forcing + reaches + "x = 0.30000000000000004 and x = 1.1 m (cells i = 7 to 22)" +
           forcing_end},
      {"whole wall lowered to one layer over it", {.height = 0.17},
       forcing + "x = 0.8 m (cells i = 16), that of the east end x = 0.6000000000000001 m "
                 "(cells i = 13); the bed stops it between x = 0.35000000000000003 and x = 1.05 "
                 "m (cells i = 8 to 21)" +
           forcing_end},
      {"wall from side wall to side wall", {},
       " ERROR : The bed closes the channel: no path of water leads through it from one end to "
       "the other; the water of the west end reaches x = 0.75 m (cells i = 15), that of the east "
       "end x = 0.65 m (cells i = 14); the bed stops it between x = 0.35000000000000003 and x = "
       "1.05 m (cells i = 8 to 21), so no water can pass ..."},
      {"the same crest straight across", {.height = 0.17, .slant = 0},
       " ERROR : The bed leaves the channel's cross-section at x = 0.42500000000000004 m (cells "
       "i = 9) only forcing points next to the bed, no fluid point: the grid gives the water "
       "there one layer of cells, whose velocities the wall law takes from fluid points it does "
       "not have; more layers (kmaxItm above 3) would carry it ..."},
      {"gap of fluid points in the middle", {.gap_rows = {4, 5}}, ""},
      {"gap of two cells by the side wall", {.first_row = 2}, ""},
      {"wall lowered to 0.15 m", {.height = 0.15}, ""},
      {"wall lowered to 0.12 m", {.height = 0.12}, ""},
  };
}

// The channel the bed tables of this file are laid in: 33 x 9 cells of 0.05 m, 3 layers over
// 0.2 m, walls at the sides, 0.002 m3/s, one step of 0.01 s with its record.
Case walled_channel_case() {
  Case kase = les3d_test::small_case();
  kase.ni = 33;
  kase.nj = 9;
  kase.dx = 0.05;
  kase.dy = 0.05;
  kase.set("kmaxItm", "3").set("zmaxItm", "0.2").set("yBoundItm", "1");
  kase.set("dischargeItm", "0.002").set("iIBMItm", "0");
  kase.set("timestepItm", "0.01").set("endtimeItm", "0.01").set("OTimeItm", "0.01");
  return kase;
}

// The case run: refused with its message before anything is written, or run to its end.
void check_gap_case(const GapCase& c) {
  SCOPED_TRACE(c.name);
  ScratchDir dir("forcing_gap");
  Case kase = walled_channel_case();
  kase.set("BedItm", "1");
  const fs::path project = les3d_test::make_project(dir.path(), kase);
  les3d_test::write_node_bed(project, kase.ni, kase.nj,
                             slanted_wall_bed(c.wall, kase.ni, kase.nj));
  expect_run_or_refusal(project, c.message);
}

TEST(SetUpRefusals, AChannelOpenOnlyThroughForcingPoints) {
  for (const auto& c : gap_cases()) {
    if (!c.message.empty()) check_gap_case(c);
  }
}

TEST(SetUpRefusals, AChannelWithAPathOfFluidPointsRuns) {
  for (const auto& c : gap_cases()) {
    if (c.message.empty()) check_gap_case(c);
  }
}

// The smooth log law of the trilinear wall law ("BedItm" 0, "iIBMItm" 0) at small viscosities:
// its Newton iteration on u* overflowed in the first step, and the flow became NaN ("The
// divergence is not finite") right after the grid and the first record were written, from
// 1e-9 m2/s down over this bed and from 1e-8 over the example's dunes. The law has its root
// at any viscosity: the runs go to their end with finite records. The lowered wall of the
// table above (0.12 m), with the initial flow of "InitialItm" 0.
TEST(SmoothWallLaw, SmallViscositiesRunToTheEnd) {
  for (const char* viscosity : {"1e-9", "1e-12", "1e-20"}) {
    SCOPED_TRACE(viscosity);
    ScratchDir dir("small_viscosity");
    Case kase = walled_channel_case();
    kase.set("viscItm", viscosity);
    const fs::path project = les3d_test::make_project(dir.path(), kase);
    les3d_test::write_node_bed(project, kase.ni, kase.nj,
                               slanted_wall_bed({.height = 0.12}, kase.ni, kase.nj));
    const auto run = les3d_test::run_in_process({project.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(les3d_test::read_records(project).solutions, 2);
    const auto velocity = les3d_test::read_field(project, 2, "VelocityX");
    ASSERT_FALSE(velocity.empty());
    EXPECT_TRUE(std::ranges::all_of(velocity, [](double v) { return std::isfinite(v); }));
    EXPECT_GT(std::ranges::max(velocity), 0.0);
  }
}

// A bed elevation that is not a finite number (written into the node attribute by hand) is
// refused before the 3-D grid is written, with its node named (1-based).
TEST(SetUpRefusals, BedElevationsMustBeFinite) {
  for (const double bad : {nan, inf}) {
    ScratchDir dir("bed_not_finite");
    const Case kase = les3d_test::small_case();
    const fs::path project = les3d_test::make_project(dir.path(), kase);
    std::vector<double> bed(static_cast<std::size_t>(kase.ni * kase.nj), -1.0);
    bed[static_cast<std::size_t>(1 + kase.ni * 2)] = bad;
    write_real_array(project,
                     layout::path({layout::case_base, layout::zone_name, layout::node_attributes}),
                     "Elevation", {kase.ni, kase.nj}, bed);
    const auto run = les3d_test::run_in_process({project.string()});
    EXPECT_EQ(run.status, 1);
    const auto lines = les3d_test::lines_of(run.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), " ERROR : The bed elevation of node (2, 3) is not a finite number (" +
                                std::string(std::isnan(bad) ? "nan" : "inf") + ") ...");
    const auto records = les3d_test::read_records(project);
    EXPECT_TRUE(records.opened);
    EXPECT_TRUE(records.grid_size.empty());
  }
}

// A bed node or a grid beyond any channel is refused with the node named (1-based): the bed
// node at -1e308 m stopped every step with "immrsing v could not find the minimum point", the
// grid step of 1e300 m repeated "not converged yet NaN" hundreds of times. A bed far below
// the domain but within the limit is a cliff the solver takes.
TEST(SetUpRefusals, FarBedAndGridAreNamed) {
  struct FarCase {
    const char* name;
    double bed;      // m, written into node (2, 3)
    double spacing;  // m, the plan grid's x step
    const char* message;
  };
  const FarCase cases[] = {
      {"bed node at -1e308 m", -1e308, 0.25,
       " ERROR : The bed elevation of node (2, 3) -1e+308 m lies farther than 1e+09 m "
       "from 0 ..."},
      {"grid step of 1e300 m", -1.0, 1e300,
       " ERROR : The grid's node (5, 4) at x = 4e+300, y = 1.5 m lies farther than 1e+09 m "
       "from the origin ..."},
      {"bed node at -1e9 m", -1e9, 0.25, ""},
  };
  for (const auto& fc : cases) {
    SCOPED_TRACE(fc.name);
    ScratchDir dir("far_bed");
    Case kase = les3d_test::small_case();
    kase.dx = fc.spacing;
    kase.set("zminItm", "-0.5").set("kmaxItm", "2").set("dischargeItm", "0.0");
    const fs::path project = les3d_test::make_project(dir.path(), kase);
    std::vector<double> bed(static_cast<std::size_t>(kase.ni * kase.nj), 0.0);
    bed[static_cast<std::size_t>(1 + kase.ni * 2)] = fc.bed;
    write_real_array(project,
                     layout::path({layout::case_base, layout::zone_name, layout::node_attributes}),
                     "Elevation", {kase.ni, kase.nj}, bed);
    const auto run = les3d_test::run_in_process({project.string()});
    const auto lines = les3d_test::lines_of(run.output);
    ASSERT_FALSE(lines.empty());
    if (std::string(fc.message).empty()) {
      EXPECT_EQ(run.status, 0) << run.output;
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lines.back(), fc.message);
    EXPECT_EQ(lines.size(), 1u) << run.output;
    EXPECT_TRUE(les3d_test::read_records(project).grid_size.empty());
  }
}

// The folder of the hot-start and Tecplot files is checked at set-up when one of them is on:
// missing, it is refused before the initial record; with both off it is not looked at.
TEST(SetUpRefusals, OutputFolderWhenFilesAreWritten) {
  struct FolderCase {
    const char* name;
    const char* hotout;
    const char* tecplot;
    int status;
  };
  const FolderCase cases[] = {
      {"hot-start files", "1", "0", 1}, {"Tecplot files", "0", "1", 1}, {"neither", "0", "0", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("output_folder");
    Case kase = les3d_test::small_case();
    kase.set("HotoutItm", c.hotout).set("TecplotItm", c.tecplot);
    kase.set("outpathItm", "\"missing\"").set("dischargeItm", "0.0");
    const fs::path project = les3d_test::make_project(dir.path(), kase);
    const auto run = les3d_test::run_in_process({project.string()});
    EXPECT_EQ(run.status, c.status) << run.output;
    const auto records = les3d_test::read_records(project);
    if (c.status != 0) {
      EXPECT_EQ(les3d_test::lines_of(run.output).back(), " ERROR : The output folder " +
                                                             (dir / "missing").string() +
                                                             " (outpathItm) does not exist ...");
      EXPECT_EQ(records.solutions, 0);
    } else {
      EXPECT_EQ(records.solutions, 2);
    }
  }
}

// A folder that cannot be written is refused the same way (the superuser writes every folder,
// so the test needs another user).
TEST(SetUpRefusals, OutputFolderThatCannotBeWritten) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as the superuser";
  ScratchDir dir("read_only_folder");
  fs::create_directory(dir / "locked");
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  Case kase = les3d_test::small_case();
  kase.set("HotoutItm", "1").set("outpathItm", "\"locked\"");
  const fs::path project = les3d_test::make_project(dir.path(), kase);
  const auto run = les3d_test::run_in_process({project.string()});
  fs::permissions(dir / "locked", fs::perms::owner_all);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(les3d_test::lines_of(run.output).back(), " ERROR : The output folder " +
                                                         (dir / "locked").string() +
                                                         " (outpathItm) cannot be written ...");
}

// A folder that takes no file is refused by trying to make one there: /proc passes a test of
// the permission bits for the superuser and failed only at the first save.
TEST(SetUpRefusals, OutputFolderThatTakesNoFile) {
  ScratchDir dir("proc_folder");
  Case kase = les3d_test::small_case();
  kase.set("HotoutItm", "1").set("outpathItm", "\"/proc\"");
  const fs::path project = les3d_test::make_project(dir.path(), kase);
  const auto run = les3d_test::run_in_process({project.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(les3d_test::lines_of(run.output).back(),
            " ERROR : The output folder /proc (outpathItm) cannot be written ...");
  EXPECT_EQ(les3d_test::read_records(project).solutions, 0);
}

// The hot-start and Tecplot files and their temporary names never take the place of the
// project: a name that is the project (by its own name, a link or a second name of the same
// file), a symbolic link, a folder or a FIFO is refused before the 3-D grid is written, and the
// project still opens. A Tecplot name whose number the run never reaches is no
// concern. (The project named dunes.dat with hot-start files "dunes" was overwritten by them.)
TEST(OutputNames, NeverTheProjectALinkOrADevice) {
  enum class Extra {
    none,
    link_to_project,
    hard_link_to_project,
    link_elsewhere,
    fifo,
    folder,
    leftover  // a regular file, as a run killed while writing leaves its temporary file
  };
  struct NameCase {
    const char* name;
    const char* project;  // the project's file name in the scratch folder
    const char* outpath;
    bool hotout;          // hot-start files, else Tecplot files every 0.1 s over 0.5 s
    Extra extra;          // made at `extra_name` (in the scratch folder) before the run
    const char* extra_name;
    const char* refused;  // the file named in the refusal; "" when the run goes on
    const char* reason;
  };
  const NameCase cases[] = {
      {"hot-start file is the project", "dunes.dat", "", true, Extra::none, "", "dunes.dat",
       "it is the project file"},
      {"temporary hot-start file is the project", "dunes.dat.part", "", true, Extra::none, "",
       "dunes.dat.part", "it is the project file"},
      {"Tecplot file is the project", "dunes1.plt", "", false, Extra::none, "", "dunes1.plt",
       "it is the project file"},
      {"temporary Tecplot file is the project", "dunes5.plt.part", "", false, Extra::none, "",
       "dunes5.plt.part", "it is the project file"},
      {"hot-start file links to the project", "p.cgn", "out", true, Extra::link_to_project,
       "out/dunes.dat", "out/dunes.dat", "it is the project file"},
      {"Tecplot file is a second name of the project", "p.cgn", "out", false,
       Extra::hard_link_to_project, "out/dunes3.plt", "out/dunes3.plt", "it is the project file"},
      {"hot-start file is a link elsewhere", "p.cgn", "out", true, Extra::link_elsewhere,
       "out/dunes.dat", "out/dunes.dat", "it is a symbolic link"},
      {"temporary Tecplot file is a FIFO", "p.cgn", "out", false, Extra::fifo,
       "out/dunes2.plt.part", "out/dunes2.plt.part", "it exists and is not a regular file"},
      {"hot-start file is a folder", "p.cgn", "out", true, Extra::folder, "out/dunes.dat",
       "out/dunes.dat", "it is a folder"},
      {"Tecplot number never reached", "dunes100.plt", "", false, Extra::none, "", "", ""},
      {"link of a Tecplot number never reached", "p.cgn", "out", false, Extra::link_to_project,
       "out/dunes77.plt", "", ""},
      {"temporary hot-start file left by a killed run", "p.cgn", "out", true, Extra::leftover,
       "out/dunes.dat.part", "", ""},
  };
  for (const auto& nc : cases) {
    SCOPED_TRACE(nc.name);
    ScratchDir dir("output_names");
    Case kase = les3d_test::small_case();
    kase.set("outpathItm", "\"" + std::string(nc.outpath) + "\"");
    kase.set("outfileItm", "\"dunes\"");
    if (nc.hotout) {
      kase.set("HotoutItm", "1").set("dtHotoutItm", "0.25");
    } else {
      kase.set("TecplotItm", "1").set("dtTecplotItm", "0.1");
    }
    testing_support::write_file(dir / "case.toml", kase.toml());
    const fs::path project =
        les3d_test::make_project_from(dir.path(), dir / "case.toml", nc.project);
    fs::create_directories(dir / "out");
    const fs::path extra = dir / nc.extra_name;
    switch (nc.extra) {
      case Extra::none:
        break;
      case Extra::link_to_project:
        fs::create_symlink(project, extra);
        break;
      case Extra::hard_link_to_project:
        fs::create_hard_link(project, extra);
        break;
      case Extra::link_elsewhere:
        fs::create_symlink(dir / "elsewhere.dat", extra);
        break;
      case Extra::fifo:
        ASSERT_EQ(::mkfifo(extra.c_str(), 0600), 0);
        break;
      case Extra::folder:
        fs::create_directory(extra);
        break;
      case Extra::leftover:
        testing_support::write_file(extra, "1 0.5\n");
        break;
    }
    const auto run = les3d_test::run_in_process({project.string()});
    const auto records = les3d_test::read_records(project);
    EXPECT_TRUE(records.opened);
    if (std::string(nc.refused).empty()) {
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_EQ(records.solutions, 2);
      if (nc.extra == Extra::leftover) {
        // Replaced by a fresh temporary file, which became the hot-start file.
        EXPECT_FALSE(fs::exists(extra));
        EXPECT_TRUE(fs::is_regular_file(dir / "out" / "dunes.dat"));
      }
      continue;
    }
    EXPECT_EQ(run.status, 1);
    const std::string kind = nc.hotout ? "hot-start file " : "Tecplot file ";
    const std::string temporary = std::string(nc.refused).ends_with(".part") ? "temporary " : "";
    const std::string folder =
        std::string(nc.outpath).empty() ? dir.path().string() : (dir / nc.outpath).string();
    EXPECT_EQ(les3d_test::lines_of(run.output).back(),
              " ERROR : The " + temporary + kind + folder + "/" +
                  fs::path(nc.refused).filename().string() +
                  " (outpathItm, outfileItm) cannot be written: " + nc.reason + " ...");
    EXPECT_EQ(records.solutions, 0);
    EXPECT_TRUE(records.grid_size.empty());
    if (nc.extra == Extra::none) {
      // Nothing was written into it: the project is still the host's file.
      const auto check = les3d_test::run_program({NELTO_EXECUTABLE, "show", project.string()});
      EXPECT_EQ(check.status, 0) << check.output;
    }
  }
}

// Without coarser levels (one layer: 4 x 3 x 1 cells) a cycle relaxes the one level whatever
// the sweep counts: no sweeps at all are accepted there, and the step is projected.
TEST(SetUpRefusals, NoSweepsWithoutCoarserLevels) {
  ScratchDir dir("no_sweeps");
  Case kase = les3d_test::small_case();
  kase.set("kmaxItm", "0").set("ipresItm", "0").set("ipostsItm", "0");
  const fs::path project = les3d_test::make_project(dir.path(), kase);
  const auto run = les3d_test::run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(les3d_test::read_records(project).solutions, 2);
}

// Values below the ranges that do what 0 does run as 0 does, record for record: a coarser-level
// visit count below 0 (no visit, each cycle only smooths the finest level), sweep counts below
// 0 (no sweep), a cycle limit below 0 (exactly one cycle). A viscosity of 0 runs with the
// rough-bed wall laws, which never use it (the time step takes it as no viscous limit): the
// rough laws of "BedItm" 3 (1 mm grains) give the records of "BedItm" 2 with "RoughItm" 2.5.
// Over the small case with four layers of 0.25 m and a bed at 0.3 m, so that the wall laws
// act, for two steps of 0.01 s.
TEST(SetUpRefusals, ValuesBelowTheRangesActAsZero) {
  using Settings = std::vector<std::pair<std::string, std::string>>;
  struct Equivalent {
    const char* name;
    Settings settings;
    Settings as;
  };
  const Equivalent cases[] = {
      {"igamma -1", {{"iCycleItm", "0"}, {"igammaItm", "-1"}},
       {{"iCycleItm", "0"}, {"igammaItm", "0"}}},
      {"ipres -1", {{"ipresItm", "-1"}}, {{"ipresItm", "0"}}},
      {"iposts -3", {{"ipostsItm", "-3"}}, {{"ipostsItm", "0"}}},
      {"kpoismax -5", {{"kpoismaxItm", "-5"}}, {{"kpoismaxItm", "0"}}},
      {"viscosity 0 with the rough wall law",
       {{"viscItm", "0.0"}, {"BedItm", "3"}, {"timetypeItm", "0"}},
       {{"viscItm", "0.0"}, {"BedItm", "2"}, {"RoughItm", "2.5"}, {"timetypeItm", "0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<double>> fields[2];
    for (int run_number = 0; run_number < 2; ++run_number) {
      ScratchDir dir("acts_as_zero");
      Case kase = les3d_test::small_case();
      kase.elevation = 0.3;
      kase.set("kmaxItm", "2").set("timestepItm", "0.01").set("endtimeItm", "0.02");
      kase.set("OTimeItm", "0.02");
      for (const auto& [k, v] : run_number == 0 ? c.settings : c.as) kase.set(k, v);
      const fs::path project = les3d_test::make_project(dir.path(), kase);
      const auto run = les3d_test::run_in_process({project.string()});
      ASSERT_EQ(run.status, 0) << run.output;
      const auto records = les3d_test::read_records(project);
      ASSERT_EQ(records.solutions, 2);
      for (const char* name : {"VelocityX", "VelocityZ", "Pressure"}) {
        fields[run_number].push_back(les3d_test::read_field(project, 2, name));
      }
    }
    EXPECT_EQ(fields[0], fields[1]);
  }
}

// The settings at their limits, side walls on 3 cells across and a start time the step still
// advances are accepted: the run ends normally with its records.
TEST(SetUpRefusals, LimitsAreAccepted) {
  ScratchDir dir("limits");
  Case kase = les3d_test::small_case();
  kase.nj = 4;
  kase.set("yBoundItm", "1").set("iCycleItm", "2").set("igammaItm", "8");
  kase.set("ipresItm", "100").set("ipostsItm", "0").set("kpoismaxItm", "1000");
  // 2^50: the step 0.25 is a whole number of the time's last digits (1/4), so it advances.
  kase.set("starttimeItm", "1125899906842624.0").set("endtimeItm", "1125899906842624.5");
  const fs::path project = les3d_test::make_project(dir.path(), kase);
  const auto run = les3d_test::run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto records = les3d_test::read_records(project);
  EXPECT_EQ(records.grid_size, (std::vector<int>{5, 4, 3}));
  EXPECT_EQ(records.times_base1, (std::vector<double>{1125899906842624.0, 1125899906842624.5}));
}

// A number in a message line: the text after `prefix` up to the blank before `unit`.
std::optional<double> figure_after(const std::string& line, const std::string& prefix) {
  const auto at = line.find(prefix);
  if (at == std::string::npos) return std::nullopt;
  std::istringstream in(line.substr(at + prefix.size()));
  double value = 0.0;
  std::string unit;
  if (!(in >> value >> unit)) return std::nullopt;
  if (unit.starts_with("GB")) return value * 1e9;
  if (unit.starts_with("MB")) return value * 1e6;
  return std::nullopt;
}

// The storage a grid needs, against the node arrays and the cell fields counted by hand: 2^24
// layers on 17 x 9 nodes need the node arrays' 9 x 17 x 9 x (2^24 + 1) doubles and 23
// cell-sized fields of 18 x 10 x (2^24 + 2) doubles at the least; the refusal names both
// figures, exits with the memory status and creates nothing (it comes at once).
TEST(MemoryEstimate, FiguresOfTheRefusal) {
  ScratchDir dir("memory");
  Case kase = les3d_test::small_case();
  kase.ni = 17;
  kase.nj = 9;
  kase.set("kmaxItm", "24");
  const fs::path project = les3d_test::make_project(dir.path(), kase);
  const auto run = les3d_test::run_in_process({project.string()});
  EXPECT_EQ(run.status, 2);
  const auto lines = les3d_test::lines_of(run.output);
  ASSERT_EQ(lines.size(), 1u) << run.output;
  const std::string& line = lines[0];
  EXPECT_TRUE(line.starts_with(
      " ERROR : The fields and levels of 16 x 8 x 16777216 cells (kmaxItm = 24) need about "))
      << line;
  EXPECT_TRUE(line.ends_with(" ...")) << line;
  const auto need = figure_after(line, "need about ");
  const auto at_hand = figure_after(line, "this process can obtain ");
  ASSERT_TRUE(need && at_hand) << line;
  const double layers = 16777216.0;
  const double least =
      8.0 * (9.0 * 17.0 * 9.0 * (layers + 1.0) + 23.0 * 18.0 * 10.0 * (layers + 2.0));
  EXPECT_GE(*need, 0.999 * least);
  EXPECT_LE(*need, 1.5 * least);
  EXPECT_LT(*at_hand, *need);
  const auto records = les3d_test::read_records(project);
  EXPECT_TRUE(records.opened);
  EXPECT_TRUE(records.grid_size.empty());
  std::cout << "need " << *need / 1e9 << " GB, at hand " << *at_hand / 1e9 << " GB\n";
}

// The estimate of the field set is what ALLOCATION creates: the levels, fields, flags and bed
// it makes, summed table by table, plus the solver's work storage.
TEST(MemoryEstimate, FieldSetBytesMatchTheAllocation) {
  using namespace les3d;
  for (const auto& spec : {les3d_test::GridSpec{.imax = 6, .jmax = 10, .kmax = 8},
                           les3d_test::GridSpec{.imax = 17, .jmax = 3, .kmax = 1}}) {
    les3d_test::build_grid(spec);
    double bytes = 0.0;
    const auto add = [&](const auto& table) {
      bytes += static_cast<double>(table.data().size() * sizeof(table.data()[0]));
    };
    for (int l = lmin; l <= 0; ++l) {
      for (const Field* f : {&mglevel(l).phi, &mglevel(l).aphi, &mglevel(l).rhs, &mglevel(l).res}) {
        add(*f);
      }
    }
    for (const Field* f :
         {&u,         &v,        &w,        &uo,       &vo,       &wo,       &Hu,        &Hv,
          &Hw,        &Huo,      &Hvo,      &Hwo,      &p,        &nut,      &vorticity, &coherent,
          &strainabs, &strain11, &strain12, &strain13, &strain22, &strain23, &strain33}) {
      add(*f);
    }
    for (const FlagField* f : {&flagU, &flagV, &flagW, &flagP}) add(*f);
    add(zb);
    EXPECT_EQ(field_set_bytes(imax, jmax, kmax), bytes + multigrid_work_bytes(imax, jmax, kmax))
        << imax << " " << jmax << " " << kmax;
  }
  reset_module_data();
}

// VmData of this process (bytes), from /proc/self/status.
std::optional<double> data_size() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("VmData:")) continue;
    std::istringstream fields(line.substr(7));
    double kilobytes = 0.0;
    if (fields >> kilobytes) return kilobytes * 1024.0;
  }
  return std::nullopt;
}

// The process's data-size limit counts as well as the machine's memory: with the soft limit
// 256 MB above the present use, a grid that needs about 1.5 GB is refused with the room the
// limit leaves; the limit is restored afterwards.
TEST(MemoryEstimate, TheDataLimitOfTheProcess) {
  ScratchDir dir("memory_limit");
  Case kase = les3d_test::small_case();
  kase.set("kmaxItm", "20");  // 5 x 4 nodes, 2^20 layers: node arrays alone 1.5 GB
  const fs::path project = les3d_test::make_project(dir.path(), kase);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_DATA, &before), 0);
  const auto used = data_size();
  ASSERT_TRUE(used);
  const double room = 256e6;
  rlimit lowered = before;
  lowered.rlim_cur = static_cast<rlim_t>(*used + room);
  if (before.rlim_cur != RLIM_INFINITY && before.rlim_cur < lowered.rlim_cur) {
    GTEST_SKIP() << "the data limit is already lower";
  }
  ASSERT_EQ(::setrlimit(RLIMIT_DATA, &lowered), 0);
  const auto run = les3d_test::run_in_process({project.string()});
  ASSERT_EQ(::setrlimit(RLIMIT_DATA, &before), 0);
  EXPECT_EQ(run.status, 2) << run.output;
  const auto lines = les3d_test::lines_of(run.output);
  ASSERT_EQ(lines.size(), 1u) << run.output;
  const auto at_hand = figure_after(lines[0], "this process can obtain ");
  ASSERT_TRUE(at_hand) << lines[0];
  // What the limit leaves, less what this process took since (a few megabytes at most).
  EXPECT_LE(*at_hand, room + 0.05e6);
  EXPECT_GE(*at_hand, room - 64e6);
  EXPECT_TRUE(les3d_test::read_records(project).grid_size.empty());
}

// A run whose adaptive step shrinks below what its time can take stops instead of stepping
// for ever: a start time of 1e6 s (last digit 1.2e-10 s) and a CFL number of 1e-15.
TEST(TimeLoop, AStepThatNoLongerAdvancesTheTimeStops) {
  ScratchDir dir("no_advance");
  Case kase = les3d_test::small_case();
  kase.set("timetypeItm", "0").set("cflItm", "1.0e-15");
  kase.set("starttimeItm", "1.0e6").set("endtimeItm", "2.0e6");
  const fs::path project = les3d_test::make_project(dir.path(), kase);
  const auto run = les3d_test::run_in_process({project.string()});
  EXPECT_EQ(run.status, 1);
  const auto lines = les3d_test::lines_of(run.output);
  ASSERT_EQ(lines.size(), 1u) << run.output;
  EXPECT_TRUE(lines[0].starts_with(" ERROR : The time step ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" s no longer advances the time 1e+06 s ...")) << lines[0];
  const auto records = les3d_test::read_records(project);
  EXPECT_EQ(records.times_base1, std::vector<double>{1.0e6});  // the initial record only
}

struct ReadFailure {
  const char* name;
  std::vector<std::pair<std::string, std::string>> settings;  // TOML values ("" erases)
  bool drop_elevation;
  std::string naming;  // the line before the read error
  int records;
};

// A read that fails names the key and the reason before the read error's own line.
TEST(ReadFailures, NameTheKeyAndTheReason) {
  const ReadFailure cases[] = {
      {"missing condition",
       {{"zminItm", ""}},
       false,
       " ERROR : The condition \"zminItm\" is missing ...",
       0},
      {"integer key holding a real",
       {{"kmaxItm", "2.5"}},
       false,
       " ERROR : The condition \"kmaxItm\" has the wrong type: it needs an integer ...",
       0},
      {"text key holding a number",
       {{"outfileItm", "7"}},
       false,
       " ERROR : The condition \"outfileItm\" has the wrong type: it needs a text ...",
       0},
      {"real key holding a text",
       {{"viscItm", "\"water\""}},
       false,
       " ERROR : The condition \"viscItm\" has the wrong type: it needs a real number ...",
       0},

      {"missing solver setting, read after the initial record",
       {{"epsItm", ""}},
       false,
       " ERROR : The condition \"epsItm\" is missing ...",
       0},
      {"missing bed", {}, true, " ERROR : The node attribute \"Elevation\" is missing ...", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("read_failures");
    Case kase = les3d_test::small_case();
    for (const auto& [k, v] : c.settings) {
      if (v.empty()) {
        kase.erase(k);
      } else {
        kase.set(k, v);
      }
    }
    const fs::path project = les3d_test::make_project(dir.path(), kase);
    if (c.drop_elevation) {
      int fn = 0;
      ASSERT_EQ(cg_open(project.c_str(), CG_MODE_MODIFY, &fn), CG_OK);
      ASSERT_EQ(cg_gopath(fn, layout::path(
                                  {layout::case_base, layout::zone_name, layout::node_attributes})
                                  .c_str()),
                CG_OK);
      ASSERT_EQ(cg_delete_node("Elevation"), CG_OK);
      cg_close(fn);
    }
    const auto run = les3d_test::run_in_process({project.string()});
    EXPECT_EQ(run.status, 1);
    const auto lines = les3d_test::lines_of(run.output);
    ASSERT_GE(lines.size(), 2u) << run.output;
    EXPECT_EQ(lines[lines.size() - 2], c.naming);
    EXPECT_EQ(lines.back(), " Error in reading the cgn file ...");
    EXPECT_EQ(les3d_test::read_records(project).solutions, c.records);
  }
}

using HotStartFile = les3d_test::FieldSetTest;
using DivergenceCheck = les3d_test::FieldSetTest;

// A hot-start file holding a time or value that is not a finite number is damaged: a line
// naming the file and the value, the saved-results error, code 3.
TEST_F(HotStartFile, NotFiniteNumbersAreTheSavedResultsError) {
  using namespace les3d;
  ScratchDir dir("hot_values");
  les3d_test::build_grid({.imax = 2, .jmax = 2, .kmax = 2});
  HOTWRITE(3, 1.5, dir.path().string(), "good");
  const auto good = les3d_test::lines_of(testing_support::read_file(dir / "good.dat"));
  // lmin = -1: line 0 the step and time, lines 1..27 phi of level -1, 28..91 phi of level 0,
  // 92..155 the seven cell values, 156..171 the bed, 172 the count.
  ASSERT_EQ(good.size(), 173u);
  struct Damage {
    std::size_t line;
    std::string text;
    std::string what;
    std::string value;
  };
  const Damage cases[] = {
      {0, " 3 nan", "a time", "nan"},
      {0, " 3 -inf", "a time", "-inf"},
      {5, " nan", "a value of phi", "nan"},
      {60, " inf", "a value of phi", "inf"},
      {100, " 0.0 0.0 NaN 0.0 0.0 0.0 0.0", "a velocity, right-hand side or eddy viscosity", "nan"},
      {120, " 0.0 0.0 0.0 0.0 0.0 0.0 -Infinity", "a velocity, right-hand side or eddy viscosity",
       "-inf"},
      {160, " inf", "a bed elevation", "inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const fs::path path = dir / ("damaged_" + std::to_string(&c - cases) + ".dat");
    std::string text;
    for (std::size_t n = 0; n < good.size(); ++n) text += (n == c.line ? c.text : good[n]) + "\n";
    testing_support::write_file(path, text);
    testing::internal::CaptureStdout();
    int status = 0;
    try {
      HOTREAD(path.string());
    } catch (const RunStop& stop) {
      status = stop.exit_status;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " ERROR : The hot-start file " + path.string() + " holds " + c.what +
                  " that is not a finite number (" + c.value + ") ...\n" +
                  " ERROR : Failed to read the saved results ...\n");
    EXPECT_EQ(status, 3);
  }
}

// A start file that is not there to be read is named with its key before the saved-results
// error: missing (the message named neither), or a folder.
TEST(HotStart, AStartFileThatCannotBeReadIsNamed) {
  struct StartCase {
    const char* name;
    bool folder;
    const char* why;
  };
  const StartCase cases[] = {{"missing", false, "does not exist"},
                             {"a folder", true, "is not a regular file"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("hot_missing");
    if (c.folder) fs::create_directory(dir / "saved.dat");
    Case kase = les3d_test::small_case();
    kase.set("HotstartItm", "1").set("StartfileItm", "\"saved.dat\"");
    const fs::path project = les3d_test::make_project(dir.path(), kase);
    const auto run = les3d_test::run_in_process({project.string()});
    EXPECT_EQ(run.status, 3);
    const auto lines = les3d_test::lines_of(run.output);
    ASSERT_EQ(lines.size(), 2u) << run.output;
    EXPECT_EQ(lines[0], " ERROR : The hot-start file " + (dir / "saved.dat").string() +
                            " (StartfileItm) " + c.why + " ...");
    EXPECT_EQ(lines[1], " ERROR : Failed to read the saved results ...");
    EXPECT_EQ(fs::exists(dir / "saved.dat"), c.folder);  // nothing is created
  }
}

// A bed amplitude far beyond any channel: the perturbed bed is held to the same 1e9 m as the
// bed read, the first node beyond it named with the key and its value (the stream's first
// number, since the start velocity draws none), where the run ended in "immrsing visc could not
// find the minimum point".
TEST(SetUpRefusals, APerturbedBedBeyondAnyChannel) {
  ScratchDir dir("bed_amplitude");
  Case kase = les3d_test::small_case();
  kase.set("iBedPerturbItm", "1").set("BAmplitudeItm", "1.0e300");
  const fs::path project = les3d_test::make_project(dir.path(), kase);
  const auto run = les3d_test::run_in_process({project.string()});
  EXPECT_EQ(run.status, 1);
  std::mt19937_64 stream;
  const double r = static_cast<double>(stream() >> 11) * 0x1.0p-53;
  const double z = -1.0 + (r - 0.5) * (2.0 * 1e300);
  const auto lines = les3d_test::lines_of(run.output);
  ASSERT_EQ(lines.size(), 1u) << run.output;
  EXPECT_EQ(lines[0],
            " ERROR : BAmplitudeItm 1e+300 m perturbs the bed elevation of node (1, 1) to " +
                les3d::number_text(z) + " m, farther than 1e+09 m from 0 ...");
  EXPECT_TRUE(les3d_test::read_records(project).grid_size.empty());
}

// Through a run: a start file whose time is "nan" writes nothing into the project and exits
// with code 3; one whose time the step cannot advance is refused when its time is kept.
TEST(HotStart, TheFileTimeMustBeFiniteAndAdvance) {
  ScratchDir dir("hot_time");
  Case first = les3d_test::small_case();
  first.set("HotoutItm", "1").set("dtHotoutItm", "0.5").set("outfileItm", "\"saved\"");
  ASSERT_EQ(
      les3d_test::run_in_process({les3d_test::make_project(dir.path(), first).string()}).status, 0);
  const auto saved = les3d_test::lines_of(testing_support::read_file(dir / "saved.dat"));
  ASSERT_FALSE(saved.empty());
  struct TimeCase {
    std::string header;
    int status;
    std::string last;
  };
  const TimeCase cases[] = {
      {" 2 nan", 3, " ERROR : Failed to read the saved results ..."},
      {" 2 1.0e300", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    ScratchDir run_dir("hot_time_run");
    std::string text = c.header + "\n";
    for (std::size_t n = 1; n < saved.size(); ++n) text += saved[n] + "\n";
    testing_support::write_file(run_dir / "saved.dat", text);
    Case r = les3d_test::small_case();
    r.set("HotstartItm", "1").set("StartfileItm", "\"saved.dat\"").set("TimeInitialItm", "1");
    const fs::path project = les3d_test::make_project(run_dir.path(), r);
    const auto run = les3d_test::run_in_process({project.string()});
    EXPECT_EQ(run.status, c.status) << run.output;
    const auto lines = les3d_test::lines_of(run.output);
    ASSERT_FALSE(lines.empty());
    const std::string expected =
        c.last.empty() ? " ERROR : The time step 0.25 s cannot advance the start time 1e+300 s "
                         "(the hot-start file " +
                             (run_dir / "saved.dat").string() + ") ..."
                       : c.last;
    EXPECT_EQ(lines.back(), expected);
    EXPECT_EQ(les3d_test::read_records(project).solutions, 0);
  }
}

// A hot start that keeps the file's time when that time has reached "endtimeItm" has no step
// left: it says so and ends as a normal end (exit 0) before the first write, the records of
// the earlier run kept. Reset to time 0 ("TimeInitialItm" 0), or with a later end time, the
// run goes on. The earlier run ends at 1 s (step 4) with three records and saves its state
// there; each case starts from a copy of its project.
TEST(HotStart, AFileAtOrPastTheEndTimeRunsNoStep) {
  ScratchDir dir("hot_end");
  Case first = les3d_test::small_case();
  first.set("HotoutItm", "1").set("dtHotoutItm", "0.5").set("outfileItm", "\"saved\"");
  first.set("endtimeItm", "1.0");
  const fs::path earlier_project = les3d_test::make_project(dir.path(), first);
  ASSERT_EQ(les3d_test::run_in_process({earlier_project.string()}).status, 0);
  const auto earlier = les3d_test::read_records(earlier_project);
  ASSERT_EQ(earlier.solutions, 3);
  struct EndCase {
    double end_time;
    int time_initial;
    int solutions;  // 0: no step, the earlier records kept
  };
  const EndCase cases[] = {{1.0, 1, 0}, {0.5, 1, 0}, {1.5, 1, 2}, {0.5, 0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.end_time << " " << c.time_initial);
    ScratchDir run_dir("hot_end_run");
    fs::copy_file(dir / "saved.dat", run_dir / "saved.dat");
    const fs::path project = run_dir / "project.cgn";
    fs::copy_file(earlier_project, project);
    write_real_condition(project, "endtimeItm", c.end_time);
    les3d_test::write_integer_condition(project, "HotstartItm", 1);
    les3d_test::write_integer_condition(project, "TimeInitialItm", c.time_initial);
    les3d_test::write_text_condition(project, "StartfileItm", "saved.dat");
    const auto run = les3d_test::run_in_process({project.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    const auto records = les3d_test::read_records(project);
    if (c.solutions != 0) {
      EXPECT_EQ(records.solutions, c.solutions);
      EXPECT_NE(run.output.find("Step Number"), std::string::npos) << run.output;
      continue;
    }
    const auto lines = les3d_test::lines_of(run.output);
    ASSERT_EQ(lines.size(), 1u) << run.output;
    EXPECT_EQ(lines[0], " The hot-start file " + (run_dir / "saved.dat").string() +
                            " holds the time 1 s, at or past the end time " +
                            les3d::number_text(c.end_time) +
                            " s (endtimeItm): no step is left to compute; the project's records "
                            "are left as they were ...");
    EXPECT_EQ(records.solutions, earlier.solutions);
    EXPECT_EQ(records.times_base2, earlier.times_base2);
  }
}

// A divergence that is not a number is the largest divergence, and the progress line shows it.
TEST_F(DivergenceCheck, ADivergenceThatIsNotANumberShows) {
  using namespace les3d;
  les3d_test::build_grid({.imax = 4, .jmax = 3, .kmax = 2});
  u(2, 2, 1) = 0.001;  // below the report limit on both sides
  DIVERGENCE();
  EXPECT_EQ(divmax, 0.001 / dx);
  u(2, 2, 1) = nan;
  testing::internal::CaptureStdout();  // the two cells beside it are not reported (NaN > 0.01
  DIVERGENCE();                        // is false), so nothing is printed or waited for
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(std::isnan(divmax));
  EXPECT_TRUE(std::isnan(divsum));
  const std::string line = textfmt::list_line({"Maximum divergence = ", divmax});
  EXPECT_NE(line.find("NaN"), std::string::npos) << line;
}

// Through a run: a velocity made not a number after step 1 shows in step 2's progress line,
// and the run stops as broken down.
TEST(TimeLoop, ProgressShowsANotANumberDivergence) {
  ScratchDir dir("nan_divergence");
  Case kase = les3d_test::small_case();
  kase.set("endtimeItm", "1.0");
  const fs::path project = les3d_test::make_project(dir.path(), kase);
  les3d::test_hooks::step_hook = [] {
    if (les3d::step == 1) les3d::u(2, 2, 1) = nan;
  };
  const auto run = les3d_test::run_in_process({project.string()});
  les3d::test_hooks::step_hook = nullptr;
  EXPECT_EQ(run.status, 1);
  const auto lines = les3d_test::lines_of(run.output);
  std::vector<std::string> maxima;
  for (const auto& line : lines) {
    if (line.starts_with(" Maximum divergence = ")) maxima.push_back(line);
  }
  ASSERT_EQ(maxima.size(), 2u) << run.output;
  EXPECT_EQ(maxima[0].find("NaN"), std::string::npos);
  EXPECT_NE(maxima[1].find("NaN"), std::string::npos) << maxima[1];
  EXPECT_EQ(lines.back(), " ERROR : The divergence is not finite: the flow has broken down ...");
}

}  // namespace
