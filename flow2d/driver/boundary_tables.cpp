// Boundary directions and element integral tables. A normal is the local chain direction
// turned 90 degrees to the left, so it points into the domain; values below 1e-12 are
// stored as 0 so that a straight boundary gets exact unit components.
#include "boundary_tables.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "console.h"
#include "flow2d_state.h"
#include "mesh_index.h"
#include "node_neighbours.h"

namespace flow2d {

namespace {

constexpr double tiny = 1e-12;

double cleaned(double v) { return std::abs(v) < tiny ? 0.0 : v; }

// Single-precision fractions widened.
constexpr double mass_diagonal = static_cast<double>(1.0f / 6.0f);      // 0.1666666716337204
constexpr double mass_off = static_cast<double>(1.0f / 12.0f);          // 0.0833333358168602
constexpr double triple_same = static_cast<double>(0.1f);               // 0.10000000149011612
constexpr double triple_different = static_cast<double>(1.0f / 60.0f);  // 0.01666666753590107
constexpr double triple_two_same = static_cast<double>(1.0f / 30.0f);   // 0.03333333507180214

// Distance from the point (px, py) to the segment from (ax, ay) to (bx, by).
double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double length2 = dx * dx + dy * dy;
  const double t =
      length2 > 0.0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0, 1.0) : 0.0;
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

}  // namespace

void store_triangle_tables() {
  BoundaryTables& bt = boundary_tables;
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      bt.triangle_mass(3 * (i - 1) + (j - 1)) = i == j ? mass_diagonal : mass_off;
      for (int k = 1; k <= 3; ++k) {
        double t = triple_two_same;
        if (i == j && j == k) t = triple_same;
        if (i != j && j != k && i != k) t = triple_different;
        bt.triangle_triple(9 * (i - 1) + 3 * (j - 1) + (k - 1)) = t;
      }
    }
  }
}

