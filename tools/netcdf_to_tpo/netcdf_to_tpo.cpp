// netcdf_to_tpo: converts a regular longitude/latitude elevation grid stored in a netCDF
// file ("lon", "lat", "elevation(lat, lon)") into a .tpo point file beside it.
//
// Every netCDF call is checked; a failure, a grid of the wrong shape or a value that does
// not fit its fixed-width column stops the run with a message and leaves no point file.
// Points the variable's attributes mark as missing are left out and counted; packed values
// are unpacked. The point file is written under a temporary name and renamed when complete.

#include <array>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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

// The variable's id after checking that its dimensions are exactly `expected`, in that order:
// a coordinate vector on its own dimension ("lon" on "lon", so that the two cannot be swapped),
// the grid on ("lat", "lon").
int variable_of_shape(const NetcdfFile& file, const char* name,
                      std::span<const Dimension> expected, std::string_view shape_text) {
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
    for (std::size_t k = 0; k < dims.size() && matches; ++k) matches = dims[k] == expected[k].id;
  }
  if (!matches) {
    throw ToolError("The variable \"" + std::string(name) + "\" in " + file.path() +
                    " must be " + std::string(shape_text));
  }
  return id;
}

// How the stored values of "elevation" become metres and which of them mark a missing point,
// from the variable's attributes as the netCDF conventions define them: a point equal to the
// _FillValue (the type's default fill when the attribute is absent, except for bytes) or to
// one of the missing_value numbers, or outside valid_range (or valid_min / valid_max), is
// missing; the others are unpacked as stored * scale_factor + add_offset, in the type of
// those attributes (the unpacked type): in float arithmetic when they are floats, so that a
// whole metre packed with a float scale of 0.01 stays that metre, as every reader of the
// conventions gives it. Fill and missing values are compared with the stored numbers in the
// variable's type, and so are the valid limits unless a packed variable gives them in another
// type (then they are in unpacked units).
struct ElevationCoding {
  std::vector<double> missing;
  bool missing_nan = false;  // NaN marks a missing point
  double valid_min = -std::numeric_limits<double>::infinity();
  double valid_max = std::numeric_limits<double>::infinity();
  bool valid_unpacked = false;
  double scale = 1.0;
  double offset = 0.0;
  bool unpack_in_float = false;  // scale_factor and add_offset (those present) are floats
};

// A number of an attribute as the variable's type holds it: a double attribute of a float
// variable (a missing_value of -9999.99) is rounded to float, as the values it marks were
// rounded when stored. Integer and double types, and numbers beyond the range of a float,
// compare the number as it is.
double in_variable_type(double value, nc_type type) {
  if (type != NC_FLOAT || !(std::fabs(value) <= std::numeric_limits<float>::max())) return value;
  return static_cast<double>(static_cast<float>(value));
}

// The numbers of a numeric attribute of a variable, or nothing when it has no such attribute.
// Text is refused by name.
std::optional<std::vector<double>> numeric_attribute(const NetcdfFile& file, int variable,
                                                     const char* variable_name, const char* name,
                                                     nc_type* type = nullptr) {
  nc_type kind = NC_NAT;
  std::size_t length = 0;
  const int status = nc_inq_att(file.id(), variable, name, &kind, &length);
  if (status == NC_ENOTATT) return std::nullopt;
  const std::string what =
      "the attribute \"" + std::string(name) + "\" of \"" + std::string(variable_name) + "\" in";
  file.check(status, "Cannot read " + what);
  if (kind == NC_CHAR || kind == NC_STRING || length == 0) {
    throw ToolError("The attribute \"" + std::string(name) + "\" of \"" +
                    std::string(variable_name) + "\" in " + file.path() +
                    " must hold numbers; nothing written");
  }
  std::vector<double> values(length);
  file.check(nc_get_att_double(file.id(), variable, name, values.data()), "Cannot read " + what);
  if (type != nullptr) *type = kind;
  return values;
}

// The default fill value of a variable type, where the conventions take it as missing.
std::optional<double> default_fill(nc_type type) {
  switch (type) {
    case NC_SHORT: return NC_FILL_SHORT;
    case NC_USHORT: return NC_FILL_USHORT;
    case NC_INT: return NC_FILL_INT;
    case NC_UINT: return NC_FILL_UINT;
    case NC_INT64: return static_cast<double>(NC_FILL_INT64);
    case NC_UINT64: return static_cast<double>(NC_FILL_UINT64);
    case NC_FLOAT: return NC_FILL_FLOAT;
    case NC_DOUBLE: return NC_FILL_DOUBLE;
    default: return std::nullopt;  // bytes: every value may be data
  }
}

