// Element terms of the momentum half step: Galerkin weights on linear triangles over the
// available elements, in list order. Each term is its own pass, so that the nodal sums
// add the terms in a fixed order (pressure, friction, wind, vegetation, then advection and
// stresses).
// The per-step loops are also compiled for AVX2 and AVX-512 and the variant is chosen at run
// time; each operation is rounded the same way on every variant (no contraction into fused
// multiply-adds), so the results do not depend on the machine.
#include "element_terms.h"
#include "lanes.h"
#include "suspended_load.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace flow2d {

namespace {

bool switch_on(int slot) { return run_control.switch_table(slot) == 1; }

// Entry (a, b) of a 3 x 3 element matrix.
constexpr int entry(int a, int b) { return a + 3 * (b - 1); }

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

int list_node(int i, int k) {
  const AvailableElements& av = hydraulics.available_elements;
  return k == 1 ? av.node1(i) : (k == 2 ? av.node2(i) : av.node3(i));
}

// The highest list position of element_node_depth (of element_node_velocity_x and _y) that
// may hold a non-zero value: only the two routines below write these tables, and a run starts
// with them as zero pages, so the positions past it hold 0 and need no clearing when the list
// gets shorter.
int depth_positions_filled = 0;
int velocity_positions_filled = 0;

// Momentum half steps 1 and 2: element depths of the available list, accumulators cleared.
void refresh_element_depths() {
  ElementWork& w = element_work;
  ElementTerms& t = element_terms;
  const HydraulicState& h = hydraulics;
  // Positions past the list end hold 0; those before it are all written below.
  for (int k = 1; k <= 3; ++k)
    for (int i = h.available_element_count + 1; i <= depth_positions_filled; ++i) {
      w.element_node_depth(i, k) = 0.0;
    }
  depth_positions_filled = h.available_element_count;
  for (int i = 1; i <= h.available_element_count; ++i) {
    w.element_node_depth(i, 1) = h.flow_depth(h.available_elements.node1(i));
    w.element_node_depth(i, 2) = h.flow_depth(h.available_elements.node2(i));
    w.element_node_depth(i, 3) = h.flow_depth(h.available_elements.node3(i));
  }
  for (int q = 1; q <= sediment.class_count; ++q)
    for (int n = 1; n <= mesh.node_count; ++n) t.suspended_residual(n, q) = 0.0;
  for (int n = 1; n <= mesh.node_count; ++n) {
    t.momentum_residual_x(n) = 0.0;
    t.momentum_residual_y(n) = 0.0;
    t.friction_residual_x(n) = 0.0;
    t.friction_residual_y(n) = 0.0;
  }
}

// Per node, once per step: h^(-1/3), the speed, and the velocity extremes over the active
// neighbours (the same values the element loops would take over each element's stencil).
void compute_node_step_values() {
  ElementTerms& t = element_terms;
  const HydraulicState& h = hydraulics;
  const NeighbourList& around = neighbours.node_neighbours;
  for (int n = 1; n <= mesh.node_count; ++n) {
    const double depth = h.flow_depth(n);
    if (t.node_power_taken(n) != 1.0 || !same_bits(depth, t.node_power_depth(n))) {
      t.node_depth_power(n) = std::pow(depth, -one_third);
      t.node_power_depth(n) = depth;
      t.node_power_taken(n) = 1.0;
    }
    const double s = h.speed(n);
    const double dx = h.velocity_x(n) * s;
    const double dy = h.velocity_y(n) * s;
    t.node_speed(n) = s;
    t.node_drag_velocity_x(n) = h.velocity_x(n);
    t.node_drag_velocity_y(n) = h.velocity_y(n);
    t.node_drag_x(n) = dx;
    t.node_drag_y(n) = dy;
    t.node_drag_root_x(n) = std::sqrt(std::abs(dx));
    t.node_drag_root_y(n) = std::sqrt(std::abs(dy));
    // The list table keeps entry m of consecutive nodes together, one stream per entry:
    // ask for each stream's line of the nodes `ahead` on, once per line.
    constexpr int ahead = 64;
    if (n % 16 == 0 && n + ahead <= mesh.node_count) {
      for (int m = 1; m <= around.count(n); ++m) __builtin_prefetch(&around.list(n + ahead, m));
    }
    double u_max = -999999.875;
    double u_min = 999999.875;
    double v_max = -999999.875;
    double v_min = 999999.875;
    for (int m = 1; m <= around.count(n); ++m) {
      const int k = around.list(n, m);
      if (h.active_node_flag(k) != 1) continue;
      u_max = std::max(u_max, h.velocity_x(k));
      u_min = std::min(u_min, h.velocity_x(k));
      v_max = std::max(v_max, h.velocity_y(k));
      v_min = std::min(v_min, h.velocity_y(k));
    }
    t.node_velocity_x_max(n) = u_max;
    t.node_velocity_x_min(n) = u_min;
    t.node_velocity_y_max(n) = v_max;
    t.node_velocity_y_min(n) = v_min;
  }
}

// Whether list_tables were gathered for the current available list.
bool list_tables_current() {
  const AvailableElementTables& c = element_terms.list_tables;
  const HydraulicState& h = hydraulics;
  if (c.count != h.available_element_count) return false;
  for (int i = 1; i <= c.count; ++i) {
    if (c.element(i) != h.available_elements.element(i)) return false;
  }
  return true;
}

// Record entries of the `entries` entries of an integral table (element, entry) over the
// current list, from record entry `first` on, into slot[1..entries]: an entry equal bit for
// bit to an earlier one in every element of the list takes that one's record entry; if the
// first element's equal entries differ in some other element, every entry gets its own.
// Returns the next free record entry.
int share_slots(const Table2D<double>& table, int entries, int first, int* slot) {
  const HydraulicState& h = hydraulics;
  std::array<int, element_integral_count + 1> earlier{};  // the entry each one repeats
  for (int j = 1; j <= entries; ++j) earlier[j] = j;
  if (h.available_element_count >= 1) {
    const int e1 = h.available_elements.element(1);
    for (int j = 2; j <= entries; ++j) {
      for (int k = 1; k < j; ++k) {
        if (earlier[k] == k && same_bits(table(e1, k), table(e1, j))) {
          earlier[j] = k;
          break;
        }
      }
    }
  }
  bool shared = true;
  for (int i = 1; i <= h.available_element_count && shared; ++i) {
    const int e = h.available_elements.element(i);
    for (int j = 1; j <= entries && shared; ++j)
      shared = same_bits(table(e, earlier[j]), table(e, j));
  }
  int next = first;
  for (int j = 1; j <= entries; ++j) {
    if (!shared) earlier[j] = j;
    slot[j] = earlier[j] == j ? next++ : slot[earlier[j]];
  }
  return next;
}

}  // namespace

