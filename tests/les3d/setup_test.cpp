// The set-up of a run: which conditions are read in which order, the boundary-type table,
// the cell-centre bed, the node fields of a record, paths, and the refusals of conditions
// the run cannot go on with.
#include <cgnslib.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "fields_m.h"
#include "les3d_test_support.h"
#include "main_program.h"

namespace {

namespace fs = std::filesystem;
using les3d_test::Case;
using les3d_test::ScratchDir;

// Records the keys of every condition read, and "record" where the initial record's time is
// written, until the first record of the loop starts.
class ReadOrder {
public:
  ReadOrder() {
    les3d::test_hooks::status_hook = [this](std::string_view call, int& /*status*/) {
      if (loop_started_) return;
      const std::string text(call);
      if (text.starts_with("NELTO_WRITE_SOL_START_F")) {
        loop_started_ = true;
      } else if (text.starts_with("CG_NELTO_WRITE_SOL_TIME_F")) {
        keys_.push_back("record");
      } else if (text.starts_with("CG_NELTO_READ_") || text.starts_with("CG_NELTO_GET") ||
                 text.starts_with("CG_NELTO_GOTO")) {
        const auto blank = text.find(' ');
        keys_.push_back(blank == std::string::npos ? text : text.substr(blank + 1));
      }
    };
  }
  ~ReadOrder() { les3d::test_hooks::status_hook = nullptr; }
  const std::vector<std::string>& keys() const { return keys_; }

private:
  std::vector<std::string> keys_;
  bool loop_started_ = false;
};

struct ReadCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> settings;
  int status;
  std::vector<std::string> keys;
};

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const std::vector<std::string> grid_keys = {"CG_NELTO_GOTOGRIDCOORD2D_F",
                                            "kmaxItm",
                                            "CG_NELTO_GETGRIDCOORD2D_F",
                                            "Elevation",
                                            "zminItm",
                                            "zmaxItm",
                                            "viscItm",
                                            "densItm",
                                            "gravityItm",
                                            "dischargeItm",
                                            "timetypeItm"};
const std::vector<std::string> bound_keys = {"xBoundItm", "yBoundItm", "zBoundItm", "InitialItm"};
const std::vector<std::string> time_keys = {"starttimeItm", "endtimeItm", "HotstartItm"};
const std::vector<std::string> path_keys = {"outpathItm", "outfileItm", "BedItm"};
const std::vector<std::string> record_keys = {"record", "smagorinskyItm", "iIBMItm", "iCycleItm"};
const std::vector<std::string> solver_keys = {"ipresItm", "ipostsItm", "kpoismaxItm", "epsItm"};

