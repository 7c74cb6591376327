/*
 * Builds the mesh look-ups from the element node tables: a compressed per-node triangle index
 * (count, prefix-sum, fill) and a hash set of each triangle's three directed edges.
 */
#include "mesh_index.h"

#include "flow2d_state.h"

namespace flow2d {

TriangleNodes triangle_nodes(int e) {
  return {{mesh.element_node1(e), mesh.element_node2(e), mesh.element_node3(e)}};
}

NodeTriangles build_node_triangles() {
  const int nodes = mesh.node_count;
  NodeTriangles index;
  index.start.assign(static_cast<std::size_t>(nodes) + 2, 0);
  for (int e = 1; e <= mesh.element_count; ++e) {
    // Counting into slot n + 1 lets the prefix sum below leave start[n] as node n's first entry;
    // for example, counts 2 and 3 for nodes 1 and 2 give start 0, 2, 5.
    for (const int n : triangle_nodes(e).n) ++index.start[static_cast<std::size_t>(n) + 1];
  }
  for (int i = 1; i <= nodes + 1; ++i) {
    index.start[static_cast<std::size_t>(i)] += index.start[static_cast<std::size_t>(i) - 1];
  }
  index.triangles.assign(static_cast<std::size_t>(index.start[static_cast<std::size_t>(nodes) + 1]),
                         0);
  // A per-node write cursor, so start stays intact; elements visited in ascending order keep each
  // node's triangles ascending.
  std::vector<int> fill(index.start.begin(), index.start.end());
  for (int e = 1; e <= mesh.element_count; ++e) {
    for (const int n : triangle_nodes(e).n) {
      index.triangles[static_cast<std::size_t>(fill[static_cast<std::size_t>(n)]++)] = e;
    }
  }
  return index;
}

DirectedEdges::DirectedEdges() {
  edges_.reserve(3 * static_cast<std::size_t>(mesh.element_count));
  for (int e = 1; e <= mesh.element_count; ++e) {
    const TriangleNodes t = triangle_nodes(e);
    edges_.insert(key(t.n[0], t.n[1]));
    edges_.insert(key(t.n[1], t.n[2]));
    edges_.insert(key(t.n[2], t.n[0]));
  }
}

}  // namespace flow2d
