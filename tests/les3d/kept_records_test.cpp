// A run refused for its case or the files around it changes nothing in the project file: after
// a first run, a second run of the same project with a condition, the bed, its output folder,
// its output names or its hot-start file made unusable stops before its first change, and the
// records of the first run are still there, as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "les3d_test_support.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using les3d_test::Case;
using les3d_test::ScratchDir;

// The first run: 4 x 3 cells, 2 layers, a record every 0.25 s to 1 s (5 records), a hot-start
// file at the end in the folder "res" and the Tecplot files off.
Case first_case() {
  Case c = les3d_test::small_case();
  c.set("endtimeItm", "1.0").set("OTimeItm", "0.25");
  c.set("HotoutItm", "1").set("dtHotoutItm", "1.0");
  c.set("outpathItm", "\"res\"").set("outfileItm", "\"hot\"");
  return c;
}

// What a reader finds of the records: their times, the 3-D grid, the streamwise velocity of
// the last record, and the count `nelto show` gives.
struct Kept {
  std::vector<double> times;
  int solutions = 0;
  std::vector<int> grid_size;
  std::vector<double> last_u;
  std::string shown;

  bool operator==(const Kept&) const = default;
};

Kept kept(const fs::path& project) {
  const auto records = les3d_test::read_records(project);
  Kept k{records.times_base1, records.solutions, records.grid_size, {}, {}};
  k.last_u = les3d_test::read_field(project, records.solutions, "VelocityX");
  const auto show = les3d_test::run_program({NELTO_EXECUTABLE, "show", project.string()});
  for (const auto& line : les3d_test::lines_of(show.output)) {
    if (line.starts_with("Records:")) k.shown = line;
  }
  return k;
}

void make_fifo(const fs::path& path) {
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
}

struct SecondRun {
  const char* name;
  // What changes between the runs, in the scratch folder `dir` and the project `p`.
  std::function<void(const fs::path& dir, const fs::path& p)> change;
  int status;
  // The last console line; "<dir>" stands for the scratch folder.
  std::string message;
};

using namespace les3d_test;

