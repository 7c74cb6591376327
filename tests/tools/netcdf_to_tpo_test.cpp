// netcdf_to_tpo run as a process on grids made by ncgen, in classic and netCDF-4 form.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "process.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using testing_support::lines_of;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::ScratchFolder;

const fs::path data = TOOLS_TEST_DATA;

class NetcdfToTpo : public testing::TestWithParam<const char*> {
protected:
  // Makes `<name>.nc` in the scratch folder from the CDL file of that name.
  fs::path make_grid(const std::string& name) {
    const fs::path grid = folder / (name + ".nc");
    const auto made = run_process({NCGEN_PROGRAM, "-k", GetParam(), "-o", grid.string(),
                                   (data / (name + ".cdl")).string()});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return grid;
  }
  testing_support::ProcessResult convert(const fs::path& grid) {
    return run_process({NETCDF_TO_TPO_PROGRAM, grid.string()});
  }
  ScratchFolder folder;
};

TEST_P(NetcdfToTpo, SmallGridGivesTheHandCheckedPointFile) {
  const fs::path grid = make_grid("small");
  const auto run = convert(grid);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_file(folder / "small.tpo"), read_file(data / "small.tpo"));
  EXPECT_EQ(run.out, " Filespec is " + grid.string() + "\n" +
                         " Importing data... \n"
                         " Longitude Data #           3\n"
                         " Latitude Data #           2\n"
                         " Processing ..\n"
                         " Exporting data ..\n");
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"small.nc", "small.tpo"}));
}

TEST_P(NetcdfToTpo, ExistingPointFileIsReplacedWhole) {
  const fs::path grid = make_grid("small");
  testing_support::write_file(folder / "small.tpo", std::string(5000, 'x'));
  ASSERT_EQ(convert(grid).exit_code, 0);
  EXPECT_EQ(read_file(folder / "small.tpo"), read_file(data / "small.tpo"));
}

TEST_P(NetcdfToTpo, FloatElevationsAreTruncatedTowardZeroByTheLibrary) {
  const auto run = convert(make_grid("float_elevation"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(lines_of(read_file(folder / "float_elevation.tpo")),
            (std::vector<std::string>{"           6",
                                      "139.00000-35.50000     12.0",
                                      "139.25000-35.50000     -3.0",
                                      "139.50000-35.50000      0.0",
                                      "139.75000-35.50000     99.0",
                                      "140.00000-35.50000  -1234.0",
                                      "140.25000-35.50000      0.0"}));
}

struct Refusal {
  const char* grid;
  const char* message;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.grid; }

class NetcdfToTpoRefuses
    : public testing::TestWithParam<std::tuple<std::string, Refusal>> {
protected:
  ScratchFolder folder;
};

TEST_P(NetcdfToTpoRefuses, GridsOfTheWrongShapeWithAMessageAndNoFile) {
  const auto& [kind, refusal] = GetParam();
  const fs::path grid = folder / (std::string(refusal.grid) + ".nc");
  ASSERT_EQ(run_process({NCGEN_PROGRAM, "-k", kind, "-o", grid.string(),
                         (data / (std::string(refusal.grid) + ".cdl")).string()})
                .exit_code,
            0);
  const auto run = run_process({NETCDF_TO_TPO_PROGRAM, grid.string()});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.err.find(refusal.message), std::string::npos) << run.err;
  EXPECT_EQ(folder.entries(), std::vector<std::string>{grid.filename().string()});
}

const Refusal refusals[] = {
    {"missing_variable", "Cannot find the variable \"elevation\""},
    {"missing_dimension", "Cannot find the dimension \"lat\""},
    {"lon_lat_layout", "must be elevation(lat, lon)"},
    {"extra_dimension", "must be elevation(lat, lon)"},
    {"short_coordinate", "must be one-dimensional with the length of \"lon\""},
    {"far_west", "Point 2 (longitude 2, latitude 2): the longitude -120 does not fit"},
};

INSTANTIATE_TEST_SUITE_P(Kinds, NetcdfToTpoRefuses,
                         testing::Combine(testing::Values(std::string("classic"), std::string("nc4")),
                                          testing::ValuesIn(refusals)));

INSTANTIATE_TEST_SUITE_P(Kinds, NetcdfToTpo, testing::Values("classic", "nc4"));

TEST(NetcdfToTpoInput, MissingFileIsAnErrorAndNothingIsCreated) {
  ScratchFolder folder;
  const auto run = run_process({NETCDF_TO_TPO_PROGRAM, (folder / "absent.nc").string()});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.err.find("does not exist"), std::string::npos) << run.err;
  EXPECT_TRUE(folder.entries().empty());
}

TEST(NetcdfToTpoInput, FileThatIsNotNetcdfGivesTheLibraryMessage) {
  ScratchFolder folder;
  testing_support::write_file(folder / "text.nc", "lon lat elevation\n1 2 3\n");
  const auto run = run_process({NETCDF_TO_TPO_PROGRAM, (folder / "text.nc").string()});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.err.find("Cannot open"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("NetCDF"), std::string::npos) << run.err;
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"text.nc"});
}

TEST(NetcdfToTpoInput, PointFileNeverReplacesItsInput) {
  ScratchFolder folder;
  const fs::path grid = folder / "grid.tpo";
  ASSERT_EQ(run_process({NCGEN_PROGRAM, "-o", grid.string(), (data / "small.cdl").string()})
                .exit_code,
            0);
  const std::string before = read_file(grid);
  const auto run = run_process({NETCDF_TO_TPO_PROGRAM, grid.string()});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.err.find("replace its own input"), std::string::npos) << run.err;
  EXPECT_EQ(read_file(grid), before);
}

}  // namespace
