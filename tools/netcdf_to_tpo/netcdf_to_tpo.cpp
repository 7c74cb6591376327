// netcdf_to_tpo: converts a regular longitude/latitude elevation grid stored in a netCDF
// file ("lon", "lat", "elevation(lat, lon)") into a .tpo point file beside it.
//
// Every netCDF call is checked; a failure, a grid of the wrong shape or a value that does
// not fit its fixed-width column stops the run with a message and leaves no point file.
// The point file is written under a temporary name and renamed when complete.

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include <sys/stat.h>
#include <unistd.h>

#include "open_file_dialog.h"
#include "text_format.h"

namespace {

namespace fs = std::filesystem;

class ToolError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Widest count the 12-column count line holds.
constexpr std::uint64_t max_count = 999'999'999'999ULL;

void say(std::initializer_list<textfmt::Value> values) {
  std::cout << textfmt::list_line(values) << std::flush;
}

std::string shortest(float value) {
  std::array<char, 64> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return std::string(text.data(), end);
}

// True when `value` written with `decimals` decimals needs no more than `width` columns.
bool fits_fixed(double value, int width, int decimals) {
  if (!std::isfinite(value)) return false;
  std::array<char, 400> text{};
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value,
                                          std::chars_format::fixed, decimals);
  return error == std::errc() && end - text.data() <= width;
}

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

// Writes the point file under a temporary name beside it and renames it when complete.
class WholeFile {
public:
  explicit WholeFile(const fs::path& target) : target_(target) {
    temporary_ = target.string() + ".XXXXXX";
    const int fd = ::mkstemp(temporary_.data());
    if (fd < 0) throw ToolError("Cannot create " + target.string() + ": " + std::strerror(errno));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    stream_ = ::fdopen(fd, "w");
    if (stream_ == nullptr) {
      ::close(fd);
      std::remove(temporary_.c_str());
      throw ToolError("Cannot write " + target.string());
    }
  }
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;
  ~WholeFile() {
    if (stream_ != nullptr) std::fclose(stream_);
    if (!committed_) std::remove(temporary_.c_str());
  }
  void write(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) fail();
  }
  void commit() {
    const bool flushed = std::fflush(stream_) == 0 && !std::ferror(stream_);
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!flushed || !closed) fail();
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) fail();
    committed_ = true;
  }

private:
  [[noreturn]] void fail() const {
    throw ToolError("Cannot write " + target_.string() + ": " + std::strerror(errno));
  }
  fs::path target_;
  std::string temporary_;
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
};

// The point file beside the input: its extension replaced by ".tpo".
fs::path output_path_for(const std::string& input) {
  fs::path output(input);
  output.replace_extension(".tpo");
  std::error_code error;
  if (output == fs::path(input) || fs::equivalent(output, fs::path(input), error)) {
    throw ToolError("The point file would replace its own input: " + input);
  }
  return output;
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
      std::string what;
      if (!fits_fixed(x, 9, 5)) {
        what = "the longitude " + shortest(x);
      } else if (!fits_fixed(y, 9, 5)) {
        what = "the latitude " + shortest(y);
      } else if (!fits_fixed(z, 9, 1)) {
        what = "the elevation " + shortest(z);
      } else {
        continue;
      }
      throw ToolError("Point " + std::to_string(point) + " (longitude " + std::to_string(i + 1) +
                      ", latitude " + std::to_string(j + 1) + "): " + what +
                      " does not fit its column of the point file; nothing written");
    }
  }
}

void write_points(const fs::path& output, const Grid& grid) {
  WholeFile file(output);
  file.write(textfmt::format_i(static_cast<std::int64_t>(grid.nlat * grid.nlon), 12));
  file.write("\n");
  std::string line;
  for (std::size_t j = grid.nlat; j-- > 0;) {
    for (std::size_t i = 0; i < grid.nlon; ++i) {
      line = textfmt::format_f(grid.LON[i], 9, 5);
      line += textfmt::format_f(grid.LAT[j], 9, 5);
      line += textfmt::format_f(static_cast<float>(grid.DEPTH[i + j * grid.nlon]), 9, 1);
      line += '\n';
      file.write(line);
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
  const fs::path output = output_path_for(input);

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