void prepare_boundary_and_element_tables() {
  BoundaryTables& bt = boundary_tables;
  const OpenBoundaries& ob = open_boundaries;
  auto x = [](int n) { return mesh.node_x(n); };
  auto y = [](int n) { return mesh.node_y(n); };

  // 1-3. Chords and normals.
  for (int b = 1; b <= ob.open_boundary_count; ++b) {
    const int n = ob.open_boundary_node_count(b);
    const int first = ob.open_boundary_nodes(b, 1);
    const int last = ob.open_boundary_nodes(b, n);
    const double theta = edge_angle(y(last) - y(first), x(last) - x(first));
    bt.open_boundary_chord_cos(b) = cleaned(std::cos(theta));
    bt.open_boundary_chord_sin(b) = cleaned(std::sin(theta));
    for (int k = 1; k <= n; ++k) {
      int p = 0;
      int q = 0;
      if (n == 1) {
        // One node: the direction from the last entry of its ring to the first, as the two
        // boundary neighbours of a chain would give it.
        const NodeRing& ring = neighbours.node_ring;
        const int m = ring.count(first);
        p = m > 0 ? ring.list(first, m) : first;
        q = m > 0 ? ring.list(first, 1) : first;
      } else if (k == 1) {
        p = ob.open_boundary_nodes(b, 1);
        q = ob.open_boundary_nodes(b, 2);
      } else if (k < n) {
        p = ob.open_boundary_nodes(b, k - 1);
        q = ob.open_boundary_nodes(b, k + 1);
      } else {
        p = ob.open_boundary_nodes(b, n - 1);
        q = ob.open_boundary_nodes(b, n);
      }
      const double phi = edge_angle(y(q) - y(p), x(q) - x(p));
      bt.open_boundary_normal_x(b, k) = cleaned(std::cos(phi + half_pi));
      bt.open_boundary_normal_y(b, k) = cleaned(std::sin(phi + half_pi));
    }
  }

  // 4. Inner nodes of the discharge boundaries: the nodes next to a boundary's chain that lie
  // on no open boundary. A node that several discharge boundaries reach belongs to those whose
  // chain passes nearest to it, to each of them where they pass equally near (in front of a
  // node two chains share), so no boundary is left with the corner of another one's water
  // and the tables do not depend on the order the boundaries are listed in. A boundary that
  // another one passes nearer to at every node it reaches keeps them all.
  const NeighbourList& around = neighbours.node_neighbours;
  const std::size_t nodes = static_cast<std::size_t>(mesh.node_count) + 1;
  std::vector<char> on_open_boundary(nodes, 0);
  for (int i = 1; i <= mesh.node_count; ++i) {
    on_open_boundary[static_cast<std::size_t>(i)] =
        mesh.node_code(i) == 2 || mesh.node_code(i) == 3;
  }
  std::vector<double> nearest(nodes, std::numeric_limits<double>::infinity());
  const auto distance_to_chain = [&](int b, int v) {
    const int first = ob.open_boundary_nodes(b, 1);
    double d = std::hypot(x(v) - x(first), y(v) - y(first));
    for (int k = 1; k < ob.open_boundary_node_count(b); ++k) {
      const int p = ob.open_boundary_nodes(b, k);
      const int q = ob.open_boundary_nodes(b, k + 1);
      d = std::min(d, segment_distance(x(v), y(v), x(p), y(p), x(q), y(q)));
    }
    return d;
  };
  // Calls `visit(v)` for each node next to the chain of boundary b, in chain order.
  const auto for_each_reached = [&](int b, const auto& visit) {
    for (int k = 1; k <= ob.open_boundary_node_count(b); ++k) {
      const int node = ob.open_boundary_nodes(b, k);
      for (int m = 2; m <= around.count(node); ++m) {
        const int v = around.list(node, m);
        if (!on_open_boundary[static_cast<std::size_t>(v)]) visit(v);
      }
    }
  };
  for (int j = 1; j <= boundary_list_counts.discharge_count; ++j) {
    const int b = ob.discharge_boundary_list(j);
    for_each_reached(b, [&](int v) {
      double& d = nearest[static_cast<std::size_t>(v)];
      d = std::min(d, distance_to_chain(b, v));
    });
  }
  std::vector<int> listed_for(nodes, 0);  // the last entry whose list holds the node
  for (int j = 1; j <= boundary_list_counts.discharge_count; ++j) {
    const int b = ob.discharge_boundary_list(j);
    int count = 0;
    const auto append = [&](int v) {
      if (listed_for[static_cast<std::size_t>(v)] == j) return;
      listed_for[static_cast<std::size_t>(v)] = j;
      ++count;
      if (count > max_boundary_nodes) {
        refuse_input({"MESH ERROR : THE INNER NODES OF DISCHARGE BOUNDARY " + std::to_string(b) +
                      " PASS " + std::to_string(max_boundary_nodes)});
      }
      bt.discharge_boundary_inner_nodes(j, count) = v;
    };
    for_each_reached(b, [&](int v) {
      const double d = nearest[static_cast<std::size_t>(v)];
      if (distance_to_chain(b, v) <= d + 1e-9 * d) append(v);
    });
    if (count == 0) for_each_reached(b, append);
    bt.discharge_boundary_inner_node_count(j) = count;
  }

  // 5. Integral tables (entry 3(i-1) + (j-1) of the triangle tables at table entry + 1).
  const ElementGeometry& g = geometry;
  for (int e = 1; e <= mesh.element_count; ++e) {
    for (int t = 0; t < element_integral_count; ++t) {
      bt.triple_product_area(e, t + 1) = g.element_area(e) * bt.triangle_triple(t);
    }
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) {
        const int at = 3 * (i - 1) + (j - 1);
        bt.mass_plan_area(e, at + 1) = g.element_area(e) * bt.triangle_mass(at);
        bt.mass_bed_area(e, at + 1) = g.element_bed_area(e) * bt.triangle_mass(at);
        bt.derivative_product_xx(e, at + 1) =
            g.shape_dx(e, i) * g.shape_dx(e, j) * g.element_third_area(e);
        bt.derivative_product_yy(e, at + 1) =
            g.shape_dy(e, j) * g.shape_dy(e, i) * g.element_third_area(e);
        bt.derivative_product_xy(e, at + 1) =
            g.shape_dx(e, j) * g.shape_dy(e, i) * g.element_third_area(e);
      }
    }
  }
}

