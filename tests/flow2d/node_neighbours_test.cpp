// Neighbour tables: the ring round an interior node and round a node on a straight land
// boundary, edge directions, and every table against a literal transcription of the scans
// (every element searched for each node) on a rectangle and on a perturbed mesh whose
// numbering is shuffled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "flow2d_test_support.h"
#include "mesh_checks.h"
#include "mesh_fixture.h"
#include "node_neighbours.h"

namespace {

using namespace flow2d_test;
using namespace flow2d;

// Reads node i's ring row in stored order from entry 1, the two padding entries included, so a
// test compares the whole row at once.
std::vector<int> ring_of(int i) {
  std::vector<int> r;
  for (int k = 1; k <= neighbours.node_ring.count(i); ++k)
    r.push_back(neighbours.node_ring.list(i, k));
  return r;
}

// Reads the row of any NeighbourList, a node's or an element's, from entry 1 up to its stored
// count.
std::vector<int> list_of(const NeighbourList& l, int owner) {
  std::vector<int> r;
  for (int k = 1; k <= l.count(owner); ++k) r.push_back(l.list(owner, k));
  return r;
}

// Node 1 in the middle of six equilateral triangles, ring nodes 2..7 counter-clockwise from
// angle 0: sorted from -pi, the ring runs 6, 7, 2, 3, 4, 5 (angles -120, -60, 0, 60, 120,
// 180 degrees), padded with the last first and the first last.
TEST(NodeRing, InteriorNodeOfSixTriangles) {
  std::vector<Point> points{{0, 0}};
  // Ring nodes 2..7 sit on the unit circle every 60 degrees, so every ring edge has length 1.
  for (int k = 0; k < 6; ++k) points.push_back({std::cos(k * pi / 3), std::sin(k * pi / 3)});
  std::vector<std::array<int, 3>> triangles;
  // Each triangle (1, k, k + 1) is counter-clockwise and the last one wraps back to node 2, so the
  // fan closes and node 1 keeps code 0.
  for (int k = 0; k < 6; ++k) triangles.push_back({1, 2 + k, 2 + (k + 1) % 6});
  set_mesh(points, triangles);
  classify_boundary_nodes();
  build_node_neighbours();
  EXPECT_EQ(ring_of(1), (std::vector<int>{5, 6, 7, 2, 3, 4, 5, 6}));
  // The check covers all eight entries, padding included, since each repeats a real ring edge.
  for (int k = 1; k <= 8; ++k) EXPECT_NEAR(neighbours.node_ring.edge_length(1, k), 1.0, 1e-15);
  EXPECT_NEAR(neighbours.node_ring.longest_edge(1), 1.0, 1e-15);
  // The direction from neighbour 2 at (1, 0) towards the node is pi.
  EXPECT_NEAR(neighbours.node_ring.edge_cos(1, 4), -1.0, 1e-15);
}

// Node 1 at (0, 0) on the straight bottom boundary with three triangles: the ring starts at
// the boundary neighbour after the exterior gap, (1, 0), and ends at (-1, 0), each repeated.
TEST(NodeRing, NodeOnAStraightLandBoundary) {
  // The three triangles cover only the upper half round node 1. No triangle holds (1, 5, 2), so
  // the step from 5 back to 2 is the exterior gap.
  set_mesh({{0, 0}, {1, 0}, {0.5, 1}, {-0.5, 1}, {-1, 0}}, {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}});
  classify_boundary_nodes();
  build_node_neighbours();
  EXPECT_EQ(ring_of(1), (std::vector<int>{2, 2, 3, 4, 5, 5}));
  // The neighbour row starts with the node itself, then lists nodes in the order the elements
  // first reach them.
  EXPECT_EQ(list_of(neighbours.node_neighbours, 1), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(list_of(neighbours.node_elements, 1), (std::vector<int>{1, 2, 3}));
}

// A neighbour straight above: the direction from it towards the node is -pi/2; below, +pi/2.
TEST(NodeRing, EqualXDirections) {
  EXPECT_EQ(edge_angle(-1.0, 0.0), -1.5707963267948966);
  EXPECT_EQ(edge_angle(1.0, 0.0), 1.5707963267948966);
  // A zero-length edge takes the same +pi/2 as a neighbour with positive y.
  EXPECT_EQ(edge_angle(0.0, 0.0), 1.5707963267948966);
  // Away from equal x the result matches atan2, sign of zero included: (-0.0, -1.0) gives -pi, not
  // pi.
  EXPECT_EQ(edge_angle(-0.0, -1.0), std::atan2(-0.0, -1.0));
  set_mesh({{0, 0}, {1, 0}, {0, 1}}, {{1, 2, 3}});
  classify_boundary_nodes();
  build_node_neighbours();
  // Ring of node 1: 2 (angle 0), 3 (pi/2); entry 3 is node 3, straight above.
  EXPECT_EQ(ring_of(1), (std::vector<int>{2, 2, 3, 3}));
  EXPECT_EQ(neighbours.node_ring.edge_sin(1, 3), -1.0);
}

// ---- the literal transcription ------------------------------------------------------------

struct Literal {
  // Row 0 of each table is unused, so rows are indexed by the 1-based node or element number.
  std::vector<std::vector<int>> ring, elements, nbrs, second, stencil, element_nbrs;
};

bool contains(const std::vector<int>& v, int x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

std::array<int, 3> tri(int e) {
  return {mesh.element_node1(e), mesh.element_node2(e), mesh.element_node3(e)};
}

Literal literal_tables() {
  const int nodes = mesh.node_count;
  const int elements = mesh.element_count;
  Literal t;
  t.ring.resize(nodes + 1);
  t.elements.resize(nodes + 1);
  t.nbrs.resize(nodes + 1);
  t.second.resize(nodes + 1);
  for (int i = 1; i <= nodes; ++i) {
    // Node codes must already be set by classify_boundary_nodes; any nonzero code counts as
    // boundary.
    const bool boundary = mesh.node_code(i) != 0;
    std::vector<std::pair<int, double>> raw;
    for (int e = 1; e <= elements; ++e) {
      const auto n = tri(e);
      for (int c = 0; c < 3; ++c) {
        if (n[c] != i) continue;
        // The next corner is taken counter-clockwise. A boundary node also takes the previous
        // corner, because its last neighbour round the fan is only ever a previous corner: node 5
        // in the straight-boundary test comes only from (1, 4, 5).
        std::vector<int> add{n[(c + 1) % 3]};
        if (boundary) add.push_back(n[(c + 2) % 3]);
        for (const int j : add) {
          bool seen = false;
          // A node met again is skipped, so it keeps the place and angle of its first sighting.
          for (const auto& r : raw) seen = seen || r.first == j;
          if (!seen)
            raw.push_back(
                {j, edge_angle(mesh.node_y(j) - mesh.node_y(i), mesh.node_x(j) - mesh.node_x(i))});
        }
      }
    }
    // The sort is stable, so neighbours with equal angles keep the order the element scan found
    // them in.
    std::stable_sort(raw.begin(), raw.end(), [](auto& a, auto& b) { return a.second < b.second; });
    const int n = static_cast<int>(raw.size());
    int first = 0;
    // For a boundary node with at least three neighbours, the ring starts after the first pair (a,
    // b) in angle order, wrapping round, that no triangle holds as (i, a, b) in cyclic order. In
    // the straight-boundary test the pairs 2-3, 3-4 and 4-5 are held but 5-2 is not, so first = 0.
    // If every pair is held, first stays 0.
    if (boundary && n >= 3) {
      for (int k = 0; k < n; ++k) {
        const int a = raw[k].first, b = raw[(k + 1) % n].first;
        bool held = false;
        for (int e = 1; e <= elements; ++e) {
          const auto m = tri(e);
          for (int c = 0; c < 3; ++c)
            held = held || (m[c] == i && m[(c + 1) % 3] == a && m[(c + 2) % 3] == b);
        }
        if (!held) {
          first = (k + 1) % n;
          break;
        }
      }
    }
    std::vector<int> ordered;
    for (int k = 0; k < n; ++k) ordered.push_back(raw[(first + k) % n].first);
    if (n > 0) {
      // A boundary ring repeats its own first and last entries at the ends. An interior ring wraps
      // instead, putting the last entry first and the first entry last.
      t.ring[i].push_back(boundary ? ordered.front() : ordered.back());
      t.ring[i].insert(t.ring[i].end(), ordered.begin(), ordered.end());
      t.ring[i].push_back(boundary ? ordered.back() : ordered.front());
    }
    // The node itself always leads its neighbour list.
    t.nbrs[i].push_back(i);
    for (int e = 1; e <= elements; ++e) {
      const auto m = tri(e);
      if (!contains({m[0], m[1], m[2]}, i)) continue;
      t.elements[i].push_back(e);
      for (const int v : m) {
        if (v != i && !contains(t.nbrs[i], v)) t.nbrs[i].push_back(v);
      }
    }
  }
  for (int i = 1; i <= nodes; ++i) {
    // The second-neighbour list starts as the first list, so it too begins with the node. It then
    // appends each neighbour's neighbours in order, skipping the node and any repeats.
    t.second[i] = t.nbrs[i];
    for (const int j : t.nbrs[i])
      for (const int m : t.nbrs[j])
        if (m != i && !contains(t.second[i], m)) t.second[i].push_back(m);
  }
  // An element's level-1 set holds every other element sharing at least one node with it, in
  // element order; every pair of elements is scanned.
  std::vector<std::vector<int>> level1(elements + 1);
  for (int e = 1; e <= elements; ++e)
    for (int f = 1; f <= elements; ++f) {
      if (f == e) continue;
      bool share = false;
      for (const int a : tri(e))
        for (const int b : tri(f)) share = share || a == b;
      if (share) level1[e].push_back(f);
    }
  t.stencil.resize(elements + 1);
  t.element_nbrs.resize(elements + 1);
  for (int e = 1; e <= elements; ++e) {
    std::vector<int> level = level1[e];
    // Each of the three rounds adds the level-1 sets of everything found so far. The list
    // therefore reaches elements up to four shared-node steps away, e itself excluded.
    for (int l = 2; l <= 4; ++l) {
      const std::vector<int> previous = level;
      for (const int f : previous)
        for (const int g : level1[f])
          if (g != e && !contains(level, g)) level.push_back(g);
    }
    t.element_nbrs[e] = level;
    // The stencil lists the element's own three nodes in stored order, then the new nodes of its
    // level-1 elements.
    for (const int v : tri(e)) t.stencil[e].push_back(v);
    for (const int f : level1[e])
      for (const int v : tri(f))
        if (!contains(t.stencil[e], v)) t.stencil[e].push_back(v);
  }
  return t;
}

// An ASSERT failure returns from this helper at the first mismatching row; the streamed number
// names that node or element.
void expect_same_as_literal() {
  const Literal t = literal_tables();
  for (int i = 1; i <= mesh.node_count; ++i) {
    ASSERT_EQ(ring_of(i), t.ring[i]) << i;
    ASSERT_EQ(list_of(neighbours.node_elements, i), t.elements[i]) << i;
    ASSERT_EQ(list_of(neighbours.node_neighbours, i), t.nbrs[i]) << i;
    ASSERT_EQ(list_of(neighbours.node_second_neighbours, i), t.second[i]) << i;
    EXPECT_EQ(list_of(neighbours.node_second_neighbours, i).front(), i);
  }
  for (int e = 1; e <= mesh.element_count; ++e) {
    ASSERT_EQ(list_of(neighbours.element_stencil, e), t.stencil[e]) << e;
    ASSERT_EQ(list_of(neighbours.element_neighbours, e), t.element_nbrs[e]) << e;
  }
}

TEST(NeighbourTables, SameAsTheLiteralScansOnARectangle) {
  const Rectangle r = rectangle(6, 4);
  set_mesh(r.points, r.triangles);
  // The open boundary on the bottom row gives those nodes codes 2 and 3, and both still count as
  // boundary for the ring rule.
  set_open_boundary(1, {1, 2, 3, 4});
  classify_boundary_nodes();
  build_node_neighbours();
  expect_same_as_literal();
  // Stencil and wide neighbourhood start with the element's nodes and its level-1 set.
  EXPECT_EQ(list_of(neighbours.element_stencil, 1)[1], r.triangles[0][1]);
  // Element 2 shares the cell diagonal with element 1 and is the lowest-numbered element sharing a
  // node with it.
  EXPECT_EQ(list_of(neighbours.element_neighbours, 1).front(), 2);
}

TEST(NeighbourTables, SameAsTheLiteralScansOnAShuffledMesh) {
  const Rectangle r = rectangle(7, 6);
  std::mt19937 random(11);
  std::vector<int> renumber(r.points.size());
  for (std::size_t i = 0; i < renumber.size(); ++i) renumber[i] = static_cast<int>(i) + 1;
  // After the shuffle, renumber[i] is the new number of rectangle node i + 1.
  std::shuffle(renumber.begin(), renumber.end(), random);
  std::uniform_real_distribution<double> jitter(-2.5, 2.5);
  std::vector<Point> points(r.points.size());
  for (std::size_t i = 0; i < r.points.size(); ++i) {
    points[renumber[i] - 1] = {r.points[i].x + jitter(random), r.points[i].y + jitter(random)};
  }
  std::vector<std::array<int, 3>> triangles;
  for (const auto& t : r.triangles) {
    // Rotating the corners by turn keeps their cyclic order while changing which corner is stored
    // first.
    const int turn = static_cast<int>(random() % 3);
    triangles.push_back(
        {renumber[t[turn] - 1], renumber[t[(turn + 1) % 3] - 1], renumber[t[(turn + 2) % 3] - 1]});
  }
  // Shuffling the triangles changes the element scan order, which sets the first-sighting order in
  // every table.
  std::shuffle(triangles.begin(), triangles.end(), random);
  set_mesh(points, triangles);
  classify_boundary_nodes();
  build_node_neighbours();
  expect_same_as_literal();
}

TEST(NeighbourTables, OverflowRefusedNamingTheNode) {
  // A fan of 40 triangles round node 1: 40 neighbours and two end entries pass the 40 of the
  // ring.
  std::vector<Point> points{{0, 0}};
  std::vector<std::array<int, 3>> triangles;
  // Forty ring nodes at 9-degree steps close the fan, so node 1 is interior. Its ring needs 40
  // entries plus 2 padding entries.
  for (int k = 0; k < 40; ++k) points.push_back({std::cos(k * pi / 20), std::sin(k * pi / 20)});
  for (int k = 0; k < 40; ++k) triangles.push_back({1, 2 + k, 2 + (k + 1) % 40});
  set_mesh(points, triangles);
  classify_boundary_nodes();
  bool stopped = false;
  const auto [text, stop] = run_capturing([] { build_node_neighbours(); }, stopped);
  EXPECT_TRUE(stopped);
  // The message names both the table and the node that overflowed.
  EXPECT_NE(text.find("MESH ERROR : node_ring OF NODE 1 WOULD HOLD MORE THAN 40 ENTRIES"),
            std::string::npos)
      << text;
}

}  // namespace
