// text_to_tpo: converts a fixed-column list of depth soundings into a .tpo point file beside
// it. The soundings are written as elevations (depth negated); then a filler point of
// elevation 10.0 is added at the centre of every cell of a fine grid over the soundings'
// extent that has no sounding within one cell width.
//
// A record that cannot be read, a value that does not fit its fixed-width column or more
// points than the count line holds stop the run with a message and leave no point file.
// The point file is written under a temporary name and renamed when complete.

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "filler.h"
#include "open_file_dialog.h"
#include "soundings.h"
#include "text_format.h"
#include "tpo_file.h"

namespace {

namespace fs = std::filesystem;

using tpo::say;
using tpo::ToolError;

// Most point lines the 7-column count line can count.
constexpr std::size_t max_count = 9'999'999;

// The column of a point that is too wide for its field, or nothing.
std::optional<std::string> misfit(float x, float y, float z) {
  return tpo::misfit(x, y, z, {"X ", "Y ", "Z "});
}

std::string read_whole(const std::string& input) {
  std::ifstream stream(input, std::ios::binary);
  if (!stream) throw ToolError("Cannot open " + input);
  std::ostringstream text;
  text << stream.rdbuf();
  if (stream.bad()) throw ToolError("Cannot read " + input);
  return std::move(text).str();
}

// Elevation of a sounding: the depth negated, a depth of 0 giving 0.0 (never -0.0). The
// negation is done on the integer: the same value as subtracting the converted depth from
// 0.0, without leaving the compiler room to fold 0 - x into -x.
float elevation_of(std::int32_t depth) {
  return static_cast<float>(-static_cast<std::int64_t>(depth));
}

void check_soundings_fit(const soundings::Soundings& list) {
  for (std::size_t m = 0; m < list.XC.size(); ++m) {
    if (const auto what = misfit(list.XC[m], list.YC[m], elevation_of(list.DEPTH[m]))) {
      throw ToolError("Point " + std::to_string(m + 1) + " (line " + std::to_string(list.line[m]) +
                      "): " + *what + " does not fit its column of the point file" +
                      tpo::longitude_hint(list.XC[m]) + "; nothing written");
    }
  }
}

void check_fillers_fit(std::span<const filler::FillerPoint> points, std::size_t soundings) {
  for (std::size_t m = 0; m < points.size(); ++m) {
    if (const auto what = misfit(points[m].x, points[m].y, filler::FILL_VALUE)) {
      throw ToolError("Point " + std::to_string(soundings + m + 1) + " (filler point): " + *what +
                      " does not fit its column of the point file; nothing written");
    }
  }
}

void write_points(const fs::path& output, const soundings::Soundings& list,
                  std::span<const filler::FillerPoint> points) {
  tpo::WholeFile file(output);
  file.write(textfmt::format_i(static_cast<std::int64_t>(list.XC.size() + points.size()), 7));
  file.write("\n");
  for (std::size_t m = 0; m < list.XC.size(); ++m) {
    file.write(tpo::point_line(list.XC[m], list.YC[m], elevation_of(list.DEPTH[m])));
  }
  for (const filler::FillerPoint& point : points) {
    file.write(tpo::point_line(point.x, point.y, filler::FILL_VALUE));
  }
  file.commit();
}

int run(std::span<const std::string_view> arguments) {
  const dialog::OpenFileRequest request{"Text Files", "*.txt", "txt"};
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

  soundings::Soundings list;
  try {
    list = soundings::read_soundings(read_whole(input));
  } catch (const soundings::RecordError& bad) {
    throw ToolError(input + ": " + bad.what() + "; nothing written");
  }
  if (list.XC.size() > max_count) {
    throw ToolError(input + " holds more soundings than the point file can count");
  }
  check_soundings_fit(list);

  const filler::FillerGrid grid = filler::filler_grid(list.XC, list.YC);
  say({"Please wait a while... "});
  const auto points = filler::filler_points(grid, list.XC, list.YC, max_count - list.XC.size());
  if (!points) {
    throw ToolError("The soundings and filler points of " + input +
                    " are more than the point file can count (" + std::to_string(max_count) +
                    "); nothing written");
  }
  check_fillers_fit(*points, list.XC.size());
  write_points(output, list, *points);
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
    std::cerr << "Not enough memory for the soundings and filler points\n";
  } catch (const std::exception& failure) {
    std::cout << std::flush;
    std::cerr << failure.what() << '\n';
  }
  return EXIT_FAILURE;
}
