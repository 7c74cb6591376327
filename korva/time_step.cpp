// One time step of the tsunami solver: CIP advection, two-stage source terms, gradient
// correction and radiation boundaries, in a fixed order of phases.
#include "time_step.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <unordered_map>
#include <utility>

#include "boundaries.h"
#include "cip_advection.h"
#include "source_terms.h"

namespace korva {

namespace {

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// True when every node of a row has the latitude of the row's first node.
bool rows_share_latitude() {
  for (int j = 0; j <= nj1; ++j) {
    for (int i = 1; i <= ni1; ++i) {
      if (!same_bits(node_lat(i, j), node_lat(0, j))) return false;
    }
  }
  return true;
}

// Fills a latitude table over i = i_first..i_last, j = j_first..j_last of a layout with
// i_extent x j_extent points from 0: value(i, j) for every point, or value(i_first, j) once
// per row.
template <class Value>
void fill_latitude_table(LatitudeTable& t, int column_step, int i_extent, int j_extent, int i_first,
                         int i_last, int j_first, int j_last, Value value) {
  t = LatitudeTable(0, column_step == 0 ? 0 : i_extent - 1, 0, j_extent - 1);
  for (int j = j_first; j <= j_last; ++j) {
    if (column_step == 0) {
      t(0, j) = value(i_first, j);
    } else {
      for (int i = i_first; i <= i_last; ++i) t(i, j) = value(i, j);
    }
  }
}

bool is_dry(double depth) { return depth <= dry_depth; }

// The rows of full with each distinct row (bit for bit) stored once.
SharedRows shared_rows(const Table2D& full) {
  const int i_lo = full.lo(0);
  const int i_hi = full.hi(0);
  const int j_lo = full.lo(1);
  const int j_hi = full.hi(1);
  const auto width = static_cast<std::size_t>(i_hi - i_lo + 1);
  const auto bits = [&full](int j) {
    return reinterpret_cast<const unsigned char*>(full.row(j).begin_pointer());
  };
  // Rows are told apart by a hash of their bits first, then compared whole.
  const auto row_hash = [&](int j) {
    const unsigned char* b = bits(j);
    std::uint64_t h = 14695981039346656037u;
    for (std::size_t k = 0; k < width * sizeof(double); ++k) h = (h ^ b[k]) * 1099511628211u;
    return h;
  };
  std::unordered_map<std::uint64_t, std::vector<int>> rows_by_hash;  // full rows, by hash
  std::vector<int> first_rows;  // the first full row of each distinct row
  SharedRows shared;
  shared.row_of.assign(static_cast<std::size_t>(j_hi + 1), 0);
  for (int j = j_lo; j <= j_hi; ++j) {
    std::vector<int>& candidates = rows_by_hash[row_hash(j)];
    int found = -1;
    for (int k : candidates) {
      if (std::memcmp(bits(first_rows[static_cast<std::size_t>(k)]), bits(j),
                      width * sizeof(double)) == 0) {
        found = k;
        break;
      }
    }
    if (found < 0) {
      found = static_cast<int>(first_rows.size());
      first_rows.push_back(j);
      candidates.push_back(found);
    }
    shared.row_of[static_cast<std::size_t>(j)] = found;
  }
  shared.distinct = Table2D(i_lo, i_hi, 0, static_cast<int>(first_rows.size()) - 1);
  for (std::size_t k = 0; k < first_rows.size(); ++k) {
    for (int i = i_lo; i <= i_hi; ++i)
      shared.distinct(i, static_cast<int>(k)) = full(i, first_rows[k]);
  }
  return shared;
}

void build_geometry(StepGeometry& g) {
  const int cs = rows_share_latitude() ? 0 : 1;
  g.column_step = cs;
  const Table2D& h = water_depth;
  const Table2D& lat = node_lat;
  auto u_lat = [&lat](int i, int j) { return (lat(i, j) + lat(i - 1, j)) * 0.5; };
  auto v_lat = [&lat](int i, int j) { return (lat(i, j) + lat(i, j - 1)) * 0.5; };

  // Cells.
  fill_latitude_table(g.cell_cos, cs, ni + 2, nj + 2, 1, ni, 1, nj,
                      [&lat](int i, int j) { return std::cos(lat(i, j)); });
  g.depth_slope_x = node_array();
  g.depth_slope_y_less_tan_depth = node_array();
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      double hx = (h(i + 1, j) - h(i - 1, j)) * 0.5 / dlon;
      double hy = (h(i, j + 1) - h(i, j - 1)) * 0.5 / dlat;
      if (is_dry(h(i - 1, j))) hx = (h(i + 1, j) - h(i, j)) / dlon;
      if (is_dry(h(i + 1, j))) hx = (h(i, j) - h(i - 1, j)) / dlon;
      if (is_dry(h(i, j - 1))) hy = (h(i, j + 1) - h(i, j)) / dlat;
      if (is_dry(h(i, j + 1))) hy = (h(i, j) - h(i, j - 1)) / dlat;
      g.depth_slope_x(i, j) = hx;
      g.depth_slope_y_less_tan_depth(i, j) = hy - std::tan(lat(i, j)) * h(i, j);
    }
  }

