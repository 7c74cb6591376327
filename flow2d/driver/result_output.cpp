// The body of one result record. The displayed water level at an active node is the mean of
// its own level and the mean level of its active neighbours, which smooths the saw-tooth of
// the lumped continuity step; the boundary discharge is the trapezoidal sum of depth times
// speed along the chain.
#include "result_output.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console.h"
#include "discharge_boundaries.h"
#include "neltolib.h"

namespace flow2d {

namespace {

// Entry b-1 names boundary b; there are names for ten boundaries only, which is why the write loop
// below stops at ten.
constexpr const char* discharge_names[10] = {
    "Discharge_Open_Boundary_1", "Discharge_Open_Boundary_2", "Discharge_Open_Boundary_3",
    "Discharg_Opene_Boundary_4", "Discharge_Open_Boundary_5", "Discharge_Open_Boundary_6",
    "Discharge_Open_Boundary_7", "Discharge_Open_Boundary_8", "Discharge_Open_Boundary_9",
    "Discharge_Open_Boundary_10"};

// A result of zero is success. Any other result prints the call, the field name and the code, then
// stops the run, so no later write of the record happens.
void check_write(int ier, const char* call, std::string_view name) {
  if (ier == 0) return;
  console_format("(///' RESULT RECORD ERROR : ',A,' (',A,') RETURNED ',I11)",
                 {std::string(call), std::string(name), std::int64_t{ier}});
  stop_run();
}

// The vector holds one value per node, index 0 for node 1, as every caller in this file builds it.
void write_field(const char* name, const std::vector<double>& values) {
  int ier = 0;
  CG_NELTO_WRITE_SOL_REAL_F(name, values, ier);
  check_write(ier, "CG_NELTO_WRITE_SOL_REAL_F", name);
}

// Magnitude of the nodal velocity, so it is never negative: u = 3, v = -4 gives 5.
double node_speed(int i) {
  const double u = hydraulics.velocity_x(i);
  const double v = hydraulics.velocity_y(i);
  return std::sqrt(u * u + v * v);
}

}  // namespace

DisplayValues display_values(const Table1D<int>& flag) {
  const int nodes = mesh.node_count;
  const NeighbourList& nb = neighbours.node_neighbours;
  DisplayValues out;
  // Nodes not flagged 1 keep 0 in both outputs.
  out.depth.assign(static_cast<std::size_t>(nodes), 0.0);
  out.friction_velocity.assign(static_cast<std::size_t>(nodes), 0.0);
  for (int i = 1; i <= nodes; ++i) {
    if (flag(i) != 1) continue;
    const double h = hydraulics.flow_depth(i);
    const double z = mesh.bed_elevation(i);
    double sum = 0.0;
    int k = 0;
    // The neighbour mean starts at entry 2 of the node's list, while the friction average below
    // starts at entry 1.
    for (int m = 2; m <= nb.count(i); ++m) {
      const int j = nb.list(i, m);
      if (flag(j) != 1) continue;
      sum += hydraulics.flow_depth(j) + mesh.bed_elevation(j);
      ++k;
    }
    double d = h;
    // With no flagged neighbours, or a list shorter than two, the node keeps its own depth.
    // Example: h = 1.0, z = 2.0 and flagged neighbours at levels 3.4 and 3.2 give a mean of 3.3, a
    // smoothed level of 0.5 * (3.0 + 3.3) = 3.15 and d = 1.15, raised to min_depth if lower.
    if (nb.count(i) >= 2 && k > 0) {
      d = std::max(hydraulics.min_depth, 0.5 * (h + z + sum / k) - z);
    }
    out.depth[static_cast<std::size_t>(i - 1)] = d;
  }
  std::vector<double> node_friction(static_cast<std::size_t>(nodes), 0.0);
  for (int m = 1; m <= nodes; ++m) {
    // A flagged node with zero flow depth keeps 0 here yet still counts in k below, so it pulls
    // its neighbours' average down.
    if (flag(m) != 1 || hydraulics.flow_depth(m) == 0.0) continue;
    const double n = geometry.node_manning_n(m);
    const double d = out.depth[static_cast<std::size_t>(m - 1)];
    // Uses the smoothed depth, not the raw one. Example: g = 9.81, n = 0.03, D = 1 m give
    // sqrt(0.00883) = 0.094, times a speed of 1 m/s.
    node_friction[static_cast<std::size_t>(m - 1)] =
        std::sqrt(gravity * n * n * std::pow(d, -one_third)) * hydraulics.speed(m);
  }
  for (int i = 1; i <= nodes; ++i) {
    if (flag(i) != 1) continue;
    double sum = 0.0;
    int k = 0;
    for (int m = 1; m <= nb.count(i); ++m) {
      const int j = nb.list(i, m);
      if (flag(j) != 1) continue;
      sum += node_friction[static_cast<std::size_t>(j - 1)];
      ++k;
    }
    out.friction_velocity[static_cast<std::size_t>(i - 1)] = k > 0 ? sum / k : 0.0;
  }
  return out;
}

double boundary_discharge(int b, const std::vector<double>& depth) {
  const OpenBoundaries& ob = open_boundaries;
  const int n = ob.open_boundary_node_count(b);
  // The share of segment s is a quarter of its length times the sum of its two end depths; the
  // segment counts only when both ends are active.
  auto segment = [&](int s) {
    const int p = ob.open_boundary_nodes(b, s);
    const int q = ob.open_boundary_nodes(b, s + 1);
    const bool active = hydraulics.active_node_flag(p) == 1 && hydraulics.active_node_flag(q) == 1;
    const double share =
        0.25 * geometry.open_boundary_segment_length(b, s) *
        (depth[static_cast<std::size_t>(p - 1)] + depth[static_cast<std::size_t>(q - 1)]);
    return std::pair{active, share};
  };
  double q_sum = 0.0;
  // The two passes multiply each share by the speed at one end and then at the other, so a segment
  // adds its length times mean depth times mean speed. Example: length 10, depths 1 and 2, speeds
  // 0.5 and 1.5 give a share of 7.5 and 7.5 * 1.5 + 7.5 * 0.5 = 15 = 10 * 1.5 * 1.0. A chain of
  // fewer than two nodes gives 0.
  for (int s = 1; s <= n - 1; ++s) {
    const auto [active, share] = segment(s);
    if (active) q_sum += share * node_speed(ob.open_boundary_nodes(b, s + 1));
  }
  for (int s = n - 1; s >= 1; --s) {
    const auto [active, share] = segment(s);
    if (active) q_sum += share * node_speed(ob.open_boundary_nodes(b, s));
  }
  return q_sum;
}

void write_solution_results() {
  const int nodes = mesh.node_count;
  const std::size_t size = static_cast<std::size_t>(nodes);
  int ier = 0;
  CG_NELTO_WRITE_SOL_TIME_F(run_control.current_time, ier);
  check_write(ier, "CG_NELTO_WRITE_SOL_TIME_F", "time");

  // Computed once: the same smoothed depths feed the boundary discharges and the depth, level and
  // flux fields.
  const DisplayValues display = display_values(hydraulics.active_node_flag);
  const int boundaries = open_boundaries.open_boundary_count;
  // Index 0 is unused so boundary b sits at index b.
  std::vector<double> discharge(static_cast<std::size_t>(boundaries) + 1, 0.0);
  for (int b = 1; b <= boundaries; ++b) {
    // A discharge that no wet section of its boundary can carry enters at the wet nodes just
    // inside it while the boundary nodes stand still: the record shows what entered.
    const std::optional<double> inside = discharge_entering_inside(b);
    discharge[static_cast<std::size_t>(b)] =
        inside ? std::abs(*inside) : boundary_discharge(b, display.depth);
  }
  for (int b = 1; b <= std::min(boundaries, 10); ++b) {
    CG_NELTO_WRITE_SOL_BASEITERATIVE_REAL_F(discharge_names[b - 1],
                                            discharge[static_cast<std::size_t>(b)], ier);
    check_write(ier, "CG_NELTO_WRITE_SOL_BASEITERATIVE_REAL_F", discharge_names[b - 1]);
  }

  // One buffer serves every field; fill overwrites each entry, so no value from the previous field
  // survives.
  std::vector<double> field(size, 0.0);
  auto fill = [&](auto value) {
    for (int i = 1; i <= nodes; ++i) field[static_cast<std::size_t>(i - 1)] = value(i);
  };
  auto depth = [&](int i) { return display.depth[static_cast<std::size_t>(i - 1)]; };
  fill([](int i) { return sediment.initial_bed_elevation(i); });
  write_field("Initial Elevation (m)", field);
  // Level from the smoothed depth, so the shown surface is the averaged one, not the raw one.
  fill([&](int i) { return depth(i) + mesh.bed_elevation(i); });
  write_field("Water surface elevation (m)", field);
  write_field("Depth (m)", display.depth);
  fill([](int i) { return hydraulics.velocity_x(i); });
  write_field("Velocity (m_s)_X", field);
  fill([](int i) { return hydraulics.velocity_y(i); });
  write_field("Velocity (m_s)_Y", field);
  // Unit discharge: smoothed depth times speed magnitude.
  fill([&](int i) { return depth(i) * node_speed(i); });
  write_field("Flux (m**2_s)", field);
  write_field("Friction velocity (m_s)", display.friction_velocity);
  // The bed fields need switch slot 13 set to 1, and the suspended-load field below needs slot 12
  // as well; otherwise the record ends here.
  if (run_control.switch_table(13) != 1) return;

  fill([](int i) { return mesh.bed_elevation(i); });
  write_field("Elevation (m)", field);
  fill([](int i) { return sediment.bed_change(i); });
  write_field("Elevation change (m)", field);
  // The factor 1e6 turns m**2/s into the mm**2/s of the field name.
  fill([](int i) { return sediment.bedload_x(i) * 1e6; });
  write_field("Bedload (mm**2_s)_X", field);
  fill([](int i) { return sediment.bedload_y(i) * 1e6; });
  write_field("Bedload (mm**2_s)_Y", field);
  // Sum over classes of layer-1 fraction times diameter, in metres after
  // derive_sediment_constants, then times 1000. Example: fractions 0.5 and 0.5 of 0.001 m and
  // 0.003 m give 0.002 m, shown as 2 mm.
  fill([](int i) {
    double sum = 0.0;
    for (int k = 1; k <= sediment.class_count; ++k) {
      sum += sediment.layer_fraction(i, k, 1) * sediment.grain_diameter(k);
    }
    return 1000.0 * sum;
  });
  write_field("Central grain diameter (mm)", field);
  fill([](int i) { return sediment.near_bed_velocity_x(i); });
  write_field("Vel(bottom) (m_s)_X", field);
  fill([](int i) { return sediment.near_bed_velocity_y(i); });
  write_field("Vel(bottom) (m_s)_Y", field);
  if (run_control.switch_table(12) != 1) return;
  fill([](int i) { return sediment.total_suspended_concentration(i); });
  write_field("Suspended load", field);
}

}  // namespace flow2d
