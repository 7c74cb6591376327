// Element terms of the momentum half step, and the element tables refilled from the node
// state. The work tables of the half steps live here: element tables by list position in
// the available list (or by element number where named), each element's entries next to
// each other (entry index first: the 3 x 3 element matrices as nine entries with (a, b) at
// a + 3 (b - 1), then the list position), and the nodal accumulators.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>

#include "flow2d_state.h"

namespace flow2d {

// The per-element records of the element loops are kept in blocks of `block_width`
// consecutive list positions: within a block, each entry holds its values for the block's
// positions side by side (one cache line), then the next entry. A loop over the list reads
// each entry of eight elements as one line, and arithmetic on the eight elements can run
// side by side on whole lines. Position i (from 1) is lane lane_of(i) of block block_of(i).
inline constexpr int block_shift = 3;
inline constexpr int block_width = 1 << block_shift;
inline constexpr int max_element_blocks = (max_elements + block_width - 1) / block_width;
constexpr int block_of(int i) { return (i - 1) >> block_shift; }
constexpr int lane_of(int i) { return (i - 1) & (block_width - 1); }
// Entry k of list position i in a table of blocks (lane, entry, block). Entries lie
// block_width apart, so the loops reach an element's entries at constant offsets from its
// first one instead of scaling each entry by the table's stride.
inline double& block_entry(Table3D<double>& t, int k, int i) {
#ifdef HYDRO_BOUNDS_CHECK
  (void)t(lane_of(i), k, block_of(i));
#endif
  return (&t(lane_of(i), 0, block_of(i)))[static_cast<std::ptrdiff_t>(block_width) * k];
}
inline const double& block_entry(const Table3D<double>& t, int k, int i) {
#ifdef HYDRO_BOUNDS_CHECK
  (void)t(lane_of(i), k, block_of(i));
#endif
  return (&t(lane_of(i), 0, block_of(i)))[static_cast<std::ptrdiff_t>(block_width) * k];
}

// What the element loops read of the mesh, gathered in the order of the available list into
// one record per list position (the record's entries together), so that a loop over the
// list reads them as one stream instead of one table page per entry. Everything here depends
// only on the mesh and the start-up settings; renewed by renew_available_element_tables
// whenever the available list differs from the one it was gathered for (after a rebuild, at
// most every 100 steps), and cleared with the other work tables at the start of each run.
//
// A record holds only the entries it needs and is laid out by the passes that read it, so
// that each pass touches the fewest groups of eight entries (in a block, eight entries are
// eight whole cache lines): the shape derivatives and mass_plan_area
// (read by every pass) first, then what the averaging adds (friction factor, sizes,
// triple_product_area), then what the diffusion stages add (length scales, mass_bed_area,
// vegetation), and from the next group on the derivative products of the momentum pass.
// The positions of the entries after the shape derivatives, and the record length (whole
// groups), are set at each renewal.
struct AvailableElementTables {
  static constexpr int shape_dx_first = 0;
  static constexpr int shape_dy_first = 3;
  static constexpr int line_length = 8;  // entries in a group

  int count = -1;  // length of the list gathered for; -1: nothing gathered in this run
  Table1D<int> element{1, max_elements};
  // (lane, entry, block), entries 0 to record_length - 1; made anew when the length changes.
  int record_length = 0;
  Table3D<double> blocks;
  double& record(int j, int i) { return block_entry(blocks, j, i); }
  const double& record(int j, int i) const { return block_entry(blocks, j, i); }
  int friction_factor_at = 0;
  int size_x_at = 0;
  int size_y_at = 0;
  int length_scale_x_at = 0;
  int length_scale_y_at = 0;
  int vegetation_resistance_at = 0;
  int vegetation_density_at = 0;
  int vegetation_height_at = 0;
  // Groups of a record that each pass reads (bit k: entries 8k to 8k + 7).
  unsigned averaging_lines = 0;
  unsigned diffusion_lines = 0;
  unsigned momentum_lines = 0;
  unsigned continuity_lines = 0;
  // Record entry of each entry of the integral tables (index = table entry), set with the
  // records: entries that are equal bit for bit in every element of the list (the triangle
  // tables hold few distinct values; the xx and yy derivative products are symmetric) share
  // one record entry, so a record holds about half as many numbers.
  std::array<int, element_integral_count + 1> triple_slot{};
  std::array<int, 10> mass_plan_slot{};
  std::array<int, 10> mass_bed_slot{};
  std::array<int, 10> derivative_xx_slot{};
  std::array<int, 10> derivative_yy_slot{};
  std::array<int, 10> derivative_xy_slot{};
  // The wind force (x, y) at local nodes 1, 2, 3, apart from the record: the wind pass reads
  // nothing else.
  Table2D<double> wind_force{1, 6, 1, max_elements};