ElevationCoding elevation_coding(const NetcdfFile& file, int variable) {
  const char* name = "elevation";
  nc_type type = NC_NAT;
  file.check(nc_inq_vartype(file.id(), variable, &type), "Cannot read the type of \"elevation\" in");
  const auto refuse = [&](const std::string& attribute, const std::string& why) {
    throw ToolError("The variable \"elevation\" in " + file.path() + " has " + attribute + " " +
                    why + "; nothing written");
  };
  const auto single = [&](const char* attribute, nc_type* kind = nullptr) -> std::optional<double> {
    const auto values = numeric_attribute(file, variable, name, attribute, kind);
    if (!values) return std::nullopt;
    if (values->size() != 1) refuse(std::string("a ") + attribute, "of more than one number");
    return values->front();
  };

  ElevationCoding coding;
  nc_type scale_type = NC_NAT;
  nc_type offset_type = NC_NAT;
  const auto scale = single("scale_factor", &scale_type);
  const auto offset = single("add_offset", &offset_type);
  if (scale && !(std::isfinite(*scale) && *scale != 0.0)) {
    refuse("the scale_factor " + std::to_string(*scale), "that cannot unpack its values");
  }
  if (offset && !std::isfinite(*offset)) {
    refuse("the add_offset " + std::to_string(*offset), "that cannot unpack its values");
  }
  coding.scale = scale.value_or(1.0);
  coding.offset = offset.value_or(0.0);
  const bool packed = scale || offset;
  // (A double variable keeps double arithmetic: its values need not fit a float.)
  coding.unpack_in_float = packed && type != NC_DOUBLE && (!scale || scale_type == NC_FLOAT) &&
                           (!offset || offset_type == NC_FLOAT);
  const nc_type unpacked_type = scale ? scale_type : offset_type;

  if (const auto fill = single("_FillValue")) {
    coding.missing.push_back(*fill);
  } else if (const auto type_fill = default_fill(type)) {
    coding.missing.push_back(*type_fill);
  }
  if (const auto values = numeric_attribute(file, variable, name, "missing_value")) {
    coding.missing.insert(coding.missing.end(), values->begin(), values->end());
  }
  for (double& m : coding.missing) {
    coding.missing_nan = coding.missing_nan || std::isnan(m);
    m = in_variable_type(m, type);
  }

  nc_type limit_type = NC_NAT;
  if (const auto range = numeric_attribute(file, variable, name, "valid_range", &limit_type)) {
    if (range->size() != 2) refuse("a valid_range", "that is not two numbers");
    coding.valid_min = (*range)[0];
    coding.valid_max = (*range)[1];
  } else {
    nc_type min_type = NC_NAT;
    nc_type max_type = NC_NAT;
    if (const auto low = single("valid_min", &min_type)) {
      coding.valid_min = *low;
      limit_type = min_type;
    }
    if (const auto high = single("valid_max", &max_type)) {
      coding.valid_max = *high;
      limit_type = max_type;
    }
  }
  if (std::isnan(coding.valid_min) || std::isnan(coding.valid_max)) {
    refuse("valid limits", "that are not numbers");
  }
  coding.valid_unpacked = packed && limit_type != NC_NAT && limit_type != type &&
                          limit_type == unpacked_type;
  if (!coding.valid_unpacked) {
    coding.valid_min = in_variable_type(coding.valid_min, type);
    coding.valid_max = in_variable_type(coding.valid_max, type);
  }
  return coding;
}

// Elevations (whole metres, float) of the points, longitude fastest; NaN for a missing point.
struct Grid {
  std::size_t nlon = 0;
  std::size_t nlat = 0;
  std::vector<float> LON;
  std::vector<float> LAT;
  std::vector<float> Z;  // Z[i + j * nlon]
  std::uint64_t missing = 0;
};

// The position of a point in messages: its place in the point file (the last latitude row
// first) and its indices.
std::string point_name(const Grid& grid, std::size_t i, std::size_t j) {
  const std::uint64_t point = (grid.nlat - 1 - j) * grid.nlon + i + 1;
  return "Point " + std::to_string(point) + " (longitude " + std::to_string(i + 1) +
         ", latitude " + std::to_string(j + 1) + ")";
}