void renew_available_element_tables() {
  if (list_tables_current()) return;
  using Record = AvailableElementTables;
  AvailableElementTables& c = element_terms.list_tables;
  const HydraulicState& h = hydraulics;
  const BoundaryTables& bt = boundary_tables;
  const ElementGeometry& g = geometry;
  const ElementTerms& t = element_terms;
  c.count = h.available_element_count;
  for (int i = 1; i <= c.count; ++i) c.element(i) = h.available_elements.element(i);

  // Record entries, in the order the passes read them: the shape derivatives and
  // mass_plan_area (every pass), the averaging's own entries, the diffusion stages' own,
  // and from the next cache line on the momentum pass's derivative products.
  int next = Record::shape_dy_first + 3;
  next = share_slots(bt.mass_plan_area, 9, next, c.mass_plan_slot.data());
  const int continuity_end = next;
  c.friction_factor_at = next++;
  c.size_x_at = next++;
  c.size_y_at = next++;
  next = share_slots(bt.triple_product_area, element_integral_count, next, c.triple_slot.data());
  const int averaging_end = next;
  c.length_scale_x_at = next++;
  c.length_scale_y_at = next++;
  next = share_slots(bt.mass_bed_area, 9, next, c.mass_bed_slot.data());
  c.vegetation_resistance_at = next++;
  c.vegetation_density_at = next++;
  c.vegetation_height_at = next++;
  const int diffusion_end = next;
  const auto lines_up_to = [](int end) {  // the lines of entries 0 to end - 1
    return (1u << ((end + Record::line_length - 1) / Record::line_length)) - 1u;
  };
  const auto line_of = [](int entry) { return 1u << (entry / Record::line_length); };
  next = (next + Record::line_length - 1) / Record::line_length * Record::line_length;
  const int momentum_first = next;
  next = share_slots(bt.derivative_product_xx, 9, next, c.derivative_xx_slot.data());
  next = share_slots(bt.derivative_product_yy, 9, next, c.derivative_yy_slot.data());
  next = share_slots(bt.derivative_product_xy, 9, next, c.derivative_xy_slot.data());
  const int length = (next + Record::line_length - 1) / Record::line_length * Record::line_length;
  c.continuity_lines = lines_up_to(continuity_end);
  c.averaging_lines = lines_up_to(averaging_end);
  c.diffusion_lines = lines_up_to(Record::shape_dy_first + 3);
  for (int j = 1; j <= 9; ++j) c.diffusion_lines |= line_of(c.mass_bed_slot[j]);
  for (int j = averaging_end; j < diffusion_end; ++j) c.diffusion_lines |= line_of(j);
  c.momentum_lines = lines_up_to(length) & ~lines_up_to(momentum_first);
  if (c.record_length != length) {
    c.record_length = length;
    c.blocks = Table3D<double>{0, block_width - 1, 0, length - 1, 0, max_element_blocks - 1};
  }

  for (int i = 1; i <= c.count; ++i) {
    const int e = c.element(i);
    // Shared entries are written once for each entry that shares them, with the same value.
    for (int j = 1; j <= element_integral_count; ++j) {
      c.record(c.triple_slot[j], i) = bt.triple_product_area(e, j);
    }
    for (int j = 1; j <= 9; ++j) {
      c.record(c.mass_plan_slot[j], i) = bt.mass_plan_area(e, j);
      c.record(c.mass_bed_slot[j], i) = bt.mass_bed_area(e, j);
      c.record(c.derivative_xx_slot[j], i) = bt.derivative_product_xx(e, j);
      c.record(c.derivative_yy_slot[j], i) = bt.derivative_product_yy(e, j);
      c.record(c.derivative_xy_slot[j], i) = bt.derivative_product_xy(e, j);
    }
    for (int k = 1; k <= 3; ++k) {
      c.record(Record::shape_dx_first + k - 1, i) = g.shape_dx(e, k);
      c.record(Record::shape_dy_first + k - 1, i) = g.shape_dy(e, k);
      c.wind_force(2 * k - 1, i) = t.element_wind_force_x(e, k);
      c.wind_force(2 * k, i) = t.element_wind_force_y(e, k);
    }
    c.record(c.friction_factor_at, i) = g.element_friction_factor(e);
    c.record(c.size_x_at, i) = g.element_size_x(e);
    c.record(c.size_y_at, i) = g.element_size_y(e);
    c.record(c.length_scale_x_at, i) = g.element_length_scale_x(e);
    c.record(c.length_scale_y_at, i) = g.element_length_scale_y(e);
    c.record(c.vegetation_resistance_at, i) = g.element_vegetation_resistance(e);
    c.record(c.vegetation_density_at, i) = g.element_vegetation_density(e);
    c.record(c.vegetation_height_at, i) = g.element_vegetation_height(e);
  }
}

void reset_element_terms() { element_terms = ElementTerms{}; }

namespace {

// Whether a lane mask holds in every lane.
[[gnu::always_inline]] inline bool all_lanes(const LaneBits& m) {
  std::int64_t all = -1;
  for (int l = 0; l < block_width; ++l) all &= m[l];
  return all == -1;
}

// Eight rows of eight values turned into eight columns: row[l][j] becomes row[j][l]. Each
// value is moved, not computed, so the bits are the ones loaded.
[[gnu::always_inline]] inline void transpose_lanes(Lanes (&row)[block_width]) {
  using Order = std::int64_t __attribute__((vector_size(block_width * sizeof(double))));
  constexpr Order even{0, 8, 2, 10, 4, 12, 6, 14};
  constexpr Order odd{1, 9, 3, 11, 5, 13, 7, 15};
  constexpr Order pairs_low{0, 1, 8, 9, 4, 5, 12, 13};
  constexpr Order pairs_high{2, 3, 10, 11, 6, 7, 14, 15};
  constexpr Order halves_low{0, 1, 2, 3, 8, 9, 10, 11};
  constexpr Order halves_high{4, 5, 6, 7, 12, 13, 14, 15};
  Lanes a[block_width], b[block_width];
  for (int l = 0; l < block_width; l += 2) {
    a[l] = __builtin_shuffle(row[l], row[l + 1], even);
    a[l + 1] = __builtin_shuffle(row[l], row[l + 1], odd);
  }
  for (int l = 0; l < block_width; l += 4) {
    b[l] = __builtin_shuffle(a[l], a[l + 2], pairs_low);           // values 0 and 4
    b[l + 1] = __builtin_shuffle(a[l + 1], a[l + 3], pairs_low);   // 1 and 5
    b[l + 2] = __builtin_shuffle(a[l], a[l + 2], pairs_high);      // 2 and 6
    b[l + 3] = __builtin_shuffle(a[l + 1], a[l + 3], pairs_high);  // 3 and 7
  }
  for (int j = 0; j < 4; ++j) {
    row[j] = __builtin_shuffle(b[j], b[j + 4], halves_low);
    row[j + 4] = __builtin_shuffle(b[j], b[j + 4], halves_high);
  }
}

// Row r of a node's step record within the cache line the averaging loads it with (rows 1-8
// the first line, 9-16 the second).
constexpr int row_in_line(int r) { return (r - 1) % block_width; }
using Terms = ElementTerms;
static_assert(std::max({Terms::depth_power_row, Terms::speed_row, Terms::drag_velocity_x_row,
                        Terms::drag_velocity_y_row, Terms::drag_x_row, Terms::drag_y_row,
                        Terms::drag_root_x_row, Terms::drag_root_y_row}) <= block_width &&
                  std::min({Terms::velocity_x_max_row, Terms::velocity_x_min_row,
                            Terms::velocity_y_max_row, Terms::velocity_y_min_row}) > block_width &&
                  std::max({Terms::velocity_x_max_row, Terms::velocity_x_min_row,
                            Terms::velocity_y_max_row, Terms::velocity_y_min_row}) <=
                      2 * block_width,
              "the averaging reads the power, speed and drag values from the first line of a "
              "node's step record and the velocity extremes from its second");

// How many list positions ahead the averaging asks for the lines of element_node_depth and
// element_node_velocity_x and _y.
constexpr int work_prefetch_distance = 4 * block_width;
// How many list positions ahead the averaging asks for the step records of the nodes.
constexpr int node_prefetch_distance = 2 * block_width;

}  // namespace

