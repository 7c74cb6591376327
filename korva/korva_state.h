// The whole state of the tsunami solver: grid arrays on a longitude/latitude grid with a
// ghost ring, the internal unit system, the shared constants and the solver's routines.
//
// Grid and indexing: ni x nj host nodes, i eastward, j northward. Node-centred arrays run
// over i = 0..ni+1, j = 0..nj+1 (the host's nodes at 1..ni x 1..nj, one ghost ring round
// them). east_velocity(i, j) sits on the west face of node (i, j), i = 0..ni+2;
// north_velocity(i, j) on the south face, j = 0..nj+2. Every array stores i fastest.
//
// Internal units: length 1 km, velocity sqrt(9.8 m/s^2 * 1000 m) held in single precision,
// time = length / velocity (single precision), gravity 1; angles in radians.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "offset_table.h"

namespace korva {

// The suite's tables: chosen lower bounds, first index fastest, 64-bit reals here.
using Table1D = hydro::Table1D<double>;
using Table2D = hydro::Table2D<double>;

// ---------------------------------------------------------------------------------------
// Unit system and shared constants: single-precision values widened to double.

// Velocity unit sqrt(9.8 * 1000) m/s in single precision (exact root 98.99494936611666).
inline constexpr double velocity_unit = static_cast<double>(98.99494934082031f);
// Time unit 1000 m / velocity_unit, in single precision.
inline constexpr double time_unit = static_cast<double>(10.10152530670166f);
// Earth radius in km, and its inverse.
inline constexpr double earth_radius = 6370.0;
inline constexpr double inverse_earth_radius = 1.0 / earth_radius;  // 0.00015698587127158556
// pi as the single-precision 3.1415925, and the values formed from it in double.
inline constexpr double pi = static_cast<double>(3.1415925f);  // 3.141592502593994
inline constexpr double degree_to_radian = pi / 180.0;         // 0.017453291681077746
inline constexpr double half_pi = pi / 2.0;                    // 1.570796251296997
inline constexpr double three_half_pi = pi * 1.5;              // 4.712388753890991
// Shallowest depth that enters the time step (km): single-precision 0.1.
inline constexpr double minimum_depth = static_cast<double>(0.1f);  // 0.10000000149011612
// Segments west of this longitude (radians) end the segment list: single-precision 0.001.
inline constexpr double minimum_longitude = static_cast<double>(0.001f);
// Below this magnitude a value counts as zero in the displacement formulas: 1e-8f.
inline constexpr double small_value = static_cast<double>(1e-8f);  // 9.99999993922529e-09

// The time step (time units) of a grid: a tenth of the time the long wave of the deepest
// water (depth hmax in km, speed sqrt(hmax)) takes over the smaller spacing,
// (earth_radius / sqrt(hmax)) * sin(min(dlon, dlat)) / 10, evaluated in that order.
inline double grid_time_step(double hmax, double spacing_lon, double spacing_lat) {
  return (earth_radius / std::sqrt(hmax)) * std::sin(std::min(spacing_lon, spacing_lat)) / 10.0;
}

// The Courant number of the long wave in a cell of depth `depth` (km) at latitude `latitude`
// (radians) with the step dt: sqrt(depth) * dt * sqrt(1 / dx^2 + 1 / dy^2), the cell being
// dx = R cos(latitude) dlon wide and dy = R dlat long. The forward-backward stages of the step
// are stable while it is at most 1 in every wet cell; grid_time_step keeps it near 0.14 at
// the equator, but dx shrinks toward the poles and it reaches 1 near 84 degrees.
inline double long_wave_courant(double depth, double latitude, double dt, double spacing_lon,
                                double spacing_lat) {
  const double dx = earth_radius * std::cos(latitude) * spacing_lon;
  const double dy = earth_radius * spacing_lat;
  return std::sqrt(depth) * dt * std::sqrt(1.0 / (dx * dx) + 1.0 / (dy * dy));
}
// Largest Courant number of the long wave with which the scheme is stable, and the one a step
// shortened for a grid near a pole keeps in its worst cell.
inline constexpr double stable_courant_limit = 1.0;
inline constexpr double shortened_step_courant = 0.9;
// Largest share of a velocity that the sponge layer's damping and eddy viscosity may take in
// one forward stage, dt (2 damp + nu (4 / dx^2 + 4 / dy^2)), for the stage to stay stable,
// and the share a step shortened for it keeps on the worst face.
inline constexpr double stable_sponge_limit = 2.0;
inline constexpr double shortened_step_sponge = 1.8;

// Where the sponge acts, its share a and the long wave's Courant number C draw on one budget.
// For the shortest wave one forward-backward stage takes a velocity to (1 - a) times itself
// and couples it to the elevation with mu = 4 C^2: the stage's amplification has trace
// 2 - a - mu and determinant 1 - a, and the step, the mean of the start and two stages, takes
// an eigenvalue lambda of the stage to (1 + lambda^2) / 2. That reaches 1 at lambda = -1,
// where a + mu / 2 = 2, and stays within the unit circle below it: a + 2 C^2 <= 2 (so a may be
// 1.96 at C = 0.14, 1.07 at C = 0.68, 0.38 at C = 0.9 and 0 at C = 1). A face on the grid's
// edge couples with one cell only, the ghost cell beyond following that cell by radiation:
// its mu is a quarter of that, and there a + C^2 / 2 <= 2. `share` and `courant` are a and C
// for a step of 1 (a grows with dt, C^2 with dt^2); the result is the budget with step dt.
inline double sponge_wave_budget(double share, double courant, bool edge_face, double dt) {
  const double coupling = edge_face ? 0.5 : 2.0;
  return share * dt + coupling * (courant * dt) * (courant * dt);
}
// The step with which a face's budget is `budget`: the positive root of
// share dt + coupling courant^2 dt^2 = budget.
inline double sponge_wave_step(double share, double courant, bool edge_face, double budget) {
  const double coupling = edge_face ? 0.5 : 2.0;
  return 2.0 * budget /
         (share + std::sqrt(share * share + 4.0 * coupling * courant * courant * budget));
}
inline constexpr double stable_sponge_wave_budget = 2.0;
inline constexpr double shortened_sponge_wave_budget = 1.8;

// The sponge layer's eddy viscosity acts on the velocity as nu times its Laplacian, and its
// floor (0.05 x ramp km^2 per time unit) does not shrink with the cells: across cells a few
// tens of metres wide (near a pole, or on fine grids) it holds the flow in step over the
// layer. The continuity's depth-slope term, the slope (h(i+1) - h(i-1)) / 2 dx times the mean
// velocity of a cell's faces, then fills or drains each held cell in proportion to its slope;
// where the slope changes across the layer (the bed curves), the levels it builds drive the
// held flow on, and the viscosity's term works on the flow's energy as nu h''/h per unit of
// it, against the layer's damping 2 sponge. Their ratio on a face, with relative_curvature
// the depth's curvature over the layer's width, over the depth (km^-2), of a cell beside it:
inline double sponge_curvature_ratio(double viscosity, double relative_curvature, double sponge) {
  return viscosity * relative_curvature / (2.0 * sponge);
}
// The largest ratio with which the layer stays calm. The growth does not depend on the step
// (the same at a tenth of it). Measured on 41 x 41 nodes of 0.01 and 0.002 degrees at 82-89.5
// degrees, beds deepening in equal ratios from 20-3000 m to 200-4000 m (and reversed),
// "Dlayer" 10, "Damp" 1-5, 6000-24000 steps: every grid up to 0.59 decays; from 0.61 to 0.91
// some decay and some grow slowly (0.77: from 2.1 m to 3.1 m), from 1.0 on most grow (1.02:
// to 458 m; 1.4-1.7: mostly to a breakdown), while a shallow bed (20-200 m) stayed calm at 2.1.
inline constexpr double stable_sponge_curvature_ratio = 0.6;

// Largest bed elevation or depth (m) of any sea floor or land on earth, ten times over: a
// value beyond it is no bed, but a slip of the pen or a no-data mark.
inline constexpr double elevation_bound = 100000.0;

// Largest sea-surface displacement (km) of a sound run: no tsunami raises or lowers the sea
// by a kilometre (the highest run-up ever measured is about half of that). Beyond it the
// scheme has broken down.
inline constexpr double surface_bound = 1.0;

// ---------------------------------------------------------------------------------------
// Module scalars. Every one starts at zero.

inline int ni = 0;   // nodes along i (longitude)
inline int nj = 0;   // nodes along j (latitude)
inline int ni1 = 0;  // ni + 1
inline int nj1 = 0;  // nj + 1
inline int ni2 = 0;  // ni + 2
inline int nj2 = 0;  // nj + 2

inline double dlon = 0.0;          // grid spacing, radians of longitude (> 0)
inline double dlat = 0.0;          // grid spacing, radians of latitude (> 0)
inline double time_step_nd = 0.0;  // time step in time units
inline double model_time = 0.0;    // time since start in time units

inline int maxstp = 0;     // "Maxstp": number of time steps
inline int dlayer = 0;     // "Dlayer": sponge-layer width in cells
inline double damp = 0.0;  // "Damp": sponge coefficient (integer condition held as real)

inline std::string fault_file_name;  // "FaultConditions" (at most 200 characters)
inline constexpr std::size_t fault_file_name_length = 200;
// The project file's folder, against which a relative "FaultConditions" name is resolved.
inline std::filesystem::path project_folder;

// ---------------------------------------------------------------------------------------
// Module arrays (64-bit reals). Created by create_module_arrays() once ni and nj are known.

inline Table2D node_lon;        // (0:ni+1, 0:nj+1) radians
inline Table2D node_lat;        // (0:ni+1, 0:nj+1) radians
inline Table2D east_velocity;   // (0:ni+2, 0:nj+1) west faces, velocity units, eastward
inline Table2D north_velocity;  // (0:ni+1, 0:nj+2) south faces, velocity units, northward
inline Table2D eta;             // (0:ni+1, 0:nj+1) km, surface elevation, upward
inline Table2D water_depth;     // (0:ni+1, 0:nj+1) km, still-water depth, downward
inline Table2D result_buffer;   // (1:ni, 1:nj) scratch for one output field
inline Table2D eta_prev;        // as eta: eta at the start of a step

// Radiation phase speeds: west and east per row j (0:nj+1), radians of longitude per time
// unit; south and north per column i (0:ni+1), radians of latitude per time unit.
struct RadiationSpeeds {
  Table1D west;
  Table1D east;
  Table1D south;
  Table1D north;
};
inline RadiationSpeeds radiation_speed;

inline Table2D eta_gx;  // as eta: d(eta)/d(lon), km per radian
inline Table2D eta_gy;  // as eta: d(eta)/d(lat)
inline Table2D u_gx;    // as east_velocity
inline Table2D u_gy;    // as east_velocity
inline Table2D v_gx;    // as north_velocity
inline Table2D v_gy;    // as north_velocity

// A grid array over i = 0..i_last, j = 0..j_last, every value 0, its storage advised to the
// kernel for 2 MB pages: a step streams some thirty such arrays, and on 4 kB pages the
// address translation misses every 512 values of each.
Table2D grid_array(int i_last, int j_last);

// Shapes of the three staggerings, for work arrays of the same layout; every value 0.
inline Table2D node_array() { return grid_array(ni + 1, nj + 1); }
inline Table2D east_face_array() { return grid_array(ni + 2, nj + 1); }
inline Table2D north_face_array() { return grid_array(ni + 1, nj + 2); }

// ---------------------------------------------------------------------------------------
// What the time step keeps from one step to the next besides the module arrays.

// Work arrays of the time step, kept for the run (re-created when the grid size changes).
struct StepWorkArrays {
  Table2D eta_saved;     // as eta: state after advection and its radiation
  Table2D u_saved;       // as east_velocity: step-start u, then u after advection
  Table2D v_saved;       // as north_velocity: step-start v, then v after advection
  Table2D eta_next;      // as eta: continuity result of the second stage
  Table2D u_next;        // as east_velocity: momentum result of the second stage
  Table2D v_next;        // as north_velocity
  Table2D eta_gx_saved;  // gradients at the start of the step
  Table2D eta_gy_saved;
  Table2D u_gx_saved;
  Table2D u_gy_saved;
  Table2D v_gx_saved;
  Table2D v_gy_saved;
};

// A table of one value per point of a field's layout, or one value per row when the value
// depends on the row only: i = 0..0 then, and indexed_row(t, j)[i * column_step] is the
// value at (i, j), column_step being 0 for a per-row table and 1 for a full one.
using LatitudeTable = Table2D;

// A longitude face (or latitude face) of a dry cell that takes the new velocity of the
// face beside it across the flow; source < 0 means a face outside the interior (value 0).
struct DryFaceCopy {
  std::size_t target;
  std::ptrdiff_t source;
};

// A table of a field's layout whose rows repeat, each distinct row stored once: row(j) is
// row j of the full table (row(j)[i] its value at (i, j)). The sweeps read it like a full
// table, but its few distinct rows stay in the cache instead of streaming from memory.
struct SharedRows {
  Table2D distinct;         // (0:i_extent-1, 0:count-1): the distinct rows
  std::vector<int> row_of;  // row j of the full table is distinct row row_of[j]
  const double* row(int j) const {
    return distinct.row(row_of[static_cast<std::size_t>(j)]).begin_pointer();
  }
};

// What the step needs that depends only on the grid's latitudes and depths, the spacing,
// the time step and the sponge settings: trigonometry of node and face latitudes, depth
// slopes, friction, eddy-viscosity and sponge factors, and the faces of dry cells.
struct StepGeometry {
  // 0 when every row of node_lat holds one latitude (the tables are per row), else 1.
  int column_step = 0;
  // Cells (layout of eta).
  LatitudeTable cell_cos;
  // Longitude faces (layout of east_velocity), latitude (phi(i,j) + phi(i-1,j)) / 2.
  LatitudeTable u_cos;
  LatitudeTable u_tan;
  LatitudeTable u_sin;
  LatitudeTable u_tan_over_radius;     // tan / R
  LatitudeTable u_gradient_factor;     // (1/R) / cos
  LatitudeTable u_radius_cos_squared;  // (R cos)^2
  // Latitude faces (layout of north_velocity), latitude (phi(i,j) + phi(i,j-1)) / 2.
  LatitudeTable v_cos;
  LatitudeTable v_tan;
  LatitudeTable v_sin;
  LatitudeTable v_tan_over_radius;
  LatitudeTable v_radius_cos_squared;
  // Cells: depth slope along longitude (one-sided next to a dry cell), and the depth
  // slope along latitude less tan(latitude) * depth.
  Table2D depth_slope_x;
  Table2D depth_slope_y_less_tan_depth;
  // Longitude and latitude faces: friction factor C_f / D and eddy viscosity side by side,
  // (2i, j) and (2i + 1, j) for the face (i, j), so that the momentum sweeps read one stream
  // for both; 2 * sponge. The sponge is 0 outside the layer along the edges, and its rows
  // there depend only on which edge cells of the row are wet: a few distinct rows.
  Table2D u_friction_viscosity;
  SharedRows u_double_sponge;
  Table2D v_friction_viscosity;
  SharedRows v_double_sponge;
  // Dry longitude faces and latitude faces (offsets into east_velocity, north_velocity): a
  // face is dry when either of its cells is. (Dry cells are told by their depth.)
  std::vector<std::size_t> dry_u_faces;
  std::vector<std::size_t> dry_v_faces;
  // Faces of dry cells that copy a neighbour (offsets into east_velocity / north_velocity).
  std::vector<DryFaceCopy> u_dry_face_copies;
  std::vector<DryFaceCopy> v_dry_face_copies;
};

// What the step tables were built from. The depths and latitudes are the grid's own: they
// are set before the first step and do not change while the grid lives (a new grid starts
// with an empty cache).
struct GeometryKey {
  int ni = -1;
  int nj = -1;
  double dlon = 0.0;
  double dlat = 0.0;
  double time_step = 0.0;
  int layer = 0;
  double sponge = 0.0;
  bool operator==(const GeometryKey&) const = default;
};

// The step's work arrays and tables, each with what it was made for. Empty after
// create_module_arrays, filled by the first step, remade when what it was made for
// changes, emptied by release_module_arrays.
struct StepCache {
  int work_ni = -1;  // grid size the work arrays were made for
  int work_nj = -1;
  StepWorkArrays work;
  GeometryKey geometry_key;  // ni = -1: no tables yet
  StepGeometry geometry;
};
inline StepCache step_cache;

// Creates every module array in the order node_lon, node_lat, east_velocity,
// north_velocity, eta, water_depth, result_buffer, eta_prev, radiation_speed (west, east,
// south, north), eta_gx, eta_gy, u_gx, u_gy, v_gx, v_gy, all zero; sets ni1..nj2 and
// empties the step cache (a new grid).
void create_module_arrays();
// Releases the whole run state: every module array, the step cache and the project folder;
// resets the scalars to zero.
void release_module_arrays();

// ---------------------------------------------------------------------------------------
// Routines.

// The whole run: arguments are the command-line arguments after the program name.
// Returns the process exit status (0 normal end or cancel, non-zero for an error stop).
int run_tsunami_solver(std::span<const std::string> arguments);

// Reads the case (fault segments, grid, depths), derives spacing and time step and builds
// the initial sea surface from the fault segments.
void setup_initial_state();

// Advances every field by one time step and adds time_step_nd to model_time.
void advance_time_step();

// What a result record would show of a state that has broken down, or an empty text for a
// sound one: the first node (j outer, i inner) whose surface is beyond surface_bound or not
// a finite number, else the first whose velocity ("VelocityX", "VelocityY") is not finite;
// named with its node, its value in m or m/s, and the bound.
std::string state_breakdown();

// Where the grid's depths may have let a run break down: the largest ratio of the depths of
// two neighbouring wet nodes, with the nodes, when it passes 5 (beyond it a wave crossing
// the step can grow without bound); an empty text when no depth step is that steep.
std::string depth_step_note();

// Surface displacement (km) of a rectangular dip-slip dislocation in an elastic
// half-space, at one corner (xi along strike, eta_p in the fault plane across strike).
// Inputs: xi, eta_p, y (across-strike coordinate), slip U, depth d (km), dip (radians).
// Computed in double, returned in single precision.
float fault_ux_dip_slip(double xi, double eta_p, double y, double slip, double depth, double dip);
float fault_uy_dip_slip(double xi, double eta_p, double y, double slip, double depth, double dip);
float fault_uz_dip_slip(double xi, double eta_p, double y, double slip, double depth, double dip);

// An end of the run other than the normal one (a cancel or an error stop): carries the
// exit status and the console lines that say why up to run_tsunami_solver, which prints
// them once, after the project file is closed.
struct SolverStop {
  int exit_status;
  std::string message;  // free-format lines, each ended by '\n'
};

namespace test_hooks {
// Called with the status of the project file's close (0 when it succeeded); a test may make
// it a failure. Empty in a normal run.
inline std::function<void(int& status)> close_status_hook;
}  // namespace test_hooks

}  // namespace korva