  // Longitude faces.
  const int ui = ni + 3;
  const int uj = nj + 2;
  fill_latitude_table(g.u_cos, cs, ui, uj, 1, ni1, 1, nj,
                      [&](int i, int j) { return std::cos(u_lat(i, j)); });
  fill_latitude_table(g.u_tan, cs, ui, uj, 1, ni1, 1, nj,
                      [&](int i, int j) { return std::tan(u_lat(i, j)); });
  fill_latitude_table(g.u_sin, cs, ui, uj, 1, ni1, 1, nj,
                      [&](int i, int j) { return std::sin(u_lat(i, j)); });
  fill_latitude_table(g.u_tan_over_radius, cs, ui, uj, 1, ni1, 1, nj,
                      [&](int i, int j) { return std::tan(u_lat(i, j)) / earth_radius; });
  fill_latitude_table(g.u_gradient_factor, cs, ui, uj, 1, ni1, 1, nj,
                      [&](int i, int j) { return inverse_earth_radius / std::cos(u_lat(i, j)); });
  fill_latitude_table(g.u_radius_cos_squared, cs, ui, uj, 1, ni1, 1, nj, [&](int i, int j) {
    const double rc = earth_radius * std::cos(u_lat(i, j));
    return rc * rc;
  });
  g.u_friction_viscosity = grid_array(2 * ui - 1, uj - 1);
  Table2D u_double_sponge = east_face_array();
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni1; ++i) {
      const double mean_depth = (h(i, j) + h(i - 1, j)) * 0.5;
      const double sponge = sponge_damping(i, j);
      g.u_friction_viscosity(2 * i, j) = face_friction(mean_depth);
      g.u_friction_viscosity(2 * i + 1, j) = face_viscosity(mean_depth, sponge, damp, dlon, dlat);
      u_double_sponge(i, j) = 2.0 * sponge;
    }
  }
  g.u_double_sponge = shared_rows(u_double_sponge);

  // Latitude faces.
  const int vi = ni + 2;
  const int vj = nj + 3;
  fill_latitude_table(g.v_cos, cs, vi, vj, 1, ni, 1, nj1,
                      [&](int i, int j) { return std::cos(v_lat(i, j)); });
  fill_latitude_table(g.v_tan, cs, vi, vj, 1, ni, 1, nj1,
                      [&](int i, int j) { return std::tan(v_lat(i, j)); });
  fill_latitude_table(g.v_sin, cs, vi, vj, 1, ni, 1, nj1,
                      [&](int i, int j) { return std::sin(v_lat(i, j)); });
  fill_latitude_table(g.v_tan_over_radius, cs, vi, vj, 1, ni, 1, nj1,
                      [&](int i, int j) { return std::tan(v_lat(i, j)) / earth_radius; });
  fill_latitude_table(g.v_radius_cos_squared, cs, vi, vj, 1, ni, 1, nj1, [&](int i, int j) {
    const double rc = earth_radius * std::cos(v_lat(i, j));
    return rc * rc;
  });
  g.v_friction_viscosity = grid_array(2 * vi - 1, vj - 1);
  Table2D v_double_sponge = north_face_array();
  for (int j = 1; j <= nj1; ++j) {
    for (int i = 1; i <= ni; ++i) {
      const double mean_depth = (h(i, j) + h(i, j - 1)) * 0.5;
      const double sponge = sponge_damping(i, j);
      g.v_friction_viscosity(2 * i, j) = face_friction(mean_depth);
      g.v_friction_viscosity(2 * i + 1, j) = face_viscosity(mean_depth, sponge, damp, dlon, dlat);
      v_double_sponge(i, j) = 2.0 * sponge;
    }
  }
  g.v_double_sponge = shared_rows(v_double_sponge);

  // Dry faces, as offsets into the storage of a table of their layout (those of
  // east_velocity and north_velocity).
  auto offset = [](const Table2D& layout, int i, int j) {
    return static_cast<std::ptrdiff_t>(&layout(i, j) - layout.data().data());
  };
  const Table2D& u_faces = east_velocity;
  const Table2D& v_faces = north_velocity;
  g.dry_u_faces.clear();
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni1; ++i) {
      if (is_dry(h(i, j)) || is_dry(h(i - 1, j))) {
        g.dry_u_faces.push_back(static_cast<std::size_t>(offset(u_faces, i, j)));
      }
    }
  }
  g.dry_v_faces.clear();
  for (int j = 1; j <= nj1; ++j) {
    for (int i = 1; i <= ni; ++i) {
      if (is_dry(h(i, j)) || is_dry(h(i, j - 1))) {
        g.dry_v_faces.push_back(static_cast<std::size_t>(offset(v_faces, i, j)));
      }
    }
  }
  // Faces of dry cells: a longitude face takes the face to its south when that cell is
  // wet, else the one to its north when that cell is wet; a latitude face the face to
  // its west, else the one to its east. Faces outside the interior give 0.
  g.u_dry_face_copies.clear();
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni1; ++i) {
      if (!is_dry(h(i, j))) continue;
      bool copies = false;
      int source_j = 0;
      if (!is_dry(h(i, j + 1))) copies = true, source_j = j + 1;
      if (!is_dry(h(i, j - 1))) copies = true, source_j = j - 1;
      if (!copies) continue;  // keeps its own value, 0
      const bool inside = source_j >= 1 && source_j <= nj;
      g.u_dry_face_copies.push_back({static_cast<std::size_t>(offset(u_faces, i, j)),
                                     inside ? offset(u_faces, i, source_j) : -1});
    }
  }
  g.v_dry_face_copies.clear();
  for (int j = 1; j <= nj1; ++j) {
    for (int i = 1; i <= ni; ++i) {
      if (!is_dry(h(i, j))) continue;
      bool copies = false;
      int source_i = 0;
      if (!is_dry(h(i + 1, j))) copies = true, source_i = i + 1;
      if (!is_dry(h(i - 1, j))) copies = true, source_i = i - 1;
      if (!copies) continue;  // keeps its own value, 0
      const bool inside = source_i >= 1 && source_i <= ni;
      g.v_dry_face_copies.push_back({static_cast<std::size_t>(offset(v_faces, i, j)),
                                     inside ? offset(v_faces, source_i, j) : -1});
    }
  }
}