// Which keys are read, and in which order, for the settings of each switch: a key is read
// only where its switch asks for it, the solver settings after the initial record.
TEST(ConditionReads, OneTableOfSwitchSettings) {
  omp_set_num_threads(2);
  const std::string long_folder(250, 'p');
  const ReadCase cases[] = {
      {"all switches off",
       {},
       0,
       join({grid_keys,
             {"timestepItm"},
             bound_keys,
             {"iPerturbItm", "iBedPerturbItm"},
             time_keys,
             {"OTimeItm", "HotoutItm", "TecplotItm"},
             path_keys,
             record_keys,
             solver_keys})},
      {"every switch on",
       {{"timetypeItm", "0"},
        {"dischargeItm", "0.75"},
        {"InitialItm", "1"},
        {"iPerturbItm", "1"},
        {"iBedPerturbItm", "1"},
        {"BAmplitudeItm", "0.0"},
        {"HotoutItm", "1"},
        {"TecplotItm", "1"},
        {"BedItm", "1"},
        {"iCycleItm", "2"},
        {"outpathItm", "\"" + long_folder + "\""}},
       0,
       join({grid_keys,
             {"cflItm"},
             bound_keys,
             {"xInitItm", "yInitItm", "zInitItm"},
             {"iPerturbItm", "amplitudeItm", "iBedPerturbItm", "BAmplitudeItm"},
             time_keys,
             {"OTimeItm", "HotoutItm", "dtHotoutItm", "TecplotItm", "dtTecplotItm"},
             path_keys,
             {"SedimentItm"},
             record_keys,
             {"igammaItm"},
             solver_keys})},
      {"values other than 1",
       {{"dischargeItm", "0.0"},
        {"InitialItm", "2"},
        {"iPerturbItm", "2"},
        {"iBedPerturbItm", "2"},
        {"HotstartItm", "2"},
        {"HotoutItm", "2"},
        {"TecplotItm", "2"},
        {"BedItm", "2"},
        {"iCycleItm", "0"}},
       0,
       join({grid_keys,
             {"timestepItm"},
             bound_keys,
             {"iPerturbItm", "iBedPerturbItm"},
             time_keys,
             {"OTimeItm", "HotoutItm", "TecplotItm"},
             path_keys,
             {"RoughItm"},
             record_keys,
             {"igammaItm"},
             solver_keys})},
      {"hot start from a missing file",
       {{"HotstartItm", "1"}, {"StartfileItm", "\"missing.dat\""}},
       3,
       join({grid_keys,
             {"timestepItm"},
             bound_keys,
             {"iPerturbItm", "iBedPerturbItm"},
             time_keys,
             {"StartfileItm"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("reads");
    Case kase = les3d_test::small_case();
    for (const auto& [k, v] : c.settings) kase.set(k, v);
    const fs::path project = les3d_test::make_project(dir.path(), kase);
    fs::create_directory(dir / long_folder);
    // A cancel after the first step: the adaptive step is not built yet, so time would not
    // advance with "timetypeItm" 0.
    testing_support::write_file(project.string() + ".cancel", "");
    ReadOrder order;
    const auto run = les3d_test::run_in_process({project.string()});
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_EQ(order.keys(), c.keys);
  }
}

// The boundary-type table for the three keys: x periodic whatever "xBoundItm" says.
TEST(BoundaryTypes, TableOfTheThreeKeys) {
  using namespace les3d;
  struct BcCase {
    int x, y, z;
    std::array<std::array<int, 6>, 4> codes;  // [p, u, v, w][W, E, S, N, B, T]
  };
  const BcCase cases[] = {
      {0,
       0,
       0,
       {{{0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, -1, 1}, {0, 0, 0, 0, -1, 1}, {0, 0, 0, 0, -1, -1}}}},
      {1,
       1,
       1,
       {{{0, 0, 1, 1, 1, 1},
         {0, 0, -1, -1, -1, -1},
         {0, 0, -1, -1, -1, -1},
         {0, 0, -1, -1, -1, -1}}}},
      {-1,
       2,
       0,
       {{{0, 0, 1, 1, 1, 1},
         {0, 0, -1, -1, -1, 1},
         {0, 0, -1, -1, -1, 1},
         {0, 0, -1, -1, -1, -1}}}},
  };
  for (const auto& c : cases) {
    reset_module_data();
    store_boundary_types(c.x, c.y, c.z);
    EXPECT_EQ(bcType, c.codes) << c.x << " " << c.y << " " << c.z;
    for (const auto& row : bcValue) {
      for (double value : row) EXPECT_EQ(value, 0.0);
    }
  }
  reset_module_data();
}

// Cell-centre bed of a linear node bed z = 0.5 + 0.25 i - 0.125 j (dyadic: exact): the cell
// means are the values at the centres; ghost rows and columns copy the opposite interior row
// when periodic, the adjacent one otherwise; corners come from the ghost rows.
TEST(CellCentreBed, LinearBedAndGhosts) {
  using namespace les3d;
  for (const int ybound : {0, 1}) {
    reset_module_data();
    imax = 4;
    jmax = 3;
    store_boundary_types(0, ybound, 0);
    zb = hydro::Table2D<double>(0, imax + 1, 0, jmax + 1);
    hydro::Table2D<double> zbnode(0, imax, 0, jmax);
    const auto bed = [](double i, double j) { return 0.5 + 0.25 * i - 0.125 * j; };
    for (int j = 0; j <= jmax; ++j) {
      for (int i = 0; i <= imax; ++i) zbnode(i, j) = bed(i, j);
    }
    cell_centre_bed(zbnode);
    for (int j = 1; j <= jmax; ++j) {
      for (int i = 1; i <= imax; ++i) EXPECT_EQ(zb(i, j), bed(i - 0.5, j - 0.5));
    }
    for (int i = 1; i <= imax; ++i) {
      EXPECT_EQ(zb(i, 0), ybound == 0 ? zb(i, jmax) : zb(i, 1)) << ybound;
      EXPECT_EQ(zb(i, jmax + 1), ybound == 0 ? zb(i, 1) : zb(i, jmax)) << ybound;
    }
    for (int j = 0; j <= jmax + 1; ++j) {
      EXPECT_EQ(zb(0, j), zb(imax, j));
      EXPECT_EQ(zb(imax + 1, j), zb(1, j));
    }
    EXPECT_EQ(zb(0, 0), ybound == 0 ? bed(imax - 0.5, jmax - 0.5) : bed(imax - 0.5, 0.5));
  }
  // A flat bed stays flat everywhere, ghosts included, whatever the codes.
  reset_module_data();
  imax = 3;
  jmax = 2;
  store_boundary_types(0, 1, 0);
  zb = hydro::Table2D<double>(0, imax + 1, 0, jmax + 1);
  hydro::Table2D<double> flat(0, imax, 0, jmax);
  flat.fill(-0.75);
  cell_centre_bed(flat);
  for (double z : zb.data()) EXPECT_EQ(z, -0.75);
  reset_module_data();
}

// Node fields of linear fields (dyadic: exact): each average is the field at the node; the
// mask zeroes velocities, vorticity and Q where the node lies on or below the node bed
// (equality included), never the pressure.
TEST(NodeFields, AveragesOfLinearFieldsAndTheBedMask) {
  using namespace les3d;
  reset_module_data();
  imax = 3;
  jmax = 2;
  kmax = 2;
  LEVELCOUNT();
  ALLOCATION();
  dx = 0.5;
  dy = 0.25;
  dz = 0.5;
  const auto f = [](double x, double y, double z) { return 1.0 + 2.0 * x - 4.0 * y + 0.5 * z; };
  // Positions: u at (i dx, (j - 1/2) dy, (k - 1/2) dz), v and w likewise, cells at centres.
  for (int k = 0; k <= kmax + 1; ++k) {
    for (int j = 0; j <= jmax + 1; ++j) {
      for (int i = 0; i <= imax + 1; ++i) {
        u(i, j, k) = f(i * dx, (j - 0.5) * dy, (k - 0.5) * dz);
        v(i, j, k) = 2.0 * f((i - 0.5) * dx, j * dy, (k - 0.5) * dz);
        w(i, j, k) = 3.0 * f((i - 0.5) * dx, (j - 0.5) * dy, k * dz);
        p(i, j, k) = 4.0 * f((i - 0.5) * dx, (j - 0.5) * dy, (k - 0.5) * dz);
        vorticity(i, j, k) = 5.0 * f((i - 0.5) * dx, (j - 0.5) * dy, (k - 0.5) * dz);
        coherent(i, j, k) = 6.0 * f((i - 0.5) * dx, (j - 0.5) * dy, (k - 0.5) * dz);
      }
    }
  }
  MainValues main;
  for (auto* a : {&main.xnode, &main.ynode, &main.znode, &main.unode, &main.vnode, &main.wnode,
                  &main.pnode, &main.vorticitynode, &main.coherentnode}) {
    *a = hydro::Table3D<double>(0, imax, 0, jmax, 0, kmax);
  }
  main.zbnode = hydro::Table2D<double>(0, imax, 0, jmax);
  for (int k = 0; k <= kmax; ++k) {
    for (int j = 0; j <= jmax; ++j) {
      for (int i = 0; i <= imax; ++i) main.znode(i, j, k) = k * dz;
    }
  }
  main.zbnode.fill(-1.0);
  main.zbnode(1, 1) = 0.5;  // exactly at the node of layer 1: masked there and below
  compute_node_fields(main);
  for (int k = 0; k <= kmax; ++k) {
    for (int j = 0; j <= jmax; ++j) {
      for (int i = 0; i <= imax; ++i) {
        const double value = f(i * dx, j * dy, k * dz);
        const bool masked = i == 1 && j == 1 && k <= 1;
        EXPECT_EQ(main.unode(i, j, k), masked ? 0.0 : value);
        EXPECT_EQ(main.vnode(i, j, k), masked ? 0.0 : 2.0 * value);
        EXPECT_EQ(main.wnode(i, j, k), masked ? 0.0 : 3.0 * value);
        EXPECT_EQ(main.pnode(i, j, k), 4.0 * value);
        EXPECT_EQ(main.vorticitynode(i, j, k), masked ? 0.0 : 5.0 * value);
        EXPECT_EQ(main.coherentnode(i, j, k), masked ? 0.0 : 6.0 * value);
      }
    }
  }
  reset_module_data();
}

// Names of the conditions start at the project file's folder; absolute ones stay.
TEST(Paths, RelativeToTheProjectFolder) {
  EXPECT_EQ(les3d::resolve_path("/case", ""), "/case");
  EXPECT_EQ(les3d::resolve_path("/case", "out"), "/case/out");
  EXPECT_EQ(les3d::resolve_path("/case", "/data/out"), "/data/out");
  EXPECT_EQ(les3d::resolve_path("", "out"), "out");
  EXPECT_EQ(les3d::resolve_path("", ""), ".");
  const std::string long_name(300, 'n');
  EXPECT_EQ(les3d::resolve_path("/case", long_name), "/case/" + long_name);
}

struct Refusal {
  const char* name;
  std::vector<std::pair<std::string, std::string>> settings;
  std::string message;
  int records;  // records the project file holds afterwards
};

// Conditions that would divide by zero, shift out of range, run time backwards or never end
// are refused when read: message, pause, project file closed, non-zero exit; a missing
// solver setting, used only after the initial record, stops the run with the read error
// before anything is written.
// One table, each case a test of its own so that ctest runs them side by side.
const Refusal refusal_cases[] = {
    {"kmax 31", {{"kmaxItm", "31"}}, " ERROR : kmaxItm must lie between 0 and 30 ...", 0},
    {"kmax -1", {{"kmaxItm", "-1"}}, " ERROR : kmaxItm must lie between 0 and 30 ...", 0},
    {"zmax = zmin", {{"zmaxItm", "0.0"}}, " ERROR : zmaxItm must be greater than zminItm ...", 0},
    {"dens 0", {{"densItm", "0.0"}}, " ERROR : densItm must be positive ...", 0},
    {"timetype 2", {{"timetypeItm", "2"}}, " ERROR : timetypeItm must be 0 or 1 ...", 0},
    {"fixed dt 0", {{"timestepItm", "0.0"}}, " ERROR : timestepItm must be positive ...", 0},
    {"cfl 0", {{"timetypeItm", "0"}, {"cflItm", "0.0"}}, " ERROR : cflItm must be positive ...", 0},
    {"start velocity over zmax 0",
     {{"zminItm", "-1.0"}, {"zmaxItm", "0.0"}},
     " ERROR : zmaxItm must be positive when InitialItm is 0 ...",
     0},
    {"record interval 0", {{"OTimeItm", "0.0"}}, " ERROR : OTimeItm must be positive ...", 0},
    {"hot-start interval 0",
     {{"HotoutItm", "1"}, {"dtHotoutItm", "0.0"}},
     " ERROR : dtHotoutItm must be positive ...",
     0},
    {"Tecplot interval -1",
     {{"TecplotItm", "1"}, {"dtTecplotItm", "-1.0"}},
     " ERROR : dtTecplotItm must be positive ...",
     0},
    // Intervals so short that the count of intervals up to the run's times overflows: the
    // output would never be due, and the run wrote no record, silently.
    {"record interval overflowing the count",
     {{"OTimeItm", "1.0e-300"}, {"endtimeItm", "1.0e10"}},
     " ERROR : OTimeItm 1e-300 s is too short: the count of intervals up to the time "
     "10000000000.25 s overflows, so no output would be written ...",
     0},
    {"Tecplot interval overflowing the count",
     {{"TecplotItm", "1"}, {"dtTecplotItm", "3.0e-308"}, {"endtimeItm", "10.0"}},
     " ERROR : dtTecplotItm 3e-308 s is too short: the count of intervals up to the time "
     "10.25 s overflows, so no output would be written ...",
     0},
    {"grain size 0",
     {{"BedItm", "1"}, {"SedimentItm", "0.0"}},
     " ERROR : SedimentItm must be positive ...",
     0},
    {"roughness 0",
     {{"BedItm", "2"}, {"RoughItm", "0.0"}},
     " ERROR : RoughItm must be positive ...",
     0},
    {"side-wall roughness reaching the wall row",
     {{"yBoundItm", "1"}, {"BedItm", "1"}, {"SedimentItm", "4000.0"}},
     " ERROR : The roughness length of the grains reaches the wall row of the side walls ...",
     0},
    {"bed above every cell centre",
     {{"zminItm", "-3.0"}, {"zmaxItm", "-1.5"}, {"InitialItm", "2"}},
     " ERROR : The bed (lowest cell elevation -1 m) lies above every cell centre of the domain "
     "(zminItm = -3, zmaxItm = -1.5, highest cell centre -1.875 m): no water can move ...",
     0},
    {"missing key", {{"zminItm", ""}}, " Error in reading the cgn file ...", 0},
    {"missing solver setting", {{"epsItm", ""}}, " Error in reading the cgn file ...", 0},
};
class BadConditions : public testing::TestWithParam<Refusal> {};

TEST_P(BadConditions, AreRefused) {
  const Refusal& c = GetParam();
  {
    ScratchDir dir("refusals");
    Case kase = les3d_test::small_case();
    for (const auto& [k, v] : c.settings) {
      if (v.empty()) {
        kase.erase(k);
      } else {
        kase.set(k, v);
      }
    }
    const fs::path project = les3d_test::make_project(dir.path(), kase);
    const auto run = les3d_test::run_in_process({project.string()});
    EXPECT_EQ(run.status, 1);
    const auto lines = les3d_test::lines_of(run.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.message);
    const auto records = les3d_test::read_records(project);
    EXPECT_TRUE(records.opened);
    EXPECT_EQ(records.solutions, c.records);
    const auto check = les3d_test::run_program({"cgnscheck", project.string()});
    EXPECT_EQ(check.output.find("ERROR"), std::string::npos) << check.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BadConditions, testing::ValuesIn(refusal_cases),
                         [](const testing::TestParamInfo<Refusal>& info) {
                           return les3d_test::test_name(info.param.name);
                         });

// A host grid whose last node is not beyond its first (the host stand-in refuses such a
// grid, so the coordinates are turned round in the project file with the CGNS library).
TEST(Refusals, GridWithoutPositiveSpacing) {
  omp_set_num_threads(2);
  ScratchDir dir("reversed");
  const Case kase = les3d_test::small_case();
  const fs::path project = les3d_test::make_project(dir.path(), kase);
  int fn = 0;
  ASSERT_EQ(cg_open(project.c_str(), CG_MODE_MODIFY, &fn), CG_OK);
  std::vector<double> x(static_cast<std::size_t>(kase.ni * kase.nj));
  for (int j = 0; j < kase.nj; ++j) {
    for (int i = 0; i < kase.ni; ++i) x[static_cast<std::size_t>(i + kase.ni * j)] = -0.25 * i;
  }
  int index = 0;
  ASSERT_EQ(cg_coord_write(fn, 1, 1, CGNS_ENUMV(RealDouble), "CoordinateX", x.data(), &index),
            CG_OK);
  cg_close(fn);
  const auto run = les3d_test::run_in_process({project.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(les3d_test::lines_of(run.output).back(),
            " ERROR : The grid's last node must lie beyond its first in x and in y ...");
  EXPECT_TRUE(les3d_test::read_records(project).opened);
}

// The command line and the open, through the executable: exit status and message; a missing
// project file is never created.
TEST(CommandLine, ArgumentCountAndOpen) {
  ScratchDir dir("command_line");
  const auto none = les3d_test::run_executable({});
  EXPECT_NE(none.status, 0);
  EXPECT_EQ(none.output, " Input File not specified\n");
  const auto two = les3d_test::run_executable({"a.cgn", "b.cgn"});
  EXPECT_NE(two.status, 0);
  EXPECT_EQ(two.output, " Input File not specified\n");
  const fs::path missing = dir / "missing.cgn";
  const auto open = les3d_test::run_executable({missing.string()});
  EXPECT_NE(open.status, 0);
  EXPECT_NE(open.output.find(" *** Open error of CGNS file ***\n"), std::string::npos)
      << open.output;
  EXPECT_FALSE(fs::exists(missing));
}

// A CGNS file that is no project (no base): the binding fails, "B1" and the pause, the set-up
// goes on and its first read stops with the read error; the file is closed and still opens.
TEST(CommandLine, FailedBindingWarnsAndGoesOn) {
  ScratchDir dir("binding");
  const fs::path empty = dir / "empty.cgn";
  int fn = 0;
  ASSERT_EQ(cg_open(empty.c_str(), CG_MODE_WRITE, &fn), CG_OK);
  cg_close(fn);
  const auto run = les3d_test::run_executable({empty.string()});
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.output, " B1\n Error in reading the cgn file ...\n");
  ASSERT_EQ(cg_open(empty.c_str(), CG_MODE_READ, &fn), CG_OK);
  cg_close(fn);
}

}  // namespace

namespace {

// Without an eddy viscosity a flow over a bed inside the domain gains energy at the bed's
// forcing points (over the example's dunes tenfold in 10 s): such a run says so before its
// first step. With an eddy viscosity, or with the bed below the domain, nothing is said.
TEST(StartWarnings, NoEddyViscosityOverABed) {
  struct WarningCase {
    const char* name;
    const char* smagorinsky;
    double bed;  // m, flat
    bool warned;
  };
  const WarningCase cases[] = {{"Smagorinsky 0 over a bed in the domain", "0.0", 0.3, true},
                               {"Smagorinsky 0.1 over a bed in the domain", "0.1", 0.3, false},
                               {"Smagorinsky 0, the bed below the domain", "0.0", -1.0, false}};
  const std::string warning =
      " WARNING : smagorinskyItm is 0: without an eddy viscosity the wall law at the bed can "
      "feed energy into the flow in every step, and a flow over a steep bed is not stable ...";
  for (const auto& wc : cases) {
    SCOPED_TRACE(wc.name);
    ScratchDir dir("warnings");
    Case kase = les3d_test::small_case();
    kase.elevation = wc.bed;
    kase.set("kmaxItm", "2").set("smagorinskyItm", wc.smagorinsky).set("endtimeItm", "0.0");
    const fs::path project = les3d_test::make_project(dir.path(), kase);
    const auto run = les3d_test::run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const auto lines = les3d_test::lines_of(run.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front() == warning, wc.warned) << lines.front();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), wc.warned ? 1 : 0);
  }
}

}  // namespace
