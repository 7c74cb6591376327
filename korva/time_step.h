// Internals of the tsunami time step: access to the work arrays and to the tables of
// everything that depends only on latitude and depth (both in the run state's step_cache),
// shared by the advection, the source terms and the boundary passes.
//
// One step: keep the step-start state; CIP advection of eta, u and v with their gradients;
// radiation of the ghost ring; two forward source-term stages averaged with the advected
// state (Heun); gradient correction; radiation of the gradients; new radiation speeds.
// Passes that only need rows already finished run in one sweep over the rows (the three
// advections; the continuity, its ghosts and the momentum of a stage; the averaging, its
// ghosts and the correction of a field); each sweep says in what order its passes see
// each other's rows, and every value is the one the separate passes gave.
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

// The work arrays of the current grid, held in step_cache (created on first use, re-created
// when ni or nj changes; contents unspecified on return).
StepWorkArrays& step_work_arrays();

// The tables of the current grid, held in step_cache: built on first use and rebuilt
// whenever the grid size, spacing, time step or sponge settings differ from those they were
// built for (GeometryKey). water_depth and node_lat are the grid's and must not change
// while it lives.
const StepGeometry& step_geometry();

// The phases of a step, for timing it: the advection, the two source-term stages (each with
// the radiation of its ghost ring), the averaging with the gradient correction (one sweep,
// the ghost ring between them included), and the rest of the boundary work (the ghost
// passes after advection and correction, the new radiation speeds, the exchange of
// buffers).
enum class StepPhase {
  advection,
  first_stage,
  second_stage,
  averaging_and_correction,
  ghosts,
  count
};
inline constexpr const char* step_phase_names[] = {"advection", "stage 1", "stage 2",
                                                   "average+correct", "ghosts"};
struct StepPhaseTimes {
  double seconds[static_cast<int>(StepPhase::count)] = {};
};

// advance_time_step that adds the time of each phase to `times` (nothing when null).
void advance_time_step(StepPhaseTimes* times);

// The scalars the row loops read, handed to them as arguments: the time step (time units)
// and the spacings (radians of longitude and latitude).
struct StepScalars {
  double dt;
  double dx;
  double dy;
};
inline StepScalars step_scalars() { return {time_step_nd, dlon, dlat}; }

// Software prefetch of the row loops, which read more streams than the hardware prefetcher
// follows: the loops run in chunks of prefetch_chunk points, and before each chunk the rows
// that the cache does not hold yet are prefetched prefetch_distance points ahead.
inline constexpr int prefetch_chunk = 32;
inline constexpr int prefetch_distance = 128;

// Prefetches, for the chunk that starts at point i, the chunk prefetch_distance points ahead
// in each row (one request per cache line of 8 values; past a row's end it only wastes a
// request: a prefetch never faults).
template <class... Rows>
inline void prefetch_ahead(int i, const Rows*... rows) {
  for (int k = i + prefetch_distance; k < i + prefetch_distance + prefetch_chunk; k += 8) {
    (__builtin_prefetch(rows + k), ...);
  }
}

// As prefetch_ahead, for rows that the chunk will write: the cache lines are asked for with
// the intent to write, so they arrive ready to be modified.
template <class... Rows>
inline void prefetch_ahead_for_writing(int i, Rows*... rows) {
  for (int k = i + prefetch_distance; k < i + prefetch_distance + prefetch_chunk; k += 8) {
    (__builtin_prefetch(rows + k, 1), ...);
  }
}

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
