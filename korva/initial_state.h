// Case input and initial sea surface: the pieces of setup_initial_state, exposed so that
// they can be exercised on their own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korva {

// Fault segments in internal units: longitude, latitude, strike, dip and rake in radians;
// length, width, slip and depth in km. All nine tables have the same length.
struct FaultSegments {
  std::vector<double> longitude;
  std::vector<double> latitude;
  std::vector<double> length;
  std::vector<double> width;
  std::vector<double> slip;
  std::vector<double> strike;
  std::vector<double> dip;
  std::vector<double> rake;
  std::vector<double> depth;

  int count() const { return static_cast<int>(longitude.size()); }
  // Appends one segment given in input units (degrees, km, slip in m).
  void add_from_input_units(const double (&values)[9]);
};

// A fault-segment file that is missing, cannot be opened or holds an unreadable segment.
struct FaultFileError {
  std::string message;
};

// Counts the segments of a fault-segment file: nine numbers each, separated by blanks,
// commas or line ends; every segment starts on a new line, values after the ninth on that
// line are ignored, and a segment whose values do not fit on its first line continues on the
// next; blank lines and a byte-order mark at the start are skipped. Every segment begun is
// counted, one cut short by the end of the file or holding a value that cannot be read too,
// so that the reading pass reaches it and refuses it. Throws FaultFileError on a missing or
// unopenable file.
int count_fault_segments(const std::filesystem::path& path);

// Reads the first `count` segments of the file, converted to internal units. Throws
// FaultFileError, naming the file and the line, on a value that cannot be read, on a segment
// cut short by the end of the file, and on a segment completed from a later line that leaves
// values over on that line (the mark of a short row).
FaultSegments read_fault_segments(const std::filesystem::path& path, int count);

// The step time_step_nd as it is wherever the sponge layer ("Dlayer", "Damp") keeps every
// face stable, else shortened, with a console line naming the place: so that its damping and
// eddy viscosity, whose floor does not shrink with the cells, take at most 1.8 times a
// velocity in one stage on the worst face (narrow cells near a pole or on fine grids), and
// further where that share a and the long wave's Courant number C together pass the stage's
// budget (a + 2 C^2 <= 2, a + C^2 / 2 <= 2 on the grid's edge faces), so that the worst face
// keeps 1.8 of it. Before that, a grid where the layer's eddy viscosity meets a curving bed
// beyond stable_sponge_curvature_ratio is refused (an error stop naming the place), for no
// step keeps that growth in bounds. Needs the set-up done and the sponge settings read.
void keep_sponge_stable();

// Sums the sea-floor displacement of every segment (up to the first one west of the
// minimum longitude) over the grid's nodes and sets eta from it; zeroes the velocities.
// Needs node_lon, node_lat, water_depth (ghost ring included), dlon and dlat.
void build_initial_surface(const FaultSegments& segments);

}  // namespace korva
