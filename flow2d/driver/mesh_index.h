// Look-ups over the triangle mesh built once per use: the triangles around each node and the
// directed edges of all triangles, so that the mesh checks and tables need no scan of all
// triangles per node or per edge.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace flow2d {

// The triangles that hold each node, in triangle order (compressed rows).
struct NodeTriangles {
  std::vector<int> start;      // node i's triangles are list[start[i] .. start[i + 1] - 1]
  std::vector<int> triangles;  // triangle numbers
  int count(int node) const { return start[node + 1] - start[node]; }
};
NodeTriangles build_node_triangles();

// The directed edges p -> q, q -> r, r -> p of every triangle (p, q, r).
class DirectedEdges {
public:
  DirectedEdges();
  bool contains(int from, int to) const { return edges_.count(key(from, to)) != 0; }
  // A boundary edge: its reverse belongs to no triangle.
  bool is_boundary(int from, int to) const { return !contains(to, from); }

private:
  static std::uint64_t key(int from, int to) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(from)) << 32) |
           static_cast<std::uint32_t>(to);
  }
  std::unordered_set<std::uint64_t> edges_;
};

// The three nodes of triangle e in stored order.
struct TriangleNodes {
  int n[3];
};
TriangleNodes triangle_nodes(int e);

}  // namespace flow2d