[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void
compute_element_averages() {
  refresh_element_depths();
  renew_available_element_tables();
  compute_node_step_values();
  ElementTerms& t = element_terms;
  const AvailableElementTables& c = t.list_tables;
  const ElementWork& w = element_work;
  const HydraulicState& h = hydraulics;
  const int count = h.available_element_count;

  // The element averaging adds each element's share to node_depth_mass (the integral of N_n h
  // over the wet domain), cleared here with continuity_residual. The element tables of the
  // six stages depend only on the element's own entries, and node_depth_mass takes nothing
  // else, so all runs element by element with the sums in list order.
  for (int n = 1; n <= mesh.node_count; ++n) {
    t.continuity_residual(n) = 0.0;
    t.node_depth_mass(n) = 0.0;
  }
  const unsigned out_lines = ElementTerms::averaging_lines;
  const unsigned in_lines = c.averaging_lines;
  // Whole blocks: eight elements side by side, each element's depth-weighted mass then added
  // to its nodes in list order; the positions after the last whole block one by one.
  const int in_blocks = count / block_width * block_width;
  for (int i0 = 1; i0 <= in_blocks; i0 += block_width) {
    for (int l = 0; l < block_width; ++l) {
      prefetch_records(i0 + l + record_prefetch_distance, out_lines, in_lines);
    }
    // The element tables of the nodal values, a few blocks ahead: nine streams of lines.
    if (i0 + work_prefetch_distance <= count) {
      for (int k = 1; k <= 3; ++k) {
        __builtin_prefetch(&w.element_node_depth(i0 + work_prefetch_distance, k));
        __builtin_prefetch(&w.element_node_velocity_x(i0 + work_prefetch_distance, k));
        __builtin_prefetch(&w.element_node_velocity_y(i0 + work_prefetch_distance, k));
      }
    }
    // The step records of the nodes of a block ahead: 24 nodes' records from all over the
    // node tables, which the hardware cannot guess.
    if (i0 + node_prefetch_distance + block_width - 1 <= count) {
      for (int k = 1; k <= 3; ++k) {
        for (int l = 0; l < block_width; ++l) {
          const int n = list_node(i0 + node_prefetch_distance + l, k);
          __builtin_prefetch(&t.node_step_record(1, n));
          __builtin_prefetch(&t.node_step_record(9, n));
        }
      }
    }
    // The block's nodes, and their step records a line at a time, turned so that each row
    // holds one value of the record across the lanes.
    int node[4][block_width];
    for (int k = 1; k <= 3; ++k) {
      for (int l = 0; l < block_width; ++l) node[k][l] = list_node(i0 + l, k);
    }
    Lanes first_line[4][block_width], second_line[4][block_width];
    for (int k = 1; k <= 3; ++k) {
      for (int l = 0; l < block_width; ++l) {
        first_line[k][l] = load_lanes(&t.node_step_record(1, node[k][l]));
        second_line[k][l] = load_lanes(&t.node_step_record(9, node[k][l]));
      }
      transpose_lanes(first_line[k]);
      transpose_lanes(second_line[k]);
    }
    Lanes d[4], u[4], v[4], mass[10];
    for (int k = 1; k <= 3; ++k) {
      d[k] = load_lanes(&w.element_node_depth(i0, k));
      u[k] = load_lanes(&w.element_node_velocity_x(i0, k));
      v[k] = load_lanes(&w.element_node_velocity_y(i0, k));
    }
    // 1. Drag products, depth sums and friction factors.
    const Lanes friction = load_lanes(&c.record(c.friction_factor_at, i0));
    Lanes fv_x{};
    Lanes fv_y{};
    for (int k = 1; k <= 3; ++k) {
      const Lanes(&record)[block_width] = first_line[k];
      const Lanes power = record[row_in_line(ElementTerms::depth_power_row)];
      const Lanes speed = record[row_in_line(ElementTerms::speed_row)];
      const Lanes drag_u = record[row_in_line(ElementTerms::drag_velocity_x_row)];
      const Lanes drag_v = record[row_in_line(ElementTerms::drag_velocity_y_row)];
      const Lanes node_dx = record[row_in_line(ElementTerms::drag_x_row)];
      const Lanes node_dy = record[row_in_line(ElementTerms::drag_y_row)];
      const Lanes node_root_x = record[row_in_line(ElementTerms::drag_root_x_row)];
      const Lanes node_root_y = record[row_in_line(ElementTerms::drag_root_y_row)];
      // The node's values where the element's velocity is the node's bit for bit, else
      // formed here as the node would form them.
      const LaneBits taken = same_bits_lanes(u[k], drag_u) & same_bits_lanes(v[k], drag_v);
      Lanes dx = node_dx;
      Lanes dy = node_dy;
      Lanes root_x = node_root_x;
      Lanes root_y = node_root_y;
      if (!all_lanes(taken)) {
        const Lanes formed_x = u[k] * speed;
        const Lanes formed_y = v[k] * speed;
        dx = select_lanes(taken, node_dx, formed_x);
        dy = select_lanes(taken, node_dy, formed_y);
        root_x = select_lanes(taken, node_root_x, sqrt_lanes(abs_lanes(formed_x)));
        root_y = select_lanes(taken, node_root_y, sqrt_lanes(abs_lanes(formed_y)));
      }
      store_lanes(&t.element_node_drag_x(k, i0), dx);
      store_lanes(&t.element_node_drag_y(k, i0), dy);
      const Lanes f = friction * power;
      for (int l = 0; l < block_width; ++l) t.element_node_friction_factor(k, i0 + l) = f[l];
      const Lanes root_f = sqrt_lanes(f);
      fv_x += root_f * root_x;
      fv_y += root_f * root_y;
    }
    const Lanes sum = d[1] + d[2] + d[3];
    store_lanes(&t.element_depth_sum(i0), sum);
    store_lanes(&t.element_mean_depth(i0), sum * one_third);
    store_lanes(&t.element_friction_velocity_x(i0), fv_x * one_third);
    store_lanes(&t.element_friction_velocity_y(i0), fv_y * one_third);
    // 2. Depth moments.
    for (int a = 1; a <= 3; ++a) {
      store_lanes(&t.element_depth_moment(a, i0),
                  load_lanes(&c.record(c.mass_plan_slot[entry(a, 1)], i0)) * d[1] +
                      load_lanes(&c.record(c.mass_plan_slot[entry(a, 2)], i0)) * d[2] +
                      load_lanes(&c.record(c.mass_plan_slot[entry(a, 3)], i0)) * d[3]);
    }
    // 3. Depth-weighted mass.
    for (int j = 1; j <= 9; ++j) {
      mass[j] = load_lanes(&c.record(c.triple_slot[j], i0)) * d[1] +
                load_lanes(&c.record(c.triple_slot[j + 9], i0)) * d[2] +
                load_lanes(&c.record(c.triple_slot[j + 18], i0)) * d[3];
      store_lanes(&t.element_depth_mass(j, i0), mass[j]);
    }
    Lanes node_share[4];
    for (int a = 1; a <= 3; ++a) {
      node_share[a] = mass[entry(a, 1)] + mass[entry(a, 2)] + mass[entry(a, 3)];
    }
    for (int l = 0; l < block_width; ++l) {
      for (int a = 1; a <= 3; ++a) t.node_depth_mass(node[a][l]) += node_share[a][l];
    }
    // 4. Advection matrix.
    for (int b = 1; b <= 3; ++b) {
      Lanes gd[4];
      const Lanes sx = load_lanes(&c.record(c.shape_dx_first + b - 1, i0));
      const Lanes sy = load_lanes(&c.record(c.shape_dy_first + b - 1, i0));
      for (int k = 1; k <= 3; ++k) gd[k] = u[k] * sx + v[k] * sy;
      for (int a = 1; a <= 3; ++a) {
        store_lanes(
            &t.element_advection_matrix(entry(a, b), i0),
            mass[entry(a, 1)] * gd[1] + mass[entry(a, 2)] * gd[2] + mass[entry(a, 3)] * gd[3]);
      }
    }
    // 5. Diffusion tables: formed where they are read (element_diffusion_xx, _yy, _xy).
    // 6. Upwind scales from the velocity spread over the active nodes of the stencil.
    Lanes u_max = every_lane(-999999.875);
    Lanes u_min = every_lane(999999.875);
    Lanes v_max = every_lane(-999999.875);
    Lanes v_min = every_lane(999999.875);
    for (int k = 1; k <= 3; ++k) {
      u_max = max_lanes(u_max, second_line[k][row_in_line(ElementTerms::velocity_x_max_row)]);
      u_min = min_lanes(u_min, second_line[k][row_in_line(ElementTerms::velocity_x_min_row)]);
      v_max = max_lanes(v_max, second_line[k][row_in_line(ElementTerms::velocity_y_max_row)]);
      v_min = min_lanes(v_min, second_line[k][row_in_line(ElementTerms::velocity_y_min_row)]);
    }
    const Lanes px = abs_lanes(u_max - u_min) * load_lanes(&c.record(c.size_x_at, i0));
    const Lanes py = abs_lanes(v_max - v_min) * load_lanes(&c.record(c.size_y_at, i0));
    store_lanes(&t.element_upwind_scale_x(i0), px);
    store_lanes(&t.element_upwind_scale_y(i0), py);
    store_lanes(&t.element_upwind_scale_shear(i0), min_lanes(px, py) * single_0_1);
  }
  for (int i = in_blocks + 1; i <= count; ++i) {
    prefetch_records(i + record_prefetch_distance, out_lines, in_lines);
    // The element's nodal values, taken into locals once.
    double d[4], u[4], v[4], mass[10];
    for (int k = 1; k <= 3; ++k) {
      d[k] = w.element_node_depth(i, k);
      u[k] = w.element_node_velocity_x(i, k);
      v[k] = w.element_node_velocity_y(i, k);
    }
    // 1. Drag products, depth sums and friction factors.
    double fv_x = 0.0;
    double fv_y = 0.0;
    for (int k = 1; k <= 3; ++k) {
      const int n = list_node(i, k);
      double dx, dy, root_x, root_y;
      if (same_bits(u[k], t.node_drag_velocity_x(n)) &&
          same_bits(v[k], t.node_drag_velocity_y(n))) {
        dx = t.node_drag_x(n);
        dy = t.node_drag_y(n);
        root_x = t.node_drag_root_x(n);
        root_y = t.node_drag_root_y(n);
      } else {
        dx = u[k] * t.node_speed(n);
        dy = v[k] * t.node_speed(n);
        root_x = std::sqrt(std::abs(dx));
        root_y = std::sqrt(std::abs(dy));
      }
      t.element_node_drag_x(k, i) = dx;
      t.element_node_drag_y(k, i) = dy;
      const double f = c.friction_factor(i) * t.node_depth_power(n);
      t.element_node_friction_factor(k, i) = f;
      const double root_f = std::sqrt(f);
      fv_x += root_f * root_x;
      fv_y += root_f * root_y;
    }
    const double sum = d[1] + d[2] + d[3];
    t.element_depth_sum(i) = sum;
    t.element_mean_depth(i) = sum * one_third;
    t.element_friction_velocity_x(i) = fv_x * one_third;
    t.element_friction_velocity_y(i) = fv_y * one_third;
    // 2. Depth moments.
    for (int a = 1; a <= 3; ++a) {
      t.element_depth_moment(a, i) = c.mass_plan_area(entry(a, 1), i) * d[1] +
                                     c.mass_plan_area(entry(a, 2), i) * d[2] +
                                     c.mass_plan_area(entry(a, 3), i) * d[3];
    }
    // 3. Depth-weighted mass.
    for (int j = 1; j <= 9; ++j) {
      mass[j] = c.triple_product_area(j, i) * d[1] + c.triple_product_area(j + 9, i) * d[2] +
                c.triple_product_area(j + 18, i) * d[3];
      t.element_depth_mass(j, i) = mass[j];
    }
    for (int a = 1; a <= 3; ++a) {
      t.node_depth_mass(list_node(i, a)) +=
          mass[entry(a, 1)] + mass[entry(a, 2)] + mass[entry(a, 3)];
    }
    // 4. Advection matrix.
    for (int b = 1; b <= 3; ++b) {
      double gd[4];
      const double sx = c.shape_dx(b, i);
      const double sy = c.shape_dy(b, i);
      for (int k = 1; k <= 3; ++k) gd[k] = u[k] * sx + v[k] * sy;
      for (int a = 1; a <= 3; ++a) {
        t.element_advection_matrix(entry(a, b), i) =
            mass[entry(a, 1)] * gd[1] + mass[entry(a, 2)] * gd[2] + mass[entry(a, 3)] * gd[3];
      }
    }
    // 5. Diffusion tables: formed where they are read (element_diffusion_xx, _yy, _xy).
    // 6. Upwind scales from the velocity spread over the active nodes of the stencil.
    double u_max = -999999.875;
    double u_min = 999999.875;
    double v_max = -999999.875;
    double v_min = 999999.875;
    for (int k = 1; k <= 3; ++k) {
      const int n = list_node(i, k);
      u_max = std::max(u_max, t.node_velocity_x_max(n));
      u_min = std::min(u_min, t.node_velocity_x_min(n));
      v_max = std::max(v_max, t.node_velocity_y_max(n));
      v_min = std::min(v_min, t.node_velocity_y_min(n));
    }
    const double px = std::abs(u_max - u_min) * c.size_x(i);
    const double py = std::abs(v_max - v_min) * c.size_y(i);
    t.element_upwind_scale_x(i) = px;
    t.element_upwind_scale_y(i) = py;
    t.element_upwind_scale_shear(i) = std::min(px, py) * single_0_1;
  }
}

namespace {

// k_epsilon_viscosity at eight positions side by side: the same operations in the same
// order in each lane; a lane whose dissipation is 0 gives 0 (the quotient formed there is
// not taken).
[[gnu::always_inline]] inline Lanes k_epsilon_viscosity_lanes(const Lanes& friction_velocity,
                                                              const Lanes& length_scale) {
  const Lanes k = static_cast<double>(2.07f) * friction_velocity * friction_velocity;
  const Lanes eps = sqrt_lanes(k) * static_cast<double>(0.17f) * k / length_scale;
  const Lanes nu = eddy_viscosity_constant * k * k / eps;
  return select_lanes(eps == 0.0, Lanes{}, nu);
}

// upwind_viscosity at eight positions side by side. The Peclet number is formed in every
// lane, but a lane takes it only where upwind_factor does (a non-zero viscosity); exp is
// called, one lane at a time, only for the lanes inside the band, and the other lanes take
// 0 or 1 as upwind_factor gives them, so nothing formed in an unused lane reaches a value.
[[gnu::always_inline]] inline Lanes upwind_viscosity_lanes(const Lanes& nu, const Lanes& p) {
  const Lanes pe = p / nu;
  const LaneBits none = (nu == 0.0) | (pe <= ninety_five_hundredths);
  const LaneBits full = ~none & (pe > 15.0);
  const LaneBits band = ~(none | full);
  Lanes e = every_lane(2.0);
  for (int l = 0; l < block_width; ++l) {
    if (band[l] != 0) e[l] = std::exp(pe[l]);
  }
  const Lanes xi_band = (e + 1.0 / e) / (e - 1.0 / e) - 1.0 / pe;
  const Lanes xi = select_lanes(band, xi_band, select_lanes(full, every_lane(1.0), Lanes{}));
  return nu + xi * p;
}

}  // namespace

[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void
compute_element_diffusion() {
  ElementTerms& t = element_terms;
  const ElementWork& w = element_work;
  const HydraulicState& h = hydraulics;
  const AvailableElementTables& lt = t.list_tables;
  const Conditions& c = conditions;
  const int count = h.available_element_count;
  const int closure = run_control.switch_table(9);
  const bool suspended = switch_on(12);
  const bool same_as_flow = sediment.sediment_parameters.diffusion_source == 2;

  // Stages 1 to 4 element by element: stages 1 to 3 fill element tables only, and stage 4 is
  // the first to add to the nodal sums, in list order as a pass of its own would. Each
  // element's friction force is formed here too and added in its own pass (stage 5).
  const unsigned out_lines = ElementTerms::diffusion_lines;
  const unsigned in_lines = lt.diffusion_lines;
  // Whole blocks eight elements side by side, each element's pressure shares then added to
  // its nodes in list order; the positions after the last whole block one by one.
  const int in_blocks = count / block_width * block_width;
  for (int i0 = 1; i0 <= in_blocks; i0 += block_width) {
    for (int l = 0; l < block_width; ++l) {
      prefetch_records(i0 + l + record_prefetch_distance, out_lines, in_lines);
    }
    int e[block_width];
    for (int l = 0; l < block_width; ++l) e[l] = h.available_elements.element(i0 + l);
    // The levels are kept by element number: ask for those of the first and last element
    // two blocks ahead (the list runs in element order, so a block's levels lie between).
    if (i0 + 3 * block_width - 1 <= count) {
      const int first = h.available_elements.element(i0 + 2 * block_width);
      const int last = h.available_elements.element(i0 + 3 * block_width - 1);
      for (int k = 1; k <= 3; ++k) {
        __builtin_prefetch(&w.element_node_level(first, k));
        __builtin_prefetch(&w.element_node_level(last, k));
      }
    }
    const Lanes scale_x = load_lanes(&t.element_upwind_scale_x(i0));
    const Lanes scale_y = load_lanes(&t.element_upwind_scale_y(i0));
    const Lanes scale_shear = load_lanes(&t.element_upwind_scale_shear(i0));
    // 1. Viscosity and its upwind part.
    if (closure >= 1 && closure <= 4) {
      const Lanes s = load_lanes(&t.element_friction_velocity_x(i0));
      const Lanes u = load_lanes(&t.element_friction_velocity_y(i0));
      Lanes nx{}, ny{}, ns{};
      if (closure == 1) {
        nx = k_epsilon_viscosity_lanes(s, load_lanes(&lt.record(lt.length_scale_x_at, i0)));
        ny = k_epsilon_viscosity_lanes(u, load_lanes(&lt.record(lt.length_scale_y_at, i0)));
        ns = min_lanes(nx, ny) * single_0_1;
      } else {
        const Lanes hm = load_lanes(&t.element_mean_depth(i0));
        for (int l = 0; l < block_width; ++l) {
          if (closure == 4) {
            nx[l] = c.eddy_viscosity_xx(e[l]);
            ny[l] = c.eddy_viscosity_yy(e[l]);
            ns[l] = c.eddy_viscosity_third(e[l]);
          } else {
            nx[l] = c.eddy_viscosity_xx(e[l]) * s[l] * hm[l];
            ny[l] = c.eddy_viscosity_yy(e[l]) * u[l] * hm[l];
            ns[l] = c.eddy_viscosity_third(e[l]) * std::min(s[l] * hm[l], u[l] * hm[l]);
          }
        }
      }
      store_lanes(&t.effective_viscosity_xx(i0), upwind_viscosity_lanes(nx, scale_x));
      store_lanes(&t.effective_viscosity_yy(i0), upwind_viscosity_lanes(ny, scale_y));
      store_lanes(&t.effective_viscosity_shear(i0), upwind_viscosity_lanes(ns, scale_shear));
    }
    // 2. Sediment diffusivity.
    if (suspended) {
      if (same_as_flow) {
        store_lanes(&t.sediment_effective_diffusivity_xx(i0),
                    load_lanes(&t.effective_viscosity_xx(i0)));
        store_lanes(&t.sediment_effective_diffusivity_yy(i0),
                    load_lanes(&t.effective_viscosity_yy(i0)));
        store_lanes(&t.sediment_effective_diffusivity_cross(i0),
                    load_lanes(&t.effective_viscosity_shear(i0)));
      } else {
        Lanes dx{}, dy{}, dc{};
        for (int l = 0; l < block_width; ++l) {
          dx[l] = c.sediment_diffusion_xx(e[l]);
          dy[l] = c.sediment_diffusion_yy(e[l]);
          dc[l] = c.sediment_diffusion_third(e[l]);
        }
        store_lanes(&t.sediment_effective_diffusivity_xx(i0), upwind_viscosity_lanes(dx, scale_x));
        store_lanes(&t.sediment_effective_diffusivity_yy(i0), upwind_viscosity_lanes(dy, scale_y));
        store_lanes(&t.sediment_effective_diffusivity_cross(i0),
                    upwind_viscosity_lanes(dc, scale_shear));
      }
    }
    // 3. Level and depth gradients; the levels are kept by element number.
    Lanes sdx[4], sdy[4], level[4], depth[4];
    for (int k = 1; k <= 3; ++k) {
      sdx[k] = load_lanes(&lt.record(AvailableElementTables::shape_dx_first + k - 1, i0));
      sdy[k] = load_lanes(&lt.record(AvailableElementTables::shape_dy_first + k - 1, i0));
      double gathered[block_width];
      for (int l = 0; l < block_width; ++l) gathered[l] = w.element_node_level(e[l], k);
      level[k] = load_lanes(gathered);
      depth[k] = load_lanes(&w.element_node_depth(i0, k));
    }
    const Lanes level_x = sdx[1] * level[1] + sdx[2] * level[2] + sdx[3] * level[3];
    const Lanes level_y = sdy[1] * level[1] + sdy[2] * level[2] + sdy[3] * level[3];
    store_lanes(&t.element_level_gradient_x(i0), level_x);
    store_lanes(&t.element_level_gradient_y(i0), level_y);
    store_lanes(&t.element_depth_gradient_x(i0),
                sdx[1] * depth[1] + sdx[2] * depth[2] + sdx[3] * depth[3]);
    store_lanes(&t.element_depth_gradient_y(i0),
                sdy[1] * depth[1] + sdy[2] * depth[2] + sdy[3] * depth[3]);
    // 4. Pressure (water-surface slope).
    Lanes share_x[4], share_y[4];
    for (int a = 1; a <= 3; ++a) {
      const Lanes moment = load_lanes(&t.element_depth_moment(a, i0));
      share_x[a] = gravity * moment * level_x;
      share_y[a] = gravity * moment * level_y;
    }
    for (int l = 0; l < block_width; ++l) {
      for (int a = 1; a <= 3; ++a) {
        const int n = list_node(i0 + l, a);
        t.momentum_residual_x(n) += share_x[a][l];
        t.momentum_residual_y(n) += share_y[a][l];
      }
    }
    // The bed friction force at each node of the element.
    Lanes friction[4], drag_x[4], drag_y[4];
    for (int b = 1; b <= 3; ++b) {
      double gathered[block_width];
      for (int l = 0; l < block_width; ++l) {
        gathered[l] = t.element_node_friction_factor(b, i0 + l);
      }
      friction[b] = load_lanes(gathered);
      drag_x[b] = load_lanes(&t.element_node_drag_x(b, i0));
      drag_y[b] = load_lanes(&t.element_node_drag_y(b, i0));
    }
    for (int a = 1; a <= 3; ++a) {
      Lanes fx{}, fy{};
      for (int b = 1; b <= 3; ++b) {
        const Lanes mf = load_lanes(&lt.record(lt.mass_bed_slot[entry(a, b)], i0)) * friction[b];
        fx += mf * drag_x[b];
        fy += mf * drag_y[b];
      }
      for (int l = 0; l < block_width; ++l) {
        t.element_friction_force_x(a, i0 + l) = fx[l];
        t.element_friction_force_y(a, i0 + l) = fy[l];
      }
    }
  }
  for (int i = in_blocks + 1; i <= count; ++i) {
    prefetch_records(i + record_prefetch_distance, out_lines, in_lines);
    const int e = h.available_elements.element(i);
    // 1. Viscosity and its upwind part.
    if (closure >= 1 && closure <= 4) {
      const double s = t.element_friction_velocity_x(i);
      const double u = t.element_friction_velocity_y(i);
      double nx = 0.0;
      double ny = 0.0;
      double ns = 0.0;
      if (closure == 1) {
        nx = k_epsilon_viscosity(s, lt.length_scale_x(i));
        ny = k_epsilon_viscosity(u, lt.length_scale_y(i));
        ns = std::min(nx, ny) * single_0_1;
      } else if (closure == 4) {
        nx = c.eddy_viscosity_xx(e);
        ny = c.eddy_viscosity_yy(e);
        ns = c.eddy_viscosity_third(e);
      } else {
        const double hm = t.element_mean_depth(i);
        nx = c.eddy_viscosity_xx(e) * s * hm;
        ny = c.eddy_viscosity_yy(e) * u * hm;
        ns = c.eddy_viscosity_third(e) * std::min(s * hm, u * hm);
      }
      t.effective_viscosity_xx(i) = upwind_viscosity(nx, t.element_upwind_scale_x(i));
      t.effective_viscosity_yy(i) = upwind_viscosity(ny, t.element_upwind_scale_y(i));
      t.effective_viscosity_shear(i) = upwind_viscosity(ns, t.element_upwind_scale_shear(i));
    }
    // 2. Sediment diffusivity.
    if (suspended) {
      if (same_as_flow) {
        t.sediment_effective_diffusivity_xx(i) = t.effective_viscosity_xx(i);
        t.sediment_effective_diffusivity_yy(i) = t.effective_viscosity_yy(i);
        t.sediment_effective_diffusivity_cross(i) = t.effective_viscosity_shear(i);
      } else {
        t.sediment_effective_diffusivity_xx(i) =
            upwind_viscosity(c.sediment_diffusion_xx(e), t.element_upwind_scale_x(i));
        t.sediment_effective_diffusivity_yy(i) =
            upwind_viscosity(c.sediment_diffusion_yy(e), t.element_upwind_scale_y(i));
        t.sediment_effective_diffusivity_cross(i) =
            upwind_viscosity(c.sediment_diffusion_third(e), t.element_upwind_scale_shear(i));
      }
    }
    // 3. Level and depth gradients.
    t.element_level_gradient_x(i) = lt.shape_dx(1, i) * w.element_node_level(e, 1) +
                                    lt.shape_dx(2, i) * w.element_node_level(e, 2) +
                                    lt.shape_dx(3, i) * w.element_node_level(e, 3);
    t.element_level_gradient_y(i) = lt.shape_dy(1, i) * w.element_node_level(e, 1) +
                                    lt.shape_dy(2, i) * w.element_node_level(e, 2) +
                                    lt.shape_dy(3, i) * w.element_node_level(e, 3);
    t.element_depth_gradient_x(i) = lt.shape_dx(1, i) * w.element_node_depth(i, 1) +
                                    lt.shape_dx(2, i) * w.element_node_depth(i, 2) +
                                    lt.shape_dx(3, i) * w.element_node_depth(i, 3);
    t.element_depth_gradient_y(i) = lt.shape_dy(1, i) * w.element_node_depth(i, 1) +
                                    lt.shape_dy(2, i) * w.element_node_depth(i, 2) +
                                    lt.shape_dy(3, i) * w.element_node_depth(i, 3);
    // 4. Pressure (water-surface slope).
    for (int a = 1; a <= 3; ++a) {
      const int n = list_node(i, a);
      t.momentum_residual_x(n) +=
          gravity * t.element_depth_moment(a, i) * t.element_level_gradient_x(i);
      t.momentum_residual_y(n) +=
          gravity * t.element_depth_moment(a, i) * t.element_level_gradient_y(i);
    }
    // The bed friction force at each node of the element.
    for (int a = 1; a <= 3; ++a) {
      double fx = 0.0;
      double fy = 0.0;
      for (int b = 1; b <= 3; ++b) {
        const double mf = lt.mass_bed_area(entry(a, b), i) * t.element_node_friction_factor(b, i);
        fx += mf * t.element_node_drag_x(b, i);
        fy += mf * t.element_node_drag_y(b, i);
      }
      t.element_friction_force_x(a, i) = fx;
      t.element_friction_force_y(a, i) = fy;
    }
  }
  // 5. Bed friction.
  for (int i = 1; i <= count; ++i) {
    for (int a = 1; a <= 3; ++a) {
      const int n = list_node(i, a);
      t.momentum_residual_x(n) += t.element_friction_force_x(a, i);
      t.momentum_residual_y(n) += t.element_friction_force_y(a, i);
      t.friction_residual_x(n) += t.element_friction_force_x(a, i);
      t.friction_residual_y(n) += t.element_friction_force_y(a, i);
    }
  }
  // 6. Wind.
  if (switch_on(14)) {
    for (int i = 1; i <= count; ++i) {
      for (int a = 1; a <= 3; ++a) {
        const int n = list_node(i, a);
        t.momentum_residual_x(n) -= lt.wind_force(2 * a - 1, i);
        t.momentum_residual_y(n) -= lt.wind_force(2 * a, i);
      }
    }
  }
  // 7. Vegetation resistance.
  if (geometry.vegetation_resistance_cell_count > 0) {
    for (int i = 1; i <= count; ++i) {
      const double r = lt.vegetation_resistance(i);
      if (r == 0.0) continue;
      for (int a = 1; a <= 3; ++a) {
        double fx = 0.0;
        double fy = 0.0;
        for (int b = 1; b <= 3; ++b) {
          fx += t.element_depth_mass(entry(a, b), i) * r * t.element_node_drag_x(b, i);
          fy += t.element_depth_mass(entry(a, b), i) * r * t.element_node_drag_y(b, i);
        }
        const int n = list_node(i, a);
        t.momentum_residual_x(n) += fx;
        t.momentum_residual_y(n) += fy;
      }
    }
  }
  // 8. Vegetation density, the drag limited to the vegetation height.
  if (geometry.vegetation_density_cell_count > 0) {
    for (int i = 1; i <= count; ++i) {
      const double d = lt.vegetation_density(i);
      if (d == 0.0) continue;
      const double hv = lt.vegetation_height(i);
      for (int a = 1; a <= 3; ++a) {
        double q = 0.0;
        for (int b = 1; b <= 3; ++b) {
          q += lt.mass_bed_area(entry(a, b), i) * std::min(w.element_node_depth(i, b), hv);
        }
        const int n = list_node(i, a);
        t.momentum_residual_x(n) += t.element_node_drag_x(a, i) * d * q;
        t.momentum_residual_y(n) += t.element_node_drag_y(a, i) * d * q;
      }
    }
  }
  compute_element_momentum();
}

namespace {

// An element's advection and stress shares of the x and y momentum at its local nodes a,
// from its velocities (u, v) at local nodes b, its advection and diffusion matrices and its
// effective viscosities. V is one element (double) or eight side by side (Lanes): the same
// operations in the same order either way.
template <typename V>
[[gnu::always_inline]] inline void momentum_shares(const V (&u)[4], const V (&v)[4],
                                                   const V (&av)[10], const V (&kxx)[10],
                                                   const V (&kyy)[10], const V (&kxy)[10],
                                                   const V& nxx, const V& nyy, const V& ns,
                                                   V (&share_x)[4], V (&share_y)[4]) {
  for (int a = 1; a <= 3; ++a) {
    V adv_u{}, adv_v{}, xx_u{}, xx_v{}, yy_u{}, yy_v{}, xy_ba_v{}, xy_ab_u{};
    for (int b = 1; b <= 3; ++b) {
      adv_u += av[entry(a, b)] * u[b];
      adv_v += av[entry(a, b)] * v[b];
      xx_u += kxx[entry(a, b)] * u[b];
      xx_v += kxx[entry(a, b)] * v[b];
      yy_u += kyy[entry(a, b)] * u[b];
      yy_v += kyy[entry(a, b)] * v[b];
      xy_ba_v += kxy[entry(b, a)] * v[b];
      xy_ab_u += kxy[entry(a, b)] * u[b];
    }
    share_x[a] = adv_u + 2.0 * nxx * xx_u + ns * (xy_ba_v + yy_u);
    share_y[a] = adv_v + ns * (xx_v + xy_ab_u) + 2.0 * nyy * yy_v;
  }
}

}  // namespace

[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void
compute_element_momentum() {
  ElementTerms& t = element_terms;
  const ElementWork& w = element_work;
  const HydraulicState& h = hydraulics;
  const AvailableElementTables& lt = t.list_tables;
  const int count = h.available_element_count;

  // 1. Advection and stresses, from the element's values taken into locals first: whole
  // blocks eight elements side by side, each element's shares then added to its nodes in
  // list order; the positions after the last whole block one by one.
  const unsigned out_lines = ElementTerms::momentum_lines;
  const unsigned in_lines = lt.momentum_lines;
  const int in_blocks = count / block_width * block_width;
  for (int i0 = 1; i0 <= in_blocks; i0 += block_width) {
    for (int l = 0; l < block_width; ++l) {
      prefetch_records(i0 + l + record_prefetch_distance, out_lines, in_lines);
    }
    const Lanes nxx = load_lanes(&t.effective_viscosity_xx(i0));
    const Lanes nyy = load_lanes(&t.effective_viscosity_yy(i0));
    const Lanes ns = load_lanes(&t.effective_viscosity_shear(i0));
    const Lanes depth_sum = load_lanes(&t.element_depth_sum(i0));
    Lanes u[4], v[4], av[10], kxx[10], kyy[10], kxy[10];
    for (int b = 1; b <= 3; ++b) {
      u[b] = load_lanes(&w.element_node_velocity_x(i0, b));
      v[b] = load_lanes(&w.element_node_velocity_y(i0, b));
    }
    for (int j = 1; j <= 9; ++j) {
      av[j] = load_lanes(&t.element_advection_matrix(j, i0));
      kxx[j] = load_lanes(&lt.record(lt.derivative_xx_slot[j], i0)) * depth_sum;
      kyy[j] = load_lanes(&lt.record(lt.derivative_yy_slot[j], i0)) * depth_sum;
      kxy[j] = load_lanes(&lt.record(lt.derivative_xy_slot[j], i0)) * depth_sum;
    }
    Lanes share_x[4], share_y[4];
    momentum_shares(u, v, av, kxx, kyy, kxy, nxx, nyy, ns, share_x, share_y);
    for (int l = 0; l < block_width; ++l) {
      for (int a = 1; a <= 3; ++a) {
        const int n = list_node(i0 + l, a);
        t.momentum_residual_x(n) += share_x[a][l];
        t.momentum_residual_y(n) += share_y[a][l];
      }
    }
  }
  for (int i = in_blocks + 1; i <= count; ++i) {
    prefetch_records(i + record_prefetch_distance, out_lines, in_lines);
    const double nxx = t.effective_viscosity_xx(i);
    const double nyy = t.effective_viscosity_yy(i);
    const double ns = t.effective_viscosity_shear(i);
    double u[4], v[4], av[10], kxx[10], kyy[10], kxy[10];
    for (int b = 1; b <= 3; ++b) {
      u[b] = w.element_node_velocity_x(i, b);
      v[b] = w.element_node_velocity_y(i, b);
    }
    for (int j = 1; j <= 9; ++j) {
      av[j] = t.element_advection_matrix(j, i);
      kxx[j] = t.element_diffusion_xx(j, i);
      kyy[j] = t.element_diffusion_yy(j, i);
      kxy[j] = t.element_diffusion_xy(j, i);
    }
    double share_x[4], share_y[4];
    momentum_shares(u, v, av, kxx, kyy, kxy, nxx, nyy, ns, share_x, share_y);
    for (int a = 1; a <= 3; ++a) {
      const int n = list_node(i, a);
      t.momentum_residual_x(n) += share_x[a];
      t.momentum_residual_y(n) += share_y[a];
    }
  }
  if (!switch_on(12)) return;

  // 2. Exchange with the bed, once per bed step with a bed step's weight, in the step after a
  // bed step that has charged the bed with it (none after the bed window: the pickup and
  // reference concentration of the last bed step have been paid for once).
  const int classes = sediment.suspended_class_count;
  if (run_control.sediment_step_counter == 1 && run_control.suspended_exchange_owed &&
      exchange_in_grains()) {
    // A bed step's exchange: at each node the grains the bed gave up or took there, so that
    // bed and water trade the same grains even where the wet/dry task after the bed step has
    // changed the wet elements.
    run_control.suspended_exchange_owed = false;
    const double dt = run_control.time_step;
    for (int j = 1; j <= classes; ++j) {
      for (int n = 1; n <= mesh.node_count; ++n) {
        t.suspended_residual(n, j) -= bed_step_exchange_grains(n, j) / dt;
      }
    }
  } else if (run_control.sediment_step_counter == 1 && run_control.suspended_exchange_owed) {
    run_control.suspended_exchange_owed = false;
    const double interval = static_cast<double>(run_control.bed_step.interval);
    for (int j = 1; j <= classes; ++j) {
      const double fall = sediment.class_constants.fall_velocity(j);
      for (int i = 1; i <= count; ++i) {
        for (int a = 1; a <= 3; ++a) {
          double cref = 0.0;
          double pick = 0.0;
          for (int b = 1; b <= 3; ++b) {
            const int nb = list_node(i, b);
            cref += lt.mass_plan_area(entry(a, b), i) * sediment.reference_concentration(nb, j);
            pick += lt.mass_plan_area(entry(a, b), i) * sediment.pickup_rate(nb, j);
          }
          t.suspended_residual(list_node(i, a), j) += (cref - pick) * fall * interval;
        }
      }
    }
  }
  // 3. Diffusion and advection of the concentrations. The advection is that of the grains
  // the water carries, div(h u C): the matrix gives h u . grad C, and the grains that the
  // divergence of the water's flux div(h u) brings to or takes from a node are added, each
  // integrated exactly over the element (u and h linear, grad h constant), so that over a
  // closed basin the terms of all nodes cancel and the transport only moves grains.
  for (int i = 1; i <= count; ++i) {
    const double dhdx = t.element_depth_gradient_x(i);
    const double dhdy = t.element_depth_gradient_y(i);
    double div = 0.0;
    double gk[4];
    for (int k = 1; k <= 3; ++k) {
      const double u = w.element_node_velocity_x(i, k);
      const double v = w.element_node_velocity_y(i, k);
      div += lt.shape_dx(k, i) * u + lt.shape_dy(k, i) * v;
      gk[k] = u * dhdx + v * dhdy;
    }
    double water_flux[10];
    for (int j = 1; j <= 9; ++j) {
      water_flux[j] = lt.triple_product_area(j, i) * gk[1] +
                      lt.triple_product_area(j + 9, i) * gk[2] +
                      lt.triple_product_area(j + 18, i) * gk[3] + t.element_depth_mass(j, i) * div;
    }
    const double sx = t.sediment_effective_diffusivity_xx(i);
    const double sy = t.sediment_effective_diffusivity_yy(i);
    const double sxy = t.sediment_effective_diffusivity_cross(i);
    double k[10];
    for (int a = 1; a <= 3; ++a) {
      for (int b = 1; b <= 3; ++b) {
        k[entry(a, b)] =
            sx * t.element_diffusion_xx(entry(a, b), i) +
            sy * t.element_diffusion_yy(entry(a, b), i) +
            sxy * (t.element_diffusion_xy(entry(a, b), i) + t.element_diffusion_xy(entry(b, a), i));
      }
    }
    for (int j = 1; j <= classes; ++j) {
      for (int a = 1; a <= 3; ++a) {
        double diff = 0.0;
        double adv = 0.0;
        for (int b = 1; b <= 3; ++b) {
          const double cb = t.element_node_concentration(i, b, j);
          diff += k[entry(a, b)] * cb;
          adv += (t.element_advection_matrix(entry(a, b), i) + water_flux[entry(a, b)]) * cb;
        }
        t.suspended_residual(list_node(i, a), j) += diff + adv;
      }
    }
  }
}

void fill_element_lumped_area() {
  reset_element_terms();
  const BoundaryTables& bt = boundary_tables;
  for (int k = 1; k <= 3; ++k) {
    for (int e = 1; e <= mesh.element_count; ++e) {
      element_work.element_lumped_area(e, k) = bt.mass_plan_area(e, entry(k, 1)) +
                                               bt.mass_plan_area(e, entry(k, 2)) +
                                               bt.mass_plan_area(e, entry(k, 3));
    }
  }
}

[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void
fill_element_node_level() {
  const Table1D<double>& z = mesh.bed_elevation;
  const Table1D<double>& d = hydraulics.flow_depth;
  for (int e = 1; e <= mesh.element_count; ++e) {
    const int a = mesh.element_node1(e);
    const int b = mesh.element_node2(e);
    const int c = mesh.element_node3(e);
    element_work.element_node_level(e, 1) = z(a) + d(a);
    element_work.element_node_level(e, 2) = z(b) + d(b);
    element_work.element_node_level(e, 3) = z(c) + d(c);
  }
}

[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void
fill_element_node_velocities() {
  ElementWork& w = element_work;
  const HydraulicState& h = hydraulics;
  // Positions past the list end hold 0; those before it are all written below.
  for (int k = 1; k <= 3; ++k) {
    for (int i = h.available_element_count + 1; i <= velocity_positions_filled; ++i) {
      w.element_node_velocity_x(i, k) = 0.0;
      w.element_node_velocity_y(i, k) = 0.0;
    }
  }
  velocity_positions_filled = h.available_element_count;
  for (int i = 1; i <= h.available_element_count; ++i) {
    for (int k = 1; k <= 3; ++k) {
      const int n = list_node(i, k);
      w.element_node_velocity_x(i, k) = h.velocity_x(n);
      w.element_node_velocity_y(i, k) = h.velocity_y(n);
    }
  }
}

void fill_element_node_concentration() {
  ElementTerms& t = element_terms;
  for (int q = 1; q <= sediment.class_count; ++q)
    for (int k = 1; k <= 3; ++k)
      for (int i = 1; i <= mesh.element_count; ++i) t.element_node_concentration(i, k, q) = 0.0;
  for (int q = 1; q <= sediment.suspended_class_count; ++q) {
    for (int i = 1; i <= hydraulics.available_element_count; ++i) {
      for (int k = 1; k <= 3; ++k) {
        t.element_node_concentration(i, k, q) =
            sediment.suspended_concentration(list_node(i, k), q);
      }
    }
  }
}

}  // namespace flow2d
