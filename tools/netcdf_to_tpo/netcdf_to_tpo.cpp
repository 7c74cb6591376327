// netcdf_to_tpo: converts a regular longitude/latitude elevation grid stored in a netCDF
// file ("lon", "lat", "elevation(lat, lon)") into a .tpo point file beside it.
//
// Every netCDF call is checked; a failure, a grid of the wrong shape or a value that does
// not fit its fixed-width column stops the run with a message and leaves no point file.
// The point file is written under a temporary name and renamed when complete.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <netcdf.h>

#include "open_file_dialog.h"
#include "text_format.h"
#include "tpo_file.h"

namespace {

namespace fs = std::filesystem;

using tpo::say;
using tpo::ToolError;

// Widest count the 12-column count line holds.
constexpr std::uint64_t max_count = 999'999'999'999ULL;

// The open netCDF file, closed on every way out.
class NetcdfFile {
public:
  NetcdfFile(const std::string& path, int id) : path_(path), id_(id) {}
  NetcdfFile(const NetcdfFile&) = delete;
  NetcdfFile& operator=(const NetcdfFile&) = delete;
  ~NetcdfFile() {
    if (open_) nc_close(id_);
  }
  int id() const { return id_; }
  const std::string& path() const { return path_; }
  void close() {
    open_ = false;
    check(nc_close(id_), "Cannot close");
  }
  void check(int status, std::string_view what) const {
    if (status != NC_NOERR) {
      throw ToolError(std::string(what) + " " + path_ + ": " + nc_strerror(status));
    }
  }

private:
  std::string path_;
  int id_;
  bool open_ = true;
};

struct Dimension {
  int id = -1;
  std::size_t length = 0;
};

Dimension read_dimension(const NetcdfFile& file, const char* name) {
  Dimension dimension;
  file.check(nc_inq_dimid(file.id(), name, &dimension.id),
             "Cannot find the dimension \"" + std::string(name) + "\" in");
  file.check(nc_inq_dimlen(file.id(), dimension.id, &dimension.length),
             "Cannot read the length of \"" + std::string(name) + "\" in");
  return dimension;
}

// The variable's id after checking that its dimensions are exactly `expected` (by length for
// a coordinate vector, by identity for the grid).
int variable_of_shape(const NetcdfFile& file, const char* name,
                      std::span<const Dimension> expected, bool same_dimensions,
                      std::string_view shape_text) {
  int id = -1;
  file.check(nc_inq_varid(file.id(), name, &id),
             "Cannot find the variable \"" + std::string(name) + "\" in");
  int ndims = 0;
  file.check(nc_inq_varndims(file.id(), id, &ndims),
             "Cannot read the shape of \"" + std::string(name) + "\" in");
  bool matches = ndims == static_cast<int>(expected.size());
  if (matches) {
    std::vector<int> dims(static_cast<std::size_t>(ndims));
    file.check(nc_inq_vardimid(file.id(), id, dims.data()),
               "Cannot read the shape of \"" + std::string(name) + "\" in");
    for (std::size_t k = 0; k < dims.size() && matches; ++k) {
      if (same_dimensions) {
        matches = dims[k] == expected[k].id;
      } else {
        std::size_t length = 0;
        file.check(nc_inq_dimlen(file.id(), dims[k], &length),
                   "Cannot read the shape of \"" + std::string(name) + "\" in");
        matches = length == expected[k].length;
      }
    }
  }
  if (!matches) {
    throw ToolError("The variable \"" + std::string(name) + "\" in " + file.path() +
                    " must be " + std::string(shape_text));
  }
  return id;
}

struct Grid {
  std::size_t nlon = 0;
  std::size_t nlat = 0;
  std::vector<float> LON;
  std::vector<float> LAT;
  std::vector<std::int32_t> DEPTH;  // longitude fastest: DEPTH[i + j * nlon]
};

Grid read_grid(const std::string& input) {
  int id = -1;
  const int opened = nc_open(input.c_str(), NC_NOWRITE, &id);
  if (opened != NC_NOERR) throw ToolError("Cannot open " + input + ": " + nc_strerror(opened));
  NetcdfFile file(input, id);

  Grid grid;
  const Dimension lon_dim = read_dimension(file, "lon");
  grid.nlon = lon_dim.length;
  say({"Longitude Data #", static_cast<std::int64_t>(grid.nlon)});
  const Dimension lat_dim = read_dimension(file, "lat");
  grid.nlat = lat_dim.length;
  say({"Latitude Data #", static_cast<std::int64_t>(grid.nlat)});

  if (grid.nlon != 0 && grid.nlat > max_count / grid.nlon) {
    throw ToolError("The grid of " + input + " has more points than a point file can count");
  }
  grid.DEPTH.resize(grid.nlon * grid.nlat);
  grid.LON.resize(grid.nlon);
  grid.LAT.resize(grid.nlat);
  say({"Processing .."});

  const int lon_var = variable_of_shape(file, "lon", std::array{lon_dim}, false,
                                        "one-dimensional with the length of \"lon\"");
  file.check(nc_get_var_float(file.id(), lon_var, grid.LON.data()), "Cannot read \"lon\" from");
  const int lat_var = variable_of_shape(file, "lat", std::array{lat_dim}, false,
                                        "one-dimensional with the length of \"lat\"");
  file.check(nc_get_var_float(file.id(), lat_var, grid.LAT.data()), "Cannot read \"lat\" from");
  const int elevation_var = variable_of_shape(file, "elevation", std::array{lat_dim, lon_dim},
                                              true, "elevation(lat, lon)");
  file.check(nc_get_var_int(file.id(), elevation_var, grid.DEPTH.data()),
             "Cannot read \"elevation\" from");
  file.close();
  return grid;
}

// Stops at the first point, in the order of the point file, that has a value too wide for
// its column.
void check_fields_fit(const Grid& grid) {
  std::uint64_t point = 0;
  for (std::size_t j = grid.nlat; j-- > 0;) {
    for (std::size_t i = 0; i < grid.nlon; ++i) {
      ++point;
      const float x = grid.LON[i];
      const float y = grid.LAT[j];
      const auto z = static_cast<float>(grid.DEPTH[i + j * grid.nlon]);
      const auto what =
          tpo::misfit(x, y, z, {"the longitude ", "the latitude ", "the elevation "});
      if (!what) continue;
      throw ToolError("Point " + std::to_string(point) + " (longitude " + std::to_string(i + 1) +
                      ", latitude " + std::to_string(j + 1) + "): " + *what +
                      " does not fit its column of the point file; nothing written");
    }
  }
}

void write_points(const fs::path& output, const Grid& grid) {
  tpo::WholeFile file(output);
  file.write(textfmt::format_i(static_cast<std::int64_t>(grid.nlat * grid.nlon), 12));
  file.write("\n");
  for (std::size_t j = grid.nlat; j-- > 0;) {
    for (std::size_t i = 0; i < grid.nlon; ++i) {
      file.write(tpo::point_line(grid.LON[i], grid.LAT[j],
                                 static_cast<float>(grid.DEPTH[i + j * grid.nlon])));
    }
  }
  file.commit();
}

int run(std::span<const std::string_view> arguments) {
  const dialog::OpenFileRequest request{"Netcdf Files", "*.nc", "nc"};
  const std::optional<std::string> chosen = dialog::choose_open_file(request, arguments);
  if (!chosen) {
    say({"No file name specified"});
    return EXIT_SUCCESS;
  }
  const std::string& input = *chosen;
  say({"Filespec is ", input});
  say({"Importing data... "});
  std::error_code error;
  if (!fs::is_regular_file(input, error)) {
    throw ToolError("The input file does not exist: " + input);
  }
  const fs::path output = tpo::output_path_for(input);

  const Grid grid = read_grid(input);
  say({"Exporting data .."});
  check_fields_fit(grid);
  write_points(output, grid);
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  try {
    return run(arguments);
  } catch (const std::bad_alloc&) {
    std::cout << std::flush;
    std::cerr << "Not enough memory for the grid\n";
  } catch (const std::exception& failure) {
    std::cout << std::flush;
    std::cerr << failure.what() << '\n';
  }
  return EXIT_FAILURE;
}