  double triple_product_area(int j, int i) const { return record(triple_slot[j], i); }
  double mass_plan_area(int j, int i) const { return record(mass_plan_slot[j], i); }
  double mass_bed_area(int j, int i) const { return record(mass_bed_slot[j], i); }
  double derivative_product_xx(int j, int i) const { return record(derivative_xx_slot[j], i); }
  double derivative_product_yy(int j, int i) const { return record(derivative_yy_slot[j], i); }
  double derivative_product_xy(int j, int i) const { return record(derivative_xy_slot[j], i); }
  double shape_dx(int k, int i) const { return record(shape_dx_first + k - 1, i); }
  double shape_dy(int k, int i) const { return record(shape_dy_first + k - 1, i); }
  double friction_factor(int i) const { return record(friction_factor_at, i); }
  double size_x(int i) const { return record(size_x_at, i); }
  double size_y(int i) const { return record(size_y_at, i); }
  double length_scale_x(int i) const { return record(length_scale_x_at, i); }
  double length_scale_y(int i) const { return record(length_scale_y_at, i); }
  double vegetation_resistance(int i) const { return record(vegetation_resistance_at, i); }
  double vegetation_density(int i) const { return record(vegetation_density_at, i); }
  double vegetation_height(int i) const { return record(vegetation_height_at, i); }
};

struct ElementTerms {
  // The element tables of the half steps by list position, one record per position, laid
  // out so that each pass touches the fewest groups of eight entries: written by
  // compute_element_averages (depth moments, sums and means, drag products, friction
  // velocities, upwind scales, advection and depth-weighted mass matrices) and by
  // compute_element_diffusion (level and depth gradients, effective viscosities and
  // sediment diffusivities). Each table is read and written through its own accessor
  // below: (entry, list position) or (list position). Group 0 (entries 0-7) holds what the
  // continuity pass reads, groups 0-2 what the diffusion stages read, groups 2-3 (entries
  // 19-31) what the momentum pass reads; the sediment diffusivities and the depth-weighted
  // mass, read only with suspended load or vegetation, come last.
  static constexpr int record_length = 48;
  static constexpr unsigned averaging_lines = 0x3f;
  static constexpr unsigned diffusion_lines = 0x07;
  static constexpr unsigned momentum_lines = 0x0c;
  static constexpr unsigned continuity_lines = 0x01;
  // (lane, entry, block)
  Table3D<double> element_blocks{
      0, block_width - 1, 0, record_length - 1, 0, max_element_blocks - 1};
  double& element_record(int k, int i) { return block_entry(element_blocks, k, i); }
  double element_record(int k, int i) const { return block_entry(element_blocks, k, i); }
  double& element_depth_moment(int k, int i) { return element_record(k - 1, i); }
  double element_depth_moment(int k, int i) const { return element_record(k - 1, i); }
  double& element_depth_gradient_x(int i) { return element_record(3, i); }
  double element_depth_gradient_x(int i) const { return element_record(3, i); }
  double& element_depth_gradient_y(int i) { return element_record(4, i); }
  double element_depth_gradient_y(int i) const { return element_record(4, i); }
  double& element_level_gradient_x(int i) { return element_record(5, i); }
  double element_level_gradient_x(int i) const { return element_record(5, i); }
  double& element_level_gradient_y(int i) { return element_record(6, i); }
  double element_level_gradient_y(int i) const { return element_record(6, i); }
  double& element_mean_depth(int i) { return element_record(7, i); }
  double element_mean_depth(int i) const { return element_record(7, i); }
  double& element_node_drag_x(int k, int i) { return element_record(7 + k, i); }
  double element_node_drag_x(int k, int i) const { return element_record(7 + k, i); }
  double& element_node_drag_y(int k, int i) { return element_record(10 + k, i); }
  double element_node_drag_y(int k, int i) const { return element_record(10 + k, i); }
  double& element_friction_velocity_x(int i) { return element_record(14, i); }
  double element_friction_velocity_x(int i) const { return element_record(14, i); }
  double& element_friction_velocity_y(int i) { return element_record(15, i); }
  double element_friction_velocity_y(int i) const { return element_record(15, i); }
  double& element_upwind_scale_x(int i) { return element_record(16, i); }
  double element_upwind_scale_x(int i) const { return element_record(16, i); }
  double& element_upwind_scale_y(int i) { return element_record(17, i); }
  double element_upwind_scale_y(int i) const { return element_record(17, i); }
  double& element_upwind_scale_shear(int i) { return element_record(18, i); }
  double element_upwind_scale_shear(int i) const { return element_record(18, i); }
  double& effective_viscosity_xx(int i) { return element_record(19, i); }
  double effective_viscosity_xx(int i) const { return element_record(19, i); }
  double& effective_viscosity_yy(int i) { return element_record(20, i); }
  double effective_viscosity_yy(int i) const { return element_record(20, i); }
  double& effective_viscosity_shear(int i) { return element_record(21, i); }
  double effective_viscosity_shear(int i) const { return element_record(21, i); }
  double& element_depth_sum(int i) { return element_record(22, i); }
  double element_depth_sum(int i) const { return element_record(22, i); }
  double& element_advection_matrix(int k, int i) { return element_record(22 + k, i); }
  double element_advection_matrix(int k, int i) const { return element_record(22 + k, i); }
  double& sediment_effective_diffusivity_xx(int i) { return element_record(32, i); }
  double sediment_effective_diffusivity_xx(int i) const { return element_record(32, i); }
  double& sediment_effective_diffusivity_yy(int i) { return element_record(33, i); }
  double sediment_effective_diffusivity_yy(int i) const { return element_record(33, i); }
  double& sediment_effective_diffusivity_cross(int i) { return element_record(34, i); }
  double sediment_effective_diffusivity_cross(int i) const { return element_record(34, i); }
  double& element_depth_mass(int k, int i) { return element_record(34 + k, i); }
  double element_depth_mass(int k, int i) const { return element_record(34 + k, i); }
  // The diffusion matrices: the derivative products times the element's depth sum, formed
  // where they are read instead of being stored (the same values, without the traffic).
  double element_diffusion_xx(int j, int i) const {
    return list_tables.derivative_product_xx(j, i) * element_depth_sum(i);
  }
  double element_diffusion_yy(int j, int i) const {
    return list_tables.derivative_product_yy(j, i) * element_depth_sum(i);
  }
  double element_diffusion_xy(int j, int i) const {
    return list_tables.derivative_product_xy(j, i) * element_depth_sum(i);
  }
  // The friction factor g n^2 h^(-1/3) at each local node, (local node, list position), a
  // table of its own: the bed step reads it too.
  Table2D<double> element_node_friction_factor{1, 3, 1, max_elements};
  // The bed friction force (x, y) at each local node, by list position: formed with the
  // diffusion stages, added to the residuals in a pass of its own.
  Table2D<double> element_friction_force{1, 6, 1, max_elements};
  double& element_friction_force_x(int a, int i) { return element_friction_force(2 * a - 1, i); }
  double& element_friction_force_y(int a, int i) { return element_friction_force(2 * a, i); }
  // By element number: the wind force at each node (m3/s2), filled at start-up.
  Table2D<double> element_wind_force_x{1, max_elements, 1, 3};
  Table2D<double> element_wind_force_y{1, max_elements, 1, 3};
  // (list position, local node, class)
  Table3D<double> element_node_concentration{1, max_elements, 1, 3, 1, max_classes};
  // Per node, renewed at the start of each momentum half, one record of two cache lines per
  // node: h^(-1/3) of the depth, the speed, the velocity the drag products were formed with
  // and the drag products (velocity times speed) with the square roots of their sizes, the
  // extremes of the velocity over the node's active node_neighbours (an element's stencil is
  // the union of its nodes' neighbour lists, so its extremes are the extremes of these);
  // then the depth the power was taken of, and 1 once it was taken in this run: a node whose
  // depth is the same bit for bit as at the step before (dry ground) keeps its power instead
  // of taking it again. The averaging takes a node's drag values only where the element's
  // gathered velocity is that same velocity bit for bit, and forms them itself elsewhere.
  // Rows of the step record, in the order above: rows 1-8 fill its first cache line, rows
  // 9-16 its second (the averaging reads the record a line at a time by these rows).
  static constexpr int depth_power_row = 1;
  static constexpr int speed_row = 2;
  static constexpr int drag_velocity_x_row = 3;
  static constexpr int drag_velocity_y_row = 4;
  static constexpr int drag_x_row = 5;
  static constexpr int drag_y_row = 6;
  static constexpr int drag_root_x_row = 7;
  static constexpr int drag_root_y_row = 8;
  static constexpr int velocity_x_max_row = 9;
  static constexpr int velocity_x_min_row = 10;
  static constexpr int velocity_y_max_row = 11;
  static constexpr int velocity_y_min_row = 12;
  static constexpr int power_depth_row = 13;
  static constexpr int power_taken_row = 14;
  Table2D<double> node_step_record{1, 16, 1, max_nodes};
  double& node_depth_power(int n) { return node_step_record(depth_power_row, n); }
  double& node_speed(int n) { return node_step_record(speed_row, n); }
  double& node_drag_velocity_x(int n) { return node_step_record(drag_velocity_x_row, n); }
  double& node_drag_velocity_y(int n) { return node_step_record(drag_velocity_y_row, n); }
  double& node_drag_x(int n) { return node_step_record(drag_x_row, n); }
  double& node_drag_y(int n) { return node_step_record(drag_y_row, n); }
  double& node_drag_root_x(int n) { return node_step_record(drag_root_x_row, n); }
  double& node_drag_root_y(int n) { return node_step_record(drag_root_y_row, n); }
  double& node_velocity_x_max(int n) { return node_step_record(velocity_x_max_row, n); }
  double& node_velocity_x_min(int n) { return node_step_record(velocity_x_min_row, n); }
  double& node_velocity_y_max(int n) { return node_step_record(velocity_y_max_row, n); }
  double& node_velocity_y_min(int n) { return node_step_record(velocity_y_min_row, n); }
  double& node_power_depth(int n) { return node_step_record(power_depth_row, n); }
  double& node_power_taken(int n) { return node_step_record(power_taken_row, n); }
  AvailableElementTables list_tables;
  // Nodal accumulators and masses.
  Table1D<double> momentum_residual_x{1, max_nodes};
  Table1D<double> momentum_residual_y{1, max_nodes};
  // The bed friction's share of the momentum residuals.
  Table1D<double> friction_residual_x{1, max_nodes};
  Table1D<double> friction_residual_y{1, max_nodes};
  Table1D<double> continuity_residual{1, max_nodes};  // m3/s
  Table1D<double> node_depth_mass{1, max_nodes};      // m3
  Table2D<double> suspended_residual{1, max_nodes, 1, max_classes};
};

inline ElementTerms element_terms;

// Optimal-upwind factor xi of a viscosity `nu` and its upwind scale `p`: coth Pe - 1/Pe
// between the band edges, 0 below 0.95 and for zero viscosity, 1 above 15.
inline double upwind_factor(double nu, double p) {
  if (nu == 0.0) return 0.0;
  const double pe = p / nu;
  if (pe <= ninety_five_hundredths) return 0.0;
  if (pe > 15.0) return 1.0;
  const double e = std::exp(pe);
  return (e + 1.0 / e) / (e - 1.0 / e) - 1.0 / pe;
}

// Viscosity plus its optimal-upwind part.
inline double upwind_viscosity(double nu, double p) { return nu + upwind_factor(nu, p) * p; }

// Turbulent viscosity of the simple k-epsilon closure from a friction velocity and a
// length scale; 0 when the dissipation is 0.
inline double k_epsilon_viscosity(double friction_velocity, double length_scale) {
  const double k = static_cast<double>(2.07f) * friction_velocity * friction_velocity;
  const double eps = std::sqrt(k) * static_cast<double>(0.17f) * k / length_scale;
  if (eps == 0.0) return 0.0;
  return eddy_viscosity_constant * k * k / eps;
}

// Fresh work tables at the start of a run.
void reset_element_terms();
// Asks for the records of list position i to be brought into the cache ahead of use
// (nothing beyond the list end); changes no value. `out_lines` and `in_lines` name the
// entries a pass reads of the element record and of the mesh record, eight entries a bit
// (bit k: entries 8k to 8k + 7). A block keeps each entry in a line of its own, so position
// i asks, of each named group of eight, for the line of the entry numbered like its lane:
// over the eight positions of a block every named line is asked for once. The element
// loops ask this many positions ahead (they stride through the records faster than the
// hardware guesses).
inline constexpr int record_prefetch_distance = 8;
// Always inline: a call per element in each element loop would cost about as much as the
// hint, and, not inlined, the function changes nothing the compiler must keep, so the calls
// are dropped with their hints (which they were, in every loop, while it was a plain inline).
[[gnu::always_inline]] inline void prefetch_records(int i, unsigned out_lines, unsigned in_lines) {
  if (i > hydraulics.available_element_count) return;
  const int lane = lane_of(i);
  for (; out_lines != 0; out_lines &= out_lines - 1) {
    const int k = block_width * std::countr_zero(out_lines) + lane;
    __builtin_prefetch(&element_terms.element_record(k, i));
  }
  for (; in_lines != 0; in_lines &= in_lines - 1) {
    const int k = block_width * std::countr_zero(in_lines) + lane;
    __builtin_prefetch(&element_terms.list_tables.record(k, i));
  }
}
// Gathers list_tables for the current available list unless they already hold it.
void renew_available_element_tables();
// Element means of depth, velocity and friction over the available list. Refreshes
// element_node_depth and clears the accumulators first (the step's start), and ends with
// node_depth_mass (cleared with continuity_residual).
void compute_element_averages();
// Diffusion, vegetation and wind terms; calls compute_element_momentum.
void compute_element_diffusion();
// Advection and diffusion residuals of the momentum and suspended load.
void compute_element_momentum();
// element_lumped_area of every element.
void fill_element_lumped_area();
// element_node_level of every element.
void fill_element_node_level();
// element_node_velocity_x and _y over the available list.
void fill_element_node_velocities();
// element_node_concentration over the available list.
void fill_element_node_concentration();

}  // namespace flow2d