const SecondRun second_runs[] = {
    // Files around the project.
    {"output folder removed",
     [](const fs::path& dir, const fs::path&) { fs::remove_all(dir / "res"); },
     1,
     " ERROR : The output folder <dir>/res (outpathItm) does not exist ..."},
    {"FIFO at the hot-start name",
     [](const fs::path& dir, const fs::path&) { make_fifo(dir / "res" / "hot.dat"); },
     1,
     " ERROR : The hot-start file <dir>/res/hot.dat (outpathItm, outfileItm) cannot be written: "
     "it exists and is not a regular file ..."},
    {"FIFO at the temporary hot-start name",
     [](const fs::path& dir, const fs::path&) { make_fifo(dir / "res" / "hot.dat.part"); },
     1,
     " ERROR : The temporary hot-start file <dir>/res/hot.dat.part (outpathItm, outfileItm) "
     "cannot be written: it exists and is not a regular file ..."},
    {"hot-start file moved away",
     [](const fs::path& dir, const fs::path& p) {
       fs::rename(dir / "res" / "hot.dat", dir / "res" / "hot.moved");
       write_integer_condition(p, "HotstartItm", 1);
       write_text_condition(p, "StartfileItm", "res/hot.dat");
     },
     3,
     " ERROR : Failed to read the saved results ..."},
    {"hot-start file cut short",
     [](const fs::path& dir, const fs::path& p) {
       const auto lines = lines_of(testing_support::read_file(dir / "res" / "hot.dat"));
       testing_support::write_file(dir / "res" / "start.dat", lines[0] + "\n" + lines[1] + "\n");
       write_integer_condition(p, "HotstartItm", 1);
       write_text_condition(p, "StartfileItm", "res/start.dat");
     },
     3,
     " ERROR : Failed to read the saved results ..."},
    {"hot-start bed beyond any channel",
     [](const fs::path& dir, const fs::path& p) {
       // The last bed value of the file: the single value on the line before the count of the
       // point list, the last line of one value.
       auto lines = lines_of(testing_support::read_file(dir / "res" / "hot.dat"));
       const auto values = [](const std::string& line) {
         std::istringstream in(line);
         int n = 0;
         for (std::string value; in >> value;) ++n;
         return n;
       };
       std::size_t count = lines.size() - 1;
       while (values(lines[count]) != 1) --count;
       lines[count - 1] = " -1e300";
       std::string text;
       for (const auto& line : lines) text += line + "\n";
       testing_support::write_file(dir / "res" / "start.dat", text);
       write_integer_condition(p, "HotstartItm", 1);
       write_text_condition(p, "StartfileItm", "res/start.dat");
     },
     3,
     " ERROR : Failed to read the saved results ..."},
    {"Tecplot files into a folder that is a file",
     [](const fs::path& dir, const fs::path& p) {
       testing_support::write_file(dir / "plots", "");
       write_integer_condition(p, "HotoutItm", 0);
       write_integer_condition(p, "TecplotItm", 1);
       write_text_condition(p, "outpathItm", "plots");
     },
     1,
     " ERROR : The output folder <dir>/plots (outpathItm) does not exist ..."},
    // Conditions refused where they are read.
    {"density 0",
     [](const fs::path&, const fs::path& p) { write_real_condition(p, "densItm", 0.0); },
     1,
     " ERROR : densItm must be positive ..."},
    {"time type 2",
     [](const fs::path&, const fs::path& p) { write_integer_condition(p, "timetypeItm", 2); },
     1,
     " ERROR : timetypeItm must be 0 or 1 ..."},
    {"time step 0",
     [](const fs::path&, const fs::path& p) { write_real_condition(p, "timestepItm", 0.0); },
     1,
     " ERROR : timestepItm must be positive ..."},
    {"CFL number -1",
     [](const fs::path&, const fs::path& p) {
       write_integer_condition(p, "timetypeItm", 0);
       write_real_condition(p, "cflItm", -1.0);
     },
     1,
     " ERROR : cflItm must be positive ..."},
    {"record interval 0",
     [](const fs::path&, const fs::path& p) { write_real_condition(p, "OTimeItm", 0.0); },
     1,
     " ERROR : OTimeItm must be positive ..."},
    {"hot-start interval -1",
     [](const fs::path&, const fs::path& p) { write_real_condition(p, "dtHotoutItm", -1.0); },
     1,
     " ERROR : dtHotoutItm must be positive ..."},
    {"Tecplot interval 0",
     [](const fs::path&, const fs::path& p) {
       write_integer_condition(p, "TecplotItm", 1);
       write_real_condition(p, "dtTecplotItm", 0.0);
     },
     1,
     " ERROR : dtTecplotItm must be positive ..."},
    {"record interval too short to count",
     [](const fs::path&, const fs::path& p) {
       write_real_condition(p, "endtimeItm", 1e10);
       write_real_condition(p, "OTimeItm", 1e-300);
     },
     1,
     " ERROR : OTimeItm 1e-300 s is too short: the count of intervals up to the time "
     "10000000000.25 s overflows, so no output would be written ..."},
    {"bed above every cell centre",
     [](const fs::path&, const fs::path& p) {
       write_real_condition(p, "zminItm", -3.0);
       write_real_condition(p, "zmaxItm", -1.5);
       write_integer_condition(p, "InitialItm", 2);
     },
     1,
     " ERROR : The bed (lowest cell elevation -1 m) lies above every cell centre of the domain "
     "(zminItm = -3, zmaxItm = -1.5, highest cell centre -1.875 m): no water can move ..."},
    {"grain diameter 0",
     [](const fs::path&, const fs::path& p) {
       write_integer_condition(p, "BedItm", 1);
       write_real_condition(p, "SedimentItm", 0.0);
     },
     1,
     " ERROR : SedimentItm must be positive ..."},
    {"roughness height -1",
     [](const fs::path&, const fs::path& p) {
       write_integer_condition(p, "BedItm", 2);
       write_real_condition(p, "RoughItm", -1.0);
     },
     1,
     " ERROR : RoughItm must be positive ..."},
    {"grains that reach the wall row of side walls",
     [](const fs::path&, const fs::path& p) {
       write_integer_condition(p, "yBoundItm", 1);
       write_integer_condition(p, "BedItm", 1);
       write_real_condition(p, "SedimentItm", 1e5);
     },
     1,
     " ERROR : The roughness length of the grains reaches the wall row of the side walls ..."},
    {"bed closing the channel",
     [](const fs::path&, const fs::path& p) {
       const Case c = first_case();
       write_node_bed(p, c.ni, c.nj, block_bed(c.ni, c.nj, -1.0, 2.0, 2, 3, 0));
     },
     1,
     " ERROR : The bed closes the channel's cross-section at x = 0.5 m (x faces i = 2): every "
     "point of it lies inside the bed, so no water can pass ..."},
    // A hot start from the first run's file at its end time has no step left: a normal end
    // (exit 0) that says so.
    {"hot start at the end time",
     [](const fs::path&, const fs::path& p) {
       write_integer_condition(p, "HotstartItm", 1);
       write_text_condition(p, "StartfileItm", "res/hot.dat");
       write_integer_condition(p, "TimeInitialItm", 1);
     },
     0,
     " The hot-start file <dir>/res/hot.dat holds the time 1 s, at or past the end time 1 s "
     "(endtimeItm): no step is left to compute; the project's records are left as they "
     "were ..."},
    {"no smoothing sweeps",
     [](const fs::path&, const fs::path& p) {
       write_integer_condition(p, "ipresItm", 0);
       write_integer_condition(p, "ipostsItm", 0);
     },
     1,
     " ERROR : ipresItm and ipostsItm are both 0: a multigrid cycle would smooth no level, so "
     "it cannot reduce the residual of the pressure equation ..."},
    // Conditions that cannot be read: the solver settings, read after the initial record, are
    // met before the first change too.
    {"density missing",
     [](const fs::path&, const fs::path& p) { erase_condition(p, "densItm"); },
     1,
     " Error in reading the cgn file ..."},
    {"solver setting missing",
     [](const fs::path&, const fs::path& p) { erase_condition(p, "epsItm"); },
     1,
     " Error in reading the cgn file ..."},
    {"solver setting of the wrong type",
     [](const fs::path&, const fs::path& p) { write_real_condition(p, "kpoismaxItm", 2.5); },
     1,
     " Error in reading the cgn file ..."},
    {"hot-start clock switch of the wrong type",
     [](const fs::path&, const fs::path& p) {
       write_integer_condition(p, "HotstartItm", 1);
       write_text_condition(p, "StartfileItm", "res/hot.dat");
       write_real_condition(p, "TimeInitialItm", 1.0);
     },
     1,
     " Error in reading the cgn file ..."},
    {"start file text of the wrong type",
     [](const fs::path&, const fs::path& p) {
       write_integer_condition(p, "HotstartItm", 1);
       write_integer_condition(p, "StartfileItm", 7);
     },
     1,
     " Error in reading the cgn file ..."},
};

