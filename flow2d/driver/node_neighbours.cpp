// Neighbour tables, built once at start-up from the triangles around each node (an index
// made once) with stamp arrays for list membership, so that no step scans all triangles.
#include "node_neighbours.h"

#include <algorithm>
#include <string>
#include <vector>

#include "console.h"
#include "mesh_index.h"

namespace flow2d {

namespace {

[[noreturn]] void refuse_overflow(const char* owner, int number, const char* table, int limit) {
  refuse_input({std::string("MESH ERROR : ") + table + " OF " + owner + " " +
                std::to_string(number) + " WOULD HOLD MORE THAN " + std::to_string(limit) +
                " ENTRIES"});
}

// Appends to a list with a stamp per candidate: stamp[v] == owner marks v as present.
struct StampedList {
  std::vector<int> items;
  std::vector<int>& stamp;
  int owner;
  bool add(int v) {
    if (stamp[static_cast<std::size_t>(v)] == owner) return false;
    stamp[static_cast<std::size_t>(v)] = owner;
    items.push_back(v);
    return true;
  }
};

bool has_cycle(const NodeTriangles& around, int i, int a, int b) {
  for (int t = around.start[static_cast<std::size_t>(i)];
       t < around.start[static_cast<std::size_t>(i) + 1]; ++t) {
    const TriangleNodes tri = triangle_nodes(around.triangles[static_cast<std::size_t>(t)]);
    for (int c = 0; c < 3; ++c) {
      if (tri.n[c] == i && tri.n[(c + 1) % 3] == a && tri.n[(c + 2) % 3] == b) return true;
    }
  }
  return false;
}

void build_ring(int i, const NodeTriangles& around, std::vector<int>& stamp) {
  const bool boundary = mesh.node_code(i) != 0;
  struct Entry {
    int node;
    double angle;
  };
  std::vector<Entry> raw;
  auto append = [&](int j) {
    if (stamp[static_cast<std::size_t>(j)] == i) return;  // repeats keep the first
    stamp[static_cast<std::size_t>(j)] = i;
    raw.push_back(
        {j, edge_angle(mesh.node_y(j) - mesh.node_y(i), mesh.node_x(j) - mesh.node_x(i))});
  };
  for (int t = around.start[static_cast<std::size_t>(i)];
       t < around.start[static_cast<std::size_t>(i) + 1]; ++t) {
    const TriangleNodes tri = triangle_nodes(around.triangles[static_cast<std::size_t>(t)]);
    for (int c = 0; c < 3; ++c) {
      if (tri.n[c] != i) continue;
      append(tri.n[(c + 1) % 3]);
      if (boundary) append(tri.n[(c + 2) % 3]);
    }
  }
  std::stable_sort(raw.begin(), raw.end(),
                   [](const Entry& a, const Entry& b) { return a.angle < b.angle; });
  const int n = static_cast<int>(raw.size());
  int first = 0;
  if (boundary && n >= 3) {
    // The first consecutive pair (a, b) that no triangle (i, a, b) holds is the gap outside
    // the domain: the ring starts at b. Without a gap it starts at the smallest angle.
    for (int k = 0; k < n; ++k) {
      const int a = raw[static_cast<std::size_t>(k)].node;
      const int b = raw[static_cast<std::size_t>((k + 1) % n)].node;
      if (!has_cycle(around, i, a, b)) {
        first = (k + 1) % n;
        break;
      }
    }
  }
  if (n + 2 > max_ring) refuse_overflow("NODE", i, "node_ring", max_ring);
  NodeRing& ring = neighbours.node_ring;
  std::vector<int> ordered(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    ordered[static_cast<std::size_t>(k)] = raw[static_cast<std::size_t>((first + k) % n)].node;
  }
  ring.count(i) = n == 0 ? 0 : n + 2;
  if (n == 0) {
    ring.longest_edge(i) = 0.0;
    return;
  }
  ring.list(i, 1) = boundary ? ordered.front() : ordered.back();
  for (int k = 0; k < n; ++k) ring.list(i, k + 2) = ordered[static_cast<std::size_t>(k)];
  ring.list(i, n + 2) = boundary ? ordered.back() : ordered.front();
  double longest = 0.0;
  for (int k = 1; k <= n + 2; ++k) {
    const int j = ring.list(i, k);
    const double dx = mesh.node_x(i) - mesh.node_x(j);
    const double dy = mesh.node_y(i) - mesh.node_y(j);
    const double length = std::sqrt(dx * dx + dy * dy);
    const double theta = edge_angle(dy, dx);
    ring.edge_length(i, k) = length;
    ring.edge_sin(i, k) = std::sin(theta);
    ring.edge_cos(i, k) = std::cos(theta);
    longest = std::max(longest, length);
  }
  ring.longest_edge(i) = longest;
}

}  // namespace

void build_node_neighbours() {
  const int nodes = mesh.node_count;
  const int elements = mesh.element_count;
  NeighbourTables& nt = neighbours;
  const NodeTriangles around = build_node_triangles();
  std::vector<int> node_stamp(static_cast<std::size_t>(nodes) + 1, 0);

  for (int i = 1; i <= nodes; ++i) build_ring(i, around, node_stamp);

  // node_elements (ascending: the index keeps triangle order) and node_neighbours.
  std::fill(node_stamp.begin(), node_stamp.end(), 0);
  for (int i = 1; i <= nodes; ++i) {
    const int count = around.count(i);
    if (count > max_node_elements) refuse_overflow("NODE", i, "node_elements", max_node_elements);
    nt.node_elements.count(i) = count;
    StampedList list{{}, node_stamp, i};
    list.add(i);
    for (int k = 0; k < count; ++k) {
      const int e =
          around.triangles[static_cast<std::size_t>(around.start[static_cast<std::size_t>(i)] + k)];
      nt.node_elements.list(i, k + 1) = e;
      const TriangleNodes t = triangle_nodes(e);
      for (const int v : t.n) {
        if (v != i) list.add(v);
      }
    }
    if (static_cast<int>(list.items.size()) > max_ring) {
      refuse_overflow("NODE", i, "node_neighbours", max_ring);
    }
    nt.node_neighbours.count(i) = static_cast<int>(list.items.size());
    for (std::size_t k = 0; k < list.items.size(); ++k) {
      nt.node_neighbours.list(i, static_cast<int>(k) + 1) = list.items[k];
    }
  }

  // node_second_neighbours (the node itself excluded from the additions).
  std::fill(node_stamp.begin(), node_stamp.end(), 0);
  for (int i = 1; i <= nodes; ++i) {
    StampedList list{{}, node_stamp, i};
    const int first_count = nt.node_neighbours.count(i);
    for (int k = 1; k <= first_count; ++k) list.add(nt.node_neighbours.list(i, k));
    for (int k = 1; k <= first_count; ++k) {
      const int j = nt.node_neighbours.list(i, k);
      for (int m = 1; m <= nt.node_neighbours.count(j); ++m) {
        const int v = nt.node_neighbours.list(j, m);
        if (v != i) list.add(v);
      }
    }
    if (static_cast<int>(list.items.size()) > max_second_neighbours) {
      refuse_overflow("NODE", i, "node_second_neighbours", max_second_neighbours);
    }
    nt.node_second_neighbours.count(i) = static_cast<int>(list.items.size());
    for (std::size_t k = 0; k < list.items.size(); ++k) {
      nt.node_second_neighbours.list(i, static_cast<int>(k) + 1) = list.items[k];
    }
  }

  // Level-1 element sets: the other elements sharing a node, ascending, in one compressed
  // table (element e's set is level1[level1_start[e] .. level1_start[e + 1] - 1]).
  std::vector<int> level1_start(static_cast<std::size_t>(elements) + 2, 0);
  std::vector<int> level1;
  level1.reserve(14 * static_cast<std::size_t>(elements));
  {
    std::vector<int> set;
    for (int e = 1; e <= elements; ++e) {
      set.clear();
      for (const int v : triangle_nodes(e).n) {
        for (int t = around.start[static_cast<std::size_t>(v)];
             t < around.start[static_cast<std::size_t>(v) + 1]; ++t) {
          const int f = around.triangles[static_cast<std::size_t>(t)];
          if (f != e) set.push_back(f);
        }
      }
      std::sort(set.begin(), set.end());
      set.erase(std::unique(set.begin(), set.end()), set.end());
      level1_start[static_cast<std::size_t>(e)] = static_cast<int>(level1.size());
      level1.insert(level1.end(), set.begin(), set.end());
    }
    level1_start[static_cast<std::size_t>(elements) + 1] = static_cast<int>(level1.size());
  }
  auto level1_of = [&](int e) {
    const int* first = level1.data() + level1_start[static_cast<std::size_t>(e)];
    const int* last = level1.data() + level1_start[static_cast<std::size_t>(e) + 1];
    return std::pair{first, last};
  };

  // element_neighbours: levels 2 to 4, each scanning the list of the level before in order.
  // An element whose level-1 set was scanned at an earlier level adds nothing again, so each
  // level needs to scan only the elements the level before added (the same list results).
  std::vector<int> element_stamp(static_cast<std::size_t>(elements) + 1, 0);
  for (int e = 1; e <= elements; ++e) {
    StampedList list{{}, element_stamp, e};
    element_stamp[static_cast<std::size_t>(e)] = e;  // the element itself is never added
    for (auto [f, end] = level1_of(e); f != end; ++f) list.add(*f);
    std::size_t frontier = 0;
    for (int level = 2; level <= 4; ++level) {
      const std::size_t previous = list.items.size();
      const std::size_t from = frontier;
      frontier = previous;
      for (std::size_t k = from; k < previous; ++k) {
        for (auto [g, end] = level1_of(list.items[k]); g != end; ++g) {
          list.add(*g);
          if (static_cast<int>(list.items.size()) > max_element_neighbours) {
            refuse_overflow("ELEMENT", e, "element_neighbours", max_element_neighbours);
          }
        }
      }
    }
    nt.element_neighbours.count(e) = static_cast<int>(list.items.size());
    for (std::size_t k = 0; k < list.items.size(); ++k) {
      nt.element_neighbours.list(e, static_cast<int>(k) + 1) = list.items[k];
    }
  }

  // element_stencil: the element's nodes, then those of its level-1 set.
  std::fill(node_stamp.begin(), node_stamp.end(), 0);
  for (int e = 1; e <= elements; ++e) {
    StampedList list{{}, node_stamp, e};
    for (const int v : triangle_nodes(e).n) list.add(v);
    for (auto [f, end] = level1_of(e); f != end; ++f) {
      for (const int v : triangle_nodes(*f).n) list.add(v);
    }
    if (static_cast<int>(list.items.size()) > max_stencil) {
      refuse_overflow("ELEMENT", e, "element_stencil", max_stencil);
    }
    nt.element_stencil.count(e) = static_cast<int>(list.items.size());
    for (std::size_t k = 0; k < list.items.size(); ++k) {
      nt.element_stencil.list(e, static_cast<int>(k) + 1) = list.items[k];
    }
  }
}

}  // namespace flow2d
