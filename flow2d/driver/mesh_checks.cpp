// Mesh checks at start-up: node codes from the boundary edges and the open-boundary lists,
// each open-boundary list put in chain order along the triangle edges (domain on the left),
// nodes at the same place reported, the node classes counted, and a triangle that repeats
// another refused.
#include "mesh_checks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "console.h"
#include "flow2d_state.h"
#include "mesh_index.h"

namespace flow2d {

namespace {

std::string str(long long v) { return std::to_string(v); }

// The chain of one open-boundary list, or empty when the rule finds none (no start, no
// successor, or a node reached twice). `boundary_edges_only` restricts the rule to edges
// whose reverse belongs to no triangle.
std::vector<int> chain_of(const std::vector<int>& list, const NodeTriangles& around,
                          const DirectedEdges& edges, bool boundary_edges_only,
                          std::vector<int>& position, int& failed_at) {
  const int n = static_cast<int>(list.size());
  for (int k = 0; k < n; ++k) {
    int& p = position[static_cast<std::size_t>(list[static_cast<std::size_t>(k)])];
    if (p == 0) p = k + 1;  // the first place of a node in the list
  }
  auto usable = [&](int from, int to) {
    return !boundary_edges_only || edges.is_boundary(from, to);
  };
  // Edges from or to node v inside the triangles around it: for each triangle the node after
  // v (v -> next) and the node before it (previous -> v).
  auto scan = [&](int v, bool outgoing) {
    int best = 0;
    for (int t = around.start[static_cast<std::size_t>(v)];
         t < around.start[static_cast<std::size_t>(v) + 1]; ++t) {
      const TriangleNodes tri = triangle_nodes(around.triangles[static_cast<std::size_t>(t)]);
      for (int c = 0; c < 3; ++c) {
        if (tri.n[c] != v) continue;
        const int other = outgoing ? tri.n[(c + 1) % 3] : tri.n[(c + 2) % 3];
        const int pos = position[static_cast<std::size_t>(other)];
        if (other == v || pos == 0) continue;
        const bool ok = outgoing ? usable(v, other) : usable(other, v);
        if (ok && (best == 0 || pos < best)) best = pos;
      }
    }
    return best;
  };
  std::vector<int> chain;
  failed_at = 0;
  for (int k = 0; k < n && chain.empty(); ++k) {
    const int v = list[static_cast<std::size_t>(k)];
    if (scan(v, false) == 0) chain.push_back(v);
  }
  if (chain.empty()) {
    failed_at = list.empty() ? 0 : list.front();
  }
  std::vector<char> taken(position.size(), 0);
  if (!chain.empty()) taken[static_cast<std::size_t>(chain.front())] = 1;
  while (!chain.empty() && static_cast<int>(chain.size()) < n) {
    const int p = chain.back();
    const int pos = scan(p, true);
    const int next = pos == 0 ? 0 : list[static_cast<std::size_t>(pos - 1)];
    if (next == 0 || taken[static_cast<std::size_t>(next)]) {
      failed_at = p;
      chain.clear();
      break;
    }
    taken[static_cast<std::size_t>(next)] = 1;
    chain.push_back(next);
  }
  for (const int v : list) position[static_cast<std::size_t>(v)] = 0;
  return chain;
}

// A message of the mesh checks: to the print file when it is on, else to the console.
void mesh_message(std::string_view format, std::initializer_list<textfmt::Value> values) {
  if (open_files.print_file != nullptr) {
    file_format(open_files.print_file, format, values);
  } else {
    console_format(format, values);
  }
}

}  // namespace

void classify_boundary_nodes() {
  const int nodes = mesh.node_count;
  OpenBoundaries& ob = open_boundaries;
  for (int i = 1; i <= nodes; ++i) mesh.node_code(i) = 0;
  const NodeTriangles around = build_node_triangles();
  const DirectedEdges edges;
  std::vector<int> position(static_cast<std::size_t>(nodes) + 1, 0);

  for (int b = 1; b <= ob.open_boundary_count; ++b) {
    const int n = ob.open_boundary_node_count(b);
    std::vector<int> list(static_cast<std::size_t>(n));
    for (int k = 1; k <= n; ++k)
      list[static_cast<std::size_t>(k - 1)] = ob.open_boundary_nodes(b, k);
    int failed_at = 0;
    std::vector<int> chain = chain_of(list, around, edges, false, position, failed_at);
    if (chain.empty()) {
      // The rule of all triangle edges found no chain (a list round a corner held by one
      // triangle, whose third edge joins two list nodes): chain along boundary edges.
      chain = chain_of(list, around, edges, true, position, failed_at);
    }
    if (chain.empty()) {
      refuse_input({"OPEN BOUNDARY " + str(b) +
                    " : ITS NODES DO NOT FORM A CHAIN ALONG THE MESH BOUNDARY (AT NODE " +
                    str(failed_at) + ")"});
    }
    for (int k = 1; k <= n; ++k)
      ob.open_boundary_nodes(b, k) = chain[static_cast<std::size_t>(k - 1)];
  }

  for (int b = 1; b <= ob.open_boundary_count; ++b) {
    const int n = ob.open_boundary_node_count(b);
    if (n < 1) continue;
    const int first = ob.open_boundary_nodes(b, 1);
    const int last = ob.open_boundary_nodes(b, n);
    mesh.node_code(first) = 3;
    mesh.node_code(last) = 3;
    for (int k = 1; k <= ob.open_boundary_count; ++k) {
      const int nk = ob.open_boundary_node_count(k);
      if (nk < 1) continue;
      if (first == ob.open_boundary_nodes(k, nk)) mesh.node_code(first) = 2;
      if (last == ob.open_boundary_nodes(k, 1)) mesh.node_code(last) = 2;
    }
    for (int k = 2; k <= n - 1; ++k) mesh.node_code(ob.open_boundary_nodes(b, k)) = 2;
  }

  for (int e = 1; e <= mesh.element_count; ++e) {
    const TriangleNodes t = triangle_nodes(e);
    for (int c = 0; c < 3; ++c) {
      const int p = t.n[c];
      const int q = t.n[(c + 1) % 3];
      if (!edges.is_boundary(p, q)) continue;
      if (mesh.node_code(p) == 0) mesh.node_code(p) = 1;
      if (mesh.node_code(q) == 0) mesh.node_code(q) = 1;
    }
  }
}

void report_coincident_nodes() {
  // Positions compared exactly: -0.0 equals 0.0 (adding 0.0 turns it into +0.0) and a
  // coordinate that is not a number equals nothing.
  struct Key {
    std::uint64_t x;
    std::uint64_t y;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::uint64_t>()(k.x) ^
             (std::hash<std::uint64_t>()(k.y) * 0x9e3779b97f4a7c15ULL);
    }
  };
  std::unordered_map<Key, std::vector<int>, KeyHash> seen;
  for (int i = 1; i <= mesh.node_count; ++i) {
    const double x = mesh.node_x(i) + 0.0;
    const double y = mesh.node_y(i) + 0.0;
    if (x != x || y != y) continue;
    Key key{};
    std::memcpy(&key.x, &x, sizeof x);
    std::memcpy(&key.y, &y, sizeof y);
    std::vector<int>& earlier = seen[key];
    for (const int j : earlier) {
      mesh_message(
          "(/' INPUT DATA OF COORDINATE OF NODE IS ERROR NODE(',I5,') AND (',I5,') ARE THE SAME "
          "POSITION')",
          {std::int64_t{i}, std::int64_t{j}});
    }
    earlier.push_back(i);
  }
}

