// Small meshes filled straight into the solver's tables, for the tests of the mesh Parts.
#pragma once

#include <algorithm>
#include <array>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "flow2d_state.h"

namespace flow2d_test {

struct Point {
  double x;
  double y;
};

// Fresh tables holding the given nodes and counter-clockwise triangles (1-based numbers).
inline void set_mesh(const std::vector<Point>& points,
                     const std::vector<std::array<int, 3>>& triangles) {
  flow2d::reset_state_tables();
  flow2d::mesh.node_count = static_cast<int>(points.size());
  flow2d::mesh.element_count = static_cast<int>(triangles.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    flow2d::mesh.node_x(static_cast<int>(i) + 1) = points[i].x;
    flow2d::mesh.node_y(static_cast<int>(i) + 1) = points[i].y;
  }
  for (std::size_t e = 0; e < triangles.size(); ++e) {
    const int k = static_cast<int>(e) + 1;
    flow2d::mesh.element_node1(k) = triangles[e][0];
    flow2d::mesh.element_node2(k) = triangles[e][1];
    flow2d::mesh.element_node3(k) = triangles[e][2];
  }
}

// The rectangle of `nelto make`: nx x ny cells of 10 m, nodes x fastest, each cell split from
// its lower-left to its upper-right corner into (n00, n10, n11) and (n00, n11, n01).
struct Rectangle {
  std::vector<Point> points;
  std::vector<std::array<int, 3>> triangles;
};
inline Rectangle rectangle(int nx, int ny) {
  Rectangle r;
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) r.points.push_back({10.0 * i, 10.0 * j});
  auto node = [nx](int i, int j) { return j * (nx + 1) + i + 1; };
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      r.triangles.push_back({node(i, j), node(i + 1, j), node(i + 1, j + 1)});
      r.triangles.push_back({node(i, j), node(i + 1, j + 1), node(i, j + 1)});
    }
  return r;
}

// Sets open boundary b's node list.
inline void set_open_boundary(int b, const std::vector<int>& nodes) {
  flow2d::open_boundaries.open_boundary_count =
      std::max(flow2d::open_boundaries.open_boundary_count, b);
  flow2d::open_boundaries.open_boundary_node_count(b) = static_cast<int>(nodes.size());
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    flow2d::open_boundaries.open_boundary_nodes(b, static_cast<int>(k) + 1) = nodes[k];
  }
}

inline std::vector<int> open_boundary(int b) {
  std::vector<int> nodes;
  for (int k = 1; k <= flow2d::open_boundaries.open_boundary_node_count(b); ++k) {
    nodes.push_back(flow2d::open_boundaries.open_boundary_nodes(b, k));
  }
  return nodes;
}

inline std::vector<int> node_codes() {
  std::vector<int> codes;
  for (int i = 1; i <= flow2d::mesh.node_count; ++i) codes.push_back(flow2d::mesh.node_code(i));
  return codes;
}

// Runs a routine that may stop the run; returns the console text and the stop text
// ("" when it did not stop).
template <typename F>
std::pair<std::string, std::string> run_capturing(F&& routine, bool& stopped) {
  std::ostringstream captured;
  std::streambuf* const old = std::cout.rdbuf(captured.rdbuf());
  std::string stop_text;
  stopped = false;
  try {
    routine();
  } catch (const flow2d::SolverStop& stop) {
    stopped = true;
    stop_text = stop.stop_text;
  }
  std::cout.rdbuf(old);
  return {captured.str(), stop_text};
}

}  // namespace flow2d_test