class SecondRuns : public testing::TestWithParam<SecondRun> {};

TEST_P(SecondRuns, RefusedBeforeTheFirstChangeKeepTheEarlierRecords) {
  const SecondRun& c = GetParam();
  ScratchDir dir("kept_records");
  fs::create_directory(dir / "res");
  const fs::path project = les3d_test::make_project(dir.path(), first_case());
  const auto first = les3d_test::run_in_process({project.string()});
  ASSERT_EQ(first.status, 0) << first.output;
  const Kept before = kept(project);
  ASSERT_EQ(before.times, (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
  ASSERT_EQ(before.shown, "Records: 5");

  c.change(dir.path(), project);
  const auto entries = dir.entries();
  const auto second = les3d_test::run_in_process({project.string()});
  EXPECT_EQ(second.status, c.status) << second.output;
  const auto lines = les3d_test::lines_of(second.output);
  ASSERT_FALSE(lines.empty());
  std::string message = c.message;
  if (const auto at = message.find("<dir>"); at != std::string::npos) {
    message.replace(at, 5, dir.path().string());
  }
  EXPECT_EQ(lines.back(), message) << second.output;
  EXPECT_TRUE(kept(project) == before) << second.output;
  // Nothing of its own beside the project either.
  EXPECT_EQ(dir.entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(Table, SecondRuns, testing::ValuesIn(second_runs),
                         [](const testing::TestParamInfo<SecondRun>& info) {
                           return les3d_test::test_name(info.param.name);
                         });

}  // namespace