// Ghost points that no boundary pass reaches keep their start values in every buffer that
// takes turns with a module array.
void keep_unreached_ghosts(const Table2D& from, std::initializer_list<Table2D*> buffers,
                           std::initializer_list<std::pair<int, int>> points) {
  for (Table2D* b : buffers) {
    for (const auto& [i, j] : points) (*b)(i, j) = from(i, j);
  }
}

// Row j of a field averaged with the state after advection. Meanwhile the gradient rows of
// row j - 1 (gx_previous, gy_previous), which the correction updates next, are asked for
// ahead of use: the correction then finds them in the cache instead of waiting for each
// cache line.
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void average_row(
    double* __restrict f, const double* __restrict saved, const double* gx_previous,
    const double* gy_previous, int i_last) {
  for (int i_chunk = 1; i_chunk <= i_last; i_chunk += prefetch_chunk) {
    const int i_chunk_last = std::min(i_chunk + prefetch_chunk - 1, i_last);
    prefetch_ahead(i_chunk, f, saved, gx_previous, gy_previous);
    for (int i = i_chunk; i <= i_chunk_last; ++i) f[i] = (f[i] + saved[i]) * 0.5;
  }
}

// The end of a step for one field f, in one sweep over its rows: row j is averaged with the
// state after advection (saved), the west and east ghosts of row j (rows up to nj) relax
// towards it, and the gradients of row j - 1, whose neighbours are final by then, are
// corrected; the south ghost row follows row 1, the north ghost row and the correction of
// the last row follow the sweep. Every value sees what it saw when these were three passes
// over all fields (averaging, then the ghost ring, then the correction), so the results are
// the same bit for bit.
void finish_field(Table2D& f, const Table2D& saved, Table2D& fx, Table2D& fy, int i_last,
                  int j_last, const StepScalars& s) {
  for (int j = 1; j <= j_last; ++j) {
    average_row(indexed_row(f, j), indexed_row(saved, j), indexed_row(fx, j - 1),
                indexed_row(fy, j - 1), i_last);
    if (j <= nj) radiate_row_ends(f, saved, i_last, j);
    if (j == 1) radiate_south_row(f, saved, ni);
    if (j >= 2) correct_gradient_row(f, saved, fx, fy, j - 1, i_last, s.dx, s.dy);
  }
  radiate_north_row(f, saved, j_last, ni);
  correct_gradient_row(f, saved, fx, fy, j_last, i_last, s.dx, s.dy);
}

}  // namespace

