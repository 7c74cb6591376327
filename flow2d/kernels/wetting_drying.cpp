// Wetting and drying: the wet/dry front (waterline) and, every step_period steps, the nodes
// that become wet or dry.
#include "wetting_drying.h"

#include <algorithm>
#include <cmath>

#include "flow2d_state.h"
#include "node_neighbours.h"

namespace flow2d {

namespace {

// Per waterline entry: 1 stop, 0 slide along the front. Per element: 1 when available.
struct WaterlineWork {
  Table1D<int> stops{1, max_nodes};
  Table1D<int> marker{1, max_nodes};
  Table1D<int> element_available{1, max_elements};
  Table1D<int> ring_active{1, max_ring};
};

// Program-wide work tables of the waterline search (zero pages until written).
WaterlineWork waterline_tables;

bool open_code(int code) { return code == 2 || code == 3; }

}  // namespace

void rewet_dry_nodes() {}

bool waterline_sector_stops(double xp, double yp, double xf, double yf, double xs, double ys) {
  double a1 = edge_angle(yf - yp, xf - xp);
  double a2 = edge_angle(ys - yp, xs - xp);
  if (a1 < 0.0) a1 += two_pi;
  if (a2 < 0.0) a2 += two_pi;
  if (a2 > a1) a2 -= two_pi;
  return a1 - a2 < waterline_angle_limit;
}

double waterline_age_bound(double edge, double speed, double time_step, double cap) {
  const double bound = 10.0 * std::trunc(edge / speed / time_step / 10.0 + single_0_05);
  return std::min(bound, cap);
}

bool waterline_stops(int k) { return waterline_tables.stops(k) == 1; }

void find_waterline_nodes() {
  WaterlineWork& work = waterline_tables;
  HydraulicState& h = hydraulics;
  WaterlineNodes& wl = h.waterline_nodes;
  const NodeRing& ring = neighbours.node_ring;
  const int nodes = mesh.node_count;

  for (int n = 1; n <= nodes; ++n) work.marker(n) = 0;
  int count = 0;
  for (int n = 1; n <= nodes; ++n) {
    if (h.active_node_flag(n) != 1) continue;
    const int m = ring.count(n);
    for (int j = 1; j <= m; ++j) work.ring_active(j) = h.active_node_flag(ring.list(n, j));
    const bool boundary = mesh.node_code(n) >= 1 && mesh.node_code(n) <= 3;
    if (boundary && m >= 1) {
      work.ring_active(1) = 0;
      work.ring_active(m) = 0;
    }
    const auto edge_node = [&](int j) {
      const int node = ring.list(n, j);
      return open_code(mesh.node_code(n)) && open_code(mesh.node_code(node)) ? n : node;
    };
    int falling = 0;
    int f = 0;
    for (int j = 2; j <= m - 1; ++j) {
      if (work.ring_active(j - 1) == 1 && work.ring_active(j) == 1 &&
          work.ring_active(j + 1) == 0) {
        ++falling;
        f = edge_node(j);
      }
    }
    if (falling != 1) continue;
    int rising = 0;
    int s = 0;
    for (int j = 2; j <= m - 1; ++j) {
      if (work.ring_active(j - 1) == 0 && work.ring_active(j) == 1 &&
          work.ring_active(j + 1) == 1) {
        ++rising;
        s = edge_node(j);
      }
    }
    if (rising != 1 || f == s) continue;
    ++count;
    wl.node(count) = n;
    wl.neighbour1(count) = f;
    wl.neighbour2(count) = s;
    const double phi = edge_angle(mesh.node_y(s) - mesh.node_y(f), mesh.node_x(s) - mesh.node_x(f));
    wl.front_x(count) = std::cos(phi);
    wl.front_y(count) = std::sin(phi);
    work.marker(n) = 1;
  }
  wl.count = count;

  // Tighter wet-age limits around the front.
  const double cap = static_cast<double>(h.wet_age_cap);
  for (int k = 1; k <= count; ++k) {
    const int p = wl.node(k);
    double limit = cap;
    for (int j = 1; j <= ring.count(p); ++j) {
      const int m = ring.list(p, j);
      if (h.active_node_flag(m) != 1 || work.marker(m) == 1) continue;
      const double u = h.velocity_x(m);
      const double v = h.velocity_y(m);
      const double speed = std::max(single_0_05, std::sqrt(u * u + v * v));
      limit = std::min(
          limit, waterline_age_bound(ring.edge_length(p, j), speed, run_control.time_step, cap));
    }
    if (limit > 0.0) h.wet_age_limit(p) = static_cast<int>(std::min(limit, cap));
  }

  // What the momentum half does with each entry until the next rebuild: an entry next to an
  // open boundary slides; one whose front neighbours share an available element stops;
  // otherwise the sector angle decides.
  for (int e = 1; e <= mesh.element_count; ++e) work.element_available(e) = 0;
  for (int i = 1; i <= h.available_element_count; ++i) {
    work.element_available(h.available_elements.element(i)) = 1;
  }
  const NeighbourList& node_elements = neighbours.node_elements;
  for (int k = 1; k <= count; ++k) {
    const int p = wl.node(k);
    const int f = wl.neighbour1(k);
    const int s = wl.neighbour2(k);
    bool stops = false;
    if (!open_code(mesh.node_code(f)) && !open_code(mesh.node_code(s))) {
      bool shared = false;
      for (int m = 1; m <= node_elements.count(f) && !shared; ++m) {
        const int e = node_elements.list(f, m);
        if (work.element_available(e) != 1) continue;
        shared =
            mesh.element_node1(e) == s || mesh.element_node2(e) == s || mesh.element_node3(e) == s;
      }
      stops = shared || waterline_sector_stops(mesh.node_x(p), mesh.node_y(p), mesh.node_x(f),
                                               mesh.node_y(f), mesh.node_x(s), mesh.node_y(s));
    }
    work.stops(k) = stops ? 1 : 0;
  }
}

}  // namespace flow2d