void census_node_codes() {
  NodeCodeCensus& c = mesh.node_code_census;
  c = NodeCodeCensus{};
  for (int i = 1; i <= mesh.node_count; ++i) {
    switch (mesh.node_code(i)) {
      case 0:
        ++c.interior;
        break;
      case 1:
        ++c.land;
        break;
      case 2:
        ++c.open;
        break;
      case 3:
        ++c.land;
        ++c.open;
        ++c.chain_ends;
        break;
      default:
        stop_run(" NODE CODE ERROR ");
    }
  }
}

void check_duplicate_elements() {
  // Key: the three nodes rotated to start from the smallest, so that the same cyclic order
  // gives the same key and the opposite order another.
  std::unordered_map<std::uint64_t, int> first_with;
  first_with.reserve(static_cast<std::size_t>(mesh.element_count));
  for (int j = 1; j <= mesh.element_count; ++j) {
    const TriangleNodes t = triangle_nodes(j);
    int s = 0;
    if (t.n[1] < t.n[s]) s = 1;
    if (t.n[2] < t.n[s]) s = 2;
    const std::uint64_t key = (static_cast<std::uint64_t>(t.n[s]) << 42) |
                              (static_cast<std::uint64_t>(t.n[(s + 1) % 3]) << 21) |
                              static_cast<std::uint64_t>(t.n[(s + 2) % 3]);
    const auto [at, inserted] = first_with.emplace(key, j);
    if (inserted) continue;
    stop_message("MESH ERROR",
                 "(/'ELEMENT(',I5,') AND (',I5,') ARE SAME COMPOSED OF THE SAME NODES',3I5)",
                 {std::int64_t{j}, std::int64_t{at->second}, std::int64_t{t.n[0]},
                  std::int64_t{t.n[1]}, std::int64_t{t.n[2]}});
    stop_run("SAME NODE OF ELEMENT");
  }
}

void check_shared_edges() {
  // Key: the edge's two nodes, the smaller first, whatever the direction of travel.
  const auto key_of = [](int a, int b) {
    return (static_cast<std::uint64_t>(std::min(a, b)) << 32) |
           static_cast<std::uint64_t>(std::max(a, b));
  };
  std::unordered_map<std::uint64_t, std::vector<int>> triangles_of;
  triangles_of.reserve(3 * static_cast<std::size_t>(mesh.element_count));
  for (int e = 1; e <= mesh.element_count; ++e) {
    const TriangleNodes t = triangle_nodes(e);
    for (int c = 0; c < 3; ++c) triangles_of[key_of(t.n[c], t.n[(c + 1) % 3])].push_back(e);
  }
  for (int e = 1; e <= mesh.element_count; ++e) {
    const TriangleNodes t = triangle_nodes(e);
    for (int c = 0; c < 3; ++c) {
      const int a = std::min(t.n[c], t.n[(c + 1) % 3]);
      const int b = std::max(t.n[c], t.n[(c + 1) % 3]);
      const std::vector<int>& sharing = triangles_of[key_of(a, b)];
      if (sharing.size() <= 2) continue;
      std::string list;
      for (const int k : sharing) list += (list.empty() ? "" : ", ") + str(k);
      refuse_input({"MESH ERROR : THE EDGE OF NODES " + str(a) + " AND " + str(b) + " BELONGS TO " +
                    str(static_cast<long long>(sharing.size())) + " TRIANGLES (" + list +
                    ") : AT MOST TWO MAY SHARE AN EDGE"});
    }
  }
}

}  // namespace flow2d