// The elevation of a stored value in whole metres, or NaN when it marks a missing point.
// Whole metres are taken toward zero, as the library's conversion to integers does.
float elevation_of(double stored, const ElevationCoding& coding) {
  for (const double m : coding.missing) {
    if (stored == m) return std::numeric_limits<float>::quiet_NaN();
  }
  double value = stored * coding.scale + coding.offset;
  if (coding.unpack_in_float) {
    const float product = static_cast<float>(stored) * static_cast<float>(coding.scale);
    value = static_cast<double>(product + static_cast<float>(coding.offset));
  }
  const double checked = coding.valid_unpacked ? value : stored;
  if (checked < coding.valid_min || checked > coding.valid_max) {
    return std::numeric_limits<float>::quiet_NaN();
  }
  const double whole = std::trunc(value);
  return static_cast<float>(whole == 0.0 ? 0.0 : whole);  // -0.5 gives 0, not -0
}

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
  for (const auto& [name, length] : {std::pair{"lon", grid.nlon}, std::pair{"lat", grid.nlat}}) {
    if (length == 0) {
      throw ToolError("The dimension \"" + std::string(name) + "\" of " + input +
                      " has no points; nothing written");
    }
  }

  if (grid.nlat > max_count / grid.nlon) {
    throw ToolError("The grid of " + input + " has more points than a point file can count");
  }
  grid.Z.resize(grid.nlon * grid.nlat);
  grid.LON.resize(grid.nlon);
  grid.LAT.resize(grid.nlat);
  say({"Processing .."});

  const int lon_var = variable_of_shape(file, "lon", std::array{lon_dim}, "lon(lon)");
  file.check(nc_get_var_float(file.id(), lon_var, grid.LON.data()), "Cannot read \"lon\" from");
  const int lat_var = variable_of_shape(file, "lat", std::array{lat_dim}, "lat(lat)");
  file.check(nc_get_var_float(file.id(), lat_var, grid.LAT.data()), "Cannot read \"lat\" from");
  const int elevation_var = variable_of_shape(file, "elevation", std::array{lat_dim, lon_dim},
                                              "elevation(lat, lon)");
  const ElevationCoding coding = elevation_coding(file, elevation_var);

  // One latitude row at a time: the stored values need not all be held at once.
  std::vector<double> row(grid.nlon);
  for (std::size_t j = 0; j < grid.nlat; ++j) {
    const std::size_t start[2] = {j, 0};
    const std::size_t count[2] = {1, grid.nlon};
    file.check(nc_get_vara_double(file.id(), elevation_var, start, count, row.data()),
               "Cannot read \"elevation\" from");
    for (std::size_t i = 0; i < grid.nlon; ++i) {
      const double stored = row[i];
      if (std::isnan(stored) && !coding.missing_nan) {
        throw ToolError(point_name(grid, i, j) +
                        ": the elevation is not a number (NaN) and no attribute marks NaN as "
                        "missing; nothing written");
      }
      const float z = std::isnan(stored) ? std::numeric_limits<float>::quiet_NaN()
                                         : elevation_of(stored, coding);
      if (std::isinf(z)) {
        throw ToolError(point_name(grid, i, j) + ": the elevation " + tpo::shortest(z) +
                        " is not a finite number; nothing written");
      }
      if (std::isnan(z)) ++grid.missing;
      grid.Z[i + j * grid.nlon] = z;
    }
  }
  file.close();
  if (grid.missing == grid.Z.size()) {
    throw ToolError("Every point of \"elevation\" in " + input +
                    " is missing (_FillValue, missing_value or outside its valid range); "
                    "nothing written");
  }
  return grid;
}

// Stops at the first point, in the order of the point file, that has a value too wide for
// its column.
void check_fields_fit(const Grid& grid) {
  for (std::size_t j = grid.nlat; j-- > 0;) {
    for (std::size_t i = 0; i < grid.nlon; ++i) {
      const float x = grid.LON[i];
      const float y = grid.LAT[j];
      const float z = grid.Z[i + j * grid.nlon];
      if (std::isnan(z)) continue;
      const auto what =
          tpo::misfit(x, y, z, {"the longitude ", "the latitude ", "the elevation "});
      if (!what) continue;
      throw ToolError(point_name(grid, i, j) + ": " + *what +
                      " does not fit its column of the point file" + tpo::longitude_hint(x) +
                      "; nothing written");
    }
  }
}

void write_points(const fs::path& output, const Grid& grid) {
  tpo::WholeFile file(output);
  const std::uint64_t count = grid.Z.size() - grid.missing;
  file.write(textfmt::format_i(static_cast<std::int64_t>(count), 12));
  file.write("\n");
  for (std::size_t j = grid.nlat; j-- > 0;) {
    for (std::size_t i = 0; i < grid.nlon; ++i) {
      const float z = grid.Z[i + j * grid.nlon];
      if (!std::isnan(z)) file.write(tpo::point_line(grid.LON[i], grid.LAT[j], z));
    }
  }
  file.commit();
}

int run(std::span<const std::string_view> arguments) {
  const dialog::OpenFileRequest request{"Netcdf Files", "*.nc", "nc"};
  const std::optional<std::string> chosen = dialog::choose_open_file(request, arguments);
  // Without a file nothing is converted: a batch run must not take that for a success.
  if (!chosen) {
    say({"No file name specified"});
    return EXIT_FAILURE;
  }
  const std::string& input = *chosen;
  say({"Filespec is ", input});
  say({"Importing data... "});
  std::error_code error;
  if (!fs::is_regular_file(input, error)) {
    throw ToolError("The input file does not exist: " + input);
  }
  const fs::path output = tpo::output_path_for(input);
  tpo::check_output(output);

  const Grid grid = read_grid(input);
  if (grid.missing != 0) {
    say({"Missing points left out #", static_cast<std::int64_t>(grid.missing)});
  }
  say({"Exporting data .."});
  check_fields_fit(grid);
  write_points(output, grid);
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  // Past the file-size limit a write fails (EFBIG) as on a full disk: the tool says so, ends
  // with exit status 1 and leaves the earlier point file as it was, instead of being ended
  // by SIGXFSZ half-way.
  std::signal(SIGXFSZ, SIG_IGN);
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
