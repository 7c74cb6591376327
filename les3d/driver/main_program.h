// The main program of the 3-D solver: set-up from the project file, the time loop with its
// result records, and the values the main program keeps for the whole run.
#pragma once

#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "offset_table.h"

namespace les3d {

// The largest distance from the origin of a plan coordinate, a bed elevation (of the project
// or of a hot-start file) or the bottom and top of the domain (m). Far beyond any channel or
// coast, and far inside the range in which the squared distances of the nearest-bed-point
// searches and the inverse squared cell sizes of the pressure equation stay finite numbers.
inline constexpr double largest_coordinate = 1e9;

// The whole run. `arguments` are the command-line arguments after the program name (exactly
// one: the project file's path). Returns the exit status: 0 for a normal end and a cancel,
// non-zero for every error stop.
int run_les3d(std::span<const std::string> arguments);

// Flush subnormal results to zero and read subnormal inputs as zero, on the calling thread and
// on every thread of the parallel team, so that no result depends on the thread that made it.
void set_floating_point_mode();

// Values the main program keeps for the run (the rest is module data of fields_m.h).
struct MainValues {
  std::string projectfile;  // project file's path, whole
  std::string folder;       // the project file's folder: relative paths start there
  int fid = 0;              // CGNS file id
  bool open = false;        // the project file is open
  int timetype = 0;         // "timetypeItm": 0 adaptive, 1 fixed step
  double otime = 0.0;       // s, result record interval
  double dthotout = 0.0;    // s, hot-start interval
  double dttecplot = 0.0;   // s, Tecplot interval
  int hotout = 0;           // "HotoutItm": 1 = on
  int tecplot = 0;          // "TecplotItm": 1 = on
  std::string outpath;      // output folder, resolved against `folder`
  std::string outfile;      // base name of the auxiliary files
  std::string startfile;    // hot-start file to read, resolved against `folder`

  // Node arrays over (0..imax, 0..jmax[, 0..kmax]), i fastest.
  hydro::Table3D<double> xnode, ynode, znode;  // m, node coordinates
  hydro::Table2D<double> zbnode;               // m, bed elevation at the nodes
  hydro::Table3D<double> unode, vnode, wnode, pnode, vorticitynode, coherentnode;
};

// The node fields of a record: face and cell values averaged to the grid nodes, then the
// velocities, vorticity and Q set to 0 where the node lies on or below the node bed; the
// pressure is never masked.
void compute_node_fields(MainValues& main);

// A folder or file named by a condition: a relative name and a blank name start at the
// project file's folder `folder`, where the host runs the solver; '/' joins them.
std::string resolve_path(const std::string& folder, const std::string& name);

// The boundary-type table from "xBoundItm", "yBoundItm" and "zBoundItm". A non-zero
// "xBoundItm" stores nothing: x stays periodic.
void store_boundary_types(int xbound, int ybound, int zbound);

// Cell-centre bed zb from the node bed: interior cells the mean of their four corner nodes;
// then the ghost rows and the ghost columns (which give the corners) from the opposite
// interior row or column where the p code of the face is 0 (periodic), the adjacent one
// otherwise.
void cell_centre_bed(const hydro::Table2D<double>& zbnode);

// Whether an output of interval `interval` is due in the step from `told` to `time`: the
// integer parts (toward zero) of the two quotients differ. Truncated in double, so that a
// quotient beyond the 32-bit range stays defined.
bool output_due(double time, double told, double interval);

// Number of the Tecplot file written at `time`: the whole count of intervals, truncated toward
// zero in double (all its digits kept).
inline double tecplot_number(double time, double interval) { return std::trunc(time / interval); }

// uo, vo, wo = u, v, w over the cell ranges (the -1 layers are not copied).
void SAVEPREVIOUS();

// Velocities and eddy viscosity 0 at solid points (flag -1) over the cell ranges.
void ZEROSOLID();

// The time loop: steps until the end time or a cancel, with progress lines and outputs.
void time_loop(MainValues& main);

namespace test_hooks {
// Called after every host call whose status the program tests, with the call's name (and
// its key or field name after a blank); a test may change the status to inject a failure or
// record the order of the reads. Empty in a normal run.
inline std::function<void(std::string_view call, int& status)> status_hook;
// Called at the end of every step, after its outputs and before the end test and the cancel
// poll: a test may look at the fields or ask for a cancel. Empty in a normal run.
inline std::function<void()> step_hook;
}  // namespace test_hooks

}  // namespace les3d
