// Internals of the tsunami time step: the work arrays of one step and the run's tables of
// everything that depends only on latitude and depth, shared by the advection, the source
// terms and the boundary passes.
//
// One step: keep the step-start state; CIP advection of eta, u and v with their gradients;
// radiation of the ghost ring; two forward source-term stages averaged with the advected
// state (Heun); gradient correction; radiation of the gradients; new radiation speeds.
//
// Copies of whole arrays are made by exchanging buffers: at the start of a step eta_prev
// and the *_saved arrays take over the step-start fields, and the advection writes the
// advected interior straight into the module arrays; after the first radiation the
// module arrays and eta_saved, u_saved, v_saved exchange again, so that the first stage
// reads the advected state from the saved arrays and writes the module arrays.
#pragma once

#include <cstddef>
#include <vector>

#include "korva_state.h"

namespace korva {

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
  // Longitude and latitude faces: friction factor C_f / D, eddy viscosity, 2 * sponge.
  Table2D u_friction;
  Table2D u_viscosity;
  Table2D u_double_sponge;
  Table2D v_friction;
  Table2D v_viscosity;
  Table2D v_double_sponge;
  // Dry interior cells, longitude faces and latitude faces (offsets into eta,
  // east_velocity, north_velocity): a face is dry when either of its cells is.
  std::vector<std::size_t> dry_cells;
  std::vector<std::size_t> dry_u_faces;
  std::vector<std::size_t> dry_v_faces;
  // Faces of dry cells that copy a neighbour (offsets into east_velocity / north_velocity).
  std::vector<DryFaceCopy> u_dry_face_copies;
  std::vector<DryFaceCopy> v_dry_face_copies;
};

// The work arrays of the current grid (created on first use, re-created when ni or nj
// changes; contents unspecified on return).
StepWorkArrays& step_work_arrays();

// The tables of the current run, rebuilt at the start of a run (model_time 0) and whenever
// the grid size, spacing, time step or sponge settings differ from those they were built
// for. water_depth and node_lat must not change during a run.
const StepGeometry& step_geometry();

// Row j of a table as a pointer p with p[i] == t(i, j) for every i of the row (the row's
// begin pointer shifted back by its lower bound; the step's tables all start at i = 0), for
// the row loops, which want plain pointers.
inline double* indexed_row(Table2D& t, int j) {
  const auto r = t.row(j);
  return r.begin_pointer() - r.lo();
}
inline const double* indexed_row(const Table2D& t, int j) {
  const auto r = t.row(j);
  return r.begin_pointer() - r.lo();
}

}  // namespace korva