StepWorkArrays& step_work_arrays() {
  StepCache& cache = step_cache;
  if (cache.work_ni != ni || cache.work_nj != nj) {
    StepWorkArrays& w = cache.work;
    w.eta_saved = node_array();
    w.u_saved = east_face_array();
    w.v_saved = north_face_array();
    w.eta_next = node_array();
    w.u_next = east_face_array();
    w.v_next = north_face_array();
    w.eta_gx_saved = node_array();
    w.eta_gy_saved = node_array();
    w.u_gx_saved = east_face_array();
    w.u_gy_saved = east_face_array();
    w.v_gx_saved = north_face_array();
    w.v_gy_saved = north_face_array();
    cache.work_ni = ni;
    cache.work_nj = nj;
  }
  return cache.work;
}

const StepGeometry& step_geometry() {
  StepCache& cache = step_cache;
  const GeometryKey key{ni, nj, dlon, dlat, time_step_nd, dlayer, damp};
  if (!(key == cache.geometry_key)) {
    build_geometry(cache.geometry);
    cache.geometry_key = key;
  }
  return cache.geometry;
}

void advance_time_step() { advance_time_step(nullptr); }

void advance_time_step(StepPhaseTimes* times) {
  // With `times`, the time since the last mark goes to the phase just done.
  auto last = std::chrono::steady_clock::now();
  const auto mark = [&](StepPhase phase) {
    if (times == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    times->seconds[static_cast<std::size_t>(phase)] +=
        std::chrono::duration<double>(now - last).count();
    last = now;
  };
  StepWorkArrays& work = step_work_arrays();
  const StepGeometry& geometry = step_geometry();
  // The first step of a run starts the open boundaries at the long-wave speed.
  if (model_time == 0.0) set_start_radiation_speeds();

  // Step-start state: eta_prev, u_saved, v_saved and the saved gradients take over the
  // fields; the advection below writes the new interior into the module arrays.
  keep_unreached_ghosts(east_velocity, {&work.u_saved, &work.u_next}, {{ni2, 0}, {ni2, nj1}});
  keep_unreached_ghosts(u_gx, {&work.u_gx_saved}, {{ni2, 0}, {ni2, nj1}});
  keep_unreached_ghosts(u_gy, {&work.u_gy_saved}, {{ni2, 0}, {ni2, nj1}});
  keep_unreached_ghosts(north_velocity, {&work.v_saved, &work.v_next}, {{0, nj1}, {ni1, nj1}});
  keep_unreached_ghosts(v_gx, {&work.v_gx_saved}, {{0, nj1}, {ni1, nj1}});
  keep_unreached_ghosts(v_gy, {&work.v_gy_saved}, {{0, nj1}, {ni1, nj1}});
  std::swap(eta, eta_prev);
  std::swap(east_velocity, work.u_saved);
  std::swap(north_velocity, work.v_saved);
  std::swap(eta_gx, work.eta_gx_saved);
  std::swap(eta_gy, work.eta_gy_saved);
  std::swap(u_gx, work.u_gx_saved);
  std::swap(u_gy, work.u_gy_saved);
  std::swap(v_gx, work.v_gx_saved);
  std::swap(v_gy, work.v_gy_saved);
  mark(StepPhase::ghosts);

  // Advection; all three read the velocities of the step start.
  advect_fields(work, geometry);  // with the ghost ring of the advected arrays
  mark(StepPhase::advection);
  // From here on eta_saved, u_saved and v_saved hold the state after advection.
  std::swap(eta, work.eta_saved);
  std::swap(east_velocity, work.u_saved);
  std::swap(north_velocity, work.v_saved);
  mark(StepPhase::ghosts);

  // Two forward stages of the source terms, averaged with the advected state.
  source_term_stage(work, geometry, true);
  mark(StepPhase::first_stage);
  source_term_stage(work, geometry, false);
  mark(StepPhase::second_stage);
  // Averaging, ghost ring and gradient correction, one sweep per field.
  const StepScalars scalars = step_scalars();
  finish_field(north_velocity, work.v_saved, v_gx, v_gy, ni, nj1, scalars);
  finish_field(east_velocity, work.u_saved, u_gx, u_gy, ni1, nj, scalars);
  finish_field(eta, work.eta_saved, eta_gx, eta_gy, ni, nj, scalars);
  mark(StepPhase::averaging_and_correction);
  radiate_gradients(work);

  update_radiation_speeds();
  model_time = model_time + time_step_nd;
  mark(StepPhase::ghosts);
}

}  // namespace korva
