// Mesh checks: node codes, chain order of the open boundaries with their tie-breaks, the
// coincident-node report, the census and the duplicate-element check. A literal
// transcription of the scans (every triangle searched for each edge) is kept here as the
// oracle of the hashed search.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "flow2d_test_support.h"
#include "mesh_checks.h"
#include "mesh_fixture.h"

namespace {

using namespace flow2d_test;
using flow2d::mesh;

// ---- the literal scans -----------------------------------------------------------------

bool has_edge(int from, int to) {
  for (int e = 1; e <= mesh.element_count; ++e) {
    const int t[3] = {mesh.element_node1(e), mesh.element_node2(e), mesh.element_node3(e)};
    for (int c = 0; c < 3; ++c) {
      if (t[c] == from && t[(c + 1) % 3] == to) return true;
    }
  }
  return false;
}

// The chain of a list by the rule as written, or empty when it has no result.
std::vector<int> literal_chain(const std::vector<int>& list) {
  std::vector<int> chain;
  for (std::size_t k = 0; k < list.size() && chain.empty(); ++k) {
    bool incoming = false;
    for (std::size_t l = 0; l < list.size(); ++l) {
      if (l != k && list[l] != list[k] && has_edge(list[l], list[k])) incoming = true;
    }
    if (!incoming) chain.push_back(list[k]);
  }
  while (!chain.empty() && chain.size() < list.size()) {
    const int p = chain.back();
    int next = 0;
    for (const int m : list) {
      if (m != p && has_edge(p, m)) {
        next = m;
        break;
      }
    }
    if (next == 0 || std::find(chain.begin(), chain.end(), next) != chain.end()) return {};
    chain.push_back(next);
  }
  return chain;
}

// Node codes by the literal rule, the chains given.
std::vector<int> literal_codes(const std::vector<std::vector<int>>& chains) {
  std::vector<int> code(static_cast<std::size_t>(mesh.node_count) + 1, 0);
  for (const auto& b : chains) {
    code[static_cast<std::size_t>(b.front())] = 3;
    code[static_cast<std::size_t>(b.back())] = 3;
    for (const auto& k : chains) {
      if (b.front() == k.back()) code[static_cast<std::size_t>(b.front())] = 2;
      if (b.back() == k.front()) code[static_cast<std::size_t>(b.back())] = 2;
    }
    for (std::size_t i = 1; i + 1 < b.size(); ++i) code[static_cast<std::size_t>(b[i])] = 2;
  }
  for (int e = 1; e <= mesh.element_count; ++e) {
    const int t[3] = {mesh.element_node1(e), mesh.element_node2(e), mesh.element_node3(e)};
    for (int c = 0; c < 3; ++c) {
      const int p = t[c];
      const int q = t[(c + 1) % 3];
      if (has_edge(q, p)) continue;
      for (const int v : {p, q}) {
        if (code[static_cast<std::size_t>(v)] == 0) code[static_cast<std::size_t>(v)] = 1;
      }
    }
  }
  return {code.begin() + 1, code.end()};
}

// ---- tests ------------------------------------------------------------------------------

// Rectangle of 4 x 3 cells: bottom 1..5, right 5, 10, 15, 20, top 20..16, left 16, 11, 6, 1.
TEST(NodeCodes, NoOpenBoundary) {
  const Rectangle r = rectangle(4, 3);
  set_mesh(r.points, r.triangles);
  flow2d::classify_boundary_nodes();
  flow2d::census_node_codes();
  const std::vector<int> expect{1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(node_codes(), expect);
  EXPECT_EQ(mesh.node_code_census.interior, 6);
  EXPECT_EQ(mesh.node_code_census.land, 14);
  EXPECT_EQ(mesh.node_code_census.open, 0);
  EXPECT_EQ(mesh.node_code_census.chain_ends, 0);
}

// A list in order, reversed or shuffled comes out in one chain order, domain on its left.
// The list round the lower-right corner (3, 4, 5, 10, 15) has no result by the rule of all
// triangle edges in some orders (from 4 the diagonal 4 -> 10 leads past the corner): it is
// chained along the boundary edges instead.
TEST(NodeCodes, ChainOrderWhateverTheListOrder) {
  const Rectangle r = rectangle(4, 3);
  struct Case {
    std::vector<int> list;
    std::vector<int> chain;
  };
  for (const Case& c : std::vector<Case>{
           {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
           {{5, 4, 3, 2, 1}, {1, 2, 3, 4, 5}},
           {{3, 5, 1, 4, 2}, {1, 2, 3, 4, 5}},
           {{16, 17, 18, 19, 20}, {20, 19, 18, 17, 16}},
           {{3, 4, 5, 10, 15}, {3, 4, 5, 10, 15}},
           {{15, 10, 5, 4, 3}, {3, 4, 5, 10, 15}},
           {{10, 3, 15, 5, 4}, {3, 4, 5, 10, 15}},
       }) {
    set_mesh(r.points, r.triangles);
    set_open_boundary(1, c.list);
    flow2d::classify_boundary_nodes();
    EXPECT_EQ(open_boundary(1), c.chain);
    std::vector<int> expect = literal_codes({c.chain});
    EXPECT_EQ(node_codes(), expect);
    EXPECT_EQ(mesh.node_code(c.chain.front()), 3);
    EXPECT_EQ(mesh.node_code(c.chain.back()), 3);
    EXPECT_EQ(mesh.node_code(c.chain[1]), 2);
  }
}

// The last node of one chain is the first of the next: code 2 in both numberings. A one-node
// boundary is its own opposite end: code 2.
TEST(NodeCodes, SharedChainEndsAndOneNodeBoundary) {
  const Rectangle r = rectangle(4, 3);
  for (const bool swapped : {false, true}) {
    set_mesh(r.points, r.triangles);
    set_open_boundary(swapped ? 2 : 1, {1, 2, 3, 4, 5});
    set_open_boundary(swapped ? 1 : 2, {5, 10, 15, 20});
    flow2d::classify_boundary_nodes();
    EXPECT_EQ(mesh.node_code(5), 2) << swapped;
    EXPECT_EQ(mesh.node_code(1), 3) << swapped;
    EXPECT_EQ(mesh.node_code(20), 3) << swapped;
    EXPECT_EQ(mesh.node_code(10), 2) << swapped;
  }
  set_mesh(r.points, r.triangles);
  set_open_boundary(1, {18});
  flow2d::classify_boundary_nodes();
  EXPECT_EQ(mesh.node_code(18), 2);
  EXPECT_EQ(mesh.node_code(17), 1);
}

// A list that no rule can chain is refused, naming the boundary and the node.
TEST(NodeCodes, ListWithoutChainRefused) {
  const Rectangle r = rectangle(4, 3);
  set_mesh(r.points, r.triangles);
  set_open_boundary(1, {1, 2, 4, 5});
  bool stopped = false;
  const auto [text, stop] = run_capturing([] { flow2d::classify_boundary_nodes(); }, stopped);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(text,
            "\n\n\n OPEN BOUNDARY 1 : ITS NODES DO NOT FORM A CHAIN ALONG THE MESH BOUNDARY (AT "
            "NODE 2)\n\n     GOOD LUCK  !!\n");
}

// The hashed search against the literal scans on a perturbed mesh, numbering and triangle
// order shuffled, with several boundaries in shuffled lists.
TEST(NodeCodes, SameAsTheLiteralScans) {
  const Rectangle r = rectangle(7, 5);
  std::mt19937 random(7);
  std::vector<int> renumber(r.points.size());
  for (std::size_t i = 0; i < renumber.size(); ++i) renumber[i] = static_cast<int>(i) + 1;
  std::shuffle(renumber.begin(), renumber.end(), random);
  std::vector<Point> points(r.points.size());
  std::uniform_real_distribution<double> jitter(-2.0, 2.0);
  for (std::size_t i = 0; i < r.points.size(); ++i) {
    points[static_cast<std::size_t>(renumber[i] - 1)] = {r.points[i].x + jitter(random),
                                                         r.points[i].y + jitter(random)};
  }
  std::vector<std::array<int, 3>> triangles;
  for (const auto& t : r.triangles) {
    const int turn = static_cast<int>(random() % 3);
    triangles.push_back({renumber[static_cast<std::size_t>(t[turn] - 1)],
                         renumber[static_cast<std::size_t>(t[(turn + 1) % 3] - 1)],
                         renumber[static_cast<std::size_t>(t[(turn + 2) % 3] - 1)]});
  }
  std::shuffle(triangles.begin(), triangles.end(), random);
  auto old = [&](int n) { return renumber[static_cast<std::size_t>(n - 1)]; };
  std::vector<std::vector<int>> lists = {{old(1), old(2), old(3), old(4)},
                                         {old(8), old(16), old(24), old(32)},
                                         {old(45), old(46), old(47), old(48)},
                                         {old(20)}};
  set_mesh(points, triangles);
  std::vector<std::vector<int>> chains;
  for (std::size_t b = 0; b < lists.size(); ++b) {
    std::shuffle(lists[b].begin(), lists[b].end(), random);
    set_open_boundary(static_cast<int>(b) + 1, lists[b]);
    chains.push_back(literal_chain(lists[b]));
    ASSERT_FALSE(chains.back().empty()) << b;
  }
  flow2d::classify_boundary_nodes();
  for (std::size_t b = 0; b < lists.size(); ++b) {
    EXPECT_EQ(open_boundary(static_cast<int>(b) + 1), chains[b]) << b;
  }
  EXPECT_EQ(node_codes(), literal_codes(chains));
}

// Every pair at one place is reported, the later node first; -0.0 is 0.0, NaN is nowhere.
TEST(MeshChecks, CoincidentNodesReported) {
  set_mesh({{0, 0}, {1, 0}, {0, 1}, {-0.0, 0}, {1, 0}, {0.0, 0.0}, {NAN, 1}, {NAN, 1}},
           {{1, 2, 3}});
  bool stopped = false;
  const auto [text, stop] = run_capturing([] { flow2d::report_coincident_nodes(); }, stopped);
  EXPECT_FALSE(stopped);
  const char* line = " INPUT DATA OF COORDINATE OF NODE IS ERROR NODE(";
  EXPECT_EQ(text, std::string("\n") + line + "    4) AND (    1) ARE THE SAME POSITION\n" + "\n" +
                      line + "    5) AND (    2) ARE THE SAME POSITION\n" + "\n" + line +
                      "    6) AND (    1) ARE THE SAME POSITION\n" + "\n" + line +
                      "    6) AND (    4) ARE THE SAME POSITION\n");
}

TEST(MeshChecks, DuplicateElementsInTheSameCyclicOrder) {
  std::vector<Point> points(9, {0, 0});
  set_mesh(points, {{1, 2, 3}, {5, 9, 7}, {5, 7, 9}, {4, 6, 8}, {9, 7, 5}, {7, 5, 9}});
  bool stopped = false;
  const auto [text, stop] = run_capturing([] { flow2d::check_duplicate_elements(); }, stopped);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(stop, "SAME NODE OF ELEMENT");
  EXPECT_EQ(text,
            "\nELEMENT(    5) AND (    2) ARE SAME COMPOSED OF THE SAME NODES    9    7    5\n");

  set_mesh(points, {{5, 9, 7}, {5, 7, 9}});
  run_capturing([] { flow2d::check_duplicate_elements(); }, stopped);
  EXPECT_FALSE(stopped);
}

}  // namespace
