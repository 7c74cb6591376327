// Time of each start-up mesh stage of the 2-D solver on the largest mesh its limits allow:
// a rectangle of 157 x 157 cells (24 964 nodes, 49 298 triangles), node numbering and
// triangle order shuffled, each triangle's nodes turned round, with open boundaries on two
// sides given in shuffled order.
//
// flow2d_mesh [repetitions]   (default 5): min / mean / max per stage in milliseconds, and a
// checksum of the tables so that no stage can be optimised away.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "bench_common.h"
#include "boundary_tables.h"
#include "element_geometry.h"
#include "flow2d_state.h"
#include "mesh_checks.h"
#include "node_neighbours.h"

namespace {

using bench::build_type;
using bench::Clock;
using bench::sanitized;

// Each side has cells + 1 = 158 nodes, so the mesh has 158 × 158 = 24 964 nodes and each of the
// 157 × 157 cells gives two triangles, 2 × 24 649 = 49 298.
constexpr int cells = 157;

// Fills the solver's tables with the shuffled rectangle.
void make_mesh() {
  using namespace flow2d;
  // Runs at the start of every call, since main rebuilds the mesh before each repetition after the
  // stages have worked on the tables.
  reset_state_tables();
  const int row = cells + 1;
  const int nodes = row * row;
  // The generator is seeded afresh on each call, so every repetition and every run gets the same
  // shuffles, turns and boundary orders.
  std::mt19937 random(2026);
  // Maps grid position j * row + i to a 1-based node number; the shuffle scatters the numbers of
  // neighbouring grid points.
  std::vector<int> number(static_cast<std::size_t>(nodes));
  for (int i = 0; i < nodes; ++i) number[static_cast<std::size_t>(i)] = i + 1;
  std::shuffle(number.begin(), number.end(), random);
  // Column i, row j: node(1, 2) reads number[2 * 158 + 1] = number[317].
  auto node = [&](int i, int j) { return number[static_cast<std::size_t>(j * row + i)]; };
  mesh.node_count = nodes;
  for (int j = 0; j < row; ++j) {
    for (int i = 0; i < row; ++i) {
      // Indexed by node number, not grid position, so the coordinate tables are filled in shuffled
      // order.
      mesh.node_x(node(i, j)) = 10.0 * i;
      mesh.node_y(node(i, j)) = 10.0 * j;
      mesh.initial_depth(node(i, j)) = 2.0;
      hydraulics.wet_flag(node(i, j)) = 1;
    }
  }
  std::vector<std::array<int, 3>> triangles;
  for (int j = 0; j < cells; ++j) {
    for (int i = 0; i < cells; ++i) {
      // The diagonal from (i, j) to (i + 1, j + 1) splits each cell; both triangles list their
      // nodes counter-clockwise in grid coordinates.
      triangles.push_back({node(i, j), node(i + 1, j), node(i + 1, j + 1)});
      triangles.push_back({node(i, j), node(i + 1, j + 1), node(i, j + 1)});
    }
  }
  std::shuffle(triangles.begin(), triangles.end(), random);
  mesh.element_count = static_cast<int>(triangles.size());
  for (std::size_t e = 0; e < triangles.size(); ++e) {
    // Rotating the start node keeps the cyclic order and so the orientation: turn 2 stores the
    // nodes as c, a, b.
    const int turn = static_cast<int>(random() % 3);
    // Element numbers are 1-based: e = 0 becomes element 1.
    const int k = static_cast<int>(e) + 1;
    mesh.element_node1(k) = triangles[e][static_cast<std::size_t>(turn)];
    mesh.element_node2(k) = triangles[e][static_cast<std::size_t>((turn + 1) % 3)];
    mesh.element_node3(k) = triangles[e][static_cast<std::size_t>((turn + 2) % 3)];
    conditions.manning_n(k) = 0.025;
  }
  // Open boundaries: the bottom side and the right side, each list shuffled.
  std::vector<int> bottom, right;
  // Bottom is row j = 0 and right is column i = cells; both lists hold the corner node(157, 0),
  // and each holds 158 nodes.
  for (int i = 0; i < row; ++i) bottom.push_back(node(i, 0));
  for (int j = 0; j < row; ++j) right.push_back(node(cells, j));
  std::shuffle(bottom.begin(), bottom.end(), random);
  std::shuffle(right.begin(), right.end(), random);
  open_boundaries.open_boundary_count = 2;
  // Boundary 1 is the bottom and 2 the right; nodes are stored 1-based by their shuffled position.
  for (const auto& [b, list] : {std::pair{1, &bottom}, std::pair{2, &right}}) {
    open_boundaries.open_boundary_node_count(b) = static_cast<int>(list->size());
    for (std::size_t k = 0; k < list->size(); ++k) {
      open_boundaries.open_boundary_nodes(b, static_cast<int>(k) + 1) = (*list)[k];
    }
  }
  boundary_list_counts.discharge_count = 1;
  // The single discharge entry names open boundary 1.
  open_boundaries.discharge_boundary_list(1) = 1;
  run_control.roughness_mode = 1;
  run_control.gradient_mode = 1;
}

// One timed stage: its name, the call, and one time in milliseconds per repetition.
struct Stage {
  const char* name;
  std::function<void()> run;
  std::vector<double> ms;
};

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric or zero argument gives atoi 0, and the max raises it to 1, so every stage gets
  // at least one time.
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // Run in list order on the shared flow2d tables, so each stage sees whatever the stages before
  // it left.
  std::vector<Stage> stages = {
      {"classify_boundary_nodes", [] { flow2d::classify_boundary_nodes(); }, {}},
      {"report_coincident_nodes", [] { flow2d::report_coincident_nodes(); }, {}},
      {"census_node_codes", [] { flow2d::census_node_codes(); }, {}},
      {"check_duplicate_elements", [] { flow2d::check_duplicate_elements(); }, {}},
      {"compute_element_geometry", [] { flow2d::compute_element_geometry(); }, {}},
      {"store_triangle_tables", [] { flow2d::store_triangle_tables(); }, {}},
      {"build_node_neighbours", [] { flow2d::build_node_neighbours(); }, {}},
      {"prepare_boundary_and_element_tables",
       [] { flow2d::prepare_boundary_and_element_tables(); },
       {}},
  };
  double checksum = 0.0;
  for (int r = 0; r < repetitions; ++r) {
    // Building the mesh lies outside the clock reads, so only each stage's own call is timed,
    // always on the same fresh input.
    make_mesh();
    for (Stage& s : stages) {
      const auto start = Clock::now();
      s.run();
      s.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // Reads a few fixed entries of the tables the stages filled, so that their results are used.
    checksum += flow2d::neighbours.element_neighbours.count(1) +
                flow2d::neighbours.node_ring.longest_edge(7) +
                flow2d::boundary_tables.open_boundary_normal_y(1, 3) +
                flow2d::open_boundaries.open_boundary_nodes(2, 5);
  }
  std::printf("build type %s%s; mesh %d nodes, %d triangles; %d repetitions\n", build_type,
              sanitized ? " (sanitizers on)" : "", flow2d::mesh.node_count,
              flow2d::mesh.element_count, repetitions);
  std::printf("%-38s %10s %10s %10s\n", "stage (ms)", "min", "mean", "max");
  double total_min = 0.0;
  for (const Stage& s : stages) {
    // Never empty: every stage has one time per repetition, and there is at least one.
    const auto [lo, hi] = std::minmax_element(s.ms.begin(), s.ms.end());
    double mean = 0.0;
    for (const double t : s.ms) mean += t;
    mean /= static_cast<double>(s.ms.size());
    // The minima may come from different repetitions, so their sum need not match any single
    // repetition.
    total_min += *lo;
    std::printf("%-38s %10.2f %10.2f %10.2f\n", s.name, *lo, mean, *hi);
  }
  std::printf("%-38s %10.2f\nchecksum %.6f\n", "all stages (sum of minima)", total_min, checksum);
  return 0;
}