void build_land_boundary_links() {
  BoundaryTables& bt = boundary_tables;
  const NodeTriangles around = build_node_triangles();
  int count = 0;
  std::vector<int> link_of_node(static_cast<std::size_t>(mesh.node_count) + 1, 0);
  // Whether the edge n-m runs along the mesh boundary (one triangle only has both nodes): the
  // wall's neighbours of a node are those, never a wall node across a corner that an inner
  // edge reaches.
  const auto on_mesh_boundary = [&around](int n, int m) {
    int shared = 0;
    for (int t = around.start[static_cast<std::size_t>(n)];
         t < around.start[static_cast<std::size_t>(n) + 1]; ++t) {
      const TriangleNodes tri = triangle_nodes(around.triangles[static_cast<std::size_t>(t)]);
      shared += tri.n[0] == m || tri.n[1] == m || tri.n[2] == m ? 1 : 0;
    }
    return shared == 1;
  };
  for (int n = 1; n <= mesh.node_count; ++n) {
    const int code = mesh.node_code(n);
    if (code != 1 && code != 3) continue;
    ++count;
    link_of_node[static_cast<std::size_t>(n)] = count;
    int a = 0;
    int b = 0;
    for (int t = around.start[static_cast<std::size_t>(n)];
         t < around.start[static_cast<std::size_t>(n) + 1]; ++t) {
      const TriangleNodes tri = triangle_nodes(around.triangles[static_cast<std::size_t>(t)]);
      for (int c = 0; c < 3; ++c) {
        if (tri.n[c] != n) continue;
        const int before = tri.n[(c + 2) % 3];
        const int after = tri.n[(c + 1) % 3];
        const int before_code = mesh.node_code(before);
        const bool wall_before = on_mesh_boundary(n, before);
        if (code == 1) {
          if ((before_code == 1 || before_code == 3) && wall_before) a = before;
          const int after_code = mesh.node_code(after);
          if ((after_code == 1 || after_code == 3) && on_mesh_boundary(n, after)) b = after;
        } else {
          if (before_code == 1 && wall_before) a = before;
          b = n;
        }
      }
    }
    bt.land_link_node(count) = n;
    bt.land_link_before(count) = a;
    bt.land_link_after(count) = b;
    if (a == 0 || b == 0) continue;
    const double theta =
        edge_angle(mesh.node_y(b) - mesh.node_y(a), mesh.node_x(b) - mesh.node_x(a));
    bt.land_link_cos(count) = cleaned(std::cos(theta));
    bt.land_link_sin(count) = cleaned(std::sin(theta));
    auto distance = [n](int m) {
      if (m == n) return 0.0;
      const double dx = mesh.node_x(n) - mesh.node_x(m);
      const double dy = mesh.node_y(n) - mesh.node_y(m);
      return std::sqrt(dx * dx + dy * dy);
    };
    bt.land_link_length_before(count) = distance(a);
    bt.land_link_length_after(count) = distance(b);
  }
  bt.land_link_count = count;

  const InflowKind& land = inflow_groups.land_boundary;
  for (int e = 1; e <= group_counts.land_inflow_entries; ++e) {
    const int node = land.place(e);
    const int link = link_of_node[static_cast<std::size_t>(node)];
    if (link == 0 || bt.land_link_before(link) == 0 || bt.land_link_after(link) == 0) {
      refuse_input({"LAND-BOUNDARY INFLOW ON NODE " + std::to_string(node) +
                    " : THE NODE HAS NO LAND-BOUNDARY NEIGHBOUR ON BOTH SIDES"});
    }
    bt.inflow_entry_link(e) = link;
  }
}

}  // namespace flow2d
