// netcdf_to_tpo run as a process on grids made by ncgen, in classic and netCDF-4 form.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "process.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using testing_support::lines_of;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::ScratchFolder;
using testing_support::write_file;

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

// A point file that the file-size limit cuts short (as a full disk would): the tool says
// why and ends with exit status 1, not SIGXFSZ; the earlier point file stays as it was and
// no temporary file is left.
TEST_P(NetcdfToTpo, PointFileBeyondTheFileSizeLimitLeavesTheEarlierOne) {
  const fs::path grid = make_grid("small");
  write_file(folder / "small.tpo", "an earlier point file\n");
  const auto run = run_process({"prlimit", "--fsize=100", NETCDF_TO_TPO_PROGRAM, grid.string()});
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("Cannot write " + (folder / "small.tpo").string() + ": File too large"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(read_file(folder / "small.tpo"), "an earlier point file\n");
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
    {"short_coordinate", "must be lon(lon)"},
    {"far_west", "Point 2 (longitude 2, latitude 2): the longitude -120 does not fit"},
};

INSTANTIATE_TEST_SUITE_P(Kinds, NetcdfToTpoRefuses,
                         testing::Combine(testing::Values(std::string("classic"), std::string("nc4")),
                                          testing::ValuesIn(refusals)));

// "grid.nc" in `folder`, written by ncgen in the given kind from `cdl` (kept as "grid.cdl");
// an empty path, with ncgen's complaint as a test failure, when ncgen refuses it.
fs::path grid_from_cdl(const fs::path& folder, const std::string& kind, const std::string& cdl) {
  write_file(folder / "grid.cdl", cdl);
  const fs::path grid = folder / "grid.nc";
  const auto made = run_process({NCGEN_PROGRAM, "-k", kind, "-o", grid.string(),
                                 (folder / "grid.cdl").string()});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  return made.exit_code == 0 ? grid : fs::path();
}

// Grids written by ncgen from CDL text: on 2 latitudes (35.5 then 35.25 in the point file)
// and 3 longitudes 139.5, 139.75, 140. In the data, "_" is the variable's fill value as
// ncgen writes it (the _FillValue attribute, or the type's default fill without one).
std::string grid_cdl(const std::string& type, const std::string& attributes,
                     const std::string& elevations) {
  return "netcdf grid {\ndimensions:\n  lon = 3 ;\n  lat = 2 ;\nvariables:\n"
         "  double lon(lon) ;\n  double lat(lat) ;\n  " + type + " elevation(lat, lon) ;\n" +
         attributes + "data:\n  lon = 139.5, 139.75, 140 ;\n  lat = 35.25, 35.5 ;\n"
         "  elevation = " + elevations + " ;\n}\n";
}

struct CodedGrid {
  const char* name;
  std::string cdl;
  std::vector<std::string> points;  // the point file, count line first
  int left_out;                     // points said on the console to be left out
};

void PrintTo(const CodedGrid& c, std::ostream* os) { *os << c.name; }

class NetcdfToTpoCoding : public testing::TestWithParam<std::tuple<std::string, CodedGrid>> {
protected:
  ScratchFolder folder;
};

// Points that the variable's attributes mark as missing (the netCDF conventions: _FillValue,
// or the type's default fill, missing_value, outside valid_range / valid_min / valid_max) are
// left out and counted; packed values are unpacked as stored * scale_factor + add_offset.
// Before, a fill of -9999 was written as 10 km deep ground and packed values raw.
TEST_P(NetcdfToTpoCoding, MissingPointsLeftOutAndPackedValuesUnpacked) {
  const auto& [kind, c] = GetParam();
  const fs::path grid = grid_from_cdl(folder.path(), kind, c.cdl);
  ASSERT_FALSE(grid.empty());
  const auto run = run_process({NETCDF_TO_TPO_PROGRAM, grid.string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(lines_of(read_file(folder / "grid.tpo")), c.points);
  const std::string said = " Missing points left out #           " +
                           std::to_string(c.left_out) + "\n Exporting data ..\n";
  if (c.left_out == 0) {
    EXPECT_EQ(run.out.find("left out"), std::string::npos) << run.out;
  } else {
    EXPECT_NE(run.out.find(said), std::string::npos) << run.out;
  }
}

const CodedGrid coded_grids[] = {
    {"_FillValue", grid_cdl("float", "    elevation:_FillValue = -9999.f ;\n",
                            "-5, -9999, 12.5, _, 345, -7"),
     {"           4", "139.75000 35.50000    345.0", "140.00000 35.50000     -7.0",
      "139.50000 35.25000     -5.0", "140.00000 35.25000     12.0"},
     2},
    {"default fill of int", grid_cdl("int", "", "-1234, _, 0, 12, -2147483647, -7"),
     {"           4", "139.50000 35.50000     12.0", "140.00000 35.50000     -7.0",
      "139.50000 35.25000  -1234.0", "140.00000 35.25000      0.0"},
     2},
    {"missing_value", grid_cdl("short", "    elevation:missing_value = -32767s ;\n",
                               "-1234, -32767, 0, 12, 345, -7"),
     {"           5", "139.50000 35.50000     12.0", "139.75000 35.50000    345.0",
      "140.00000 35.50000     -7.0", "139.50000 35.25000  -1234.0", "140.00000 35.25000      0.0"},
     1},
    {"missing_value of two numbers",
     grid_cdl("int", "    elevation:missing_value = -9999, 99999 ;\n",
              "-1234, -9999, 0, 12, 99999, -7"),
     {"           4", "139.50000 35.50000     12.0", "140.00000 35.50000     -7.0",
      "139.50000 35.25000  -1234.0", "140.00000 35.25000      0.0"},
     2},
    {"valid_range", grid_cdl("int", "    elevation:valid_range = -11000, 9000 ;\n",
                             "-1234, -20000, 0, 12, 9001, -11000"),
     {"           4", "139.50000 35.50000     12.0", "140.00000 35.50000 -11000.0",
      "139.50000 35.25000  -1234.0", "140.00000 35.25000      0.0"},
     2},
    {"valid_min and valid_max",
     grid_cdl("double", "    elevation:valid_min = -500. ;\n    elevation:valid_max = 100. ;\n",
              "-1234, -5, 0, 12, 345, -7"),
     {"           4", "139.50000 35.50000     12.0", "140.00000 35.50000     -7.0",
      "139.75000 35.25000     -5.0", "140.00000 35.25000      0.0"},
     2},
    {"NaN as the fill value", grid_cdl("float", "    elevation:_FillValue = NaNf ;\n",
                                       "-5, NaNf, 12, 1, 2, 3"),
     {"           5", "139.50000 35.50000      1.0", "139.75000 35.50000      2.0",
      "140.00000 35.50000      3.0", "139.50000 35.25000     -5.0", "140.00000 35.25000     12.0"},
     1},
    // An int16 grid packed with scale 0.5 and offset -1000: raw 0 is -1000 m, raw 2700 is
    // 350 m, raw 1 is -999.5 m, taken toward zero as whole metres like any fraction.
    {"packed", grid_cdl("short",
                        "    elevation:scale_factor = 0.5f ;\n"
                        "    elevation:add_offset = -1000.f ;\n",
                        "0, 1, 2000, 2700, 1990, 4000"),
     {"           6", "139.50000 35.50000    350.0", "139.75000 35.50000     -5.0",
      "140.00000 35.50000   1000.0", "139.50000 35.25000  -1000.0", "139.75000 35.25000   -999.0",
      "140.00000 35.25000      0.0"},
     0},
    // Whole metres packed with a float scale (and offset), as most packed grids are written:
    // unpacked in float, the type of the scale, they stay whole metres (in double arithmetic
    // 6700 x 0.01f is 66.9999985, which the whole-metre rounding made 66).
    {"packed in centimetres with a float scale",
     grid_cdl("short", "    elevation:scale_factor = 0.01f ;\n",
              "-20400, -5000, -100, 6700, 25000, 300"),
     {"           6", "139.50000 35.50000     67.0", "139.75000 35.50000    250.0",
      "140.00000 35.50000      3.0", "139.50000 35.25000   -204.0", "139.75000 35.25000    -50.0",
      "140.00000 35.25000     -1.0"},
     0},
    {"packed in decimetres with a float scale and offset",
     grid_cdl("short",
              "    elevation:scale_factor = 0.1f ;\n    elevation:add_offset = -1000.f ;\n",
              "7960, 9500, 9990, 10670, 12500, 10030"),
     {"           6", "139.50000 35.50000     67.0", "139.75000 35.50000    250.0",
      "140.00000 35.50000      3.0", "139.50000 35.25000   -204.0", "139.75000 35.25000    -50.0",
      "140.00000 35.25000     -1.0"},
     0},
    // The same scale as a double unpacks in double: 6700 x 0.01 is 67.
    {"packed in centimetres with a double scale",
     grid_cdl("short", "    elevation:scale_factor = 0.01 ;\n",
              "-20400, -5000, -100, 6700, 25000, 300"),
     {"           6", "139.50000 35.50000     67.0", "139.75000 35.50000    250.0",
      "140.00000 35.50000      3.0", "139.50000 35.25000   -204.0", "139.75000 35.25000    -50.0",
      "140.00000 35.25000     -1.0"},
     0},
    // Attributes given as doubles on a float grid mark the values as the grid stores them:
    // -9999.99 and 100.1 rounded to float.
    {"double missing_value and valid_max on a float grid",
     grid_cdl("float",
              "    elevation:missing_value = -9999.99 ;\n    elevation:valid_max = 100.1 ;\n",
              "-5, -9999.99, 12.5, 100.1, 345, -7"),
     {"           4", "139.50000 35.50000    100.0", "140.00000 35.50000     -7.0",
      "139.50000 35.25000     -5.0", "140.00000 35.25000     12.0"},
     2},
    // Fill and valid range of a packed variable in its stored type: compared with the stored
    // numbers; a valid range in the type of the scale: compared with the unpacked metres.
    {"packed with stored limits",
     grid_cdl("short",
              "    elevation:scale_factor = 0.5f ;\n    elevation:add_offset = -1000.f ;\n"
              "    elevation:_FillValue = -1s ;\n    elevation:valid_range = 0s, 3000s ;\n",
              "0, _, 2000, 2700, 3001, 4000"),
     {"           3", "139.50000 35.50000    350.0", "139.50000 35.25000  -1000.0",
      "140.00000 35.25000      0.0"},
     3},
    {"packed with unpacked limits",
     grid_cdl("short",
              "    elevation:scale_factor = 0.5f ;\n    elevation:add_offset = -1000.f ;\n"
              "    elevation:valid_min = -999.5f ;\n",
              "0, 1, 2000, 2700, 1990, 4000"),
     {"           5", "139.50000 35.50000    350.0", "139.75000 35.50000     -5.0",
      "140.00000 35.50000   1000.0", "139.75000 35.25000   -999.0", "140.00000 35.25000      0.0"},
     1},
};

INSTANTIATE_TEST_SUITE_P(Kinds, NetcdfToTpoCoding,
                         testing::Combine(testing::Values(std::string("classic"),
                                                          std::string("nc4")),
                                          testing::ValuesIn(coded_grids)));

struct CodedRefusal {
  const char* name;
  std::string cdl;
  const char* message;
};

// Grids whose values cannot become elevations are refused with the reason and leave no file.
TEST(NetcdfToTpoCodingRefuses, WithAMessageAndNoFile) {
  const CodedRefusal cases[] = {
      {"NaN with no attribute marking it",
       grid_cdl("float", "", "-5, 1, 2, 3, NaNf, 4"),
       "Point 2 (longitude 2, latitude 2): the elevation is not a number (NaN) and no "
       "attribute marks NaN as missing; nothing written"},
      {"every point missing",
       grid_cdl("float", "    elevation:_FillValue = -9999.f ;\n", "_, _, _, _, _, -9999"),
       "Every point of \"elevation\" in "},
      {"scale_factor as text",
       grid_cdl("short", "    elevation:scale_factor = \"0.5\" ;\n", "1, 2, 3, 4, 5, 6"),
       "The attribute \"scale_factor\" of \"elevation\" in "},
      {"scale_factor of 0",
       grid_cdl("short", "    elevation:scale_factor = 0.f ;\n", "1, 2, 3, 4, 5, 6"),
       "has the scale_factor 0.000000 that cannot unpack its values"},
      {"longitude of -120",
       "netcdf grid {\ndimensions:\n  lon = 2 ;\n  lat = 1 ;\nvariables:\n  float lon(lon) ;\n"
       "  float lat(lat) ;\n  int elevation(lat, lon) ;\ndata:\n  lon = -99.5, -120 ;\n"
       "  lat = 35 ;\n  elevation = 1, 2 ;\n}\n",
       "Point 2 (longitude 2, latitude 1): the longitude -120 does not fit its column of the "
       "point file; give longitudes from 0 to 360 degrees (-120 is 240); nothing written"},
      {"no latitude",
       "netcdf grid {\ndimensions:\n  lon = 2 ;\n  lat = UNLIMITED ;\nvariables:\n"
       "  float lon(lon) ;\n  float lat(lat) ;\n  int elevation(lat, lon) ;\ndata:\n"
       "  lon = 139, 140 ;\n}\n",
       "The dimension \"lat\" of "},
      {"longitudes on the latitude dimension",
       "netcdf grid {\ndimensions:\n  lon = 2 ;\n  lat = 2 ;\nvariables:\n  float lon(lat) ;\n"
       "  float lat(lon) ;\n  int elevation(lat, lon) ;\ndata:\n  lon = 139, 140 ;\n"
       "  lat = 35, 36 ;\n  elevation = 1, 2, 3, 4 ;\n}\n",
       "must be lon(lon)"},
  };
  for (const std::string kind : {"classic", "nc4"}) {
    for (const CodedRefusal& c : cases) {
      SCOPED_TRACE(kind + ": " + c.name);
      ScratchFolder folder;
      const fs::path grid = grid_from_cdl(folder.path(), kind, c.cdl);
      ASSERT_FALSE(grid.empty());
      const auto run = run_process({NETCDF_TO_TPO_PROGRAM, grid.string()});
      EXPECT_NE(run.exit_code, 0);
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_EQ(folder.entries(), (std::vector<std::string>{"grid.cdl", "grid.nc"}));
    }
  }
}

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

// As for text_to_tpo: a FIFO, a folder or a link at the point file's path is refused before
// anything is written and left as it was.
TEST(NetcdfToTpoOutput, ThatIsNotARegularFileIsRefusedAndLeftAsItWas) {
  for (const std::string kind : {"fifo", "link", "folder"}) {
    SCOPED_TRACE(kind);
    ScratchFolder folder;
    const fs::path grid = folder / "grid.nc";
    ASSERT_EQ(run_process({NCGEN_PROGRAM, "-o", grid.string(), (data / "small.cdl").string()})
                  .exit_code,
              0);
    write_file(folder / "elsewhere.txt", "not a point file\n");
    const fs::path target = folder / "grid.tpo";
    if (kind == "fifo") {
      ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);
    }
    if (kind == "link") fs::create_symlink(folder / "elsewhere.txt", target);
    if (kind == "folder") fs::create_directory(target);
    const auto run = run_process({NETCDF_TO_TPO_PROGRAM, grid.string()});
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.err.find("Cannot write the point file " + target.string() + ": it "),
              std::string::npos)
        << run.err;
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string>{"elsewhere.txt", "grid.nc", "grid.tpo"}));
    EXPECT_EQ(fs::symlink_status(target).type(), kind == "fifo"   ? fs::file_type::fifo
                                                 : kind == "link" ? fs::file_type::symlink
                                                                  : fs::file_type::directory);
    EXPECT_EQ(read_file(folder / "elsewhere.txt"), "not a point file\n");
  }
}

}  // namespace
